#pragma once

// Turns one queued export request into the render description the host executes: the overlay timeline with its
// frames, the chase-map images, the codec preference and the frozen session audio.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/features/session_video/data/mapbox_chase_pre_pass.h"
#include "core/features/session_video/data/video_export_codec_store.h"
#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/features/session_video/domain/session_video_export_spec.h"
#include "core/features/video_export/presentation/day_optimal_timeline.h"
#include "core/features/video_export/presentation/video_export_request_builder.h"
#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"

namespace quorvane::session_audio {
class SessionAudioRuntime;
}

namespace quorvane::video_export {

class VideoExportPreparer {
 public:
  using ProgressCallback = std::function<void(const session_video::SessionVideoExportProgress&)>;
  virtual ~VideoExportPreparer() = default;
  // MapboxChaseFramePrerenderCancelled when cancelled between steps or during the chase pre-pass; every other
  // failure of the steps propagates unchanged.
  virtual QCoro::Task<session_video::SessionVideoExportSpec> prepare(VideoExportPrepareRequest request,
                                                                     std::function<bool()> isCancelled,
                                                                     ProgressCallback onProgress) = 0;
};

// The timeline builder's render description (single session or day-optimal), the named chase-map corners and
// the pre-pass for single sessions, the stored codec preference, then the audio mix. Progress: one indeterminate
// "preparing" report, then one "generatingOverlay" report per new whole percentage of chase frames.
class DefaultVideoExportPreparer final : public VideoExportPreparer {
 public:
  // Without an audio runtime a request with audio snapshots fails with "Audio runtime unavailable".
  DefaultVideoExportPreparer(video_overlay::SessionVideoOverlayTimelineBuilder timelineBuilder,
                             std::shared_ptr<session_video::MapboxChasePrePass> chasePrePass,
                             std::shared_ptr<session_video::VideoExportCodecStore> codecStore,
                             std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime,
                             DayOptimalFrameWorker dayOptimalFrameWorker = {});

  QCoro::Task<session_video::SessionVideoExportSpec> prepare(VideoExportPrepareRequest request,
                                                             std::function<bool()> isCancelled,
                                                             ProgressCallback onProgress) override;

 private:
  QCoro::Task<session_video::SessionVideoExportSpec> prepareTimeline(VideoExportPrepareRequest request,
                                                                     std::function<bool()> isCancelled,
                                                                     ProgressCallback onProgress);
  QCoro::Task<session_video::SessionVideoExportSpec> attachAudio(session_video::SessionVideoExportSpec spec,
                                                                 VideoExportPrepareRequest request,
                                                                 std::function<bool()> isCancelled);

  video_overlay::SessionVideoOverlayTimelineBuilder timelineBuilder_;
  std::shared_ptr<session_video::MapboxChasePrePass> chasePrePass_;
  std::shared_ptr<session_video::VideoExportCodecStore> codecStore_;
  std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime_;
  DayOptimalFrameWorker dayOptimalFrameWorker_;
};

}  // namespace quorvane::video_export
