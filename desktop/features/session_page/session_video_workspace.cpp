#include "desktop/features/session_page/session_video_workspace.h"

namespace quorvane::desktop {

const char* sessionVideoWorkspaceTabName(SessionVideoWorkspaceTab tab) {
  switch (tab) {
    case SessionVideoWorkspaceTab::view: return "view";
    case SessionVideoWorkspaceTab::sync: return "sync";
    case SessionVideoWorkspaceTab::manage: return "manage";
    case SessionVideoWorkspaceTab::exportTab: return "export";
  }
  return "view";
}

void InterimSessionVideoSectionController::setMode(SessionVideoWorkspaceTab tab) {
  if (tab == mode_) return;
  mode_ = tab;
  emit modeChanged();
}

bool InterimSessionVideoSectionController::selectWorkspaceTab(SessionVideoWorkspaceTab tab) {
  if (tab == SessionVideoWorkspaceTab::sync) return false;
  setMode(tab);
  return true;
}

}  // namespace quorvane::desktop
