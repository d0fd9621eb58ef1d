// Pictures of the leaderboards section: the global and the friends board of one layout (the member's own row,
// GPS badges, entries without car) and the track picker. It runs only when QUORVANE_SCREENSHOT_DIR names a
// folder, one language per process (QUORVANE_SCREENSHOT_LANGUAGES, "en" by default):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     QUORVANE_SCREENSHOT_LANGUAGES=ar build/bin/desktop_tests --gtest_filter='LeaderboardsScreenshot*'

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "core/features/tracks/data/shared_track_catalog.h"
#include "desktop/features/community/leaderboards_pane.h"
#include "tests/desktop/features/community/community_page_fixture.h"

namespace quorvane::desktop {
namespace {

using community_testing::PageWindow;
using community_testing::servicesOf;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

// Builds on a fixture that supplies alice, bob and the cloud, and seeds one layout with six
// entries plus a friendship between alice and bob. The row counts the test waits for, five on the
// global board and two on the friends board, depend on this data, so a change here has to be
// matched there.
class LeaderboardsScreenshot : public community_testing::CommunityScreenshotTest {
 protected:
  void SetUp() override {
    CommunityScreenshotTest::SetUp();
    // A skip raised in the base SetUp only leaves that function, so without this check the seeding
    // below would still run.
    if (IsSkipped()) return;
    await(populateRuntimeTrackCatalog());
    // No accept call follows: the two requests cross, and that is all the friends board gets to
    // work from.
    await(alice.friends->sendRequest("bob"));
    await(bob.friends->sendRequest("alice"));
    // An empty car or a rate of 0 means the field is left out of the entry, as for lena. Only
    // alice is not public. The names also cover Arabic script and markup characters, which have to
    // appear as plain text.
    const struct {
      const char* uid;
      const char* name;
      std::int64_t lapMs;
      const char* car;
      std::int64_t rateHz;
      bool isPublic;
    } entries[] = {
        {"bob", "Bob Okafor", 138'412, "Porsche 911 GT3 (992)", 10, true},
        {"kai", "Kai Tanaka", 139'020, "BMW M2 Competition", 25, true},
        {"alice", "Alice Martin", 139'877, "Toyota GR86", 1, false},
        {"lena", "Lena Schröder", 141'305, "", 0, true},
        {"omar", "عمر الحسن", 142'950, "Mazda MX-5 ND", 5, true},
        {"zoe", "zoe & friends <b>", 146'003, "Caterham 7 420R", 2, true},
    };
    for (const auto& e : entries) {
      cloud::CloudMap data{{"uid", e.uid},           {"displayName", e.name},     {"trackId", "spa-francorchamps"},
                           {"layoutId", "grand-prix"}, {"bestLapMs", e.lapMs},    {"sessionId", std::string("s-") + e.uid},
                           {"isPublic", e.isPublic},   {"trackName", "Spa"},      {"layoutName", "GP"}};
      if (*e.car != 0) data.set("carName", e.car);
      if (e.rateHz > 0) data.set("gpsNominalSampleRateHz", e.rateHz);
      cloudOperator.write(std::string("leaderboardEntries/") + e.uid, std::move(data));
    }
  }
};

TEST_F(LeaderboardsScreenshot, BoardsAndThePicker) {
  PageWindow w(servicesOf(alice), {1100, 640}, texts);
  LeaderboardsPane* pane = nullptr;
  // The predicate also assigns pane, so the wait both finds the widget and guards the uses below.
  ASSERT_TRUE(runLoopUntil([&] { return (pane = w.find<LeaderboardsPane>(QStringLiteral("community-leaderboards-pane"))) != nullptr; }));
  auto* vm = w.page->leaderboardViewModel();
  ASSERT_TRUE(runLoopUntil([&] { return !vm->myTrackKeys().empty(); }));
  save(w.window, QStringLiteral("leaderboards-no-track"));

  // Held rather than awaited, because the choice that ends the picking is made by this same test a
  // few steps down.
  auto picking = pane->pickTrack();
  ASSERT_TRUE(runLoopUntil([&] { return pane->trackPicker() != nullptr && pane->trackPicker()->isVisible(); }));
  save(*pane->trackPicker(), QStringLiteral("leaderboards-picker"));
  pane->trackPicker()->choose(1);
  // Six entries less alice's, which is not public, leaves five.
  ASSERT_TRUE(runLoopUntil([&] { return pane->shownRows().size() == 5; }));
  save(w.window, QStringLiteral("leaderboards-global"));

  QTest::mouseClick(w.find<QPushButton>(QStringLiteral("leaderboard-scope-friends")), Qt::LeftButton);
  ASSERT_TRUE(runLoopUntil([&] { return pane->shownRows().size() == 2; }));
  save(w.window, QStringLiteral("leaderboards-friends"));

  pane->changeSort(LeaderboardColumn::time);
  pane->changeSort(LeaderboardColumn::time);
  save(w.window, QStringLiteral("leaderboards-friends-time-descending"));
}

}  // namespace
}  // namespace quorvane::desktop
