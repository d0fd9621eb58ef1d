/*
 * Passes calls from a session's video section on to the attached stage or panel, and carries their
 * state back through notifiers. Calls go down directly and do nothing, or give an empty or last
 * known answer, when nobody is attached. State comes up through publish() and
 * publishResolvedClips(), whose callbacks go through frame-deferred publishers, so a reader can
 * see the previous values until a callback runs. dispose() ends both directions for good: later
 * attaches and publications are ignored.
 */
#include "desktop/features/video/session_video_panel_controller.h"

#include <utility>

namespace quorvane::desktop {

namespace {

// Sets a notifier only to a different value, so an equal republication notifies nobody.
template <typename T>
void setNotifierIfChanged(ValueNotifier<T>& notifier, T value) {
  if (notifier.isDisposed() || notifier.value() == value) return;
  notifier.set(std::move(value));
}

// A coroutine with nothing to wait for, so callers can await an operation the same way with or
// without a target.
QCoro::Task<void> noPanelWork() { co_return; }

}  // namespace

SessionVideoPanelController::SessionVideoPanelController() = default;

SessionVideoPanelController::~SessionVideoPanelController() { dispose(); }

QCoro::Task<void> SessionVideoPanelController::reload() {
  if (!panel_) return noPanelWork();
  return panel_->load();
}

QCoro::Task<void> SessionVideoPanelController::seekTelemetry(StageDuration telemetry, bool pause) {
  if (!stage_) return noPanelWork();
  return pause ? stage_->seekTelemetryForAlignment(telemetry) : stage_->seekTelemetryKeepingPlayback(telemetry);
}

QCoro::Task<void> SessionVideoPanelController::ensureStartedPaused() {
  if (!stage_) return noPanelWork();
  return stage_->ensureStartedPaused();
}

QCoro::Task<void> SessionVideoPanelController::release() {
  if (!stage_) return noPanelWork();
  return stage_->release();
}

SharedFuture<void> SessionVideoPanelController::preserveCurrentFrameOnNextSyncOffsetChange() {
  if (!stage_) return SharedFuture<void>::completed();
  return stage_->preserveCurrentFrameOnNextSyncOffsetChange();
}

std::optional<StageDuration> SessionVideoPanelController::telemetryForFrozenFrame(
    std::int64_t referenceOffsetMs, std::optional<std::int64_t> syncOffsetMs) const {
  if (!stage_) return std::nullopt;
  return stage_->telemetryForFrozenFrame(referenceOffsetMs, syncOffsetMs);
}

QCoro::Task<void> SessionVideoPanelController::previewVideoOffset(StageDuration telemetry,
                                                                  std::int64_t referenceOffsetMs,
                                                                  std::optional<std::int64_t> syncOffsetMs) {
  if (!stage_) return noPanelWork();
  return stage_->previewVideoOffset(telemetry, referenceOffsetMs, syncOffsetMs);
}

// Prefers the stage's own answer. With no stage, or a stage that gives no position, it falls back
// to the last published playhead, which detach() leaves in place.
StageDuration SessionVideoPanelController::stageFilePosition() const {
  if (stage_) {
    if (auto position = stage_->playheadFilePosition()) return *position;
  }
  return playhead_.value().filePosition;
}

QCoro::Task<void> SessionVideoPanelController::copyLinkedFootageIntoLibrary(std::set<std::string> groupIds) {
  if (!panel_) return noPanelWork();
  return panel_->makeAvailableOffline(std::move(groupIds));
}

std::optional<LinkedFootageUnavailability> SessionVideoPanelController::footageUnavailabilityFor(
    const std::vector<std::string>& linkPaths) const {
  // Without resolved clips, resolution_ is only a default, so no verdict is drawn from it.
  if (!clipsResolved_) return std::nullopt;
  return resolution_.unavailabilityOf(linkPaths);
}

void SessionVideoPanelController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // The pointers go first, so forwarded calls find nobody; the publishers go before the notifiers
  // their callbacks write to.
  stage_ = nullptr;
  panel_ = nullptr;
  stagePublisher_.dispose();
  clipsPublisher_.dispose();
  lifecycle_.dispose();
  playhead_.dispose();
  resolvedClips_.dispose();
}

void SessionVideoPanelController::attach(SessionVideoPanelStage* stage) {
  if (disposed_ || !stage) return;
  stage_ = stage;
  // Takes the stage's present state on attaching, so listeners need not wait for its next change.
  publish(stage->currentStageSnapshot(), stage->currentPlayheadSnapshot());
}

void SessionVideoPanelController::detach(SessionVideoPanelStage* stage) {
  // Only the attached stage can detach itself: if B attached before A detaches, A's call leaves B
  // in place.
  if (stage_ == stage) stage_ = nullptr;
}

void SessionVideoPanelController::publish(session_video::SessionVideoStageSnapshot stage,
                                          session_video::SessionVideoPlayheadSnapshot playhead) {
  if (disposed_) return;
  stagePublisher_.publish([this, stage = std::move(stage), playhead = std::move(playhead)] {
    setNotifierIfChanged(lifecycle_, stage);
    setNotifierIfChanged(playhead_, playhead);
  });
}

void SessionVideoPanelController::attachPanel(SessionVideoPanelLoader* panel) {
  if (disposed_ || !panel) return;
  panel_ = panel;
  // A loading or failed panel publishes no clips and a default resolution, even if it still holds
  // an older list.
  if (panel->loadingOrFailed()) {
    publishResolvedClips({}, panel->resolved());
  } else {
    publishResolvedClips(panel->clips(), panel->resolved(), panel->resolution());
  }
}

void SessionVideoPanelController::detachPanel(SessionVideoPanelLoader* panel) {
  if (panel_ != panel || !panel) return;
  panel_ = nullptr;
  // Unlike detach(), this clears what was published, so listeners do not keep the clips of a panel
  // that has gone.
  publishResolvedClips({}, false);
}

void SessionVideoPanelController::publishResolvedClips(std::vector<SessionVideoClip> clips, bool resolved,
                                                       SessionVideoResolution resolution) {
  if (disposed_) return;
  clipsPublisher_.publish([this, clips = std::move(clips), resolved, resolution = std::move(resolution)] {
    // Resolved to the clips already published (none found, as none were while loading) is news of its own: the
    // listeners read clipsResolved() on the notice.
    const bool resolvedChanged = std::exchange(clipsResolved_, resolved) != resolved;
    // resolution_ and clipsResolved_ change before the notifier is set, so a listener it calls
    // reads values that belong to the new clips. A change in the resolution alone, with equal
    // clips and flag, notifies nobody.
    resolution_ = resolution;
    if (resolvedChanged) {
      resolvedClips_.set(clips);
    } else {
      setNotifierIfChanged(resolvedClips_, clips);
    }
  });
}

}  // namespace quorvane::desktop
