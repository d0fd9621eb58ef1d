/*
 * Maps each shell destination to a fixed name that does not depend on language and to a title
 * taken from the translated texts.
 */
#include "desktop/shell/desktop_destination.h"

namespace quorvane::desktop {

std::string destinationName(DesktopDestination d) {
  switch (d) {
    case DesktopDestination::sessions: return "sessions";
    case DesktopDestination::layouts: return "layouts";
    case DesktopDestination::community: return "community";
    case DesktopDestination::tasks: return "tasks";
    case DesktopDestination::settings: return "settings";
  }
  // Reached only by a value outside the enum, which then counts as sessions.
  return "sessions";
}

QString destinationTitle(DesktopDestination d, const ShellTexts& texts) {
  switch (d) {
    case DesktopDestination::sessions: return texts.navSessions();
    case DesktopDestination::layouts: return texts.navLayouts();
    case DesktopDestination::community: return texts.navCommunity();
    case DesktopDestination::tasks: return texts.desktopNavBackgroundTasks();
    case DesktopDestination::settings: return texts.navSettings();
  }
  // Such a value has no title, unlike its name, which falls back to sessions.
  return {};
}

}  // namespace quorvane::desktop
