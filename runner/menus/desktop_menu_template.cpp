/*
 * Turns start-up templates into live Qt menus, descending into submenus as deep as the layout
 * goes. The templates are only read, so one layout can be built from repeatedly.
 */
#include "runner/menus/desktop_menu_template.h"

#include <QMenu>
#include <QMenuBar>

namespace quorvane::host {
namespace {

void fillMenu(QMenu& menu, const std::vector<MenuItemTemplate>& items) {
  for (const auto& item : items) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    if (item.hasSubmenu) {
      QMenu* sub = menu.addMenu(item.title);
      sub->setObjectName(item.identifier);
      // Retitling looks entries up by their action's object name, so the submenu's action needs
      // the identifier too, not just the menu.
      sub->menuAction()->setObjectName(item.identifier);
      fillMenu(*sub, item.submenu);
      continue;
    }
    QAction* action = menu.addAction(item.title);
    action->setObjectName(item.identifier);
    action->setShortcut(item.shortcut);
    if (item.shortcutShownOnly) action->setShortcutContext(Qt::WidgetShortcut);
    // The connection holds its own copy of the callable, so the entry doesn't depend on its
    // template staying alive.
    if (item.action) QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
  }
}

}  // namespace

QMenu* appendMenu(QMenuBar& bar, const MenuItemTemplate& menu) {
  QMenu* live = bar.addMenu(menu.title);
  live->setObjectName(menu.identifier);
  live->menuAction()->setObjectName(menu.identifier);
  fillMenu(*live, menu.submenu);
  return live;
}

}  // namespace quorvane::host
