/*
 * Turns a list of lap records into the entries a table shows: filter by name, split into groups,
 * order groups and rows, then flatten them to headings and data rows. The functions work from
 * their arguments alone, so no state is kept between calls. compareFastestLaps() gives the
 * ascending order of one column, and buildFastestLapEntries() hands it to the sort helper together
 * with the chosen sort.
 */
#include "desktop/features/session_library/domain/fastest_lap_entries.h"

#include "core/platform/text/utf8_lower.h"
#include "desktop/features/session_library/domain/session_day_rows.h"

namespace quorvane::desktop {

namespace {

// Three-way result from operator< alone: 2 against 5 gives -1, 5 against 2 gives 1, equal values
// give 0.
template <class T>
int orderOf(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

const char* fastestLapColumnName(FastestLapColumn column) {
  switch (column) {
    case FastestLapColumn::track: return "track";
    case FastestLapColumn::car: return "car";
    case FastestLapColumn::date: return "date";
    case FastestLapColumn::lap: return "lap";
    case FastestLapColumn::time: return "time";
  }
  return "track";
}

std::vector<SessionTrackRecord> filterFastestLaps(const std::vector<SessionTrackRecord>& records,
                                                  const std::string& filterText) {
  const std::string query = sessionLibraryFilterQuery(filterText);
  if (query.empty()) return records;
  std::vector<SessionTrackRecord> kept;
  for (const auto& record : records) {
    if (sessionLibraryFilterMatches(lowerCaseUtf8(record.displayName()), query)) kept.push_back(record);
  }
  return kept;
}

std::optional<FastestLapColumn> fastestLapGroupedColumn(SessionTrackRecordGrouping grouping) {
  switch (grouping) {
    case SessionTrackRecordGrouping::track: return FastestLapColumn::track;
    case SessionTrackRecordGrouping::car: return FastestLapColumn::car;
    case SessionTrackRecordGrouping::none: return std::nullopt;
  }
  return std::nullopt;
}

// The car and date columns read through `session`, so a record compared by them must have one.
int compareFastestLaps(FastestLapColumn column, const SessionTrackRecord& a, const SessionTrackRecord& b) {
  switch (column) {
    case FastestLapColumn::track: return orderOf(lowerCaseUtf8(a.displayName()), lowerCaseUtf8(b.displayName()));
    case FastestLapColumn::car: return orderOf(lowerCaseUtf8(a.session->carName), lowerCaseUtf8(b.session->carName));
    case FastestLapColumn::date: return a.session->startedAt.compareTo(b.session->startedAt);
    case FastestLapColumn::lap: return orderOf(a.lap.number, b.lap.number);
    case FastestLapColumn::time: return orderOf(a.lap.duration(), b.lap.duration());
  }
  return 0;
}

std::vector<FastestLapEntry> buildFastestLapEntries(const std::vector<SessionTrackRecord>& records,
                                                    SessionTrackRecordGrouping grouping, const FastestLapSort& sort) {
  auto groups = groupSessionTrackRecords(records, grouping);
  // Without grouping the left side is empty and cannot equal a column, so the groups keep their
  // order.
  if (fastestLapGroupedColumn(grouping) == sort.column) {
    struct Titled {
      std::string title;
      std::size_t index;
    };
    std::vector<Titled> titled;
    // Each title is lower-cased once, and small title-and-index pairs are sorted in place of whole
    // groups. An untitled group sorts as an empty string.
    for (std::size_t i = 0; i < groups.size(); ++i) titled.push_back({lowerCaseUtf8(groups[i].title.value_or("")), i});
    const auto ordered = sortDesktopGridRows<Titled, FastestLapColumn>(
        titled, sort, [](FastestLapColumn, const Titled& a, const Titled& b) { return orderOf(a.title, b.title); });
    std::vector<SessionTrackRecordGroup> reordered;
    reordered.reserve(groups.size());
    // Each index occurs once in `ordered`, so no group is moved from twice.
    for (const auto& t : ordered) reordered.push_back(std::move(groups[t.index]));
    groups = std::move(reordered);
  }
  std::vector<FastestLapEntry> entries;
  // Five records in two titled groups need seven entries: two headings and five rows.
  entries.reserve(records.size() + groups.size());
  for (const auto& group : groups) {
    if (group.title) entries.push_back(FastestLapHeadingEntry{group.key, *group.title});
    for (auto& record : sortDesktopGridRows<SessionTrackRecord, FastestLapColumn>(group.records, sort,
                                                                                  compareFastestLaps)) {
      entries.push_back(FastestLapRowEntry{std::move(record)});
    }
  }
  return entries;
}

FastestLapSort fastestLapSortClicked(const FastestLapSort& sort, FastestLapColumn column) {
  return sort.clicked(column, column != FastestLapColumn::date);
}

// The numbers add up to 94 in the wide form and 92 in the compact one, where date and lap get 0,
// so they are not percentages.
int fastestLapColumnFlex(FastestLapColumn column, bool compact) {
  switch (column) {
    case FastestLapColumn::track: return compact ? 40 : 32;
    case FastestLapColumn::car: return compact ? 30 : 22;
    case FastestLapColumn::date: return compact ? 0 : 18;
    case FastestLapColumn::lap: return compact ? 0 : 8;
    case FastestLapColumn::time: return compact ? 22 : 14;
  }
  return 0;
}

}  // namespace quorvane::desktop
