/*
 * Takes one session from the add-media choice to an import handed to the coordinator, as a chain
 * of coroutines. Picked files go straight to the import, while a folder or camera scan leaves its
 * results on the coordinator, where the picker's inputs are read back by session id. The page's
 * widget or the coordinator may be gone when a wait ends, so both are held as QPointers and tested
 * again before the next step uses them. The two classes at the end let the session pages start
 * this flow and hear of scans and finished jobs.
 */
#include "desktop/features/import/desktop_session_footage_flow.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "core/platform/logging/app_log.h"
#include "desktop/features/import/desktop_import_controls.h"
#include "desktop/features/import/desktop_import_dialogs.h"
#include "desktop/features/import/desktop_import_texts.h"
#include "desktop/features/import/desktop_match_picker_dialog.h"
#include "desktop/platform/native_file_panels.h"
#include "desktop/widgets/desktop_layout_clearing.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

using namespace session_video;

QCoro::Task<std::optional<std::vector<std::filesystem::path>>> pickVideoFiles(QPointer<QWidget> context) {
  const auto texts = l10n::appLocalizationsOrSystem(context);
  NativeFilePanelRequest request;
  request.title = importText(texts->desktopAddMediaAudioVideoFiles());
  // Each extension is listed in both cases, so a camera's upper-case .MP4 still shows where the
  // panel matches names case-sensitively.
  request.nameFilters = {QStringLiteral("%1 (*.mp4 *.MP4 *.mov *.MOV *.m4v *.M4V)")
                             .arg(importText(texts->desktopAddMediaAudioVideoFiles()))};
  auto picking = showNativeFilePanel(NativeFilePanel::openFiles, context, std::move(request));
  co_return co_await std::move(picking);
}

// The picker over the session's review, with posters read from the review's folder.
DesktopMatchPickerInputs reviewPickerInputs(QPointer<DesktopFootageImportCoordinator> importer,
                                            const SessionRecordingSummary& session, bool offerLocation) {
  // The importer is used here without a test, so callers check it first, with no wait in between.
  // The initial selections stay unset, which leaves the preselection to the picker's own rule of
  // confidence or coverage.
  DesktopMatchPickerInputs inputs;
  inputs.matches = importer->matchesFor(session.id);
  inputs.audioMatches = importer->audioMatchesFor(session.id);
  inputs.session = session;
  inputs.offerLocation = offerLocation;
  inputs.cutShortClips = importer->cutShortClipsFor(session.id);
  // Posters are asked for while the picker is open, possibly after the coordinator is gone, so
  // each request tests the pointer and answers with no poster instead of calling into it.
  inputs.loadPosterFrame = [importer, id = session.id](VideoImportMatch match) -> QCoro::Task<PosterFrameBytes> {
    if (!importer) co_return std::nullopt;
    auto loading = importer->posterFrameFor(id, std::move(match));
    co_return co_await std::move(loading);
  };
  return inputs;
}

// A 560-wide notice or progress dialog of the scan chooser, with one button that closes it.
QDialog* makeChooserDialog(QWidget* context, const QString& key, const QString& buttonLabel, QWidget* content) {
  // The dialog comes back built but not shown: the caller opens it, waits for finished and then
  // deletes it. Until then the context widget owns it as its parent.
  const auto texts = l10n::appLocalizationsOrSystem(context);
  auto* dialog = new QDialog(context);
  dialog->setObjectName(key);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(importText(texts->desktopImportPickTitle()));
  dialog->setFixedWidth(560);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(16);
  column->addWidget(importLabel(importText(texts->desktopImportPickTitle()), DesktopTextRole::titleLarge,
                                desktopTheme().colors().text, dialog));
  // From here the content lives and dies with the dialog, so a caller that keeps a raw pointer to
  // it may use it only while the dialog exists.
  content->setParent(dialog);
  column->addWidget(content);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* close = new QPushButton(buttonLabel, dialog);
  close->setObjectName(key + QStringLiteral("-close"));
  close->setFlat(true);
  // The button rejects, so pressing it ends the same way as dismissing the dialog. Acceptance is
  // left for the code that owns the dialog, which is how the scan chooser tells a finished scan
  // from a cancel.
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  row->addWidget(close);
  column->addLayout(row);
  return dialog;
}

}  // namespace

// Runs in up to two stages: a progress dialog while the scan is under way, then the picker or a
// notice. A scan that has already ended skips the first stage.
QCoro::Task<std::optional<DesktopVideoImportChoice>> showDesktopFolderScanChooser(
    QPointer<QWidget> context, QPointer<DesktopFootageImportCoordinator> importer, SessionRecordingSummary session) {
  if (!context || !importer) co_return std::nullopt;
  const auto texts = l10n::appLocalizationsOrSystem(context);
  const std::string id = session.id;
  if (importer->isScanningFor(id)) {
    auto* holder = new QWidget();
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(new DesktopImportProgress(importer->scanProgressFor(id), DesktopImportSource::folder, holder));
    QPointer<QDialog> dialog = makeChooserDialog(context, QStringLiteral("desktop-import-scanning"),
                                                 importText(texts->cancel()), holder);
    // The progress follows the scan; its end turns the chooser into the picker or the notice.
    QObject::connect(importer.data(), &DesktopFootageImportCoordinator::changed, dialog.data(),
                     [dialog, holder, importer, id] {
                       // This test covers holder too: it is a raw pointer to a child of the
                       // dialog.
                       if (!dialog || !importer) return;
                       if (!importer->isScanningFor(id)) {
                         // Accepted means here only that the scan is over, whether it found
                         // footage, found nothing or failed. Which of these it was is read from
                         // the coordinator below.
                         dialog->accept();
                         return;
                       }
                       // The progress widget shows the values it was built with, so each change
                       // replaces it with a new one.
                       clearLayoutLater(holder->layout());
                       holder->layout()->addWidget(
                           new DesktopImportProgress(importer->scanProgressFor(id), DesktopImportSource::folder, holder));
                     });
    // Shared between the handler and this coroutine, and starting as Rejected, so only an explicit
    // accept leads on to the picker. The handler is connected before the wait below; Qt runs slots
    // in connection order, so the code is stored by the time the coroutine resumes.
    auto result = std::make_shared<int>(QDialog::Rejected);
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [result](int code) { *result = code; });
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) dialog->deleteLater();
    if (*result != QDialog::Accepted) {
      AppLog::of("desktop.import").info("Chooser closed while its folder was still being scanned.", {{"sessionId", id}});
      co_return std::nullopt;
    }
  }
  if (!context || !importer) co_return std::nullopt;
  // An error outranks matches: if the scan recorded one, the notice shows it and the picker is not
  // offered, even when some matches exist.
  const auto error = importer->scanErrorFor(id);
  if (!error && importer->hasMatchesFor(id)) {
    auto picking = showDesktopMatchPickerDialog(context, reviewPickerInputs(importer, session, true));
    co_return co_await std::move(picking);
  }
  QWidget* notice = importLabel(importText(error ? desktopImportErrorMessage(*texts, *error)
                                                 : std::string(texts->desktopImportNoMatches())),
                                DesktopTextRole::bodyMedium, desktopTheme().colors().mutedText);
  // A folder whose only clips are cut short says why none is offered.
  if (!error) {
    // The notice may be null, in which case the plain no-match line stands alone. Otherwise both
    // are stacked in one widget, since the chooser dialog takes a single content widget.
    if (auto* cut = cutShortClipsNotice(importer->cutShortClipsFor(id), QStringLiteral("desktop-import-cut-short"),
                                        context)) {
      auto* both = new QWidget();
      auto* lines = new QVBoxLayout(both);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(8);
      notice->setParent(both);
      cut->setParent(both);
      lines->addWidget(notice);
      lines->addWidget(cut);
      notice = both;
    }
  }
  QPointer<QDialog> empty = makeChooserDialog(context, QStringLiteral("desktop-import-scan-empty"),
                                              importText(texts->closeButton()), notice);
  empty->open();
  // The result code is not read, because closing the notice in whatever way means that nothing was
  // chosen.
  co_await qCoro(empty.data(), &QDialog::finished);
  if (empty) empty->deleteLater();
  co_return std::nullopt;
}

// False covers a cancelled choice, a vanished page or coordinator, and an import that did not
// succeed, so callers can't tell these apart from the result.
QCoro::Task<bool> importDesktopSessionVideo(DesktopSessionFootageFlow flow) {
  if (!flow.context || !flow.importer) co_return false;
  const auto texts = l10n::appLocalizationsOrSystem(flow.context);
  auto asking = showDesktopAddMediaDialog(flow.context, flow.importer);
  const std::optional<DesktopAddMediaChoice> choice = co_await std::move(asking);
  if (!choice || !flow.context || !flow.importer) co_return false;
  const SessionRecordingSummary session = flow.session;
  if (*choice == DesktopAddMediaChoice::files) {
    auto picking = flow.pickFiles ? flow.pickFiles(flow.context) : pickVideoFiles(flow.context);
    const auto picked = co_await std::move(picking);
    // The context is not required here: files already picked are still imported if the page has
    // closed meanwhile. Only the message about a refusal needs it.
    if (!picked || picked->empty() || !flow.importer) co_return false;
    std::vector<std::string> paths;
    for (const auto& path : *picked) paths.push_back(path.string());
    auto importing = flow.importer->importPickedFiles(std::move(paths), session);
    const bool imported = co_await std::move(importing);
    // A refusal is said where the files were picked, in the words Background Tasks uses.
    if (!imported && flow.importer && flow.context && flow.showMessage) {
      // A failed import for which the coordinator holds no error stays silent.
      if (const auto error = flow.importer->errorFor(session.id)) {
        flow.showMessage(importText(desktopImportErrorMessage(*texts, *error)));
      }
    }
    co_return imported;
  }
  const DesktopImportSource source =
      *choice == DesktopAddMediaChoice::folder ? DesktopImportSource::folder : DesktopImportSource::goProUsb;
  // The flow is moved away here, so nothing after this line may read it.
  auto importing = importDesktopSessionFootageFrom(std::move(flow), source);
  co_return co_await std::move(importing);
}

QCoro::Task<bool> importDesktopSessionFootageFrom(DesktopSessionFootageFlow flow, DesktopImportSource source) {
  if (!flow.context || !flow.importer) co_return false;
  const auto texts = l10n::appLocalizationsOrSystem(flow.context);
  const SessionRecordingSummary session = flow.session;
  std::optional<DesktopVideoImportChoice> picked;
  if (source == DesktopImportSource::folder) {
    auto choosing = flow.importer->chooseFolder(std::string(texts->desktopImportFolderPrompt()));
    const bool granted = co_await std::move(choosing);
    if (!granted || !flow.importer || !flow.context) co_return false;
    // Deliberately not awaited: the chooser has to open while the scan is still running to show
    // its progress. The camera branch below awaits its scan instead and opens no dialog until it
    // has ended.
    auto scanning = flow.importer->scan(session);  // the chooser follows it
    auto following = showDesktopFolderScanChooser(flow.context, flow.importer, session);
    picked = co_await std::move(following);
  } else {
    auto scanning = flow.importer->scanGoPro(session);
    co_await std::move(scanning);
    if (!flow.importer || !flow.context) co_return false;
    // With no chooser dialog in this branch, errors and empty results go through showMessage.
    // Without that callback the flow still ends with false, just without a word.
    if (const auto error = flow.importer->scanErrorFor(session.id)) {
      if (flow.showMessage) flow.showMessage(importText(desktopImportErrorMessage(*texts, *error)));
      co_return false;
    }
    if (!flow.importer->hasMatchesFor(session.id)) {
      if (flow.showMessage) flow.showMessage(importText(texts->goProVideoImportNoMatch()));
      co_return false;
    }
    auto picking = showDesktopMatchPickerDialog(flow.context, reviewPickerInputs(flow.importer, session, false));
    picked = co_await std::move(picking);
  }
  if (!picked || !flow.importer || !flow.context) co_return false;
  // Footage that would take the place of saved footage that can't be found is the member's call.
  bool replaceMissing = false;
  // Only the video matches are examined; the chosen audio has no part in this question.
  if (flow.importer->reviewFootageRecovery(session.id, picked->matches) == DesktopFootageRecoveryKind::replace) {
    auto asking = confirmReplaceMissingFootage(flow.context);
    const std::optional<bool> answer = co_await std::move(asking);
    // No answer drops the whole import, but an answer of false does not: the import goes on with
    // replaceMissing left false.
    if (!answer || !flow.context || !flow.importer) co_return false;
    replaceMissing = *answer;
  }
  DesktopFootageImportCoordinator::ChosenFootage chosen;
  chosen.replaceMissing = replaceMissing;
  chosen.session = session;
  chosen.matches = picked->matches;
  chosen.audioMatches = picked->audioMatches;
  chosen.mode = picked->mode;
  auto importing = flow.importer->import(std::move(chosen));
  co_return co_await std::move(importing);
}

DesktopFootageImportSectionController::DesktopFootageImportSectionController(DesktopSessionFootageFlow flow,
                                                                             QObject* parent)
    : DesktopSessionVideoSectionController(parent), flow_(std::move(flow)) {}

void DesktopFootageImportSectionController::setMode(SessionVideoWorkspaceTab tab) {
  if (tab == mode_) return;
  mode_ = tab;
  emit modeChanged();
}

// Refusing Sync leaves the mode as it was. Another tab returns true even if it is already
// selected, though setMode then emits nothing.
bool DesktopFootageImportSectionController::selectWorkspaceTab(SessionVideoWorkspaceTab tab) {
  if (tab == SessionVideoWorkspaceTab::sync) return false;
  setMode(tab);
  return true;
}

void DesktopFootageImportSectionController::addMedia() {
  if (adding_ || !flow_.importer) return;
  // A QCoro task starts at once, so adding_ is already true when this returns and a second call is
  // turned away above. Letting the task object go does not stop the coroutine.
  auto running = run();
}

QCoro::Task<void> DesktopFootageImportSectionController::run() {
  // The page may delete this controller while a dialog is open, so after the wait no member is
  // touched until self has been tested.
  QPointer<DesktopFootageImportSectionController> self(this);
  adding_ = true;
  emit changed();
  // The flow is passed as a copy, which keeps flow_ intact for the next use and lets the running
  // import go on without the controller.
  auto importing = importDesktopSessionVideo(flow_);
  co_await std::move(importing);
  if (!self) co_return;
  adding_ = false;
  emit changed();
}

DesktopFootageImportStatus::DesktopFootageImportStatus(QPointer<DesktopFootageImportCoordinator> importer,
                                                       QObject* parent)
    : DesktopSessionFootageImport(parent), importer_(std::move(importer)) {
  // Without a coordinator nothing is connected: no signal is ever relayed, and isScanningFor
  // answers false.
  if (!importer_) return;
  connect(importer_.data(), &DesktopFootageImportCoordinator::changed, this, &DesktopSessionFootageImport::changed);
  connect(importer_.data(), &DesktopFootageImportCoordinator::outcome, this, [this](const DesktopImportOutcome& outcome) {
    // One job can name several sessions; they are reported together in a single signal.
    QStringList ids;
    for (const auto& id : outcome.activity.sessionIds) ids << QString::fromStdString(id);
    emit importFinished(ids);
  });
}

bool DesktopFootageImportStatus::isScanningFor(const std::string& sessionId) const {
  return importer_ && importer_->isScanningFor(sessionId);
}

}  // namespace quorvane::desktop
