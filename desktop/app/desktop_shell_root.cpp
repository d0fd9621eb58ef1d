#include "desktop/app/desktop_shell_root.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/app/desktop_app_services.h"
#include "desktop/app/desktop_menu_bar.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/settings/desktop_settings_page.h"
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
    : QWidget(parent),
      services_(&services),
      currentRoute_([](const std::string&) {}),
      errorReportConsent_(services.errorReportConsent) {
  setObjectName(QStringLiteral("rootView"));
  if (qApp != nullptr) desktopTheme().applyTo(*qApp);

  languagePreference_ = services.languagePreference;
  std::shared_ptr<const l10n::AppLocalizations> catalogue =
      l10n::lookupAppLocalizations(l10n::resolveAppLocale(languagePreference_, l10n::systemPreferredLocales()));
  setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  l10n::LocalizationScope::install(this, catalogue);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  buildShell(catalogue);

  if (messenger != nullptr) {
    menuBar_ = new DesktopMenuBar(*messenger, *this);
    // The shell is built again on a change of language, so the entries look it up each time.
    QPointer<DesktopShellRoot> root(this);
    DesktopMenuBarInputs menu;
    menu.checkForUpdates = [root] {
      if (root && root->shell_ != nullptr) root->shell_->checkForUpdates();
    };
    menu.openBackgroundTasks = [root] {
      if (root && root->shell_ != nullptr) root->shell_->openBackgroundTasks();
    };
    menu.openSettings = [root] {
      if (root && root->shell_ != nullptr) root->shell_->selectDestination(DesktopDestination::settings);
    };
    // Nobody can sign out before the sign-in gate exists; the entry is offered as for a signed-in member.
    menu.signOut = [] {};
    menuBar_->setInputs(std::move(menu));
  }
}

// The shell and its pages go before the members they reach back into (the current route, the sessions
// navigator); as plain child widgets they would outlive them.
DesktopShellRoot::~DesktopShellRoot() { delete std::exchange(shell_, nullptr); }

void DesktopShellRoot::buildShell(std::shared_ptr<const l10n::AppLocalizations> catalogue) {
  const DesktopAppServices& services = *services_;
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
  inputs.pageFactory = [this](DesktopDestination destination, DesktopShell& shell) -> QWidget* {
    if (destination == DesktopDestination::settings) return new DesktopSettingsPage(settingsPageInputs(shell));
    if (destination == DesktopDestination::sessions && services_->sessionLibrary) {
      return new SessionsPage(sessionsPageInputs(shell));
    }
    return nullptr;
  };
  inputs.openSessionInSessions = [this](const QString& sessionId) {
    sessionsNavigator_.openSession(sessionId.toStdString());
  };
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
  shell_ = new DesktopShell(std::move(inputs), this);
  layout()->addWidget(shell_);
}

DesktopSettingsPageInputs DesktopShellRoot::settingsPageInputs(DesktopShell& shell) {
  const DesktopAppServices& services = *services_;
  DesktopSettingsPageInputs page;
  if (services.updater) page.updater = std::make_shared<DesktopUpdaterTrackSource>(*services.updater);
  page.updateTrackStore = services.updateTrackStore.get();
  page.languagePreference = languagePreference_;
  QPointer<DesktopShellRoot> self(this);
  page.setLanguagePreference = [self](settings::AppLanguagePreference preference) {
    return DesktopShellRoot::changeLanguage(self, preference);
  };
  page.mediaImportDefaults = services.mediaImportDefaults.get();
  page.errorReportConsent = services.errorReportConsent;
  page.diagnosticLog = &DiagnosticLog::instance();
  QPointer<DesktopShell> target(&shell);
  page.snackBarHost = [target](const QString& text) {
    if (target) target->showMessage(text);
  };
  page.resolveVersion = [version = services.appVersion] { return version; };
  return page;
}

SessionsPageInputs DesktopShellRoot::sessionsPageInputs(DesktopShell& shell) {
  const DesktopAppServices& services = *services_;
  SessionsPageInputs page;
  page.library = services.sessionLibrary;
  page.catalog = services.trackCatalog;
  page.navigator = &sessionsNavigator_;
  page.layoutStore = services.shellLayoutStore.get();
  page.onPlaceChanged = [this](const std::string& place) { currentRoute_.showPlace("sessions", place); };
  QPointer<DesktopShell> target(&shell);
  page.showMessage = [target](const QString& text) {
    if (target) target->showMessage(text);
  };
  // The session import dialog joins here through page.importSessions; without it the page offers no import.
  return page;
}

QCoro::Task<void> DesktopShellRoot::changeLanguage(QPointer<DesktopShellRoot> root,
                                                   settings::AppLanguagePreference preference) {
  if (!root || preference == root->languagePreference_) co_return;
  // Throws when the preferences store refused the write; the page shows that and keeps the old language.
  if (root->services_->saveLanguagePreference) root->services_->saveLanguagePreference(preference);
  root->languagePreference_ = preference;
  // The whole window is built again in the new language once the page's own change has settled, and
  // shows the settings again.
  QTimer::singleShot(0, root.data(), [root] {
    if (!root) return;
    std::shared_ptr<const l10n::AppLocalizations> catalogue = l10n::lookupAppLocalizations(
        l10n::resolveAppLocale(root->languagePreference_, l10n::systemPreferredLocales()));
    root->setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    l10n::LocalizationScope::of(root.data())->setLocalizations(catalogue);
    // The old shell goes first: it forgets the current route as it goes, which the new one then sets.
    delete std::exchange(root->shell_, nullptr);
    root->buildShell(catalogue);
    root->shell_->selectDestination(DesktopDestination::settings);
  });
  co_return;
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
