#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "desktop/theme/desktop_icons.h"
#include "desktop/widgets/observable_flag.h"

namespace quorvane::desktop {

// One level of a page's breadcrumb; a segment with a tap action links back to that level.
struct DesktopBreadcrumbSegment {
  QString label;
  std::function<void()> onTap;
};

// A page's breadcrumb. Trails publish a shared list so that the controller can
// tell whether the list it holds is still the very one a trail published.
using DesktopBreadcrumb = std::shared_ptr<const std::vector<DesktopBreadcrumbSegment>>;

DesktopBreadcrumb makeBreadcrumb(std::vector<DesktopBreadcrumbSegment> segments);

// A button a page puts in the toolbar. Without a press callback it is shown disabled.
struct DesktopWorkspaceAction {
  QString id;
  QString label;
  DesktopIconName icon = DesktopIconName::settings;
  std::function<void()> onPressed;
  bool filled = false;
  bool outlined = false;
};

// What the toolbar shows for one destination: the page's breadcrumb and
// actions, whether a workbench with an inspector is on the page, and what
// Escape does. The shell makes one per destination and keeps it for its life.
class DesktopWorkspaceController : public QObject {
  Q_OBJECT

 public:
  explicit DesktopWorkspaceController(ObservableFlag& inspectorCollapsed, QObject* parent = nullptr);

  // Stores the page's breadcrumb and actions; listeners hear of it only when
  // labels, link-ness, ids, icons, flags or the presence of callbacks changed.
  void setWorkspace(DesktopBreadcrumb segments, std::vector<DesktopWorkspaceAction> actions = {});

  const std::vector<DesktopBreadcrumbSegment>& segments() const;
  // The list as published, for identity checks.
  const DesktopBreadcrumb& segmentList() const { return segments_; }
  const std::vector<DesktopWorkspaceAction>& actions() const { return actions_; }

  ObservableFlag& inspectorCollapsed() const { return inspectorCollapsed_; }
  bool hasInspector() const { return !inspectorHosts_.empty(); }
  // Registered after the current frame, so that a page being built never
  // makes the shell rebuild during that build.
  void addInspectorHost(const QObject* host);
  void removeInspectorHost(const QObject* host);

  // The page's own Escape handling, answering whether it used the key. The
  // owner identifies the handler: one interceptor per owner object.
  void setEscapeInterceptor(const QObject* owner, std::function<bool()> interceptor);
  void clearEscapeInterceptor(const QObject* owner);
  bool hasEscapeInterceptor(const QObject* owner) const;

  // Escape: the page's interceptor first (when leaveModeFirst), then one level
  // up the breadcrumb. Answers whether the key was used.
  bool goUp(bool leaveModeFirst = true);

  void dispose();
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  void applyHostChange(const QObject* host, bool add);

  ObservableFlag& inspectorCollapsed_;
  DesktopBreadcrumb segments_;
  std::vector<DesktopWorkspaceAction> actions_;
  std::set<const QObject*> inspectorHosts_;
  const QObject* interceptorOwner_ = nullptr;
  std::function<bool()> interceptor_;
  bool disposed_ = false;
};

}  // namespace quorvane::desktop
