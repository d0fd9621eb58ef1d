#pragma once

// What the sync tab does with the alignment ribbon's reports for a clip group: a drag starts (band, anchor,
// the stage started paused, the view model told a manual alignment begins), previews its trial offset on the
// stage, and ends in exactly one commit (the offset set, unsaved until saved) or cancel (the stage back at
// the anchor). A telemetry drag holds a telemetry position under the frame on screen until it ends.
// Main loop only; log scope "desktop.video.sync".

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "core/platform/async/completer.h"
#include "desktop/features/session_video/session_video_alignment.h"
#include "desktop/features/video/session_video_panel_controller.h"

namespace quorvane::desktop {

class SessionVideoViewModel;

// A drag whose offset comes within 10 pixels of the automatic offset lands on it.
inline constexpr double kAlignmentSnapPixels = 10;
std::int64_t snapAlignmentOffsetMs(std::int64_t offsetMs, std::optional<std::int64_t> autoOffsetMs, double msPerPixel);

class SessionVideoAlignmentDrag : public QObject {
  Q_OBJECT

 public:
  SessionVideoAlignmentDrag(SessionVideoViewModel* viewModel, SessionVideoPanelController* panel,
                            QObject* parent = nullptr);

  // (reference offset, group offset): the stage's form of a trial offset.
  std::pair<std::int64_t, std::optional<std::int64_t>> alignmentOffsets(std::int64_t offsetMs) const;
  // `recordingAligned`: a recording, not a clip, is being aligned (no manual alignment of the view model).
  void start(SessionVideoAlignmentBand band, bool recordingAligned = false);
  QCoro::Task<void> preview(std::int64_t offsetMs);
  QCoro::Task<void> commit(std::int64_t offsetMs);
  void cancel();
  void scrub(std::int64_t telemetryMs);
  // Clears the held telemetry position (the clip form's Cancel, a change of tab).
  void clearHeldPlayhead();
  // A recording picked for alignment: the ribbon stands at `telemetryMs` and follows the ruler's scrubs from
  // there, until the hold is cleared; the stage is sent there too.
  void holdRecordingPosition(std::int64_t telemetryMs);

  // The held telemetry position, else the stage's playhead.
  std::chrono::microseconds telemetryPosition() const;
  std::optional<std::int64_t> heldTelemetryDriftMs() const;
  const std::optional<std::chrono::microseconds>& alignmentPlayhead() const { return alignmentPlayhead_; }
  const std::optional<std::int64_t>& draggedOffsetMs() const { return draggedOffsetMs_; }
  SessionVideoAlignmentBand band() const { return band_; }
  std::chrono::microseconds anchor() const { return anchor_; }

 signals:
  // The held telemetry position or the dragged offset changed.
  void changed();

 private:
  void setPlayhead(std::optional<std::chrono::microseconds> playhead);

  QPointer<SessionVideoViewModel> viewModel_;
  SessionVideoPanelController* panel_;
  SessionVideoAlignmentBand band_ = SessionVideoAlignmentBand::video;
  std::chrono::microseconds anchor_{0};
  std::optional<std::chrono::microseconds> startPlayhead_;
  // The request that the stage be started and paused; its identity is the token of the drag under way.
  std::optional<SharedFuture<void>> stageReady_;
  std::int64_t stageReadyGeneration_ = 0;
  std::optional<std::int64_t> draggedOffsetMs_;
  std::optional<std::chrono::microseconds> alignmentPlayhead_;
  bool holdFollowsScrubs_ = false;
};

}  // namespace quorvane::desktop
