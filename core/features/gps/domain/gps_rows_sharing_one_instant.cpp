/*
 * Overwrites the derived accelerations of repeated rows and returns either the list it was given
 * or the rows of a new table. The cheap refusals come first: no table, too few rows, an inertial
 * axis with values, no fresh-fix column. After them the channels are decoded through the memo and
 * planRepeatedInstantRepair decides which rows get which values.
 */
#include "core/features/gps/domain/gps_rows_sharing_one_instant.h"

#include <map>
#include <optional>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/repeated_instant_repair.h"

namespace quorvane::gps {
namespace {

using samples::GpsDoubleChannel;
using samples::GpsSampleTable;
using samples::SampleDoubleColumn;

// Stops at the first value found. A column that exists but holds only absent entries counts as
// having none.
bool columnHasValue(const samples::SampleDoubleColumn::Ptr& column) {
  if (!column) return false;
  for (std::size_t i = 0; i < column->rowCount(); ++i) {
    if ((*column)[i]) return true;
  }
  return false;
}

// Derived accelerations only: no row reports acceleration Z or any rotation rate.
bool streamCanCarryTheArtifact(const samples::GpsSampleTable& table) {
  // A repeat needs an earlier row to repeat, so a single row is turned away at once.
  if (table.rowCount() <= 1) return false;
  for (samples::GpsDoubleChannel channel : {samples::GpsDoubleChannel::accelerationZMetresPerSecondSquared,
                                            samples::GpsDoubleChannel::rotationRateXDegreesPerSecond,
                                            samples::GpsDoubleChannel::rotationRateYDegreesPerSecond,
                                            samples::GpsDoubleChannel::rotationRateZDegreesPerSecond}) {
    if (columnHasValue(table.doubleColumn(channel))) return false;
  }
  return true;
}

// The decoded column with the plan's rows overwritten, as a column again.
samples::SampleDoubleColumn::Ptr replaced(std::vector<std::optional<double>> values,
                                          const std::map<std::size_t, std::optional<double>>& replacements) {
  // The array is a by-value copy, so the memo's decoded channel keeps matching the column it was
  // read from. A replacement may itself be absent: {3: nullopt} clears row 3.
  for (const auto& [row, value] : replacements) values[row] = value;
  return doubleColumnOf(values);
}

}  // namespace

RepairedGpsRows repairGpsRowsSharingOneInstant(const samples::GpsSampleListPtr& rows) {
  GpsColumnMemo memo;
  return repairGpsRowsSharingOneInstant(rows, memo);
}

RepairedGpsRows repairGpsRowsSharingOneInstant(const samples::GpsSampleListPtr& rows, GpsColumnMemo& memo) {
  const GpsRowColumns columns(*rows);
  const samples::GpsSampleTable* table = columns.table();
  if (!table || !streamCanCarryTheArtifact(*table)) return {0, rows};

  const auto fresh = columns.freshPositionFix();
  // Short tables were refused above, so an empty array can only mean that the table has no
  // fresh-fix column.
  if (fresh.empty()) return {0, rows};
  const auto& latitude = memo.doubles(columns, samples::GpsDoubleChannel::latitude);
  const auto& longitude = memo.doubles(columns, samples::GpsDoubleChannel::longitude);
  const auto& speed = memo.doubles(columns, samples::GpsDoubleChannel::speedKph);
  const auto& heading = memo.doubles(columns, samples::GpsDoubleChannel::headingDegrees);
  const auto& accelerationX =
      memo.doubles(columns, samples::GpsDoubleChannel::accelerationXMetresPerSecondSquared);
  const auto& accelerationY =
      memo.doubles(columns, samples::GpsDoubleChannel::accelerationYMetresPerSecondSquared);
  const RepeatedInstantRepairPlan plan = planRepeatedInstantRepair(
      {fresh, latitude, longitude, speed, heading, accelerationX, accelerationY});
  // Returning the same list keeps its columns the same objects, so later steps still hit the memo.
  if (plan.repairedRows == 0) return {0, rows};

  // Both acceleration columns are rebuilt from the full decoded arrays, with the plan's rows
  // changed and the others carried over.
  const auto repaired = table->withDerivedAcceleration(replaced(accelerationX, plan.accelerationX),
                                                       replaced(accelerationY, plan.accelerationY));
  return {plan.repairedRows, repaired->rows()};
}

}  // namespace quorvane::gps
