#pragma once

#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "exportkit/media/composition_player.h"
#include "exportkit/stage/track_composited_stage_compositor.h"
#include "exportkit/stage/track_composited_stage_window.h"

// A playable multi-camera item: the stage footage (its windows are the chapters) with camera tiles drawn
// over it, and the stage footage's sound.
namespace quorvane::exportkit {

class TrackCompositedStage {
 public:
  class Failure : public std::exception {
   public:
    enum class Kind { malformed, stageFile, composition, tooLong };
    explicit Failure(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    // "malformed", "stage_file", "composition" or "too_long".
    const char* category() const;
    const char* what() const noexcept override { return category(); }
    bool operator==(const Failure& other) const { return kind_ == other.kind_; }

   private:
    Kind kind_;
  };

  // The render size's bounds: the long edge of 8K footage, and as many pixels as 8192 × 4608.
  static constexpr std::int64_t kMaxRenderEdge = 8192;
  static constexpr std::int64_t kMaxRenderPixels = 8192LL * 4608;
  // The most blank time a stage may hold besides the time its windows cover (overlapping windows count once).
  static constexpr std::int64_t kMaxBlankMs = 3'600'000;
  // The most frames a stage may hold: a day at 60 frames a second.
  static constexpr std::int64_t kMaxFrames = 24LL * 3600 * 60;

  // The even render size of footage shown at that size: scaled down to `maxRenderEdge` (when above zero) and
  // into the bounds above, never enlarged, each side at least 2.
  static std::pair<std::int64_t, std::int64_t> renderSize(double shownWidth, double shownHeight, double maxRenderEdge);

  // Builds the stage from its arguments: "composition" ("stage" windows and "tiles"), "maxRenderEdge" and
  // "placements". Throws Failure; nothing is logged then.
  static std::unique_ptr<TrackCompositedStage> make(const QVariantMap& arguments,
                                                    StageRendererChoice renderer = StageRendererChoice::automatic);
  // Every element of a list of maps that parses, in list order.
  static std::vector<TrackCompositedStagePlacement> placements(const QVariant& value);

  const std::shared_ptr<PlayerItem>& item() const { return item_; }
  std::int64_t renderWidth() const { return renderWidth_; }
  std::int64_t renderHeight() const { return renderHeight_; }
  std::int64_t durationMs() const { return durationMs_; }
  std::int64_t tileCount() const { return tileCount_; }
  std::int64_t chapterCount() const { return chapterCount_; }

  // Replaces the placements from the next composed frame on; with `recompose` the item's players draw their
  // current frame again at once.
  void setTilePlacements(const QVariant& placements, bool recompose);
  // The live state's five counters and "tiles", "chapters", "renderWidth", "renderHeight".
  QVariantMap summary() const;

  // The instruction the frames are drawn from (for hosts that inspect the stage).
  const TrackCompositedStageInstruction& instruction() const { return *instruction_; }

 private:
  TrackCompositedStage() = default;

  std::shared_ptr<PlayerItem> item_;
  std::shared_ptr<const TrackCompositedStageInstruction> instruction_;
  std::shared_ptr<TrackCompositedStageLiveState> live_;
  std::int64_t renderWidth_ = 0, renderHeight_ = 0, durationMs_ = 0, tileCount_ = 0, chapterCount_ = 0;
};

}  // namespace quorvane::exportkit
