/*
 * Holds the breadcrumb, actions, inspector hosts and Escape handler of one destination and emits
 * changed() when the visible part differs. Pages push state in through setWorkspace and the host
 * calls, and listeners read it back through the getters. Escape runs the other way: goUp asks the
 * interceptor, then taps the parent segment. Once dispose() has run, the mutators and goUp do
 * nothing.
 */
#include "desktop/shell/desktop_workspace_controller.h"

#include "desktop/widgets/frame_deferred_publisher.h"

namespace quorvane::desktop {
namespace {

// A static list, so segments() can return a reference even when no breadcrumb is held.
const std::vector<DesktopBreadcrumbSegment>& emptySegments() {
  static const std::vector<DesktopBreadcrumbSegment> empty;
  return empty;
}

// std::function has no equality, so callbacks count only as present or absent.
bool sameSegments(const std::vector<DesktopBreadcrumbSegment>& a, const std::vector<DesktopBreadcrumbSegment>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].label != b[i].label || static_cast<bool>(a[i].onTap) != static_cast<bool>(b[i].onTap)) return false;
  }
  return true;
}

bool sameActions(const std::vector<DesktopWorkspaceAction>& a, const std::vector<DesktopWorkspaceAction>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].label != b[i].label || a[i].icon != b[i].icon || a[i].filled != b[i].filled ||
        a[i].outlined != b[i].outlined ||
        static_cast<bool>(a[i].onPressed) != static_cast<bool>(b[i].onPressed)) {
      return false;
    }
  }
  return true;
}

}  // namespace

DesktopBreadcrumb makeBreadcrumb(std::vector<DesktopBreadcrumbSegment> segments) {
  return std::make_shared<const std::vector<DesktopBreadcrumbSegment>>(std::move(segments));
}

DesktopWorkspaceController::DesktopWorkspaceController(ObservableFlag& inspectorCollapsed, QObject* parent)
    : QObject(parent), inspectorCollapsed_(inspectorCollapsed) {}

const std::vector<DesktopBreadcrumbSegment>& DesktopWorkspaceController::segments() const {
  return segments_ ? *segments_ : emptySegments();
}

void DesktopWorkspaceController::setWorkspace(DesktopBreadcrumb segments, std::vector<DesktopWorkspaceAction> actions) {
  if (disposed_) return;
  const auto& next = segments ? *segments : emptySegments();
  // Compare before the moves below, which overwrite the old lists and empty the arguments.
  const bool differs = !sameSegments(this->segments(), next) || !sameActions(actions_, actions);
  // Stored even when nothing visible differs, so that new callbacks replace old ones without a
  // signal.
  segments_ = std::move(segments);
  actions_ = std::move(actions);
  if (differs) emit changed();
}

void DesktopWorkspaceController::addInspectorHost(const QObject* host) {
  runAfterFrame(this, [this, host] { applyHostChange(host, true); });
}

void DesktopWorkspaceController::removeInspectorHost(const QObject* host) {
  runAfterFrame(this, [this, host] { applyHostChange(host, false); });
}

void DesktopWorkspaceController::applyHostChange(const QObject* host, bool add) {
  if (disposed_) return;
  const bool before = hasInspector();
  if (add) {
    inspectorHosts_.insert(host);
  } else {
    inspectorHosts_.erase(host);
  }
  // Only the first host in and the last one out signal; going from one host to two stays silent.
  if (hasInspector() != before) emit changed();
}

void DesktopWorkspaceController::setEscapeInterceptor(const QObject* owner, std::function<bool()> interceptor) {
  if (disposed_) return;
  interceptorOwner_ = interceptor ? owner : nullptr;
  interceptor_ = std::move(interceptor);
}

void DesktopWorkspaceController::clearEscapeInterceptor(const QObject* owner) {
  // A former owner clearing late must not remove a handler that another owner has since set.
  if (interceptorOwner_ == owner) setEscapeInterceptor(nullptr, nullptr);
}

bool DesktopWorkspaceController::hasEscapeInterceptor(const QObject* owner) const {
  return interceptor_ && interceptorOwner_ == owner;
}

bool DesktopWorkspaceController::goUp(bool leaveModeFirst) {
  if (disposed_) return false;
  if (leaveModeFirst && interceptor_) {
    // Call a copy, since the handler may replace or clear interceptor_ while it runs.
    auto interceptor = interceptor_;
    if (interceptor()) return true;
  }
  // Hold the list: the tap may publish a new breadcrumb.
  const auto list = segments_;
  // The last segment is the current page: with three segments, index 1 is tapped; with one there
  // is no parent.
  if (!list || list->size() < 2) return false;
  const auto& parent = (*list)[list->size() - 2];
  if (!parent.onTap) return false;
  parent.onTap();
  return true;
}

void DesktopWorkspaceController::dispose() {
  disposed_ = true;
  disconnect(this, &DesktopWorkspaceController::changed, nullptr, nullptr);
}

}  // namespace quorvane::desktop
