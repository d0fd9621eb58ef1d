#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/samples/domain/sample_list.h"
#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/samples/domain/session_telemetry_sample.h"

// Samples between two recorded ones. Doubles are interpolated linearly; a value missing on one side takes
// the other side's value. Rounding is to the nearest integer with halves away from zero.
namespace quorvane::samples {

// The GPS sample at `elapsedMs` in samples sorted by time: the recorded sample itself on an exact match (the
// first of equal times), an interpolated one between two samples, none before the first or after the last.
std::optional<SessionGpsSample> gpsSampleAtElapsed(const SampleList<SessionGpsSample>& samples, int64_t elapsedMs);

// A sample a fraction of the way from `a` to `b` (the fraction clamped to [0, 1]). Receiver integers and
// custom fields come from the nearer sample (the later one from 0.5 on); headings are not wrapped.
SessionGpsSample interpolateGpsSample(const SessionGpsSample& a, const SessionGpsSample& b, double fraction,
                                      std::optional<int64_t> elapsedMs = std::nullopt);

// The first index in [lo, count) for which `isBefore` is false; count when every index is before.
size_t lowerBoundIndex(size_t count, const std::function<bool(size_t)>& isBefore, size_t lo = 0);

// An OBD sample a fraction of the way from `a` to `b` (not clamped). Timestamp and gear are the earlier
// sample's; the gear counts as not reported and the device capture time is dropped.
SessionTelemetrySample interpolateTelemetrySample(const SessionTelemetrySample& a, const SessionTelemetrySample& b,
                                                  double fraction);
// The same on the values, for a caller that changes some of them before making the sample.
TelemetrySampleFields interpolateTelemetryFields(const TelemetrySampleFields& a, const TelemetrySampleFields& b,
                                                 double fraction);

// interpolateGpsSample and interpolateTelemetryFields of two rows of one table, reading only the columns
// the table has: a cursor that moves every frame blends rows without materialising either.
GpsSampleFields interpolateGpsTableRows(const GpsSampleTable& table, size_t earlier, size_t later, double fraction);
TelemetrySampleFields interpolateObdTableRows(const ObdSampleTable& table, size_t earlier, size_t later,
                                              double fraction);

std::optional<int64_t> lerpNullableInt(std::optional<int64_t> a, std::optional<int64_t> b, double fraction);

}  // namespace quorvane::samples
