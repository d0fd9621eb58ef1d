/*
 * Tests the sidebar and the status bar mostly by themselves, without a whole shell. Each is built
 * from texts, callbacks and optional sources, and its parts are then looked up by object name and
 * checked or triggered. Null sources and a missing account are ordinary input here and decide
 * which entries appear. One last test uses a full shell, because the message it looks for is shown
 * there.
 */
#include "desktop/shell/desktop_sidebar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_status_bar.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// An update source that a test switches by hand. It stores the value before signalling, so a
// listener that asks updateOffered() in its slot gets the new answer.
class FakeUpdater : public DesktopUpdateOfferSource {
 public:
  bool updateOffered() const override { return offered; }
  void offer(bool value) {
    offered = value;
    emit offerChanged();
  }
  bool offered = false;
};

// Lists the account menu from top to bottom, with a dash for each separator, so one comparison
// covers the entries, their order and the dividing line. The sidebar must have the account button
// with a menu attached.
QStringList menuTexts(DesktopSidebar& sidebar) {
  auto* account = sidebar.findChild<QToolButton*>(QStringLiteral("desktop-sidebar-account"));
  QStringList texts;
  for (auto* a : account->menu()->actions()) texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
  return texts;
}

TEST(DesktopSidebar, TheAccountMenuStartsWithTheAddressWhenThereIsOne) {
  const ShellTexts texts;
  DesktopSidebar withEmail(texts, {}, DesktopAccount{QStringLiteral("ana@example.com"), QStringLiteral("Ana Lima")},
                           nullptr, nullptr);
  EXPECT_EQ(menuTexts(withEmail), (QStringList{QStringLiteral("ana@example.com"), QStringLiteral("—"),
                                               texts.desktopCheckForUpdates(), texts.signOut()}));
  // The address is there to be read and cannot be chosen.
  EXPECT_FALSE(withEmail.findChild<QToolButton*>(QStringLiteral("desktop-sidebar-account"))
                   ->menu()
                   ->actions()
                   .first()
                   ->isEnabled());

  // A member without an address still gets the sign-out entry, but neither the address line nor
  // the separator below it.
  DesktopSidebar withoutEmail(texts, {}, DesktopAccount{std::nullopt, QStringLiteral("Ana")}, nullptr, nullptr);
  EXPECT_EQ(menuTexts(withoutEmail), (QStringList{texts.desktopCheckForUpdates(), texts.signOut()}));

  // A workspace opened without a member has nobody to sign out.
  DesktopSidebar withoutMember(texts, {}, std::nullopt, nullptr, nullptr);
  EXPECT_EQ(menuTexts(withoutMember), (QStringList{texts.desktopCheckForUpdates()}));
}

TEST(DesktopSidebar, MenuEntriesRunTheirActions) {
  const ShellTexts texts;
  int checks = 0, signOuts = 0;
  DesktopSidebar::Actions actions;
  actions.checkForUpdates = [&] { ++checks; };
  actions.signOut = [&] { ++signOuts; };
  // An empty DesktopAccount still counts as a member, unlike std::nullopt, so the menu contains
  // the sign-out entry this test triggers.
  DesktopSidebar sidebar(texts, actions, DesktopAccount{}, nullptr, nullptr);
  auto* menu = sidebar.findChild<QToolButton*>(QStringLiteral("desktop-sidebar-account"))->menu();
  // Actions are found by object name, which does not depend on the language of their text.
  menu->findChild<QAction*>(QStringLiteral("checkForUpdates"))->trigger();
  menu->findChild<QAction*>(QStringLiteral("signOut"))->trigger();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(signOuts, 1);
  EXPECT_EQ(sidebar.findChild<QToolButton*>(QStringLiteral("desktop-sidebar-report-bug")), nullptr);
}

TEST(DesktopSidebar, TheUpdateButtonAndStatusFollowTheOffer) {
  const ShellTexts texts;
  // Declared before the window, so it outlives the sidebar and the status bar that hold a pointer
  // to it.
  FakeUpdater updater;
  QWidget window;
  auto* sidebar = new DesktopSidebar(texts, {}, std::nullopt, nullptr, &updater, &window);
  auto* bar = new DesktopStatusBar(texts, nullptr, &updater, nullptr, nullptr, &window);
  // isVisible() is false as long as a parent is not shown, so without this the checks after the
  // offer could not pass.
  window.show();
  auto* button = sidebar->findChild<QToolButton*>(QStringLiteral("desktop-sidebar-update"));
  auto* status = bar->findChild<QWidget*>(QStringLiteral("desktop-status-update"));
  EXPECT_FALSE(button->isVisible());
  EXPECT_FALSE(status->isVisible());
  // Both widgets react while the signal is being sent, so the checks can follow without draining
  // events.
  updater.offer(true);
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->toolTip(), texts.desktopUpdateAvailable());
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->findChild<QLabel*>(QStringLiteral("desktop-status-update-text"))->text(),
            texts.desktopUpdateAvailable());
}

TEST(DesktopSidebar, SelectingAnItemInAShortWindowScrollsItIntoView) {
  const ShellTexts texts;
  DesktopSidebar sidebar(texts, {}, std::nullopt, nullptr, nullptr);
  // 200 px is too short for the whole list, so the settings item starts out of view.
  sidebar.resize(240, 200);
  sidebar.show();
  // Lets the layout settle first, because scrolling to an item needs its final position.
  testing::drainEvents();
  sidebar.setCurrent(DesktopDestination::settings);
  testing::drainEvents();
  auto* list = sidebar.destinationList();
  auto* item = sidebar.item(DesktopDestination::settings);
  // The item's rectangle is moved into the viewport's coordinates, where full containment means
  // that no part of it is cut off.
  const QRect inViewport(item->mapTo(list->viewport(), QPoint(0, 0)), item->size());
  // Shows that the list really scrolled; otherwise the check below could pass just because
  // everything fitted.
  EXPECT_GT(list->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(list->viewport()->rect().contains(inViewport));
}

TEST(DesktopStatusBar, ShowsTheVersionOnceItIsResolved) {
  const ShellTexts texts;
  std::function<void(QString, QString)> answer;
  // The lookup only hands over its reply callback, which the test keeps and calls later. That
  // makes the time before the answer visible: the label is hidden until then.
  DesktopStatusBar bar(texts, nullptr, nullptr, nullptr, [&](auto reply) { answer = reply; });
  bar.show();
  auto* build = bar.findChild<QLabel*>(QStringLiteral("desktop-status-build"));
  EXPECT_FALSE(build->isVisible());
  answer(QStringLiteral("1.2.3"), QStringLiteral("45"));
  EXPECT_TRUE(build->isVisible());
  EXPECT_EQ(build->text(), QStringLiteral("Version 1.2.3 (45)"));
}

TEST(DesktopShellUpdates, WithoutAnUpdateFeedCheckingSaysSo) {
  // Default inputs name no update source, so a check has nothing to ask and the shell has to tell
  // the user so.
  DesktopShellInputs inputs;
  DesktopShell shell(std::move(inputs));
  shell.resize(1200, 800);
  shell.show();
  shell.checkForUpdates();
  auto* snack = shell.findChild<QLabel*>(QStringLiteral("desktop-snack-bar"));
  ASSERT_NE(snack, nullptr);
  EXPECT_TRUE(snack->isVisible());
  EXPECT_EQ(snack->text(), shell.texts().desktopUpdatesUnavailable());
}

}  // namespace
}  // namespace quorvane::desktop
