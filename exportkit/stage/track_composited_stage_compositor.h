#pragma once

#include <QSizeF>
#include <QVariantMap>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exportkit/media/media_asset.h"
#include "exportkit/media/video_compositor.h"
#include "exportkit/stage/track_composited_stage_window.h"

// The frames of a composited stage: the stage footage over the whole frame, each current placement's tile
// over it in list order; the last stage frame is held through a gap, and a frame with nothing to show (or
// that no renderer could draw) is zero-filled. Frames are composed one at a time on the stage's render thread.
namespace quorvane::exportkit {

// The one mutable object of a stage: the placements, which may change while it plays, and what happened to
// each frame. Every field is guarded by one lock.
class TrackCompositedStageLiveState {
 public:
  enum class FrameOutcome { composed, held, blank };

  std::vector<TrackCompositedStagePlacement> placements() const;
  void setPlacements(std::vector<TrackCompositedStagePlacement> placements);
  // Counts the frame; true when it is the first held or the first blank frame.
  bool record(FrameOutcome outcome, std::uint64_t nanos);
  // "composedFrames", "heldFrames", "blankFrames", "composeMsMean" and "composeMsMax".
  QVariantMap summary() const;

 private:
  mutable std::mutex lock_;
  std::vector<TrackCompositedStagePlacement> placements_;
  std::int64_t composedFrames_ = 0, heldFrames_ = 0, blankFrames_ = 0;
  std::uint64_t composeNanosTotal_ = 0, composeNanosMax_ = 0;
  bool reportedHold_ = false, reportedBlank_ = false;
};

// What the stage's compositor draws from: made once by the stage build.
struct TrackCompositedStageInstruction {
  // The display transform of the footage inserted over `range` of the stage timeline.
  struct TimedTransform {
    MediaTimeRange range;
    AffineTransform transform;
  };
  struct TileTrack {
    std::int32_t trackID = 0;
    std::vector<TimedTransform> transforms;
    MediaTime footageEnd;  // from here on the tile has no footage
  };

  MediaTimeRange timeRange;
  std::int32_t stageTrackID = 0;
  std::vector<TimedTransform> stageTransforms;
  QSizeF renderSize;
  std::map<std::string, TileTrack> tileTracks;
  std::shared_ptr<TrackCompositedStageLiveState> live;

  // The stage track, then every tile's track in key order.
  std::vector<std::int32_t> requiredSourceTrackIDs() const;
  // The transform of the stretch that holds the time, else of the last one started before it, else of the
  // first; the identity for none.
  static AffineTransform transformAt(MediaTime time, const std::vector<TimedTransform>& transforms);
};

// How a compositor draws: the GLES path when EGL starts (software GL counts), else the CPU; or no renderer
// at all (every frame blank).
enum class StageRendererChoice { automatic, cpuOnly, none };

class TrackCompositedStageCompositor final : public VideoCompositor {
 public:
  static constexpr const char* kRenderThreadName = "qv-stage-render";
  static constexpr const char* kRenderQueueLabel = "com.quorvane.compositedstage.render";
  static constexpr const char* kHeldLine =
      "[CompositedStage] held the last stage frame where the stage had none (first time; counted from here)";
  static constexpr const char* kBlankLine =
      "[CompositedStage] drew a black frame: no stage frame to hold, or the renderer refused (first time; counted "
      "from here)";

  using Finish = std::function<void(std::shared_ptr<PixelBuffer> frame)>;  // none: cancelled

  explicit TrackCompositedStageCompositor(std::shared_ptr<const TrackCompositedStageInstruction> instruction,
                                          StageRendererChoice renderer = StageRendererChoice::automatic);
  ~TrackCompositedStageCompositor() override;

  // Queues the request on the render thread; `finish` runs there with the frame, or none when the request
  // was cancelled or has no output pool.
  void startRequest(VideoCompositionRequest request, Finish finish);
  // Requests taken before this and not yet begun finish as cancelled.
  void cancelAllPendingRequests();
  // startRequest, waited for: the frame, or none when it was cancelled.
  std::shared_ptr<PixelBuffer> compose(const VideoCompositionRequest& request) override;

  const char* queueLabel() const { return kRenderQueueLabel; }
  // "gles", "cpu" or "none".
  std::string rendererName() const;
  const TrackCompositedStageInstruction& instruction() const { return *instruction_; }

 private:
  struct Renderer;
  void process(const VideoCompositionRequest& request, const Finish& finish);
  void finishBlank(const std::shared_ptr<PixelBufferPool>& pool, const Finish& finish);
  void runQueue();

  std::shared_ptr<const TrackCompositedStageInstruction> instruction_;
  std::unique_ptr<Renderer> renderer_;
  std::shared_ptr<const CompositorSourceFrame> lastStageFrame_;  // render thread only

  std::mutex cancelLock_;
  std::int64_t cancelGeneration_ = 0;

  std::mutex queueLock_;
  std::condition_variable queueWake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvane::exportkit
