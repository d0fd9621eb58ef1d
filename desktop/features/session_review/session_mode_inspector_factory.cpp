/*
 * Turns the page's loosely typed inputs into a Sync or Manage pane. The returned function captures
 * nothing and does its checks on each call, so one factory serves for repeated mode changes.
 */
#include "desktop/features/session_review/session_mode_inspector_factory.h"

#include "desktop/features/session_review/session_manage_inspector.h"
#include "desktop/features/session_review/session_sync_inspector.h"

namespace quorvane::desktop {

SessionModeInspectorFactory makeSessionModeInspectorFactory() {
  return [](const SessionModeInspectorInputs& in, QWidget* parent) -> QWidget* {
    auto* controller = qobject_cast<SessionVideoSectionController*>(in.controller);
    // Null for a missing controller as well as for one of another class. The session is checked
    // here because the sync case dereferences it.
    if (!controller || !in.session) return nullptr;
    // A failed cast is passed on: both panes can receive a null view model.
    auto* viewModel = qobject_cast<SessionVideoViewModel*>(in.viewModel);
    switch (in.mode) {
      case SessionVideoWorkspaceTab::sync: {
        SessionSyncInspectorInputs inputs{*in.session, viewModel, controller, in.onDone};
        auto* pane = new SessionSyncInspector(std::move(inputs), parent);
        pane->setObjectName(QStringLiteral("desktop-session-sync-inspector"));
        return pane;
      }
      case SessionVideoWorkspaceTab::manage: {
        SessionManageInspectorInputs inputs{viewModel, controller, in.onAlignClip};
        auto* pane = new SessionManageInspector(std::move(inputs), parent);
        pane->setObjectName(QStringLiteral("desktop-session-manage-inspector"));
        return pane;
      }
      default: return nullptr;
    }
  };
}

}  // namespace quorvane::desktop
