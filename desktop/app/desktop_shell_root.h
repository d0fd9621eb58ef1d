#pragma once

#include <QWidget>
#include <memory>

#include "desktop/platform/app_lifecycle_report.h"

#include "desktop/shell/desktop_current_route.h"

namespace quorvane::desktop {

class DesktopShell;
class ErrorReportConsent;
struct DesktopAppServices;

// The root view that start-up hands its services to: the theme, the
// catalogue of the stored language, and the navigation shell. Until the
// sign-in gate exists, it shows the shell directly. While it lives it keeps
// the lifecycle report tag current; after its first frame it asks for the
// error report consent when no answer was stored.
class DesktopShellRoot : public QWidget {
  Q_OBJECT

 public:
  DesktopShellRoot(const DesktopAppServices& services, QWidget* parent = nullptr);

  DesktopShell* shell() const { return shell_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DesktopCurrentRoute currentRoute_;
  AppLifecycleReport lifecycleReport_;
  std::shared_ptr<ErrorReportConsent> errorReportConsent_;
  bool askedAfterFirstFrame_ = false;
  DesktopShell* shell_ = nullptr;
};

}  // namespace quorvane::desktop
