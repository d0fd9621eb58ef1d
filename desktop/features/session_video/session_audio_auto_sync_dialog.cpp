/*
 * Runs the automatic sync dialog for one session audio track and draws a small mark for the
 * playback status. The dialog coroutine links a sync controller to the audio controller through
 * detect and apply callbacks, hands both the controller and a shared notice to the dialog, and
 * stays suspended until the dialog is destroyed. Button callbacks reach the shared state weakly
 * and start runs that report through the notice. Tracks are looked up by id at each use, so a
 * callback works on the track's current values. The indicator is independent of all this and
 * follows a status value's change signal.
 */
#include "desktop/features/session_video/session_audio_auto_sync_dialog.h"

#include <QHBoxLayout>
#include <QLabel>

#include "core/features/session_audio/data/session_audio_playback_status_value.h"
#include "core/platform/async/completer.h"
#include "desktop/features/session_video/session_video_sync_controls.h"
#include "desktop/features/session_video/sync_control_icons.h"
#include "desktop/features/video/video_panel_text.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/frame_deferred_publisher.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using session_audio::SessionAudioController;
using video_sync::SessionVideoAutoSyncController;
using video_sync::VideoAutoSyncMethod;
using session_audio::SessionAudioTrack;

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// The dialog receives the methods in this order.
const std::vector<VideoAutoSyncMethod>& sessionAudioAutoSyncMethods() {
  static const std::vector<VideoAutoSyncMethod> methods{VideoAutoSyncMethod::chirp, VideoAutoSyncMethod::rpm,
                                                        VideoAutoSyncMethod::soundMatch,
                                                        VideoAutoSyncMethod::recordingClock,
                                                        VideoAutoSyncMethod::loudness};
  return methods;
}

namespace {

// Returns a copy, or none when the controller is gone or no track has the id, so callers can treat
// both cases alike.
std::optional<SessionAudioTrack> audioTrackById(const QPointer<SessionAudioController>& audio, const std::string& id) {
  if (!audio) return std::nullopt;
  for (auto& track : audio->tracks()) {
    if (track.id == id) return track;
  }
  return std::nullopt;
}

// What the open dialog owns: its controller, its notice and whether it is still open.
struct AudioSyncDialogState {
  QPointer<SessionVideoAutoSyncController> controller;
  std::shared_ptr<SyncNotice> notice = std::make_shared<SyncNotice>();
  // Cleared once the dialog is destroyed, before the notice is disposed of; a run that resumes
  // later reads it to know it must leave the notice alone.
  bool open = true;
  bool runOnOpen = false;
};

// Takes the state by value so that it outlives the wait, even if the dialog closes meanwhile. With
// no method given, the run is not limited to one.
QCoro::Task<void> runAudioSync(std::shared_ptr<AudioSyncDialogState> state, std::optional<VideoAutoSyncMethod> only) {
  auto controller = state->controller;
  // A request made during a run or an apply is dropped, not queued.
  if (!controller || controller->isRunning() || controller->isApplying()) co_return;
  state->notice->set(std::nullopt);
  auto running = controller->run(only);
  const auto result = co_await std::move(running);
  // The dialog may have closed during the wait, and its notice is then already disposed of.
  if (!state->open) co_return;
  const auto texts = l10n::appLocalizationsOrSystem(nullptr);
  using R = video_sync::SessionVideoAutoSyncRunResult;
  switch (result) {
    case R::applied: state->notice->set(std::string(texts->videoSyncAutoDetected())); break;
    case R::found: state->notice->set(std::string(texts->videoSyncMethodFoundApplyHint())); break;
    case R::notFound:
    case R::unavailable: state->notice->set(std::string(texts->videoSyncAutoNotFound())); break;
    case R::failed: state->notice->set(std::string(texts->videoSyncAutoFailed())); break;
    // These outcomes leave no message, so the notice stays empty.
    case R::confirmed:
    case R::superseded: state->notice->set(std::nullopt); break;
  }
}

}  // namespace

QCoro::Task<void> showSessionAudioAutoSyncDialog(QPointer<QWidget> place, QPointer<SessionAudioController> audio,
                                                 std::string trackId, bool runOnOpen) {
  const auto track = audioTrackById(audio, trackId);
  // A track found here also proves that the audio controller exists, which the direct calls on it
  // below rely on; nothing suspends in between.
  if (!track) co_return;
  auto state = std::make_shared<AudioSyncDialogState>();
  // A track that already has a sync source is never run automatically, whatever the caller asked
  // for.
  state->runOnOpen = runOnOpen && !track->syncSource;
  // The target id and the last argument are ignored, as the captured track id already fixes the
  // target. A track removed in the meantime gives no breakdown.
  auto detect = [audio, trackId](std::string, SessionVideoAutoSyncController::ReportFunction report,
                                 video_sync::VideoAutoSyncMode mode, std::optional<VideoAutoSyncMethod> only,
                                 std::optional<std::int64_t>) -> QCoro::Task<std::optional<video_sync::VideoAutoSyncBreakdown>> {
    const auto current = audioTrackById(audio, trackId);
    if (!current || !audio) co_return std::nullopt;
    auto detecting = audio->detectAutoSync(*current, mode, std::move(report), only);
    co_return co_await std::move(detecting);
  };
  auto apply = [audio, trackId](std::string, std::int64_t offsetMs, std::string source) -> QCoro::Task<bool> {
    const auto current = audioTrackById(audio, trackId);
    if (!current || !audio) co_return false;
    auto applying = audio->applyAutoSync(*current, offsetMs, std::move(source));
    co_return co_await std::move(applying);
  };
  state->controller = new SessionVideoAutoSyncController(std::move(detect), std::move(apply));
  const auto available = audio->availableAutoSyncMethods(*track);
  // Tracks keep microseconds while the selection takes milliseconds. The division drops the rest
  // toward zero: 1234567 becomes 1234, and -1500 becomes -1.
  state->controller->configureSelection({
      .targetId = track->id,
      .workingOffsetMs = track->mapping.offsetUs / 1000,
      .workingSource = track->syncSource,
      .autoOffsetMs = track->autoOffsetUs ? std::optional<std::int64_t>(*track->autoOffsetUs / 1000) : std::nullopt,
      .autoSource = track->autoSyncSource,
      .availableMethods = {available.begin(), available.end()},
  });

  SessionVideoSyncDetailsInputs in;
  in.controller = state->controller;
  in.methods = sessionAudioAutoSyncMethods();
  in.statusOf = [audio, trackId] {
    const auto current = audioTrackById(audio, trackId);
    return sessionAudioSyncStatus(current ? current->syncSource : std::nullopt);
  };
  // The callbacks hold the state weakly, so the dialog does not prolong its life; after the last
  // owner lets go they do nothing.
  std::weak_ptr<AudioSyncDialogState> weak = state;
  in.onRunAll = [weak] {
    if (auto s = weak.lock()) auto running = runAudioSync(s, std::nullopt);
  };
  in.onRunMethod = [weak](VideoAutoSyncMethod method) {
    if (auto s = weak.lock()) auto running = runAudioSync(s, method);
  };
  in.onApply = [weak](video_sync::VideoAutoSyncMethodOutcome outcome) {
    auto s = weak.lock();
    // An outcome without an offset has nothing to apply.
    if (!s || !s->controller || !outcome.offsetMs) return;
    auto applying = s->controller->applyMethod(outcome);
  };
  // Declared before the dialog exists because the restore callback captures it by reference. The
  // reference points into this coroutine's frame, which stays alive while the coroutine waits for
  // the dialog's destruction.
  QPointer<SessionVideoSyncDetailsDialog> dialog;
  in.onRestoreAuto = [audio, trackId, &dialog, weak] {
    (void)weak;
    // Both the stored offset and its source are needed to restore; if either is absent nothing is
    // applied, but the dialog closes all the same.
    if (const auto current = audioTrackById(audio, trackId); current && current->autoOffsetUs && current->autoSyncSource) {
      auto applying = audio->applyAutoSync(*current, *current->autoOffsetUs / 1000, *current->autoSyncSource);
    }
    if (dialog) dialog->close();
  };
  in.notice = state->notice;
  in.gpsDeliveryLagMs = 0;

  Completer<void> closed;
  dialog = new SessionVideoSyncDetailsDialog(std::move(in), place);
  // The wait below ends when the dialog is destroyed, not when it is merely hidden.
  QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(); });
  dialog->open();
  if (state->runOnOpen) {
    state->runOnOpen = false;
    runAfterFrame(dialog, [weak] {
      // The dialog can close before this callback runs, so the state is checked again.
      if (auto s = weak.lock(); s && s->open) auto running = runAudioSync(s, std::nullopt);
    });
  }
  auto waiting = closed.future().wait();
  co_await std::move(waiting);
  // This must come before the disposals, since a run still waiting checks the flag when it
  // resumes.
  state->open = false;
  if (state->controller) {
    state->controller->dispose();
    // The controller was created without a parent, so it is released here; the deletion itself
    // waits for the event loop.
    state->controller->deleteLater();
  }
  state->notice->dispose();
}

SessionAudioPlaybackIndicator::SessionAudioPlaybackIndicator(session_audio::SessionAudioPlaybackStatusValue* status,
                                                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("session-audio-playback-indicator"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  if (!status) {
    // Without a status source the indicator stays hidden, as legacy has no mark, and nothing is
    // connected.
    setStatus(session_audio::SessionAudioPlaybackStatus::legacy);
    return;
  }
  connect(status, &session_audio::SessionAudioPlaybackStatusValue::changed, this,
          [this](session_audio::SessionAudioPlaybackStatus s) { setStatus(s); });
  // The signal reports only changes, so the current value is shown once by hand. The layout must
  // exist by now, because setStatus adds the mark to it.
  setStatus(status->status());
}

void SessionAudioPlaybackIndicator::setStatus(session_audio::SessionAudioPlaybackStatus status) {
  using S = session_audio::SessionAudioPlaybackStatus;
  if (mark_) mark_->deleteLater();
  // Cleared so that a status without a mark, ready or legacy, hides the widget instead of showing
  // the old one.
  mark_ = nullptr;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  const auto iconMark = [](SyncControlIcon icon, const QColor& color) {
    // Created without a parent; adding it to the layout at the end hands it to this widget.
    auto* label = new QLabel;
    label->setPixmap(syncControlIcon(icon, color, 20).pixmap(20, 20));
    return label;
  };
  switch (status) {
    case S::preparing:
      mark_ = new DesktopBusyIndicator(20);
      mark_->setToolTip(videoPanelText(texts->preparing()));
      break;
    case S::incomplete:
      mark_ = iconMark(SyncControlIcon::warning, colors.error);
      mark_->setToolTip(videoPanelText(texts->sessionAudioMissing()));
      break;
    case S::limited:
      mark_ = iconMark(SyncControlIcon::volumeOff, colors.mutedText);
      mark_->setToolTip(videoPanelText(texts->sessionAudioPreviewLimited()));
      break;
    case S::failed:
      mark_ = iconMark(SyncControlIcon::errorCircle, colors.error);
      mark_->setToolTip(videoPanelText(texts->sessionAudioError()));
      break;
    case S::ready:
    case S::legacy:
      break;
  }
  setVisible(mark_ != nullptr);
  if (mark_) {
    mark_->setObjectName(QStringLiteral("session-audio-playback-mark"));
    // The icon has no text of its own, so assistive tools get the tooltip's words.
    mark_->setAccessibleName(mark_->toolTip());
    layout()->addWidget(mark_);
  }
}

}  // namespace quorvane::desktop
