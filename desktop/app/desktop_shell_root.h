#pragma once

#include <QWidget>
#include <memory>

#include "desktop/platform/app_lifecycle_report.h"
#include "desktop/platform/desktop_app_version.h"

#include "core/platform/channels/binary_messenger.h"
#include "desktop/shell/desktop_current_route.h"

namespace quorvane::account {
class DesktopAuthViewModel;
}

namespace quorvane::desktop {

class DesktopAuthGate;
class DesktopMenuBar;
class DesktopShell;
class DesktopSnackBarHost;
class ErrorReportConsent;
struct DesktopAppServices;

// The root view that start-up hands its services to: the theme, the
// catalogue of the stored language, the application menu and the sign-in
// gate, which shows the navigation shell only to a signed-in member. The menu
// offers settings, background tasks and sign-out only while one is. While it
// lives it keeps the lifecycle report tag current; after its first frame it
// asks for the error report consent when no answer was stored.
class DesktopShellRoot : public QWidget {
  Q_OBJECT

 public:
  // Without a messenger (a view outside the host) there is no application menu.
  DesktopShellRoot(const DesktopAppServices& services, channels::BinaryMessenger* messenger,
                   QWidget* parent = nullptr);
  ~DesktopShellRoot() override;

  // The shell while a member is signed in, else null.
  DesktopShell* shell() const;
  DesktopAuthGate* gate() const { return gate_; }
  account::DesktopAuthViewModel& auth() const { return *auth_; }
  DesktopMenuBar* menuBar() const { return menuBar_; }
  // Notes over the whole window, whatever the gate shows.
  DesktopSnackBarHost& messages() const { return *messages_; }

  // The user's update check, from the menu, the shell or the sign-in page.
  void checkForUpdates();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DesktopShell* buildShell(QWidget* parent);
  void updateMenu();

  DesktopCurrentRoute currentRoute_;
  AppLifecycleReport lifecycleReport_;
  std::shared_ptr<ErrorReportConsent> errorReportConsent_;
  class DesktopUpdater* updater_ = nullptr;
  class DesktopShellLayoutStore* layoutStore_ = nullptr;
  DesktopAppVersion appVersion_;
  bool askedAfterFirstFrame_ = false;
  std::unique_ptr<account::DesktopAuthViewModel> auth_;
  DesktopSnackBarHost* messages_ = nullptr;
  DesktopAuthGate* gate_ = nullptr;
  DesktopMenuBar* menuBar_ = nullptr;
};

}  // namespace quorvane::desktop
