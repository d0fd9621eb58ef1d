/*
 * Prepares the inputs of the corner speed detector from a session's playback data and runs it.
 * Gear, throttle and brake each become a PlaybackStepLookup, a list of times and values that
 * answers with the latest entry at a given moment. The times are on the GPS receipt clock, so they
 * match the rows searched for corners. A signal with no values at all reaches the detector as an
 * empty function.
 */
#include "core/features/playback/presentation/playback_corner_speed_markers.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/features/gps/domain/gps_row_columns.h"

namespace quorvane::playback {

namespace playback_corner_speed_markers {

// Turns NaN and infinities into none, so they count as missing values.
std::optional<double> finiteOrNone(std::optional<double> value) {
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

// Entries of the OBD samples that give a value, on the GPS receipt clock.
template <typename ValueOf>
std::optional<PlaybackStepLookup> obdLookup(const SessionPlaybackData& playback, const ValueOf& valueOf) {
  // Rows without a value are left out, so the value before them stays in force: gear 3 at 1000 and
  // no gear at 1200 still answers 3 at 1300.
  const std::int64_t lag = playback.phoneClockLagMs();
  std::vector<std::int64_t> times;
  std::vector<std::optional<double>> values;
  for (const auto& sample : *playback.obdSamples()) {
    if (const auto value = finiteOrNone(valueOf(sample))) {
      times.push_back(sample.elapsedMs() + lag);
      values.push_back(value);
    }
  }
  return PlaybackStepLookup::of(std::move(times), std::move(values));
}

std::function<std::optional<double>(std::int64_t)> asFunction(std::optional<PlaybackStepLookup> lookup) {
  // An empty std::function, which tests as false, and not one that answers none every time.
  if (!lookup) return {};
  return [lookup = std::move(*lookup)](std::int64_t ms) { return lookup.at(ms); };
}

}  // namespace playback_corner_speed_markers

std::optional<PlaybackStepLookup> PlaybackStepLookup::of(std::vector<std::int64_t> timesMs,
                                                         std::vector<std::optional<double>> values) {
  // Surplus entries of the longer list are dropped. Refusing an empty result matters because at()
  // reads an entry without checking that there is one.
  const std::size_t count = std::min(timesMs.size(), values.size());
  if (count == 0) return std::nullopt;
  timesMs.resize(count);
  values.resize(count);
  PlaybackStepLookup lookup;
  lookup.timesMs_ = std::move(timesMs);
  lookup.values_ = std::move(values);
  return lookup;
}

// With times 1000, 2000 and 3000, asking for 2500 gives the entry at 2000. Before the first time
// the first entry answers, and after the last time the last one holds without limit.
std::optional<double> PlaybackStepLookup::at(std::int64_t ms) const {
  // The last time at or before ms; times out of order still give an index inside the list.
  const auto after = static_cast<std::size_t>(std::upper_bound(timesMs_.begin(), timesMs_.end(), ms) - timesMs_.begin());
  return values_[after == 0 ? 0 : after - 1];
}

namespace playback_lookups {

std::optional<PlaybackStepLookup> gear(const SessionPlaybackData& playback) {
  using namespace playback_corner_speed_markers;
  return obdLookup(playback, [](const samples::SessionTelemetrySample& sample) -> std::optional<double> {
    const auto gear = sample.selectedGear();
    if (!gear) return std::nullopt;
    return static_cast<double>(*gear);
  });
}

std::optional<PlaybackStepLookup> throttleDemand(const SessionPlaybackData& playback) {
  using namespace playback_corner_speed_markers;
  const auto& channels = playback.channels();
  return obdLookup(playback, [&](const samples::SessionTelemetrySample& sample) -> std::optional<double> {
    const auto demand = channels.driverDemandFor(sample);
    if (!demand) return std::nullopt;
    return demand->percent;
  });
}

std::optional<PlaybackStepLookup> brakeDemand(const SessionPlaybackData& playback) {
  using namespace playback_corner_speed_markers;
  // One measured value anywhere is enough to use the sensor for the whole session; the estimate is
  // never mixed in to fill its gaps.
  if (auto measured = obdLookup(
          playback, [](const samples::SessionTelemetrySample& sample) { return sample.brakePositionPercent(); })) {
    return measured;
  }
  // No brake sensor: the brake estimated from the GPS speed, at each row's playback time.
  const auto& rows = *playback.gpsSamples();
  const auto playbackMs = playback.gpsPlaybackMs();
  const auto& series = playback.estimatedBrakeSeries();
  // Two clocks are involved: the estimate is read at the row's playback time but stored under its
  // elapsed time, the one the detector's rows carry.
  std::vector<std::int64_t> times = gps::GpsRowColumns(rows).elapsedMs();
  std::vector<std::optional<double>> values(times.size());
  bool any = false;
  for (std::size_t i = 0; i < values.size() && i < playbackMs.size(); ++i) {
    // Unlike in obdLookup, rows without an estimate keep their entry, so the lookup answers none
    // there and doesn't hold the previous value.
    values[i] = finiteOrNone(series.percentAt(std::chrono::milliseconds(playbackMs[i])));
    any = any || values[i].has_value();
  }
  if (!any) return std::nullopt;
  return PlaybackStepLookup::of(std::move(times), std::move(values));
}

}  // namespace playback_lookups

// Reads everything it needs from `playback` now. The returned function owns its lookups and shares
// the rows, so it doesn't refer to `playback` when it is run later.
CornerSpeedMarkerDetection cornerSpeedMarkerDetectionFor(const SessionPlaybackData& playback,
                                                         samples::GpsSampleListPtr rows, bool singleLapScope) {
  using playback_corner_speed_markers::asFunction;
  auto detector = corners::CoachingTuningProfile::forVehicle(playback.vehicleType()).detector;
  if (!singleLapScope) detector = detector.withClosedLoopWrapDisabled();
  corners::PercentAtTime brake = asFunction(playback_lookups::brakeDemand(playback));
  corners::PercentAtTime throttle = asFunction(playback_lookups::throttleDemand(playback));
  corners::GearAtTime gear;
  if (auto lookup = playback_lookups::gear(playback)) {
    gear = [lookup = std::move(*lookup)](std::int64_t ms) -> std::optional<int> {
      const auto value = lookup.at(ms);
      if (!value) return std::nullopt;
      // The lookup stores gears as doubles; rounding brings back the whole number.
      return static_cast<int>(std::lround(*value));
    };
  }
  // The returned function dereferences the rows, so a null list is replaced by an empty one.
  if (!rows) rows = std::make_shared<samples::StoredSampleList<samples::SessionGpsSample>>();
  return [rows = std::move(rows), detector = std::move(detector), brake = std::move(brake),
          throttle = std::move(throttle), gear = std::move(gear)] {
    return corners::detectCornerSpeedMarkers(*rows, brake, detector, gear, throttle);
  };
}

std::vector<corners::CornerSpeedMarker> detectCornerSpeedMarkersForPlayback(const SessionPlaybackData& playback,
                                                                            samples::GpsSampleListPtr rows,
                                                                            bool singleLapScope) {
  return cornerSpeedMarkerDetectionFor(playback, std::move(rows), singleLapScope)();
}

}  // namespace quorvane::playback
