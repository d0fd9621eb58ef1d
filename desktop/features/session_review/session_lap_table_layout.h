#pragma once

// The arithmetic of the session lap table: its sort and the columns that fit a width. Pure, so each rule
// can be checked case by case.

#include <vector>

#include "core/features/session/domain/session_review_rows.h"
#include "desktop/widgets/desktop_grid_rules.h"

namespace quorvane::desktop {

enum class SessionLapColumn { lap, time, gap, topSpeed };

using SessionLapSort = DesktopGridSort<SessionLapColumn>;

// The rows in table order: missing values (a gap of a lap other than the best, an absent top speed) trail
// both ways; ties fall to the lap start, then to session order. The best lap counts as a gap of 0.
std::vector<session::SessionReviewLapRow> sortedSessionLapRows(const SessionLapSort& sort,
                                                               const std::vector<session::SessionReviewLapRow>& rows);

// A header click: the same column flips; another starts descending for top speed, ascending otherwise.
SessionLapSort toggledSessionLapSort(const SessionLapSort& sort, SessionLapColumn column);

struct SessionLapColumns {
  static constexpr double kInsets = 24;
  static constexpr double kScrollGutter = 13;
  static constexpr double kLapWidth = 80;
  static constexpr double kGapWidth = 84;
  static constexpr double kSectorWidth = 76;
  static constexpr double kTopSpeedWidth = 88;
  static constexpr double kFootageWidth = 28;

  int sectorCount = 0;
  bool showGap = true;
  bool showTopSpeed = false;
  bool showFootage = false;
  double timeWidth = 176;

  bool operator==(const SessionLapColumns&) const = default;

  // `availableWidth` is the table's width less the row insets and the scroll gutter. Columns give way in
  // this order while they do not fit: the sectors, the top speed, the footage marker, the gap.
  static SessionLapColumns fit(bool hasFootage, int sectorCount, bool hasReport, double preferredTimeWidth,
                               double availableWidth);
};

// The time column's preferred width at a text scale: 7 × 16 px scaled, plus 24, at least 176.
double sessionLapTimeWidth(double textScale);

}  // namespace quorvane::desktop
