// Pictures of the leaderboards section: the global and the friends board of one layout (the member's own row,
// GPS badges, entries without car) and the track picker. It runs only when QUORVANE_SCREENSHOT_DIR names a
// folder, one language per process (QUORVANE_SCREENSHOT_LANGUAGES, "en" by default):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     QUORVANE_SCREENSHOT_LANGUAGES=ar build/bin/desktop_tests --gtest_filter='LeaderboardsScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "core/features/tracks/data/shared_track_catalog.h"
#include "desktop/features/community/leaderboards_pane.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/desktop/features/community/community_page_fixture.h"

namespace quorvane::desktop {
namespace {

using community_testing::PageWindow;
using community_testing::servicesOf;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

void settleForPicture() {
  runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  quorvane::testing::drainEvents();
}

QPixmap windowPicture(QWidget& window) {
  QPixmap shot = window.screen() ? window.screen()->grabWindow(window.winId()) : QPixmap();
  return shot.isNull() ? window.grab() : shot;
}

class LeaderboardsScreenshot : public community::testing::ThreeMembersTest {
 protected:
  void SetUp() override {
    folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
    QDir().mkpath(folder);
    desktopTheme().applyTo(*qApp);
    setDesktopPrefersReducedMotion(true);
    language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en")).split(',').front();
    texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language.toStdString()));
    await(populateRuntimeTrackCatalog());
    await(alice.profiles->saveProfile("Alice Martin", "alice_fast", true, true));
    await(bob.profiles->saveProfile("Bob Okafor", "bob_racer", true, true));
    await(alice.friends->sendRequest("bob"));
    await(bob.friends->sendRequest("alice"));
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

  void save(QWidget& widget, const QString& name) {
    const QString file = QDir(folder).filePath(QStringLiteral("community-%1-%2.png").arg(name, language));
    EXPECT_TRUE(windowPicture(widget).save(file)) << file.toStdString();
  }

  QString folder;
  QString language;
  std::shared_ptr<const l10n::AppLocalizations> texts;
};

TEST_F(LeaderboardsScreenshot, BoardsAndThePicker) {
  PageWindow w(servicesOf(alice), {1100, 640}, texts);
  LeaderboardsPane* pane = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (pane = w.find<LeaderboardsPane>(QStringLiteral("community-leaderboards-pane"))) != nullptr; }));
  auto* vm = w.page->leaderboardViewModel();
  ASSERT_TRUE(runLoopUntil([&] { return !vm->myTrackKeys().empty(); }));
  settleForPicture();
  save(w.window, QStringLiteral("leaderboards-no-track"));

  auto picking = pane->pickTrack();
  ASSERT_TRUE(runLoopUntil([&] { return pane->trackPicker() != nullptr && pane->trackPicker()->isVisible(); }));
  settleForPicture();
  save(*pane->trackPicker(), QStringLiteral("leaderboards-picker"));
  pane->trackPicker()->choose(1);
  ASSERT_TRUE(runLoopUntil([&] { return pane->shownRows().size() == 5; }));
  settleForPicture();
  save(w.window, QStringLiteral("leaderboards-global"));

  QTest::mouseClick(w.find<QPushButton>(QStringLiteral("leaderboard-scope-friends")), Qt::LeftButton);
  ASSERT_TRUE(runLoopUntil([&] { return pane->shownRows().size() == 2; }));
  settleForPicture();
  save(w.window, QStringLiteral("leaderboards-friends"));

  pane->changeSort(LeaderboardColumn::time);
  pane->changeSort(LeaderboardColumn::time);
  settleForPicture();
  save(w.window, QStringLiteral("leaderboards-friends-time-descending"));
}

}  // namespace
}  // namespace quorvane::desktop
