#include "desktop/features/session_import/desktop_session_import_dialog.h"

#include <QCloseEvent>
#include <QCoro/QCoroSignal>
#include <QVBoxLayout>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/session_import/desktop_import_channel_mapping_dialog.h"
#include "desktop/features/session_import/session_import_file_pick.h"
#include "desktop/platform/native_file_panels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using session_import::SessionImportPhase;

namespace {

const AppLogger& sessionImportDialogLog() { return AppLog::of("desktop.session_import"); }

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
}

bool DesktopSessionImportDialog::importing() const { return controller_->phase() == SessionImportPhase::importing; }

void DesktopSessionImportDialog::reject() {
  // Sessions are being written: closing now would hide what the store ends up holding.
  if (importing()) return;
  QDialog::reject();
}

void DesktopSessionImportDialog::closeEvent(QCloseEvent* event) {
  if (importing()) {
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

QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> pickDesktopSessionImportFiles(
    QPointer<QWidget> parent, QFileDialog::Options options) {
  const auto texts = l10n::appLocalizationsOrSystem(parent.data());
  const std::string_view title = texts->sessionImportChooseFiles();
  NativeFilePanelRequest request;
  request.title = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
  request.nameFilters = {QStringLiteral("(%1)").arg(QString::fromLatin1(kSessionImportFileFilter))};
  request.options = options;
  auto showing = showNativeFilePanel(NativeFilePanel::openFiles, parent.data(), std::move(request));
  auto chosen = co_await std::move(showing);
  if (!chosen || chosen->empty()) co_return std::nullopt;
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
