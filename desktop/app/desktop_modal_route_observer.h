#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::desktop {

class DesktopCurrentRoute;

// Tells error reports which dialog or window is open over the main window.
// It watches the whole application: a window whose parent chain reaches the
// main window joins the list when it is shown and leaves it when it is hidden
// or destroyed; the newest one is the overlay of the current route, none once
// the list is empty. Menus, tooltips and other pop-ups do not count.
class DesktopModalRouteObserver : public QObject {
  Q_OBJECT

 public:
  // `mainWindow` is what the overlays open over; the observer lives as its child.
  DesktopModalRouteObserver(QWidget& mainWindow, DesktopCurrentRoute& route);
  ~DesktopModalRouteObserver() override;

  // The label of a window: its object name when it reads as an identifier, else its class name without
  // namespace or template arguments.
  static std::string routeLabel(const QObject& window);

  // The open overlays, oldest first.
  std::vector<QWidget*> routes() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool counts(const QWidget& widget) const;
  void push(QWidget* window);
  void remove(const QObject* window);
  void forgetDestroyed(QObject* window);
  void report();

  QPointer<QWidget> mainWindow_;
  DesktopCurrentRoute& route_;
  std::vector<QPointer<QWidget>> routes_;
};

}  // namespace quorvane::desktop
