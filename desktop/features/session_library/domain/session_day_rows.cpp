/*
 * Turns the library's month groups into table rows, orders them and wraps them for display. Each
 * kept group becomes a row holding a copy of the group, its totals and a flag for the all-time
 * best lap. Sorting then works on small precomputed keys and copies the rows once at the end, so
 * the input list stays untouched. The functions share no state; a caller passes the result of one
 * step to the next.
 */
#include "desktop/features/session_library/domain/session_day_rows.h"

#include <unordered_set>

#include "core/features/session/domain/session_notes.h"
#include "core/platform/text/utf8_lower.h"

namespace quorvane::desktop {

namespace {

// Uses nothing but operator<, so numbers and strings share one rule: 3 against 5 gives -1, equal
// values give 0. Strings compare by bytes, so callers lower-case names first.
template <class T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

const char* sessionTableColumnName(SessionTableColumn column) {
  switch (column) {
    case SessionTableColumn::track: return "track";
    case SessionTableColumn::date: return "date";
    case SessionTableColumn::sessions: return "sessions";
    case SessionTableColumn::laps: return "laps";
    case SessionTableColumn::bestLap: return "bestLap";
  }
  return "track";
}

SessionTableSort SessionTableSort::toggled(SessionTableColumn pressed) const {
  // This direction is only what a newly chosen column should start with; clicked() makes the
  // actual decision from the current sort.
  const bool firstAscending = pressed == SessionTableColumn::track || pressed == SessionTableColumn::bestLap;
  const auto next = clicked(pressed, firstAscending);
  return {next.column, next.ascending};
}

DaySessionSummary DaySessionSummary::fromSessions(const std::vector<SessionRecordingPtr>& sessions) {
  DaySessionSummary summary;
  std::unordered_set<std::string> cars;
  for (const auto& session : sessions) {
    // The set drops repeated ids: sessions with cars A, A and B give a carCount of 2. The pointers
    // are dereferenced unchecked, so the list must hold no null.
    cars.insert(session->carId);
    for (const auto& lap : session->laps) {
      // Only timed laps are counted, but laps of every type add their time: a timed lap of 90 s
      // and another type of lap of 60 s give one timed lap and 150 s on track.
      if (lap.type == SessionLapType::timed) ++summary.timedLaps;
      summary.timeOnTrack += lap.duration();
    }
  }
  summary.sessionCount = static_cast<std::int64_t>(sessions.size());
  summary.carCount = static_cast<std::int64_t>(cars.size());
  return summary;
}

std::optional<std::int64_t> SessionDayRow::bestLapMs() const {
  const auto* lap = group.bestLap();
  // An absent lap stays distinct from a time of zero, which lets the sort recognise such days and
  // put them last.
  if (!lap) return std::nullopt;
  return lap->duration().count();
}

std::string sessionLibraryFilterQuery(const std::string& filterText) {
  // A filter of white space alone becomes empty and so keeps every venue; "  Ring " becomes
  // "ring".
  return lowerCaseUtf8(trimUnicodeWhiteSpace(filterText));
}

bool sessionLibraryFilterMatches(const std::string& text, const std::string& query) {
  // This is a plain substring search, so "ring" matches in the middle of a name. The caller has to
  // lower-case the text, as buildSessionDayRows does.
  return query.empty() || text.find(query) != std::string::npos;
}

std::vector<SessionDayRow> buildSessionDayRows(const std::vector<SessionMonthGroup>& months,
                                               const std::set<std::string>& allTimeBestDayKeys,
                                               const std::string& filterText) {
  const std::string query = sessionLibraryFilterQuery(filterText);
  std::vector<SessionDayRow> rows;
  for (const auto& month : months) {
    for (const auto& group : month.dayVenueGroups) {
      // Testing for an empty query first spares lower-casing each name when no filter is set.
      if (!query.empty() && !sessionLibraryFilterMatches(lowerCaseUtf8(group.displayName()), query)) continue;
      SessionDayRow row{group, DaySessionSummary::fromSessions(group.sessions), false};
      row.dayOwnsAllTimeBestLap = allTimeBestDayKeys.contains(row.key());
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

int compareSessionDayRows(SessionTableColumn column, const SessionDayRow& a, const SessionDayRow& b) {
  switch (column) {
    case SessionTableColumn::track:
      return threeWay(lowerCaseUtf8(a.displayName()), lowerCaseUtf8(b.displayName()));
    case SessionTableColumn::date:
      return a.group.day.compareTo(b.group.day);
    case SessionTableColumn::sessions:
      return threeWay(a.summary.sessionCount, b.summary.sessionCount);
    case SessionTableColumn::laps:
      return threeWay(a.summary.timedLaps, b.summary.timedLaps);
    case SessionTableColumn::bestLap:
      // A missing lap compares as 0, which alone would rank it fastest; sortSessionDayRows
      // separates those rows with its own test.
      return threeWay(a.bestLapMs().value_or(0), b.bestLapMs().value_or(0));
  }
  return 0;
}

std::vector<SessionDayRow> sortSessionDayRows(const std::vector<SessionDayRow>& rows, const SessionTableSort& sort) {
  // Each row's keys once, so a sort of many rows does not lower-case names or
  // look for best laps again in every comparison.
  struct Keyed {
    // Position in the caller's rows, used to reach the columns without a cached key and to copy
    // the row out at the end.
    std::size_t index;
    std::int64_t day;
    std::string name;
    std::optional<std::int64_t> best;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The name is filled only when sorting by track. It stays empty otherwise, which is harmless
    // because the two passes below compare by date and by the chosen column.
    keyed.push_back({i, rows[i].group.day.fieldMicroseconds(),
                     sort.column == SessionTableColumn::track ? lowerCaseUtf8(rows[i].displayName()) : std::string(),
                     rows[i].bestLapMs()});
  }
  const auto compare = [&](SessionTableColumn column, const Keyed& a, const Keyed& b) {
    switch (column) {
      case SessionTableColumn::track: return threeWay(a.name, b.name);
      case SessionTableColumn::date: return threeWay(a.day, b.day);
      case SessionTableColumn::bestLap: return threeWay(a.best.value_or(0), b.best.value_or(0));
      default: return compareSessionDayRows(column, rows[a.index], rows[b.index]);
    }
  };
  // This first pass supplies the tie-break: days with equal values in the chosen column keep this
  // newest-first order, because the second pass is stable.
  const auto newestFirst =
      sortDesktopGridRows<Keyed, SessionTableColumn>(keyed, {SessionTableColumn::date, false}, compare);
  const auto ordered = sortDesktopGridRows<Keyed, SessionTableColumn>(
      newestFirst, sort, compare,
      [](SessionTableColumn column, const Keyed& k) { return column == SessionTableColumn::bestLap && !k.best; });
  std::vector<SessionDayRow> sorted;
  sorted.reserve(rows.size());
  for (const auto& k : ordered) sorted.push_back(rows[k.index]);
  return sorted;
}

std::vector<SessionTableEntry> buildSessionTableEntries(const std::vector<SessionDayRow>& rows) {
  std::vector<SessionTableEntry> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) entries.push_back({row});
  return entries;
}

// The values are relative weights and do not add up to 100: they total 92 in the full layout and
// 88 in the compact one, so the track column takes 34/92 or 38/88 of the width.
int sessionDayColumnFlex(SessionTableColumn column, bool compact) {
  switch (column) {
    case SessionTableColumn::track: return compact ? 38 : 34;
    case SessionTableColumn::date: return compact ? 28 : 20;
    case SessionTableColumn::sessions: return compact ? 0 : 12;
    case SessionTableColumn::laps: return compact ? 0 : 10;
    case SessionTableColumn::bestLap: return compact ? 22 : 16;
  }
  return 0;
}

}  // namespace quorvane::desktop
