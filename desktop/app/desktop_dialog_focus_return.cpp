#include "desktop/app/desktop_dialog_focus_return.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

DesktopDialogFocusReturn::DesktopDialogFocusReturn(QWidget& mainWindow) : QObject(&mainWindow), mainWindow_(&mainWindow) {
  if (qApp != nullptr) qApp->installEventFilter(this);
}

DesktopDialogFocusReturn::~DesktopDialogFocusReturn() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool DesktopDialogFocusReturn::opensOverMainWindow(const QWidget& widget) const {
  if (mainWindow_ == nullptr || !widget.isWindow() || &widget == mainWindow_->window()) return false;
  switch (widget.windowType()) {
    case Qt::Dialog:
    case Qt::Window:
    case Qt::Sheet:
    case Qt::Tool: break;
    default: return false;  // menus, tooltips and pop-ups hand the keyboard back themselves
  }
  for (const QWidget* parent = widget.parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (parent->window() == mainWindow_->window()) return true;
  }
  return false;
}

bool DesktopDialogFocusReturn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Hide || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (!opensOverMainWindow(*widget)) return false;
  QPointer<QWidget> opener = widget->parentWidget() ? widget->parentWidget()->window() : mainWindow_->window();
  // After the hide has run its course: the window system may still hand activation on by itself.
  QTimer::singleShot(0, this, [this, opener, closed = QPointer<QWidget>(widget)] { giveBack(opener, closed.data()); });
  return false;
}

void DesktopDialogFocusReturn::giveBack(QPointer<QWidget> opener, const QWidget* closed) {
  if (opener == nullptr || !opener->isVisible()) return;
  QWidget* active = QApplication::activeWindow();
  // Another window took the keyboard (a next dialog, the opener itself): leave it there.
  if (active != nullptr && active != closed) return;
  if (QApplication::activeModalWidget() != nullptr && QApplication::activeModalWidget() != opener) return;
  AppLog::of("desktop.window").debug("Keyboard given back to the window that opened a dialog.");
  opener->activateWindow();
}

}  // namespace quorvane::desktop
