/*
 * Builds the Edit, View and Window menus as template values whose actions are closures. Edit
 * entries look up the focused widget when they run and call a slot on it by name, so they need no
 * link to the window. View and Window entries act on the window passed in, through a guarded
 * pointer taken when the menus are built.
 */
#include "runner/menus/host_menu_layout.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "runner/menus/desktop_menu_localization_controller.h"

namespace quorvane::host {
namespace {

// Text widgets (line edits, text edits) have these slots; another focused widget ignores the command.
MenuItemTemplate editCommand(const char* title, const char* identifier, const char* slot, QKeySequence keys) {
  MenuItemTemplate item;
  item.title = QString::fromLatin1(title);
  item.identifier = QString::fromLatin1(identifier);
  item.shortcut = std::move(keys);
  // The focused text widget already handles these keys; the entries show them.
  item.shortcutShownOnly = true;
  // Captures the bare pointer, not a copy of the text, so the slot name must outlive the item; the
  // callers below pass string literals.
  item.action = [slot] {
    if (QWidget* focused = QApplication::focusWidget()) QMetaObject::invokeMethod(focused, slot);
  };
  return item;
}

// Sets no action and no shortcut: the entry only opens its children.
MenuItemTemplate submenuItem(const char* title, const char* identifier, std::vector<MenuItemTemplate> items) {
  MenuItemTemplate item;
  item.title = QString::fromLatin1(title);
  item.identifier = QString::fromLatin1(identifier);
  item.hasSubmenu = true;
  item.submenu = std::move(items);
  return item;
}

// Leaves shortcutShownOnly at its default, unlike editCommand. An empty key sequence, as Zoom
// passes, means no shortcut.
MenuItemTemplate windowCommand(const char* title, const char* identifier, QKeySequence keys,
                               std::function<void()> action) {
  MenuItemTemplate item;
  item.title = QString::fromLatin1(title);
  item.identifier = QString::fromLatin1(identifier);
  item.shortcut = std::move(keys);
  item.action = std::move(action);
  return item;
}

}  // namespace

std::vector<MenuItemTemplate> hostStandardMenus(QWidget& window) {
  // The pointer turns null when the widget is destroyed, so an entry run after that does nothing.
  QPointer<QWidget> target(&window);
  // Takes a plain function pointer, so the lambdas passed below cannot capture; they reach the
  // window through their argument.
  const auto onWindow = [target](void (*apply)(QWidget&)) {
    return [target, apply] {
      if (target) apply(*target);
    };
  };
  // Enter Full Screen flips only the full-screen bit: a maximised window that enters and leaves
  // full screen is maximised again.
  return {
      submenuItem("Edit", "com.quorvane.desktop.menu.edit",
                  {editCommand("Undo", "undo", "undo", QKeySequence::Undo),
                   editCommand("Redo", "redo", "redo",
                               QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z))),
                   MenuItemTemplate::separatorItem(), editCommand("Cut", "cut", "cut", QKeySequence::Cut),
                   editCommand("Copy", "copy", "copy", QKeySequence::Copy),
                   editCommand("Paste", "paste", "paste", QKeySequence::Paste),
                   editCommand("Select All", "selectAll", "selectAll", QKeySequence::SelectAll)}),
      submenuItem(
          "View", "com.quorvane.desktop.menu.view",
          {windowCommand("Enter Full Screen", "toggleFullScreen", QKeySequence(Qt::Key_F11),
                         onWindow([](QWidget& w) { w.setWindowState(w.windowState() ^ Qt::WindowFullScreen); }))}),
      submenuItem("Window", DesktopMenuLocalizationController::kWindowIdentifier,
                  {windowCommand("Minimize",
                                 "performMiniaturize:", QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_M)),
                                 onWindow([](QWidget& w) { w.showMinimized(); })),
                   windowCommand("Zoom", "performZoom:", QKeySequence(), onWindow([](QWidget& w) {
                                   if (w.isMaximized()) {
                                     w.showNormal();
                                   } else {
                                     w.showMaximized();
                                   }
                                 }))}),
  };
}

}  // namespace quorvane::host
