#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "desktop/shell/desktop_current_route.h"
#include "desktop/shell/desktop_destination.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_shell_navigation.h"
#include "desktop/shell/desktop_shell_services.h"
#include "desktop/shell/desktop_status_bar.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "desktop/shell/shell_texts.h"
#include "desktop/widgets/desktop_snack_bar_host.h"
#include "desktop/widgets/observable_flag.h"
#include "desktop/widgets/unsaved_work_guard.h"

class QLabel;
class QStackedWidget;

namespace quorvane::desktop {

class DesktopShell;
class DesktopShellFrame;
class DesktopSidebar;
class DesktopToolbar;

// What the root view hands the shell once. Services that the build or the
// run lacks are null or empty.
struct DesktopShellInputs {
  std::shared_ptr<const l10n::AppLocalizations> localizations;  // English when absent
  DesktopCurrentRoute* currentRoute = nullptr;
  DesktopShellLayoutStore* layoutStore = nullptr;
  DesktopTaskStatusSource* tasks = nullptr;
  DesktopUpdateOfferSource* updater = nullptr;
  std::optional<DesktopAccount> account;
  std::function<void()> signOut;
  std::function<void()> reportBug;        // absent: no bug report button
  std::function<void()> checkForUpdates;  // absent: the build has no update feed
  DesktopStatusBar::VersionResolver resolveVersion;
  // Builds a destination's page at its first visit; null for a destination
  // whose page is not part of the application yet.
  std::function<QWidget*(DesktopDestination, DesktopShell&)> pageFactory;
  // Hands a session identifier to the sessions page.
  std::function<void(const QString&)> openSessionInSessions;
  // Awaited before the Sessions destination is shown for a session another destination opens: the sessions
  // page readies the session's page, so that the destination shows it from its first picture. Absent: none.
  std::function<QCoro::Task<void>(const QString&)> readySessionInSessions;
  // A press on the sidebar item of the destination already shown: its page goes back to its first level
  // (the library from a day, a session or a lap). Absent: the press does nothing.
  std::function<void(DesktopDestination)> returnToFirstLevel;
  // Where short notes show; null: over the shell itself.
  DesktopSnackBarHost* messages = nullptr;
};

// The frame of the main window once the member is signed in: the sidebar of
// five destinations, the toolbar with the breadcrumb and the page's actions,
// the page with its inspector, and the status bar. It owns which destination
// is shown, builds each page once at its first visit and keeps it, and binds
// the window-wide shortcuts.
class DesktopShell : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopShell(DesktopShellInputs inputs, QWidget* parent = nullptr);
  ~DesktopShell() override;

  // The one way to change destination; the unsaved-work guard may refuse.
  QCoro::Task<void> selectDestination(DesktopDestination destination);
  QCoro::Task<void> openSession(QString sessionId);
  void openBackgroundTasks();
  void toggleSidebar();
  void toggleInspector();
  void checkForUpdates();
  // A short note over the bottom of the window that goes away by itself.
  void showMessage(const QString& text);

  DesktopDestination currentDestination() const { return current_; }
  bool isMounted(DesktopDestination d) const { return mounted_.count(d) > 0; }
  DesktopWorkspaceController& controller(DesktopDestination d) const { return *controllers_[indexOf(d)]; }
  DesktopWorkspaceController& currentController() const { return controller(current_); }
  UnsavedWorkGuard& unsavedWorkGuard() { return guard_; }
  const DesktopShellNavigation& navigation() const { return navigation_; }
  const ShellTexts& texts() const { return texts_; }
  bool sidebarCollapsed() const { return sidebarCollapsed_; }
  double sidebarWidth() const { return sidebarWidth_; }
  bool inspectorCollapsed() const { return inspectorCollapsed_->value(); }

  // The page of a mounted destination (nullptr before its first visit).
  QWidget* page(DesktopDestination d) const;
  DesktopToolbar* toolbar() const { return toolbar_; }
  DesktopSidebar* sidebar() const { return sidebar_; }
  DesktopStatusBar* statusBar() const { return statusBar_; }
  DesktopShellFrame* frame() const { return frame_; }

 private:
  void mount(DesktopDestination d);
  // The toolbar, sidebar, status bar and the frame around the pages, in the current language.
  void buildChrome();
  // The toolbar, sidebar and status bar alone, in the current language.
  void makeChrome();
  // After a change of language: the chrome again with the new texts; the pages, the destination and the
  // layout stay as they are.
  void retranslate();
  void rebuildFrame();
  void bindShortcuts();

  DesktopShellInputs inputs_;
  ShellTexts texts_;
  DesktopDestination current_ = DesktopDestination::sessions;
  std::set<DesktopDestination> mounted_;
  ObservableFlag* inspectorCollapsed_;
  std::array<DesktopWorkspaceController*, 5> controllers_{};
  std::array<QWidget*, 5> slots_{};
  std::array<QWidget*, 5> pages_{};
  UnsavedWorkGuard guard_;
  DesktopShellNavigation navigation_;
  double sidebarWidth_ = 240;
  bool sidebarCollapsed_ = false;

  DesktopToolbar* toolbar_;
  DesktopSidebar* sidebar_;
  DesktopStatusBar* statusBar_;
  QStackedWidget* stack_;
  DesktopShellFrame* frame_;
  DesktopSnackBarHost* ownMessages_ = nullptr;
};

}  // namespace quorvane::desktop
