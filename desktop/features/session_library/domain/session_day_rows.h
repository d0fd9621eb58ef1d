#pragma once

// The track-days table of the sessions library: one row per day at one venue,
// built from the month groups, filtered by the library's filter text and put in
// display order. Plain values; the table widget only shows them.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_history_grouping.h"
#include "desktop/widgets/desktop_grid_rules.h"

namespace quorvane::desktop {

// The sortable columns of the track-days table, in display order.
enum class SessionTableColumn { track, date, sessions, laps, bestLap };

// The column's name in widget keys ("track", "date", "sessions", "laps", "bestLap").
const char* sessionTableColumnName(SessionTableColumn column);

// The sort of the track-days table. A first press sorts names and lap times
// ascending, dates and counts descending (newest, busiest first).
struct SessionTableSort : DesktopGridSort<SessionTableColumn> {
  SessionTableSort() : DesktopGridSort<SessionTableColumn>{SessionTableColumn::date, false} {}
  SessionTableSort(SessionTableColumn c, bool asc) : DesktopGridSort<SessionTableColumn>{c, asc} {}

  SessionTableSort toggled(SessionTableColumn pressed) const;
};

// The totals of a day's sessions.
struct DaySessionSummary {
  std::int64_t timedLaps = 0;                     // timed laps, whatever their duration
  std::chrono::milliseconds timeOnTrack{0};       // every lap, negative durations as zero
  std::int64_t sessionCount = 0;
  std::int64_t carCount = 0;                      // distinct car ids, case-sensitive

  static DaySessionSummary fromSessions(const std::vector<SessionRecordingPtr>& sessions);
  bool operator==(const DaySessionSummary&) const = default;
};

struct SessionDayRow {
  SessionDayVenueGroup group;
  DaySessionSummary summary;
  bool dayOwnsAllTimeBestLap = false;

  std::string key() const { return group.key(); }
  std::string displayName() const { return group.displayName(); }
  // The group's best timed lap; none without one.
  std::optional<std::int64_t> bestLapMs() const;
};

// The kept groups in month-group order: a non-blank filter keeps the venues
// whose lower-cased display name holds the trimmed, lower-cased filter text.
std::vector<SessionDayRow> buildSessionDayRows(const std::vector<SessionMonthGroup>& months,
                                               const std::set<std::string>& allTimeBestDayKeys,
                                               const std::string& filterText);

// Ascending order of two rows in one column (negative, zero, positive).
int compareSessionDayRows(SessionTableColumn column, const SessionDayRow& a, const SessionDayRow& b);

// Newest day first, then stably by the sort; days without a best lap trail in
// both directions when sorting by best lap.
std::vector<SessionDayRow> sortSessionDayRows(const std::vector<SessionDayRow>& rows, const SessionTableSort& sort);

// What the track-days table lists: here only rows.
struct SessionTableRowEntry {
  SessionDayRow row;
};
using SessionTableEntry = SessionTableRowEntry;

std::vector<SessionTableEntry> buildSessionTableEntries(const std::vector<SessionDayRow>& rows);

// The column's share of a row's width; 0 hides it in the compact layout.
int sessionDayColumnFlex(SessionTableColumn column, bool compact);

// The filter query: trimmed of white space and lower-cased (ASCII letters; other
// characters compare as they are).
std::string sessionLibraryFilterQuery(const std::string& filterText);
// Whether a lower-cased `text` holds the query; an empty query matches everything.
bool sessionLibraryFilterMatches(const std::string& text, const std::string& query);

}  // namespace quorvane::desktop
