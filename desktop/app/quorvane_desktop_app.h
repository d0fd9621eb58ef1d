#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "core/features/settings/domain/app_language_preference.h"
#include "core/platform/channels/binary_messenger.h"
#include "desktop/features/video/desktop_exit_guard.h"
#include "desktop/platform/app_lifecycle_report.h"
#include "desktop/platform/desktop_app_version.h"
#include "desktop/features/session_import/desktop_session_import_dialog.h"
#include "desktop/features/session_library/desktop_sessions_navigator.h"
#include "desktop/shell/desktop_current_route.h"

namespace quorvane::account {
class DesktopAuthViewModel;
}
namespace quorvane::bug_report {
class BugReportPackageBuilder;
}

namespace quorvane::desktop {

class DesktopAuthGate;
class DesktopMenuBar;
class DesktopModalRouteObserver;
class DesktopRootTaskCentre;
class DesktopShell;
class DesktopShellLayoutStore;
class DesktopSpacePlayPause;
class DesktopSnackBarHost;
class DesktopTaskStatusSource;
class DesktopUpdater;
class ErrorReportConsent;
struct DesktopAppServices;
struct DesktopSettingsPageInputs;
struct SessionsPageInputs;

// The user's update check wherever the window is: the updater's own answer
// when it runs, else the note `unavailableText` in a snack bar.
QCoro::Task<void> runDesktopUpdateCheck(DesktopSnackBarHost& messages, QString unavailableText,
                                        DesktopUpdater* updater);

// The root view of the application, made once by start-up with the long-lived
// services: the theme, the catalogue of the language in effect (switched live
// for every screen and the native menus), the application menu, the snack-bar
// host of the window and the sign-in gate, which shows the navigation shell
// only to a signed-in member. It reports the gate and the dialogs open over
// the window as the current route of error reports, asks before quitting
// while work would be cut off, and after its first frame asks for the error
// report consent when no answer was stored.
class QuorvaneDesktopApp : public QWidget {
  Q_OBJECT

 public:
  // Without a messenger (a view outside the host) there is no application menu; without a task centre
  // nothing runs that quitting could cut off.
  QuorvaneDesktopApp(const DesktopAppServices& services, channels::BinaryMessenger* messenger,
                     QWidget* parent = nullptr, DesktopRootTaskCentre* taskCentre = nullptr);
  ~QuorvaneDesktopApp() override;

  // The shell while a member is signed in, else null.
  DesktopShell* shell() const;
  DesktopAuthGate* gate() const { return gate_; }
  // Wraps the gate: the space bar's play and pause for every playable view under it.
  DesktopSpacePlayPause* spacePlayPause() const { return spacePlayPause_; }
  account::DesktopAuthViewModel& auth() const { return *auth_; }
  DesktopMenuBar* menuBar() const { return menuBar_; }
  const DesktopCurrentRoute& currentRoute() const { return currentRoute_; }
  DesktopModalRouteObserver& modalRoutes() const { return *modalRoutes_; }

  // Notes over the whole window, whatever the gate shows (the settings page's results too).
  DesktopSnackBarHost& messages() const { return *messages_; }

  settings::AppLanguagePreference languagePreference() const { return languagePreference_; }
  // Stores a new language and puts it in effect on every screen and the native menus at once. The one
  // in effect saves nothing; a refused save fails with its error and keeps the language.
  QCoro::Task<void> setLanguagePreference(settings::AppLanguagePreference preference);

  // The user's update check, from the menu, the shell or the sign-in page.
  void checkForUpdates();

  // The exit guard's question: true means quit. Without a window context (before it is shown, after it
  // is gone) or a task centre, nothing is asked.
  QCoro::Task<bool> confirmExit(DesktopExitReason reason);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  DesktopShell* buildShell(QWidget* parent);
  DesktopSettingsPageInputs settingsPageInputs();
  SessionsPageInputs sessionsPageInputs(DesktopShell& shell);
  void onAuthChanged();
  // The route and the menu follow what the gate shows.
  void followGate();
  bool showsWorkspace() const;
  void updateMenu();
  void openSettings();
  void openBackgroundTasks();
  void applyLanguage();

  DesktopCurrentRoute currentRoute_;
  // How other screens ask the sessions page to open a session; outlives the shells built on it.
  DesktopSessionsNavigator sessionsNavigator_;
  // The one import dialog a press of "Import session" opens.
  DesktopSessionImportCommand sessionImport_;
  AppLifecycleReport lifecycleReport_;
  std::shared_ptr<ErrorReportConsent> errorReportConsent_;
  DesktopUpdater* updater_ = nullptr;
  DesktopShellLayoutStore* layoutStore_ = nullptr;
  DesktopExitGuard* exitGuard_ = nullptr;
  DesktopRootTaskCentre* taskCentre_ = nullptr;
  // The task centre's status for the shell's status bar and sidebar badge; made with the first shell.
  DesktopTaskStatusSource* taskStatus_ = nullptr;
  DesktopAppVersion appVersion_;
  settings::AppLanguagePreference languagePreference_;
  std::function<void(settings::AppLanguagePreference)> saveLanguagePreference_;
  bool askedAfterFirstFrame_ = false;
  bool wasSignedIn_ = false;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<account::DesktopAuthViewModel> auth_;
  DesktopModalRouteObserver* modalRoutes_ = nullptr;
  DesktopSnackBarHost* messages_ = nullptr;
  DesktopAuthGate* gate_ = nullptr;
  DesktopSpacePlayPause* spacePlayPause_ = nullptr;
  DesktopMenuBar* menuBar_ = nullptr;
  const DesktopAppServices* services_;
  // Made on the first report, over the diagnostic log.
  std::shared_ptr<bug_report::BugReportPackageBuilder> bugReportBuilder_;
};

}  // namespace quorvane::desktop
