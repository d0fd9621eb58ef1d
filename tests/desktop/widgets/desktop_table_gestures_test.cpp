/*
 * Checks how a table answers to pointer and keyboard. DesktopSelectOrOpen turns presses and
 * releases into select, open and menu actions; its tests run on a fake clock and log one letter
 * per action, so one string shows both count and order. The key tests hand in callbacks and look
 * at which row was chosen, whether the open callback ran and whether the key was taken. The last
 * tests cover scrolling a row into view, first as plain arithmetic and then on a real list.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>

#include "desktop/widgets/desktop_select_or_open.h"
#include "desktop/widgets/desktop_table_keys.h"
#include "tests/support/fake_clock.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;

// The log reads s for select, o for open and m for menu. Time stands still unless a test advances
// the clock, so clicks with no advance between them happen at the same moment.
class SelectOrOpenTest : public ::testing::Test {
 protected:
  SelectOrOpenTest() {
    gesture_.setActions({[this] { log_ += 's'; }, [this] { log_ += 'o'; }, [this] { log_ += 'm'; }});
  }
  // A whole primary click. The two flags of press are the primary and the secondary button.
  void click(DesktopPointerKind kind = DesktopPointerKind::mouse) {
    gesture_.press(true, false, kind);
    gesture_.tapRelease(kind);
  }

  // Members are built in this order and gesture_ takes its time source from clock_, so clock_ must
  // stay first.
  testing::FakeClock clock_;
  DesktopSelectOrOpen gesture_{clock_.function()};
  std::string log_;
};

TEST_F(SelectOrOpenTest, TwoMouseClicksWithin300MsSelectTwiceAndOpenOnTheSecondRelease) {
  gesture_.press(true, false, DesktopPointerKind::mouse);
  EXPECT_EQ(log_, "s");  // selected as the button goes down
  gesture_.tapRelease(DesktopPointerKind::mouse);
  // 250 ms is inside the 300 ms limit, so the next click counts as the second half of a pair.
  clock_.advance(250ms);
  gesture_.press(true, false, DesktopPointerKind::mouse);
  EXPECT_EQ(log_, "ss");
  gesture_.tapRelease(DesktopPointerKind::mouse);
  EXPECT_EQ(log_, "sso");
  clock_.advance(100ms);
  // The open used up the pair. This click is a first one again and adds only s, although it comes
  // just 100 ms later.
  click();  // a third click starts over
  EXPECT_EQ(log_, "ssos");
}

TEST_F(SelectOrOpenTest, ClicksFurtherApartNeverOpen) {
  for (auto kind : {DesktopPointerKind::mouse, DesktopPointerKind::trackpad}) {
    log_.clear();
    click(kind);
    clock_.advance(350ms);
    click(kind);
    // Also separates the two kinds; without it the trackpad's first click would follow the mouse's
    // last one with no time between.
    clock_.advance(350ms);
    EXPECT_EQ(log_, "ss");
  }
}

TEST_F(SelectOrOpenTest, ASecondaryPressSelectsAsksForTheMenuAndIsNoHalfOfADoubleClick) {
  gesture_.press(false, true, DesktopPointerKind::mouse);
  EXPECT_EQ(log_, "sm");
  gesture_.tapRelease(DesktopPointerKind::mouse);
  clock_.advance(100ms);
  click();
  EXPECT_EQ(log_, "sms");  // not an open

  // Longer than 300 ms, so the click before it can't pair with the next one.
  clock_.advance(400ms);
  click();
  clock_.advance(100ms);
  gesture_.press(false, true, DesktopPointerKind::mouse);  // disarms the first click
  gesture_.tapRelease(DesktopPointerKind::mouse);
  click();
  // After sms come s for the click, sm for the secondary press and s for the last click. That
  // click is within 100 ms of the earlier one, yet it does not open.
  EXPECT_EQ(log_, "smsssms");
}

TEST_F(SelectOrOpenTest, TouchSelectsOnTheFirstLiftAndOpensOnTheSecond) {
  gesture_.press(true, false, DesktopPointerKind::touch);
  EXPECT_EQ(log_, "");  // a finger that goes on to scroll selects nothing
  gesture_.tapRelease(DesktopPointerKind::touch);
  EXPECT_EQ(log_, "s");
  clock_.advance(200ms);
  // The second tap adds only o, where a second mouse click adds s and then o, because touch does
  // nothing on the press.
  click(DesktopPointerKind::touch);
  EXPECT_EQ(log_, "so");

  log_.clear();
  click(DesktopPointerKind::stylus);
  clock_.advance(400ms);
  click(DesktopPointerKind::stylus);
  EXPECT_EQ(log_, "ss");
}

TEST_F(SelectOrOpenTest, PressesWithoutAButtonOrWhileDisabledDoNothing) {
  gesture_.press(false, false, DesktopPointerKind::mouse);
  EXPECT_EQ(log_, "");
  click();
  // The click before could be the first of two; disabling must not leave it waiting for a second.
  gesture_.setEnabled(false);
  EXPECT_FALSE(gesture_.isArmed());
  click();
  gesture_.press(false, true, DesktopPointerKind::mouse);
  // The one s comes from the click made while enabled. After that neither the click nor the
  // secondary press adds anything.
  EXPECT_EQ(log_, "s");
}

// One key press on a table of rows rows. A selected of -1 means no row is selected, so -2 marks
// that the select callback was not called.
struct KeyCase {
  const char* name;
  int key;
  int selected;
  int rows;
  bool handled;
  int selects;  // -2: no selection made
  bool opens;
};

// The target row is held within 0 and rows - 1: Up from row 40 of 10 aims at 39 and gets 9. At
// either end the key is still taken and the same row is selected again. Enter opens without
// selecting, and an empty table takes no key.
TEST(DesktopTableKeys, MoveJumpAndOpen) {
  const KeyCase cases[] = {
      {"down", Qt::Key_Down, 3, 10, true, 4, false},
      {"down on the last row", Qt::Key_Down, 9, 10, true, 9, false},
      {"up on the first row", Qt::Key_Up, 0, 10, true, 0, false},
      {"down with none selected", Qt::Key_Down, -1, 10, true, 0, false},
      {"up with none selected", Qt::Key_Up, -1, 10, true, 0, false},
      {"home", Qt::Key_Home, 5, 10, true, 0, false},
      {"end", Qt::Key_End, 5, 10, true, 9, false},
      {"a selection past the end comes back", Qt::Key_Up, 40, 10, true, 9, false},
      {"enter", Qt::Key_Return, 2, 10, true, -2, true},
      {"keypad enter", Qt::Key_Enter, 2, 10, true, -2, true},
      {"a letter", Qt::Key_A, 2, 10, false, -2, false},
      {"no rows, down", Qt::Key_Down, -1, 0, false, -2, false},
      {"no rows, enter", Qt::Key_Return, -1, 0, false, -2, false},
  };
  for (const auto& c : cases) {
    int selected = -2;
    bool opened = false;
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    const bool handled = handleDesktopTableKey(
        press, c.selected, [&](int i) { selected = i; }, [&] { opened = true; }, c.rows);
    EXPECT_EQ(handled, c.handled) << c.name;
    EXPECT_EQ(selected, c.selects) << c.name;
    EXPECT_EQ(opened, c.opens) << c.name;
  }
}

TEST(DesktopTableKeys, RepeatsCountAndReleasesDoNot) {
  int selected = -1;
  // The final true marks an auto-repeat, as sent while a key is held down; it moves from row 1 to
  // row 2 like a first press.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
  EXPECT_TRUE(handleDesktopTableKey(
      repeat, 1, [&](int i) { selected = i; }, {}, 10));
  EXPECT_EQ(selected, 2);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
  EXPECT_FALSE(handleDesktopTableKey(
      release, 2, [&](int i) { selected = i; }, {}, 10));
  EXPECT_FALSE(isDesktopTableKey(release));
  EXPECT_TRUE(isDesktopTableKey(QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier)));
  EXPECT_FALSE(isDesktopTableKey(QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier)));
}

// Rows are 30 high and the view is 300. Row 20 ends at 630, so the offset becomes 330; row 3
// starts at 90, above an offset of 400, so its top is used. Row 50 would need 1230 and gets the
// maximum of 1000. No value means no scrolling.
TEST(DesktopTableKeys, RevealScrollsJustEnoughToShowTheRow) {
  struct Case {
    double offset;
    int index;
    double max;
    std::optional<double> target;
  } cases[] = {
      {0, 20, 1000, 330},          // 630 − 300
      {0, 5, 1000, std::nullopt},  // already in view
      {0, 9, 1000, std::nullopt},  // 270..300, just fits
      {400, 3, 1000, 90},          // above the view
      {0, 50, 1000, 1000},         // clamped to the scroll range
      {0, -1, 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktopRevealOffset(c.offset, 300, c.max, c.index, 30), c.target) << c.index << " from " << c.offset;
  }
}

TEST(DesktopTableKeys, RevealMovesARealListAndIgnoresNone) {
  revealDesktopTableRow(nullptr, 3, 30);  // no list attached: nothing happens

  QListWidget list;
  // Makes the scroll bar count pixels, the unit of the offsets; by item it would count rows.
  list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list.setUniformItemSizes(true);
  for (int i = 0; i < 100; ++i) {
    auto* item = new QListWidgetItem(QString::number(i), &list);
    item->setSizeHint({100, 30});
  }
  // The frame takes its width at the top and the bottom, so this leaves a viewport of exactly 300,
  // which the expected 330 depends on.
  list.resize(200, 300 + 2 * list.frameWidth());
  list.show();
  testing::drainEvents();
  ASSERT_EQ(list.viewport()->height(), 300);
  revealDesktopTableRow(&list, 20, 30);
  EXPECT_EQ(list.verticalScrollBar()->value(), 330);
  // A negative index leaves the list where the last call put it.
  revealDesktopTableRow(&list, -4, 30);
  EXPECT_EQ(list.verticalScrollBar()->value(), 330);
}

}  // namespace
}  // namespace quorvane::desktop
