/*
 * Orders a day's sessions for its table, finds the selected one, marks best laps and picks the
 * layout for a width. Sorting first drops null entries and puts the newest session first, then
 * applies the chosen column, so the comparator may dereference freely and ties have a fixed order.
 * The lap column uses the timeline's count of timed laps, which leaves out laps of zero length.
 */
#include "desktop/features/session_library/domain/session_day_workspace_rules.h"

#include <algorithm>

#include "core/platform/text/utf8_lower.h"
#include "desktop/features/session_library/domain/session_day_timeline_rules.h"

namespace quorvane::desktop {
namespace {

constexpr double kDayWorkspaceMinWidth = 760;

template <class T>
int dayWorkspaceThreeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

const char* sessionDayColumnName(SessionDayColumn column) {
  switch (column) {
    case SessionDayColumn::time: return "time";
    case SessionDayColumn::car: return "car";
    case SessionDayColumn::laps: return "laps";
    case SessionDayColumn::weather: return "weather";
    case SessionDayColumn::bestLap: return "bestLap";
  }
  return "";
}

SessionDayWorkspaceSort SessionDayWorkspaceSort::toggled(SessionDayColumn pressed) const {
  // Applies when the press selects a new column; clicked() settles what a press on the current
  // column does.
  const bool ascendingIfNew = pressed != SessionDayColumn::time && pressed != SessionDayColumn::laps;
  const auto next = clicked(pressed, ascendingIfNew);
  return {next.column, next.ascending};
}

int compareDaySessions(SessionDayColumn column, const SessionRecordingSummary& a, const SessionRecordingSummary& b,
                       const SessionWeatherLabel& weatherLabel) {
  switch (column) {
    case SessionDayColumn::time: return a.startedAt.compareTo(b.startedAt);
    case SessionDayColumn::car: return dayWorkspaceThreeWay(lowerCaseUtf8(a.carName), lowerCaseUtf8(b.carName));
    case SessionDayColumn::laps: return dayWorkspaceThreeWay(sessionTimedLapCount(a), sessionTimedLapCount(b));
    case SessionDayColumn::weather: {
      const auto label = [&](const SessionRecordingSummary& s) {
        // Sorting follows the word the label function returns; when that function is empty, the
        // stored condition is used.
        return lowerCaseUtf8(weatherLabel ? weatherLabel(s) : s.weatherCondition);
      };
      return dayWorkspaceThreeWay(label(a), label(b));
    }
    case SessionDayColumn::bestLap: {
      const auto* x = bestCountingLap(a);
      const auto* y = bestCountingLap(b);
      // The 0 only gives a missing lap a value to compare; sortDaySessions moves such sessions to
      // the end by a separate test.
      return dayWorkspaceThreeWay(x ? x->durationMs : 0, y ? y->durationMs : 0);
    }
  }
  return 0;
}

std::vector<SessionRecordingPtr> daySessionsNewestFirst(const std::vector<SessionRecordingPtr>& sessions) {
  std::vector<SessionRecordingPtr> sorted;
  for (const auto& s : sessions) {
    if (s) sorted.push_back(s);
  }
  // Newest first comes from swapping the operands. Sessions with equal starts keep their input
  // order, which reversing an ascending list would not preserve.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SessionRecordingPtr& a, const SessionRecordingPtr& b) { return b->startedAt.isBefore(a->startedAt); });
  return sorted;
}

std::vector<SessionRecordingPtr> sortDaySessions(const std::vector<SessionRecordingPtr>& sessions,
                                                 const SessionDayWorkspaceSort& sort,
                                                 const SessionWeatherLabel& weatherLabel) {
  // This order is the tie-break for the stable sort below: sorted by car, sessions at 14:00, 11:00
  // and 09:00 in the same car stay in that order.
  const auto newest = daySessionsNewestFirst(sessions);
  return sortDesktopGridRows<SessionRecordingPtr, SessionDayColumn>(
      newest, sort,
      [&](SessionDayColumn column, const SessionRecordingPtr& a, const SessionRecordingPtr& b) {
        return compareDaySessions(column, *a, *b, weatherLabel);
      },
      [](SessionDayColumn column, const SessionRecordingPtr& s) {
        return column == SessionDayColumn::bestLap && !bestCountingLap(*s);
      });
}

SessionRecordingPtr selectedDaySession(const std::vector<SessionRecordingPtr>& sessions, const std::string& selectedId) {
  for (const auto& s : sessions) {
    if (s && s->id == selectedId) return s;
  }
  // An unknown or outdated id falls back to the first entry, so the order of the list passed in
  // decides which session is shown.
  return sessions.empty() ? nullptr : sessions.front();
}

DayBestLapMark dayBestLapMark(const SessionRecordingSummary& session, const SessionLapSummary* dayBestLap,
                              const std::set<std::string>& allTimeBestSessionIds) {
  const auto* best = bestCountingLap(session);
  if (!best) return DayBestLapMark::none;
  // The all-time mark goes by session id and takes precedence over the day's best. A session
  // without a counting lap has already returned, even if its id is listed.
  if (allTimeBestSessionIds.count(session.id)) return DayBestLapMark::allTimeBest;
  // Pointer identity is compared, so dayBestLap must point into the same session object, not into
  // a copy.
  if (best == dayBestLap) return DayBestLapMark::dayBest;
  return DayBestLapMark::none;
}

bool dayLevelUsesWorkspace(double width, double textScale) {
  // Larger text needs more room: at scale 1.5 the workspace starts at 1140 pixels, since 1140 /
  // 1.5 = 760. A scale of zero or less counts as 1, which avoids a division by zero.
  return width / (textScale > 0 ? textScale : 1.0) >= kDayWorkspaceMinWidth;
}

bool daySummaryPanelIsWide(double width, double textScale) { return dayLevelUsesWorkspace(width, textScale); }

}  // namespace quorvane::desktop
