#pragma once

#include <QKeySequence>
#include <QString>
#include <functional>
#include <vector>

class QMenu;
class QMenuBar;

namespace quorvane::host {

// One entry of a host menu as laid out at start-up: its English title (which is
// also its key in the title tables), its identifier, shortcut and behaviour, or
// a submenu. Fresh menus are made from these, so retitling a live menu never
// changes the layout they came from.
struct MenuItemTemplate {
  QString title;
  QString identifier;
  QKeySequence shortcut;
  std::function<void()> action;
  std::vector<MenuItemTemplate> submenu;
  // Shown beside the title but not bound: the focused widget handles the keys itself.
  bool shortcutShownOnly = false;
  bool separator = false;
  bool hasSubmenu = false;

  static MenuItemTemplate separatorItem() {
    MenuItemTemplate item;
    item.separator = true;
    return item;
  }
};

// A fresh top-level menu made from a template, appended to the bar.
QMenu* appendMenu(QMenuBar& bar, const MenuItemTemplate& menu);

}  // namespace quorvane::host
