#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>

namespace quorvane::gps {

// What the repair reads of a GPS table, one entry per row.
struct RepeatedInstantColumns {
  std::span<const std::optional<bool>> freshFix;  // empty when the table has no such column
  std::span<const std::optional<double>> latitude;
  std::span<const std::optional<double>> longitude;
  std::span<const std::optional<double>> speedKph;
  std::span<const std::optional<double>> headingDegrees;
  std::span<const std::optional<double>> accelerationX;
  std::span<const std::optional<double>> accelerationY;
};

// Rows to overwrite with the acceleration of the row that opened their instant.
struct RepeatedInstantRepairPlan {
  std::size_t repairedRows = 0;
  std::map<std::size_t, std::optional<double>> accelerationX;
  std::map<std::size_t, std::optional<double>> accelerationY;
};

// Calls `action(rowIndex, openerIndex)` for every repeat of one device instant that
// counts: a row flagged as not fresh, whose opener is flagged fresh, at the opener's
// position, with a different speed or heading.
template <typename Action>
void forEachRepeatOfOneInstant(const RepeatedInstantColumns& rows, Action&& action) {
  if (rows.freshFix.empty()) return;
  std::optional<std::size_t> opener;
  for (std::size_t i = 0; i < rows.freshFix.size(); ++i) {
    const std::optional<bool>& flag = rows.freshFix[i];
    if (!flag || *flag) {
      opener = i;
      continue;
    }
    if (!opener) continue;
    const std::size_t o = *opener;
    if (rows.freshFix[o] != true) continue;
    if (rows.latitude[i] != rows.latitude[o] || rows.longitude[i] != rows.longitude[o]) continue;
    if (rows.speedKph[i] == rows.speedKph[o] && rows.headingDegrees[i] == rows.headingDegrees[o]) continue;
    action(i, o);
  }
}

// Least-squares factor from the openers' acceleration to their repeats', or nothing
// with fewer than 32 pairs of usable values.
std::optional<double> measuredRepeatGain(const RepeatedInstantColumns& rows);

// The repair of a stream that can carry the artefact (derived accelerations only).
// An empty plan leaves the stream as it is.
RepeatedInstantRepairPlan planRepeatedInstantRepair(const RepeatedInstantColumns& rows);

}  // namespace quorvane::gps
