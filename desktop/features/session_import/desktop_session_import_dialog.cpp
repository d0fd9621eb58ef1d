#include "desktop/features/session_import/desktop_session_import_dialog.h"

#include <QCloseEvent>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/session_import/desktop_import_channel_mapping_dialog.h"
#include "desktop/features/session_import/session_import_file_pick.h"
#include "desktop/features/video/desktop_exit_guard.h"
#include "desktop/platform/native_file_panels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using session_import::SessionImportPhase;

namespace {

const AppLogger& sessionImportDialogLog() { return AppLog::of("desktop.session_import"); }

// Holds the application's exit while the controller writes sessions. It lives with the controller, not with a
// dialog: a dialog closed during a quit's wait (it gives way once the quit was decided) leaves the hold with
// the import, which goes on writing until it ends.
class ImportExitHold : public QObject {
 public:
  static constexpr const char* kName = "desktop-session-import-exit-hold";

  explicit ImportExitHold(session_import::SessionImportController* controller)
      : QObject(controller), controller_(controller) {
    setObjectName(QString::fromLatin1(kName));
    connect(controller, &session_import::SessionImportController::changed, this, &ImportExitHold::follow);
  }

  void follow() {
    if (controller_->phase() != SessionImportPhase::importing) {
      hold_.reset();
    } else if (!hold_) {
      if (auto* guard = installedDesktopExitGuard()) hold_ = guard->holdExit();
    }
  }

 private:
  session_import::SessionImportController* controller_;
  std::shared_ptr<void> hold_;
};

void holdExitWhileImporting(session_import::SessionImportController* controller) {
  // One per controller, found by its name.
  auto* found = controller->findChild<QObject*>(QString::fromLatin1(ImportExitHold::kName), Qt::FindDirectChildrenOnly);
  auto* hold = found != nullptr ? static_cast<ImportExitHold*>(found) : new ImportExitHold(controller);
  hold->follow();
}

// The folder files were last picked from in this run.
QString& lastSessionImportFolder() {
  static QString folder;
  return folder;
}

}  // namespace

DesktopSessionImportDialog::DesktopSessionImportDialog(
    std::shared_ptr<session_import::SessionImportController> controller, session_import::SessionImportPageInputs page,
    QWidget* parent, std::shared_ptr<const l10n::AppLocalizations> texts)
    : QDialog(parent), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("desktop-session-import-dialog"));
  setModal(true);
  setFixedSize(kContentWidth, kContentHeight);
  // The window it opens over may lie outside the root view's scope (the host's window): the texts of the
  // screen that opened it. Opened outside the root view (a tool, a test host): the system's language.
  if (texts) {
    l10n::LocalizationScope::install(this, std::move(texts));
  } else if (l10n::appLocalizationsOf(parent) == nullptr) {
    l10n::LocalizationScope::install(this, l10n::appLocalizationsOrSystem(parent));
  }
  // A window of its own does not take the direction of the window it opens over.
  setLayoutDirection(l10n::l10n(this).isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  const std::string_view title = l10n::l10n(this).sessionImportTitle();
  setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  page.controller = controller_;
  QPointer<DesktopSessionImportDialog> self(this);
  page.close = [self] {
    if (self) self->reject();
  };
  if (!page.openChannelMapping) page.openChannelMapping = showDesktopImportChannelMappingDialog;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  page_ = new session_import::SessionImportPage(std::move(page), this);
  layout->addWidget(page_);
  holdExitWhileImporting(controller_.get());
}

bool DesktopSessionImportDialog::importing() const { return controller_->phase() == SessionImportPhase::importing; }

bool DesktopSessionImportDialog::keepsOpen() const {
  // A quit under way already waited for the import (or for as long as a quit waits): it is not held up here.
  const auto* guard = installedDesktopExitGuard();
  return importing() && (guard == nullptr || !guard->isExiting());
}

void DesktopSessionImportDialog::reject() {
  // Sessions are being written: closing now would hide what the store ends up holding.
  if (keepsOpen()) return;
  QDialog::reject();
}

void DesktopSessionImportDialog::closeEvent(QCloseEvent* event) {
  if (keepsOpen()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

QCoro::Task<std::vector<SessionRecordingSummary>> showDesktopSessionImportDialog(
    QPointer<QWidget> context, std::shared_ptr<session_import::SessionImportController> controller,
    session_import::SessionImportPageInputs page) {
  sessionImportDialogLog().info("Session import opened.");
  QPointer<DesktopSessionImportDialog> dialog =
      new DesktopSessionImportDialog(controller, std::move(page), context ? context->window() : nullptr,
                                     l10n::appLocalizationsOrSystem(context.data()));
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();

  // Only what the store holds: items written before a failure count, items never written do not.
  std::vector<SessionRecordingSummary> imported;
  for (const auto& item : controller->items()) {
    if (item->importedSession) imported.push_back(*item->importedSession);
  }
  sessionImportDialogLog().info("Session import closed.",
                                {{"imported", static_cast<std::int64_t>(imported.size())},
                                 {"phase", std::string(session_import::nameOf(controller->phase()))}});
  co_return imported;
}

QString sessionImportPanelFolder() {
  const QString last = lastSessionImportFolder();
  return !last.isEmpty() && QDir(last).exists() ? last : QDir::homePath();
}

QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> pickDesktopSessionImportFiles(
    QPointer<QWidget> parent, QFileDialog::Options options) {
  const auto texts = l10n::appLocalizationsOrSystem(parent.data());
  const auto text = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
  NativeFilePanelRequest request;
  request.title = text(texts->sessionImportChooseFiles());
  request.nameFilters = {QStringLiteral("%1 (%2)").arg(text(texts->sessionImportFileFilterName()),
                                                       QString::fromLatin1(kSessionImportFileFilter))};
  // The folder of the last pick, else the home folder, never the folder the program was started from.
  request.directory = sessionImportPanelFolder();
  request.options = options;
  auto showing = showNativeFilePanel(NativeFilePanel::openFiles, parent.data(), std::move(request));
  auto chosen = co_await std::move(showing);
  if (!chosen || chosen->empty()) co_return std::nullopt;
  lastSessionImportFolder() = QFileInfo(QString::fromStdString(chosen->front().string())).absolutePath();
  co_return co_await readSessionImportFiles(std::move(*chosen));
}

QCoro::Task<void> DesktopSessionImportCommand::run(QPointer<QWidget> context,
                                                   std::shared_ptr<session_import::SessionImportController> controller,
                                                   Imported imported, session_import::SessionImportPageInputs page) {
  if (!controller || *importing_) co_return;
  auto flag = importing_;
  *flag = true;
  auto showing = showDesktopSessionImportDialog(context, controller, std::move(page));
  auto outcome = co_await settle(std::move(showing));
  if (!outcome.failed() && !outcome.value->empty() && context && imported) {
    auto reloading = settle(imported(*outcome.value));
    auto reloaded = co_await std::move(reloading);
    *flag = false;
    std::move(reloaded).get();
    co_return;
  }
  *flag = false;
  std::move(outcome).get();
}

}  // namespace quorvane::desktop
