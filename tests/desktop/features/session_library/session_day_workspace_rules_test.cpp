/*
 * Checks the rules behind the day workspace as plain functions, with no widgets involved. Each
 * test turns short table rows into shared session pointers, hands them to the sorting, marking,
 * summary, selection or width rule, and compares ids or plain values. The main theme is ties and
 * odd laps: equal values, sessions without a timed lap, and zero or negative lap times. Time
 * order, newest first, settles ties in the sorting cases.
 */
#include "desktop/features/session_library/domain/session_day_workspace_rules.h"

#include <gtest/gtest.h>

#include "desktop/features/session_library/domain/session_day_rows.h"
#include "desktop/features/session_library/domain/session_day_timeline_rules.h"
#include "tests/desktop/features/session_library/library_table_sessions.h"

namespace quorvane::desktop {
namespace {

using testing::TableSession;

// One day at one venue, in the library's order (newest first as listed).
SessionDayVenueGroup dayGroup(const std::vector<TableSession>& sessions) {
  SessionDayVenueGroup group;
  const auto library = testing::tableLibrary(sessions);
  // Each pointer addresses one element but shares ownership of the whole library, so the sessions
  // stay alive after the local handle is gone.
  for (std::size_t i = 0; i < library->size(); ++i) group.sessions.emplace_back(library, &(*library)[i]);
  return group;
}

std::vector<std::string> ids(const std::vector<SessionRecordingPtr>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s->id);
  return out;
}

// The sort gets its weather text from the caller. Handing over the raw condition makes the order
// depend on the strings set in the test.
std::string weatherWord(const SessionRecordingSummary& s) { return s.weatherCondition; }

TEST(SessionDayWorkspaceRules, TableOrderByColumnAndDirection) {
  auto group = dayGroup({{.id = "h9", .hour = 9, .timedLapsMs = {62'000, 61'000}, .carName = "bmw"},
                         {.id = "h11", .hour = 11, .timedLapsMs = {}, .carName = "Audi"},
                         {.id = "h10", .hour = 10, .timedLapsMs = {61'000}, .carName = "BMW"},
                         {.id = "h12", .hour = 12, .timedLapsMs = {60'500, 0, -3}, .carName = "alpine"}});
  // Weather words that sort apart from the hours.
  auto* wet = const_cast<SessionRecordingSummary*>(group.sessions[3].get());
  // The other three sessions tie on weather, so the ascending case lists them by time, h11, h10,
  // h9, and puts h12 last.
  wet->weatherCondition = "Wet";
  struct Case {
    SessionDayWorkspaceSort sort;
    std::vector<std::string> order;
  };
  using C = SessionDayColumn;
  // The rows go in with h9 ahead of h10, so a sort that merely kept input order on ties would
  // fail. A descending sort must not reverse ties either: h10 stays ahead of h9 in both car cases.
  const std::vector<Case> cases = {
      {{}, {"h12", "h11", "h10", "h9"}},
      {{C::time, true}, {"h9", "h10", "h11", "h12"}},
      // Case-only differences compare equal and keep newest first.
      {{C::car, true}, {"h12", "h11", "h10", "h9"}},
      {{C::car, false}, {"h10", "h9", "h11", "h12"}},
      // Zero and negative laps do not count: h12 has one, h9 two.
      {{C::laps, false}, {"h9", "h12", "h10", "h11"}},
      {{C::weather, true}, {"h11", "h10", "h9", "h12"}},
      // Without a timed lap last both ways; equal best laps keep newest first.
      {{C::bestLap, true}, {"h12", "h10", "h9", "h11"}},
      {{C::bestLap, false}, {"h10", "h9", "h12", "h11"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(sortDaySessions(group.sessions, c.sort, weatherWord)), c.order)
        << sessionDayColumnName(c.sort.column) << (c.sort.ascending ? " up" : " down");
  }
}

TEST(SessionDayWorkspaceRules, HeaderPressesToggleOrStartInTheColumnsDirection) {
  using C = SessionDayColumn;
  // The default sort is time, newest first, so the first press on time flips it to ascending.
  const SessionDayWorkspaceSort initial;
  EXPECT_EQ(initial.toggled(C::time), SessionDayWorkspaceSort(C::time, true));
  EXPECT_EQ(initial.toggled(C::time).toggled(C::time), SessionDayWorkspaceSort(C::time, false));
  EXPECT_EQ(initial.toggled(C::time).toggled(C::car), SessionDayWorkspaceSort(C::car, true));
  // A new column starts in its own direction and does not inherit the previous one: laps begin
  // with the highest count although car was ascending.
  EXPECT_EQ(SessionDayWorkspaceSort(C::car, true).toggled(C::laps), SessionDayWorkspaceSort(C::laps, false));
  EXPECT_EQ(initial.toggled(C::weather), SessionDayWorkspaceSort(C::weather, true));
  EXPECT_EQ(initial.toggled(C::bestLap), SessionDayWorkspaceSort(C::bestLap, true));
}

TEST(SessionDayWorkspaceRules, BestLapMarksAndTheDaySummary) {
  // Listed newest first: the group's best lap among equal times is the newest session's.
  auto group = dayGroup({{.id = "late", .hour = 14, .timedLapsMs = {61'000}, .carId = "c1", .carName = "Miata"},
                         {.id = "early", .hour = 9, .timedLapsMs = {61'000}, .carId = "c2", .carName = "Miata"},
                         {.id = "none", .hour = 8, .timedLapsMs = {}, .carId = "c1"}});
  // Both timed sessions have a best lap of 61'000, so the mark cannot be decided by comparing
  // times.
  const auto* dayBest = group.bestLap();
  ASSERT_NE(dayBest, nullptr);
  using M = DayBestLapMark;
  EXPECT_EQ(dayBestLapMark(*group.sessions[0], dayBest, {}), M::dayBest);
  EXPECT_EQ(dayBestLapMark(*group.sessions[1], dayBest, {}), M::none) << "an equal time is not the day's lap";
  EXPECT_EQ(dayBestLapMark(*group.sessions[1], dayBest, {"early"}), M::allTimeBest);
  // Being listed as an all-time best is not enough; a session without a timed lap gets no mark.
  EXPECT_EQ(dayBestLapMark(*group.sessions[2], dayBest, {"none"}), M::none);

  EXPECT_EQ(DaySessionSummary::fromSessions(group.sessions).carCount, 2) << "two car ids with one name are two cars";
  EXPECT_EQ(DaySessionSummary::fromSessions({group.sessions[0]}).carCount, 1);

  // A zero-length timed lap counts in the day's total but not in a session's timed laps;
  // a negative one adds nothing to the time on track.
  auto odd = dayGroup({{.id = "odd", .timedLapsMs = {60'000, 0, -4'000}}});
  const auto summary = DaySessionSummary::fromSessions(odd.sessions);
  // The negative lap is counted here too. It is left out of the sum alone, which stays at 60'000
  // instead of falling to 56'000.
  EXPECT_EQ(summary.timedLaps, 3);
  EXPECT_EQ(summary.timeOnTrack, std::chrono::milliseconds(60'000));
  EXPECT_EQ(sessionTimedLapCount(*odd.sessions[0]), 1);
}

TEST(SessionDayWorkspaceRules, SelectionFallsBackToTheFirstSession) {
  auto group = dayGroup({{.id = "a", .hour = 12}, {.id = "b", .hour = 10}});
  EXPECT_EQ(selectedDaySession(group.sessions, "b")->id, "b");
  EXPECT_EQ(selectedDaySession(group.sessions, "deleted")->id, "a");
  // An empty day has no first session to fall back to, so callers must expect null.
  EXPECT_EQ(selectedDaySession({}, "a"), nullptr);
}

TEST(SessionDayWorkspaceRules, WorkspaceFromSevenHundredSixtyLogicalPixels) {
  struct Case {
    double width, scale;
    bool workspace;
  };
  // The width is judged after dividing by the text scale: 1400 at 2 is 700 and too narrow, 1520 at
  // 2 is exactly 760 and enough. A scale of 0 must still give an answer.
  for (const auto& c : std::vector<Case>{{760, 1, true}, {759, 1, false}, {1400, 2, false}, {1520, 2, true}, {800, 0, true}}) {
    EXPECT_EQ(dayLevelUsesWorkspace(c.width, c.scale), c.workspace) << c.width << " at " << c.scale;
  }
}

}  // namespace
}  // namespace quorvane::desktop
