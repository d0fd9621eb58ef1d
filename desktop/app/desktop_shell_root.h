#pragma once

#include <QWidget>
#include <memory>

#include "desktop/platform/app_lifecycle_report.h"

#include "core/platform/channels/binary_messenger.h"
#include "desktop/shell/desktop_current_route.h"

namespace quorvane::desktop {

class DesktopMenuBar;
class DesktopShell;
class ErrorReportConsent;
}  // namespace quorvane::desktop
namespace quorvane::bug_report {
class BugReportPackageBuilder;
}  // namespace quorvane::bug_report
namespace quorvane::desktop {
struct DesktopAppServices;

// The root view that start-up hands its services to: the theme, the
// catalogue of the stored language, the application menu and the navigation
// shell. Until the sign-in gate exists, it shows the shell directly and the
// menu offers the signed-in entries. While it lives it keeps the lifecycle
// report tag current; after its first frame it asks for the error report
// consent when no answer was stored.
class DesktopShellRoot : public QWidget {
  Q_OBJECT

 public:
  // Without a messenger (a view outside the host) there is no application menu.
  DesktopShellRoot(const DesktopAppServices& services, channels::BinaryMessenger* messenger,
                   QWidget* parent = nullptr);

  DesktopShell* shell() const { return shell_; }
  DesktopMenuBar* menuBar() const { return menuBar_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DesktopCurrentRoute currentRoute_;
  AppLifecycleReport lifecycleReport_;
  std::shared_ptr<ErrorReportConsent> errorReportConsent_;
  bool askedAfterFirstFrame_ = false;
  // Made on the first report, over the diagnostic log.
  std::shared_ptr<bug_report::BugReportPackageBuilder> bugReportBuilder_;
  DesktopShell* shell_ = nullptr;
  DesktopMenuBar* menuBar_ = nullptr;
};

}  // namespace quorvane::desktop
