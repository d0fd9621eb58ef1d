/*
 * Gathers one session's GPS, OBD, heart-rate, tyre and CAN readings into chart series that share
 * one time axis. `build` first works out the playback time of each GPS row and the phone-clock
 * lag; the other sources reach the same axis by adding that lag to their elapsed times. Speed and
 * brake each have a first choice of source and a fallback, and the choice is made for the whole
 * trace, not point by point. The finished bundle is not changed afterwards: cutting and appending
 * return new bundles whose series still share point arrays where they can.
 */
#include "core/features/session/domain/telemetry_trace_bundle.h"

#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/obd/domain/obd_row_columns.h"
#include "core/features/session/domain/session_channels.h"

namespace quorvane {

namespace telemetry_trace_bundle {

// One row of the table that `build` walks to make the tyre series. The views point at string
// literals, which outlive every use; `build` copies them into strings for the series.
struct TyreSeries {
  std::string_view id;
  std::string_view unit;
  samples::ObdDoubleChannel channel;
};

// The ids equal those of the matching canonical vehicle channels.
constexpr std::array<TyreSeries, TelemetryTraceBundle::kTyreSeriesCount> kTyreSeries{{
    {"tyre_pressure_fl_kpa", "kPa", samples::ObdDoubleChannel::tyrePressureFlKpa},
    {"tyre_pressure_fr_kpa", "kPa", samples::ObdDoubleChannel::tyrePressureFrKpa},
    {"tyre_pressure_rl_kpa", "kPa", samples::ObdDoubleChannel::tyrePressureRlKpa},
    {"tyre_pressure_rr_kpa", "kPa", samples::ObdDoubleChannel::tyrePressureRrKpa},
    {"tyre_temperature_fl_c", "°C", samples::ObdDoubleChannel::tyreTemperatureFlCelsius},
    {"tyre_temperature_fr_c", "°C", samples::ObdDoubleChannel::tyreTemperatureFrCelsius},
    {"tyre_temperature_rl_c", "°C", samples::ObdDoubleChannel::tyreTemperatureRlCelsius},
    {"tyre_temperature_rr_c", "°C", samples::ObdDoubleChannel::tyreTemperatureRrCelsius},
}};

// Points of the OBD samples that have a value, each at lag + its elapsed time.
template <typename Value>
TracePoints obdPoints(const std::vector<std::int64_t>& elapsedMs, const std::vector<std::optional<Value>>& values,
                      std::int64_t lagMs) {
  // The row count is only an upper bound, as rows without a value leave no point. `values` is read
  // at each index of `elapsedMs`, so it must be at least as long. With a lag of 250, a reading at
  // 1000 lands at 1250.
  TracePointsBuilder builder(elapsedMs.size());
  for (std::size_t i = 0; i < elapsedMs.size(); ++i) {
    if (values[i]) builder.add(lagMs + elapsedMs[i], static_cast<double>(*values[i]));
  }
  return builder.build();
}

}  // namespace telemetry_trace_bundle

TelemetryTraceBundle TelemetryTraceBundle::build(const session::SessionCanBusChannelData& canBusChannels,
                                                 const CoastProfile& coastProfile,
                                                 const gps::SmoothedBrakeEstimateSeries& brakeSeries,
                                                 const samples::GpsSampleListPtr& gpsSamples,
                                                 const samples::HeartRateSampleListPtr& heartRateSamples,
                                                 const samples::TelemetrySampleListPtr& obdSamples,
                                                 VehicleType vehicleType) {
  using telemetry_trace_bundle::obdPoints;
  using Kind = TelemetryTraceKind;
  std::vector<TelemetryTraceSeries> series;
  // Every series goes through here, so a source without points leaves no entry and the bundle's
  // length varies. Find a series by kind or id, not by position.
  const auto add = [&](bool estimated, Kind kind, TracePoints points, TelemetryTraceSeriesOptions options = {}) {
    if (!points.empty()) series.emplace_back(estimated, kind, std::move(points), std::move(options));
  };

  // GPS rows at their playback times.
  const std::size_t gpsRowCount = gpsSamples ? gpsSamples->size() : 0;
  // Without GPS rows the lag is 0 and the other sources keep their own elapsed times.
  const std::int64_t lagMs = gpsSamples ? gps::phoneClockLagMsOf(*gpsSamples) : 0;
  std::vector<std::int64_t> playbackMs(gpsRowCount);
  std::vector<std::optional<double>> gpsSpeed;
  // The guard also covers a null list, since the count is then 0. `gpsSpeed` stays empty in that
  // case, and the loops over `gpsRowCount` do not touch it.
  if (gpsRowCount > 0) {
    const auto timeline = gps::gpsFixPlaybackTimeline(gpsSamples);
    for (std::size_t i = 0; i < gpsRowCount; ++i) playbackMs[i] = timeline->playbackMsForRow(*gpsSamples, i);
    gpsSpeed = gps::GpsRowColumns(*gpsSamples).doubles(samples::GpsDoubleChannel::speedKph);
  }

  const ObdRowColumns obd(obdSamples.get());
  const auto obdElapsedMs = obd.elapsedMs();

  // Speed: GPS where the rows report it, else OBD.
  TracePointsBuilder speed(gpsRowCount);
  // These times are already on the playback axis, so the lag must not be added again.
  for (std::size_t i = 0; i < gpsRowCount; ++i) {
    if (gpsSpeed[i] && std::isfinite(*gpsSpeed[i])) speed.add(playbackMs[i], *gpsSpeed[i]);
  }
  auto speedPoints = speed.build();
  // OBD speed steps in only when no GPS row gave a finite speed. A single usable GPS speed keeps
  // the whole trace on GPS, gaps included, so the two sources are not mixed in one line.
  if (speedPoints.empty()) speedPoints = obdPoints(obdElapsedMs, obd.ints(samples::ObdIntChannel::speedKph), lagMs);
  // Only the lower bound is fixed; the upper one comes from the points. A session that stays
  // between 80 and 120 therefore gets the range 0 to 120, not 80 to 120.
  add(false, Kind::speed, std::move(speedPoints), {.minValue = 0.0});

  // These times go to the channel resolver without the lag; it is added further down, when the
  // heart-rate points are built.
  std::vector<std::int64_t> heartRateTimes;
  if (heartRateSamples) {
    heartRateTimes.reserve(heartRateSamples->size());
    for (const auto& sample : *heartRateSamples) heartRateTimes.push_back(sample.elapsedMs());
  }
  // Must come before the throttle and heart-rate series: the idle floor, the wide-open ceiling,
  // the estimated flag and the hold window are all read from it.
  const auto channels = SessionChannels::resolveWithBrakeSeries(brakeSeries, coastProfile, gpsSamples, heartRateTimes,
                                                                obdSamples, vehicleType);

  // Throttle: the driver demand under the session's calibration.
  {
    const auto pedal = obd.doubles(samples::ObdDoubleChannel::acceleratorPedalPositionPercent);
    const auto relative = obd.doubles(samples::ObdDoubleChannel::relativeThrottlePositionPercent);
    const auto plate = obd.doubles(samples::ObdDoubleChannel::throttlePositionPercent);
    TracePointsBuilder throttle(obd.size());
    // The three columns and the elapsed times are read at the same row index. A row for which no
    // demand can be resolved leaves no point, rather than a zero that would look like a lifted
    // pedal.
    for (std::size_t i = 0; i < obd.size(); ++i) {
      const auto demand = resolveDriverDemand(pedal[i], channels.idleThrottleFloorPercent(), relative[i], plate[i],
                                              channels.wideOpenThrottleCeilingPercent());
      if (demand) throttle.add(lagMs + obdElapsedMs[i], demand->percent);
    }
    add(channels.throttleIsEstimated(), Kind::throttle, throttle.build(), {.minValue = 0.0, .maxValue = 100.0});
  }

  // Brake: measured, else the GPS estimate at the rows' playback times.
  auto brakePoints = obdPoints(obdElapsedMs, obd.doubles(samples::ObdDoubleChannel::brakePositionPercent), lagMs);
  // One measured brake reading is enough to rule out the estimate for the whole session. With
  // neither measured values nor GPS rows there is no brake series.
  if (!brakePoints.empty()) {
    add(false, Kind::brake, std::move(brakePoints), {.minValue = 0.0, .maxValue = 100.0});
  } else if (gpsRowCount > 0) {
    TracePointsBuilder estimated(gpsRowCount);
    for (std::size_t i = 0; i < gpsRowCount; ++i) {
      // The estimate is asked for at the playback time and stored at that same time, so it lines
      // up with the GPS speed points.
      const auto percent = brakeSeries.percentAt(std::chrono::milliseconds(playbackMs[i]));
      if (percent) estimated.add(playbackMs[i], *percent);
    }
    add(true, Kind::brake, estimated.build(), {.minValue = 0.0, .maxValue = 100.0});
  }

  add(false, Kind::rpm, obdPoints(obdElapsedMs, obd.ints(samples::ObdIntChannel::rpm), lagMs), {.minValue = 0.0});

  {
    TracePointsBuilder heartRate(heartRateTimes.size());
    if (heartRateSamples) {
      for (const auto& sample : *heartRateSamples) {
        heartRate.add(lagMs + sample.elapsedMs(), static_cast<double>(sample.heartRateBpm()));
      }
    }
    // The hold window says how long a reading stays valid after its point; the channel's default
    // applies when the session yields none.
    add(false, Kind::heartRate, heartRate.build(),
        {.holdWindow = channels.heartRateHoldWindow().value_or(HeartRateChannel::defaultHoldWindow)});
  }

  // All eight share the kind `custom`, whose default id would be the same for each, so the
  // explicit id is what tells them apart. No bounds are given, so each range comes from its own
  // values.
  for (const auto& tyre : telemetry_trace_bundle::kTyreSeries) {
    add(false, Kind::custom, obdPoints(obdElapsedMs, obd.doubles(tyre.channel), lagMs),
        {.id = std::string(tyre.id), .customUnit = std::string(tyre.unit)});
  }

  for (const auto& name : canBusChannels.channelKeys) {
    const auto times = canBusChannels.elapsedMsByKey.find(name);
    const auto values = canBusChannels.valuesByKey.find(name);
    // A name in `channelKeys` may lack times or values; such a channel is skipped without
    // affecting the others.
    if (times == canBusChannels.elapsedMsByKey.end() || values == canBusChannels.valuesByKey.end() ||
        values->second.empty()) {
      continue;
    }
    // Channels come from files and shared sessions: only readings with both a time and a value count.
    const std::size_t count = std::min(times->second.size(), values->second.size());
    // With 5 times and 3 values, the first 3 pairs are used. If there are no times the count is 0
    // and `add` drops the series.
    TracePointsBuilder points(count);
    for (std::size_t k = 0; k < count; ++k) points.add(lagMs + times->second[k], values->second[k]);
    const auto unit = canBusChannels.unitsByKey.find(name);
    add(false, Kind::custom, points.build(),
        {.id = name,
         .customLabel = name,
         .customUnit = unit == canBusChannels.unitsByKey.end() ? std::nullopt : std::optional(unit->second)});
  }
  return TelemetryTraceBundle(std::move(series));
}

TelemetryTraceBundle TelemetryTraceBundle::cutForWindow(std::int64_t startMs, std::int64_t endMs) const {
  std::vector<TelemetryTraceSeries> cut;
  cut.reserve(series_.size());
  // Each series keeps its place and its full-session value range, so index i here matches index i
  // in the cut bundle and a chart's scale does not jump between windows.
  for (const auto& one : series_) cut.push_back(one.cutForWindow(startMs, endMs));
  return TelemetryTraceBundle(std::move(cut));
}

TelemetryTraceBundle TelemetryTraceBundle::withAppended(std::vector<TelemetryTraceSeries> more) const {
  std::vector<TelemetryTraceSeries> all;
  all.reserve(series_.size() + more.size());
  all.insert(all.end(), series_.begin(), series_.end());
  // The existing series are copied, as this bundle stays usable, while `more` is owned here and
  // can be moved from. Nothing checks for repeated ids.
  all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return TelemetryTraceBundle(std::move(all));
}

}  // namespace quorvane
