#pragma once

// The rules of a day's screens (the day workspace and the narrow day page):
// the session table's order and sort toggles, the selected session, the
// best-lap marking and which of the two screens a width gets. Plain values;
// the widgets only show them.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_history_grouping.h"
#include "desktop/widgets/desktop_grid_rules.h"

namespace quorvane::desktop {

// The columns of a day's session table, in display order.
enum class SessionDayColumn { time, car, laps, weather, bestLap };

// The column's name in widget keys ("time", "car", "laps", "weather", "bestLap").
const char* sessionDayColumnName(SessionDayColumn column);

// The sort of a day's session table; a new table starts newest first. A first
// press sorts the time and lap counts descending, the car, weather and best lap ascending.
struct SessionDayWorkspaceSort : DesktopGridSort<SessionDayColumn> {
  SessionDayWorkspaceSort() : DesktopGridSort<SessionDayColumn>{SessionDayColumn::time, false} {}
  SessionDayWorkspaceSort(SessionDayColumn c, bool asc) : DesktopGridSort<SessionDayColumn>{c, asc} {}

  SessionDayWorkspaceSort toggled(SessionDayColumn pressed) const;
};

// The localised weather word of a session (the sort compares it lower-cased).
using SessionWeatherLabel = std::function<std::string(const SessionRecordingSummary&)>;

// Ascending order of two sessions in one column (negative, zero, positive). For
// the best lap both sessions must have a timed lap.
int compareDaySessions(SessionDayColumn column, const SessionRecordingSummary& a, const SessionRecordingSummary& b,
                       const SessionWeatherLabel& weatherLabel);

// The table order: newest first, then stably by the sort; sessions without a
// timed lap trail in both directions when sorting by best lap.
std::vector<SessionRecordingPtr> sortDaySessions(const std::vector<SessionRecordingPtr>& sessions,
                                                 const SessionDayWorkspaceSort& sort,
                                                 const SessionWeatherLabel& weatherLabel);

// The day's sessions newest first (the order of the day page and of a new table).
std::vector<SessionRecordingPtr> daySessionsNewestFirst(const std::vector<SessionRecordingPtr>& sessions);

// The session with that id, else the first of `sessions`; null for an empty day.
SessionRecordingPtr selectedDaySession(const std::vector<SessionRecordingPtr>& sessions, const std::string& selectedId);

// How a session's best lap is marked on the day screens: the all-time best
// when its id is listed, else the day's best when it holds the day's best lap
// itself (one session at most), else nothing.
enum class DayBestLapMark { none, dayBest, allTimeBest };
DayBestLapMark dayBestLapMark(const SessionRecordingSummary& session, const SessionLapSummary* dayBestLap,
                              const std::set<std::string>& allTimeBestSessionIds);

// Whether the day level gets the workspace (table and inspector) rather than
// the scrolling day page: at least 760 logical pixels over the text scale.
bool dayLevelUsesWorkspace(double width, double textScale);
// The same threshold for the day page's summary panel (one row, else wrapped).
bool daySummaryPanelIsWide(double width, double textScale);

}  // namespace quorvane::desktop
