/*
 * Measures how late GPS fixes reached the phone, attaches that lag to rows, and remembers results
 * per row list and per session. Measuring reduces the rows to fixes with a receiver time, passes
 * them with the calibration to measureDeliveryLagOfFixes, and wraps the figures in a measurement.
 * Applying a lag and remembering a measurement are separate steps left to the caller. The two
 * memories belong to the calling thread, so they need no lock, but a value stored on one thread is
 * not found from another.
 */
#include "core/features/gps/domain/gps_delivery_lag.h"

#include <unordered_map>
#include <vector>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/row_list_memory.h"
#include "core/platform/numeric/integer_division.h"

namespace quorvane::gps {
namespace {

using samples::GpsSampleList;
using samples::GpsSampleListPtr;
using samples::SessionGpsSample;

RowListMemory<samples::GpsSampleList, GpsDeliveryLagMeasurement>& rememberedLags() {
  thread_local RowListMemory<samples::GpsSampleList, GpsDeliveryLagMeasurement> memory;
  return memory;
}

// An entry stays until the session is remembered again or the thread ends.
std::unordered_map<std::string, std::int64_t>& sessionLags() {
  thread_local std::unordered_map<std::string, std::int64_t> lags;
  return lags;
}

// Keeps just the rows that are position fixes and also carry a time of week, in row order. Each
// gives its elapsed time, its receiver time and its phone timestamp in ms.
std::vector<DeliveryLagFix> clockedFixes(const samples::GpsSampleList& rows, GpsColumnMemo& memo) {
  const GpsRowColumns columns(rows);
  const std::vector<std::uint8_t>& fixFlags = memo.positionFixFlags(columns);
  const auto& weekTime = memo.gpsWeekTimeMs(columns);
  std::vector<DeliveryLagFix> fixes;
  fixes.reserve(columns.size());
  const samples::GpsSampleTable* table = columns.table();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!fixFlags[i] || !weekTime[i]) continue;
    if (table) {
      // Reads the table's columns directly, without building a row object for each fix. Floor
      // division rounds down for times before 1970 too: -1 µs becomes -1 ms, not 0.
      fixes.push_back({table->elapsedMsAt(i), *weekTime[i], floorDiv(table->timestampMicrosAt(i), 1000)});
    } else {
      const samples::SessionGpsSample row = rows[i];
      fixes.push_back({row.elapsedMs(), *weekTime[i], timestampMsOf(row)});
    }
  }
  return fixes;
}

}  // namespace

// The default-constructed value already has this status, no lag and zero fixes; one shared
// instance serves every caller.
const GpsDeliveryLagMeasurement& GpsDeliveryLagMeasurement::noDeviceClock() {
  static const GpsDeliveryLagMeasurement value{};
  return value;
}

Json gpsTimeCalibrationLogFields(const GpsTimeCalibration& calibration) {
  Json fields = Json::object();
  fields["calibration_source"] = std::string(storageValueOf(calibration.source));
  fields["calibration_inferred"] = calibration.calibrationInferred;
  fields["started_at_ahead_of_utc_ms"] = calibration.startedAtAheadOfUtcMs;
  fields["calibration_uncertainty_ms"] = calibration.uncertaintyMs;
  if (calibration.sampleCount) fields["calibration_samples"] = *calibration.sampleCount;
  if (calibration.platform) fields["platform"] = *calibration.platform;
  return fields;
}

Json GpsDeliveryLagMeasurement::toLogFields() const {
  Json fields = Json::object();
  fields["delivery_lag_status"] = gpsDeliveryLagStatusName(status);
  // The applied and measured lags can differ: a median of 300 ms with status spreadTooWide logs 0
  // here and 300 as measured_lag_ms.
  fields["applied_lag_ms"] = appliedLagMs();
  if (lagMs) fields["measured_lag_ms"] = *lagMs;
  if (lagSpreadMs) fields["lag_spread_ms"] = *lagSpreadMs;
  if (lagDriftMs) fields["lag_drift_ms"] = *lagDriftMs;
  fields["fixes"] = fixes;
  if (calibration) {
    const Json calibrationFields = gpsTimeCalibrationLogFields(*calibration);
    // The calibration's fields go into the same flat object, so their names must not clash with
    // those set above.
    for (const auto& [key, value] : calibrationFields.items()) fields[key] = value;
  }
  return fields;
}

GpsDeliveryLagMeasurement measureGpsDeliveryLag(const samples::GpsSampleList& rows,
                                                const std::optional<GpsTimeCalibration>& calibration,
                                                std::optional<std::int64_t> sessionStartMs) {
  // This memo lasts for a single call, so the channels read here are not shared with other steps
  // of a load.
  GpsColumnMemo memo;
  return measureGpsDeliveryLag(rows, calibration, sessionStartMs, memo);
}

GpsDeliveryLagMeasurement measureGpsDeliveryLag(const samples::GpsSampleList& rows,
                                                const std::optional<GpsTimeCalibration>& calibration,
                                                std::optional<std::int64_t> sessionStartMs, GpsColumnMemo& memo) {
  const std::vector<DeliveryLagFix> fixes = clockedFixes(rows, memo);
  if (fixes.empty()) return GpsDeliveryLagMeasurement::noDeviceClock();
  // Stays empty without a calibration; the outcome is then decided by measureDeliveryLagOfFixes.
  std::optional<DeliveryLagClockTerms> clock;
  if (calibration) {
    clock = DeliveryLagClockTerms{calibration->startedAtAheadOfUtcMs, calibration->uncertaintyMs,
                                  calibration->gpsMinusUtcSeconds};
  }
  const GpsDeliveryLagFigures figures = measureDeliveryLagOfFixes(fixes, clock, sessionStartMs);
  GpsDeliveryLagMeasurement measurement;
  measurement.status = figures.status;
  // The status decides, not whether a calibration was passed in, so a noCalibration result carries
  // none even if the caller supplied one.
  if (figures.status != GpsDeliveryLagStatus::noCalibration) measurement.calibration = calibration;
  measurement.lagMs = figures.lagMs;
  measurement.lagSpreadMs = figures.lagSpreadMs;
  measurement.lagDriftMs = figures.lagDriftMs;
  measurement.fixes = figures.fixes;
  return measurement;
}

// The list must not be null, as it is dereferenced at once. When a new list is returned, a
// measurement remembered for the old one is not carried over here.
samples::GpsSampleListPtr withGpsDeliveryLag(const samples::GpsSampleListPtr& rows, std::int64_t lagMs) {
  if (const samples::GpsSampleTable* table = tableBehindRows(*rows)) {
    const samples::GpsSampleTable::Ptr lagged = table->withDeliveryLag(lagMs);
    // Getting the same table back means the lag was already set, so the caller keeps its original
    // list.
    return lagged.get() == table ? rows : lagged->rows();
  }
  // Looks for a differing row before copying anything; an empty list counts as unchanged.
  bool unchanged = true;
  for (const samples::SessionGpsSample& row : *rows) {
    if (row.deliveryLagMs() != lagMs) {
      unchanged = false;
      break;
    }
  }
  if (unchanged) return rows;
  std::vector<samples::SessionGpsSample> copy;
  copy.reserve(rows->size());
  for (const samples::SessionGpsSample& row : *rows) copy.push_back(row.withDeliveryLag(lagMs));
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(copy));
}

std::int64_t phoneClockLagMsOf(const samples::GpsSampleList& rows) {
  if (const samples::GpsSampleTable* table = tableBehindRows(rows)) {
    // Once the table has a lag column the lag may differ by row, so its single value is passed
    // over and the rows are scanned.
    if (!table->extras().deliveryLagColumn) return table->deliveryLagMs();
  }
  for (const samples::SessionGpsSample& row : rows) {
    // Row lags of 0, 0, 120 and 80 give 120; a negative lag also counts as non-zero.
    if (const std::int64_t lag = row.deliveryLagMs(); lag != 0) return lag;
  }
  return 0;
}

void rememberGpsDeliveryLag(const samples::GpsSampleListPtr& rows, const GpsDeliveryLagMeasurement& measurement) {
  if (!rows || rows->empty()) return;
  rememberedLags().put(rows, measurement);
}

std::optional<GpsDeliveryLagMeasurement> rememberedGpsDeliveryLag(const samples::GpsSampleListPtr& rows) {
  if (!rows || rows->empty()) return std::nullopt;
  const GpsDeliveryLagMeasurement* found = rememberedLags().find(rows);
  if (!found) return std::nullopt;
  // Returns a copy, so the caller does not depend on how long the remembered entry lives.
  return *found;
}

void rememberSessionPhoneClockLag(const std::string& sessionId, std::int64_t lagMs) {
  sessionLags()[sessionId] = lagMs;
}

// Looks up without inserting. A result of 0 can mean either an unknown session or one remembered
// with no lag.
std::int64_t sessionPhoneClockLagMs(const std::string& sessionId) {
  const auto& lags = sessionLags();
  const auto it = lags.find(sessionId);
  return it == lags.end() ? 0 : it->second;
}

}  // namespace quorvane::gps
