#pragma once

// The fastest-laps table of the sessions library: the fastest lap per track,
// layout and car, filtered by venue, grouped by track or car and ordered by the
// table's sort. Plain values; the table widget only shows them.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/features/session/domain/session_track_records.h"
#include "desktop/widgets/desktop_grid_rules.h"

namespace quorvane::desktop {

enum class FastestLapColumn { track, car, date, lap, time };

const char* fastestLapColumnName(FastestLapColumn column);

using FastestLapSort = DesktopGridSort<FastestLapColumn>;

struct FastestLapHeadingEntry {
  std::string key;
  std::string title;
};
struct FastestLapRowEntry {
  SessionTrackRecord record;
};
using FastestLapEntry = std::variant<FastestLapHeadingEntry, FastestLapRowEntry>;

// Records whose lower-cased venue name holds the trimmed, lower-cased filter
// text; car names are not searched. A blank filter keeps every record.
std::vector<SessionTrackRecord> filterFastestLaps(const std::vector<SessionTrackRecord>& records,
                                                  const std::string& filterText);

// The column a grouping groups by (its cells stay blank in data rows).
std::optional<FastestLapColumn> fastestLapGroupedColumn(SessionTrackRecordGrouping grouping);

int compareFastestLaps(FastestLapColumn column, const SessionTrackRecord& a, const SessionTrackRecord& b);

// Headings (for titled groups) and rows in display order. Groups keep the order
// of their first records unless the sort is on the grouped column, which orders
// them by title; rows sort stably within their group.
std::vector<FastestLapEntry> buildFastestLapEntries(const std::vector<SessionTrackRecord>& records,
                                                    SessionTrackRecordGrouping grouping, const FastestLapSort& sort);

// The next sort after a header press: the sorted column flips, another column
// starts newest first for the date and ascending otherwise.
FastestLapSort fastestLapSortClicked(const FastestLapSort& sort, FastestLapColumn column);

int fastestLapColumnFlex(FastestLapColumn column, bool compact);

}  // namespace quorvane::desktop
