#pragma once

#include <QWidget>

#include "desktop/shell/desktop_current_route.h"

namespace quorvane::desktop {

class DesktopShell;
struct DesktopAppServices;

// The root view that start-up hands its services to: the theme, the
// catalogue of the stored language, and the navigation shell. Until the
// sign-in gate exists, it shows the shell directly.
class DesktopShellRoot : public QWidget {
  Q_OBJECT

 public:
  DesktopShellRoot(const DesktopAppServices& services, QWidget* parent = nullptr);

  DesktopShell* shell() const { return shell_; }

 private:
  DesktopCurrentRoute currentRoute_;
  DesktopShell* shell_ = nullptr;
};

}  // namespace quorvane::desktop
