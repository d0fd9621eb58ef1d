/*
 * Wraps a page in a margin-free layout and finds, from a widget, the controller of the scope
 * around it by walking up the parent chain.
 */
#include "desktop/shell/desktop_workspace_scope.h"

#include <QVBoxLayout>

namespace quorvane::desktop {

DesktopWorkspaceScope::DesktopWorkspaceScope(DesktopWorkspaceController& controller, QWidget* page, QWidget* parent)
    : QWidget(parent), controller_(controller), page_(page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
}

DesktopWorkspaceController* DesktopWorkspaceScope::maybeOf(const QWidget* widget) {
  // Starts at widget itself, so a scope finds its own controller.
  for (auto* w = widget; w != nullptr; w = w->parentWidget()) {
    if (const auto* scope = qobject_cast<const DesktopWorkspaceScope*>(w)) return &scope->controller();
  }
  return nullptr;
}

}  // namespace quorvane::desktop
