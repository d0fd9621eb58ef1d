/*
 * Carries one drag on the alignment ribbon from its start through previews to a commit or a
 * cancel. A drag of the telemetry band moves a held playhead, while a drag of the video band keeps
 * the telemetry position and asks the panel for the footage at the new offset. `start` has to come
 * first, because it sets the band, the anchor and the future that telemetry previews wait for. A
 * generation counter, raised by `start`, `commit` and `cancel`, makes previews still waiting from
 * before give up.
 */
#include "desktop/features/session_video/session_video_alignment_drag.h"

#include <cmath>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/session_video/session_video_view_model.h"

namespace quorvane::desktop {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// Completes `done` after a failure too, so previews waiting for the stage are not left hanging.
QCoro::Task<void> completeAfter(QCoro::Task<void> task, Completer<void> done) {
  auto settled = co_await settle(std::move(task));
  (void)settled;
  done.complete();
}

}  // namespace

// Measures the distance on screen, so the snap range in milliseconds grows with `msPerPixel`: 200
// ms away at 50 ms per pixel is 4 pixels. The lower bound avoids a division by zero.
std::int64_t snapAlignmentOffsetMs(std::int64_t offsetMs, std::optional<std::int64_t> autoOffsetMs, double msPerPixel) {
  if (!autoOffsetMs) return offsetMs;
  const double distancePixels = std::abs(static_cast<double>(offsetMs - *autoOffsetMs)) / std::max(msPerPixel, 1e-9);
  return distancePixels <= kAlignmentSnapPixels ? *autoOffsetMs : offsetMs;
}

SessionVideoAlignmentDrag::SessionVideoAlignmentDrag(SessionVideoViewModel* viewModel, SessionVideoPanelController* panel,
                                                     QObject* parent)
    : QObject(parent), viewModel_(viewModel), panel_(panel) {}

// Gives the reference offset first and the other video's second. With a reference offset of 2,000,
// dragging another video to 500 gives {2000, 500}; dragging the reference itself to 500 gives
// {500, none}.
std::pair<std::int64_t, std::optional<std::int64_t>> SessionVideoAlignmentDrag::alignmentOffsets(
    std::int64_t offsetMs) const {
  if (!viewModel_ || viewModel_->isReferenceVideoSelected()) return {offsetMs, std::nullopt};
  return {duration_cast<milliseconds>(viewModel_->referenceVideoSyncOffset()).count(), offsetMs};
}

microseconds SessionVideoAlignmentDrag::telemetryPosition() const {
  if (alignmentPlayhead_) return *alignmentPlayhead_;
  return panel_ ? panel_->playhead().value().telemetry : microseconds{0};
}

void SessionVideoAlignmentDrag::setPlayhead(std::optional<microseconds> playhead) {
  if (alignmentPlayhead_ == playhead) return;
  alignmentPlayhead_ = playhead;
  emit changed();
}

void SessionVideoAlignmentDrag::clearHeldPlayhead() {
  holdFollowsScrubs_ = false;
  setPlayhead(std::nullopt);
}

// The flag lets later scrubs move the held playhead along. The scrub here sets the same value
// again, which sends no second `changed`.
void SessionVideoAlignmentDrag::holdRecordingPosition(std::int64_t telemetryMs) {
  holdFollowsScrubs_ = true;
  setPlayhead(duration_cast<microseconds>(milliseconds(telemetryMs)));
  scrub(telemetryMs);
}

void SessionVideoAlignmentDrag::start(SessionVideoAlignmentBand band, bool recordingAligned) {
  if (band != SessionVideoAlignmentBand::both && !recordingAligned && viewModel_) viewModel_->beginManualAlignment();
  band_ = band;
  draggedOffsetMs_.reset();
  const microseconds stage = panel_ ? panel_->playhead().value().telemetry : microseconds{0};
  anchor_ = alignmentPlayhead_.value_or(stage);
  // Drift is measured against the stage, so no start is kept when the drag begins from a held
  // playhead, which may differ from the stage position.
  startPlayhead_ = alignmentPlayhead_ ? std::nullopt : std::optional<microseconds>(stage);
  Completer<void> ready;
  stageReady_ = ready.future();
  ++stageReadyGeneration_;
  if (panel_) {
    auto starting = completeAfter(panel_->ensureStartedPaused(), ready);
  } else {
    // Without a panel nothing would complete the future, and a telemetry preview would wait
    // forever.
    ready.complete();
  }
}

QCoro::Task<void> SessionVideoAlignmentDrag::preview(std::int64_t offsetMs) {
  const auto offsets = alignmentOffsets(offsetMs);
  QPointer<SessionVideoAlignmentDrag> self(this);
  switch (band_) {
    case SessionVideoAlignmentBand::telemetry: {
      const std::int64_t token = stageReadyGeneration_;
      if (stageReady_) {
        auto waiting = stageReady_->wait();
        co_await std::move(waiting);
      }
      // The drag may have ended or a new one begun during the wait; a late preview would otherwise
      // bring back a playhead that was already cleared.
      if (!self || token != stageReadyGeneration_ || !stageReady_) co_return;
      setPlayhead(panel_ ? panel_->telemetryForFrozenFrame(offsets.first, offsets.second) : std::nullopt);
      co_return;
    }
    case SessionVideoAlignmentBand::video: {
      // Set and signalled before the panel is asked, so the dragged offset is readable without
      // waiting for the frame.
      draggedOffsetMs_ = offsetMs;
      emit changed();
      if (!panel_) co_return;
      auto previewing = panel_->previewVideoOffset(anchor_, offsets.first, offsets.second);
      co_await std::move(previewing);
      co_return;
    }
    case SessionVideoAlignmentBand::both: co_return;
  }
}

// A stage that started at 10,000 ms and now stands at 10,040 gives 40. Video drags are meant to
// hold the telemetry still, so this goes to the log.
std::optional<std::int64_t> SessionVideoAlignmentDrag::heldTelemetryDriftMs() const {
  if (band_ != SessionVideoAlignmentBand::video || !startPlayhead_ || !panel_) return std::nullopt;
  return duration_cast<milliseconds>(panel_->playhead().value().telemetry - *startPlayhead_).count();
}

QCoro::Task<void> SessionVideoAlignmentDrag::commit(std::int64_t offsetMs) {
  const auto band = band_;
  draggedOffsetMs_.reset();
  stageReady_.reset();
  ++stageReadyGeneration_;
  holdFollowsScrubs_ = false;
  // Read before the new offset is applied, as that may move the panel's playhead.
  const auto drift = heldTelemetryDriftMs();
  std::optional<SharedFuture<void>> keepingFrame;
  if (viewModel_ && panel_ && band == SessionVideoAlignmentBand::telemetry && alignmentPlayhead_ &&
      offsetMs != viewModel_->videoSyncOffset().count()) {
    // Has to be requested before `setVideoSyncOffset` below, since it applies to the next change.
    // An unchanged offset is excluded above because no such change would follow.
    keepingFrame = panel_->preserveCurrentFrameOnNextSyncOffsetChange();
  }
  if (viewModel_) {
    viewModel_->setVideoSyncOffset(milliseconds(offsetMs));
    viewModel_->endManualAlignment();
  }
  LogFields fields{{"session", viewModel_ ? viewModel_->session().id : std::string()},
                   {"group", viewModel_ ? viewModel_->selectedVideoGroupId().value_or("") : std::string()},
                   {"band", sessionVideoAlignmentBandName(band)},
                   {"offsetMs", offsetMs}};
  if (drift) fields.set("heldTelemetryDriftMs", *drift);
  desktopVideoSyncLog().info("Alignment ribbon commit.", fields);
  QPointer<SessionVideoAlignmentDrag> self(this);
  if (keepingFrame) {
    auto waiting = keepingFrame->wait();
    co_await std::move(waiting);
  }
  // The held playhead stays until the panel has finished keeping the frame, so the shown position
  // does not fall back to the stage too early.
  if (self) setPlayhead(std::nullopt);
}

void SessionVideoAlignmentDrag::cancel() {
  if (viewModel_) viewModel_->endManualAlignment();
  LogFields fields{{"session", viewModel_ ? viewModel_->session().id : std::string()},
                   {"band", sessionVideoAlignmentBandName(band_)}};
  if (const auto drift = heldTelemetryDriftMs()) fields.set("heldTelemetryDriftMs", *drift);
  desktopVideoSyncLog().info("Alignment ribbon drag cancelled.", fields);
  draggedOffsetMs_.reset();
  stageReady_.reset();
  ++stageReadyGeneration_;
  holdFollowsScrubs_ = false;
  setPlayhead(std::nullopt);
  // `setPlayhead` signals only when the playhead changes, and the dragged offset was cleared as
  // well.
  emit changed();
  // Video previews were shown for the dragged offset, so the stage is sent back to the anchor.
  if (band_ == SessionVideoAlignmentBand::video && panel_) {
    auto seeking = panel_->seekTelemetry(anchor_, true);
  }
}

void SessionVideoAlignmentDrag::scrub(std::int64_t telemetryMs) {
  if (holdFollowsScrubs_) setPlayhead(duration_cast<microseconds>(milliseconds(telemetryMs)));
  if (!panel_) return;
  auto seeking = panel_->seekTelemetry(milliseconds(telemetryMs), true);
}

}  // namespace quorvane::desktop
