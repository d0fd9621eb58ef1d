/*
 * Cuts a stored recording into one window per requested time span, doing the costly work on the
 * whole recording once. The brake estimate, playback times, calibration and chart series are
 * derived first and gathered in one SessionWide value, and cutWindow() then slices that value for
 * each span. GPS rows can be sliced only when a table in receipt order lies behind them; otherwise
 * a window carries the full rows. The loaders at the end wrap this cut in coroutines, and
 * fromRecordingWindow() turns a finished window into playback data. Session-wide measurements
 * travel inside the window, because a short slice would give different ones.
 */
#include "core/features/playback/presentation/session_recording_window.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <typeinfo>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/playback/presentation/playback_extra_trace_series.h"
#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/sample_bool_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::playback {

namespace session_recording_window {
namespace {

// Telemetry kept on each side of a requested span, so a lap's run-up and run-off are there to scroll.
constexpr std::int64_t kWindowMarginMs = 35'000;
// Extra vehicle-clock reach, so an OBD or CAN reading just outside the GPS rows still bounds the window.
constexpr std::int64_t kVehicleClockSlackMs = 1'000;
// Also a map key: measureSessionAxis() files its summary under this exact double, so a lookup has
// to use the same value.
constexpr double kAccurateFixLimitMetres = 25.0;
constexpr const char* kSurface = "added_lap";

// What every window keeps of its whole session.
struct SessionWide {
  // Null when the rows cannot be sliced (no table behind them, not in receipt order, or empty).
  // cutWindow() then hands out gpsSamples uncut.
  std::shared_ptr<const samples::GpsSampleTable> axisTable;
  samples::GpsSampleListPtr gpsSamples;
  // One playback time per row of gpsSamples, in the same order. cutWindow() indexes it with
  // whole-session row numbers, never with row numbers of a slice.
  std::vector<std::int64_t> playbackMs;
  samples::TelemetrySampleListPtr obdSamples;
  samples::HeartRateSampleListPtr heartRateSamples;
  session::SessionCanBusChannelData canBusChannels;
  gps::SessionGpsBrakeEstimate brakeEstimate;
  std::optional<gps::SessionSlipAngle> slipAngle;
  ResolvedChannelCalibration channelFacts;
  std::optional<double> topSpeedKph;
  bool hasThrottlePlateSamples = false;
  std::int64_t sampleDurationMs = 0;
  std::int64_t sampleStartMs = 0;
  // Signed; cutWindow() takes its absolute value and widens both ends, so the direction of the lag
  // does not matter there.
  std::int64_t phoneClockLagMs = 0;
  std::optional<TelemetryTraceBundle> chartBundle;
  std::optional<gps::GpsSpeedAlignmentReport> speedAlignment;
  std::optional<gps::GpsDeliveryLagMeasurement> deliveryLag;
};

// An empty result means the derivation threw, not that nothing was found: an estimate with no
// derived samples is still returned, just without the info record. The exception stops here, so a
// recording whose brake cannot be estimated still gets its windows, with a replacement estimate
// put in by buildSessionRecordingWindows().
std::optional<gps::SessionGpsBrakeEstimate> deriveBrakeEstimate(const SessionRecordingSummary& session,
                                                                const samples::GpsSampleListPtr& gpsSamples) {
  const auto& log = AppLog::of("session_playback");
  try {
    auto estimate = gps::deriveSessionGpsBrakeEstimate(session.coastProfile, gpsSamples, session.vehicleType);
    if (estimate.derivedLongitudinalSampleCount() > 0) {
      log.info("Derived an estimated brake signal from GPS speed.",
               LogFields{{"surface", kSurface},
                         {"sample_count", static_cast<std::int64_t>(gpsSamples->size())},
                         {"derived_longitudinal_count",
                          static_cast<std::int64_t>(estimate.derivedLongitudinalSampleCount())}});
    }
    return estimate;
  } catch (const std::exception& error) {
    log.warning("The GPS brake estimate could not be derived; the brake reads from the recorded acceleration alone.",
                LogFields{{"surface", kSurface}, {"error", std::string(typeid(error).name())}});
    return std::nullopt;
  }
}

// Narrows vehicle rows to the given clock range without copying when there is nothing to cut. Rows
// that are not table-backed, or a table that reports no range, come back whole, so a caller may
// receive more than it asked for but must not count on an exact cut.
samples::TelemetrySampleListPtr obdWindow(const samples::TelemetrySampleListPtr& rows, std::int64_t fromMs,
                                          std::int64_t toMs) {
  const auto* view = dynamic_cast<const samples::ObdTableRows*>(rows.get());
  if (!view) return rows;
  const auto table = view->table();
  const auto range = table->rowRangeBetween(fromMs, toMs);
  if (!range) return rows;
  // One row before the window, so the value in force at its start is there.
  const std::size_t start = range->start > 0 ? range->start - 1 : 0;
  // The range already spans the full table, so the original list is shared instead of building an
  // equal slice.
  if (start == 0 && range->end == table->rowCount()) return rows;
  return table->slice(start, range->end)->rows();
}

// Cuts each channel separately, since channels have their own reading times. The times must be
// ascending for the binary searches. With readings at 0, 100, 200 and 300 ms and a range of 150 to
// 300, the first search gives index 2, one step back gives 1, and the end search gives 3, so 100
// and 200 are kept: a reading exactly at toMs is left out.
session::SessionCanBusChannelData canBusWindow(const session::SessionCanBusChannelData& data, std::int64_t fromMs, std::int64_t toMs) {
  if (data.channelKeys.empty()) return data;
  session::SessionCanBusChannelData window;
  window.channelKeys = data.channelKeys;
  window.unitsByKey = data.unitsByKey;
  for (const auto& [key, times] : data.elapsedMsByKey) {
    // A channel with times but no values pairs with an empty list, so its count is 0 and it stays
    // in the window as an empty channel.
    const auto valuesAt = data.valuesByKey.find(key);
    const std::vector<double> none;
    const auto& values = valuesAt == data.valuesByKey.end() ? none : valuesAt->second;
    // Times and values of unequal length (shared data) pair up only as far as both go.
    const auto count = static_cast<std::ptrdiff_t>(std::min(times.size(), values.size()));
    const auto begin = times.begin();
    auto first = std::lower_bound(begin, begin + count, fromMs) - begin;
    if (first > 0) --first;  // the reading in force when the window opens
    // The maximum keeps the end from falling before the start when the range is reversed, which
    // would make the two assigns below read an invalid iterator range.
    const auto end = std::max(first, std::lower_bound(begin, begin + count, toMs) - begin);
    window.elapsedMsByKey[key].assign(begin + first, begin + end);
    window.valuesByKey[key].assign(values.begin() + first, values.begin() + end);
  }
  return window;
}

// Works out three nested ranges: the GPS rows around the span, a wider vehicle-clock range, and
// the chart range that covers both. For a span of 100,000 to 190,000 ms the GPS request is 65,000
// to 225,000. If the rows found end exactly there and the lag is -400 ms, vehicle data runs from
// 63,600 to 226,400.
SessionRecordingWindow cutWindow(const SessionWide& whole, const SessionLapSpan& span) {
  std::int64_t from = span.fromMs - kWindowMarginMs;
  std::int64_t to = span.toMs + kWindowMarginMs;

  samples::GpsSampleListPtr gpsRows = whole.gpsSamples;
  std::optional<samples::SampleRowRange> range;
  if (whole.axisTable) {
    // From here on a set range means that the GPS rows are a slice, and its indices also cut the
    // playback times, brake estimate and slip angle. These must stay on the same indices, or a row
    // would be paired with another row's values.
    range = samples::gpsRowRangeAroundSpan(*whole.axisTable, from, to);
    gpsRows = range->size() == 0 ? samples::GpsSampleTableBuilder(0).build()->rows()
                                 : whole.axisTable->slice(range->start, range->end)->rows();
  }
  std::optional<std::int64_t> firstPlayback;
  std::optional<std::int64_t> lastPlayback;
  if (!gpsRows->empty()) {
    // The range now follows the rows really found instead of the requested margins, so near the
    // start or end of a recording the vehicle data does not reach far beyond the GPS data. With no
    // rows the margins stay in force.
    from = gpsRows->front().elapsedMs();
    to = gpsRows->back().elapsedMs();
    const std::size_t firstRow = range ? range->start : 0;
    // The range end is exclusive, hence the step back by one. It cannot underflow, because this
    // branch runs only when the slice has rows. Without a range the last playback time of the
    // whole session is used.
    const std::size_t lastRow = range ? range->end - 1 : whole.playbackMs.size() - 1;
    firstPlayback = whole.playbackMs[firstRow];
    lastPlayback = whole.playbackMs[lastRow];
  }
  const std::int64_t lag = std::abs(whole.phoneClockLagMs);
  const std::int64_t vehicleFrom = from - lag - kVehicleClockSlackMs;
  const std::int64_t vehicleTo = to + lag + kVehicleClockSlackMs;

  SessionRecordingWindow window;
  window.gpsSamples = gpsRows;
  window.obdSamples = obdWindow(whole.obdSamples, vehicleFrom, vehicleTo);
  window.heartRateSamples = whole.heartRateSamples;
  // With an empty slice the playback bounds default to 0 and -1, a reversed interval that holds no
  // time. Without a range the estimate stays whole, matching the uncut rows.
  window.gpsBrakeEstimate = range ? whole.brakeEstimate.slice(range->start, range->end, firstPlayback.value_or(0),
                                                              lastPlayback.value_or(-1))
                                  : whole.brakeEstimate;
  window.canBusChannels = canBusWindow(whole.canBusChannels, vehicleFrom, vehicleTo);
  window.gpsSpeedAlignment = whole.speedAlignment;
  window.gpsDeliveryLag = whole.deliveryLag;

  std::optional<gps::SessionSlipAngle> slipAngle = whole.slipAngle;
  if (range && slipAngle) slipAngle = slipAngle->slice(range->start, range->end);

  std::int64_t low = vehicleFrom;
  std::int64_t high = vehicleTo;
  // Playback times can differ from receipt times, so the chart range takes the outer bound of both
  // clocks at each end. Otherwise a shifted row could fall outside its own chart.
  if (!gpsRows->empty()) {
    low = std::min(gpsRows->front().elapsedMs(), *firstPlayback);
    high = std::max(*lastPlayback, gpsRows->back().elapsedMs());
  }
  std::optional<TelemetryTraceBundle> chartBundle;
  if (whole.chartBundle) {
    // The upper bound adds the lag a second time on top of vehicleTo. In the example above that is
    // 226,400 + 400 + 1 = 226,801, unless the last row's playback time lies later still.
    chartBundle = whole.chartBundle->cutForWindow(std::min(low, from - kVehicleClockSlackMs),
                                                  std::max(vehicleTo + lag, high) + 1);
  }
  window.facts = SessionWindowFacts{.fromMs = span.fromMs,
                                    .toMs = span.toMs,
                                    .channelFacts = whole.channelFacts,
                                    .slipAngle = std::move(slipAngle),
                                    .topSpeedKph = whole.topSpeedKph,
                                    .hasThrottlePlateSamples = whole.hasThrottlePlateSamples,
                                    .sampleDurationMs = whole.sampleDurationMs,
                                    .sampleStartMs = whole.sampleStartMs,
                                    .chartBundle = std::move(chartBundle)};
  return window;
}

}  // namespace
}  // namespace session_recording_window

using namespace session_recording_window;

// Uses the duration of the lap stored in the session as the yardstick. For a 90 s lap the limit is
// 180 s: a 175 s neighbour widens the span, a 200 s one does not. The two sides are judged
// separately, so a first or last lap widens on one side only.
SessionLapSpan sessionWindowSpanAroundLap(const SessionRecordingSummary& session, const SessionLapSummary& lap) {
  SessionLapSpan span{lap.startedAtMs, lap.endedAtMs};
  const auto& laps = session.laps;
  const auto found = std::find_if(laps.begin(), laps.end(), [&](const SessionLapSummary& candidate) {
    // Both number and start have to match, so a lap that merely shares a number with one of this
    // session is not taken for it.
    return candidate.number == lap.number && candidate.startedAtMs == lap.startedAtMs;
  });
  if (found == laps.end()) return span;
  const std::int64_t limit = 2 * found->durationMs;
  if (found != laps.begin()) {
    const auto& previous = *std::prev(found);
    // The minimum here, like the maximum below, lets a neighbour only widen the span, even if lap
    // times overlap.
    if (previous.durationMs <= limit) span.fromMs = std::min(span.fromMs, previous.startedAtMs);
  }
  if (std::next(found) != laps.end()) {
    const auto& next = *std::next(found);
    if (next.durationMs <= limit) span.toMs = std::max(span.toMs, next.endedAtMs);
  }
  return span;
}

// Expects at least as many playback times as rows, since both are read by the same index. An
// offset is playback minus receipt time: a row received at 5,200 ms and played at 5,000 gives
// -200.
samples::GpsSessionAxis::Ptr measureSessionAxis(const samples::GpsSampleListPtr& rows,
                                                std::span<const std::int64_t> playbackMs) {
  const std::size_t count = rows->size();
  const auto elapsed = gps::GpsRowColumns(*rows).elapsedMs();
  const std::size_t capacity = std::max<std::size_t>(count, 16);
  samples::SampleIntColumnBuilder offsets(capacity);
  samples::SampleBoolColumnBuilder fixes(capacity);
  bool anyOffset = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t offset = playbackMs[i] - elapsed[i];
    anyOffset = anyOffset || offset != 0;
    offsets.add(offset);
    fixes.add(gps::isPositionFixRow(*rows, i));
  }
  samples::GpsSessionFixSummaries summaries;
  for (const double limit : {kAccurateFixLimitMetres, std::numeric_limits<double>::infinity()}) {
    const auto measured = lap_timing::lapDeltaSessionFixes(rows, limit);
    summaries[limit] = {measured.count, measured.medianGapMs};
  }
  // A null offset column stands for playback times equal to the receipt times, so sessions without
  // any shift do not carry a column of zeros.
  return std::make_shared<const samples::GpsSessionAxis>(count, anyOffset ? offsets.build() : nullptr, fixes.build(),
                                                         gps::gpsFixPlaybackTimeline(rows)->repairStatus(),
                                                         std::move(summaries));
}

// The order matters: the brake estimate feeds the playback data, that data supplies the corrected
// OBD rows and playback times, and the chart bundle and the axis are built from those. Null GPS
// rows become an empty list, so the later steps need no null check.
std::vector<SessionRecordingWindow> buildSessionRecordingWindows(
    const session::SessionCanBusChannelData& canBusChannels, const std::optional<gps::GpsDeliveryLagMeasurement>& deliveryLag,
    const samples::GpsSampleListPtr& gpsSamples, const std::optional<gps::GpsSpeedAlignmentReport>& speedAlignment,
    const samples::HeartRateSampleListPtr& heartRateSamples, const samples::TelemetrySampleListPtr& recordedObdSamples,
    const SessionRecordingSummary& session, const std::vector<SessionLapSpan>& spans) {
  const auto gpsRows = gpsSamples ? gpsSamples : samples::GpsSampleTableBuilder(0).build()->rows();
  auto estimate = deriveBrakeEstimate(session, gpsRows);
  const auto data = SessionPlaybackData::fromRecording({.gpsSamples = gpsRows,
                                                        .gpsSpeedAlignment = speedAlignment,
                                                        .gpsBrakeEstimate = estimate,
                                                        .obdSamples = recordedObdSamples,
                                                        .heartRateSamples = heartRateSamples,
                                                        .canBusChannels = canBusChannels},
                                                       session, "added_lap");
  const auto& channels = data->channels();
  // After a failed derivation the channels' own brake series steps in, with no playback times. It
  // must be set before the estimate is dereferenced below, for the shared value and for the chart
  // bundle.
  if (!estimate) estimate.emplace(channels.estimatedBrakeSeries(), std::vector<std::int64_t>{});

  SessionWide whole;
  whole.gpsSamples = gpsRows;
  const auto playback = data->gpsPlaybackMs();
  whole.playbackMs.assign(playback.begin(), playback.end());
  whole.obdSamples = data->obdSamples();
  whole.heartRateSamples = data->heartRateSamples();
  whole.canBusChannels = canBusChannels;
  whole.brakeEstimate = *estimate;
  whole.slipAngle = channels.slipAngle();
  whole.channelFacts = channels.calibration();
  whole.topSpeedKph = data->topSpeedKph();
  whole.hasThrottlePlateSamples = data->hasThrottlePlateSamples();
  whole.sampleDurationMs = data->sampleDuration().count();
  whole.sampleStartMs = data->sampleStartElapsed().count();
  whole.phoneClockLagMs = data->phoneClockLagMs();
  whole.chartBundle = TelemetryTraceBundle::build(canBusChannels, session.coastProfile, estimate->series(), gpsRows,
                                                  data->heartRateSamples(), data->obdSamples(), session.vehicleType)
                          .withAppended(extraTraceSeries(*data));
  // A measurement passed in wins; only without one is the value taken from the playback data. The
  // same holds for the delivery lag.
  whole.speedAlignment = speedAlignment ? speedAlignment : data->gpsSpeedAlignment();
  whole.deliveryLag = deliveryLag ? deliveryLag : data->gpsDeliveryLag();

  // Slices of a table that carries the session's axis keep the session's playback times.
  const auto* table = gps::tableBehindRows(*gpsRows);
  if (table && table->isInReceiptOrder() && table->rowCount() > 0) {
    whole.axisTable = table->withSessionAxis(measureSessionAxis(gpsRows, playback));
  }

  std::vector<SessionRecordingWindow> windows;
  windows.reserve(spans.size());
  for (const auto& span : spans) windows.push_back(cutWindow(whole, span));
  return windows;
}

// The arguments are taken by value because they have to outlive suspension; the source is a
// reference and must live until the task ends.
QCoro::Task<std::vector<SessionRecordingWindow>> loadSessionRecordingWindows(SessionRecordingSummary session,
                                                                             session::SessionStreamSource& source,
                                                                             std::vector<SessionLapSpan> spans) {
  // On a worker the pool captures the cut's log records and replays them here in order; inline they
  // are written here already.
  std::function<std::vector<SessionRecordingWindow>(const session::LoadedSession&)> cut = [session,
                                                                                  spans](const session::LoadedSession& loaded) {
    return buildSessionRecordingWindows(loaded.canBusChannels, loaded.deliveryLag, loaded.gpsRows,
                                        loaded.speedAlignment, loaded.heartRateSamples, loaded.obdSamples, session,
                                        spans);
  };
  auto computing = source.computeOver<std::vector<SessionRecordingWindow>>(session, std::move(cut),
                                                                           session::LoadedSessionStreams{.canBus = true});
  co_return co_await std::move(computing);
}

// Only the cutting is handed to the source; the playback data is built here, after the await, in
// the order of the windows.
QCoro::Task<std::vector<SessionPlaybackData::Ptr>> loadSessionPlaybackWindows(
    std::optional<DisplayUnitPreferences> displayUnits, SessionRecordingSummary session, session::SessionStreamSource& source,
    std::vector<SessionLapSpan> spans, SpeedUnit speedUnit) {
  auto loading = loadSessionRecordingWindows(session, source, std::move(spans));
  const auto windows = co_await std::move(loading);
  std::vector<SessionPlaybackData::Ptr> data;
  data.reserve(windows.size());
  for (const auto& window : windows) {
    data.push_back(SessionPlaybackData::fromRecordingWindow(displayUnits, session, speedUnit, window));
  }
  co_return data;
}

SessionPlaybackData::Ptr SessionPlaybackData::fromRecordingWindow(const std::optional<DisplayUnitPreferences>& displayUnits,
                                                                  const SessionRecordingSummary& session,
                                                                  SpeedUnit speedUnit,
                                                                  const SessionRecordingWindow& window) {
  if (window.gpsDeliveryLag && window.gpsSamples && !window.gpsSamples->empty()) {
    // Has to happen before ofRecording(). The window's rows may be a new, shorter list, and the
    // lag measured over the whole session is attached to that list so that it need not be judged
    // from the slice.
    gps::rememberGpsDeliveryLag(window.gpsSamples, *window.gpsDeliveryLag);
  }
  return ofRecording({.gpsSamples = window.gpsSamples,
                      .gpsSpeedAlignment = window.gpsSpeedAlignment,
                      .gpsBrakeEstimate = window.gpsBrakeEstimate,
                      .obdSamples = window.obdSamples,
                      .heartRateSamples = window.heartRateSamples,
                      .speedUnit = speedUnit,
                      .displayUnits = displayUnits,
                      .canBusChannels = window.canBusChannels,
                      .sessionWindow = window.facts},
                     session);
}

}  // namespace quorvane::playback
