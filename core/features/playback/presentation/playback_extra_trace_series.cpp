/*
 * Turns a playback data's GPS columns and OBD samples into chart series, appended to one list
 * whose order is simply the order of the steps in extraTraceSeries. The points of a series pass
 * through a small collector that drops missing and non-finite values before the series is emitted.
 * GPS values are read by column and paired by row index with the playback times, while OBD values
 * are read sample by sample. The recorded channels are walked twice, first to collect OBD points
 * and then to emit, and both walks must skip the same channels.
 */
#include "core/features/playback/presentation/playback_extra_trace_series.h"

#include <cmath>
#include <string>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/session/domain/recorded_lap_channel.h"

namespace quorvane::playback {

namespace playback_extra_trace_series {

constexpr double kStandardGravity = 9.80665;

// Finite points only; a series needs two of them.
class SeriesPoints {
 public:
  explicit SeriesPoints(std::size_t capacity) : builder_(capacity) {}

  void add(std::int64_t ms, std::optional<double> value) {
    if (value && std::isfinite(*value)) builder_.add(ms, *value);
  }

  void appendTo(std::vector<TelemetryTraceSeries>& out, std::string id, std::optional<std::string> unit,
                bool stepped = false, std::optional<std::chrono::milliseconds> holdWindow = std::nullopt) {
    if (builder_.size() < 2) return;
    out.emplace_back(false, TelemetryTraceKind::custom, builder_.build(),
                     TelemetryTraceSeriesOptions{.id = std::move(id),
                                                 .customUnit = std::move(unit),
                                                 .holdWindow = holdWindow,
                                                 .stepped = stepped});
  }

 private:
  TracePointsBuilder builder_;
};

// The test is on the name's prefix, so a new channel whose name starts with "tyre" drops out of
// the result without further code.
bool isTyreChannel(RecordedLapChannel channel) { return nameOf(channel).starts_with("tyre"); }

bool isGpsChannel(RecordedLapChannel channel) {
  return channel == RecordedLapChannel::altitude || channel == RecordedLapChannel::heading ||
         channel == RecordedLapChannel::yawRate;
}

// Call it for a channel that passes isGpsChannel: the default branch answers with the yaw rate
// column for whatever else comes in. A channel added to isGpsChannel needs its own case here too,
// or it would be drawn with yaw rate values.
samples::GpsDoubleChannel gpsColumnOf(RecordedLapChannel channel) {
  switch (channel) {
    case RecordedLapChannel::altitude: return samples::GpsDoubleChannel::altitudeMetres;
    case RecordedLapChannel::heading: return samples::GpsDoubleChannel::headingDegrees;
    default: return samples::GpsDoubleChannel::rotationRateZDegreesPerSecond;
  }
}

}  // namespace playback_extra_trace_series

std::vector<TelemetryTraceSeries> extraTraceSeries(const SessionPlaybackData& playback) {
  using namespace playback_extra_trace_series;
  std::vector<TelemetryTraceSeries> out;
  const auto& channels = playback.channels();
  const auto& rows = *playback.gpsSamples();
  const auto playbackMs = playback.gpsPlaybackMs();
  const gps::GpsRowColumns columns(rows);
  // The shorter length bounds the loops below, so an index is valid both in the rows and in the
  // playback times.
  const std::size_t rowCount = std::min(rows.size(), playbackMs.size());

  SeriesPoints gear(channels.obdSamples()->size());
  for (const auto& sample : *channels.obdSamples()) {
    const auto value = sample.selectedGear();
    if (value && *value >= 1) gear.add(sample.elapsedMs(), static_cast<double>(*value));
  }
  gear.appendTo(out, "gear", std::nullopt, true, std::chrono::seconds(2));

  const auto accelerationSeries = [&](samples::GpsDoubleChannel channel, const char* id) {
    const auto values = columns.doubles(channel);
    SeriesPoints points(rowCount);
    for (std::size_t i = 0; i < rowCount; ++i) {
      // The columns hold m/s²: 4.903325 becomes 0.5 g.
      if (values[i]) points.add(playbackMs[i], *values[i] / kStandardGravity);
    }
    points.appendTo(out, id, "g");
  };
  accelerationSeries(samples::GpsDoubleChannel::accelerationYMetresPerSecondSquared, "lateral_g");

  if (const auto& slip = channels.slipAngle(); slip && slip->slipColumn()) {
    const auto& column = *slip->slipColumn();
    // The slip column may have another length than the rows, so the loop ends with the shorter
    // one.
    const std::size_t count = std::min(rowCount, column.rowCount());
    SeriesPoints points(count);
    for (std::size_t i = 0; i < count; ++i) {
      // + 0.0 turns a negative zero into 0.
      if (const auto value = column[i]) points.add(playbackMs[i], std::abs(*value) + 0.0);
    }
    points.appendTo(out, "out_of_shape", "°");
  }

  accelerationSeries(samples::GpsDoubleChannel::accelerationXMetresPerSecondSquared, "longitudinal_g");

  // The OBD channels are read from each sample once, into one set of points per channel.
  std::vector<RecordedLapChannel> obdChannels;
  for (const auto channel : kRecordedLapChannels) {
    if (!isTyreChannel(channel) && !isGpsChannel(channel)) obdChannels.push_back(channel);
  }
  const auto& obd = *playback.obdSamples();
  // Entry c belongs to obdChannels[c]. The sets start with no reserved capacity and grow as points
  // arrive.
  std::vector<SeriesPoints> obdPoints(obdChannels.size(), SeriesPoints(0));
  for (const auto& sample : obd) {
    for (std::size_t c = 0; c < obdChannels.size(); ++c) obdPoints[c].add(sample.elapsedMs(), read(obdChannels[c], sample));
  }
  // Walks obdPoints in step with the loop below. This works because obdChannels was filled from
  // the same list in the same order, and the index moves on even when a channel has too few points
  // to be emitted.
  std::size_t nextObd = 0;
  for (const auto channel : kRecordedLapChannels) {
    if (isTyreChannel(channel)) continue;
    const std::string unit(unitOf(channel));
    if (!isGpsChannel(channel)) {
      obdPoints[nextObd++].appendTo(out, recordedTraceSeriesId(channel), unit);
      continue;
    }
    const auto values = columns.doubles(gpsColumnOf(channel));
    SeriesPoints points(rowCount);
    for (std::size_t i = 0; i < rowCount; ++i) points.add(playbackMs[i], values[i]);
    points.appendTo(out, recordedTraceSeriesId(channel), unit);
  }
  return out;
}

}  // namespace quorvane::playback
