/*
 * Checks the day timeline strip in two layers. The rule tests call plain functions for the axis,
 * ticks, block packing, label positions and accents, passing widths as numbers. The widget tests
 * put a real strip in a window and drive it with keys, clicks, its menu and accessibility actions,
 * reading back the sessions it reports. The strip reports a choice through its callback and keeps
 * showing the old session until new inputs are set. Both layers use sessions on one fixed date,
 * put in start order before they are placed.
 */
#include "desktop/features/session_library/session_day_timeline.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/features/session_library/domain/session_day_timeline_rules.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

// One session of a day: wall-clock start and stop ("HH:MM[:SS]"), timed laps and a car.
struct DaySession {
  std::string id;
  std::string start;
  std::string stop;
  std::vector<std::int64_t> lapsMs;
  // Sessions that name no car share this one, so a day counts as a single-car day unless a test
  // says otherwise.
  std::string carId = "car-a";
  std::string carName = "Car A";
};

// The parse result is dereferenced at once, so the clock text has to be valid.
DateTime at(const std::string& clock) {
  return *DateTime::parse("2026-06-08T" + clock);
}

// Stop is taken as given, even when it lies before start; one axis case depends on that.
SessionRecordingPtr daySession(const DaySession& d) {
  auto s = std::make_shared<SessionRecordingSummary>();
  s->id = d.id;
  s->startedAt = at(d.start);
  s->stoppedAt = at(d.stop);
  s->carId = d.carId;
  s->carName = d.carName;
  std::int64_t number = 1;
  for (auto ms : d.lapsMs) {
    SessionLapSummary lap;
    lap.number = number++;
    // The number has already moved on, so lap 1 starts at 200'000 ms and lap 2 at 300'000.
    lap.startedAtMs = number * 100'000;
    lap.durationMs = ms;
    s->laps.push_back(lap);
  }
  return s;
}

// Keeps the order given; sorting by start is left to the rule functions, so tests can pass
// sessions out of order.
std::vector<SessionRecordingPtr> day(const std::vector<DaySession>& sessions) {
  std::vector<SessionRecordingPtr> out;
  for (const auto& d : sessions) out.push_back(daySession(d));
  return out;
}

// Seconds are dropped, so two times within the same minute look alike here.
std::vector<std::string> clocks(const std::vector<DateTime>& times) {
  std::vector<std::string> out;
  for (const auto& t : times) {
    out.push_back((t.hour() < 10 ? "0" : "") + std::to_string(t.hour()) + ":" + (t.minute() < 10 ? "0" : "") +
                  std::to_string(t.minute()));
  }
  return out;
}

TEST(SessionDayTimelineRules, AxisSpansWholeHoursAroundTheSessions) {
  struct Case {
    const char* name;
    std::vector<DaySession> sessions;
    std::string start, end;
  };
  // The start is rounded down to the hour and the end up, so 14:20 gives 15:00 while exactly 14:00
  // stays. One millisecond past 14:00 already takes another hour. A session of no length at 10:00
  // would give an empty axis, so the end moves to 11:00. A stop before the start counts as the
  // start, 10:15, which rounds up to 11:00.
  const std::vector<Case> cases = {
      {"morning and afternoon", {{"a", "09:10", "09:30"}, {"b", "14:05", "14:20"}}, "09:00", "15:00"},
      {"ends exactly on the hour", {{"a", "12:10", "12:30"}, {"b", "13:05", "14:00:00.000"}}, "12:00", "14:00"},
      {"a millisecond past the hour", {{"a", "12:10", "14:00:00.001"}}, "12:00", "15:00"},
      {"inside one hour", {{"a", "10:15", "10:25"}, {"b", "10:30", "10:40"}}, "10:00", "11:00"},
      {"a session of no length on the hour", {{"a", "10:00", "10:00"}}, "10:00", "11:00"},
      {"stop before start ends at the start", {{"a", "10:15", "09:00"}}, "10:00", "11:00"},
  };
  for (const auto& c : cases) {
    const auto scale = SessionTimelineScale::of(sessionTimelineChronological(day(c.sessions)));
    EXPECT_EQ(clocks({scale.start, scale.end}), (std::vector<std::string>{c.start, c.end})) << c.name;
  }
}

TEST(SessionDayTimelineRules, HourTicksAndLabelSpacing) {
  const auto sessions = sessionTimelineChronological(day({{"a", "09:10", "09:30"}, {"b", "14:05", "14:20"}}));
  const auto scale = SessionTimelineScale::of(sessions);
  struct Case {
    double width, textScale;
    int step;
    std::vector<std::string> labels;
  };
  // The axis covers six hours and a label needs 48 px times the text scale. At 200 px an hour is
  // about 33 px, too narrow, but two hours give 67, hence step 2. At 600 px and scale 3 a label
  // needs 144 px, so again two hours of 100. At 60 px five hours give 50, and the next label after
  // 14:00 would lie past the axis.
  const std::vector<Case> cases = {
      {600, 1, 1, {"09:00", "10:00", "11:00", "12:00", "13:00", "14:00", "15:00"}},
      {200, 1, 2, {"09:00", "11:00", "13:00", "15:00"}},
      {600, 2, 1, {"09:00", "10:00", "11:00", "12:00", "13:00", "14:00", "15:00"}},  // 96 of 100 px
      {600, 3, 2, {"09:00", "11:00", "13:00", "15:00"}},
      {60, 1, 5, {"09:00", "14:00"}},
  };
  for (const auto& c : cases) {
    const auto ticks = sessionTimelineTicks(scale, c.width, c.textScale);
    EXPECT_EQ(ticks.labelStepHours, c.step) << c.width << " at " << c.textScale;
    EXPECT_EQ(clocks(ticks.labelled), c.labels) << c.width << " at " << c.textScale;
    // Seven marks bound six hours; only the labels thin out.
    EXPECT_EQ(ticks.hours.size(), 7u) << "tick marks stay hourly";
  }
  // A track of no width gets neither marks nor labels.
  const auto none = sessionTimelineTicks(scale, 0, 1);
  EXPECT_TRUE(none.hours.empty());
  EXPECT_TRUE(none.labelled.empty());
}

TEST(SessionDayTimelineRules, BlocksArePackedInStartOrder) {
  struct Case {
    const char* name;
    std::vector<DaySession> sessions;
    double width;
    std::vector<SessionTimelineBlockPlace> places;
  };
  // Each axis here is one hour, so 600 px gives 10 px a minute. In the first case b would start at
  // 200 but a ends at 300, so b moves there and keeps its width. Blocks are at least 10 px wide,
  // or an equal share of the track if that is less: 15 px for three blocks gives 5 each. On the 60
  // px track the widths 40, 18 and 10 do not fit: c is pulled back to 50, b to 32, and a stays at
  // 0, so a and b overlap.
  const std::vector<Case> cases = {
      {"overlap pushes the later block",
       {{"b", "10:20", "10:40"}, {"a", "10:00", "10:30"}},
       600,
       {{0, 300}, {300, 200}}},
      {"a one-second session at the end is pulled back", {{"a", "10:59:59", "11:00:00"}}, 600, {{590, 10}}},
      {"three overlapping sessions side by side",
       {{"a", "10:00", "10:30"}, {"b", "10:00:01", "10:00:05"}, {"c", "10:00:02", "10:00:03"}},
       600,
       {{0, 300}, {300, 10}, {310, 10}}},
      {"the minimum width is a share of a narrow track",
       {{"a", "10:00", "10:00:01"}, {"b", "10:00:02", "10:00:03"}, {"c", "10:00:04", "10:00:05"}},
       15,
       {{0, 5}, {5, 5}, {10, 5}}},
      {"blocks wider than the track overlap at the start",
       {{"a", "10:00", "10:40"}, {"b", "10:41", "10:59"}, {"c", "10:59:59", "11:00"}},
       60,
       {{0, 40}, {32, 18}, {50, 10}}},
      {"a track of no width", {{"a", "10:00", "10:30"}}, 0, {{0, 0}}},
  };
  for (const auto& c : cases) {
    // Places come back in the order of the sorted list, which is why the first case expects a's
    // block first although b was passed first.
    const auto list = sessionTimelineChronological(day(c.sessions));
    const auto places = packSessionTimelineBlocks(list, SessionTimelineScale::of(list), c.width);
    ASSERT_EQ(places.size(), c.places.size()) << c.name;
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_NEAR(places[i].left, c.places[i].left, 1e-6) << c.name << " block " << i;
      EXPECT_NEAR(places[i].width, c.places[i].width, 1e-6) << c.name << " block " << i;
    }
  }
}

// A session whose logger clock jumped a year ahead stops a year later by its clock; the strip places it by
// the time driven, so the day keeps an axis of hours, each labelled once, and its other session a block of
// its own length.
TEST(SessionDayTimelineRules, ASessionWhoseClockSkippedAYearEndsWhereItsDrivingDoes) {
  // daySession returns a pointer to a const session, so a copy is made that can be changed.
  auto skipped = std::make_shared<SessionRecordingSummary>(*daySession({"a", "09:05", "09:15"}));
  skipped->stoppedAt = skipped->stoppedAt.plusMicroseconds(365LL * 24 * 3'600'000'000);
  // 8760 is 365 days in hours. The gap is those 365 days plus 300'000 ms, or five minutes. The
  // session spans 365 days and ten minutes by its clock, so taking the gap off leaves five minutes
  // driven and an end at 09:10.
  skipped->dataQualityIssues = {"clock_jumped_ahead:8760", "recording_gap_ms:" + std::to_string(365LL * 24 * 3'600'000 + 300'000)};
  const auto list = sessionTimelineChronological({skipped, daySession({"b", "11:05", "11:35"})});
  const auto scale = SessionTimelineScale::of(list);
  EXPECT_EQ(clocks({scale.start, scale.end}), (std::vector<std::string>{"09:00", "12:00"}));
  EXPECT_EQ(clocks({SessionTimelineScale::endOfSession(*skipped)}), std::vector<std::string>{"09:10"});
  const auto ticks = sessionTimelineTicks(scale, 600, 1);
  EXPECT_EQ(clocks(ticks.labelled), (std::vector<std::string>{"09:00", "10:00", "11:00", "12:00"}));
  const auto places = packSessionTimelineBlocks(list, scale, 600);
  ASSERT_EQ(places.size(), 2u);
  // The axis is 180 minutes long. The first block starts 5 minutes in and lasts 5, about 16.7 px
  // each; the second starts 125 minutes in and lasts 30, which is 100 px.
  EXPECT_NEAR(places[0].left, 600.0 * 5 / 180, 1e-6);
  EXPECT_NEAR(places[0].width, 600.0 * 5 / 180, 1e-6);
  EXPECT_NEAR(places[1].left, 600.0 * 125 / 180, 1e-6);
  EXPECT_NEAR(places[1].width, 600.0 * 30 / 180, 1e-6);
}

TEST(SessionDayTimelineRules, LabelPositionsStayOnOrNearTheTrack) {
  // A tick is one pixel wide, so at the far end it steps back to 599 to stay on the track.
  EXPECT_DOUBLE_EQ(sessionTimelineTickLeft(600, 600), 599);
  EXPECT_DOUBLE_EQ(sessionTimelineTickLeft(-3, 600), 0);
  // The hover label is 48 px wide, centred on the pointer and kept inside the track: 10 - 24 is
  // negative and becomes 0, and 595 - 24 is held at 600 - 48 = 552.
  EXPECT_DOUBLE_EQ(sessionTimelineHoverLabelLeft(10, 600, 1), 0);
  EXPECT_DOUBLE_EQ(sessionTimelineHoverLabelLeft(595, 600, 1), 552);
  EXPECT_DOUBLE_EQ(sessionTimelineHoverLabelLeft(100, 30, 1), 0);  // narrower than the label
  // Hour labels may hang over either end by 12 px, so the first sits at -12 and the last at 600 -
  // 48 + 12 = 564. At text scale 2 the label is 96 px wide, and 300 - 48 gives 252.
  EXPECT_DOUBLE_EQ(sessionTimelineHourLabelLeft(0, 600, 1), -12);
  EXPECT_DOUBLE_EQ(sessionTimelineHourLabelLeft(600, 600, 1), 564);
  EXPECT_DOUBLE_EQ(sessionTimelineHourLabelLeft(300, 600, 2), 252);
}

TEST(SessionDayTimelineRules, DayBestAccentsAndTheMenuColourRule) {
  // Equal best laps: the earlier session holds the day best, whatever the input order.
  const auto list = sessionTimelineChronological(day({{"late", "14:00", "14:30", {61'000, 62'000}},
                                                      {"early", "09:00", "09:30", {63'000, 61'000}},
                                                      {"slow", "11:00", "11:30", {65'000}},
                                                      {"none", "12:00", "12:30", {}}}));
  const auto* dayBest = sessionTimelineDayBestLap(list);
  ASSERT_NE(dayBest, nullptr);
  // Compares addresses, not times: the result points at a lap inside the list's own session, so
  // the list has to outlive it.
  EXPECT_EQ(dayBest, bestCountingLap(*list[0]));
  EXPECT_EQ(list[0]->id, "early");

  using A = SessionTimelineAccent;
  struct Case {
    std::string id;
    std::optional<std::int64_t> allTime;
    A block, menu;
  };
  // The day best belongs to one lap, so late gets no block accent despite its equal 61'000. The
  // all-time best goes by time, so with 61'000 both sessions earn it. It also wins over the day
  // best, and slow earns it when 65'000 is the record. In the menu a session with a slower or tied
  // lap is marked off target, which the block never shows; a session without laps has no accent in
  // either.
  const std::vector<Case> cases = {
      {"early", std::nullopt, A::dayBest, A::dayBest},
      {"late", std::nullopt, A::none, A::offTarget},
      {"slow", std::nullopt, A::none, A::offTarget},
      {"none", std::nullopt, A::none, A::none},
      {"early", 61'000, A::allTimeBest, A::allTimeBest},
      {"late", 61'000, A::allTimeBest, A::allTimeBest},
      {"slow", 61'000, A::none, A::offTarget},
      {"early", 60'000, A::dayBest, A::dayBest},
      {"slow", 65'000, A::allTimeBest, A::allTimeBest},
  };
  for (const auto& c : cases) {
    // The index is used unchecked, so each id in the cases must be in the list.
    const auto& s = *list[static_cast<std::size_t>(sessionTimelineIndexOf(list, c.id))];
    EXPECT_EQ(sessionTimelineBlockAccent(s, dayBest, c.allTime), c.block) << c.id;
    EXPECT_EQ(sessionTimelineMenuAccent(s, dayBest, c.allTime), c.menu) << c.id;
  }
}

TEST(SessionDayTimelineRules, CountsCarsAndSteps) {
  // Laps of zero or negative length are not counted here, unlike in the day summary, which counts
  // them.
  auto s = daySession({"a", "10:00", "10:30", {0, -5, 60'000, 61'000}});
  EXPECT_EQ(sessionTimedLapCount(*s), 2);
  EXPECT_FALSE(sessionTimelineShowsCars(day({{"a", "10:00", "10:30"}, {"b", "11:00", "11:30"}})));
  // Both cars are named "Miata"; cars are told apart by id, so the column is still needed.
  EXPECT_TRUE(sessionTimelineShowsCars(
      day({{"a", "10:00", "10:30", {}, "car-a", "Miata"}, {"b", "11:00", "11:30", {}, "car-b", "Miata"}})));
  EXPECT_EQ(sessionTimelineStep(0, -1, 3), std::nullopt);
  EXPECT_EQ(sessionTimelineStep(2, 1, 3), std::nullopt);
  // Index -1 means no current session. Adding the step would give 0, a valid index, so this has to
  // be refused separately.
  EXPECT_EQ(sessionTimelineStep(-1, 1, 3), std::nullopt);
  EXPECT_EQ(sessionTimelineStep(1, 1, 3), 2u);
}

// The strip in a window of the given language (English unless told), with every choice recorded.
struct TimelineWindow {
  explicit TimelineWindow(std::vector<SessionRecordingPtr> sessions, std::string current,
                          Qt::LayoutDirection direction = Qt::LeftToRight, const char* language = "en") {
    // This setting is shared by the whole process, so the destructor switches it off again for the
    // tests that follow.
    setDesktopPrefersReducedMotion(true);
    l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language(language)));
    window.setLayoutDirection(direction);
    auto* layout = new QVBoxLayout(&window);
    timeline = new SessionDayTimeline;
    layout->addWidget(timeline);
    layout->addStretch();
    // Must come before setCurrent, which hands these sessions to the strip.
    this->sessions = std::move(sessions);
    setCurrent(std::move(current));
    window.resize(720, 120);
    window.show();
    testing::drainEvents();
  }
  ~TimelineWindow() { setDesktopPrefersReducedMotion(false); }
  void setCurrent(std::string id) {
    // The callback holds this object's address, so a TimelineWindow must stay where it was built.
    // It only records the id and leaves the current session unchanged.
    timeline->setInputs({sessions, std::move(id), [this](const SessionRecordingPtr& s) { chosen.push_back(s->id); }, {}});
  }
  // The event goes straight to the track, so the window needs no keyboard focus.
  void key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(timeline->track(), &press);
    // A key event starts out accepted, so false here means the strip explicitly let the key pass
    // on.
    lastKeyAccepted = press.isAccepted();
  }
  QWidget window;
  SessionDayTimeline* timeline;
  std::vector<SessionRecordingPtr> sessions;
  std::vector<std::string> chosen;
  bool lastKeyAccepted = false;
};

// Deliberately out of start order: the strip shows morning, noon, evening, as positions 1 to 3.
std::vector<SessionRecordingPtr> threeSessions() {
  return day({{"noon", "12:00", "12:25", {92'000}},
              {"morning", "09:05", "09:30", {91'500, 90'250}},
              {"evening", "15:40", "16:05", {}}});
}

TEST(SessionDayTimeline, StepButtonsAndArrowKeysStopAtTheEnds) {
  TimelineWindow w(threeSessions(), "morning");
  EXPECT_FALSE(w.timeline->previousButton()->isEnabled());
  EXPECT_TRUE(w.timeline->nextButton()->isEnabled());
  EXPECT_EQ(w.timeline->menuButton()->text(), "1 of 3");
  w.key(Qt::Key_Left);
  EXPECT_TRUE(w.lastKeyAccepted) << "arrow left on the first session is taken and does nothing";
  EXPECT_TRUE(w.chosen.empty());
  w.key(Qt::Key_Right);
  w.timeline->nextButton()->click();
  // Both presses give noon because the first choice did not move the strip off morning; only
  // setCurrent does that.
  EXPECT_EQ(w.chosen, (std::vector<std::string>{"noon", "noon"}));

  w.chosen.clear();
  w.setCurrent("evening");
  EXPECT_TRUE(w.timeline->previousButton()->isEnabled());
  EXPECT_FALSE(w.timeline->nextButton()->isEnabled());
  w.key(Qt::Key_Right);
  EXPECT_TRUE(w.lastKeyAccepted);
  w.timeline->previousButton()->click();
  EXPECT_EQ(w.chosen, (std::vector<std::string>{"noon"}));

  w.chosen.clear();
  // An id that is not in the day leaves the strip without a position: both step buttons go off and
  // the menu text is empty.
  w.setCurrent("gone");
  EXPECT_FALSE(w.timeline->previousButton()->isEnabled());
  EXPECT_FALSE(w.timeline->nextButton()->isEnabled());
  EXPECT_TRUE(w.timeline->menuButton()->text().isEmpty());
  w.key(Qt::Key_Right);
  EXPECT_FALSE(w.lastKeyAccepted) << "without a current session the keys pass on";
  EXPECT_TRUE(w.chosen.empty());
}

// Time axes run left to right in every language: right to left, the day still starts at the left, Left
// steps earlier and the previous button stands at the left.
TEST(SessionDayTimeline, RightToLeftKeepsTheHoursRunningLeftToRight) {
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    TimelineWindow w(threeSessions(), "noon", direction);
    // The sessions are checked by where their blocks lie, so a mirrored layout would fail here
    // even if the keys still worked.
    EXPECT_LT(w.timeline->blockArea("morning").left(), w.timeline->blockArea("evening").left());
    w.key(Qt::Key_Left);
    w.key(Qt::Key_Right);
    EXPECT_EQ(w.chosen, (std::vector<std::string>{"morning", "evening"}));
    EXPECT_LT(w.timeline->previousButton()->x(), w.timeline->nextButton()->x());
  }
}

// Where the two numbers of the menu button's position text land when laid out in `paragraph` direction. The
// button's text is painted in the application's direction, which need not be the button's own.
std::pair<qreal, qreal> positionAndTotalX(const QToolButton& button, Qt::LayoutDirection paragraph) {
  const QString text = button.text();
  QTextLayout layout(text, button.font());
  // The paragraph direction is set explicitly, so a text that reads correctly only under one
  // painter direction is caught.
  QTextOption option;
  option.setTextDirection(paragraph);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  int first = -1;
  int last = -1;
  for (int i = 0; i < text.size(); ++i) {
    // isDigit also accepts digits of other scripts, so the search does not depend on which ones a
    // language uses. With one-digit numbers the first digit is the position and the last is the
    // total.
    if (!text.at(i).isDigit()) continue;
    if (first < 0) first = i;
    last = i;
  }
  EXPECT_LT(first, last) << text.toStdString();
  // The middle of each digit, clear of the cursor's ambiguity at run boundaries.
  const auto middle = [&](int i) { return (line.cursorToX(i) + line.cursorToX(i + 1)) / 2; };
  return {middle(first), middle(last)};
}

TEST(SessionDayTimeline, ThePositionTextReadsInTheLanguagesOwnDirection) {
  {
    // The braces end this window before the next is made, so its destructor cannot switch reduced
    // motion off while the second is in use.
    TimelineWindow w(threeSessions(), "morning");
    const auto [position, total] = positionAndTotalX(*w.timeline->menuButton(), Qt::LeftToRight);
    EXPECT_LT(position, total) << "\"1 of 3\" reads left to right";
  }
  // In Arabic the position stands at the right, read first, whichever direction the painter starts from.
  TimelineWindow w(threeSessions(), "morning", Qt::RightToLeft, "ar");
  for (const auto paragraph : {Qt::LeftToRight, Qt::RightToLeft}) {
    const auto [position, total] = positionAndTotalX(*w.timeline->menuButton(), paragraph);
    EXPECT_GT(position, total) << (paragraph == Qt::LeftToRight ? "left to right" : "right to left");
  }
}

// A strip made inside a page that is placed in the window later speaks the window's language once shown there,
// and follows a switch.
TEST(SessionDayTimeline, AStripPlacedInAWindowLaterTakesItsLanguage) {
  auto* page = new QWidget;  // the window takes it
  auto* timeline = new SessionDayTimeline(page);
  // The inputs are set while the page has no window, so the strip has no language scope above it
  // yet. The empty callback is enough because nothing is chosen in this test.
  timeline->setInputs({threeSessions(), "noon", {}, {}});
  QWidget window;
  std::shared_ptr<const l10n::AppLocalizations> arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  auto* scope = l10n::LocalizationScope::install(&window, arabic);
  new QVBoxLayout(&window);
  window.layout()->addWidget(page);
  window.resize(720, 120);
  window.show();
  // Lets the strip take in its new place before its texts are read.
  testing::drainEvents();
  const auto text = [&] { return timeline->menuButton()->text(); };
  EXPECT_TRUE(text().contains(QString::fromUtf8(" \u0645\u0646 "))) << text().toStdString();  // "2 of 3" in Arabic
  EXPECT_EQ(timeline->previousButton()->toolTip().toStdString(), arabic->desktopSessionTimelinePrevious());
  scope->setLocalizations(l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
  // No inputs are set again and no events are drained: the switch alone must rewrite the text.
  EXPECT_EQ(text(), QStringLiteral("2 of 3"));
}

TEST(SessionDayTimeline, ClickingABlockFocusesTheStripAndChoosesItsSession) {
  TimelineWindow w(threeSessions(), "morning");
  // The block area is in the track's coordinates, so its centre can be used for the event without
  // mapping.
  const QPointF centre = w.timeline->blockArea("evening").center();
  QMouseEvent press(QEvent::MouseButtonPress, centre, w.timeline->track()->mapToGlobal(centre), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // A press alone chooses the session; no release is sent.
  QApplication::sendEvent(w.timeline->track(), &press);
  EXPECT_EQ(w.chosen, (std::vector<std::string>{"evening"}));
  EXPECT_EQ(w.timeline->track()->focusPolicy(), Qt::ClickFocus);

  // For accessibility the track is one group of buttons, the shown session's selected.
  auto* group = QAccessible::queryAccessibleInterface(w.timeline->track());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->text(QAccessible::Name), "Sessions this day");
  ASSERT_EQ(group->childCount(), 3);
  auto* first = group->child(0);
  EXPECT_EQ(first->role(), QAccessible::Button);
  // Children follow start order, so the first is morning. Its laps are 91'500 and 90'250 ms, and
  // the quicker one reads 1:30.25.
  EXPECT_EQ(first->text(QAccessible::Name), QString::fromUtf8("09:05 \u00B7 Car A \u00B7 Best lap 1:30.25"));
  EXPECT_TRUE(first->state().selected);
  EXPECT_FALSE(group->child(1)->state().selected);
  EXPECT_EQ(group->child(2)->text(QAccessible::Name), QString::fromUtf8("15:40 \u00B7 Car A \u00B7 No timed laps"));
  // The accessible action goes through the same callback as a click, so noon is appended after
  // evening.
  group->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(w.chosen, (std::vector<std::string>{"evening", "noon"}));
  // A track of no width still answers and draws nothing outside itself.
  w.window.resize(80, 120);
  testing::drainEvents();
  EXPECT_EQ(w.timeline->trackWidth(), 0);
  EXPECT_EQ(w.timeline->blockArea("evening").width(), 0);
}

TEST(SessionDayTimeline, MenuListsTheDayInStartOrderAndChoosesARow) {
  TimelineWindow w(threeSessions(), "noon");
  w.timeline->menuButton()->click();
  auto* menu = w.timeline->menu();
  ASSERT_NE(menu, nullptr);
  // The menu may appear after the click returns, so its rows are read only once it is visible.
  ASSERT_TRUE(testing::runLoopUntil([&] { return menu->isVisible(); }));
  QStringList rows;
  for (auto* row : menu->findChildren<QWidget*>()) {
    // 30 is the length of the prefix, which leaves the session id. Renaming the prefix means
    // changing this number too.
    if (row->objectName().startsWith("session-day-timeline-menu-row-")) rows << row->objectName().mid(30);
  }
  EXPECT_EQ(rows, (QStringList{"morning", "noon", "evening"}));
  // One car: no car column; lap counts and best laps with their colours.
  auto* morning = menu->findChild<QWidget*>("session-day-timeline-menu-row-morning");
  QStringList texts;
  for (auto* label : morning->findChildren<QLabel*>()) texts << label->text();
  // With several cars there would be one more text between the time and the lap count. The leading
  // empty string is a label without text.
  EXPECT_EQ(texts, (QStringList{"", "09:05", "2 laps", "1:30.25"}));
  auto* evening = menu->findChild<QWidget*>("session-day-timeline-menu-row-evening");
  EXPECT_EQ(evening->findChild<QLabel*>("session-day-timeline-menu-best")->text(), QString::fromUtf8("\u2014"));
  // Morning's 90'250 beats noon's 92'000, so its best lap carries the day-best colour.
  EXPECT_TRUE(morning->findChild<QLabel*>("session-day-timeline-menu-best")->styleSheet().contains(
      cssColor(kDayBestAccent)));

  auto* noonRow = menu->findChild<QWidget*>("session-day-timeline-menu-row-noon");
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), noonRow->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  // A menu row acts on release, while a block on the strip acts on press. Noon is already the
  // current session and is still reported: leaving out an unchanged choice is the job of
  // sessionDayTimelineSwitch.
  QApplication::sendEvent(noonRow, &release);
  EXPECT_EQ(w.chosen, (std::vector<std::string>{"noon"}));
  // Choosing a row also ends the menu, after which menu() is null and the row pointers above must
  // not be used.
  EXPECT_TRUE(testing::runLoopUntil([&] { return w.timeline->menu() == nullptr; }));
}

TEST(SessionDayTimeline, SwitchLogsOnlyARealChange) {
  testing::ScopedAppLogging logging;
  const auto sessions = threeSessions();
  std::vector<std::string> opened;
  // Wraps the opening callback with the id now shown and the number of sessions in the day, which
  // go into the log record.
  auto onSelect = sessionDayTimelineSwitch("noon", sessions.size(), [&](const SessionRecordingPtr& s) {
    opened.push_back(s->id);
  });
  // Index 0 is noon in the order given, the same id as the one shown, so this call neither opens
  // nor logs anything.
  onSelect(sessions[0]);  // the session shown
  onSelect(sessions[2]);
  EXPECT_EQ(opened, (std::vector<std::string>{"evening"}));
  const auto records = logging.recordsOf("desktop.sessions", "Day timeline switched session.");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, DiagnosticLogLevel::Debug);
  // Each field is looked up by name and dereferenced, so a renamed log field breaks the test here.
  EXPECT_EQ(*records[0].fields->find("fromSessionId"), LogValue("noon"));
  EXPECT_EQ(*records[0].fields->find("toSessionId"), LogValue("evening"));
  EXPECT_EQ(*records[0].fields->find("daySessions"), LogValue(3));
}

}  // namespace
}  // namespace quorvane::desktop
