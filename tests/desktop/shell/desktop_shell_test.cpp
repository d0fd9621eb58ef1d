/*
 * Drives a whole DesktopShell in a real, activated window and checks what a user would see:
 * navigation, guard, shortcuts, breadcrumb, sidebar layout, status bar and language change. The
 * fixture gives the shell fakes for preferences, route and tasks, and then compares what the shell
 * shows with what those fakes recorded. Stored preferences, task snapshots and the placeholder
 * flag have to be set before build(), because the shell takes its inputs when it is constructed.
 * After an action the tests drain the event queue, since replaced toolbar views and queued work
 * are dealt with later. The two language tests build their own windows, as they need a
 * localization scope or a chosen set of texts.
 */
#include "desktop/shell/desktop_shell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/platform/preferences/preferences_store.h"
#include "desktop/shell/desktop_pane_splitter.h"
#include "desktop/shell/desktop_shell_frame.h"
#include "desktop/shell/desktop_sidebar.h"
#include "desktop/shell/desktop_toolbar.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/main_loop.h"
#include "tests/support/untranslated_texts.h"

namespace quorvane::desktop {
namespace {

using Store = DesktopShellLayoutStore;

// Stands in for the task source in both directions: a test pushes snapshots in, and the shell's
// reports about its tasks page are kept for checking.
class FakeTasks : public DesktopTaskStatusSource {
 public:
  DesktopTaskSnapshot snapshot() const override { return snapshot_; }
  void setPageVisible(bool visible) override { pageVisible = visible; }
  // The snapshot is stored before the signal goes out, so a listener that calls snapshot() from
  // its slot reads the new one.
  void set(DesktopTaskSnapshot s) {
    snapshot_ = std::move(s);
    emit changed();
  }
  // Empty until the shell first reports, which lets a test tell "never told" from "told it is
  // hidden". Comparing an empty optional with true or false is unequal in both cases, so such a
  // check also proves that a report came.
  std::optional<bool> pageVisible;

 private:
  DesktopTaskSnapshot snapshot_;
};

// Builds one guard reply and counts the question. The value is a by-value parameter, so the
// coroutine keeps its own copy even if the test changes its variable afterwards; the counter is a
// pointer and must outlive the task.
QCoro::Task<std::optional<bool>> answer(std::optional<bool> value, int* calls) {
  ++*calls;
  co_return value;
}

class DesktopShellTest : public ::testing::Test {
 protected:
  // Has to return void, because the ASSERT macros below leave the function with a plain return.
  void build(Qt::LayoutDirection direction = Qt::LeftToRight) {
    window_ = std::make_unique<QWidget>();
    window_->setLayoutDirection(direction);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The inputs hold bare pointers to fixture members, so those members have to outlive the
    // shell.
    DesktopShellInputs inputs;
    inputs.currentRoute = &route_;
    inputs.layoutStore = &store_;
    inputs.tasks = &tasks_;
    inputs.openSessionInSessions = [this](const QString& id) { openedSessions_.push_back(id); };
    // Read once here, so a test that wants the shell's own placeholder pages sets the flag before
    // calling build().
    if (!placeholderPages_) {
      // Plain pages without a workbench, named after their destination.
      inputs.pageFactory = [](DesktopDestination d, DesktopShell&) -> QWidget* {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("page-") + QString::fromStdString(destinationName(d)));
        return page;
      };
    }
    shell_ = new DesktopShell(std::move(inputs));
    // Adding the shell to the installed layout makes it a child of the window, which from then on
    // owns and deletes it.
    layout->addWidget(shell_);
    window_->resize(1440, 900);
    window_->show();
    // Qt matches window shortcuts against the active window, so press() would reach no shortcut
    // without this and the wait below.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    testing::drainEvents();
  }

  // Waits for the whole selection, including any answer from the unsaved-work guard, so the caller
  // can check the outcome on the next line, whether the move was made or refused.
  void select(DesktopDestination d) {
    testing::await(shell_->selectDestination(d));
    settle();
  }

  // Runs posted work and removes the views that the toolbar replaced.
  static void settle() {
    testing::drainEvents();
    // Qt can leave deleteLater() requests queued when events are processed outside a running event
    // loop, so they are delivered explicitly. Otherwise a replaced view would still be a child,
    // and findChild could return it in place of its successor with the same object name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The key goes to the window rather than to a chosen child, as the shortcuts under test belong
  // to the shell and not to one focused widget.
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window_.get(), static_cast<Qt::Key>(key), modifiers);
    testing::drainEvents();
  }

  // Drags the widget by dx pixels sideways with the left button.
  static void drag(QWidget* w, int dx) {
    // The pointer's screen positions are fixed up front: the seam moves under it while dragging.
    const QPoint from(w->width() / 2, w->height() / 2);
    const QPoint to = from + QPoint(dx, 0);
    const QPoint globalFrom = w->mapToGlobal(from);
    const QPoint globalTo = globalFrom + QPoint(dx, 0);
    QMouseEvent down(QEvent::MouseButtonPress, from, globalFrom, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    // Qt's convention for a move: no button caused the event, while the left one is listed as
    // held. The release below is the reverse, caused by the left button with none still held.
    QMouseEvent move(QEvent::MouseMove, to, globalTo, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, to, globalTo, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
  }

  template <typename T = QWidget>
  T* find(const QString& key) {
    // Searches all descendants of the shell by object name and gives null when nothing matches,
    // which some tests use to show that a view is absent.
    return shell_->findChild<T*>(key);
  }

  // The order of these members matters. They are destroyed from the bottom up, so window_ goes
  // first and takes the shell with it while the tasks, the route and the store that the shell
  // points to still exist. In the same way store_ goes before the prefs_ it refers to, and route_
  // before the routes_ its callback writes to.
  InMemoryPreferencesStore prefs_;
  Store store_{prefs_};
  // Labels in the order they were reported, repeats included, so a test can check how often a
  // route was announced as well as which one.
  std::vector<std::string> routes_;
  DesktopCurrentRoute route_{[this](const std::string& label) { routes_.push_back(label); }};
  FakeTasks tasks_;
  std::vector<QString> openedSessions_;
  bool placeholderPages_ = false;
  std::unique_ptr<QWidget> window_;
  // Not owned here; the window deletes it. A test that deletes the shell itself resets this to
  // null.
  DesktopShell* shell_ = nullptr;
};

TEST_F(DesktopShellTest, StartsOnSessionsAndMountsEachPageAtItsFirstVisitThenKeepsIt) {
  build();
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::sessions);
  EXPECT_EQ(routes_, std::vector<std::string>{"sessions"});
  // Asking for the page of a destination not yet visited gives null and does not create it.
  EXPECT_FALSE(shell_->isMounted(DesktopDestination::community));
  EXPECT_EQ(shell_->page(DesktopDestination::community), nullptr);

  // Goes through the sidebar item instead of select(), so the connection from the click to the
  // selection is covered too.
  QTest::mouseClick(shell_->sidebar()->item(DesktopDestination::community), Qt::LeftButton);
  settle();
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::community);
  QWidget* community = shell_->page(DesktopDestination::community);
  ASSERT_NE(community, nullptr);
  EXPECT_TRUE(community->isVisible());
  EXPECT_TRUE(shell_->sidebar()->item(DesktopDestination::community)->isSelected());
  EXPECT_FALSE(shell_->sidebar()->item(DesktopDestination::sessions)->isSelected());
  // The page that was left is hidden, not destroyed.
  EXPECT_FALSE(shell_->page(DesktopDestination::sessions)->isVisible());

  select(DesktopDestination::sessions);
  select(DesktopDestination::community);
  // The same address after leaving and returning shows that the page was kept rather than built
  // again.
  EXPECT_EQ(shell_->page(DesktopDestination::community), community);
  // Each arrival is reported, also a return to a page that is already mounted.
  EXPECT_EQ(routes_, (std::vector<std::string>{"sessions", "community", "sessions", "community"}));

  EXPECT_EQ(community->objectName(), QStringLiteral("page-community"));
  auto* title = find<DesktopElidedLabel>(QStringLiteral("desktop-breadcrumb-text"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), shell_->texts().navCommunity());
}

TEST_F(DesktopShellTest, APageNotBuiltYetIsAnEmptyWorkbenchUnderTheDestinationTitle) {
  // With no page factory in the inputs the shell falls back to its own page for the destination.
  placeholderPages_ = true;
  build();
  select(DesktopDestination::settings);
  QWidget* page = shell_->page(DesktopDestination::settings);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), QStringLiteral("desktop-page-settings"));
  auto* title = page->findChild<QLabel*>(QStringLiteral("desktop-page-settings-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), shell_->texts().navSettings());
  // Its workbench registers an inspector, so the toolbar offers the toggle.
  settle();
  EXPECT_TRUE(shell_->controller(DesktopDestination::settings).hasInspector());
  EXPECT_TRUE(find(QStringLiteral("desktop-toolbar-inspector-toggle"))->isVisible());
}

TEST_F(DesktopShellTest, PagesReachTheShellsNavigation) {
  build();
  QWidget* page = shell_->page(DesktopDestination::sessions);
  const auto* navigation = DesktopShellNavigation::maybeOf(page);
  ASSERT_NE(navigation, nullptr);
  // The navigation calls are not awaited here, so settle() has to let the switch finish before the
  // destination is checked.
  navigation->openBackgroundTasks();
  settle();
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::tasks);
  // Opening a session does two things: it brings the sessions page forward and hands the id to the
  // openSessionInSessions callback.
  navigation->openSession(QStringLiteral("s-9"));
  settle();
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::sessions);
  EXPECT_EQ(openedSessions_, std::vector<QString>{QStringLiteral("s-9")});
  // A widget with no shell above it gets null, so code that may run outside a shell has to check
  // the result.
  QWidget outside;
  EXPECT_EQ(DesktopShellNavigation::maybeOf(&outside), nullptr);
}

// The source is told both when the page comes forward and when another page replaces it.
TEST_F(DesktopShellTest, TheTasksPageIsMarkedVisibleOnlyWhileShown) {
  build();
  select(DesktopDestination::tasks);
  EXPECT_EQ(tasks_.pageVisible, true);
  select(DesktopDestination::settings);
  EXPECT_EQ(tasks_.pageVisible, false);
}

TEST_F(DesktopShellTest, TheUnsavedWorkGuardCanRefuseLeaving) {
  build();
  int asked = 0;
  std::optional<bool> reply = false;
  // The handler captures reply by reference, so each later assignment changes what the next
  // question is answered with.
  shell_->unsavedWorkGuard().setHandler([&] { return answer(reply, &asked); });

  select(DesktopDestination::sessions);  // the current one: the guard is not asked
  EXPECT_EQ(asked, 0);

  select(DesktopDestination::layouts);
  EXPECT_EQ(asked, 1);
  // A refusal must leave no trace: the destination stays, the page is not mounted, no route is
  // reported, and the task source is told nothing.
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::sessions);
  EXPECT_FALSE(shell_->isMounted(DesktopDestination::layouts));
  EXPECT_EQ(routes_, std::vector<std::string>{"sessions"});
  EXPECT_FALSE(tasks_.pageVisible.has_value());

  reply = std::nullopt;  // no answer counts as leaving
  select(DesktopDestination::layouts);
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::layouts);

  reply = false;
  // Opening a session from the layouts page means leaving that page, so the same guard is asked
  // and its refusal also covers the session id.
  testing::await(shell_->openSession(QStringLiteral("s-1")));
  EXPECT_TRUE(openedSessions_.empty());  // dropped with the refused leave
  shell_->unsavedWorkGuard().clearHandler();
  testing::await(shell_->openSession(QStringLiteral("s-2")));
  // The id "s-2" arrives alone, which shows that the refused "s-1" was not kept and delivered
  // later.
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::sessions);
  EXPECT_EQ(openedSessions_, std::vector<QString>{QStringLiteral("s-2")});
}

TEST_F(DesktopShellTest, KeyboardShortcutsSelectSettingsAndTasks) {
  build();
  press(Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::settings);
  // Pressed while the settings page is on show, so the shortcut works from a page other than the
  // first one.
  press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::tasks);
}

TEST_F(DesktopShellTest, TheInspectorShortcutNeedsAWorkbenchAndIsSharedByAllPages) {
  build();
  press(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(shell_->inspectorCollapsed());
  // Checks that the key is absent, not that it is false: a press that does nothing must not store
  // a value the user never chose.
  EXPECT_FALSE(prefs_.contains(Store::kInspectorCollapsed));  // nothing written
  EXPECT_FALSE(find<QToolButton>(QStringLiteral("desktop-toolbar-inspector-toggle"))->isVisible());

  // A plain QObject is enough to register as a host; once the controller has one, the toolbar
  // offers its toggle.
  QObject workbench;
  shell_->controller(DesktopDestination::sessions).addInspectorHost(&workbench);
  testing::drainEvents();
  auto* toggle = find<QToolButton>(QStringLiteral("desktop-toolbar-inspector-toggle"));
  EXPECT_TRUE(toggle->isVisible());
  EXPECT_EQ(toggle->toolTip(), shell_->texts().desktopInspectorHide());

  press(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(shell_->inspectorCollapsed());
  EXPECT_EQ(prefs_.getBool(Store::kInspectorCollapsed), true);
  EXPECT_EQ(toggle->toolTip(), shell_->texts().desktopInspectorShow());

  select(DesktopDestination::community);
  // The collapse was made on the sessions page, yet the community page's controller reports it
  // too: the state belongs to the shell and not to a single page.
  EXPECT_TRUE(shell_->controller(DesktopDestination::community).inspectorCollapsed().value());
  EXPECT_FALSE(toggle->isVisible());  // the community page has no workbench

  select(DesktopDestination::sessions);
  // The toggle is still the button found earlier, as switching pages hides or shows it rather than
  // replacing it.
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(shell_->inspectorCollapsed());
  EXPECT_EQ(prefs_.getBool(Store::kInspectorCollapsed), false);
}

TEST_F(DesktopShellTest, TheBreadcrumbLinksBackAndEscapeGoesUp) {
  build();
  int toSessions = 0, toDay = 0;
  auto& controller = shell_->controller(DesktopDestination::sessions);
  // Each level is a label with an optional callback. A level that has one becomes a link, and null
  // makes it plain text.
  controller.setWorkspace(makeBreadcrumb({{QStringLiteral("Sessions"), [&] { ++toSessions; }},
                                          {QStringLiteral("Day"), [&] { ++toDay; }},
                                          {QStringLiteral("Session"), nullptr}}));
  auto* back = find<QToolButton>(QStringLiteral("desktop-toolbar-back"));
  // Checked directly after setWorkspace, without draining events, so the toolbar has to take over
  // the new breadcrumb at once.
  ASSERT_TRUE(back->isVisible());
  EXPECT_EQ(back->toolTip(), shell_->texts().back());
  EXPECT_TRUE(find(QStringLiteral("desktop-toolbar-separator"))->isVisible());
  ASSERT_NE(find(QStringLiteral("desktop-breadcrumb-link-Sessions")), nullptr);
  ASSERT_NE(find(QStringLiteral("desktop-breadcrumb-link-Day")), nullptr);
  EXPECT_EQ(find(QStringLiteral("desktop-breadcrumb-link-Session")), nullptr);  // the last level is plain text

  QTest::mouseClick(back, Qt::LeftButton);
  // Back runs the level just above the last one, here Day and not Sessions, so toDay becomes 1.
  // Escape then takes the same step and makes it 2.
  EXPECT_EQ(toDay, 1);
  press(Qt::Key_Escape);
  EXPECT_EQ(toDay, 2);
  QTest::mouseClick(find(QStringLiteral("desktop-breadcrumb-link-Sessions")), Qt::LeftButton);
  EXPECT_EQ(toSessions, 1);

  // The page's own Escape handling goes first; the back button skips it.
  QObject page;
  int intercepted = 0;
  // The interceptor is registered under an owner object, and the same owner is passed to clear it.
  // Returning true means the key was handled; the count is raised before the comparison, so this
  // one returns true on every call.
  controller.setEscapeInterceptor(&page, [&] { return ++intercepted > 0; });
  press(Qt::Key_Escape);
  EXPECT_EQ(intercepted, 1);
  EXPECT_EQ(toDay, 2);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(toDay, 3);
  // Cleared first, so that the next Escape reaches the breadcrumb instead of stopping at the
  // interceptor.
  controller.clearEscapeInterceptor(&page);

  // Two levels whose first is no link: no back button, and Escape does nothing.
  controller.setWorkspace(makeBreadcrumb({{QStringLiteral("Sessions"), nullptr}, {QStringLiteral("Day"), nullptr}}));
  EXPECT_FALSE(back->isVisible());
  press(Qt::Key_Escape);
  EXPECT_EQ(toDay, 3);
  EXPECT_EQ(toSessions, 1);

  // Without a breadcrumb the toolbar names the destination, with no separator.
  controller.setWorkspace(makeBreadcrumb({}));
  // The old link views have to be gone before the lookup, as the title is found by object name.
  settle();
  auto* title = find<DesktopElidedLabel>(QStringLiteral("desktop-breadcrumb-text"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), shell_->texts().navSessions());
  EXPECT_FALSE(find(QStringLiteral("desktop-toolbar-separator"))->isVisible());
}

TEST_F(DesktopShellTest, DraggingTheSidebarClampsTheWidthAndStoresItAtTheEnd) {
  build();
  auto* splitter = shell_->frame()->splitter();
  ASSERT_TRUE(splitter->isVisible());
  EXPECT_EQ(shell_->sidebar()->width(), 240);
  drag(splitter, 160);  // to 400
  // The width starts at 240 and 160 more would make 400, which is cut to the upper limit of 320.
  // The stored value is the cut one.
  EXPECT_EQ(shell_->sidebar()->width(), 320);
  EXPECT_EQ(prefs_.getDouble(Store::kSidebarWidth), 320);

  drag(splitter, -50);
  // The second drag counts from the 320 on show: 320 - 50 = 270. Had the overshoot to 400 been
  // remembered, the result would be 350, cut to 320 again.
  EXPECT_EQ(shell_->sidebar()->width(), 270);
  EXPECT_EQ(prefs_.getDouble(Store::kSidebarWidth), 270);
}

TEST_F(DesktopShellTest, RightToLeftPutsTheSidebarOnTheRightAndMirrorsItsDrag) {
  build(Qt::RightToLeft);
  const QRect sidebar = shell_->sidebar()->geometry();
  // QRect::right() is x + width - 1, so a sidebar flush with the right edge ends at the frame's
  // width minus one.
  EXPECT_EQ(sidebar.right(), shell_->frame()->width() - 1);
  EXPECT_EQ(sidebar.width(), 240);
  EXPECT_EQ(shell_->toolbar()->geometry().top(), 0);
  drag(shell_->frame()->splitter(), -30);  // towards the page, which is on the left
  // Moving 30 px to the left widens a sidebar on the right: 240 + 30 = 270. The stored value is a
  // plain width and carries no direction.
  EXPECT_EQ(shell_->sidebar()->width(), 270);
  EXPECT_EQ(shell_->sidebar()->geometry().right(), shell_->frame()->width() - 1);
  EXPECT_EQ(prefs_.getDouble(Store::kSidebarWidth), 270);
}

TEST_F(DesktopShellTest, TheLayoutIsRestoredFromTheStoreAndTogglingWritesIt) {
  // Beyond the upper limit on purpose, and written before build() so that the shell meets it while
  // restoring.
  prefs_.setDouble(Store::kSidebarWidth, 500);
  prefs_.setBool(Store::kSidebarCollapsed, true);
  build();
  EXPECT_TRUE(shell_->sidebarCollapsed());
  // While collapsed the sidebar has its fixed narrow width and the stored width has no effect; it
  // comes into use on expanding. There is nothing to resize, so the splitter is hidden as well.
  EXPECT_EQ(shell_->sidebar()->width(), 48);
  EXPECT_FALSE(shell_->frame()->splitter()->isVisible());
  EXPECT_TRUE(shell_->sidebar()->findChild<QWidget*>(QStringLiteral("desktop-sidebar-footer-stacked")) != nullptr);

  auto* toggle = find<QToolButton>(QStringLiteral("desktop-toolbar-sidebar-toggle"));
  EXPECT_EQ(toggle->toolTip(), shell_->texts().desktopSidebarExpand());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(shell_->sidebarCollapsed());
  EXPECT_EQ(shell_->sidebar()->width(), 320);  // the stored 500, clamped
  EXPECT_EQ(prefs_.getBool(Store::kSidebarCollapsed), false);
  EXPECT_EQ(toggle->toolTip(), shell_->texts().desktopSidebarCollapse());
}

TEST_F(DesktopShellTest, TheStatusBarSummarisesTasksAndOpensThem) {
  DesktopTaskSnapshot s;
  s.activeTasks = {{DesktopActiveTask::Kind::import, QStringLiteral("Import A"), QStringLiteral("Copying")},
                   {DesktopActiveTask::Kind::import, QStringLiteral("Import B"), QStringLiteral("Queued")}};
  s.attentionCount = 1;
  // Set before the shell exists, so no change signal can reach it: the shell has to read the
  // current snapshot when it is built.
  tasks_.set(s);
  build();
  auto* row = find(QStringLiteral("desktop-status-tasks"));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isVisible());
  EXPECT_NE(row->findChild<QWidget*>(QStringLiteral("desktop-status-import")), nullptr);
  EXPECT_NE(row->findChild<QWidget*>(QStringLiteral("desktop-status-attention")), nullptr);
  EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("desktop-status-export")), nullptr);

  auto* tasksItem = shell_->sidebar()->item(DesktopDestination::tasks);
  // Two active tasks plus one needing attention make 3.
  EXPECT_EQ(tasksItem->trailing(), QStringLiteral("3"));
  EXPECT_TRUE(tasksItem->trailingIsAlert());
  EXPECT_FALSE(tasksItem->showsDot());
  shell_->toggleSidebar();
  // The collapsed sidebar has no room for the number, so the item shows a dot in its place.
  EXPECT_TRUE(tasksItem->showsDot());

  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
  testing::drainEvents();
  EXPECT_EQ(shell_->currentDestination(), DesktopDestination::tasks);

  tasks_.set({});
  // No draining is needed, as the change signal updates the row and the sidebar item directly.
  // With nothing left the trailing text is absent rather than "0".
  EXPECT_FALSE(row->isVisible());
  EXPECT_EQ(tasksItem->trailing(), std::nullopt);
}

TEST_F(DesktopShellTest, RemovingTheShellForgetsItsRouteAndHidesTheTasksPage) {
  build();
  select(DesktopDestination::tasks);
  auto* controller = &shell_->controller(DesktopDestination::tasks);
  QSignalSpy spy(controller, &DesktopWorkspaceController::changed);
  // Deleting the child also takes it out of the window, so the window will not delete it a second
  // time.
  delete shell_;
  shell_ = nullptr;
  // The tasks page was on show, so the shell has to report it hidden while it is being destroyed.
  EXPECT_EQ(tasks_.pageVisible, false);
  route_.showGate("auth.signedOut");
  // The gate's label comes through as the latest route, so no destination of the deleted shell
  // still stands in front of it.
  EXPECT_EQ(routes_.back(), "auth.signedOut");
}

// Counts the times it is hidden: a page on show that holds a player must stay on show and in its window through
// a change of language, or its stage loses its OpenGL surface and picture.
class HideCountingPage : public QWidget {
 public:
  int hides = 0;

 protected:
  // Qt also sends this event when an ancestor is hidden and when a visible widget gets another
  // parent, so the count catches a page moved for a moment as well as one hidden directly.
  void hideEvent(QHideEvent* event) override {
    ++hides;
    QWidget::hideEvent(event);
  }
};

// The status bar's task texts are shown whole in every language, however they measure: a running export, an
// import and a finished task needing attention, in English, Japanese and Arabic.
TEST(DesktopShellLanguageTest, TheStatusBarShowsEachTaskTextWhole) {
  // The theme comes first, so that the label widths below are measured with the application's own
  // styling.
  desktopTheme().applyTo(*qApp);
  for (const char* language : {"en", "ja", "ar"}) {
    SCOPED_TRACE(language);
    FakeTasks tasks;  // outlives the window's shell
    QWidget window;
    std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    DesktopTaskSnapshot snapshot;
    snapshot.activeTasks = {{DesktopActiveTask::Kind::import, QStringLiteral("Import A"), QStringLiteral("Copying")}};
    // One running export at 42 %, which gives the status bar a percentage to fit in beside the
    // import text.
    snapshot.activeExports = {{true, 0.42}};
    tasks.set(snapshot);
    DesktopShellInputs inputs;
    inputs.localizations = texts;
    inputs.tasks = &tasks;
    inputs.pageFactory = [](DesktopDestination, DesktopShell&) -> QWidget* { return new QWidget; };
    auto* shell = new DesktopShell(std::move(inputs), &window);
    layout->addWidget(shell);
    window.resize(1440, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testing::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int segments = 0;
    for (const char* key : {"desktop-status-export-text", "desktop-status-import-text"}) {
      auto* label = shell->statusBar()->findChild<QLabel*>(QString::fromLatin1(key));
      ASSERT_NE(label, nullptr) << key;
      ASSERT_TRUE(label->isVisible()) << key;
      ++segments;
      // The label must be at least as wide as its text measures in its own font; a narrower one
      // would cut the text off. The message gives the text and the width, since the result depends
      // on the language and the installed fonts.
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
          << key << " cut: \"" << label->text().toStdString() << "\" in " << label->width() << " px";
    }
    EXPECT_EQ(segments, 2);
    // Pictures for review under Xvfb: QUORVANE_SCREENSHOT_DIR=<folder>.
    if (const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
      QDir().mkpath(folder);
      // One picture per language, for example status_bar_tasks_ja.png.
      EXPECT_TRUE(shell->statusBar()->grab().save(folder + QStringLiteral("/status_bar_tasks_%1.png").arg(language)));
    }
  }
}

// A change of language gives the shell new chrome in the new language while the page on show stays where it is:
// never hidden, never out of the window.
TEST(DesktopShellLanguageTest, ASwitchRenewsTheChromeAndLeavesTheShownPageInTheWindow) {
  QWidget window;
  // The returned scope is kept, because the language is changed through it later. The inputs carry
  // no localizations of their own in this test.
  auto* scope = l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  HideCountingPage* probe = nullptr;
  DesktopShellInputs inputs;
  inputs.pageFactory = [&probe](DesktopDestination d, DesktopShell&) -> QWidget* {
    // The sessions page is the one shown at the start, so it gets the counting page.
    if (d != DesktopDestination::sessions) return new QWidget;
    probe = new HideCountingPage;
    return probe;
  };
  auto* shell = new DesktopShell(std::move(inputs), &window);
  layout->addWidget(shell);
  window.resize(1200, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  testing::drainEvents();
  ASSERT_NE(probe, nullptr);
  ASSERT_TRUE(probe->isVisible());
  // A QPointer turns null once its object is destroyed, which is how the test learns that the old
  // sidebar was really deleted and not just hidden.
  QPointer<DesktopSidebar> englishSidebar(shell->sidebar());

  scope->setLocalizations(l10n::lookupAppLocalizations(l10n::LocaleTag::language("ja")));
  testing::drainEvents();
  // The replaced chrome may still be waiting in the deferred-delete queue; without this the null
  // check on the old sidebar could fail.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_EQ(probe->hides, 0);
  EXPECT_TRUE(probe->isVisible());
  EXPECT_EQ(probe->window(), &window);
  EXPECT_TRUE(englishSidebar.isNull()) << "the English sidebar is still there";
  EXPECT_EQ(shell->sidebar()->window(), &window);
  const QStringList english = testing::untranslatedTextsIn(*shell, QStringLiteral("ja"));
  EXPECT_TRUE(english.isEmpty()) << english.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace
}  // namespace quorvane::desktop
