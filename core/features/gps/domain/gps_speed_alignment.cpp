/*
 * Moves velocity and acceleration X earlier in time to line them up with the positions. Both
 * aligners read channels through a memo, let a shift function work on plain arrays, and then
 * rebuild the rows: a table gets new columns, any other list is copied and patched at the moved
 * rows. When nothing moves, the incoming list itself comes back. Separately, a per-thread memory
 * ties a report to a row list; aligning does not fill it, so a caller who wants to look the report
 * up later must store it.
 */
#include "core/features/gps/domain/gps_speed_alignment.h"

#include "core/features/gps/domain/gps_device_clock.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/gps_velocity_shift.h"
#include "core/features/gps/domain/row_list_memory.h"

namespace quorvane::gps {
namespace {

using samples::GpsDoubleChannel;
using samples::GpsSampleList;
using samples::GpsSampleListPtr;
using samples::SessionGpsSample;

// Each thread has its own memory, so no lock is needed, but a report stored on one thread is not
// found from another.
RowListMemory<samples::GpsSampleList, GpsSpeedAlignmentReport>& reports() {
  thread_local RowListMemory<samples::GpsSampleList, GpsSpeedAlignmentReport> memory;
  return memory;
}

}  // namespace

GpsSpeedAlignment alignGpsSpeedToPosition(const samples::GpsSampleListPtr& rows,
                                          const std::optional<GpsSpeedLagMeasurement>& speedLag) {
  GpsColumnMemo memo;
  return alignGpsSpeedToPosition(rows, speedLag, memo);
}

GpsSpeedAlignment alignGpsSpeedToPosition(const samples::GpsSampleListPtr& rows,
                                          const std::optional<GpsSpeedLagMeasurement>& speedLag,
                                          GpsColumnMemo& memo) {
  const GpsRowColumns columns(*rows);
  const auto& weekTime = memo.gpsWeekTimeMs(columns);
  const auto& latitude = memo.doubles(columns, samples::GpsDoubleChannel::latitude);
  const auto& longitude = memo.doubles(columns, samples::GpsDoubleChannel::longitude);
  const auto& speed = memo.doubles(columns, samples::GpsDoubleChannel::speedKph);
  const auto& heading = memo.doubles(columns, samples::GpsDoubleChannel::headingDegrees);
  // Fix flags matter only when there is something to measure.
  const std::vector<std::uint8_t> noFlags = speedLag ? std::vector<std::uint8_t>(columns.size(), 0)
                                                     : std::vector<std::uint8_t>();
  // With a given lag, zeros stand in for the flags and the fix scan is skipped. Both branches are
  // lvalues of one type, so the reference binds without a copy; noFlags is a named local so that
  // it lives until the shift is done.
  const auto& fixFlags = speedLag ? noFlags : memo.positionFixFlags(columns);
  const GpsVelocityColumns input{weekTime, latitude, longitude, speed, heading, fixFlags};
  GpsVelocityShift shift = shiftGpsVelocityToPosition(input, memo.workingTimesMs(columns), speedLag);
  // The report travels back even when nothing moved, so the caller can still see the outcome and
  // the measurement.
  if (shift.report.outcome != GpsSpeedAlignmentOutcome::applied) return {rows, std::move(shift.report)};

  if (const samples::GpsSampleTable* table = columns.table()) {
    // Whole columns are replaced here, so the shift's arrays must hold a proper value for the
    // unmoved rows too; the copying path below reads them only at shiftedRows.
    const auto moved = table->withVelocity(doubleColumnOf(shift.speedKph), doubleColumnOf(shift.headingDegrees));
    return {moved->rows(), std::move(shift.report)};
  }
  std::vector<samples::SessionGpsSample> copy(rows->begin(), rows->end());
  for (std::size_t row : shift.shiftedRows) {
    // Relies on each shifted row having a speed, since it is dereferenced unchecked; the heading
    // may be absent.
    copy[row] = copy[row].withVelocity(shift.headingDegrees[row], *shift.speedKph[row]);
  }
  return {samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(copy)), std::move(shift.report)};
}

samples::GpsSampleListPtr alignGpsAccelerationToEpoch(const samples::GpsSampleListPtr& rows, std::int64_t lagMs) {
  GpsColumnMemo memo;
  return alignGpsAccelerationToEpoch(rows, lagMs, memo);
}

samples::GpsSampleListPtr alignGpsAccelerationToEpoch(const samples::GpsSampleListPtr& rows, std::int64_t lagMs,
                                                      GpsColumnMemo& memo) {
  // Checked before anything is decoded, so a device without lag costs nothing.
  if (lagMs <= 0) return rows;
  const GpsRowColumns columns(*rows);
  const std::vector<double>& times = memo.workingTimesMs(columns);
  const auto& accelerationX = memo.doubles(columns, samples::GpsDoubleChannel::accelerationXMetresPerSecondSquared);
  std::optional<AccelerationShift> shift = shiftAccelerationEarlier(times, accelerationX, lagMs);
  if (!shift) return rows;

  if (const samples::GpsSampleTable* table = columns.table()) {
    // The Y column is handed on as the same object, so a memo that has decoded it can go on using
    // it.
    return table->withDerivedAcceleration(doubleColumnOf(shift->accelerationX), table->accelerationYColumn())->rows();
  }
  std::vector<samples::SessionGpsSample> copy(rows->begin(), rows->end());
  for (std::size_t row : shift->shiftedRows) {
    copy[row] = copy[row].withDerivedAcceleration(copy[row].accelerationYMetresPerSecondSquared(),
                                                  shift->accelerationX[row]);
  }
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(copy));
}

void rememberGpsSpeedAlignment(const samples::GpsSampleListPtr& rows, const GpsSpeedAlignmentReport& report) {
  if (!rows || rows->empty()) return;
  reports().put(rows, report);
}

std::optional<GpsSpeedAlignmentReport> gpsSpeedAlignmentOf(const samples::GpsSampleListPtr& rows) {
  if (!rows || rows->empty()) return std::nullopt;
  const GpsSpeedAlignmentReport* report = reports().find(rows);
  if (!report) return std::nullopt;
  // Returned by value, so the caller's report does not depend on how long the memory keeps its
  // entry.
  return *report;
}

}  // namespace quorvane::gps
