#include "desktop/features/import/desktop_session_footage_flow.h"

#include <QStringList>

#include "core/platform/logging/app_log.h"
#include "desktop/features/import/desktop_import_controls.h"
#include "desktop/features/import/desktop_import_dialogs.h"
#include "desktop/features/import/desktop_import_texts.h"
#include "desktop/features/import/desktop_match_picker_dialog.h"
#include "desktop/platform/native_file_panels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

using namespace session_video;

QCoro::Task<std::optional<std::vector<std::filesystem::path>>> pickVideoFiles(QPointer<QWidget> context) {
  const auto texts = l10n::appLocalizationsOrSystem(context);
  NativeFilePanelRequest request;
  request.title = importText(texts->desktopAddMediaAudioVideoFiles());
  request.nameFilters = {QStringLiteral("%1 (*.mp4 *.MP4 *.mov *.MOV *.m4v *.M4V)")
                             .arg(importText(texts->desktopAddMediaAudioVideoFiles()))};
  auto picking = showNativeFilePanel(NativeFilePanel::openFiles, context, std::move(request));
  co_return co_await std::move(picking);
}

}  // namespace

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
    if (!picked || picked->empty() || !flow.importer) co_return false;
    std::vector<std::string> paths;
    for (const auto& path : *picked) paths.push_back(path.string());
    auto importing = flow.importer->importPickedFiles(std::move(paths), session);
    co_return co_await std::move(importing);
  }
  const bool camera = *choice == DesktopAddMediaChoice::goProUsb;
  if (camera) {
    auto scanning = flow.importer->scanGoPro(session);
    co_await std::move(scanning);
  } else {
    auto choosing = flow.importer->chooseFolder(std::string(texts->desktopImportFolderPrompt()));
    const bool granted = co_await std::move(choosing);
    if (!granted || !flow.importer) co_return false;
    auto scanning = flow.importer->scan(session);
    co_await std::move(scanning);
  }
  if (!flow.importer || !flow.context) co_return false;
  if (const auto error = flow.importer->scanErrorFor(session.id)) {
    if (flow.showMessage) flow.showMessage(importText(desktopImportErrorMessage(*texts, *error)));
    co_return false;
  }
  if (!flow.importer->hasMatchesFor(session.id)) {
    if (flow.showMessage) {
      flow.showMessage(importText(camera ? texts->goProVideoImportNoMatch() : texts->videoImportNoMatch()));
    }
    co_return false;
  }
  DesktopMatchPickerInputs inputs;
  inputs.matches = flow.importer->matchesFor(session.id);
  inputs.audioMatches = flow.importer->audioMatchesFor(session.id);
  inputs.session = session;
  inputs.offerLocation = !camera;
  inputs.loadPosterFrame = [importer = flow.importer, id = session.id](VideoImportMatch match) -> QCoro::Task<PosterFrameBytes> {
    if (!importer) co_return std::nullopt;
    auto loading = importer->posterFrameFor(id, std::move(match));
    co_return co_await std::move(loading);
  };
  auto picking = showDesktopMatchPickerDialog(flow.context, std::move(inputs));
  const std::optional<DesktopVideoImportChoice> picked = co_await std::move(picking);
  if (!picked || !flow.importer) co_return false;
  DesktopFootageImportCoordinator::ChosenFootage chosen;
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

bool DesktopFootageImportSectionController::selectWorkspaceTab(SessionVideoWorkspaceTab tab) {
  if (tab == SessionVideoWorkspaceTab::sync) return false;
  setMode(tab);
  return true;
}

void DesktopFootageImportSectionController::addMedia() {
  if (adding_ || !flow_.importer) return;
  auto running = run();
}

QCoro::Task<void> DesktopFootageImportSectionController::run() {
  QPointer<DesktopFootageImportSectionController> self(this);
  adding_ = true;
  emit changed();
  auto importing = importDesktopSessionVideo(flow_);
  co_await std::move(importing);
  if (!self) co_return;
  adding_ = false;
  emit changed();
}

DesktopFootageImportStatus::DesktopFootageImportStatus(QPointer<DesktopFootageImportCoordinator> importer,
                                                       QObject* parent)
    : DesktopSessionFootageImport(parent), importer_(std::move(importer)) {
  if (!importer_) return;
  connect(importer_.data(), &DesktopFootageImportCoordinator::changed, this, &DesktopSessionFootageImport::changed);
  connect(importer_.data(), &DesktopFootageImportCoordinator::outcome, this, [this](const DesktopImportOutcome& outcome) {
    QStringList ids;
    for (const auto& id : outcome.activity.sessionIds) ids << QString::fromStdString(id);
    emit importFinished(ids);
  });
}

bool DesktopFootageImportStatus::isScanningFor(const std::string& sessionId) const {
  return importer_ && importer_->isScanningFor(sessionId);
}

}  // namespace quorvane::desktop
