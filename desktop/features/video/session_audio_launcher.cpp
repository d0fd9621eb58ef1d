/*
 * Carries the steps a user takes to add, relink, remove and edit session sound, from a file panel
 * or dialog to the audio controller. Import and relink pack their steps into an action and run it
 * through one shared runner, which passes a failure to the target's fail. The target is a shared
 * adapter that holds the controller weakly, so the steps test again after a wait whether it is
 * still there. Removal works on the controller directly, behind a confirm box. The confirm box and
 * the settings dialog open without blocking, and their coroutines wait on a completer until they
 * are closed.
 */
#include "desktop/features/video/session_audio_launcher.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "desktop/features/session_video/session_audio_track_settings.h"
#include "desktop/features/video/video_panel_text.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

// Runs a picker action; a failure is handed to the controller, which records and shows it.
QCoro::Task<void> audioPickerAction(SessionAudioTarget controller,
                                    std::function<QCoro::Task<void>()> action) {
  // The action is a lambda coroutine, whose captures live in the closure and not in the
  // coroutine's own frame. Holding it here as a by-value parameter keeps those captures alive
  // until the wait below has ended.
  auto running = settle(action());
  auto outcome = co_await std::move(running);
  if (!outcome.failed() || !controller) co_return;
  try {
    // Rethrowing recovers the exception's type: a std::exception goes to fail as it is, and
    // anything else is replaced by a runtime_error, because fail accepts a std::exception.
    std::rethrow_exception(outcome.error);
  } catch (const std::exception& error) {
    controller->fail(error);
  } catch (...) {
    controller->fail(std::runtime_error("audio action failed"));
  }
}

// True for a null target as well as for one whose controller was disposed or destroyed, so one
// test after a wait covers all three.
bool audioTargetGone(const SessionAudioTarget& controller) { return !controller || controller->disposed(); }

// No answer, an empty answer and an answer of empty paths all give an empty list, so callers need
// one check. An answer of "a.wav" and "" gives just "a.wav".
std::vector<std::string> pickedAudioPaths(const NativeFilePanelAnswer& answer) {
  std::vector<std::string> paths;
  if (!answer) return paths;
  for (const auto& path : *answer) {
    if (!path.empty()) paths.push_back(path.string());
  }
  return paths;
}

// Holds the controller through a QPointer, so the adapter never keeps it alive. Once the
// controller is destroyed, imports, relinks and failures do nothing and the queries give their
// empty answer.
class ControllerAudioTarget final : public SessionAudioImportTarget {
 public:
  explicit ControllerAudioTarget(QPointer<session_audio::SessionAudioController> controller) : controller_(controller) {}
  bool disposed() const override { return !controller_ || controller_->disposed(); }
  QCoro::Task<void> importAudioFiles(std::vector<std::string> paths, std::optional<std::string> videoGroupId, bool copy,
                                     std::vector<session_video::SessionVideoSegment> segments) override {
    if (!controller_) co_return;
    // Chosen files carry no start times of their own.
    auto importing = controller_->importAudioFiles(std::move(paths), std::move(videoGroupId), copy, std::move(segments),
                                                   {}, {});
    co_await std::move(importing);
  }
  QCoro::Task<void> relink(std::string trackId, std::string path) override {
    if (!controller_) co_return;
    auto relinking = controller_->relink(std::move(trackId), std::move(path));
    co_await std::move(relinking);
  }
  void fail(const std::exception& error) override {
    if (controller_) controller_->fail(error);
  }
  // Searches the tracks by id. An unknown id, or a destroyed controller, counts as not being
  // camera sound, which gives the settings dialog its plain track title.
  bool isCameraSound(const std::string& trackId) const override {
    if (!controller_) return false;
    for (const auto& track : controller_->tracks()) {
      if (track.id == trackId) return track.kind == session_audio::SessionAudioKind::video;
    }
    return false;
  }
  QPointer<session_audio::SessionAudioController> audioController() const override { return controller_; }

 private:
  QPointer<session_audio::SessionAudioController> controller_;
};

}  // namespace

// The shared pointer owns the adapter, not the controller: copies held by a waiting coroutine
// don't extend the controller's life.
SessionAudioTarget sessionAudioTargetOf(QPointer<session_audio::SessionAudioController> controller) {
  return std::make_shared<ControllerAudioTarget>(controller);
}

SessionAudioFilePicker nativeSessionAudioFilePicker() {
  return [](QPointer<QWidget> context, NativeFilePanelRequest request) {
    return showNativeFilePanel(NativeFilePanel::openFiles, context.data(), std::move(request));
  };
}

// Answers yes at once, without showing anything. Callers still treat a missing answer as a reason
// to stop.
QCoro::Task<std::optional<bool>> askCopySessionAudio(QPointer<QWidget>) { co_return true; }

// Order matters: copy choice, file panel, optional route, then import. An empty result at any step
// ends the action without an import and without reporting a failure.
QCoro::Task<void> importSessionAudio(QPointer<QWidget> context, SessionAudioTarget controller,
                                     std::optional<std::string> videoGroupId,
                                     std::vector<session_video::SessionVideoSegment> segments,
                                     SessionAudioFilePicker picker, SessionAudioPickRoute route) {
  // Captures by value because the action suspends while the panel is open. The lambda is not
  // mutable, so the group id and segments are copied into the import, not moved.
  auto action = [=]() -> QCoro::Task<void> {
    const auto copy = co_await askCopySessionAudio(context);
    if (!copy || audioTargetGone(controller)) co_return;
    NativeFilePanelRequest request;
    request.nameFilters = {QString::fromLatin1(kSessionAudioFileFilter)};
    auto picking = picker(context, request);
    const auto answer = co_await std::move(picking);
    if (!answer || answer->empty() || audioTargetGone(controller)) co_return;
    auto paths = pickedAudioPaths(answer);
    if (paths.empty()) co_return;
    // The route's list replaces the picked one: if two files are picked and it returns one, one is
    // imported. Its wait may outlast the controller, hence the further test.
    if (route) {
      auto routing = route(std::move(paths));
      paths = co_await std::move(routing);
      if (paths.empty() || audioTargetGone(controller)) co_return;
    }
    auto importing = controller->importAudioFiles(std::move(paths), videoGroupId, *copy, segments);
    co_await std::move(importing);
  };
  auto running = audioPickerAction(controller, std::function<QCoro::Task<void>()>(action));
  co_await std::move(running);
}

QCoro::Task<void> importChosenSessionAudio(QPointer<QWidget> context,
                                           SessionAudioTarget controller,
                                           std::vector<std::string> paths, std::optional<std::string> videoGroupId,
                                           std::optional<bool> copy,
                                           std::vector<session_video::SessionVideoSegment> segments) {
  auto action = [=]() -> QCoro::Task<void> {
    if (paths.empty()) co_return;
    std::optional<bool> choice = copy;
    if (!choice) choice = co_await askCopySessionAudio(context);
    // Tests for a missing choice, not for a false one: a caller's false goes through and imports
    // with copy set to false, while no value takes the answer asked for above.
    if (!choice || audioTargetGone(controller)) co_return;
    auto importing = controller->importAudioFiles(paths, videoGroupId, *choice, segments);
    co_await std::move(importing);
  };
  auto running = audioPickerAction(controller, std::function<QCoro::Task<void>()>(action));
  co_await std::move(running);
}

QString sessionAudioTrackSettingsTitle(const SessionAudioImportTarget& controller, const std::string& trackId,
                                       const QObject* context) {
  const auto texts = l10n::appLocalizationsOrSystem(context);
  if (controller.isCameraSound(trackId)) return videoPanelText(texts->sessionVideoClipSoundSettings());
  return videoPanelText(texts->sessionAudioTrackSettings());
}

QCoro::Task<void> relinkSessionAudioTrack(QPointer<QWidget> context,
                                          SessionAudioTarget controller, std::string trackId,
                                          SessionAudioFilePicker picker) {
  auto action = [=]() -> QCoro::Task<void> {
    NativeFilePanelRequest request;
    request.options = {};
    auto picking = picker(context, request);
    const auto answer = co_await std::move(picking);
    const auto paths = pickedAudioPaths(answer);
    if (paths.empty() || audioTargetGone(controller)) co_return;
    // A track has one file, so if the panel returns several paths the first is used.
    auto relinking = controller->relink(trackId, paths.front());
    co_await std::move(relinking);
  };
  auto running = audioPickerAction(controller, std::function<QCoro::Task<void>()>(action));
  co_await std::move(running);
}

QCoro::Task<void> confirmAndRemoveSessionAudioTrack(QPointer<QWidget> context,
                                                    QPointer<session_audio::SessionAudioController> controller,
                                                    session_audio::SessionAudioTrack track) {
  if (!context || !controller) co_return;
  const auto texts = l10n::appLocalizationsOrSystem(context);
  auto* box = new QMessageBox(QMessageBox::Question, videoPanelText(texts->sessionAudioRemove()),
                              QString::fromStdString(track.label), QMessageBox::NoButton, context->window());
  box->setObjectName(QStringLiteral("desktop-session-audio-remove-confirm"));
  // Closing must delete the box, because the wait below ends on its destroyed signal.
  box->setAttribute(Qt::WA_DeleteOnClose);
  auto* confirm = box->addButton(videoPanelText(texts->sessionAudioRemove()), QMessageBox::AcceptRole);
  box->addButton(videoPanelText(texts->cancel()), QMessageBox::RejectRole);
  // Shared, because it is read after the box and its connections are gone. It starts false, so
  // closing without the confirm button removes nothing.
  auto confirmed = std::make_shared<bool>(false);
  Completer<void> closed;
  QObject::connect(box, &QMessageBox::buttonClicked, box, [confirm, confirmed](QAbstractButton* button) {
    *confirmed = button == confirm;
  });
  // Destruction also covers the parent window going away while the box is open, so the wait ends
  // then too.
  QObject::connect(box, &QObject::destroyed, [closed]() mutable { closed.complete(); });
  box->open();
  co_await closed.future().wait();
  // The controller may have been destroyed while the box was open, so it is tested again before
  // the removal.
  if (!*confirmed || !controller) co_return;
  auto removing = controller->remove(track.id);
  co_await std::move(removing);
}

QCoro::Task<void> openSessionAudioTrackSettings(QPointer<QWidget> context,
                                                SessionAudioTarget controller,
                                                std::string trackId) {
  if (!context || audioTargetGone(controller)) co_return;
  auto* dialog = new QDialog(context->window());
  dialog->setObjectName(QStringLiteral("desktop-session-audio-track-settings"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFixedWidth(kSessionAudioSettingsDialogWidth);
  dialog->setWindowTitle(sessionAudioTrackSettingsTitle(*controller, trackId, context));
  const auto texts = l10n::appLocalizationsOrSystem(context);
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(dialog->windowTitle());
  title->setObjectName(QStringLiteral("desktop-session-audio-track-settings-title"));
  column->addWidget(title);
  // The full editor needs the controller itself; a target that has none can still relink through
  // its own method.
  if (auto audio = controller->audioController()) {
    QPointer<QDialog> shown(dialog);
    SessionAudioTrackSettingsInputs inputs;
    inputs.controller = audio;
    inputs.trackId = trackId;
    inputs.onLocate = [shown, controller](const std::string& id) {
      // A QCoro task starts when called and runs on after its Task object is dropped, so the
      // callback can return at once.
      if (shown) auto relinking = relinkSessionAudioTrack(QPointer<QWidget>(shown.data()), controller, id);
    };
    // The automatic search runs the recording's alignment cascade again.
    inputs.onAutoSync = [audio](const session_audio::SessionAudioTrack& track) {
      if (audio) auto aligning = audio->alignImported({track.id}, {});
    };
    inputs.onClose = [shown] {
      if (shown) shown->reject();
    };
    // A track leaves the session only after the driver confirmed it, as a clip does.
    inputs.onDelete = [context, audio](const session_audio::SessionAudioTrack& track) {
      // Uses the outer context, not this dialog, so the confirm box belongs to the window behind
      // and survives if the settings close first.
      auto removing = confirmAndRemoveSessionAudioTrack(context, audio, track);
    };
    column->addWidget(new SessionAudioTrackSettings(std::move(inputs), dialog));
  } else {
    // Without a controller to edit only the relink is offered.
    auto* relink = new QPushButton(videoPanelText(texts->desktopVideoLocateFootage()));
    relink->setObjectName(QStringLiteral("desktop-session-audio-track-relink"));
    QObject::connect(relink, &QPushButton::clicked, dialog, [dialog, controller, trackId] {
      auto relinking = relinkSessionAudioTrack(QPointer<QWidget>(dialog), controller, trackId);
    });
    column->addWidget(relink);
  }
  auto* buttons = new QDialogButtonBox;
  auto* close = buttons->addButton(videoPanelText(texts->close()), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("desktop-session-audio-track-settings-close"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  Completer<void> closed;
  // The close button and onClose both reach reject, which emits finished and so releases the wait
  // below.
  QObject::connect(dialog, &QDialog::finished, dialog, [closed](int) mutable { closed.complete(); });
  dialog->open();
  co_await closed.future().wait();
}

}  // namespace quorvane::desktop
