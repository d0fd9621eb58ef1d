/*
 * Runs the footage part of a session page: it picks and routes media, shows the stage with camera
 * tiles and telemetry overlay, and lets clips or sound recordings be aligned with the telemetry.
 * The factory at the end keeps one state per page identity, and each page build gets a new widget
 * that borrows the state's long-lived panel. Changes come in from the view model, the panel
 * controller and the audio controller and go through refresh(), which feeds the stage and rebuilds
 * header and workspace. Page commands reach the attached state through the controller. Coroutines
 * and stored callbacks may outlive the state, so they hold a QPointer and test it again after a
 * wait.
 */
#include "desktop/features/session_video/desktop_session_video_section.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/features/session_video/data/mp4_display_frame_probe.h"
#include "core/features/session_video/domain/audio_import_planning.h"
#include "core/features/session_video/domain/session_video_file_paths.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/session_video/domain/session_video_window_filming.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/import/desktop_import_texts.h"
#include "desktop/features/video/session_audio_launcher.h"
#include "desktop/features/video/video_panel_text.h"
#include "core/features/video_sync/data/video_auto_sync_rules.h"
#include "core/features/session_video/domain/camera_clock_notices.h"
#include "desktop/features/session_video/camera_clock_notice_card.h"
#include "desktop/features/session_video/desktop_sync_nudge_keys.h"
#include "desktop/features/session_video/session_audio_auto_sync_dialog.h"
#include "desktop/features/overlay_layouts/desktop_video_layout_dropdown.h"
#include "desktop/features/session_video/session_video_camera_tile_layer.h"
#include "desktop/features/session_video/session_video_manage_panel.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_layout_clearing.h"
#include "desktop/features/video/coordinated_session_video_stage.h"
#include "desktop/features/video/coordinated_session_video_stage_state.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/widgets/desktop_snack_bar_host.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/video_overlay_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using session_video::SessionVideoSegment;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

const AppLogger& importLog() { return AppLog::of("desktop.import"); }

QString qtext(std::string_view text) { return videoPanelText(text); }

// The context decides the language, so callers pass a widget that already stands in the page, such
// as host_ or workspaceBox_. A widget made without a parent would not lead to the page's
// catalogue.
std::shared_ptr<const l10n::AppLocalizations> textsFor(const QObject* context) {
  return l10n::appLocalizationsOrSystem(context);
}

// The label is made without a parent; the layout it is added to takes ownership. The object name
// is optional and is read as Latin-1.
QLabel* smallLabel(const QString& text, const QColor& color, const char* name = nullptr) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

// Keeps the order in which groups first appear: segments of groups a, a, b, a give {a, b}. Since a
// recording may consist of several chapter files, callers use the size of this list, not the
// number of segments, to count recordings.
std::vector<std::string> groupIdsOf(const std::vector<SessionVideoSegment>& segments) {
  std::vector<std::string> groups;
  for (const auto& segment : segments) {
    if (std::find(groups.begin(), groups.end(), segment.groupId) == groups.end()) groups.push_back(segment.groupId);
  }
  return groups;
}

// The arguments are taken by value because the coroutine goes on after its caller has returned. A
// cancelled panel gives an empty list, which the callers treat like a pick with nothing usable in
// it.
QCoro::Task<std::vector<QUrl>> nativePickFiles(QPointer<QWidget> context, QStringList extensions) {
  NativeFilePanelRequest request;
  const auto texts = textsFor(context);
  request.title = qtext(texts->desktopAddMediaTitle());
  QStringList patterns;
  // The patterns are listed in lower and upper case, "mp4" giving "*.mp4 *.MP4", for panels that
  // match names case-sensitively. This only narrows what the panel offers;
  // pickedSessionMediaPaths() checks the answer again.
  for (const auto& extension : extensions) {
    patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
  }
  request.nameFilters = {qtext(texts->desktopAddMediaTitle()) + QStringLiteral(" (") + patterns.join(' ') +
                         QStringLiteral(")")};
  auto showing = showNativeFilePanel(NativeFilePanel::openFiles, context, request);
  const auto answer = co_await std::move(showing);
  std::vector<QUrl> urls;
  if (answer) {
    for (const auto& path : *answer) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
  }
  co_return urls;
}

// The answer has three values: true for the confirm button, false for cancel, and empty when the
// dialog went away without a button. The caller deletes on true alone, so closing the dialog with
// Escape counts as a refusal.
QCoro::Task<std::optional<bool>> dialogConfirmDelete(QPointer<QWidget> context, SessionVideoDeleteDialogTexts texts) {
  auto* dialog = new QDialog(context);
  dialog->setObjectName(QStringLiteral("desktop-video-group-delete-dialog"));
  dialog->setWindowTitle(texts.title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(texts.title);
  title->setFont(desktopTheme().font(DesktopTextRole::titleSmall, 600));
  column->addWidget(title);
  auto* content = new QLabel(texts.content);
  content->setWordWrap(true);
  column->addWidget(content);
  auto* buttons = new QDialogButtonBox;
  auto* cancel = buttons->addButton(qtext(textsFor(context)->cancel()), QDialogButtonBox::RejectRole);
  auto* confirm = buttons->addButton(texts.confirm, QDialogButtonBox::AcceptRole);
  cancel->setObjectName(QStringLiteral("desktop-video-group-delete-cancel"));
  confirm->setObjectName(QStringLiteral("desktop-video-group-delete-confirm"));
  column->addWidget(buttons);
  // The dialog deletes itself on close, before this coroutine resumes, so the answer lives in
  // shared storage rather than in the dialog.
  auto answer = std::make_shared<std::optional<bool>>();
  Completer<void> closed;
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = false;
    dialog->close();
  });
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = true;
    dialog->close();
  });
  // The wait ends when the dialog is destroyed, not when a button is clicked. That covers Escape,
  // the window's close button and the parent window going away; waiting for a click would leave
  // the coroutine suspended in those cases.
  QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(); });
  dialog->open();
  auto waiting = closed.future().wait();
  co_await std::move(waiting);
  co_return *answer;
}

QPushButton* textButton(const QString& text, const char* name, bool enabled = true) {
  auto* button = new QPushButton(text);
  button->setObjectName(QString::fromLatin1(name));
  button->setEnabled(enabled);
  return button;
}

}  // namespace

// The entries are lower case and without a dot, because pickedSessionMediaPaths() lower-cases a
// file's extension before it looks for it here. The picker's filter is made from the same list, so
// a new format added here reaches both.
std::vector<std::string> sessionMediaPickerExtensions(bool withAudio) {
  std::vector<std::string> extensions{"mp4", "mov", "m4v"};
  if (withAudio) extensions.insert(extensions.end(), {"wav", "m4a", "mp3", "aac"});
  return extensions;
}

// Moves a container to the sound list when the probe says for certain that it has no video track.
// A file it cannot judge stays with the footage, and when the probing itself fails the split comes
// back as it was given. Without sound support a sound-only container is dropped and counted.
QCoro::Task<session_video::SessionMediaPaths> routeSoundOnlyContainers(session_video::SessionMediaPaths paths,
                                                                        bool withAudio) {
  if (paths.video.empty()) co_return paths;
  // The movie boxes are read on a file-probe worker: a picked file may lie on a slow or hung drive.
  auto probing = settle(WorkerPool::fileProbes().run(
      [](const std::vector<std::string>& videos) {
        const session_video::Mp4DisplayFrameProbe probe;
        std::vector<bool> soundOnly;
        // The probe answers with an optional. Comparing with a filled false keeps "no video track"
        // apart from "could not tell": true and empty both give false here, so an unreadable movie
        // is still treated as footage.
        for (const auto& path : videos) soundOnly.push_back(probe.holdsVideoTrack(path) == std::optional<bool>(false));
        return soundOnly;
      },
      paths.video));
  auto probed = co_await std::move(probing);
  // The worker was given paths.video without a move, so the lists are still whole and can be
  // returned unchanged.
  if (probed.failed()) co_return paths;
  const auto& soundOnly = *probed.value;
  session_video::SessionMediaPaths routed;
  routed.audio = std::move(paths.audio);
  std::int64_t dropped = 0;
  for (std::size_t i = 0; i < paths.video.size(); ++i) {
    if (!soundOnly[i]) {
      routed.video.push_back(std::move(paths.video[i]));
    } else if (withAudio) {
      routed.audio.push_back(std::move(paths.video[i]));
    } else {
      ++dropped;
    }
  }
  // Moving strings out of the vector does not change its size, so the difference counts what left
  // the footage list, dropped files included. Three picked files with one sound-only container and
  // no sound support log files 1 and dropped 1.
  const auto moved = static_cast<std::int64_t>(paths.video.size() - routed.video.size());
  if (moved > 0) {
    importLog().info("Picked files without a video track taken as sound.",
                     {{"files", moved}, {"dropped", dropped}});
  }
  co_return routed;
}

// The counterpart of routeSoundOnlyContainers() for files picked as sound. Here a file must be
// known to have a picture before it is moved, so a doubtful one stays sound. Only paths with a
// supported video extension are opened; the order within both result lists follows the pick.
QCoro::Task<session_video::SessionMediaPaths> routePictureClipsAmongSound(std::vector<std::string> paths) {
  session_video::SessionMediaPaths routed;
  std::vector<std::string> containers;
  for (const auto& path : paths) {
    if (session_video::isSupportedSessionVideoFilePath(path)) containers.push_back(path);
  }
  // Starts with "no picture" for each container, so a failed probe leaves the whole pick in the
  // sound list.
  std::vector<bool> pictures(containers.size(), false);
  if (!containers.empty()) {
    auto probing = settle(WorkerPool::fileProbes().run(
        [](const std::vector<std::string>& files) {
          const session_video::Mp4DisplayFrameProbe probe;
          std::vector<bool> withPicture;
          for (const auto& path : files) withPicture.push_back(probe.holdsVideoTrack(path) == std::optional<bool>(true));
          return withPicture;
        },
        containers));
    auto probed = co_await std::move(probing);
    if (!probed.failed()) pictures = *probed.value;
  }
  std::set<std::string> withPicture;
  for (std::size_t i = 0; i < containers.size(); ++i) {
    if (pictures[i]) withPicture.insert(containers[i]);
  }
  // Both the membership test and the push read the path before it is emptied, since std::move is
  // only a cast. The lookup goes by path, so a file that was picked twice ends up twice in the
  // same list.
  for (auto& path : paths) (withPicture.contains(path) ? routed.video : routed.audio).push_back(std::move(path));
  if (!routed.video.empty()) {
    importLog().info("Picked audio files with a picture taken as footage.",
                     {{"files", static_cast<std::int64_t>(routed.video.size())},
                      {"audio", static_cast<std::int64_t>(routed.audio.size())}});
  }
  co_return routed;
}

// The panel's filter is not relied on: a typed name or a non-local URL can still come back. The
// extension is the text after the last dot, lower-cased, so "Lap.MP4" passes as mp4 and a name
// without a dot is dropped. The returned path keeps its own spelling.
std::vector<std::string> pickedSessionMediaPaths(const std::vector<QUrl>& picked, bool withAudio) {
  const auto allowed = sessionMediaPickerExtensions(withAudio);
  std::vector<std::string> paths;
  int dropped = 0;
  for (const auto& url : picked) {
    if (url.scheme() != QStringLiteral("file") || !url.isLocalFile()) {
      ++dropped;
      continue;
    }
    const std::string path = url.toLocalFile().toStdString();
    const auto dot = path.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, and the bytes of a non-ASCII UTF-8 name can be negative as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(allowed.begin(), allowed.end(), extension) == allowed.end()) {
      ++dropped;
      continue;
    }
    paths.push_back(path);
  }
  if (dropped > 0) importLog().info("Picked media dropped: not a local file of a supported kind.", {{"count", dropped}});
  return paths;
}

// ---- Controller

SessionVideoSectionController::SessionVideoSectionController(QObject* parent)
    : DesktopSessionVideoSectionController(parent) {}

SessionVideoSectionController::~SessionVideoSectionController() { publisher_.dispose(); }

// The checks are made twice: here, and again when the publisher runs the callback, since the
// controller may have been disposed or deleted between the request and the emit.
void SessionVideoSectionController::publish() {
  if (disposed_) return;
  QPointer<SessionVideoSectionController> self(this);
  publisher_.publish([self] {
    if (self && !self->disposed_) emit self->changed();
  });
}

void SessionVideoSectionController::attach(SessionVideoSectionState* state) {
  state_ = state;
  publish();
}

// A state can detach only itself. If another state has attached meanwhile, the late goodbye of the
// old one must not clear the pointer to the new one.
void SessionVideoSectionController::detach(SessionVideoSectionState* state) {
  if (state_ != state) return;
  state_ = nullptr;
  publish();
}

// Choosing the tab that already shows emits nothing. This matters because modeChanged makes the
// state drop a held playhead, end a manual alignment and rebuild its workspace. Unlike
// selectWorkspaceTab(), this does not test whether Sync has a clip to show.
void SessionVideoSectionController::setMode(SessionVideoWorkspaceTab tab) {
  if (disposed_ || tab_ == tab) return;
  tab_ = tab;
  emit modeChanged();
}

// The entry for user requests. Sync is refused while no model is attached or the selected clip has
// no available file; the other tabs open freely. True means that the tab now shows, also when it
// did so before the call.
bool SessionVideoSectionController::selectWorkspaceTab(SessionVideoWorkspaceTab tab) {
  if (disposed_) return false;
  if (tab == SessionVideoWorkspaceTab::sync) {
    const auto* model = state_ ? state_->viewModel() : nullptr;
    if (!model || !model->isSelectedVideoAvailable()) return false;
  }
  setMode(tab);
  return true;
}

void SessionVideoSectionController::seekTelemetry(std::int64_t sessionMs, bool pause) {
  if (!state_) return;
  // The task is started and not awaited. A QCoro task begins running when it is called and goes on
  // after its Task object is gone, which is why results kept in an unused local are enough here
  // and in the other fire-and-forget calls below.
  auto seeking = state_->panelController().seekTelemetry(milliseconds(sessionMs), pause);
}

void SessionVideoSectionController::addMedia() {
  if (!state_) return;
  auto adding = state_->addMedia();
}

void SessionVideoSectionController::alignClip(const std::string& clipGroupId) {
  auto aligning = alignClipNow(clipGroupId);
}

// The order matters. The clip is selected first, because Sync opens only for a selected clip with
// an available file; then a picked sound recording is dropped, so that Sync shows the clip and not
// the recording; the tab changes last. The controller and its state are tested again after the
// wait.
QCoro::Task<void> SessionVideoSectionController::alignClipNow(std::string clipGroupId) {
  QPointer<SessionVideoSectionController> self(this);
  if (!state_ || !state_->viewModel()) co_return;
  auto selecting = state_->viewModel()->selectVideoSyncGroup(clipGroupId);
  co_await std::move(selecting);
  if (!self || !self->state_) co_return;
  self->state_->clearSyncAudioTrack();
  self->publish();
  self->selectWorkspaceTab(SessionVideoWorkspaceTab::sync);
}

bool SessionVideoSectionController::canImport() const { return state_ && state_->canImport(); }
bool SessionVideoSectionController::isAddingVideo() const { return state_ && state_->addingVideo(); }

bool SessionVideoSectionController::footageResolved() const {
  return state_ && state_->panelController().clipsResolved();
}

bool SessionVideoSectionController::hasFootage() const { return state_ && state_->hasFootage(); }

// Counts the segments the panel's resolution lists, whereas hasFootage() goes by the clips that
// were resolved to files. The two can differ for a session whose linked files are not found.
bool SessionVideoSectionController::hasLinkedFootage() const {
  return state_ && state_->panelController().resolution().segmentCount > 0;
}

// The flag is set before the state is disposed, because that disposal comes back through detach(),
// which clears state_ and calls publish(). With the flag set, that publish does nothing.
void SessionVideoSectionController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  publisher_.dispose();
  if (state_) state_->dispose();
}

// A ribbon drag still under way is cancelled first, so the gesture and the unsaved offset end
// together.
void SessionVideoSectionController::discardSyncOffset() {
  if (!state_ || !state_->viewModel()) return;
  state_->cancelAlignment();
  state_->viewModel()->discardVideoSyncOffset();
}

QCoro::Task<bool> SessionVideoSectionController::saveSyncOffset() {
  if (!state_ || !state_->viewModel()) co_return false;
  auto saving = state_->viewModel()->saveVideoSyncOffset();
  co_return co_await std::move(saving);
}

QCoro::Task<void> SessionVideoSectionController::runAutoSync() {
  if (!state_ || !state_->viewModel()) co_return;
  auto running = state_->runVideoAutoSync();
  co_await std::move(running);
}

// An empty result means that the status is not known yet, while the model loads or the clips are
// being resolved. Callers must not show it as "unsynced", which is a status of its own.
std::optional<SessionVideoSyncStatus> SessionVideoSectionController::syncStatus() const {
  if (!state_ || !state_->viewModel() || state_->syncStatusPending()) return std::nullopt;
  return state_->syncStatus();
}

QCoro::Task<void> SessionVideoSectionController::deleteClip(SessionVideoSegment segment) {
  if (!state_ || !state_->viewModel()) co_return;
  auto deleting = state_->deleteVideoGroup(segment.groupId);
  co_await std::move(deleting);
}

QCoro::Task<void> SessionVideoSectionController::copyClipIntoLibrary(SessionVideoSegment segment) {
  if (!state_) co_return;
  auto copying = state_->panelController().copyLinkedFootageIntoLibrary({segment.groupId});
  co_await std::move(copying);
}

std::optional<SessionVideoClipAssignment> SessionVideoSectionController::assignmentFor(
    const SessionVideoSegment& segment) const {
  if (!state_ || !state_->viewModel()) return std::nullopt;
  return state_->assignmentFor(segment.groupId);
}

std::optional<SessionVideoClipOrigin> SessionVideoSectionController::clipOriginFor(
    const SessionVideoSegment& segment) const {
  if (!state_ || !state_->viewModel()) return std::nullopt;
  return state_->clipOriginFor(segment.groupId);
}

// Setting no position twice is ignored. A position is passed on each time, without comparing it
// with the last one.
void SessionVideoSectionController::setCarPosition(std::optional<samples::SessionGpsSample> car) {
  if (!car && !carPosition_) return;
  carPosition_ = std::move(car);
  emit carPositionChanged();
}

SessionVideoViewModel* SessionVideoSectionController::viewModel() const {
  return state_ ? state_->viewModel() : nullptr;
}

session_audio::SessionAudioController* SessionVideoSectionController::audioController() const {
  return state_ ? state_->audioController() : nullptr;
}

std::optional<session_audio::SessionAudioTrack> SessionVideoSectionController::alignedAudioTrack() const {
  if (!state_) return std::nullopt;
  return state_->syncAudioTrack();
}

void SessionVideoSectionController::openSyncDetails() {
  if (state_) state_->openSyncDetails(false);
}

std::optional<LinkedFootageUnavailability> SessionVideoSectionController::clipUnavailabilityFor(
    const SessionVideoSegment& segment) const {
  if (!state_) return std::nullopt;
  return state_->clipUnavailabilityFor(segment.groupId);
}

bool SessionVideoSectionController::clipFillsCameraTile(const std::string& groupId) const {
  return state_ && state_->clipFillsCameraTile(groupId);
}

// Framing applies to a clip that fills a camera tile and to the one that serves as background,
// chosen or by default. Without an attached state there is no model, and the answer is false.
bool SessionVideoSectionController::clipTakesFraming(const std::string& groupId) const {
  const auto* model = viewModel();
  return model && (clipFillsCameraTile(groupId) || model->isEffectiveBackgroundVideoClip(groupId));
}

// clipTakesFraming() is false without a state, so the short circuit is what makes state_ usable on
// the right-hand side. Keep this order.
bool SessionVideoSectionController::clipTileIsMeasured(const std::string& groupId) const {
  return clipTakesFraming(groupId) && state_->clipFootageFit(groupId).has_value();
}

// Works out the whole new framing, pan as well as zoom, from the stored one, the measured fit and
// the factor, and saves it in one go. A model implies an attached state, so state_ can be used
// after the first test. groupId is moved away only in the last use.
QCoro::Task<bool> SessionVideoSectionController::zoomClip(std::string groupId, double factor) {
  auto* model = viewModel();
  if (!model) co_return false;
  const auto current = model->videoClipFraming(groupId);
  const auto stepped = overlay_layouts::stepCameraTileZoom({current.panX, current.panY, current.zoomScale},
                                                           state_->clipFootageFit(groupId), factor);
  auto saving = model->saveVideoClipFraming(std::move(groupId), {stepped.panX, stepped.panY, stepped.zoomScale});
  co_return co_await std::move(saving);
}

// An empty framing stands for the defaults, so a reset is stored as an ordinary save.
QCoro::Task<bool> SessionVideoSectionController::resetClipFraming(std::string groupId) {
  auto* model = viewModel();
  if (!model) co_return false;
  auto saving = model->saveVideoClipFraming(std::move(groupId), {});
  co_return co_await std::move(saving);
}

// ---- State

SessionVideoSectionState::SessionVideoSectionState(SessionRecordingSummary session,
                                                   DesktopSessionVideoSectionServices services,
                                                   SessionVideoSectionController* controller,
                                                   std::function<void(DesktopSessionVideoViewModel*)> publish,
                                                   SessionVideoViewModel* prepared)
    : session_(std::move(session)),
      services_(std::move(services)),
      controller_(controller),
      publish_(std::move(publish)),
      panelController_(std::make_unique<SessionVideoPanelController>()) {
  // Services left empty get the native panel and dialog here, so the rest of the class can call
  // pickFiles and confirmDelete without testing them.
  if (!services_.pickFiles) services_.pickFiles = nativePickFiles;
  if (!services_.confirmDelete) services_.confirmDelete = dialogConfirmDelete;
  if (controller_) {
    controller_->attach(this);
    connect(controller_, &DesktopSessionVideoSectionController::modeChanged, this, [this] { onTabChanged(); });
  }
  // These listeners capture this without a guard. Their handles are kept because dispose() has to
  // remove them while the panel controller still exists.
  clipsListener_ = panelController_->resolvedClips().addListener([this] { handleResolvedClips(); });
  lifecycleListener_ = panelController_->lifecycle().addListener([this] { refreshOverlay(); });
  playheadListener_ = panelController_->playhead().addListener([this] {
    refreshOverlay();
    refreshSyncCarPosition();
    if (tab() == SessionVideoWorkspaceTab::sync) ensureSyncAudioEnvelopeIfVisible();
  });
  // Made before the view model, because buildViewModel() ends by assessing the camera clock
  // through this controller. Without a ledger it stays null and no notice is shown.
  if (services_.cameraClockLedger) {
    clockNotice_ = new video_sync::CameraClockNoticeController(services_.cameraClockLedger, this);
    connect(clockNotice_, &video_sync::CameraClockNoticeController::changed, this, [this] { emit changed(); });
  }
  buildViewModel(prepared);
  if (services_.dayAutoSync) {
    connect(services_.dayAutoSync, &DesktopImportedVideoAutoSync::changed, this, [this] { onImportedVideoSyncChanged(); });
  }
  buildAudioController();
  // The drag is given the view model as buildViewModel() left it, so it has to come afterwards.
  // The stage, overlay and car position code can run before this line and therefore tests drag_
  // for null.
  drag_ = new SessionVideoAlignmentDrag(viewModel_, panelController_.get(), this);
  connect(drag_, &SessionVideoAlignmentDrag::changed, this, [this] {
    refreshSyncCarPosition();
    // A picked sound's moment moved onto another camera's footage: only the stage follows (the workspace stays,
    // with any drag on its ribbon).
    if (panel_ && syncAudioTrackId_ && tab() == SessionVideoWorkspaceTab::sync && panel_->stage() &&
        panel_->stage()->state().config().stageGroupId != recordingStageGroupId()) {
      // Without a host window a height of 900 is assumed, which gives a 270 high stage on Sync.
      const double windowHeight = host_ && host_->window() ? host_->window()->height() : 900;
      const auto stage = stageInputs();
      panel_->setStageInputs(stage, stageHeight(tab(), windowHeight), stage.frameAspectRatio);
    }
    emit changed();
  });
  // Without a clip audio service the extractor stays an empty function, and the envelope object is
  // made all the same, so later calls need no null test.
  AlignmentWindowExtractor extractor;
  if (auto clipAudio = services_.clipAudioExtractor) {
    extractor = [clipAudio](std::string path, std::int64_t startMs, std::int64_t durationMs, std::int64_t rate) {
      return clipAudio->extract(AsyncContext{}, std::move(path), startMs, durationMs, rate);
    };
  }
  envelopes_ = new SessionVideoAlignmentEnvelopes(std::move(extractor), this);
  connect(envelopes_, &SessionVideoAlignmentEnvelopes::changed, this, [this] {
    const auto& envelope = envelopes_->envelope();
    // The envelope is copied into a shared constant object, so that ribbon inputs, which are made
    // anew often, pass a pointer and not the data. Null clears the band.
    clipEnvelope_ = envelope ? std::make_shared<const SessionVideoAlignmentAudioEnvelope>(*envelope) : nullptr;
    if (ribbon_) ribbon_->setInputs(ribbonInputs());
    emit changed();
  });
  connect(envelopes_, &SessionVideoAlignmentEnvelopes::settled, this, [this] { ensureSyncAudioEnvelopeIfVisible(); });
  QPointer<SessionVideoSectionState> self(this);
  overview_ = new SessionVideoRecordingOverview(
      [self](std::string trackId) -> QCoro::Task<std::optional<video_sync::RecordingLoudnessEnvelope>> {
        // The load may start or resume after the section is gone, or after the track was removed
        // from the session. The track is looked up by its id at that moment, and either case gives
        // no envelope.
        auto* audio = self ? self->audioController_.get() : nullptr;
        if (!audio) co_return std::nullopt;
        const auto tracks = audio->tracks();
        const auto track = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id == trackId; });
        if (track == tracks.end()) co_return std::nullopt;
        auto reading = audio->recordingEnvelope(*track, std::nullopt, false);
        co_return co_await std::move(reading);
      },
      this);
  connect(overview_, &SessionVideoRecordingOverview::changed, this, [this] { showRecordingOverview(); });
  // After a load, and 30 s after one that failed: the recording aligned by then gets its overview.
  connect(overview_, &SessionVideoRecordingOverview::settled, this, [this] { ensureRecordingOverview(); });
  connect(overview_, &SessionVideoRecordingOverview::retryDue, this, [this] { ensureRecordingOverview(); });
  // Published as it is made, within the page's build that asked for the section: the mode bar and the
  // inspector that build makes read the model, and no second build follows for it.
  if (viewModel_ && publish_) publish_(viewModel_);
}

SessionVideoSectionState::~SessionVideoSectionState() { dispose(); }

// Runs once, whether the controller, the factory or the destructor asks first. Listeners and
// connections are cut before the objects behind them are disposed, so that their last signals do
// not reach a half-closed state.
void SessionVideoSectionState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // A sync the page can no longer see to its end is not left running in the task centre.
  endFollowedSync(std::nullopt);
  viewModelPublisher_.dispose();
  if (services_.dayAutoSync) disconnect(services_.dayAutoSync, nullptr, this, nullptr);
  if (controller_) controller_->detach(this);
  // The audio controller may be in the middle of an action: it goes once that has finished.
  session_audio::SessionAudioController::retire(std::move(audioController_));
  // The page is told that the model is going before it is disposed below, so that it does not keep
  // using the pointer it was given at the end of the constructor.
  if (publish_) publish_(nullptr);
  panelController_->resolvedClips().removeListener(clipsListener_);
  panelController_->playhead().removeListener(playheadListener_);
  panelController_->lifecycle().removeListener(lifecycleListener_);
  if (viewModel_) {
    // Disconnected first, so that changes from its own disposal are not handled here. deleteLater
    // leaves the object alive for a caller that may still be inside one of its signals.
    disconnect(viewModel_, nullptr, this, nullptr);
    viewModel_->dispose();
    viewModel_->deleteLater();
  }
  if (clockNotice_) clockNotice_->dispose();
  if (envelopes_) envelopes_->dispose();
  if (overview_) overview_->dispose();
  if (syncDetails_) syncDetails_->close();
  syncNotice_->dispose();
  panelController_->dispose();
  // The panel and its stage reach the panel controller until they go, in a later turn of the event loop. A
  // widget says it is destroyed before its children (the stage among them) are deleted, and they still detach
  // from the controller then: it goes a turn after the panel.
  if (panel_) {
    panel_->hide();
    // The next session's stage must not wait for this one's deletion to get the foreground player.
    if (auto* stage = panel_->stage()) stage->retire();
    // Ownership leaves the unique_ptr here and is taken up again when the panel is destroyed. If
    // no panel was ever built, the unique_ptr keeps the controller and frees it with this state.
    QObject::connect(panel_, &QObject::destroyed, [controller = panelController_.release()] {
      deleteWhenIdle(std::unique_ptr<SessionVideoPanelController>(controller), {});
    });
    panel_->deleteLater();
  }
  AppLog::of("desktop_session_video").debug("Session video section disposed.", {{"session", session_.id}});
}

// Accepts only a newer copy of the same session; another session gets a state of its own from the
// factory. session_ changes at once, while the model follows after the frame.
void SessionVideoSectionState::updateSession(SessionRecordingSummary session) {
  if (disposed_ || session.id != session_.id) return;
  session_ = session;
  // After the frame: the page is building when it hands the new copy over, and the model's change redraws it.
  QPointer<SessionVideoSectionState> self(this);
  runAfterFrame(this, [self, session = std::move(session)]() mutable {
    if (self && !self->disposed_ && self->viewModel_) auto updating = self->viewModel_->updateSession(std::move(session));
  });
}

// The ticket is set to 0 before the report goes out, so a second end, for example from dispose()
// after the sync already ended, reports nothing. 0 means that no sync is followed. An empty result
// says that it ended without an outcome.
void SessionVideoSectionState::endFollowedSync(std::optional<DesktopImportedVideoSyncResult> result) {
  const std::uint64_t ticket = std::exchange(followedSyncTicket_, 0);
  if (ticket != 0 && services_.dayAutoSync) services_.dayAutoSync->followed(ticket, std::move(result));
}

// A finished run still has a status, with the phase done; it counts as not syncing.
bool SessionVideoSectionState::importedVideoSyncing() const {
  if (!services_.dayAutoSync) return false;
  const auto status = services_.dayAutoSync->statusFor(session_.id);
  return status && status->phase != DesktopImportedVideoSyncPhase::done;
}

void SessionVideoSectionState::onImportedVideoSyncChanged() {
  if (disposed_ || !viewModel_) return;
  viewModel_->noteUnattendedAutoSync(importedVideoSyncing());
}

SessionVideoWorkspaceTab SessionVideoSectionState::tab() const {
  return controller_ ? controller_->mode() : SessionVideoWorkspaceTab::view;
}

// Uses the model the page prepared unless that one is already disposed, and otherwise asks the
// factory. With neither, viewModel_ stays null, which is why nearly every method here tests it
// first.
void SessionVideoSectionState::buildViewModel(SessionVideoViewModel* prepared) {
  if (prepared && !prepared->isDisposed()) {
    viewModel_ = prepared;
  } else {
    if (!services_.viewModelFactory) return;
    viewModel_ = services_.viewModelFactory(session_);
  }
  if (!viewModel_) return;
  // Takes ownership, also of a model that was prepared elsewhere. dispose() schedules its
  // deletion; the parent covers what remains.
  viewModel_->setParent(this);
  connect(viewModel_, &SessionReviewSource::changed, this, [this] { handleViewModelChanged(); });
  connect(viewModel_, &SessionVideoViewModel::importAutoSyncStarted, this, [this] {
    // A sync still followed is ended first, so at most one ticket is open at a time and the one in
    // followedSyncTicket_ is the one to close.
    endFollowedSync(std::nullopt);
    // The task names the clips the import brought: the first file of each group the session had not before.
    std::vector<std::string> clipNames;
    if (importGroupsBefore_) {
      std::set<std::string> named;
      for (const auto& segment : *viewModel_->videoSegments()) {
        // insert().second is false for a group already named, so later chapters add nothing. With
        // group a known before the import and segments a1, b1, b2, c1 now listed, the task names
        // the files of b1 and c1.
        if (importGroupsBefore_->contains(segment.groupId) || !named.insert(segment.groupId).second) continue;
        clipNames.push_back(std::filesystem::path(segment.localPath).filename().string());
      }
    }
    if (services_.dayAutoSync) followedSyncTicket_ = services_.dayAutoSync->follow(session_, std::move(clipNames));
  });
  connect(viewModel_, &SessionVideoViewModel::importAutoSyncEnded, this,
          [this](const std::optional<ImportAutoSyncResult>& result) {
            std::optional<DesktopImportedVideoSyncResult> reported;
            if (result) reported = DesktopImportedVideoSyncResult{result->searched, result->appliedSource};
            endFollowedSync(reported);
          });
  // Clips may have been resolved before the model existed, and that event will not come again, so
  // the model is given the current state by hand.
  handleResolvedClips();
  viewModel_->noteUnattendedAutoSync(importedVideoSyncing());
  // A prepared model has its load under way or done.
  if (!viewModel_->loadAsked()) auto loading = viewModel_->load();
  assessCameraClock();
}

// Needs both the runtime and the maker. Otherwise audioController_ stays null, and the recordings,
// the Add audio button and the sound half of a mixed pick are left out.
void SessionVideoSectionState::buildAudioController() {
  if (!services_.audioRuntime || !services_.makeAudioController) return;
  session_audio::SessionAudioControllerInputs inputs;
  QPointer<SessionVideoSectionState> self(this);
  inputs.session = [self, session = session_] {
    auto summary = session;
    if (self && self->viewModel_) {
      // The session handed to the audio side carries the model's saved offset, not a trial offset
      // that the driver may still cancel.
      summary.videoTelemetryOffsetMs =
          duration_cast<milliseconds>(self->viewModel_->savedReferenceVideoSyncOffset()).count();
    }
    return summary;
  };
  inputs.loadSegments = [self]() -> QCoro::Task<std::vector<SessionVideoSegment>> {
    co_return self ? self->audioSegments() : std::vector<SessionVideoSegment>{};
  };
  // Answers with the saved alignment for the same reason as the offset above: sound must not
  // follow an unsaved trial.
  inputs.videoAlignment = [self]() -> std::optional<session_video::SessionVideoAlignment> {
    if (!self || !self->viewModel_) return std::nullopt;
    return self->viewModel_->savedVideoAlignment();
  };
  audioController_ = services_.makeAudioController(std::move(inputs));
  if (audioController_) {
    connect(audioController_.get(), &session_audio::SessionAudioController::changed, this, [this] { emit changed(); });
    auto initializing = audioController_->initialize();
  }
}

// Does nothing until the composition is loaded. It is called again on each model change, so the
// assessment takes place once the load has delivered it.
void SessionVideoSectionState::assessCameraClock() {
  if (!viewModel_ || !clockNotice_ || !viewModel_->compositionLoaded()) return;
  auto assessing = clockNotice_->assess(viewModel_->savedVideoAlignment(), viewModel_->composition()->clipOrder,
                                        *viewModel_->videoSegments(), session_);
}

// Housekeeping that depends on the new selection is done at once; the redraw goes through the
// publisher. The order matters for the tab: leaving Sync comes before the workspace is rebuilt.
void SessionVideoSectionState::handleViewModelChanged() {
  if (disposed_ || !viewModel_) return;
  assessCameraClock();
  // Sync cannot show a clip without a file, for instance after the selected clip was deleted, so
  // the section falls back to View. setMode() is used because it has no condition of its own to
  // pass.
  if (tab() == SessionVideoWorkspaceTab::sync && !viewModel_->selectedVideoPath()) {
    if (controller_) controller_->setMode(SessionVideoWorkspaceTab::view);
    drag_->clearHeldPlayhead();
  }
  const auto group = viewModel_->selectedVideoGroupId();
  // The envelope belongs to the clip that was selected before, so it is cleared as soon as the
  // group differs. Other model changes leave it in place and spare another extraction.
  if (group != lastSyncGroupId_) {
    lastSyncGroupId_ = group;
    envelopes_->clear();
    ensureSyncAudioEnvelopeIfVisible();
    refreshSyncCarPosition();
  }
  QPointer<SessionVideoSectionState> self(this);
  viewModelPublisher_.publish([self] {
    if (self && !self->disposed_) self->refresh();
  });
  emit changed();
}

// Carries the panel's resolved files over to the model. It also runs when the panel starts reading
// again, so an empty list has two meanings, told apart by clipsResolved().
void SessionVideoSectionState::handleResolvedClips() {
  if (disposed_) return;
  std::vector<SessionVideoResolvedClip> clips;
  for (const auto& clip : panelController_->resolvedClips().value()) {
    clips.push_back({clip.chapterIndex, clip.groupId, clip.file.string()});
  }
  // The clips read again (a clip added, a retry) are published as none until they are resolved: what was
  // found before holds meanwhile, so the page does not drop the clip's sync status, Sync and the inspector's
  // Sync for the time of a reload.
  const bool rereading = !panelController_->clipsResolved() && clips.empty();
  if (!rereading) hasFootage_ = !clips.empty();
  if (controller_) controller_->publish();
  if (!viewModel_) return;
  // The model keeps its paths during a reread only if it has some. On the first read there is
  // nothing to keep, and it is told that the clips are not resolved yet.
  if (rereading && viewModel_->resolvedClipPaths() && !viewModel_->resolvedClipPaths()->empty()) return;
  const auto before = viewModel_->selectedVideoPath();
  viewModel_->updateResolvedVideoClips(clips, panelController_->clipsResolved());
  // A changed path means another file, possibly under the same group, so the group test in
  // handleViewModelChanged() alone would not clear the old envelope.
  if (viewModel_->selectedVideoPath() != before) envelopes_->clear();
  // The panel found clips the model does not list (an import, a relink): the model reads the links again.
  std::set<std::pair<std::int64_t, std::string>> listed;
  // Chapter and group together identify a file, since the chapters of one recording share the
  // group. A group already listed that gained a chapter is therefore noticed too.
  for (const auto& segment : *viewModel_->videoSegments()) listed.emplace(segment.chapterIndex, segment.groupId);
  const bool unknown = std::any_of(clips.begin(), clips.end(), [&](const SessionVideoResolvedClip& clip) {
    return !listed.contains({clip.chapterIndex, clip.groupId});
  });
  // Asked for only once the composition is loaded. A clip the model already lists causes no
  // refresh, which keeps the two sides from calling each other in turns.
  if (unknown && viewModel_->compositionLoaded()) auto refreshing = viewModel_->refreshVideoSegments();
}

// A picked recording has its own path: showSyncRecordingMoment() moves the stage and refreshes by
// itself. In the other cases the held playhead is dropped, so the stage and the overlay go back to
// the player's own time, and the section is refreshed here.
void SessionVideoSectionState::onTabChanged() {
  if (disposed_) return;
  if (viewModel_) viewModel_->endManualAlignment();
  // Back on Sync with a recording still picked, the other tabs may have moved the stage and picked a clip.
  if (const auto track = tab() == SessionVideoWorkspaceTab::sync ? syncAudioTrack() : std::nullopt) {
    showSyncRecordingMoment(*track);
  } else {
    drag_->clearHeldPlayhead();
    refresh();
  }
  ensureSyncAudioEnvelopeIfVisible();
  refreshSyncCarPosition();
  emit changed();
}

// The factory calls this at each page build, so an unchanged value must return early; otherwise
// each build would rebuild the header and the workspace.
void SessionVideoSectionState::setFootageExpected(bool expected) {
  if (footageExpected_ == expected) return;
  footageExpected_ = expected;
  refresh();
}

// View has a fixed height. The other tabs need room for their workspace and take 30 percent of the
// window, held between 200 and 360: a window of 900 gives 270, one of 600 gives 200 instead of
// 180, and one of 1400 gives 360 instead of 420.
double SessionVideoSectionState::stageHeight(SessionVideoWorkspaceTab tab, double windowHeight) {
  if (tab == SessionVideoWorkspaceTab::view) return 420;
  return std::clamp(0.3 * windowHeight, 200.0, 360.0);
}

// The host changes with each section widget the page builds. It supplies the window height, the
// place for messages and the language, so the language is looked up again here.
void SessionVideoSectionState::setHostWidget(QWidget* host) {
  host_ = host;
  followLanguage();
}

// May be called as often as wished: the connection is moved only when the scope is another one
// than before. It returns quietly while the widget stands outside a scope; the section calls again
// when it is shown.
void SessionVideoSectionState::followLanguage() {
  if (disposed_) return;
  QObject* placed = host_ ? static_cast<QObject*>(host_.data()) : static_cast<QObject*>(panel_.data());
  if (placed == nullptr) return;
  // The state lies outside the widget tree: it listens on behalf of the widget it is shown through.
  auto* scope = l10n::LocalizationScope::of(placed);
  if (scope == nullptr) return;
  if (scope != followedLanguage_) {
    if (followedLanguage_) QObject::disconnect(followedLanguage_, nullptr, this, nullptr);
    followedLanguage_ = scope;
    QObject::connect(scope, &l10n::LocalizationScope::localizationsChanged, this, [this] { retranslate(); });
  }
  // Texts made while the panel stood outside the scope are in another language: they are made again.
  if (panel_ && textsLocale_ != scope->localizations().localeName()) retranslate();
}

// The panel renews its own texts, and refresh() makes header, workspace and overlay labels again
// in the new language. Without a panel no text has been made yet.
void SessionVideoSectionState::retranslate() {
  if (disposed_ || !panel_) return;
  panel_->retranslate();
  refresh();
}

// Gives the widget that dialogs should be opened over, or null without a host. It is wider than
// host_ on purpose, since host_ may be replaced while a picker is open.
QPointer<QWidget> SessionVideoSectionState::dialogParent() const {
  // The page builds the section widget anew as its data arrives; a panel over that widget would close with it.
  // The widget that holds the window's catalogue lasts and covers the window, so a panel opened over it speaks
  // the window's language; the window itself lies outside that scope.
  if (!host_) return {};
  if (auto* scope = l10n::LocalizationScope::of(host_)) {
    if (auto* owner = qobject_cast<QWidget*>(scope->parent())) return QPointer<QWidget>(owner);
  }
  return QPointer<QWidget>(host_->window());
}

void SessionVideoSectionState::showMessage(const QString& text) {
  if (!host_) return;
  // A host held hidden (the absent-footage band stands in its place) would keep the note out of sight: it goes
  // over the nearest part of the page that shows.
  QWidget* over = host_;
  while (!over->isVisible() && over->parentWidget()) over = over->parentWidget();
  // Looks among direct children only, so messages over the same widget share one snack bar host,
  // and one that belongs to a nested part of the page is not borrowed.
  auto* snackBars = over->findChild<DesktopSnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
  if (!snackBars) snackBars = new DesktopSnackBarHost(*over);
  snackBars->showMessage(text);
}

// Builds the complete stage configuration from the current state and changes nothing, so it can be
// called for a refresh, for a new panel or to compare. The main choice is the recording on stage:
// the background on View and Manage, the selected clip on Sync, or the camera that films the
// moment of a picked recording.
CoordinatedStageConfig SessionVideoSectionState::stageInputs() const {
  CoordinatedStageConfig stage;
  stage.audioRuntime = services_.audioRuntime;
  const bool syncing = tab() == SessionVideoWorkspaceTab::sync;
  // Without a model the offset stored with the session serves as both the current and the saved
  // one, so the stage sees no unsaved change.
  if (!viewModel_) {
    stage.referenceOffsetMs = session_.videoTelemetryOffsetMs;
    stage.savedReferenceOffsetMs = stage.referenceOffsetMs;
    return stage;
  }
  stage.referenceOffsetMs = duration_cast<milliseconds>(viewModel_->referenceVideoSyncOffset()).count();
  stage.savedReferenceOffsetMs = duration_cast<milliseconds>(viewModel_->savedReferenceVideoSyncOffset()).count();
  if (const auto& reference = viewModel_->referenceSegment()) stage.referenceStartMs = reference->sessionStartMs;
  if (const auto& data = viewModel_->sessionPlaybackData()) stage.phoneClockLagMs = data->phoneClockLagMs();
  stage.alignment = viewModel_->savedVideoAlignment();
  // A sound recording picked on Sync is heard against the session's own picture: the stage shows the
  // Background at the time the recording is heard, else the camera that films that time, or says that no video
  // films it.
  const bool recordingPicked = syncing && syncAudioTrack().has_value();
  // On Sync exactly one of the two flags is set; on the other tabs both are false and the
  // background is shown.
  const bool clipAligned = syncing && !recordingPicked;
  stage.stageGroupId = clipAligned       ? viewModel_->selectedVideoGroupId()
                       : recordingPicked ? recordingStageGroupId()
                                         : viewModel_->backgroundVideoClipGroupId();
  stage.showsUncoveredTime = recordingPicked;
  // The reference clip needs no preview offset, as its current offset already goes to the stage as
  // referenceOffsetMs, next to the saved one. Another clip has no such field and is shown at its
  // trial offset through this one.
  if (clipAligned && !viewModel_->isReferenceVideoSelected()) stage.previewSyncOffsetMs = viewModel_->videoSyncOffset().count();
  // Another camera than the Background shown for a picked recording lies where its own offset places it.
  if (recordingPicked && stage.stageGroupId && stage.stageGroupId != viewModel_->backgroundVideoClipGroupId()) {
    const auto offsets = viewModel_->cameraTileSyncOffsets();
    if (const auto found = offsets.find(*stage.stageGroupId); found != offsets.end()) stage.previewSyncOffsetMs = found->second;
  }
  stage.cameraTileSyncOffsets.clear();
  for (const auto& [group, offset] : viewModel_->cameraTileSyncOffsets()) stage.cameraTileSyncOffsets[group] = offset;
  if (const auto& layout = viewModel_->layout(); layout && !syncing) {
    // The stage keeps these callbacks, so they hold the model through a QPointer and give nothing
    // once it is gone.
    QPointer<SessionVideoViewModel> tiled(viewModel_);
    stage.cameraTileGroupIds = desktopCameraTileClipGroupIds(
        static_cast<std::int64_t>(layout->widgets.size()),
        [tiled](std::int64_t slot) { return tiled ? tiled->cameraClipGroupIdForSlot(slot) : std::nullopt; });
    // The recording on stage is not listed as a tile as well: slots filled by a and b with a on
    // stage leave b.
    std::erase(stage.cameraTileGroupIds, stage.stageGroupId.value_or(std::string()));
  }
  QPointer<SessionVideoViewModel> model(viewModel_);
  stage.clipTransformFor = [model, syncing](const SessionVideoClip& clip) -> std::optional<SessionVideoClipTransform> {
    if (!model) return std::nullopt;
    const auto transform = model->stageClipTransform(clip.groupId, syncing);
    return SessionVideoClipTransform{.mirror = transform.mirror, .quarterTurns = static_cast<int>(transform.quarterTurns)};
  };
  // The recording on stage shows with the background's stored framing (none while aligning); in the manage
  // tab the background recording can be framed on the stage itself.
  QPointer<SessionVideoSectionState> self(const_cast<SessionVideoSectionState*>(this));
  stage.clipFramingFor = [model, self, syncing](const SessionVideoClip& clip) -> std::optional<SessionVideoStageFraming> {
    if (!model || !self) return std::nullopt;
    // The framing on Sync is asked for with syncing set, so the driver aligns against the unframed
    // picture.
    const auto stored = model->stageClipFraming(syncing);
    SessionVideoStageFraming framing{.framing = {stored.panX, stored.panY, stored.zoomScale}, .editor = std::nullopt};
    if (model->isEffectiveBackgroundVideoClip(clip.groupId)) framing.editor = self->tileFramingEditor();
    return framing;
  };
  stage.frameAspectRatio = viewModel_->frameAspectRatio();
  return stage;
}

// Finds the camera to show for a picked recording. The moment is the held ribbon position if there
// is one, else the one remembered when the recording was picked; without either, the background is
// shown. The background is also the answer when no single camera films the moment, and the stage
// then says that the time is not covered.
std::optional<std::string> SessionVideoSectionState::recordingStageGroupId() const {
  auto background = viewModel_->backgroundVideoClipGroupId();
  const auto held = drag_ ? drag_->alignmentPlayhead() : std::nullopt;
  const auto moment = held ? std::optional(duration_cast<milliseconds>(*held).count()) : recordingMomentMs_;
  if (!moment) return background;
  // The Background's stretches first, so that it is the one chosen wherever it films.
  std::vector<session_video::SessionVideoFilmedStretch> stretches;
  const auto segments = viewModel_->telemetryVideoSegments();
  // The first pass takes the background's segments and the second the rest, so a segment is listed
  // once. Without a background the first pass adds nothing and the second adds them all.
  for (const bool backgroundPass : {true, false}) {
    for (const auto& segment : segments) {
      if ((background && segment.groupId == *background) != backgroundPass) continue;
      stretches.push_back({segment.groupId, segment.groupId, segment.sessionStartMs, segment.sessionEndMs});
    }
  }
  // The smallest window, one millisecond long, turns the question of who films the whole window
  // into who films this moment.
  const auto filming = session_video::sessionVideoWindowFilming(stretches, *moment, *moment + 1);
  if (filming.oneCameraFilmsAll()) return filming.wholeRecordingKey;
  return background;
}

// Built at the first request and then reused by every later section widget of this state; after
// disposal none is made. Header and workspace boxes go in empty, and refresh() fills them, so
// there is one place that builds their content.
SessionVideoPanel* SessionVideoSectionState::panel() {
  if (panel_ || disposed_) return panel_;
  headerBox_ = new QWidget;
  headerBox_->setObjectName(QStringLiteral("desktop-session-video-header-controls"));
  auto* header = new QHBoxLayout(headerBox_);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(12);
  workspaceBox_ = new QWidget;
  workspaceBox_->setObjectName(QStringLiteral("desktop-session-video-workspace"));
  auto* workspace = new QVBoxLayout(workspaceBox_);
  workspace->setContentsMargins(0, 12, 0, 0);
  SessionVideoPanelInputs inputs;
  inputs.model.summary = session_;
  inputs.model.clipResolver = services_.clipResolver;
  inputs.model.sessionImport = services_.sessionImport;
  inputs.model.onDelete = services_.deleteVideo;
  // The panel's own whole-video delete only while there is at most one clip group; more go by the manage tab.
  inputs.model.allowDelete = !viewModel_ || groupIdsOf(*viewModel_->videoSegments()).size() <= 1;
  inputs.model.controller = panelController_.get();
  inputs.openBackgroundTasks = services_.openBackgroundTasks;
  inputs.stage = stageInputs();
  inputs.headerControls = headerBox_;
  inputs.workspace = workspaceBox_;
  // The host may not be in a window yet, so a height of 900 is assumed here. refresh(), called
  // just below, sets the height from the real window if there is one.
  inputs.frameHeight = stageHeight(tab(), 900);
  inputs.frameAspectRatio = inputs.stage.frameAspectRatio;
  panel_ = new SessionVideoPanel(std::move(inputs));
  refresh();
  return panel_;
}

// The one path that brings the panel up to date. The traces come before the workspace, because the
// ribbon takes them as inputs; the stage gets its inputs before the tile layer and the overlay,
// which are laid over the stage's frame. Before the panel exists it does nothing, and panel()
// calls it once it does.
void SessionVideoSectionState::refresh() {
  if (disposed_ || !panel_) return;
  refreshAlignmentTraces();
  const double windowHeight = host_ && host_->window() ? host_->window()->height() : 900;
  const auto stage = stageInputs();
  const double frameHeight = stageHeight(tab(), windowHeight);
  panel_->setStageInputs(stage, frameHeight, stage.frameAspectRatio);
  // With footage the card holds its stage's room: from before the clips are read (footage known to be here)
  // and while they are read again.
  const bool drawsFrame = !panelController_->resolvedClips().value().empty() ||
                          (!panelController_->clipsResolved() && (hasFootage_ || footageExpected_));
  panel_->setFrameReserved(drawsFrame);
  // Remembers the language the texts below are made in, so that followLanguage() can tell whether
  // they have to be made again.
  textsLocale_ = std::string(textsFor(panel_)->localeName());
  rebuildHeader();
  rebuildWorkspace();
  refreshTileLayer();
  refreshOverlay();
  refreshSyncMap();
}

// Gives the lap drawn as the track outline: the best timed lap, else the first timed one, else
// none. Laps of another type and laps whose end is not after their start are passed over. With
// timed laps of 0 to 60,000 ms and 60,000 to 115,000 ms, the second marked best, the second is
// returned.
std::optional<SessionLapSummary> SessionVideoSectionState::outlineLap(const std::vector<SessionLapSummary>& laps) {
  std::optional<SessionLapSummary> first;
  for (const auto& lap : laps) {
    if (lap.type != SessionLapType::timed || lap.startedAtMs >= lap.endedAtMs) continue;
    if (lap.isBest) return lap;
    if (!first) first = lap;
  }
  return first;
}

// The map stands beside the stage on Sync alone, and only once playback data is there. It is made
// on first need and then fed new inputs, so its view is not built anew at each refresh.
void SessionVideoSectionState::refreshSyncMap() {
  if (!panel_) return;
  const auto& data = viewModel_ ? viewModel_->sessionPlaybackData() : nullptr;
  if (tab() != SessionVideoWorkspaceTab::sync || !data) {
    if (syncMap_) panel_->setSidePanel(nullptr);
    return;
  }
  SessionRouteMapInputs in;
  in.samples = data->gpsSamples();
  in.durationMs = session_.stoppedAtUtc().millisecondsSinceEpoch() - session_.startedAtUtc().millisecondsSinceEpoch();
  const auto lap = outlineLap(session_.laps);
  // An unchanged lap keeps the shared object already handed out, so the map is not given a new
  // pointer for the same outline at each refresh. Number, start and end decide; other fields of
  // the lap are not compared.
  const bool sameLap = lap && syncLap_ && lap->number == syncLap_->number &&
                       lap->startedAtMs == syncLap_->startedAtMs && lap->endedAtMs == syncLap_->endedAtMs;
  if (!lap) {
    syncLap_.reset();
  } else if (!sameLap) {
    syncLap_ = std::make_shared<const SessionLapSummary>(*lap);
  }
  in.lap = syncLap_;
  in.car = syncCar_;
  in.tileOrigin = services_.mapTileOrigin;
  in.key = QStringLiteral("desktop-video-sync-map");
  in.satellite = showSatellite_;
  QPointer<SessionVideoSectionState> self(this);
  // The choice is kept in this state and not in the map, because the inputs are rebuilt at each
  // refresh and would otherwise switch it back.
  in.onSatelliteChanged = [self](bool shown) {
    if (!self) return;
    self->showSatellite_ = shown;
    self->refreshSyncMap();
  };
  if (!syncMap_) {
    syncMap_ = new SessionRouteMap(std::move(in), panel_);
    panel_->setSidePanel(syncMap_);
  } else {
    syncMap_->setInputs(std::move(in));
  }
  syncCar_->set(controller_ ? controller_->carPosition() : std::nullopt);
}

// Places the car at the drag's telemetry position, which includes a held one, so the map follows a
// scrub on the ribbon as well as playback. Without playback data the position is cleared.
void SessionVideoSectionState::refreshSyncCarPosition() {
  if (disposed_ || !drag_) return;
  std::optional<samples::SessionGpsSample> car;
  if (viewModel_) {
    if (const auto& data = viewModel_->sessionPlaybackData()) {
      // The time is passed as fractional milliseconds, so the interpolation between two GPS
      // samples does not lose what lies below a millisecond.
      car = data->gpsAtInterpolated(std::chrono::duration<double, std::milli>(drag_->telemetryPosition()));
    }
  }
  // The controller gets a copy and the map takes the value by move, so this order has to stay.
  if (controller_) controller_->setCarPosition(car);
  syncCar_->set(std::move(car));
}

// The old controls are cleared before the model is tested, so a section without a model shows an
// empty header and not the last one.
void SessionVideoSectionState::rebuildHeader() {
  if (!headerBox_) return;
  clearLayoutLater(headerBox_->layout());
  if (!viewModel_) return;
  auto* row = static_cast<QHBoxLayout*>(headerBox_->layout());
  const auto texts = textsFor(headerBox_);
  if (!viewModel_->videoSegments()->empty() && tab() == SessionVideoWorkspaceTab::view) {
    auto look = sessionVideoSyncChipLook(syncStatus(), viewModel_->hasUnsavedVideoSyncOffset(),
                                         viewModel_->isAutoSyncInProgress(), desktopTheme().textScale(), *texts);
    // The pending look replaces the first one while the status is unknown. syncStatus() answers
    // "unsynced" as long as no clip is selected, and the chip must not say that of clips still
    // being resolved.
    if (syncStatusPending()) look = sessionVideoSyncChipPendingLook(desktopTheme().textScale(), *texts);
    auto* chip = new QToolButton;
    chip->setObjectName(QStringLiteral("desktop-session-sync-status-chip"));
    chip->setToolButtonStyle(look.compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    chip->setText(look.compact ? QString() : look.label);
    chip->setToolTip(look.tooltip);
    chip->setFixedHeight(30);
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    {
      // The inner block ends the painter before the pixmap becomes an icon. A sync in progress is
      // drawn as a ring, the other states as a filled dot, 8 wide within the 12 wide image.
      QPainter p(&dot);
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(look.color);
      p.setPen(look.inProgress ? QPen(look.color, 1.5) : Qt::NoPen);
      if (look.inProgress) p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(2, 2, 8, 8));
    }
    chip->setIcon(QIcon(dot));
    chip->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid %2; border-radius: 15px; "
                                       "padding: 0 12px; }")
                            .arg(cssColor(look.color), cssColor(desktopTheme().colors().outline)));
    QPointer<SessionVideoSectionController> controller(controller_);
    // Goes through selectWorkspaceTab(), so a click has no effect while the selected clip has no
    // available file.
    QObject::connect(chip, &QToolButton::clicked, chip, [controller] {
      if (controller) controller->selectWorkspaceTab(SessionVideoWorkspaceTab::sync);
    });
    row->addWidget(chip);
  }
  if (viewModel_->layout() && viewModel_->compositionLoaded()) row->addWidget(new DesktopVideoLayoutPickerRow(viewModel_));
  showLaidOutNow(row);
}

// Replaces the workspace under the stage with the one of the current tab; View has none. It runs
// for refreshes and for audio changes, so whatever must survive, such as the ribbon's zoom, has to
// be kept in this state.
void SessionVideoSectionState::rebuildWorkspace() {
  if (!workspaceBox_) return;
  // A drag on the ribbon owns the pointer: the workspace stays and only the ribbon hears the news.
  if (ribbon_ && ribbon_->gestures().dragging() && ribbon_->isVisible()) {
    ribbon_->setInputs(ribbonInputs());
    return;
  }
  // The ribbon's zoom outlives the rebuild.
  if (ribbon_) ribbonZoom_ = ribbon_->zoom();
  // The widgets being cleared may include the one whose click or signal led here, so they are
  // removed with the deferred helper and not deleted on the spot.
  clearLayoutLater(workspaceBox_->layout());
  QWidget* body = nullptr;
  const auto current = tab();
  if (current == SessionVideoWorkspaceTab::sync && viewModel_ && viewModel_->selectedVideoPath()) {
    body = buildSyncWorkspace();
  } else if (current == SessionVideoWorkspaceTab::manage && viewModel_) {
    body = buildManageWorkspace();
  }
  // An empty box is hidden, since its top margin would still take up room under the stage.
  workspaceBox_->setVisible(body != nullptr);
  if (body) workspaceBox_->layout()->addWidget(body);
  // Manage's table shows in the picture that shows its box, from a switch of session on the time strip too.
  if (current == SessionVideoWorkspaceTab::manage) showLaidOutNow(workspaceBox_->layout());
}

// ---- Camera tiles

namespace {

// Re-places the tile layer whenever the stage lays out its frame again (the frame is made anew when the
// stage's content changes).
class TileLayerFollower final : public QObject {
 public:
  // The follower is a child of the stage it watches, so it goes with the stage and its timer
  // callback cannot fire for a stage that is gone.
  TileLayerFollower(QWidget* stage, std::function<void()> place) : QObject(stage), place_(std::move(place)) {
    stage->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ChildAdded:
      case QEvent::ChildRemoved:
      case QEvent::LayoutRequest:
      case QEvent::Resize:
      case QEvent::Show:
        // A new frame causes a burst of these events, and while they arrive its geometry is not
        // final. The flag joins them into one placement in the next turn of the event loop. The
        // events themselves are passed on unchanged.
        if (!pending_) {
          pending_ = true;
          QTimer::singleShot(0, this, [this] {
            pending_ = false;
            place_();
          });
        }
        break;
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> place_;
  bool pending_ = false;
};

// The tile's framing saved with its clip (a free coroutine: it outlives the callback that started it).
QCoro::Task<bool> saveTileFraming(QPointer<SessionVideoViewModel> model, std::string group, CameraTileFraming chosen) {
  if (!model) co_return false;
  auto saving = model->saveVideoClipFraming(std::move(group), {chosen.panX, chosen.panY, chosen.zoomScale});
  co_return co_await std::move(saving);
}

}  // namespace

// Gives the editing callbacks on Manage and nothing on the other tabs, which is what makes the
// tiles editable there alone.
std::optional<SessionVideoTileFramingEditor> SessionVideoSectionState::tileFramingEditor() const {
  if (!viewModel_ || tab() != SessionVideoWorkspaceTab::manage) return std::nullopt;
  QPointer<SessionVideoViewModel> model(viewModel_);
  SessionVideoTileFramingEditor framing;
  framing.selectedGroupId = viewModel_->selectedVideoGroupId();
  framing.select = [model](const std::string& group) {
    if (model) auto selecting = model->selectVideoSyncGroup(group);
  };
  framing.saveFraming = [model](std::string group, CameraTileFraming chosen) {
    return saveTileFraming(model, std::move(group), chosen);
  };
  // The inspector's framing commands and hint follow what the tiles measured.
  QPointer<SessionVideoSectionState> self(const_cast<SessionVideoSectionState*>(this));
  framing.reportFit = [self](const std::string& group, std::optional<CameraTileFootageFit> fit) {
    if (!self || self->disposed_) return;
    const auto known = self->tileFits_.find(group);
    const std::optional<CameraTileFootageFit> before =
        known == self->tileFits_.end() ? std::nullopt : std::optional<CameraTileFootageFit>(known->second);
    // An unchanged measurement stops here. Tiles may report again at each layout, and publishing
    // each time would redraw the inspector for nothing.
    if (before == fit) return;
    if (fit) {
      self->tileFits_[group] = *fit;
    } else {
      // A tile that no longer has a fit loses its entry, so clipFootageFit() says "not measured"
      // and does not go on using the old size.
      self->tileFits_.erase(group);
    }
    if (self->controller_) self->controller_->publish();
  };
  return framing;
}

// Brings the camera tiles up to date over the current stage. Sync passes no layout, which leaves
// the aligned clip alone on the picture.
void SessionVideoSectionState::refreshTileLayer() {
  if (disposed_ || !panel_ || !viewModel_) return;
  auto* stage = panel_->stage();
  if (!stage) return;
  // The layer is a child of the stage, and the panel can make a new stage. A layer that belongs to
  // another stage is replaced together with its follower; otherwise it is reused and only gets new
  // inputs.
  if (!tileLayer_ || tileLayer_->parentWidget() != stage) {
    if (tileLayer_) tileLayer_->deleteLater();
    if (tileLayerFollower_) tileLayerFollower_->deleteLater();
    tileLayer_ = new SessionVideoCameraTileLayer(stage);
    QPointer<SessionVideoSectionState> self(this);
    tileLayerFollower_ = new TileLayerFollower(stage, [self] {
      if (self) self->placeTileLayer();
    });
  }
  const bool syncing = tab() == SessionVideoWorkspaceTab::sync;
  QPointer<SessionVideoViewModel> model(viewModel_);
  SessionVideoCameraTileSource source = cameraTileSourceOf(model);
  // The sync tab shows the clip being aligned alone.
  tileLayer_->setInputs(syncing ? nullptr : viewModel_->layout(), std::move(source), std::nullopt, tileFramingEditor());
  if (auto* state = &stage->state()) tileLayer_->setCompanions(state->companions());
  placeTileLayer();
}

namespace {

// Lays `layer` (a child of the stage) over the stage's footage frame, on top; hidden while no frame shows.
void placeOverStageFrame(QWidget* layer, QWidget* stage) {
  // The frame is found by its object name among the stage's direct children, so the name has to
  // match the one the stage gives it. Layer and frame share the stage as parent, which is why the
  // frame's geometry can be used without conversion.
  auto* frame = stage->findChild<QWidget*>(QStringLiteral("desktop-video-frame"), Qt::FindDirectChildrenOnly);
  if (!frame || !frame->isVisible()) {
    layer->hide();
    return;
  }
  layer->setGeometry(frame->geometry());
  layer->show();
  layer->raise();
}

}  // namespace

void SessionVideoSectionState::placeTileLayer() {
  if (!tileLayer_ || !panel_ || !panel_->stage()) return;
  placeOverStageFrame(tileLayer_, panel_->stage());
  // The telemetry overlay lies over the tiles.
  if (overlay_ && overlay_->isVisible()) overlay_->raise();
}

// Runs at each playhead and lifecycle change, so an existing overlay only gets new inputs. It is
// hidden, not deleted, while there is no layout or no known time.
void SessionVideoSectionState::refreshOverlay() {
  if (disposed_ || !panel_ || !viewModel_) return;
  auto* stage = panel_->stage();
  // The overlay's words follow the page's language.
  if (const auto texts = textsFor(panel_); overlayLocale_ != texts->localeName()) {
    overlayLocale_ = std::string(texts->localeName());
    viewModel_->setOverlayLabels(std::make_shared<const video_overlay::SessionVideoOverlayLabels>(
        l10n::buildVideoOverlayLabels(*texts, l10n::VideoOverlayLabelContext::ofSystem())));
  }
  // The frame source is made only for a stage to draw over.
  const auto source = stage && viewModel_->layout() ? viewModel_->frameSource() : nullptr;
  if (!source || !overlayTimeKnown()) {
    if (overlay_) overlay_->hide();
    return;
  }
  video_overlay::SessionVideoOverlayPreviewInputs in;
  in.frameSource = source;
  in.playbackData = viewModel_->sessionPlaybackData();
  in.labels = *viewModel_->overlayLabels();
  // The camera widgets are drawn by the camera tiles beneath.
  in.layout = sessionVideoOverlayLayoutOverTiles(viewModel_->layout());
  const auto held = drag_ ? drag_->alignmentPlayhead() : std::nullopt;
  // A held alignment position goes before the stage's playhead, so while the driver scrubs the
  // ribbon the overlay shows the values of that moment and not those of the video.
  in.position = held ? *held : duration_cast<microseconds>(panelController_->playhead().value().telemetry);
  in.isPlaying = panelController_->lifecycle().value().isPlaying;
  in.chaseMapLayerBuilder = services_.chaseMapLayerBuilder;
  in.timelineMode = video_overlay::OverlayTimelineMode::exportTimeline;
  // As with the tile layer, a new stage needs a new overlay and a new follower.
  if (!overlay_ || overlay_->parentWidget() != stage) {
    if (overlay_) overlay_->deleteLater();
    if (overlayFollower_) overlayFollower_->deleteLater();
    overlay_ = new video_overlay::SessionVideoOverlayPreview(std::move(in), stage);
    overlay_->setObjectName(QStringLiteral("desktop-session-video-overlay"));
    // The overlay covers the tiles and the stage, so it lets the mouse through; otherwise tiles
    // could not be selected or framed on Manage.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<SessionVideoSectionState> self(this);
    overlayFollower_ = new TileLayerFollower(stage, [self] {
      if (self) self->placeOverlay();
    });
  } else {
    overlay_->setInputs(std::move(in));
  }
  placeOverlay();
}

void SessionVideoSectionState::placeOverlay() {
  if (!overlay_ || !panel_ || !panel_->stage()) return;
  // The follower can call this on its own after a stage change, so the time is tested here too and
  // not only in refreshOverlay().
  if (!overlayTimeKnown()) {
    overlay_->hide();
    return;
  }
  placeOverStageFrame(overlay_, panel_->stage());
}

// Until the stage reports the clip it plays, the playhead stands at session time 0, and an overlay drawn then
// would show the values of the session's first moment over a picture of another. A held alignment playhead
// is a time of its own.
bool SessionVideoSectionState::overlayTimeKnown() const {
  if (drag_ && drag_->alignmentPlayhead()) return true;
  // The stage's own playhead: the one the section follows is published a turn later, and may still be the
  // last stage's after a reload made a new one.
  auto* stage = panel_ ? panel_->stage() : nullptr;
  return stage && stage->state().currentPlayheadSnapshot().entryKey.has_value() &&
         panelController_->playhead().value().entryKey.has_value();
}

// ---- Sync

SessionVideoSyncStatus SessionVideoSectionState::syncStatus() const {
  // No selected clip gives "unsynced". Callers that must tell this from "not known yet" ask
  // syncStatusPending() as well.
  const auto segment = viewModel_ ? viewModel_->selectedVideoSegment() : std::nullopt;
  return segment ? sessionVideoSyncStatusOf(*viewModel_, *segment) : SessionVideoSyncStatus::unsynced;
}

bool SessionVideoSectionState::syncStatusPending() const {
  if (!viewModel_ || viewModel_->isLoading()) return true;
  // Until the clips are resolved no clip can be selected: "Not synced" would be said of a clip not yet found.
  return !panelController_->clipsResolved() && !viewModel_->selectedVideoSegment();
}

bool SessionVideoSectionState::nudgeEnabled() const {
  // Nudging moves the selected clip's offset. It is off while a recording is picked, while the
  // clip has no file and while an offset is being saved. The controls and the keyboard shortcuts
  // both ask here, so they agree.
  return viewModel_ && !syncAudioTrackId_ && viewModel_->selectedVideoSegment() && viewModel_->selectedVideoPath() &&
         !viewModel_->isSavingVideoSyncOffset();
}

void SessionVideoSectionState::cancelAlignment() {
  if (drag_) drag_->cancel();
}

// Runs the automatic sync, with one method if given, and reports the outcome. A run or an apply
// already under way makes this return without a message.
QCoro::Task<void> SessionVideoSectionState::runVideoAutoSync(std::optional<video_sync::VideoAutoSyncMethod> only) {
  if (!viewModel_) co_return;
  QPointer<SessionVideoSectionState> self(this);
  auto& autoSync = viewModel_->videoAutoSyncController();
  if (autoSync.isRunning() || autoSync.isApplying()) co_return;
  const auto notice = syncNotice_;
  // The note of an earlier run is removed before the new one starts, so an open details dialog
  // does not show it beside the new search.
  notice->set(std::nullopt);
  auto running = viewModel_->runVideoAutoSync(only);
  const auto result = co_await std::move(running);
  if (!self || self->disposed_) co_return;
  const auto texts = textsFor(self->host_);
  using R = video_sync::SessionVideoAutoSyncRunResult;
  // A match that was found but not applied needs a decision, so it becomes a lasting note in the
  // details dialog. Applied, not found and failed get a passing message, and the remaining
  // outcomes say nothing.
  if (result == R::found) notice->set(std::string(texts->videoSyncMethodFoundApplyHint()));
  switch (result) {
    case R::applied: self->showMessage(qtext(texts->videoSyncAutoDetected())); break;
    case R::notFound: self->showMessage(qtext(texts->videoSyncAutoNotFound())); break;
    case R::failed: self->showMessage(qtext(texts->videoSyncAutoFailed())); break;
    default: break;
  }
}

// Prepares what the ribbon draws from the telemetry. It is called at each refresh but works only
// when the playback data is another object than last time, so binning the whole session is not
// repeated.
void SessionVideoSectionState::refreshAlignmentTraces() {
  if (!viewModel_) return;
  const auto& data = viewModel_->sessionPlaybackData();
  if (!data || data == traceSource_) return;
  traceSource_ = data;
  // The samples are reduced to peaks per bin. The results are shared constant lists, so each new
  // set of ribbon inputs only copies pointers.
  auto speedTrace = std::make_shared<const std::vector<SessionVideoAlignmentPoint>>(
      peakBinTelemetry(gpsSpeedAlignmentSamples(data->gpsSamples().get())));
  auto revsTrace = std::make_shared<const std::vector<SessionVideoAlignmentPoint>>(
      peakBinTelemetry(obdRevsAlignmentSamples(data->obdSamples().get())));
  speedTraceMax_ = maximumAlignmentValue(*speedTrace);
  revsTraceMax_ = maximumAlignmentValue(*revsTrace);
  speedTrace_ = std::move(speedTrace);
  revsTrace_ = std::move(revsTrace);
  // Sync tones at their wall time after the session start, moved by the phone clock's lag; lap starts.
  const std::int64_t startMs = session_.startedAtUtc().millisecondsSinceEpoch();
  std::vector<std::int64_t> slates;
  for (const auto& slate : session_.audioSlates) {
    // With a session start at 1,000,000 ms, a tone emitted at 1,012,000 ms and a phone clock lag
    // of 300 ms, the tone is drawn at 12,300 ms of session time.
    slates.push_back(slate.emittedAt.millisecondsSinceEpoch() - startMs + data->phoneClockLagMs());
  }
  std::vector<std::int64_t> laps;
  for (const auto& lap : session_.laps) laps.push_back(lap.startedAtMs);
  slateTimes_ = std::make_shared<const std::vector<std::int64_t>>(std::move(slates));
  lapStarts_ = std::make_shared<const std::vector<std::int64_t>>(std::move(laps));
}

// Chooses the chapter file whose sound the ribbon should show and the shift that turns ribbon time
// into that file's time. Chapters without a resolved file are skipped; if none covers the
// position, the first one with a file is used, so the ribbon still has a source.
std::optional<SessionVideoSectionState::ClipSource> SessionVideoSectionState::alignmentClipSource() const {
  if (!viewModel_) return std::nullopt;
  const auto selected = viewModel_->selectedVideoSegment();
  if (!selected) return std::nullopt;
  // The chapter under the telemetry position, else the group's first chapter with a file.
  const std::int64_t telemetryMs = duration_cast<milliseconds>(drag_->telemetryPosition()).count();
  const std::int64_t offsetMs = viewModel_->videoSyncOffset().count();
  std::optional<ClipSource> first;
  // The offset belongs to the whole recording, so chapter times are counted from the earliest
  // chapter start in the group, whichever chapter is selected.
  const std::int64_t groupStart = [&] {
    std::int64_t start = selected->sessionStartMs;
    for (const auto& s : *viewModel_->videoSegments()) {
      if (s.groupId == selected->groupId) start = std::min(start, s.sessionStartMs);
    }
    return start;
  }();
  for (const auto& segment : *viewModel_->videoSegments()) {
    if (segment.groupId != selected->groupId) continue;
    const auto path = viewModel_->resolvedVideoPathFor(segment);
    if (!path) continue;
    const std::int64_t phoneLag = viewModel_->sessionPlaybackData() ? viewModel_->sessionPlaybackData()->phoneClockLagMs() : 0;
    // Say the group starts at 10,000 ms, its second chapter at 70,000, and the lag is 200: that
    // chapter's rebase is 10,000 − 200 − 70,000 = −60,200. At telemetry 75,000 with an offset of
    // −10,000 the file time is 75,000 − 10,000 − 60,200 = 4,800 ms into the second chapter.
    ClipSource source{segment.chapterIndex, *path, groupStart - phoneLag - segment.sessionStartMs};
    if (!first) first = source;
    const std::int64_t fileMs = telemetryMs + offsetMs + source.rebaseMs;
    // The range leaves out its end, so a position exactly on a chapter's end belongs to the next
    // chapter and not to both.
    if (fileMs >= 0 && fileMs < segment.sessionDuration().count()) return source;
  }
  return first;
}

// Asks for the sound around the current position, on Sync alone. It is called on playhead moves,
// drags, tab changes and after an earlier load has settled, so whichever comes last finds the
// right window. A picked recording needs its overview and no clip window.
void SessionVideoSectionState::ensureSyncAudioEnvelopeIfVisible(bool force) {
  if (disposed_ || !viewModel_ || tab() != SessionVideoWorkspaceTab::sync) return;
  if (syncAudioTrackId_) {
    ensureRecordingOverview();
    return;
  }
  const auto source = alignmentClipSource();
  const auto selected = viewModel_->selectedVideoSegment();
  if (!source || !selected) return;
  // While the stage plays a file of another group, its window would not be this clip's.
  const auto playing = panelController_->playhead().value().entryKey;
  (void)playing;
  // While a drag is under way its trial offset counts, so the window loaded is the one under the
  // pointer and not the one at the stored offset.
  const std::int64_t offsetMs = drag_->draggedOffsetMs().value_or(viewModel_->videoSyncOffset().count());
  const std::int64_t centre =
      duration_cast<milliseconds>(drag_->telemetryPosition()).count() + offsetMs + source->rebaseMs;
  SessionVideoAlignmentEnvelopes::Request request;
  // Group and chapter together name the source, because a new chapter is another file with its own
  // time even though the group stays the same.
  request.sourceId = selected->groupId + "#" + std::to_string(source->chapter);
  request.path = source->path;
  // Near the start of a clip the calculated centre can lie before the file begins, and it is then
  // held at 0.
  request.centreMs = std::max<std::int64_t>(0, centre);
  request.dragging = drag_->draggedOffsetMs().has_value();
  request.force = force;
  request.chapter = source->chapter;
  request.rebaseMs = source->rebaseMs;
  request.draggedOffsetMs = drag_->draggedOffsetMs();
  auto loading = envelopes_->ensure(std::move(request));
}

// Builds the Sync tab from top to bottom and returns the widget that handles the nudge keys, which
// wraps the whole column. The same layout serves a clip and a picked recording; audioMode leaves
// out the parts that concern a clip alone.
QWidget* SessionVideoSectionState::buildSyncWorkspace() {
  const auto texts = textsFor(workspaceBox_);
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("desktop-sync-workspace"));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  QPointer<SessionVideoViewModel> model(viewModel_);
  const bool audioMode = syncAudioTrack().has_value();

  // What to align: the clip strip, when there is a choice.
  // Each control is made inside the workspace, so that it finds the page's language at once.
  if (showsClipSelector()) layout->addWidget(new SessionVideoClipSelector(clipSelectorInputs(), workspaceBox_));

  // The sync bar: status and offset, one-frame nudges, Auto, Cancel and Save.
  layout->addWidget(new SessionVideoSyncControls(syncControlsInputs(), workspaceBox_));

  // A match found but not applied is offered again as a button. It is left out while an offset is
  // unsaved, since applying the match would compete with that offset.
  if (!audioMode && !viewModel_->hasUnsavedVideoSyncOffset()) {
    if (const auto found = viewModel_->videoAutoSyncController().unappliedFind()) {
      auto* chip = textButton(qtext(texts->videoSyncFoundNeedsApply()), "desktop-sync-found-needs-apply");
      chip->setToolTip(qtext(texts->videoSyncMethodFoundApplyHint()));
      QObject::connect(chip, &QPushButton::clicked, column, [model, outcome = *found, session = session_.id] {
        AppLog::of("desktop.video.sync")
            .info("Opened sync details from the found-match chip.",
                  {{"session", session}, {"method", video_sync::videoAutoSyncMethodName(outcome.method)}});
        if (model) auto applying = model->useVideoAutoSyncMethod(outcome);
      });
      layout->addWidget(chip, 0, Qt::AlignLeading);
    }
  }

  // The alignment ribbon.
  ribbon_ = new SessionVideoAlignmentRibbon(ribbonInputs(), workspaceBox_);
  ribbon_->setZoom(ribbonZoom_);
  layout->addWidget(ribbon_);
  if (!audioMode) {
    layout->addWidget(smallLabel(qtext(texts->videoSyncRibbonDragHint()), desktopTheme().colors().mutedText,
                                 "desktop-sync-ribbon-hint"));
  }
  if (viewModel_->videoSyncSaveFailed()) {
    layout->addWidget(smallLabel(qtext(texts->sessionDetailsSaveFailed()), desktopTheme().colors().error));
  }
  if (audioController_ && services_.audioRuntime) {
    auto& status = services_.audioRuntime->playbackStatus(session_);
    auto* indicator = new SessionAudioPlaybackIndicator(&status, workspaceBox_);
    layout->addWidget(indicator, 0, Qt::AlignLeading);
  }
  // The recordings' cards and states follow the audio controller while the tab shows.
  if (audioController_) {
    QPointer<SessionVideoSectionState> self(this);
    // The column is the context object, so the connection ends with this workspace and the rebuilt
    // one makes its own.
    QObject::connect(audioController_.get(), &session_audio::SessionAudioController::changed, column, [self] {
      if (self && !self->disposed_ && self->tab() == SessionVideoWorkspaceTab::sync) self->rebuildWorkspace();
    });
  }
  // The model's nudges are reached through a QPointer, and the keys are disabled whenever the bar
  // offers no nudge buttons.
  auto* keys = new DesktopSyncNudgeKeys(
      column, [model] { if (model) model->nudgeVideoEarlier(); }, [model] { if (model) model->nudgeVideoLater(); });
  keys->setEnabled(nudgeEnabled());
  return keys;
}

std::vector<session_audio::SessionAudioTrack> SessionVideoSectionState::syncRecordings() const {
  // A camera's own sound is part of its clip: it is aligned with the clip, never on a card of its own.
  std::vector<session_audio::SessionAudioTrack> recordings;
  if (!audioController_) return recordings;
  for (auto& track : audioController_->tracks()) {
    if (track.kind == session_audio::SessionAudioKind::recording) recordings.push_back(track);
  }
  return recordings;
}

// The picked id can outlast its track, for example after the recording was removed. The id is
// therefore looked up each time, and a missing track counts as no recording picked.
std::optional<session_audio::SessionAudioTrack> SessionVideoSectionState::syncAudioTrack() const {
  if (!syncAudioTrackId_ || !audioController_) return std::nullopt;
  for (auto& track : syncRecordings()) {
    if (track.id == *syncAudioTrackId_) return track;
  }
  return std::nullopt;
}

bool SessionVideoSectionState::showsClipSelector() const {
  if (!viewModel_) return false;
  // A strip is worth showing when there is a choice: two or more clip groups, or at least one
  // recording beside the clip. The chapters of one recording count as one.
  return groupIdsOf(viewModel_->videoSyncClips()).size() >= 2 || !syncRecordings().empty();
}

SessionVideoClipSelectorInputs SessionVideoSectionState::clipSelectorInputs() {
  SessionVideoClipSelectorInputs in;
  QPointer<SessionVideoSectionState> self(this);
  QPointer<SessionVideoViewModel> model(viewModel_);
  if (!viewModel_) return in;
  if (viewModel_->composition()) in.clipOrder = viewModel_->composition()->clipOrder;
  // The strip lists the recordings in the order they came into the session, as Manage does: the sync
  // selection's own order puts the background's recording first and would reorder the strip with it.
  in.clips = session_video::sessionVideoSegmentsInArrivalOrder(in.clipOrder, viewModel_->videoSyncClips());
  in.segments = *viewModel_->videoSegments();
  if (audioController_) {
    in.audioTracks = syncRecordings();
    in.missingAudioTrackIds = audioController_->unavailableTrackIds();
  }
  // Only one of the two selections is filled. A picked recording that no longer exists is left
  // out, and the strip then marks the selected clip.
  in.selectedAudioTrackId = syncAudioTrack() ? syncAudioTrackId_ : std::nullopt;
  if (!in.selectedAudioTrackId) in.selectedClipGroupId = viewModel_->selectedVideoGroupId();
  in.statusOf = [model](const SessionVideoSegment& clip) {
    return model ? sessionVideoSyncStatusOf(*model, clip) : SessionVideoSyncStatus::unsynced;
  };
  in.selectClip = [self](const SessionVideoSegment& clip) {
    if (self) self->selectSyncClip(clip);
  };
  in.selectAudio = [self](const session_audio::SessionAudioTrack& track) {
    if (self) self->selectSyncAudioTrack(track);
  };
  in.enabled = !viewModel_->isSavingVideoSyncOffset();
  return in;
}

// Leaves recording mode before it changes the clip. The picked track, its moment, its trial offset
// and its envelope go together, since a leftover of one of them would make ribbon or stage mix the
// two modes.
void SessionVideoSectionState::selectSyncClip(const SessionVideoSegment& clip) {
  if (!viewModel_ || disposed_) return;
  const bool leavingAudio = syncAudioTrackId_.has_value();
  syncAudioTrackId_.reset();
  recordingMomentMs_.reset();
  pendingAudioOffsetMs_.reset();
  audioTrackEnvelope_.reset();
  drag_->clearHeldPlayhead();
  // Leaving a recording has to redraw here, because the clip may be the one already selected, and
  // then no model change follows. Between two clips the model's own change does the redraw.
  if (leavingAudio) {
    if (controller_) controller_->publish();
    refresh();
    ensureSyncAudioEnvelopeIfVisible();
  }
  if (clip.groupId == viewModel_->selectedVideoGroupId()) return;
  auto selecting = viewModel_->selectVideoSyncGroup(clip.groupId);
}

// An unsaved clip offset is discarded first: in recording mode the bar offers neither Save nor
// Cancel, so the offset could not be settled from there.
void SessionVideoSectionState::selectSyncAudioTrack(const session_audio::SessionAudioTrack& track) {
  if (!audioController_ || disposed_) return;
  if (viewModel_ && viewModel_->hasUnsavedVideoSyncOffset()) viewModel_->discardVideoSyncOffset();
  syncAudioTrackId_ = track.id;
  pendingAudioOffsetMs_.reset();
  audioTrackEnvelope_.reset();
  showSyncRecordingMoment(track);
}

void SessionVideoSectionState::showSyncRecordingMoment(const session_audio::SessionAudioTrack& track) {
  // Dropped first, so that the telemetry position read below is the stage's own and not a position
  // held for an earlier recording.
  drag_->clearHeldPlayhead();
  // The ribbon goes to where the recording is heard, unless it is heard where the ribbon stands, and holds
  // there: the stage's own playhead may stand at the nearest frame its picture has.
  const std::int64_t rebaseMs =
      viewModel_ && viewModel_->sessionPlaybackData() ? -viewModel_->sessionPlaybackData()->phoneClockLagMs() : 0;
  // Track times are stored in microseconds and the ribbon works in milliseconds. An empty answer
  // means that the recording is already heard where the ribbon stands, and the position then
  // stays.
  const auto at = alignmentRecordingViewMs(duration_cast<milliseconds>(drag_->telemetryPosition()).count(),
                                           track.mapping.offsetUs / 1000, rebaseMs, track.durationUs / 1000);
  // An overview loaded earlier is shown at once; otherwise the band stays empty until
  // ensureRecordingOverview() has brought it.
  if (overview_->has(track.id)) audioTrackEnvelope_ = overview_->overview();
  // Has to be set before refresh(), because stageInputs() reads it through recordingStageGroupId()
  // to choose the camera while no position is held.
  recordingMomentMs_ = at.value_or(duration_cast<milliseconds>(drag_->telemetryPosition()).count());
  if (controller_) controller_->publish();
  // The stage takes the camera that films that moment first, so the recording's time is sought on the picture it
  // shows.
  refresh();
  drag_->holdRecordingPosition(*recordingMomentMs_);
  if (ribbon_) ribbon_->setInputs(ribbonInputs());
  ensureRecordingOverview();
}

void SessionVideoSectionState::ensureRecordingOverview() {
  if (disposed_ || !audioController_ || !syncAudioTrackId_) return;
  // Uses the recording picked at the time of the call. A retry that falls due after the driver
  // switched recordings therefore loads the new one.
  auto loading = overview_->ensure(*syncAudioTrackId_);
}

// Takes the finished overview only if it belongs to the picked recording; one that arrives for
// another is not shown. The pointers are compared, so an unchanged overview does not redraw the
// ribbon.
void SessionVideoSectionState::showRecordingOverview() {
  if (disposed_) return;
  auto shown = syncAudioTrackId_ && overview_->has(*syncAudioTrackId_) ? overview_->overview() : nullptr;
  if (shown == audioTrackEnvelope_) return;
  audioTrackEnvelope_ = std::move(shown);
  if (ribbon_) ribbon_->setInputs(ribbonInputs());
}

// Builds all that the ribbon shows and does. Traces, tones and lap starts are common to both
// modes; offset, sound band, zoom limit and drag callbacks come from the picked recording or from
// the selected clip. The callbacks keep guarded pointers, since the ribbon can outlive a change of
// model or controller.
SessionVideoAlignmentRibbonInputs SessionVideoSectionState::ribbonInputs() {
  SessionVideoAlignmentRibbonInputs in;
  if (!viewModel_) return in;
  QPointer<SessionVideoSectionState> self(this);
  QPointer<SessionVideoViewModel> model(viewModel_);
  QPointer<SessionVideoAlignmentDrag> drag(drag_);
  in.speedPoints = speedTrace_;
  in.speedMax = speedTraceMax_;
  in.revsPoints = revsTrace_;
  in.revsMax = revsTraceMax_;
  in.slateTimesMs = slateTimes_;
  in.lapStartsMs = lapStarts_;
  in.playhead = &panelController_->playhead();
  in.telemetryPlayheadMs = [drag] {
    return drag ? duration_cast<milliseconds>(drag->telemetryPosition()).count() : std::int64_t{0};
  };
  in.callbacks.onPlayheadPreview = [drag](std::int64_t ms) {
    if (drag) drag->scrub(ms);
  };
  // Moving the playhead stores nothing, so the end of the gesture does the same as its steps.
  in.callbacks.onPlayheadCommitted = [drag](std::int64_t ms) {
    if (drag) drag->scrub(ms);
  };
  if (const auto track = syncAudioTrack()) {
    // An audio track: its stored offset, saved as a manual placement at each commit.
    QPointer<session_audio::SessionAudioController> audio(audioController_.get());
    const std::string trackId = track->id;
    in.enabled = !audioController_->busy();
    in.offsetMs = recordingOffsetMs(*track);
    if (track->autoOffsetUs) in.autoOffsetMs = *track->autoOffsetUs / 1000;
    in.recordingEnvelope = audioTrackEnvelope_;
    // A recording may run for the whole session, so its ribbon has a zoom limit of its own, apart
    // from that of a clip.
    in.maxMsPerPx = kAlignmentAudioMaxMsPerPx;
    // A recording's time runs on the phone's clock, behind the telemetry by the GPS delivery lag.
    if (const auto& data = viewModel_->sessionPlaybackData()) in.sourceRebaseMs = -data->phoneClockLagMs();
    in.callbacks.onBandSelected = [drag](SessionVideoAlignmentBand band) {
      if (drag) drag->start(band, true);
    };
    // A recording drag previews nothing on the stage: the trial offset is only shown until it is committed.
    in.callbacks.onOffsetPreview = [self](std::int64_t ms) {
      if (!self) return;
      self->pendingAudioOffsetMs_ = ms;
      if (self->ribbon_) self->ribbon_->setInputs(self->ribbonInputs());
      self->ensureSyncAudioEnvelopeIfVisible();
      emit self->changed();
    };
    // The track's id is fixed when the inputs are made, so commitAudioOffset() can refuse a drop
    // that arrives after another recording was picked.
    in.callbacks.onOffsetCommitted = [self, trackId](std::int64_t ms) {
      if (self) auto committing = self->commitAudioOffset(trackId, ms);
    };
    // A cancelled drag keeps the ribbon where the recording is.
    in.callbacks.onDragCancelled = [self] {
      if (!self || !self->pendingAudioOffsetMs_) return;
      self->pendingAudioOffsetMs_.reset();
      if (self->ribbon_) self->ribbon_->setInputs(self->ribbonInputs());
      emit self->changed();
    };
    return in;
  }
  const auto& autoSync = viewModel_->videoAutoSyncController();
  in.enabled = viewModel_->selectedVideoSegment().has_value() && !viewModel_->isSavingVideoSyncOffset();
  in.offsetMs = viewModel_->videoSyncOffset().count();
  in.autoOffsetMs = autoSync.autoOffsetMs();
  in.clipEnvelope = clipEnvelope_;
  in.maxMsPerPx = kAlignmentClipMaxMsPerPx;
  if (const auto source = alignmentClipSource()) in.sourceRebaseMs = source->rebaseMs;
  in.callbacks.onBandSelected = [self, drag](SessionVideoAlignmentBand band) {
    if (!drag || !self) return;
    drag->start(band);
    // Choosing one band clears the silent-clip state and forces a new read of the sound. Choosing
    // both only starts the drag.
    if (band != SessionVideoAlignmentBand::both) {
      self->envelopes_->clearSilentClip();
      self->ensureSyncAudioEnvelopeIfVisible(true);
    }
  };
  in.callbacks.onOffsetPreview = [self, drag](std::int64_t ms) {
    if (!drag) return;
    // A clip drag moves the stage along as it goes, unlike a recording drag, and the sound window
    // follows the trial offset.
    auto previewing = drag->preview(ms);
    if (self) self->ensureSyncAudioEnvelopeIfVisible();
  };
  in.callbacks.onOffsetCommitted = [drag](std::int64_t ms) {
    if (drag) auto committing = drag->commit(ms);
  };
  in.callbacks.onDragCancelled = [drag] {
    if (drag) drag->cancel();
  };
  return in;
}

std::int64_t SessionVideoSectionState::recordingOffsetMs(const session_audio::SessionAudioTrack& track) const {
  // The trial offset of a drag goes before the stored one. The stored value is in microseconds,
  // and the division drops the rest: 12,345,678 becomes 12,345 ms.
  return pendingAudioOffsetMs_.value_or(track.mapping.offsetUs / 1000);
}

// Stores a recording's offset as a manual placement. The whole track is copied and sent with two
// fields changed, so its other settings stay. It gives false without storing anything when the
// recording is no longer the picked one.
QCoro::Task<bool> SessionVideoSectionState::commitAudioOffset(std::string trackId, std::int64_t offsetMs) {
  QPointer<SessionVideoSectionState> self(this);
  QPointer<session_audio::SessionAudioController> audio(audioController_.get());
  const auto current = syncAudioTrack();
  if (!audio || !current || current->id != trackId) co_return false;
  auto placed = *current;
  // Back from the ribbon's milliseconds to the stored microseconds.
  placed.mapping.offsetUs = offsetMs * 1000;
  placed.syncSource = std::string("manual");
  desktopVideoSyncLog().info("Audio track aligned on the ribbon.", {{"track", trackId}, {"offsetMs", offsetMs}});
  auto updating = audio->update(std::move(placed));
  const bool stored = co_await std::move(updating);
  // A failed update is the audio controller's to report; the dragged offset stays on show until then.
  if (!stored || !self || self->disposed_) co_return stored;
  // The trial offset is dropped only after the update was stored, so the ribbon does not jump back
  // to the old place while the save runs.
  self->pendingAudioOffsetMs_.reset();
  if (self->ribbon_) self->ribbon_->setInputs(self->ribbonInputs());
  emit self->changed();
  co_return stored;
}

// Fills the sync bar. A callback left unset means that the action is not available now, so the
// conditions here decide which buttons work.
SessionVideoSyncControlsInputs SessionVideoSectionState::syncControlsInputs() {
  SessionVideoSyncControlsInputs in;
  if (!viewModel_) return in;
  QPointer<SessionVideoSectionState> self(this);
  QPointer<SessionVideoViewModel> model(viewModel_);
  in.onShowDetails = [self] {
    if (self) self->openSyncDetails(false);
  };
  if (const auto track = syncAudioTrack()) {
    // Offsets of a recording are stored at each commit: nothing to save, cancel or nudge here.
    in.status = sessionAudioSyncStatus(track->syncSource);
    in.offset = milliseconds(recordingOffsetMs(*track));
    in.hasUnsavedChanges = false;
    in.isSaving = audioController_->busy();
    // An alignment is offered only when the audio controller is idle and the recording's file is
    // there to be read.
    if (!audioController_->busy() && !audioController_->unavailableTrackIds().contains(track->id)) {
      in.onAutoSync = [self] {
        if (self) self->openSyncDetails(true);
      };
    }
    in.isAutoSyncRunning = audioController_->aligningTrackId() == track->id;
    return in;
  }
  auto& autoSync = viewModel_->videoAutoSyncController();
  in.status = syncStatus();
  in.offset = viewModel_->videoSyncOffset();
  in.hasUnsavedChanges = viewModel_->hasUnsavedVideoSyncOffset();
  in.isSaving = viewModel_->isSavingVideoSyncOffset();
  in.onSave = [model] {
    if (model) auto saving = model->saveVideoSyncOffset();
  };
  in.onDiscard = [self, model] {
    // The held position belongs to the trial being given up, so the stage goes back to its own
    // playhead.
    if (self) self->drag_->clearHeldPlayhead();
    if (model) model->discardVideoSyncOffset();
  };
  if (autoSync.canRun()) {
    in.onAutoSync = [self] {
      if (!self) return;
      // A clip that was never synced opens the details with a run started, so the driver sees the
      // methods at work. A clip already synced runs in place and reports by a message.
      if (self->syncStatus() == SessionVideoSyncStatus::unsynced) {
        self->openSyncDetails(true);
      } else {
        auto running = self->runVideoAutoSync();
      }
    };
  }
  in.isAutoSyncRunning = autoSync.isRunning();
  if (nudgeEnabled()) {
    in.onNudgeEarlier = [model] {
      if (model) model->nudgeVideoEarlier();
    };
    in.onNudgeLater = [model] {
      if (model) model->nudgeVideoLater();
    };
  }
  return in;
}

// Opens the details for what Sync is aligning: the recording's dialog when one is picked, else the
// dialog of the selected clip. With runNow the search starts as well.
void SessionVideoSectionState::openSyncDetails(bool runNow) {
  if (!viewModel_ || disposed_) return;
  if (const auto track = syncAudioTrack()) {
    auto showing = showSessionAudioAutoSyncDialog(host_, audioController_.get(), track->id, runNow);
    return;
  }
  const auto selected = viewModel_->selectedVideoSegment();
  if (!selected) return;
  // Closes an earlier dialog, so that one is open at a time and syncDetails_ refers to it.
  if (syncDetails_) syncDetails_->close();
  QPointer<SessionVideoSectionState> self(this);
  QPointer<SessionVideoViewModel> model(viewModel_);
  // The clip's id is fixed for the clock error, while the status and the camera brand are read
  // from the current selection whenever the dialog asks.
  const std::string groupId = selected->groupId;
  SessionVideoSyncDetailsInputs in;
  in.controller = &viewModel_->videoAutoSyncController();
  in.methods = video_sync::videoAutoSyncMethodsForClip(selected->sourceId);
  in.statusOf = [self] { return self ? self->syncStatus() : SessionVideoSyncStatus::unsynced; };
  in.onRunAll = [self] {
    if (self) auto running = self->runVideoAutoSync();
  };
  in.onRunMethod = [self](video_sync::VideoAutoSyncMethod method) {
    if (self) auto running = self->runVideoAutoSync(method);
  };
  in.onApply = [model](video_sync::VideoAutoSyncMethodOutcome outcome) {
    if (model) auto applying = model->useVideoAutoSyncMethod(outcome);
  };
  in.onRestoreAuto = [self, model] {
    if (model) model->restoreVideoAutoSyncOffset();
    if (self && self->syncDetails_) self->syncDetails_->close();
  };
  // The dialog and runVideoAutoSync() share this notice, so a result found while the dialog is
  // open appears in it.
  in.notice = syncNotice_;
  in.clockError = [model, groupId] {
    return model ? model->cameraClockErrorForClip(groupId) : std::nullopt;
  };
  in.cameraBrand = [model]() -> std::optional<session_video::CameraClockBrand> {
    if (!model) return std::nullopt;
    const auto segment = model->selectedVideoSegment();
    if (!segment) return std::nullopt;
    return session_video::cameraClockBrandOf(*segment);
  };
  const auto& data = viewModel_->sessionPlaybackData();
  in.gpsDeliveryLagMs = data ? data->phoneClockLagMs() : 0;
  const auto lag = data ? data->gpsDeliveryLag() : std::nullopt;
  // The clip's sync source is offered to the dialog only when the delivery lag's calibration was
  // inferred; otherwise the callback stays unset.
  if (lag && lag->calibration && lag->calibration->calibrationInferred) {
    in.syncSource = [model]() -> std::optional<std::string> {
      if (!model) return std::nullopt;
      const auto segment = model->selectedVideoSegment();
      return segment ? segment->syncSource : std::nullopt;
    };
  }
  syncDetails_ = showSessionVideoSyncDetailsDialog(host_, std::move(in));
  if (runNow) {
    // Started after the frame, so the dialog is on screen before the work begins. If it was closed
    // by then, nothing is run.
    runAfterFrame(syncDetails_, [self] {
      if (self && self->syncDetails_) auto running = self->runVideoAutoSync();
    });
  }
}

// ---- Manage

bool SessionVideoSectionState::manageControlsEnabled() const {
  if (!viewModel_) return false;
  // Manage's controls rest while an offset is being saved, while another change of clips is
  // running or while footage is being added, so that these changes do not overlap.
  if (viewModel_->isSavingVideoSyncOffset() || viewModel_->manageMutationsRunning() > 0) return false;
  return !addingVideo_;
}

SessionVideoClipAssignment SessionVideoSectionState::assignmentFor(const std::string& groupId) const {
  using Kind = SessionVideoClipAssignment::Kind;
  if (!viewModel_) return {};
  // The order decides: a background chosen by the driver first, then a camera slot, then a
  // background by default, marked by the last field as not chosen. A clip in a slot that also
  // serves as default background is therefore listed under its slot.
  if (viewModel_->isBackgroundVideoClip(groupId)) return {Kind::background, std::nullopt, false};
  if (const auto slot = viewModel_->videoSlotForClip(groupId)) return {Kind::camera, slot, false};
  if (viewModel_->isEffectiveBackgroundVideoClip(groupId)) return {Kind::background, std::nullopt, true};
  return {};
}

std::optional<LinkedFootageUnavailability> SessionVideoSectionState::clipUnavailabilityFor(
    const std::string& groupId) const {
  // Before the clips are resolved a missing file cannot be told from one not looked for yet, so no
  // reason is given. Afterwards the paths of all the group's chapters are asked about together.
  if (!viewModel_ || !panelController_->clipsResolved()) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& segment : *viewModel_->videoSegments()) {
    if (segment.groupId == groupId) paths.push_back(segment.localPath);
  }
  return panelController_->footageUnavailabilityFor(paths);
}

bool SessionVideoSectionState::clipFillsCameraTile(const std::string& groupId) const {
  if (!viewModel_) return false;
  const auto& tiles = viewModel_->placement().slotClips;
  return std::any_of(tiles.begin(), tiles.end(), [&](const auto& tile) { return tile.second == groupId; });
}

// Gives the fit that zoom and pan are limited by. For a clip in a tile it is the size the tile
// reported, and empty until it has done so. For the background it is worked out from the footage's
// own aspect, and for other clips there is none.
std::optional<overlay_layouts::CameraTileFootageFit> SessionVideoSectionState::clipFootageFit(
    const std::string& groupId) const {
  if (!viewModel_) return std::nullopt;
  if (clipFillsCameraTile(groupId)) {
    const auto found = tileFits_.find(groupId);
    if (found == tileFits_.end()) return std::nullopt;
    return found->second;
  }
  // The stage takes the background's own aspect, so its picture covers the frame exactly at zoom 1.
  const auto& background = viewModel_->placement().background;
  if (!background || background->groupId != groupId) return std::nullopt;
  const auto aspect = background->frameAspect();
  if (!aspect) return std::nullopt;
  // Footage and frame are given the same shape, aspect wide and 1 high. For 16:9 both are about
  // 1.78 by 1, so at zoom 1 nothing is cut off and there is no room to pan.
  return overlay_layouts::CameraTileFootageFit::measure(overlay_layouts::CameraOverlayFit::cover, 0, *aspect, 1,
                                                         *aspect, 1);
}

// A group without linked files is managed by the app. A linked one counts as present while the
// clips are still being resolved and when at least one of its chapters was found. Only after that
// does the reason for the failure choose between missing, refused and unavailable.
SessionVideoClipOrigin SessionVideoSectionState::clipOriginFor(const std::string& groupId) const {
  if (!viewModel_ || !viewModel_->hasExternalVideoSegmentInGroup(groupId)) return SessionVideoClipOrigin::managed;
  if (!panelController_->clipsResolved()) return SessionVideoClipOrigin::linked;
  const auto& clips = panelController_->resolvedClips().value();
  if (std::any_of(clips.begin(), clips.end(), [&](const SessionVideoClip& c) { return c.groupId == groupId; })) {
    return SessionVideoClipOrigin::linked;
  }
  const auto unavailable = clipUnavailabilityFor(groupId);
  if (unavailable && unavailable->reason == LinkedFootageUnavailableReason::fileMissing) {
    return SessionVideoClipOrigin::linkedMissing;
  }
  if (unavailable && unavailable->reason == LinkedFootageUnavailableReason::permissionDenied) {
    return SessionVideoClipOrigin::linkedRefused;
  }
  return SessionVideoClipOrigin::linkedUnavailable;
}

void SessionVideoSectionState::assignVideoClip(const std::string& groupId, SessionVideoClipAssignment assignment) {
  if (!viewModel_) return;
  using Kind = SessionVideoClipAssignment::Kind;
  auto assigning = viewModel_->assignVideoClip(assignment.kind == Kind::background, groupId,
                                               assignment.kind == Kind::camera ? assignment.widgetIndex : std::nullopt);
}

// Asks, lets go of the files, removes the clip, drops its sound and reads the panel again, in that
// order. The state is tested after each wait, because the driver may leave the page while the
// dialog is open or files are being removed.
QCoro::Task<void> SessionVideoSectionState::deleteVideoGroup(std::string groupId) {
  if (!viewModel_) co_return;
  QPointer<SessionVideoSectionState> self(this);
  const bool external = viewModel_->isEntirelyExternalVideoGroup(groupId);
  const auto texts = sessionVideoDeleteDialogTexts(
      external ? SessionVideoDeleteKind::removeLink : SessionVideoDeleteKind::deleteCopies, host_);
  auto asking = services_.confirmDelete(host_, texts);
  const auto answer = co_await std::move(asking);
  // An empty answer, from a dialog closed without a button, ends here like a refusal.
  if (!self || self->disposed_ || answer != true) co_return;
  // The player lets go of the files before they are removed; a platform that locks open files
  // would refuse the deletion otherwise.
  auto releasing = self->panelController_->release();
  co_await std::move(releasing);
  if (!self || self->disposed_ || !self->viewModel_) co_return;
  bool removed = false;
  // Counted only now, since clips may have come or gone during the waits above. The last group is
  // removed by deleting the session's video as a whole, one among several by removing its group.
  if (groupIdsOf(*self->viewModel_->videoSegments()).size() == 1) {
    if (self->services_.deleteVideo) {
      auto deleting = self->services_.deleteVideo(self->session_);
      co_await std::move(deleting);
      removed = true;
    }
  } else {
    auto removing = self->viewModel_->removeVideoClipGroup(groupId);
    removed = co_await std::move(removing);
  }
  if (!removed || !self || self->disposed_) co_return;
  if (self->audioController_) {
    // The clip's own sound belongs to the footage, so it goes only once the footage has been
    // removed.
    auto dropping = self->audioController_->removeClipAudio(groupId);
    co_await std::move(dropping);
  }
  if (!self || self->disposed_) co_return;
  auto reloading = self->panelController_->reload();
  co_await std::move(reloading);
}

// Builds the Manage tab: the table of clips and recordings and, below it, the buttons that add
// media. It is rebuilt whole at each change, so the callbacks keep guarded pointers and clip ids
// and no widgets of an earlier build.
QWidget* SessionVideoSectionState::buildManageWorkspace() {
  const auto texts = textsFor(workspaceBox_);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("desktop-manage-workspace"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  QPointer<SessionVideoSectionState> self(this);
  QPointer<SessionVideoViewModel> model(viewModel_);
  using Segment = SessionVideoSegment;
  SessionVideoManagePanelInputs inputs;
  inputs.segments = *viewModel_->videoSegments();
  if (const auto& composition = viewModel_->composition()) inputs.clipOrder = composition->clipOrder;
  inputs.selectedGroupId = viewModel_->selectedVideoGroupId();
  inputs.cameraSlots = viewModel_->cameraSlotWidgetIndexes();
  inputs.assignmentFor = [self](const Segment& clip) {
    return self ? self->assignmentFor(clip.groupId) : SessionVideoClipAssignment{};
  };
  inputs.onSelect = [model](const Segment& clip) {
    // A click on the row already selected is ignored, so it does not start a new selection.
    if (model && model->selectedVideoGroupId() != clip.groupId) auto selecting = model->selectVideoSyncGroup(clip.groupId);
  };
  inputs.onAssign = [self](const Segment& clip, SessionVideoClipAssignment assignment) {
    if (self) self->assignVideoClip(clip.groupId, assignment);
  };
  inputs.onDelete = [self](const Segment& clip) {
    if (self) auto deleting = self->deleteVideoGroup(clip.groupId);
  };
  inputs.onRotate = [model](const Segment& clip) {
    if (model) auto rotating = model->rotateVideoClip(clip.groupId);
  };
  inputs.onMirror = [model](const Segment& clip) {
    if (model) auto toggling = model->toggleVideoClipMirror(clip.groupId);
  };
  inputs.onCopyIntoLibrary = [self](const Segment& clip) {
    if (self) auto copying = self->panelController_->copyLinkedFootageIntoLibrary({clip.groupId});
  };
  // Two statuses go to the panel: the one stored with the clip, and below it the one the model
  // shows, which is also what the Sync tab displays.
  inputs.syncStatusFor = [](const Segment& clip) { return clip.clipSyncStatus(); };
  inputs.shownSyncStatusFor = [model = QPointer<SessionVideoViewModel>(viewModel_)](const Segment& clip) {
    return model ? sessionVideoSyncStatusOf(*model, clip) : SessionVideoSyncStatus::unsynced;
  };
  inputs.originFor = [self](const Segment& clip) {
    return self ? self->clipOriginFor(clip.groupId) : SessionVideoClipOrigin::managed;
  };
  inputs.controlsEnabled = manageControlsEnabled();
  if (audioController_) {
    QPointer<session_audio::SessionAudioController> audio(audioController_.get());
    auto openSettings = [self, audio](const session_audio::SessionAudioTrack& track) {
      if (!self || !audio) return;
      auto opening = openSessionAudioTrackSettings(self->host_ ? self->host_ : self->workspaceBox_,
                                                   sessionAudioTargetOf(audio), track.id);
    };
    inputs.audio = sessionVideoManageAudio(viewModel_->backgroundVideoClipGroupId(), audio, openSettings, audioSegments());
    // A track leaves the session only after the driver confirmed it, as a clip does.
    inputs.audio->onRemoveTrack = [self, audio](const session_audio::SessionAudioTrack& track) {
      if (self && audio) {
        auto removing = confirmAndRemoveSessionAudioTrack(self->host_ ? self->host_ : self->workspaceBox_, audio, track);
      }
    };
    // Audio changes (levels, progress, suggestions) redraw the panel while it shows.
    QObject::connect(audio, &session_audio::SessionAudioController::changed, box, [self] {
      if (self && self->tab() == SessionVideoWorkspaceTab::manage) self->rebuildWorkspace();
    }, Qt::SingleShotConnection);
  }
  layout->addWidget(new SessionVideoManagePanel(std::move(inputs)));
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  if (canImport()) {
    auto* add = textButton(qtext(texts->desktopAddMediaTitle()), "desktop-manage-add-media", !addingVideo_);
    QObject::connect(add, &QPushButton::clicked, box, [self] {
      if (self) auto adding = self->addMedia();
    });
    actions->addWidget(add);
  }
  // Sound files can be added whenever there is an audio controller, also where the section cannot
  // import footage.
  if (audioController_) {
    auto* audio = textButton(qtext(texts->sessionAudioAddFiles()), "desktop-manage-add-audio", !addingVideo_);
    QObject::connect(audio, &QPushButton::clicked, box, [self] {
      if (self) auto importing = self->importAudio();
    });
    actions->addWidget(audio);
  }
  actions->addStretch(1);
  layout->addLayout(actions);
  return box;
}

// ---- Adding media

std::function<void()> SessionVideoSectionState::claimAddingVideo() {
  addingVideo_ = true;
  if (controller_) controller_->publish();
  refresh();
  auto released = std::make_shared<bool>(false);
  QPointer<SessionVideoSectionState> self(this);
  return [self, released] {
    if (*released) return;
    *released = true;
    if (!self) return;
    // The flag is cleared even on a disposed state; only the redraw is left out.
    self->addingVideo_ = false;
    if (self->disposed_) return;
    if (self->controller_) self->controller_->publish();
    self->refresh();
  };
}

// The entry of the Add media button. It does nothing while another addition or a scan for this
// session is running. Without a chooser the file picker is taken as the choice, and a cancelled
// chooser ends here.
QCoro::Task<void> SessionVideoSectionState::addMedia() {
  if (disposed_ || !canImport() || addingVideo_) co_return;
  if (services_.isScanningFor && services_.isScanningFor(session_.id)) co_return;
  QPointer<SessionVideoSectionState> self(this);
  std::optional<DesktopAddMediaChoice> choice = DesktopAddMediaChoice::files;
  if (services_.chooseAddMedia) {
    auto choosing = services_.chooseAddMedia(dialogParent());
    choice = co_await std::move(choosing);
  }
  if (!choice || !self || self->disposed_) co_return;
  if (*choice == DesktopAddMediaChoice::files) {
    auto adding = self->addMediaFiles();
    co_await std::move(adding);
    co_return;
  }
  // Tested again, since another import may have started while the chooser was open.
  if (!self->services_.importFromSource || self->addingVideo_) co_return;
  const auto source = *choice == DesktopAddMediaChoice::folder ? DesktopImportSource::folder : DesktopImportSource::goProUsb;
  const auto release = self->claimAddingVideo();
  const bool hadFootage = self->viewModel_ && !self->viewModel_->videoSegments()->empty();
  auto importing = self->importVideo(hadFootage, [self, source, release]() -> QCoro::Task<bool> {
    if (!self) co_return false;
    auto running = self->services_.importFromSource(source, self->session_, release);
    co_return co_await std::move(running);
  });
  // A failure is held back until the mark is released, and get() then passes it on to the caller.
  // Without this a failed import would leave the buttons disabled.
  auto done = co_await settle(std::move(importing));
  release();
  std::move(done).get();
}

// Picks files, sorts them into footage and sound, and imports the footage first. The mark is taken
// before the picker opens, so a second picker cannot be opened beside it.
QCoro::Task<void> SessionVideoSectionState::addMediaFiles() {
  if (disposed_ || addingVideo_ || !canImport()) co_return;
  QPointer<SessionVideoSectionState> self(this);
  const auto release = claimAddingVideo();
  // The inner coroutine takes the state and the release function as parameters, which live in its
  // own frame. Running it as a unit lets the code below release the mark however it ends.
  auto flow = [](QPointer<SessionVideoSectionState> self, std::function<void()> release) -> QCoro::Task<void> {
    // Sound is offered only when there is a controller to import it and a model to place it
    // against. Otherwise the picker lists no sound formats, and sound-only containers are dropped.
    const bool withAudio = self->audioController_ && self->viewModel_;
    QStringList extensions;
    for (const auto& e : sessionMediaPickerExtensions(withAudio)) extensions << QString::fromStdString(e);
    auto picking = self->services_.pickFiles(self->dialogParent(), extensions);
    const auto picked = co_await std::move(picking);
    if (!self || self->disposed_) co_return;
    auto routing = routeSoundOnlyContainers(
        session_video::partitionSessionMediaPaths(pickedSessionMediaPaths(picked, withAudio)), withAudio);
    const auto split = co_await std::move(routing);
    if (!self || self->disposed_) co_return;
    importLog().info("Picked media routed by type.", {{"video", static_cast<std::int64_t>(split.video.size())},
                                                      {"audio", static_cast<std::int64_t>(split.audio.size())}});
    if (!split.video.empty()) {
      const bool withAudioToo = !split.audio.empty() && withAudio;
      // Stays empty if the copy was not reached or threw, and is false only when the import turned
      // the files down. The refusal message is shown in the second case alone.
      auto taken = std::make_shared<std::optional<bool>>();
      auto importing = self->importVideo(true, [self, paths = split.video, release, taken]() -> QCoro::Task<bool> {
        if (!self) co_return false;
        auto copying = self->services_.importPickedFiles(paths, self->session_);
        // The copy is already running when its task is returned, so the mark ends here, and
        // further media can be added while the files are still being copied.
        release();
        *taken = co_await std::move(copying);
        co_return **taken;
      });
      co_await std::move(importing);
      // The driver picked here: a refusal is said here too, not only in Background Tasks.
      if (*taken == false && self && !self->disposed_) self->showPickedFootageRefusal();
      if (withAudioToo && self && !self->disposed_) {
        // Waits for the footage first, so that the sound is placed against a session that already
        // lists the new clips. It goes on after a refused video too, since the sound files do not
        // depend on it.
        auto audio = self->importChosenAudio(split.audio, true);
        co_await std::move(audio);
      }
    } else if (!split.audio.empty() && withAudio) {
      auto audio = self->importChosenAudio(split.audio, false);
      co_await std::move(audio);
    }
  };
  auto running = settle(flow(self, release));
  auto done = co_await std::move(running);
  release();
  std::move(done).get();
}

// Wraps an import action with what has to happen around it: the groups present before are noted,
// the action runs, and new footage is then synced and shown. If the action reports that nothing
// came in, neither sync nor reload follows.
QCoro::Task<void> SessionVideoSectionState::importVideo(bool hadFootage, std::function<QCoro::Task<bool>()> importAction) {
  QPointer<SessionVideoSectionState> self(this);
  std::optional<std::set<std::string>> groupsBefore;
  if (viewModel_) {
    auto asking = viewModel_->beginVideoImport(hadFootage);
    // The list of groups from before the import is the only way to tell the new clips afterwards.
    // It is empty as an optional without a model, or if the model decides against a sync.
    groupsBefore = co_await std::move(asking);
  }
  if (!self || self->disposed_) co_return;
  // Session and queue are copied before the wait. If the page is closed during the import, this
  // state no longer exists, and the last lines work from these copies.
  const auto session = session_;
  const auto queue = services_.importedVideoAutoSync;
  auto importing = importAction();
  const bool imported = co_await std::move(importing);
  if (!imported) co_return;
  if (self && !self->disposed_) {
    // Set before the sync is asked for, because the handler of importAutoSyncStarted reads it to
    // name the new clips in the task.
    self->importGroupsBefore_ = groupsBefore;
    if (self->viewModel_ && groupsBefore) self->viewModel_->autoSyncImportedVideo(*groupsBefore);
    auto reloading = self->panelController_->reload();
    co_await std::move(reloading);
    co_return;
  }
  // The page went away during the import: the queue syncs the new footage without it.
  if (groupsBefore && queue) {
    auto queued = queue->enqueue({session, {}, *groupsBefore});
  }
}

// Imports sound files the driver picks, with a detour for video clips among them. The route runs
// between the picker and the sound import: it takes the clips out, imports them as footage and
// returns what is left as sound.
QCoro::Task<void> SessionVideoSectionState::importAudio() {
  if (!audioController_ || !viewModel_ || disposed_) co_return;
  QPointer<SessionVideoSectionState> self(this);
  auto target = sessionAudioTargetOf(QPointer<session_audio::SessionAudioController>(audioController_.get()));
  // A camera clip picked among the sound files is footage: it is copied in as Add media copies a picked
  // video, never taken whole into the session's audio.
  // Each picked file stands on its own: a clip the footage cannot take now, or whose import fails, is named to
  // the driver, and the sound files picked with it are imported all the same.
  SessionAudioPickRoute route = [self](std::vector<std::string> paths) -> QCoro::Task<std::vector<std::string>> {
    auto routing = routePictureClipsAmongSound(std::move(paths));
    auto routed = co_await std::move(routing);
    // An empty list tells the importer that there is nothing to do once the page is gone.
    if (!self || self->disposed_) co_return std::vector<std::string>{};
    if (!routed.video.empty()) {
      if (self->addingVideo_ || !self->canImport()) {
        importLog().info("Picked footage left out: the section cannot take footage now.",
                         {{"files", static_cast<std::int64_t>(routed.video.size())},
                          {"addingVideo", self->addingVideo_}});
        self->showRefusedPicks(routed.video, self->addingVideo_);
      } else {
        const auto release = self->claimAddingVideo();
        // Starts as false, so a copy that threw, one that was refused and one that was never
        // reached all count as not added below.
        auto taken = std::make_shared<bool>(false);
        auto importing =
            settle(self->importVideo(true, [self, paths = routed.video, release, taken]() -> QCoro::Task<bool> {
              if (!self) co_return false;
              auto copying = self->services_.importPickedFiles(paths, self->session_);
              release();
              *taken = co_await std::move(copying);
              co_return *taken;
            }));
        auto done = co_await std::move(importing);
        // Covers the paths on which the copy was not reached. After a normal copy the mark is
        // already released, and this call has no effect.
        release();
        if (done.failed() || !*taken) {
          importLog().warning("Picked footage was not added; the sound files picked with it go on.",
                              {{"files", static_cast<std::int64_t>(routed.video.size())},
                               {"audio", static_cast<std::int64_t>(routed.audio.size())},
                               {"threw", done.failed()}});
          if (self && !self->disposed_) self->showRefusedPicks(routed.video, false);
        }
      }
    }
    if (!self || self->disposed_) co_return std::vector<std::string>{};
    co_return routed.audio;
  };
  auto importing = importSessionAudio(dialogParent(), target, viewModel_->backgroundVideoClipGroupId(), audioSegments(),
                                      nativeSessionAudioFilePicker(), std::move(route));
  co_await std::move(importing);
}

// Names the files without their folders, joined the way the language writes a list. When other
// footage is still being added the note says so; otherwise it gives the failure, followed by the
// importer's reason if one is known.
void SessionVideoSectionState::showRefusedPicks(const std::vector<std::string>& paths, bool otherFootageComing) {
  const auto texts = textsFor(host_);
  QStringList names;
  for (const auto& path : paths) names << QString::fromStdString(std::filesystem::path(path).filename().string());
  std::string files = QLocale(QString::fromStdString(texts->localeName())).createSeparatedList(names).toStdString();
  // Latin file names first in a right-to-left note would make it a left-to-right line.
  if (texts->isRightToLeft()) files = firstStrongIsolate(files);
  if (otherFootageComing) {
    showMessage(qtext(texts->sessionAudioPickedFootageBusy(files)));
    return;
  }
  std::string note = texts->sessionAudioPickedFootageFailed(files);
  if (const auto reason = pickedFootageRefusalText()) note += " " + *reason;
  showMessage(qtext(note));
}

// Gives the reason in the page's language, or nothing if there is no importer or it holds no error
// for this session.
std::optional<std::string> SessionVideoSectionState::pickedFootageRefusalText() const {
  if (!services_.sessionImport) return std::nullopt;
  const auto error = services_.sessionImport->errorFor(session_.id);
  if (!error) return std::nullopt;
  return desktopImportErrorMessage(*textsFor(host_), *error);
}

void SessionVideoSectionState::showPickedFootageRefusal() {
  if (const auto reason = pickedFootageRefusalText()) showMessage(qtext(*reason));
}

// Gives the clips with the paths where their files were actually found, for the audio side to
// open. A clip without a resolved file keeps its stored path. The loop works on copies, so the
// model's own list is not changed.
std::vector<SessionVideoSegment> SessionVideoSectionState::audioSegments() const {
  std::vector<SessionVideoSegment> segments;
  if (!viewModel_) return segments;
  for (auto segment : *viewModel_->videoSegments()) {
    if (const auto resolved = viewModel_->resolvedVideoPathFor(segment); resolved && *resolved != segment.localPath) {
      segment.localPath = *resolved;
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

// Takes sound files chosen together with footage. The segments are collected at the start of this
// call, which comes after the footage import, so clips listed by then are included.
QCoro::Task<void> SessionVideoSectionState::importChosenAudio(std::vector<std::string> paths, bool afterVideoImport) {
  if (!audioController_ || !viewModel_ || disposed_) co_return;
  auto segments = audioSegments();
  (void)afterVideoImport;
  auto target = sessionAudioTargetOf(QPointer<session_audio::SessionAudioController>(audioController_.get()));
  auto importing = importChosenSessionAudio(host_, target, std::move(paths), viewModel_->backgroundVideoClipGroupId(),
                                            true, std::move(segments));
  co_await std::move(importing);
}

// ---- The section widget and the page's factory

namespace {

// What the page shows for the session on one build: the clock notice, the borrowed footage panel, the error
// lines and, in review, the map area. It hands the panel back when it goes.
class DesktopSessionVideoSection final : public QWidget {
 public:
  DesktopSessionVideoSection(SessionVideoSectionState* state, const SessionVideoSectionInputs& in) : state_(state) {
    setObjectName(QStringLiteral("desktop-session-video-section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Set before the panel is asked for, because building the panel refreshes the state, which
    // reads the window height and the language through the host.
    state_->setHostWidget(this);
    const auto texts = textsFor(this);
    auto* model = state_->viewModel();
    if (auto* notice = state_->clockNotice(); notice && notice->notice()) {
      QPointer<video_sync::CameraClockNoticeController> controller(notice);
      layout->addWidget(new CameraClockNoticeCard(
          *notice->notice(),
          [controller] {
            if (controller) auto dismissing = controller->dismiss();
          },
          this));
    }
    // The page may build the section twice (wide and stacked); the one on screen holds the panel.
    panelSlot_ = new QVBoxLayout;
    panelSlot_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(panelSlot_);
    panel_ = state_->panel();
    // A panel already in the window waits there until this section shows in it: moved now into a section not
    // yet placed, it would leave the window (its stage's OpenGL context with it) and make its texts outside
    // the window's language. Its room is held meanwhile, so the page is laid out around it from the start and
    // the frame under it does not move up for the first picture and back down once the panel arrives.
    if (panel_ && !panel_->parentWidget()) {
      takePanel();
    } else if (panel_) {
      // A widget, not a spacer: the layout keeps its gaps around it as around the panel.
      panelRoom_ = new QWidget;
      // The larger of the preferred and the minimum height is held, since a panel with a reserved
      // stage may have a minimum above its size hint.
      panelRoom_->setFixedHeight(std::max(panel_->sizeHint().height(), panel_->minimumHeight()));
      panelSlot_->addWidget(panelRoom_);
    }
    if (model && model->loadError()) {
      auto* row = new QWidget;
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->addWidget(smallLabel(qtext(texts->desktopSessionTelemetryLoadFailed()), desktopTheme().colors().error), 1);
      auto* retry = textButton(qtext(texts->retryButton()), "desktop-session-telemetry-retry", !model->isLoading());
      QPointer<SessionVideoViewModel> target(model);
      connect(retry, &QPushButton::clicked, row, [target] {
        if (target) auto loading = target->load();
      });
      line->addWidget(retry);
      layout->addWidget(row);
    }
    if (model && model->layoutChoiceSaveFailed()) {
      layout->addWidget(smallLabel(qtext(texts->videoLayoutPresetUpdateFailed()), desktopTheme().colors().error));
    }
    // The map area belongs to View. Sync shows its own map beside the stage.
    if (state_->tab() == SessionVideoWorkspaceTab::view && in.buildMapArea) {
      if (auto* map = in.buildMapArea()) layout->addWidget(map);
    }
  }

  // Moves the shared panel into this section and does nothing if it is already here. The room held
  // for it is removed first, so the two do not stand under each other. The section then names
  // itself as host again, since another build may have done so meanwhile, and refreshes with the
  // height of the real window.
  void takePanel() {
    if (!panel_ || panel_->parentWidget() == this) return;
    if (panelRoom_) {
      panelSlot_->removeWidget(panelRoom_);
      delete panelRoom_;
      panelRoom_ = nullptr;
    }
    panelSlot_->addWidget(panel_);
    panel_->show();
    state_->setHostWidget(this);
    state_->refresh();
  }

 protected:
  void showEvent(QShowEvent* event) override {
    // The base class goes first, and the panel is moved only after that, when the section stands
    // in its window.
    QWidget::showEvent(event);
    takePanel();
    // Made before it was placed, the section learns its window's language once it shows there.
    if (state_ && panel_ && panel_->parentWidget() == this) state_->followLanguage();
  }

 public:
  ~DesktopSessionVideoSection() override {
    // The panel outlives this build: the next one borrows it again. It waits in this window, hidden: moved to
    // a window of its own, its picture would get another OpenGL context and the player another render context.
    // It waits under the widget that holds the window's language, so that what it rebuilds meanwhile reads it.
    if (panel_ && panel_->parentWidget() == this) {
      panel_->hide();
      QWidget* keeper = window();
      if (auto* scope = l10n::LocalizationScope::of(this)) {
        if (auto* owner = qobject_cast<QWidget*>(scope->parent())) keeper = owner;
      }
      // If the section is itself the top-level widget, a panel left under it would be deleted with
      // it, so the panel is then kept without a parent. A panel that a newer section has already
      // taken is left alone by the test above.
      panel_->setParent(keeper != this ? keeper : nullptr);
    }
  }

 private:
  QPointer<SessionVideoSectionState> state_;
  QPointer<SessionVideoPanel> panel_;
  QVBoxLayout* panelSlot_ = nullptr;
  QWidget* panelRoom_ = nullptr;  // holds the panel's room until the panel is taken
};

// The section state of the session the page shows; a new identity (another session) disposes the last one.
struct SectionStates {
  int identity = 0;
  // Used to notice that the page handed over a new copy, by comparing addresses. It is not read
  // through, because the page may have freed that copy since.
  const SessionRecordingSummary* session = nullptr;  // the copy the last build was given
  std::unique_ptr<SessionVideoSectionState> state;
  ~SectionStates() {
    if (state) state->dispose();
  }
};

}  // namespace

// Without a clip resolver there is nothing to show, and an empty factory tells the page so. The
// states are shared between copies of the returned function, so a copied factory continues the
// same section and does not start a second one.
SessionVideoSectionFactory makeDesktopSessionVideoSectionFactory(DesktopSessionVideoSectionServices services) {
  if (!services.clipResolver) return {};
  auto states = std::make_shared<SectionStates>();
  return [services, states](const SessionVideoSectionInputs& in) -> QWidget* {
    if (!in.session) return nullptr;
    auto* controller = qobject_cast<SessionVideoSectionController*>(in.controller);
    // A new state is made for another identity, after a disposal or when the page brings another
    // controller. In the remaining cases the existing one goes on, with its player, selection and
    // unsaved offset, and just gets a new widget.
    if (!states->state || states->identity != in.identity || states->state->isDisposed() ||
        states->state->controller() != controller) {
      // The old state is disposed before the new one is made, so it detaches from the controller
      // and its stage gives up the foreground player first.
      if (states->state) states->state->dispose();
      states->state.reset();
      states->identity = in.identity;
      // The prepared model is asked for only when a new state needs it. Asking takes it over, so
      // it has to be used or deleted here.
      auto* prepared = in.takeViewModel ? in.takeViewModel() : nullptr;
      auto* taken = qobject_cast<SessionVideoViewModel*>(prepared);
      // One the section cannot use goes; the section makes its own.
      if (prepared && !taken) prepared->deleteLater();
      states->state = std::make_unique<SessionVideoSectionState>(*in.session, services, controller, in.publish, taken);
    } else if (const auto& held = states->state->session();
               states->session != in.session || held.videoTelemetryOffsetMs != in.session->videoTelemetryOffsetMs ||
               held.videoAlignmentId != in.session->videoAlignmentId) {
      // Another copy of the same session: the page reloaded it.
      states->state->updateSession(*in.session);
    }
    // Remembered after the comparison above, so the next build recognises a reloaded session by
    // its new address.
    states->session = in.session;
    states->state->setFootageExpected(in.footageHere.value_or(false));
    return new DesktopSessionVideoSection(states->state.get(), in);
  };
}

std::function<DesktopSessionVideoSectionController*(const SessionRecordingSummary&)>
makeDesktopSessionVideoSectionControllers() {
  // The controller is returned without a parent, so the caller decides how long it lives. It can
  // exist before a state attaches, and its commands do nothing until then.
  return [](const SessionRecordingSummary&) -> DesktopSessionVideoSectionController* {
    return new SessionVideoSectionController;
  };
}

}  // namespace quorvane::desktop
