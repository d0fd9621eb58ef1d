/*
 * Implements a sample that reads from one of two places: a row of a shared table when `table_` is
 * set, otherwise its own stored fields. Accessors choose the source on each call, so callers see
 * one interface. The copying methods go through `fields()`, change that local value and wrap it as
 * a stored sample, leaving the source untouched.
 */
#include "core/features/samples/domain/session_telemetry_sample.h"

#include <functional>

#include "core/features/samples/domain/obd_sample_table.h"

namespace quorvane::samples {

// The header declares this instantiation extern, so other units rely on the definition emitted
// here to link.
template class SampleRecord<TelemetrySampleFields, ObdSampleTable>;

SessionTelemetrySample SessionTelemetrySample::tableRow(std::shared_ptr<const ObdSampleTable> table, std::size_t row) {
  return SessionTelemetrySample(std::move(table), row);
}

#define QUORVANE_OBD_DOUBLE_ACCESSOR(name)                                          \
  std::optional<double> SessionTelemetrySample::name() const {                      \
    return table_ ? table_->doubleAt(ObdDoubleChannel::name, row_) : fields_->name; \
  }
#define QUORVANE_OBD_INT_ACCESSOR(name)                                       \
  std::optional<std::int64_t> SessionTelemetrySample::name() const {          \
    return table_ ? table_->intAt(ObdIntChannel::name, row_) : fields_->name; \
  }
// Each name in the two channel lists must exist as an enumerator, a field and a declared accessor,
// or this expansion does not compile.
QUORVANE_OBD_DOUBLE_CHANNELS(QUORVANE_OBD_DOUBLE_ACCESSOR)
QUORVANE_OBD_INT_CHANNELS(QUORVANE_OBD_INT_ACCESSOR)
#undef QUORVANE_OBD_DOUBLE_ACCESSOR
#undef QUORVANE_OBD_INT_ACCESSOR

std::optional<bool> SessionTelemetrySample::gearReported() const {
  if (table_) return table_->gearReportedAt(row_);
  return fields_->gearReported;
}

std::optional<bool> SessionTelemetrySample::deviceCapturedAtIsDeviceClock() const {
  return table_ ? table_->deviceCapturedAtIsDeviceClockAt(row_) : fields_->deviceCapturedAtIsDeviceClock;
}

std::optional<DateTime> SessionTelemetrySample::deviceCapturedAt() const {
  return table_ ? table_->deviceCapturedAtAt(row_) : fields_->deviceCapturedAt;
}

bool isTelemetryGap(const TelemetrySampleFields& f) {
  // A capture time alone is enough to keep a row from being a gap, even with every channel empty.
  if (f.deviceCapturedAt) return false;
#define QUORVANE_CHANNEL_SET(name) || f.name.has_value()
  // The leading false gives the first expanded `||` its left operand; a channel holding 0 still
  // counts as set.
  const bool anyChannel =
      false QUORVANE_OBD_DOUBLE_CHANNELS(QUORVANE_CHANNEL_SET) QUORVANE_OBD_INT_CHANNELS(QUORVANE_CHANNEL_SET);
#undef QUORVANE_CHANNEL_SET
  return !anyChannel;
}

bool SessionTelemetrySample::isGap() const { return table_ ? table_->isGapAt(row_) : isTelemetryGap(*fields_); }

SessionTelemetrySample SessionTelemetrySample::copyWith(std::int64_t elapsedMs,
                                                        std::optional<DateTime> timestamp) const {
  TelemetrySampleFields f = fields();
  f.elapsedMs = elapsedMs;
  // Without a new timestamp the old one stays, even though the elapsed time has changed.
  if (timestamp) f.timestamp = *timestamp;
  return SessionTelemetrySample(std::move(f));
}

SessionTelemetrySample SessionTelemetrySample::withResolvedChannels(const ResolvedTelemetryChannels& channels) const {
  TelemetrySampleFields f = fields();
  // Plain assignment, not a merge: a none in `channels` erases the value the sample had.
  f.acceleratorPedalPositionPercent = channels.acceleratorPedalPositionPercent;
  f.brakePositionPercent = channels.brakePositionPercent;
  f.relativeThrottlePositionPercent = channels.relativeThrottlePositionPercent;
  f.rpm = channels.rpm;
  f.speedKph = channels.speedKph;
  f.throttlePositionPercent = channels.throttlePositionPercent;
  return SessionTelemetrySample(std::move(f));
}

}  // namespace quorvane::samples
