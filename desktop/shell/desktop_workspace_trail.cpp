#include "desktop/shell/desktop_workspace_trail.h"

#include <QEvent>
#include <QVBoxLayout>

#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/widgets/frame_deferred_publisher.h"

namespace quorvane::desktop {

DesktopWorkspaceTrail::DesktopWorkspaceTrail(DesktopBreadcrumb segments, std::vector<DesktopWorkspaceAction> actions,
                                             QWidget* child, QWidget* parent)
    : QWidget(parent), segments_(segments ? std::move(segments) : makeBreadcrumb({})), actions_(std::move(actions)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child != nullptr) layout->addWidget(child);
  lookUpController();
}

DesktopWorkspaceTrail::~DesktopWorkspaceTrail() {
  if (!controller_) return;
  // Cleared after the frame, and only when no other trail has published since.
  QPointer<DesktopWorkspaceController> controller = controller_;
  const DesktopBreadcrumb published = segments_;
  runAfterFrame(controller.data(), [controller, published] {
    if (controller && controller->segmentList() == published) controller->setWorkspace(makeBreadcrumb({}), {});
  });
}

void DesktopWorkspaceTrail::setTrail(DesktopBreadcrumb segments, std::vector<DesktopWorkspaceAction> actions) {
  segments_ = segments ? std::move(segments) : makeBreadcrumb({});
  actions_ = std::move(actions);
  // A placed trail changes the toolbar in the same step as the page under it, so that no picture pairs the
  // page with the breadcrumb it had before; while views are being built it waits for the frame.
  if (controller_ && !FrameScope::active()) {
    controller_->setWorkspace(segments_, actions_);
    return;
  }
  requestPublish();
}

bool DesktopWorkspaceTrail::event(QEvent* event) {
  // A page is often built before it is placed in its destination's scope.
  if (event->type() == QEvent::ParentChange || (event->type() == QEvent::Show && !controller_)) lookUpController();
  return QWidget::event(event);
}

void DesktopWorkspaceTrail::lookUpController() {
  controller_ = DesktopWorkspaceScope::maybeOf(this);
  requestPublish();
}

void DesktopWorkspaceTrail::requestPublish() {
  if (publishPending_) return;
  publishPending_ = true;
  runAfterFrame(this, [this] {
    publishPending_ = false;
    if (controller_) controller_->setWorkspace(segments_, actions_);
  });
}

}  // namespace quorvane::desktop
