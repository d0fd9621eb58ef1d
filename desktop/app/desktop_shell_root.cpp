#include "desktop/app/desktop_shell_root.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/app/desktop_app_services.h"
#include "desktop/app/desktop_menu_bar.h"
#include "core/features/bug_report/data/bug_report_package_builder.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "desktop/features/bug_report/desktop_bug_report_app_info.h"
#include "desktop/features/bug_report/desktop_bug_report_dialog.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

DesktopShellRoot::DesktopShellRoot(const DesktopAppServices& services, channels::BinaryMessenger* messenger,
                                   QWidget* parent)
    : QWidget(parent), currentRoute_([](const std::string&) {}), errorReportConsent_(services.errorReportConsent) {
  setObjectName(QStringLiteral("rootView"));
  if (qApp != nullptr) desktopTheme().applyTo(*qApp);

  std::shared_ptr<const l10n::AppLocalizations> catalogue =
      l10n::lookupAppLocalizations(l10n::resolveAppLocale(services.languagePreference, l10n::systemPreferredLocales()));
  setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  l10n::LocalizationScope::install(this, catalogue);

  DesktopShellInputs inputs;
  inputs.localizations = catalogue;
  inputs.currentRoute = &currentRoute_;
  inputs.layoutStore = services.shellLayoutStore.get();
  inputs.resolveVersion = [version = services.appVersion](std::function<void(QString, QString)> answer) {
    answer(QString::fromStdString(version.version), QString::fromStdString(version.buildId));
  };
  if (DesktopUpdater* updater = services.updater.get()) {
    inputs.updater = updater;
    // The user's check shows its own answer; one the updater could not hand over gets the note that this
    // build cannot check.
    inputs.checkForUpdates = [this, updater] {
      [](DesktopUpdater* updater, QPointer<DesktopShellRoot> root) -> QCoro::Task<void> {
        const bool handedOver = co_await updater->checkNow(false);
        if (!handedOver && root && root->shell_ != nullptr) {
          root->shell_->showMessage(root->shell_->texts().desktopUpdatesUnavailable());
        }
      }(updater, QPointer<DesktopShellRoot>(this));
    };
  }
  // The bug button exists only when the backend started and bug reports can reach its intake.
  if (services.bugReportRepository) {
    inputs.reportBug = [this, repository = services.bugReportRepository, sink = services.bugReportFeedbackSink] {
      if (!bugReportBuilder_) {
        bugReportBuilder_ = std::make_shared<bug_report::BugReportPackageBuilder>(
            DiagnosticLog::instance(), [] { return desktopBugReportAppInfo(); });
      }
      auto showing = showDesktopBugReportDialog(QPointer<QWidget>(this), sink, bugReportBuilder_, repository);
    };
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  shell_ = new DesktopShell(std::move(inputs), this);
  layout->addWidget(shell_);

  if (messenger != nullptr) {
    menuBar_ = new DesktopMenuBar(*messenger, *this);
    QPointer<DesktopShell> shell(shell_);
    DesktopMenuBarInputs menu;
    menu.checkForUpdates = [shell] {
      if (shell) shell->checkForUpdates();
    };
    menu.openBackgroundTasks = [shell] {
      if (shell) shell->openBackgroundTasks();
    };
    menu.openSettings = [shell] {
      if (shell) shell->selectDestination(DesktopDestination::settings);
    };
    // Nobody can sign out before the sign-in gate exists; the entry is offered as for a signed-in member.
    menu.signOut = [] {};
    menuBar_->setInputs(std::move(menu));
  }
}

// The prompt waits for the first frame, so the window is on screen behind it.
void DesktopShellRoot::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (std::exchange(askedAfterFirstFrame_, true)) return;
  if (!errorReportConsent_ || errorReportConsent_->answer() != ErrorReportConsentAnswer::unasked) return;
  QTimer::singleShot(0, this, [this] {
    auto asking = askForErrorReportConsent(QPointer<QWidget>(this), errorReportConsent_);
  });
}

}  // namespace quorvane::desktop
