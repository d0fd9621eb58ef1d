#pragma once

#include <vector>

#include "runner/menus/desktop_menu_template.h"

class QWidget;

namespace quorvane::host {

// The host's menus after the application menu, with their English start-up
// titles: Edit (on the focused text), View (full screen) and Window.
std::vector<MenuItemTemplate> hostStandardMenus(QWidget& window);

}  // namespace quorvane::host
