/*
 * Turns a session's tick rows into evenly spaced rows whose vehicle values come from the raw
 * readings. It first puts the raw records in time order and builds a timeline per channel, then
 * walks the ticks once, each with its successor, to choose the times that get a row. For a chosen
 * time the channel values are gathered in a reused scratch set and laid over a copy of the tick
 * row. Timelines and record cursor keep their place between queries, so rising times keep the pass
 * cheap.
 */
#include "core/features/session/domain/obd_raw_resampler.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <vector>

#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/session/domain/obd_raw_channel_timeline.h"
#include "core/platform/numeric/rounding.h"

namespace quorvane::session {
namespace {

using C = CanonicalVehicleChannel;
using P = PolledVehicleChannel;

constexpr int64_t kGridStepMs = 50;
// Longest step to the next tick that still counts as continuous; exactly 1000 ms is included.
constexpr int64_t kContinuousWithinMs = 1000;
// How far before a time the latest raw record may lie for that time to count as measured, limit
// included.
constexpr int64_t kMeasuredWithinMs = 1000;

// The channel values found for one row time, indexed by enum value. `any` tells whether at least
// one channel had a value, which decides the capture time of rows made from a gap tick.
struct Held {
  std::array<std::optional<double>, kCanonicalVehicleChannelCount> canonical;
  std::array<std::optional<double>, 3> polled;
  bool any = false;

  void clear() {
    canonical.fill(std::nullopt);
    polled.fill(std::nullopt);
    any = false;
  }
  const std::optional<double>& operator[](C channel) const { return canonical[static_cast<size_t>(channel)]; }
  const std::optional<double>& operator[](P channel) const { return polled[static_cast<size_t>(channel)]; }
};

std::optional<int64_t> rounded(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return roundHalfAwayFromZero(*value);
}

// A held value replaces the tick row's own; without one the tick row's value stays.
template <typename T>
void take(std::optional<T>& field, const std::optional<double>& held) {
  if (!held) return;
  // Fields of another type than double hold whole numbers, so a reading of 89.7 is stored as 90.
  if constexpr (std::is_same_v<T, double>) {
    field = held;
  } else {
    field = rounded(held);
  }
}

// Builds the row for time t from tick b: the tick's fields are copied first, then each channel
// with a held value overwrites its own. Fields with no raw channel, such as the fuel rate, keep
// the tick's value.
samples::TelemetrySampleFields makeRow(int64_t t, const samples::TelemetrySampleFields& b, const Held& held,
                                       bool bIsGap) {
  // The wall clock moves by the same distance as the session clock: a row at 150 ms from a tick at
  // 120 ms is stamped 30,000 microseconds after that tick.
  const int64_t tickMicros = b.timestamp.microsecondsSinceEpoch();
  samples::TelemetrySampleFields row{
      .elapsedMs = t,
      .timestamp = DateTime::fromEpochMicroseconds(tickMicros + (t - b.elapsedMs) * 1000, b.timestamp.isUtc()),
      .speedKph = b.speedKph,
      .rpm = b.rpm,
      .throttlePositionPercent = b.throttlePositionPercent,
      .acceleratorPedalPositionPercent = b.acceleratorPedalPositionPercent,
      .relativeThrottlePositionPercent = b.relativeThrottlePositionPercent,
      .brakePositionPercent = b.brakePositionPercent,
      .coolantTemperatureCelsius = b.coolantTemperatureCelsius,
      .batteryVoltage = b.batteryVoltage,
      .engineLoadPercent = b.engineLoadPercent,
      .intakeAirTemperatureCelsius = b.intakeAirTemperatureCelsius,
      .ambientAirTemperatureCelsius = b.ambientAirTemperatureCelsius,
      .oilTemperatureCelsius = b.oilTemperatureCelsius,
      .fuelLevelPercent = b.fuelLevelPercent,
      .fuelRateLitresPerHour = b.fuelRateLitresPerHour,
      .manifoldAbsolutePressureKpa = b.manifoldAbsolutePressureKpa,
      .reportedManifoldRelativePressureKpa = b.reportedManifoldRelativePressureKpa,
      .barometricPressureKpa = b.barometricPressureKpa,
      .massAirFlowGramsPerSecond = b.massAirFlowGramsPerSecond,
      .timingAdvanceDegrees = b.timingAdvanceDegrees,
      .tyrePressureFlKpa = b.tyrePressureFlKpa,
      .tyrePressureFrKpa = b.tyrePressureFrKpa,
      .tyrePressureRlKpa = b.tyrePressureRlKpa,
      .tyrePressureRrKpa = b.tyrePressureRrKpa,
      .tyreTemperatureFlCelsius = b.tyreTemperatureFlCelsius,
      .tyreTemperatureFrCelsius = b.tyreTemperatureFrCelsius,
      .tyreTemperatureRlCelsius = b.tyreTemperatureRlCelsius,
      .tyreTemperatureRrCelsius = b.tyreTemperatureRrCelsius,
      .selectedGear = b.selectedGear,
      .gearReported = b.gearReported.value_or(false),
      .deviceCapturedAtIsDeviceClock = b.deviceCapturedAtIsDeviceClock,
  };
  take(row.rpm, held[C::rpm]);
  take(row.speedKph, held[C::speedKph]);
  take(row.throttlePositionPercent, held[C::throttlePercent]);
  take(row.acceleratorPedalPositionPercent, held[C::acceleratorPedalPercent]);
  take(row.brakePositionPercent, held[C::brakePercent]);
  take(row.coolantTemperatureCelsius, held[C::coolantTemperatureCelsius]);
  take(row.oilTemperatureCelsius, held[C::oilTemperatureCelsius]);
  take(row.intakeAirTemperatureCelsius, held[C::intakeAirTemperatureCelsius]);
  take(row.ambientAirTemperatureCelsius, held[C::ambientAirTemperatureCelsius]);
  take(row.batteryVoltage, held[C::batteryVoltage]);
  take(row.engineLoadPercent, held[C::engineLoadPercent]);
  take(row.fuelLevelPercent, held[C::fuelLevelPercent]);
  take(row.manifoldAbsolutePressureKpa, held[C::manifoldAbsolutePressureKpa]);
  // A relative pressure the tick rows never reported stays unreported: readers derive it from MAP and baro.
  if (b.reportedManifoldRelativePressureKpa) {
    take(row.reportedManifoldRelativePressureKpa, held[C::manifoldRelativePressureKpa]);
  }
  take(row.barometricPressureKpa, held[C::barometricPressureKpa]);
  take(row.tyrePressureFlKpa, held[C::tyrePressureFlKpa]);
  take(row.tyrePressureFrKpa, held[C::tyrePressureFrKpa]);
  take(row.tyrePressureRlKpa, held[C::tyrePressureRlKpa]);
  take(row.tyrePressureRrKpa, held[C::tyrePressureRrKpa]);
  take(row.tyreTemperatureFlCelsius, held[C::tyreTemperatureFlCelsius]);
  take(row.tyreTemperatureFrCelsius, held[C::tyreTemperatureFrCelsius]);
  take(row.tyreTemperatureRlCelsius, held[C::tyreTemperatureRlCelsius]);
  take(row.tyreTemperatureRrCelsius, held[C::tyreTemperatureRrCelsius]);
  // The flag is set together with the value, as the tick may have reported no gear itself.
  if (held[C::gear]) {
    take(row.selectedGear, held[C::gear]);
    row.gearReported = true;
  }
  take(row.relativeThrottlePositionPercent, held[P::relativeThrottlePercent]);
  take(row.massAirFlowGramsPerSecond, held[P::massAirFlowGramsPerSecond]);
  take(row.timingAdvanceDegrees, held[P::timingAdvanceDegrees]);
  // A row from a gap tick with no raw value at all gets no capture time, so it does not pass for a
  // measurement.
  if (!(bIsGap && !held.any)) {
    row.deviceCapturedAt = row.timestamp;
  }
  return row;
}

class Resampler {
 public:
  Resampler(const ObdRawRecordTable& raw, size_t tickCount) : builder_(tickCount) {
    const size_t count = raw.recordCount();
    bool inOrder = true;
    // Most of the work below is needed only for records out of time order, so this is checked
    // first; equal times count as in order.
    for (size_t i = 1; i < count && inOrder; ++i) inOrder = raw.elapsedMsAt(i) >= raw.elapsedMsAt(i - 1);
    // Stays empty when the records are already in time order, which addTimeline takes as its sign
    // to use record indexes directly.
    std::vector<size_t> rank;
    if (inOrder) {
      recordTimes_.resize(count);
      for (size_t i = 0; i < count; ++i) recordTimes_[i] = raw.elapsedMsAt(i);
    } else {
      std::vector<size_t> order(count);
      std::iota(order.begin(), order.end(), 0);
      // Stability keeps records of equal time in file order. The timeline lets the later of two
      // equal times win, so this decides which reading survives.
      std::stable_sort(order.begin(), order.end(),
                       [&raw](size_t a, size_t b) { return raw.elapsedMsAt(a) < raw.elapsedMsAt(b); });
      rank.resize(count);
      recordTimes_.resize(count);
      for (size_t place = 0; place < count; ++place) {
        // Inverts the sort, from record to place. For times 300, 400, 100 the order is 2, 0, 1 and
        // the ranks are 1, 2, 0.
        rank[order[place]] = place;
        recordTimes_[place] = raw.elapsedMsAt(order[place]);
      }
    }
    // The cursor keeps a span over recordTimes_, so it is made once the vector is filled, and the
    // vector must not be resized afterwards.
    recordCursor_.emplace(recordTimes_);
    for (C channel : kCanonicalVehicleChannels) {
      for (const auto& [c, readings] : raw.canonicalReadings()) {
        if (c == channel) addTimeline(raw, readings, rank, channel == C::gear, channel);
      }
    }
    for (P channel : kPolledVehicleChannels) {
      for (const auto& [p, readings] : raw.polledReadings()) {
        if (p == channel) addTimeline(raw, readings, rank, false, channel);
      }
    }
  }

  // Needs at least one tick, as the first anchors the grid. For ticks at 0, 120 and 300 ms, the
  // first gives rows at 0, 50 and 100, the second at 150, 200 and 250, and the last one at its own
  // time, 300.
  samples::TelemetrySampleListPtr run(const samples::TelemetrySampleList& ticks) {
    const size_t n = ticks.size();
    const int64_t a = ticks[0].elapsedMs();
    std::optional<samples::TelemetrySampleFields> next = ticks[0].fields();
    for (size_t i = 0; i < n; ++i) {
      // Takes over the fields read as lookahead in the previous turn, so each tick is unpacked
      // only once.
      const samples::TelemetrySampleFields b = std::move(*next);
      const bool bIsGap = samples::isTelemetryGap(b);
      next.reset();
      if (i + 1 < n) next = ticks[i + 1].fields();
      // A tick that runs backwards in time starts no stretch of its own; it is kept as a row at its own time.
      const bool continuous = next && next->elapsedMs >= b.elapsedMs && next->elapsedMs - b.elapsedMs <= kContinuousWithinMs;
      // A tick before a long pause, before a backward step or at the end keeps a row at its exact
      // time, on the grid or not.
      if (!continuous) emitRowAt(b.elapsedMs, b, bIsGap);
      if (!next) break;
      // First grid time at or after the tick, by rounding up: with a = 0, a tick at 120 gives 169
      // / 50 = 3 steps, so 150, while a tick at 100 stays at 100.
      int64_t g = a + ((b.elapsedMs - a + kGridStepMs - 1) / kGridStepMs) * kGridStepMs;
      // The tick's own row was already emitted above, so starting here would give that time twice.
      if (!continuous && g == b.elapsedMs) g += kGridStepMs;
      // The next tick's time is excluded because that tick supplies its own row. Of two ticks at
      // the same time, the earlier therefore yields none.
      for (; g < next->elapsedMs; g += kGridStepMs) {
        // In a pause between ticks at 0 and 5000 whose last raw record is at 1200, grid rows end
        // at 2200.
        if (continuous || measuredJustBefore(g)) emitRowAt(g, b, bIsGap);
      }
    }
    return builder_.build()->rows();
  }

 private:
  // Builds a channel's timeline with its readings in rising time, as the timeline's cursor
  // searches a sorted array.
  template <typename Channel>
  void addTimeline(const ObdRawRecordTable& raw, const ObdRawChannelReadings& readings, const std::vector<size_t>& rank,
                   bool step, Channel channel) {
    ObdRawChannelTimeline timeline;
    if (rank.empty()) {
      for (size_t r = 0; r < readings.readingCount; ++r) {
        timeline.append(raw.elapsedMsAt(static_cast<size_t>(readings.recordAt(r))), readings.valueAt(r));
      }
    } else {
      std::vector<std::pair<size_t, double>> ranked(readings.readingCount);
      for (size_t r = 0; r < readings.readingCount; ++r) {
        ranked[r] = {rank[static_cast<size_t>(readings.recordAt(r))], readings.valueAt(r)};
      }
      // A plain sort is enough: a channel has at most one reading per record, so no two places are
      // equal.
      std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (const auto& [place, value] : ranked) timeline.append(recordTimes_[place], value);
    }
    timeline.finish(step);
    if constexpr (std::is_same_v<Channel, C>) {
      // Moving a timeline hands over its vectors' buffers, so the cursor inside it still points at
      // valid readings, also when this list grows.
      canonical_.emplace_back(channel, std::move(timeline));
    } else {
      polled_.emplace_back(channel, std::move(timeline));
    }
  }

  // Also true at the very time of a record. It moves the shared cursor, so it is not const.
  bool measuredJustBefore(int64_t t) {
    const size_t count = recordCursor_->countAtOrBefore(t);
    return count > 0 && t - recordTimes_[count - 1] <= kMeasuredWithinMs;
  }

  void emitRowAt(int64_t t, const samples::TelemetrySampleFields& b, bool bIsGap) {
    held_.clear();
    // A channel with sparse readings may interpolate across up to 60 s. For a gap tick, a raw
    // record within the last second is therefore required before any channel is read, or the gap
    // would be filled with invented values.
    if (!bIsGap || measuredJustBefore(t)) {
      for (auto& [channel, timeline] : canonical_) {
        if (auto value = timeline.valueAt(t)) {
          held_.canonical[static_cast<size_t>(channel)] = value;
          held_.any = true;
        }
      }
      for (auto& [channel, timeline] : polled_) {
        if (auto value = timeline.valueAt(t)) {
          held_.polled[static_cast<size_t>(channel)] = value;
          held_.any = true;
        }
      }
    }
    builder_.add(makeRow(t, b, held_, bIsGap));
  }

  std::vector<int64_t> recordTimes_;
  std::optional<TimeCursor> recordCursor_;
  std::vector<std::pair<C, ObdRawChannelTimeline>> canonical_;
  std::vector<std::pair<P, ObdRawChannelTimeline>> polled_;
  Held held_;
  samples::ObdSampleTableBuilder builder_;
};

}  // namespace

samples::TelemetrySampleListPtr resampleObdSamplesFromRaw(const ObdRawRecordRows& rawRows,
                                                          const samples::TelemetrySampleListPtr& tickRows) {
  const ObdRawRecordTable& raw = rawRows.table();
  // A null list comes back as null, and past this check run can rely on a first tick.
  if (!tickRows || tickRows->empty() || raw.recordCount() == 0) return tickRows;
  Resampler resampler(raw, tickRows->size());
  return resampler.run(*tickRows);
}

// Pairs the resampled rows with both input sizes; a null tick list counts as 0 rows.
ObdRawRebuildResult rebuildObdSamplesFromRaw(const ObdRawRecordTable& raw,
                                             const samples::TelemetrySampleListPtr& tickRows) {
  return {raw.recordCount(), resampleObdSamplesFromRaw(raw.rows(), tickRows), tickRows ? tickRows->size() : 0};
}

}  // namespace quorvane::session
