/*
 * Builds the lap header over a real playback controller that runs on a virtual clock, and checks
 * both directions: clicks and menu choices must change the controller, and changes of time or rate
 * on the controller must show in the widgets. The fixture selects a lap before a header is built,
 * and every header becomes a child of the fixture's window.
 */
#include "desktop/features/lap_analysis/lap_analysis_header.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>
#include <QMenu>
#include <QPushButton>

#include "core/features/playback/presentation/session_playback_controller.h"
#include "core/features/session/domain/lap_time_format.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "tests/support/localized_window.h"
#include "tests/support/session_lap.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;

SessionLapSummary lapOf(std::int64_t number, std::int64_t durationMs, SessionLapType type = SessionLapType::timed,
                        bool best = false) {
  // The second argument grows with the lap number, a minute for each, so lap 3 gets 180'000.
  return testing::sessionLap(number, 60'000 * number, durationMs, type, best);
}

struct HeaderFixture : ::testing::Test {
  // The order of these members matters. The controller is constructed from time, and window,
  // declared last, is destroyed first, so the headers in it go while the controller they point to
  // still exists.
  std::shared_ptr<testing::VirtualClock> time = std::make_shared<testing::VirtualClock>();
  playback::SessionPlaybackController clock{time};
  std::unique_ptr<QWidget> window = testing::windowIn("en");

  HeaderFixture() {
    clock.configureSession(600s);
    // Lap 3 stays selected in the controller even when a test builds a header for another lap, as
    // the title cases do.
    clock.selectLap(lapOf(3, 92'480));
  }

  LapAnalysisHeader* header(SessionLapSummary lap, bool ownsAllTimeBest = false, std::function<void()> back = {}) {
    SessionRecordingSummary session;
    session.id = "s1";
    // The tag in the name lets the subtitle test see that the name is passed on unchanged, neither
    // stripped nor escaped.
    session.trackName = "Test Circuit <b>";
    return new LapAnalysisHeader({session, lap, ownsAllTimeBest, &clock, std::move(back)}, window.get());
  }
};

TEST_F(HeaderFixture, TitleSubtitleAndTheirColours) {
  const auto& c = desktopTheme().colors();
  struct Case {
    SessionLapSummary lap;
    bool owns;
    QString title;
    QColor colour;
  };
  // Holding the all-time best changes the colour only together with the best flag: the third row
  // turns from the session accent to the all-time one, while the last two rows pass true without a
  // best lap and stay muted.
  const Case cases[] = {
      {lapOf(3, 92'480), false, "Lap 3", c.mutedText},
      {lapOf(3, 92'480, SessionLapType::timed, true), false, "Lap 3", kSessionBestAccent},
      {lapOf(3, 92'480, SessionLapType::timed, true), true, "Lap 3", kAllTimeBestAccent},
      {lapOf(0, 120'000, SessionLapType::out), true, "Out lap", c.mutedText},
      {lapOf(0, 93'000, SessionLapType::clockFault), true, "Not timed (clock)", c.mutedText},
  };
  for (const auto& k : cases) {
    auto* h = header(k.lap, k.owns);
    EXPECT_EQ(h->title()->text(), k.title);
    EXPECT_TRUE(h->subtitle()->text().startsWith(QString::fromStdString(formatLapDurationMs(k.lap.durationMs))));
    EXPECT_TRUE(h->subtitle()->text().endsWith(QStringLiteral(" · Test Circuit <b>")));
    EXPECT_EQ(h->subtitleColour(), k.colour) << k.title.toStdString();
  }
}

TEST_F(HeaderFixture, BackButtonOnlyWithABackAction) {
  EXPECT_EQ(header(lapOf(3, 92'480))->backButton(), nullptr);
  int backs = 0;
  auto* h = header(lapOf(3, 92'480), false, [&] { ++backs; });
  // An assertion, not an expectation, because the next line dereferences the button.
  ASSERT_NE(h->backButton(), nullptr);
  static_cast<QAbstractButton*>(h->backButton())->click();
  EXPECT_EQ(backs, 1);
}

TEST_F(HeaderFixture, TransportFollowsTheClock) {
  auto* transport = header(lapOf(3, 92'480))->transport();
  EXPECT_EQ(transport->readout()->text(), QString::fromStdString(formatLapDurationMs(0) + " / " + formatLapDurationMs(92'480)));
  EXPECT_EQ(transport->playPause()->text(), QStringLiteral("Play"));
  EXPECT_EQ(transport->playPause()->toolTip(), QStringLiteral("Play (Space)"));
  transport->playPause()->click();
  EXPECT_TRUE(clock.isPlaying());
  EXPECT_EQ(transport->playPause()->text(), QStringLiteral("Pause"));
  EXPECT_EQ(transport->playPause()->toolTip(), QStringLiteral("Pause (Space)"));
  // Moving the virtual clock needs no real waiting and adds exactly 1'200 ms at the 1x rate, so
  // the readout can be compared as a whole string.
  time->advance(1'200ms);
  EXPECT_EQ(transport->readout()->text(), QString::fromStdString(formatLapDurationMs(1'200) + " / " + formatLapDurationMs(92'480)));
  transport->playPause()->click();
  EXPECT_FALSE(clock.isPlaying());
}

TEST_F(HeaderFixture, SpeedMenuReadsAndSetsTheRate) {
  auto* speed = header(lapOf(3, 92'480))->transport()->speed();
  const auto& c = desktopTheme().colors();
  EXPECT_EQ(speed->text(), QStringLiteral("1x"));
  // The colour sets normal speed apart from a changed one: muted at 1x, the primary colour once
  // 0.75x is chosen below.
  EXPECT_TRUE(speed->styleSheet().contains(cssColor(c.mutedText)));
  EXPECT_EQ(speed->toolTip(), QStringLiteral("Playback speed"));
  QStringList keys;
  for (auto* a : speed->speedMenu()->actions()) keys << a->objectName();
  // The comparison covers the order of the entries too. Their names keep at least one decimal, so
  // the normal rate is 1.0 here although the button reads 1x.
  EXPECT_EQ(keys, (QStringList{"lap-analysis-speed-0.25", "lap-analysis-speed-0.5", "lap-analysis-speed-0.75",
                               "lap-analysis-speed-1.0", "lap-analysis-speed-1.5", "lap-analysis-speed-2.0"}));
  auto* threeQuarters = speed->speedMenu()->findChild<QAction*>(QStringLiteral("lap-analysis-speed-0.75"));
  ASSERT_NE(threeQuarters, nullptr);
  threeQuarters->trigger();
  EXPECT_DOUBLE_EQ(clock.rate(), 0.75);
  EXPECT_EQ(speed->text(), QStringLiteral("0.75x"));
  EXPECT_TRUE(speed->styleSheet().contains(cssColor(c.primary)));
  EXPECT_TRUE(threeQuarters->isChecked());
  // A rate set elsewhere that the menu does not offer marks no entry.
  clock.setRate(3.0);
  // The label follows the controller's rate and does not depend on a checked entry, since none is
  // checked at 3x.
  EXPECT_EQ(speed->text(), QStringLiteral("3x"));
  for (auto* a : speed->speedMenu()->actions()) EXPECT_FALSE(a->isChecked()) << a->objectName().toStdString();
}

}  // namespace
}  // namespace quorvane::desktop
