/*
 * Checks the sorting and picker rules of the leaderboard as plain functions, then the pane itself
 * inside alice's community page. The pane tests write profiles and lap times to the store, choose
 * Spa through the picker, and follow the result into the rows, header clicks, badges, friend menus
 * and the empty and failed messages. A rank comes from the board's order and stays with its entry,
 * so it identifies a row however the table is sorted. Rebuilt widgets are deleted on a later turn
 * of the event loop, so pending deletions are flushed before many of the lookups by name.
 */
#include "desktop/features/community/leaderboards_pane.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "core/features/tracks/data/shared_track_catalog.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "tests/desktop/features/community/community_page_fixture.h"

namespace quorvane::desktop {
namespace {

using community::LeaderboardEntry;
using community_testing::PageWindow;
using community_testing::servicesOf;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

// The car is optional, and an empty string is passed through as it is: a missing car and an empty
// one are separate inputs that the sort has to treat alike.
LeaderboardEntry boardEntry(std::string uid, std::string name, std::optional<std::string> car, std::int64_t lapMs) {
  LeaderboardEntry e;
  e.uid = std::move(uid);
  e.displayName = std::move(name);
  e.carName = std::move(car);
  e.bestLapMs = lapMs;
  return e;
}

// Ranks of the board below in the order shown.
std::vector<int> ranksOf(const std::vector<RankedLeaderboardEntry>& rows) {
  std::vector<int> ranks;
  for (const auto& row : rows) ranks.push_back(row.rank);
  return ranks;
}

TEST(LeaderboardRowsTest, EveryColumnSortsBothWaysAroundTheRanks) {
  // Board order: fastest first. Equal times (3 and 4) and an equal car name in another case (1 and 5).
  const std::vector<LeaderboardEntry> board = {
      boardEntry("a", "bob", "Golf", 60'000),  boardEntry("b", "Alice", std::nullopt, 61'000), boardEntry("c", "Émile", "", 62'000),
      boardEntry("d", "alice", "audi", 62'000), boardEntry("e", "Zoe", "golf", 63'000),
  };
  // Each case gives the expected rows as ranks. Descending is not ascending reversed, because ties
  // keep board order both ways: by car, "audi" is 4 and the two golfs are 1 and 5, which gives 4,
  // 1, 5 and then 1, 5, 4, with the carless 2 and 3 last each time. By time, 3 stays ahead of 4 in
  // both directions.
  const struct {
    LeaderboardColumn column;
    bool ascending;
    std::vector<int> ranks;
  } cases[] = {
      {LeaderboardColumn::rank, true, {1, 2, 3, 4, 5}},
      {LeaderboardColumn::rank, false, {5, 4, 3, 2, 1}},
      // Case is ignored ("alice" with "Alice", in board order); "É" sorts after every ASCII letter.
      {LeaderboardColumn::driver, true, {2, 4, 1, 5, 3}},
      {LeaderboardColumn::driver, false, {3, 5, 1, 2, 4}},
      // No car and an empty car trail both ways.
      {LeaderboardColumn::car, true, {4, 1, 5, 2, 3}},
      {LeaderboardColumn::car, false, {1, 5, 4, 2, 3}},
      {LeaderboardColumn::time, true, {1, 2, 3, 4, 5}},
      {LeaderboardColumn::time, false, {5, 3, 4, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(leaderboardColumnName(c.column)) + (c.ascending ? " ascending" : " descending"));
    const auto rows = sortedLeaderboardRows(board, {c.column, c.ascending});
    EXPECT_EQ(ranksOf(rows), c.ranks);
    // Ranks count from 1 and the board from 0, so rank 4 has to carry board[3].
    for (const auto& row : rows) EXPECT_EQ(row.entry, board[row.rank - 1]) << "a rank stays with its entry";
  }
}

TEST(LeaderboardRowsTest, ThePickerListsMatchesByNameAndTheMembersLayoutsFirstWithoutAQuery) {
  const auto make = [](std::string id, std::string name, std::string layout) {
    auto t = std::make_shared<TestTrack>();
    t->id = std::move(id);
    t->name = std::move(name);
    t->layoutId = std::move(layout);
    return TestTrackPtr(t);
  };
  // "spa" and "Spa" differ only in case, which shows both the sort order and that a search ignores
  // case.
  const std::vector<TestTrackPtr> tracks = {make("zan", "Zandvoort", "gp"), make("spa", "spa", "gp"),
                                            make("brh", "Brands Hatch", "indy"), make("spa2", "Spa", "gp")};
  // A key joins track id and layout with two underscores. "spa2__gp" is not among them, so "Spa"
  // belongs to the remaining tracks.
  const std::set<std::string> mine = {"zan__gp", "spa__gp"};
  // Flattens the rows to text so that a whole list can be compared at once. The track is read only
  // for rows of the track kind.
  const auto texts = [](const std::vector<LeaderboardPickerRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
      switch (row.kind) {
        case LeaderboardPickerRow::Kind::header: out.push_back("[yours]"); break;
        case LeaderboardPickerRow::Kind::divider: out.push_back("---"); break;
        case LeaderboardPickerRow::Kind::track: out.push_back(row.track->displayName()); break;
      }
    }
    return out;
  };
  // Names sort with capitals before small letters, so "Zandvoort" precedes "spa". Header and
  // divider appear only when the trimmed query is empty and the member has layouts. A search gives
  // one plain list, where " SPA " finds both names, and no match gives no rows at all.
  const struct {
    const char* query;
    std::set<std::string> mine;
    std::vector<std::string> rows;
  } cases[] = {
      {"", mine, {"[yours]", "Zandvoort", "spa", "---", "Brands Hatch", "Spa"}},
      {"   ", mine, {"[yours]", "Zandvoort", "spa", "---", "Brands Hatch", "Spa"}},
      {"", {}, {"Brands Hatch", "Spa", "Zandvoort", "spa"}},
      {" SPA ", mine, {"Spa", "spa"}},
      {"hatch", mine, {"Brands Hatch"}},
      {"monza", mine, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("query '") + c.query + "'");
    EXPECT_EQ(texts(leaderboardPickerRows(tracks, c.mine, QString::fromUtf8(c.query))), c.rows);
  }
}

TEST(LeaderboardRowsTest, TheRankColumnGrowsWithTheTextButNeverBelow64) {
  // The values fit 40 × scale with a floor of 64: 40 × 1.0 falls short of it, 40 × 1.6 = 64 just
  // reaches it, and 40 × 2.0 = 80 exceeds it.
  EXPECT_EQ(LeaderboardsPane::rankWidth(1.0), 64);
  EXPECT_EQ(LeaderboardsPane::rankWidth(1.6), 64);
  EXPECT_EQ(LeaderboardsPane::rankWidth(2.0), 80);
}

// The pane in the community page of alice, who is friends with bob, has asked carol and has a request from
// dana; carol's entry has no GPS rate, bob's a high one and dana's a low one.
class LeaderboardsPaneTest : public community::testing::ThreeMembersTest {
 protected:
  void SetUp() override {
    // The picker finds Spa in the runtime catalog, so this has to be complete before a test opens
    // it.
    await(populateRuntimeTrackCatalog());
    await(alice.profiles->saveProfile("Alice", "alice_fast", true, true));
    await(bob.profiles->saveProfile("Bob", "bob_racer", true, true));
    // Requests in both directions make alice and bob friends; the one to carol stays unanswered.
    await(alice.friends->sendRequest("bob"));
    await(bob.friends->sendRequest("alice"));
    await(alice.friends->sendRequest("carol"));
    // Dana acts through no services of her own, so her profile and request are written as
    // documents. Having "requestedBy" name dana is what makes the request an incoming one for
    // alice.
    cloudOperator.write("profiles/dana", {{"uid", "dana"}, {"displayName", "Dana"}, {"handle", "dana"}});
    cloudOperator.write("friendships/alice__dana", {{"members", cloud::CloudList{"alice", "dana"}},
                                                    {"requestedBy", "dana"}, {"status", "pending"}});
    // Alice is written before bob although bob is faster, 90'100 against 90'500, so the expected
    // order can only come from the lap times.
    seed("alice", "Alice", 90'500, "Clio", std::nullopt);
    seed("bob", "Bob", 90'100, "Golf", 10);
    seed("carol", "carol", 91'000, std::nullopt, std::nullopt);
    seed("dana", "Dana", 92'000, "", 1);
    seed("erin", "Erin", 93'000, "Miata", std::nullopt);
  }

  // A missing car or rate leaves its field out of the document altogether. That differs from
  // dana's car, which is stored as an empty string.
  void seed(const std::string& uid, const std::string& name, std::int64_t lapMs, std::optional<std::string> car,
            std::optional<std::int64_t> rateHz) {
    cloud::CloudMap data{{"uid", uid},           {"displayName", name},    {"trackId", "spa-francorchamps"},
                         {"layoutId", "grand-prix"}, {"bestLapMs", lapMs}, {"sessionId", "s-" + uid},
                         {"isPublic", true}};
    if (car) data.set("carName", *car);
    if (rateHz) data.set("gpsNominalSampleRateHz", *rateHz);
    cloudOperator.write("leaderboardEntries/" + uid + "_spa", std::move(data));
  }

  static LeaderboardsPane* paneOf(PageWindow& w) {
    LeaderboardsPane* pane = nullptr;
    // The condition stores what it finds, so the last lookup is the result. If the pane does not
    // appear in time the result is null, which callers must check.
    runLoopUntil([&] { return (pane = w.find<LeaderboardsPane>(QStringLiteral("community-leaderboards-pane"))) != nullptr; });
    return pane;
  }

  // Chooses Spa through the picker, as the member does.
  static void chooseSpa(LeaderboardsPane& pane) {
    // Opening the picker does not block; the dialog appears on a later turn of the event loop, so
    // its pointer is only read after the wait.
    auto picking = pane.pickTrack();
    ASSERT_TRUE(runLoopUntil([&] { return pane.trackPicker() != nullptr && pane.trackPicker()->isVisible(); }));
    auto* picker = pane.trackPicker();
    picker->searchField()->setText(QStringLiteral("spa"));
    // One match means that item 0 is Spa. A fatal assertion leaves only this helper and not the
    // calling test, so callers still wait for the five rows themselves.
    ASSERT_EQ(picker->rows().size(), 1u);
    // A list widget takes its mouse events on the viewport, and visualItemRect() is in viewport
    // coordinates too.
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                      picker->list()->visualItemRect(picker->list()->item(0)).center());
  }

  // A rebuilt board leaves its old widgets for deletion on the next turn; they go now.
  static void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // Flushing first matters because an old widget still waiting for deletion can have the same name
  // as its replacement.
  static bool visible(PageWindow& w, const char* name) {
    flush();
    auto* widget = w.find<QWidget>(QString::fromLatin1(name));
    return widget != nullptr && widget->isVisible();
  }

  static std::vector<QString> shownUids(const LeaderboardsPane& pane) {
    std::vector<QString> uids;
    for (const auto& row : pane.shownRows()) uids.push_back(QString::fromStdString(row.entry.uid));
    return uids;
  }
};

TEST_F(LeaderboardsPaneTest, ATrackChosenInThePickerShowsItsBoardSortableByTheHeaders) {
  PageWindow w(servicesOf(alice));
  auto* pane = paneOf(w);
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return visible(w, "leaderboard-hint"); }));
  EXPECT_TRUE(pane->shownRows().empty());
  // The choice between boards is already there before a track has been picked.
  EXPECT_TRUE(w.find<QWidget>(QStringLiteral("leaderboard-scope-friends"))->isVisible());

  chooseSpa(*pane);
  ASSERT_TRUE(runLoopUntil([&] { return pane->shownRows().size() == 5; }));
  EXPECT_EQ(w.find<QLabel>(QStringLiteral("leaderboard-track-selector-text"))->text(),
            QStringLiteral("Circuit de Spa-Francorchamps · Grand Prix"));
  EXPECT_EQ(shownUids(*pane), (std::vector<QString>{"bob", "alice", "carol", "dana", "erin"}));

  // Header clicks: time descending (a second click), then rank again ascending; ranks never move.
  const auto click = [&](const char* column) {
    // The header cell is looked up for each click, as sorting may have replaced the one clicked
    // before.
    auto* cell = w.find<DesktopGridHeaderCell>(QStringLiteral("community-leaderboard-header-") + QLatin1String(column));
    ASSERT_NE(cell, nullptr) << column;
    QTest::mouseClick(cell, Qt::LeftButton);
    flush();
  };
  // The first click on a new column sorts it ascending and the second reverses it, so two clicks
  // put the slowest, erin, on top.
  click("time");
  click("time");
  EXPECT_EQ(shownUids(*pane), (std::vector<QString>{"erin", "dana", "carol", "alice", "bob"}));
  EXPECT_FALSE(w.find<DesktopGridHeaderCell>(QStringLiteral("community-leaderboard-header-time"))->isAscending());
  click("car");
  // A newly chosen column starts ascending again: Clio, Golf, Miata, then carol without a car and
  // dana with an empty one, in board order.
  EXPECT_EQ(shownUids(*pane), (std::vector<QString>{"alice", "bob", "erin", "carol", "dana"}));
  click("rank");
  EXPECT_EQ(shownUids(*pane), (std::vector<QString>{"bob", "alice", "carol", "dana", "erin"}));

  // The member's own row, and GPS badges by tier.
  flush();
  auto* mine = w.find<QWidget>(QStringLiteral("leaderboard-row-mine"));
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->property("uid").toString(), QStringLiteral("alice"));
  // Bob's 90'100 is ahead of alice's 90'500, which makes her second.
  EXPECT_EQ(mine->property("rank").toInt(), 2);
  EXPECT_NE(mine->findChild<QLabel*>(QStringLiteral("leaderboard-you")), nullptr);
  // Her own name has no label of the kind that carries the friend menu for other drivers.
  EXPECT_EQ(mine->findChild<QWidget*>(QStringLiteral("leaderboard-driver-alice")), nullptr);
  // Matches the exact object name, so alice's row, which is named "leaderboard-row-mine", cannot
  // be found this way.
  const auto rowOf = [&](const QString& uid) -> QWidget* {
    for (auto* row : w.window.findChildren<QWidget*>(QStringLiteral("leaderboard-row"))) {
      if (row->property("uid").toString() == uid) return row;
    }
    return nullptr;
  };
  // Bob's 10 Hz is over the limit of 5 and dana's 1 Hz is under it. Carol's entry has no rate, so
  // it must show neither badge.
  const struct {
    const char* uid;
    const char* badge;
    const char* tooltip;
  } badges[] = {
      {"bob", "leaderboard-gps-high", "Recorded with a high-rate GPS device (5 Hz or faster)."},
      {"dana", "leaderboard-gps-basic", "Recorded with low-rate GPS (under 5 Hz). Lap times may be less precise."},
      {"carol", nullptr, nullptr},
  };
  for (const auto& b : badges) {
    auto* row = rowOf(QString::fromLatin1(b.uid));
    ASSERT_NE(row, nullptr) << b.uid;
    auto* high = row->findChild<QWidget*>(QStringLiteral("leaderboard-gps-high"));
    auto* basic = row->findChild<QWidget*>(QStringLiteral("leaderboard-gps-basic"));
    if (b.badge == nullptr) {
      EXPECT_EQ(high, nullptr);
      EXPECT_EQ(basic, nullptr);
      continue;
    }
    auto* badge = row->findChild<QWidget*>(QString::fromLatin1(b.badge));
    ASSERT_NE(badge, nullptr) << b.uid;
    EXPECT_EQ(badge->toolTip(), QString::fromUtf8(b.tooltip));
    // The same sentence serves as the accessible name, so a screen reader gets what the tooltip
    // says.
    EXPECT_EQ(badge->accessibleName(), QString::fromUtf8(b.tooltip));
  }
  // An empty car name still has its label in the row, only without text.
  EXPECT_EQ(rowOf(QStringLiteral("dana"))->findChild<QLabel*>(QStringLiteral("leaderboard-car"))->text(), QString());
  // 90'100 ms is one minute and 30.1 seconds, shown with two decimals.
  EXPECT_EQ(rowOf(QStringLiteral("bob"))->findChild<QLabel*>(QStringLiteral("leaderboard-time"))->text(),
            QStringLiteral("1:30.10"));
}

TEST_F(LeaderboardsPaneTest, TheFriendMenuOffersWhatTheRelationshipAllowsAndAnnouncesTheOutcome) {
  PageWindow w(servicesOf(alice));
  auto* pane = paneOf(w);
  ASSERT_NE(pane, nullptr);
  chooseSpa(*pane);
  ASSERT_TRUE(runLoopUntil([&] { return pane->shownRows().size() == 5; }));
  auto* friends = w.page->friendsViewModel();
  // The menu texts depend on the friendships, which load apart from the board; read too early,
  // they might not yet show the relationship.
  ASSERT_TRUE(runLoopUntil([&] { return friends->friendsLoaded(); }));

  // Finds the label and its menu afresh on each call, because a change in friendships can rebuild
  // the rows. Null means that the driver has no label at that moment.
  const auto item = [&](const char* uid) -> QAction* {
    flush();
    auto* name = w.find<QLabel>(QStringLiteral("leaderboard-driver-") + QLatin1String(uid));
    if (name == nullptr) return nullptr;
    auto* menu = name->findChild<QMenu*>(QStringLiteral("leaderboard-driver-menu"));
    return menu->actions().front();
  };
  // The two drivers whose item is disabled come first and change nothing. Triggering the items of
  // erin and dana writes to the store, which the waits after the loop rely on.
  const struct {
    const char* uid;
    const char* text;
    bool enabled;
    const char* message;  // after triggering; none when disabled
  } cases[] = {
      {"bob", "Already friends", false, nullptr},
      {"carol", "Friend request sent", false, nullptr},
      {"erin", "Add friend", true, "Friend request sent"},
      {"dana", "Accept friend request", true, "You and Dana are now friends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    auto* action = item(c.uid);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(action->isEnabled(), c.enabled);
    if (!c.message) continue;
    // Messages add up over the cases, so the wait is for exactly one more than before.
    const auto before = w.messages.size();
    action->trigger();
    ASSERT_TRUE(runLoopUntil([&] { return w.messages.size() == before + 1; }));
    EXPECT_EQ(w.messages.back(), QString::fromUtf8(c.message));
  }
  // The store's answer reaches the menus: erin now has alice's request, dana is a friend.
  ASSERT_TRUE(runLoopUntil([&] { return item("dana")->text() == QStringLiteral("Already friends"); }));
  ASSERT_TRUE(runLoopUntil([&] { return item("erin")->text() == QStringLiteral("Friend request sent"); }));
}

TEST_F(LeaderboardsPaneTest, TheFriendsBoardAndItsEmptyAndFailedStates) {
  PageWindow w(servicesOf(alice));
  auto* pane = paneOf(w);
  ASSERT_NE(pane, nullptr);
  chooseSpa(*pane);
  ASSERT_TRUE(runLoopUntil([&] { return pane->shownRows().size() == 5; }));
  QTest::mouseClick(w.find<QPushButton>(QStringLiteral("leaderboard-scope-friends")), Qt::LeftButton);
  ASSERT_TRUE(runLoopUntil([&] { return pane->shownRows().size() == 2; }));
  // The friends board holds accepted friends and the member herself. Carol and dana, whose
  // requests are still pending, are left out.
  EXPECT_EQ(shownUids(*pane), (std::vector<QString>{"bob", "alice"}));

  auto* vm = w.page->leaderboardViewModel();
  // No entry was written for this track, so its board is empty. It is selected through the view
  // model, without the picker, and the friends scope stays on, as the wording of the message
  // shows.
  auto other = std::make_shared<TestTrack>();
  other->id = "zandvoort";
  other->name = "Circuit Zandvoort";
  other->layoutId = "grand-prix";
  await(vm->selectTrack(other));
  ASSERT_TRUE(visible(w, "leaderboard-empty"));
  auto* empty = w.find<QWidget>(QStringLiteral("leaderboard-empty"));
  EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("community-message-body"))->text(),
            QStringLiteral("No friends have set a time here yet"));

  alice.cloud->setSignedInUid(std::nullopt);
  // Without dropping the cached boards, the load below could be answered from them and would not
  // meet the missing sign-in.
  alice.leaderboards->invalidateCachedBoards();
  await(vm->load());
  ASSERT_TRUE(visible(w, "leaderboard-load-error"));
  auto* failed = w.find<QWidget>(QStringLiteral("leaderboard-load-error"));
  // The sign-in is restored before the button is pressed, so the retry succeeds and the empty
  // board comes back.
  alice.cloud->setSignedInUid("alice");
  QTest::mouseClick(failed->findChild<QPushButton*>(QStringLiteral("community-message-action")), Qt::LeftButton);
  ASSERT_TRUE(runLoopUntil([&] { return visible(w, "leaderboard-empty"); }));
}

TEST_F(LeaderboardsPaneTest, ThePickerIsSquareSearchesAndMarksTheSelection) {
  PageWindow w(servicesOf(alice));
  auto* pane = paneOf(w);
  ASSERT_NE(pane, nullptr);
  chooseSpa(*pane);
  ASSERT_TRUE(runLoopUntil([&] { return pane->shownRows().size() == 5; }));
  // The member's own layouts load apart from the board. Opened before they arrive, the picker
  // could lack the part checked below.
  ASSERT_TRUE(runLoopUntil([&] { return !w.page->leaderboardViewModel()->myTrackKeys().empty(); }));
  auto picking = pane->pickTrack();
  ASSERT_TRUE(runLoopUntil([&] { return pane->trackPicker() != nullptr && pane->trackPicker()->isVisible(); }));
  auto* picker = pane->trackPicker();
  EXPECT_EQ(picker->size(), QSize(520, 520));
  EXPECT_EQ(picker->searchField()->objectName(), QStringLiteral("leaderboard-track-picker-search"));
  // Alice's own layout heads the list, marked as the selection.
  ASSERT_GE(picker->rows().size(), 3u);
  EXPECT_EQ(picker->rows()[0].kind, LeaderboardPickerRow::Kind::header);
  EXPECT_EQ(picker->list()->item(0)->text(), QStringLiteral("YOUR TRACKS"));
  EXPECT_EQ(picker->rows()[1].track->selectionId(), "spa-francorchamps/grand-prix");
  // The mark for the selected track is kept in the item's UserRole data. Item 1 is the first track
  // because the header takes item 0.
  EXPECT_TRUE(picker->list()->item(1)->data(Qt::UserRole).toBool());
  EXPECT_EQ(picker->rows()[2].kind, LeaderboardPickerRow::Kind::divider);
  // Dismissing the picker must leave the earlier choice as it was.
  picker->reject();
  EXPECT_EQ(w.page->leaderboardViewModel()->selectedTrack()->selectionId(), "spa-francorchamps/grand-prix");
}

}  // namespace
}  // namespace quorvane::desktop
