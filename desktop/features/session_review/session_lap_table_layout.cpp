/*
 * Orders the lap rows for a chosen sort and decides which columns fit a given width. Sorting hands
 * a shared grid helper two rules, one that compares two rows and one that tells which rows lack a
 * value. The functions keep no state, so the same input gives the same table.
 */
#include "desktop/features/session_review/session_lap_table_layout.h"

#include <algorithm>

namespace quorvane::desktop {
namespace session_lap_table_layout {
namespace {

using session::SessionReviewLapRow;

std::optional<std::int64_t> gapOf(const SessionReviewLapRow& row) {
  if (row.lap.isBest) return 0;
  return row.gapMs;
}

int compareNumbers(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace
}  // namespace session_lap_table_layout

using namespace session_lap_table_layout;

std::vector<session::SessionReviewLapRow> sortedSessionLapRows(const SessionLapSort& sort,
                                                               const std::vector<session::SessionReviewLapRow>& rows) {
  using Row = session::SessionReviewLapRow;
  // The lap column leaves c at 0, so the start time alone decides there, as it does for equal
  // values in the other columns. The zeros for absent values just keep the comparison defined;
  // isMissing marks those rows.
  const auto compare = [](SessionLapColumn column, const Row& a, const Row& b) {
    int c = 0;
    switch (column) {
      case SessionLapColumn::lap: break;
      case SessionLapColumn::time:
        c = compareNumbers(static_cast<double>(a.lap.durationMs), static_cast<double>(b.lap.durationMs));
        break;
      case SessionLapColumn::gap:
        c = compareNumbers(static_cast<double>(gapOf(a).value_or(0)), static_cast<double>(gapOf(b).value_or(0)));
        break;
      case SessionLapColumn::topSpeed:
        c = compareNumbers(a.topSpeedKph.value_or(0), b.topSpeedKph.value_or(0));
        break;
    }
    if (c != 0) return c;
    return compareNumbers(static_cast<double>(a.lap.startedAtMs), static_cast<double>(b.lap.startedAtMs));
  };
  const auto isMissing = [](SessionLapColumn column, const Row& row) {
    if (column == SessionLapColumn::gap) return !gapOf(row).has_value();
    if (column == SessionLapColumn::topSpeed) return !row.topSpeedKph.has_value();
    return false;
  };
  return sortDesktopGridRows<Row, SessionLapColumn>(rows, sort, compare, isMissing);
}

SessionLapSort toggledSessionLapSort(const SessionLapSort& sort, SessionLapColumn column) {
  return sort.clicked(column, column != SessionLapColumn::topSpeed);
}

SessionLapColumns SessionLapColumns::fit(bool hasFootage, int sectorCount, bool hasReport, double preferredTimeWidth,
                                         double availableWidth) {
  SessionLapColumns c;
  c.sectorCount = std::max(0, sectorCount);
  c.showTopSpeed = hasReport;
  c.showFootage = hasFootage;
  c.showGap = true;
  // Reads c by reference, so each check below sees the columns already dropped. With time 176,
  // three sectors and everything shown it needs 708; at 500 the sectors go together, and the
  // remaining 480 fits.
  const auto needed = [&] {
    return preferredTimeWidth + kLapWidth + 24 + kSectorWidth * c.sectorCount + (c.showTopSpeed ? kTopSpeedWidth : 0) +
           (c.showFootage ? kFootageWidth : 0) + (c.showGap ? kGapWidth : 0);
  };
  if (needed() > availableWidth) c.sectorCount = 0;
  if (needed() > availableWidth) c.showTopSpeed = false;
  if (needed() > availableWidth) c.showFootage = false;
  if (needed() > availableWidth) c.showGap = false;
  // 104 is the lap column plus the same 24 counted above. At 250 available the time column shrinks
  // from 176 to 146; it stops at 96 even if that overflows.
  c.timeWidth = std::min(preferredTimeWidth, std::max(availableWidth - 104, 96.0));
  return c;
}

// Scale 1 gives 136, raised to 176; scale 1.5 gives 192.
double sessionLapTimeWidth(double textScale) { return std::max(7 * 16 * textScale + 24, 176.0); }

}  // namespace quorvane::desktop
