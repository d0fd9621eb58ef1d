#pragma once

#include <QWidget>

#include "desktop/shell/desktop_workspace_controller.h"

namespace quorvane::desktop {

// Holds one destination's page and gives everything inside it the
// destination's workspace controller.
class DesktopWorkspaceScope : public QWidget {
  Q_OBJECT

 public:
  DesktopWorkspaceScope(DesktopWorkspaceController& controller, QWidget* page, QWidget* parent = nullptr);

  DesktopWorkspaceController& controller() const { return controller_; }
  QWidget* page() const { return page_; }

  // The controller of the nearest scope around widget, or nullptr.
  static DesktopWorkspaceController* maybeOf(const QWidget* widget);

 private:
  DesktopWorkspaceController& controller_;
  QWidget* page_;
};

}  // namespace quorvane::desktop
