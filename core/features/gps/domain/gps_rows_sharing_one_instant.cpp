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

bool columnHasValue(const samples::SampleDoubleColumn::Ptr& column) {
  if (!column) return false;
  for (std::size_t i = 0; i < column->rowCount(); ++i) {
    if ((*column)[i]) return true;
  }
  return false;
}

// Derived accelerations only: no row reports acceleration Z or any rotation rate.
bool streamCanCarryTheArtifact(const samples::GpsSampleTable& table) {
  if (table.rowCount() <= 1) return false;
  for (samples::GpsDoubleChannel channel : {samples::GpsDoubleChannel::accelerationZMetresPerSecondSquared,
                                            samples::GpsDoubleChannel::rotationRateXDegreesPerSecond,
                                            samples::GpsDoubleChannel::rotationRateYDegreesPerSecond,
                                            samples::GpsDoubleChannel::rotationRateZDegreesPerSecond}) {
    if (columnHasValue(table.doubleColumn(channel))) return false;
  }
  return true;
}

samples::SampleDoubleColumn::Ptr replaced(const samples::SampleDoubleColumn::Ptr& column, std::size_t rowCount,
                                          const std::map<std::size_t, std::optional<double>>& replacements) {
  if (column) return column->replacing(replacements);
  std::vector<std::optional<double>> values(rowCount);
  for (const auto& [row, value] : replacements) values[row] = value;
  return doubleColumnOf(values);
}

}  // namespace

RepairedGpsRows repairGpsRowsSharingOneInstant(const samples::GpsSampleListPtr& rows) {
  const GpsRowColumns columns(*rows);
  const samples::GpsSampleTable* table = columns.table();
  if (!table || !streamCanCarryTheArtifact(*table)) return {0, rows};

  const auto fresh = columns.freshPositionFix();
  if (fresh.empty()) return {0, rows};
  const auto latitude = columns.doubles(samples::GpsDoubleChannel::latitude);
  const auto longitude = columns.doubles(samples::GpsDoubleChannel::longitude);
  const auto speed = columns.doubles(samples::GpsDoubleChannel::speedKph);
  const auto heading = columns.doubles(samples::GpsDoubleChannel::headingDegrees);
  const auto accelerationX = columns.doubles(samples::GpsDoubleChannel::accelerationXMetresPerSecondSquared);
  const auto accelerationY = columns.doubles(samples::GpsDoubleChannel::accelerationYMetresPerSecondSquared);
  const RepeatedInstantRepairPlan plan = planRepeatedInstantRepair(
      {fresh, latitude, longitude, speed, heading, accelerationX, accelerationY});
  if (plan.repairedRows == 0) return {0, rows};

  const auto repaired = table->withDerivedAcceleration(
      replaced(table->accelerationXColumn(), table->rowCount(), plan.accelerationX),
      replaced(table->accelerationYColumn(), table->rowCount(), plan.accelerationY));
  return {plan.repairedRows, repaired->rows()};
}

}  // namespace quorvane::gps
