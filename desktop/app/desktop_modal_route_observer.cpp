/*
 * Keeps a list of the windows open over the main window and reports the newest one's label to the
 * current route. An application-wide event filter watches for shows and hides: push puts a shown
 * window at the end of the list, and remove takes out a hidden or destroyed one. A change to the
 * list ends in report, so closing the newest window brings back the label of the one before it.
 * The filter only observes, and events go on to their receivers.
 */
#include "desktop/app/desktop_modal_route_observer.h"

#include <QApplication>
#include <QEvent>
#include <QRegularExpression>
#include <algorithm>

#include "desktop/shell/desktop_current_route.h"

namespace quorvane::desktop {

DesktopModalRouteObserver::DesktopModalRouteObserver(QWidget& mainWindow, DesktopCurrentRoute& route)
    : QObject(&mainWindow), mainWindow_(&mainWindow), route_(route) {
  if (qApp != nullptr) qApp->installEventFilter(this);
}

DesktopModalRouteObserver::~DesktopModalRouteObserver() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

std::string DesktopModalRouteObserver::routeLabel(const QObject& window) {
  static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  const QString name = window.objectName();
  if (!name.isEmpty() && identifier.match(name).hasMatch()) return name.toStdString();
  std::string kind = window.metaObject()->className();
  // Template arguments go first, since they may hold a scope of their own: a::Box<b::Item> becomes
  // a::Box and then Box, where the other order would leave Item>.
  if (const auto angle = kind.find('<'); angle != std::string::npos) kind.erase(angle);
  if (const auto scope = kind.rfind("::"); scope != std::string::npos) kind.erase(0, scope + 2);
  return kind;
}

std::vector<QWidget*> DesktopModalRouteObserver::routes() const {
  std::vector<QWidget*> open;
  for (const auto& window : routes_) {
    if (window) open.push_back(window);
  }
  return open;
}

// A window of its own over the main window: a dialog or window whose parent chain reaches it.
bool DesktopModalRouteObserver::counts(const QWidget& widget) const {
  if (mainWindow_ == nullptr || !widget.isWindow() || &widget == mainWindow_->window()) return false;
  switch (widget.windowType()) {
    case Qt::Dialog:
    case Qt::Window:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool: break;
    default: return false;
  }
  // The parent chain crosses window borders, so a dialog opened from another dialog counts too
  // when that one hangs below the main window.
  for (const QWidget* parent = widget.parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (parent->window() == mainWindow_->window()) return true;
  }
  return false;
}

bool DesktopModalRouteObserver::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  switch (event->type()) {
    case QEvent::Show: {
      auto* widget = static_cast<QWidget*>(watched);
      if (counts(*widget)) push(widget);
      break;
    }
    case QEvent::Hide:
      remove(watched);
      break;
    default: break;
  }
  return false;
}

void DesktopModalRouteObserver::push(QWidget* window) {
  // Showing a listed window again must not list it twice; it moves to the end as the newest.
  remove(window);
  routes_.emplace_back(window);
  // A window destroyed while shown sends no hide event.
  // (A member function, since Qt refuses a unique connection to a lambda and would make none at all.)
  connect(window, &QObject::destroyed, this, &DesktopModalRouteObserver::forgetDestroyed, Qt::UniqueConnection);
  report();
}

void DesktopModalRouteObserver::forgetDestroyed(QObject* window) { remove(window); }

void DesktopModalRouteObserver::remove(const QObject* window) {
  const auto before = routes_.size();
  // When destroyed is emitted, the QPointers to that window are already null, so the null test is
  // what takes it out.
  std::erase_if(routes_, [window](const QPointer<QWidget>& route) { return route.isNull() || route == window; });
  if (routes_.size() != before) report();
}

void DesktopModalRouteObserver::report() {
  const auto open = routes();
  route_.showOverlay(open.empty() ? std::nullopt : std::optional<std::string>(routeLabel(*open.back())));
}

}  // namespace quorvane::desktop
