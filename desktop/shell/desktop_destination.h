#pragma once

#include <array>
#include <string>

#include "desktop/shell/shell_texts.h"

namespace quorvane::desktop {

// The shell's destinations, in sidebar, page-stack and controller order.
enum class DesktopDestination { sessions, layouts, community, tasks, settings };

inline constexpr std::array<DesktopDestination, 5> kDesktopDestinations = {
    DesktopDestination::sessions, DesktopDestination::layouts, DesktopDestination::community,
    DesktopDestination::tasks, DesktopDestination::settings};

inline int indexOf(DesktopDestination d) { return static_cast<int>(d); }

// The name reported to the current-route label ("sessions", "tasks", …).
std::string destinationName(DesktopDestination d);

// The destination's title in the sidebar and the toolbar.
QString destinationTitle(DesktopDestination d, const ShellTexts& texts);

}  // namespace quorvane::desktop
