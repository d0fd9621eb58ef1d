#pragma once

#include <QPointer>
#include <QWidget>

#include "desktop/shell/desktop_workspace_controller.h"

namespace quorvane::desktop {

// Wraps a page's content and publishes the page's breadcrumb and actions to
// the workspace controller of its destination: once placed, after the current
// frame; a later change at once. When the trail goes away it clears the
// toolbar, unless another trail has published in the meantime.
class DesktopWorkspaceTrail : public QWidget {
  Q_OBJECT

 public:
  DesktopWorkspaceTrail(DesktopBreadcrumb segments, std::vector<DesktopWorkspaceAction> actions, QWidget* child,
                        QWidget* parent = nullptr);
  ~DesktopWorkspaceTrail() override;

  // A new breadcrumb or new actions (for example new callbacks): published at once when the trail is placed
  // and no frame is being built, else after the frame.
  void setTrail(DesktopBreadcrumb segments, std::vector<DesktopWorkspaceAction> actions = {});

 protected:
  bool event(QEvent* event) override;

 private:
  void lookUpController();
  void requestPublish();

  DesktopBreadcrumb segments_;
  std::vector<DesktopWorkspaceAction> actions_;
  QPointer<DesktopWorkspaceController> controller_;
  bool publishPending_ = false;
};

}  // namespace quorvane::desktop
