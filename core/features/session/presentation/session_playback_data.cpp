/*
 * Answers what a recorded session read at a given moment, from its GPS, OBD and heart-rate rows.
 * The factories all end in make, whose constructor replaces missing lists with empty ones; derived
 * columns are then built on first read and kept. Two clocks are in play: GPS lookups use each
 * fix's playback time, OBD lookups use elapsed time on the vehicle clock, and vehicleElapsedAt
 * converts from the first to the second. Time lookups search for the first later row and then hold
 * or blend the rows around it.
 */
#include "core/features/session/presentation/session_playback_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/gps_speed_alignment.h"
#include "core/features/obd/domain/obd_row_columns.h"
#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/features/samples/domain/sample_interpolation.h"
#include "core/features/session/data/obd_time_corrector.h"

namespace quorvane::session {

namespace session_playback_data {
namespace {

// Lookups never blend two samples further apart than this; they hold the earlier one instead.
constexpr std::int64_t kMaxInterpolationGapMs = 600;

template <typename T>
std::shared_ptr<samples::SampleList<T>> orEmpty(std::shared_ptr<samples::SampleList<T>> list) {
  if (list) return list;
  return std::make_shared<samples::StoredSampleList<T>>();
}

// Whole milliseconds, truncated toward zero; times far outside the int64 range are clamped.
std::int64_t wholeMs(std::chrono::duration<double, std::milli> t) {
  const double ms = t.count();
  // A NaN can't be ordered by clamp or converted to an integer, so it counts as time 0.
  if (std::isnan(ms)) return 0;
  // Converting a double outside the int64 range is undefined; 9.2e18 lies just inside the largest
  // int64, about 9.223e18.
  constexpr double kLimit = 9.2e18;
  return static_cast<std::int64_t>(std::clamp(std::trunc(ms), -kLimit, kLimit));
}

// The smallest index in 0 … count − 1 whose key is greater than value, or count. Keys that are not
// ascending (outside input) still give an index inside the array.
template <typename KeyOf>
std::size_t firstIndexAfter(std::size_t count, const KeyOf& keyOf, std::int64_t value) {
  std::size_t lo = 0;
  std::size_t hi = count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (keyOf(mid) > value) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Which sample to give at m: the index of the earlier row, and the fraction towards the next row when
// the two are blended. None for an empty stream.
struct InterpolationPlan {
  std::size_t earlier = 0;
  std::optional<double> fraction;
};

// With rows at 1000 and 1400 ms, a lookup at 1100 blends: a is 1, p is 0, the gap is 400 and the
// fraction 0.25. With the second row at 1700 the gap is 700, so the row at 1000 is held. A
// fraction is given only when a row follows the earlier one, so callers may read earlier + 1
// without a check.
template <typename KeyOf>
std::optional<InterpolationPlan> interpolationPlan(std::size_t count, const KeyOf& keyOf, std::int64_t m) {
  if (count == 0) return std::nullopt;
  const std::size_t a = firstIndexAfter(count, keyOf, m);
  if (a == count) return InterpolationPlan{count - 1, std::nullopt};
  const std::size_t p = a == 0 ? 0 : a - 1;
  const std::int64_t gap = keyOf(a) - keyOf(p);
  // Before the first row p equals a, which makes the gap 0 and holds row 0. Non-positive gaps from
  // keys out of order end here too, ahead of the division.
  if (gap <= 0 || gap > kMaxInterpolationGapMs || m <= keyOf(p)) return InterpolationPlan{p, std::nullopt};
  return InterpolationPlan{p, static_cast<double>(m - keyOf(p)) / static_cast<double>(gap)};
}

std::optional<double> finite(std::optional<double> value) {
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

std::optional<double> asDouble(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

std::optional<std::int64_t> wholeNumber(std::optional<double> value) {
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(*value));
}

// Rounded to the nearest whole number, halves away from zero.
std::int64_t roundedDivision(std::int64_t numerator, std::int64_t denominator) {
  return static_cast<std::int64_t>(std::llround(static_cast<double>(numerator) / static_cast<double>(denominator)));
}

}  // namespace

// A value built on its first read, once, whichever thread reads first.
template <typename T>
struct OnceValue {
  std::once_flag once;
  T value{};

  // call_once makes concurrent readers wait for the one that builds, and if make throws, the flag
  // stays unset and the next read tries again. make may read other OnceValues but not this one,
  // since a nested call on the same flag can deadlock.
  template <typename Make>
  const T& get(const Make& make) {
    std::call_once(once, [&] { value = make(); });
    return value;
  }
};

}  // namespace session_playback_data

using namespace session_playback_data;

// Held through a unique_ptr, so const methods can fill it on a shared const object. The spans and
// references handed out point into these values, which don't change once built and live as long as
// the playback data.
struct SessionPlaybackData::Lazy {
  OnceValue<std::int64_t> phoneClockLagMs;
  OnceValue<std::optional<SessionChannels>> channels;
  OnceValue<std::vector<std::int64_t>> heartRateSampleElapsedMs;
  OnceValue<bool> hasThrottlePlateSamples;
  OnceValue<std::optional<double>> topSpeedKph;
  OnceValue<std::int64_t> sampleStartMs;
  OnceValue<std::int64_t> sampleDurationMs;
  OnceValue<std::vector<std::int64_t>> gpsPlaybackMs;
  OnceValue<std::vector<std::int64_t>> obdElapsedMs;
  // Each GPS row's stamp on the vehicle clock: elapsed time minus delivery lag.
  OnceValue<std::vector<std::int64_t>> gpsVehicleStampMs;
  OnceValue<std::array<PlaybackChannelReadings, kPlaybackResolvedChannelCount>> readings;
};

SessionPlaybackData::Ptr SessionPlaybackData::make(Inputs inputs) {
  return std::make_shared<const SessionPlaybackData>(Key{}, std::move(inputs));
}

SessionPlaybackData::SessionPlaybackData(Key, Inputs inputs)
    : inputs_(std::move(inputs)),
      gpsSamples_(orEmpty(inputs_.gpsSamples)),
      obdSamples_(orEmpty(inputs_.obdSamples)),
      heartRateSamples_(orEmpty(inputs_.heartRateSamples)),
      lazy_(std::make_unique<Lazy>()) {
  // An alignment passed in is used as it is; otherwise it is worked out from the rows, which needs
  // at least one.
  gpsSpeedAlignment_ = inputs_.gpsSpeedAlignment;
  if (!gpsSpeedAlignment_ && !gpsSamples_->empty()) gpsSpeedAlignment_ = gps::gpsSpeedAlignmentOf(gpsSamples_);
  displayUnits_ = inputs_.displayUnits.value_or(DisplayUnitPreferences{
      .speedUnit = inputs_.speedUnit, .temperatureUnit = TemperatureUnit::celsius, .pressureUnit = PressureUnit::kpa});
  positionedGpsSamples_ = samples::positionedGpsRows(gpsSamples_);
}

SessionPlaybackData::~SessionPlaybackData() = default;

RecordingSnapshot SessionPlaybackData::recordingSnapshotOf(const SessionRecordingSummary& session) {
  const bool calibrating = session.isSyntheticGearCalibrating();
  return {.coastProfile = session.coastProfile,
          .isSyntheticGearCalibrating = calibrating,
          .vehicleType = session.vehicleType};
}

// Overwrites the three recording fields whatever the caller put in inputs, so the session summary
// decides them.
SessionPlaybackData::Ptr SessionPlaybackData::ofRecording(Inputs inputs, const SessionRecordingSummary& session) {
  auto snapshot = recordingSnapshotOf(session);
  inputs.coastProfile = std::move(snapshot.coastProfile);
  inputs.isSyntheticGearCalibrating = snapshot.isSyntheticGearCalibrating;
  inputs.vehicleType = snapshot.vehicleType;
  return make(std::move(inputs));
}

// The OBD rows are processed before construction, because the columns built later are read from
// the list the constructor stores.
SessionPlaybackData::Ptr SessionPlaybackData::fromRecording(Inputs inputs, const SessionRecordingSummary& session,
                                                           const std::optional<std::string>& obdLogSurface) {
  if (inputs.obdSamples) inputs.obdSamples = processRecordedObdSamples(inputs.obdSamples, session, obdLogSurface);
  return ofRecording(std::move(inputs), session);
}

std::int64_t SessionPlaybackData::phoneClockLagMs() const {
  return lazy_->phoneClockLagMs.get([&] { return gps::phoneClockLagMsOf(*gpsSamples_); });
}

// One playback time per GPS row, index for index, so an index found here also addresses
// gpsSamples_. An empty list returns before any timeline is built.
std::span<const std::int64_t> SessionPlaybackData::gpsPlaybackMs() const {
  return lazy_->gpsPlaybackMs.get([&] {
    std::vector<std::int64_t> times(gpsSamples_->size());
    if (times.empty()) return times;
    const auto timeline = gps::gpsFixPlaybackTimeline(gpsSamples_);
    for (std::size_t i = 0; i < times.size(); ++i) times[i] = timeline->playbackMsForRow(*gpsSamples_, i);
    return times;
  });
}

const std::vector<std::int64_t>& SessionPlaybackData::heartRateSampleElapsedMs() const {
  return lazy_->heartRateSampleElapsedMs.get([&] {
    std::vector<std::int64_t> times;
    times.reserve(heartRateSamples_->size());
    for (const auto& sample : *heartRateSamples_) times.push_back(sample.elapsedMs());
    return times;
  });
}

const SessionChannels& SessionPlaybackData::channels() const {
  return *lazy_->channels.get([&]() -> std::optional<SessionChannels> {
    const auto& estimate = inputs_.gpsBrakeEstimate;
    // A session window is used only together with a brake estimate; without an estimate the
    // channels are resolved from the rows even when a window is set.
    if (estimate && inputs_.sessionWindow) {
      return SessionChannels::ofSessionWindow(estimate->series(), gpsSamples_, heartRateSampleElapsedMs(),
                                              inputs_.sessionWindow->channelFacts, inputs_.sessionWindow->slipAngle,
                                              obdSamples_);
    }
    if (!estimate) {
      const auto playback = gpsPlaybackMs();
      // The lambda copies the span, not the times; they stay valid because gpsPlaybackMs keeps its
      // vector for the life of this object.
      return SessionChannels::resolve(
          [playback](const samples::SessionGpsSample&, std::size_t index) { return playback[index]; },
          inputs_.coastProfile, gpsSamples_, obdSamples_, inputs_.vehicleType, heartRateSampleElapsedMs());
    }
    return SessionChannels::resolveWithBrakeSeries(estimate->series(), inputs_.coastProfile, gpsSamples_,
                                                   heartRateSampleElapsedMs(), obdSamples_, inputs_.vehicleType);
  });
}

bool SessionPlaybackData::hasThrottlePlateSamples() const {
  return lazy_->hasThrottlePlateSamples.get([&] {
    if (inputs_.sessionWindow && inputs_.sessionWindow->hasThrottlePlateSamples) {
      return *inputs_.sessionWindow->hasThrottlePlateSamples;
    }
    const auto plate = ObdRowColumns(obdSamples_.get()).doubles(samples::ObdDoubleChannel::throttlePositionPercent);
    return std::any_of(plate.begin(), plate.end(), [](const auto& value) { return value.has_value(); });
  });
}

std::optional<double> SessionPlaybackData::topSpeedKph() const {
  return lazy_->topSpeedKph.get([&]() -> std::optional<double> {
    if (inputs_.sessionWindow) return inputs_.sessionWindow->topSpeedKph;
    std::optional<double> top;
    const auto consider = [&top](std::optional<double> speed) {
      // Comparisons with NaN are false, so a NaN taken first would never be replaced; the finite
      // check prevents that.
      if (speed && std::isfinite(*speed) && (!top || *speed > *top)) top = speed;
    };
    for (const auto& speed : gps::GpsRowColumns(*gpsSamples_).doubles(samples::GpsDoubleChannel::speedKph)) {
      consider(speed);
    }
    for (const auto& speed : ObdRowColumns(obdSamples_.get()).ints(samples::ObdIntChannel::speedKph)) {
      consider(asDouble(speed));
    }
    return top;
  });
}

std::chrono::milliseconds SessionPlaybackData::sampleStartElapsed() const {
  return std::chrono::milliseconds(lazy_->sampleStartMs.get([&] {
    if (inputs_.sessionWindow) return inputs_.sessionWindow->sampleStartMs;
    // Starting from 0 means the result is never positive here: a first row at 250 ms gives 0, one
    // at -120 ms gives -120. Only first rows are read, which relies on each list being in time
    // order.
    std::int64_t start = 0;
    if (!gpsSamples_->empty()) start = std::min(start, gpsSamples_->front().elapsedMs());
    if (!obdSamples_->empty()) start = std::min(start, obdSamples_->front().elapsedMs());
    if (!heartRateSamples_->empty()) start = std::min(start, heartRateSamples_->front().elapsedMs());
    return start;
  }));
}

std::chrono::milliseconds SessionPlaybackData::sampleDuration() const {
  return std::chrono::milliseconds(lazy_->sampleDurationMs.get([&] {
    if (inputs_.sessionWindow) return inputs_.sessionWindow->sampleDurationMs;
    // The latest last row, counted from elapsed 0 and not from the start above: last rows at 61000
    // and 60500 ms give 61000, and no rows give 0.
    std::int64_t duration = 0;
    if (!gpsSamples_->empty()) duration = std::max(duration, gpsSamples_->back().elapsedMs());
    if (!obdSamples_->empty()) duration = std::max(duration, obdSamples_->back().elapsedMs());
    if (!heartRateSamples_->empty()) duration = std::max(duration, heartRateSamples_->back().elapsedMs());
    return duration;
  }));
}

const PlaybackChannelReadings& SessionPlaybackData::resolvedChannelReadings(PlaybackResolvedChannel channel) const {
  return allChannelReadings()[static_cast<std::size_t>(channel)];
}

const std::array<PlaybackChannelReadings, kPlaybackResolvedChannelCount>& SessionPlaybackData::allChannelReadings()
    const {
  return lazy_->readings.get([&] {
    const ObdRowColumns columns(obdSamples_.get());
    const auto elapsed = columns.elapsedMs();
    using samples::ObdDoubleChannel;
    using samples::ObdIntChannel;
    const auto toDoubles = [](const std::vector<std::optional<std::int64_t>>& ints) {
      std::vector<std::optional<double>> out(ints.size());
      std::transform(ints.begin(), ints.end(), out.begin(), asDouble);
      return out;
    };
    // The order here must follow the values of PlaybackResolvedChannel, since
    // resolvedChannelReadings and obdAtInterpolated index by the enum cast to a number. Moving an
    // entry would give a channel another one's values.
    const std::array<std::vector<std::optional<double>>, kPlaybackResolvedChannelCount> sources = {
        toDoubles(columns.ints(ObdIntChannel::speedKph)),
        toDoubles(columns.ints(ObdIntChannel::rpm)),
        columns.doubles(ObdDoubleChannel::throttlePositionPercent),
        columns.doubles(ObdDoubleChannel::acceleratorPedalPositionPercent),
        columns.doubles(ObdDoubleChannel::relativeThrottlePositionPercent),
        columns.doubles(ObdDoubleChannel::brakePositionPercent),
    };
    std::array<PlaybackChannelReadings, kPlaybackResolvedChannelCount> readings;
    for (std::size_t c = 0; c < kPlaybackResolvedChannelCount; ++c) {
      // A non-finite value is a missing reading: it never enters the readings.
      const auto count = static_cast<std::size_t>(std::count_if(
          sources[c].begin(), sources[c].end(), [](const auto& v) { return finite(v).has_value(); }));
      // rows, timesMs and values grow together, so one index addresses all three; rows keeps the
      // place in the full OBD list, which channelValueAt needs to find the row after a reading.
      auto& r = readings[c];
      r.rows.reserve(count);
      r.timesMs.reserve(count);
      r.values.reserve(count);
      for (std::size_t row = 0; row < sources[c].size(); ++row) {
        if (const auto value = finite(sources[c][row])) {
          r.rows.push_back(static_cast<std::int32_t>(row));
          r.timesMs.push_back(elapsed[row]);
          r.values.push_back(*value);
        }
      }
    }
    return readings;
  });
}

std::span<const std::int64_t> SessionPlaybackData::obdElapsedMs() const {
  return lazy_->obdElapsedMs.get([&] { return ObdRowColumns(obdSamples_.get()).elapsedMs(); });
}

// Gives the last row at or before t, never a blend. With playback times 0, 100 and 200, t = 150
// gives a = 2 and so row 1; a time before the first row gives the first row.
std::optional<samples::SessionGpsSample> SessionPlaybackData::gpsAt(std::chrono::duration<double, std::milli> t) const {
  const auto playback = gpsPlaybackMs();
  if (playback.empty()) return std::nullopt;
  const std::size_t a = firstIndexAfter(playback.size(), [&](std::size_t i) { return playback[i]; }, wholeMs(t));
  return (*gpsSamples_)[a == 0 ? 0 : a - 1];
}

std::optional<samples::SessionGpsSample> SessionPlaybackData::gpsAtInterpolated(
    std::chrono::duration<double, std::milli> t) const {
  const auto playback = gpsPlaybackMs();
  const auto plan = interpolationPlan(playback.size(), [&](std::size_t i) { return playback[i]; }, wholeMs(t));
  if (!plan) return std::nullopt;
  if (!plan->fraction) return (*gpsSamples_)[plan->earlier];
  return samples::interpolateGpsSample((*gpsSamples_)[plan->earlier], (*gpsSamples_)[plan->earlier + 1],
                                       *plan->fraction);
}

// Looks a channel up over its own readings, which can be sparser than the OBD rows. Readings of 40
// at 1000 ms and 60 at 1500 ms give 40 + 20 * 200 / 500 = 48 at 1200 ms, even if rows between them
// lack the channel. Readings more than 600 ms apart aren't blended and go through heldValue
// instead.
std::optional<double> SessionPlaybackData::channelValueAt(const PlaybackChannelReadings& r,
                                                          std::span<const std::int64_t> obdTimes, std::int64_t m) {
  const std::size_t n = r.timesMs.size();
  if (n == 0) return std::nullopt;
  // A reading holds until the next OBD row: a later row without the channel ends it. The session's very
  // first row also holds backwards, so the stream has a value from its start.
  const auto heldValue = [&](std::size_t i) -> std::optional<double> {
    if (m < r.timesMs[i]) return r.rows[i] == 0 ? std::optional(r.values[i]) : std::nullopt;
    const auto nextRow = static_cast<std::size_t>(r.rows[i]) + 1;
    // With no reading near enough to blend with, one in row 3 at 2000 ms, followed by row 4 at
    // 2200 without the channel, still holds at 2100 but gives none at 2300.
    if (nextRow < obdTimes.size() && obdTimes[nextRow] <= m) return std::nullopt;
    return r.values[i];
  };
  const std::size_t a = firstIndexAfter(n, [&](std::size_t i) { return r.timesMs[i]; }, m);
  if (a == n) return heldValue(n - 1);
  const std::size_t d = a == 0 ? 0 : a - 1;
  if (r.timesMs[d] == m) return r.values[d];
  const std::int64_t gap = r.timesMs[a] - r.timesMs[d];
  // Also reached before the first reading, where d equals a and the gap is 0.
  if (gap < 1 || gap > kMaxInterpolationGapMs || m < r.timesMs[d]) return heldValue(d);
  return r.values[d] + (r.values[a] - r.values[d]) * static_cast<double>(m - r.timesMs[d]) / static_cast<double>(gap);
}

// Blends the whole row first, then replaces six channels with values from their own readings,
// because a neighbour row may lack a channel that has a usable reading nearby.
std::optional<samples::SessionTelemetrySample> SessionPlaybackData::obdAtInterpolated(
    std::chrono::duration<double, std::milli> t) const {
  const std::int64_t m = wholeMs(t);
  const auto times = obdElapsedMs();
  const auto plan = interpolationPlan(times.size(), [&](std::size_t i) { return times[i]; }, m);
  if (!plan) return std::nullopt;
  const auto sample = plan->fraction ? samples::interpolateTelemetrySample((*obdSamples_)[plan->earlier],
                                                                           (*obdSamples_)[plan->earlier + 1],
                                                                           *plan->fraction)
                                     : (*obdSamples_)[plan->earlier];
  using C = PlaybackResolvedChannel;
  const auto& all = allChannelReadings();
  const auto at = [&](C c) { return channelValueAt(all[static_cast<std::size_t>(c)], times, m); };
  return sample.withResolvedChannels({
      .acceleratorPedalPositionPercent = at(C::acceleratorPedalPositionPercent),
      .brakePositionPercent = at(C::brakePositionPercent),
      .relativeThrottlePositionPercent = at(C::relativeThrottlePositionPercent),
      .rpm = wholeNumber(at(C::rpm)),
      .speedKph = wholeNumber(at(C::speedKph)),
      .throttlePositionPercent = at(C::throttlePositionPercent),
  });
}

// t is on the playback clock here, while obdAtInterpolated expects the vehicle clock; passing it
// straight on would read OBD rows shifted against the GPS rows.
std::optional<samples::SessionTelemetrySample> SessionPlaybackData::obdAtPlaybackInterpolated(
    std::chrono::duration<double, std::milli> t) const {
  return obdAtInterpolated(vehicleElapsedAt(t));
}

// Maps a playback time to the vehicle clock along the GPS rows, each known on both. If neighbours
// play at 1000 and 2000 ms and are stamped 900 and 1800, then 1500 becomes 900 + 500 * 900 / 1000
// = 1350. Without GPS rows t comes back unchanged.
std::chrono::duration<double, std::milli> SessionPlaybackData::vehicleElapsedAt(
    std::chrono::duration<double, std::milli> t) const {
  const auto playback = gpsPlaybackMs();
  if (playback.empty()) return t;
  const std::int64_t m = wholeMs(t);
  const std::size_t count = playback.size();
  const std::size_t a = firstIndexAfter(count, [&](std::size_t i) { return playback[i]; }, m);
  const std::size_t p = a == 0 ? 0 : a - 1;
  const auto& stamps = lazy_->gpsVehicleStampMs.get([&] {
    auto out = gps::GpsRowColumns(*gpsSamples_).elapsedMs();
    // Both branches take the lag off the elapsed time, so 5200 ms with a lag of 150 is stamped
    // 5050; the table gives the lag by row index without fetching each sample.
    if (const auto* table = gps::tableBehindRows(*gpsSamples_)) {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] -= table->deliveryLagMsAt(i);
    } else {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] -= (*gpsSamples_)[i].deliveryLagMs();
    }
    return out;
  });
  const auto stamp = [&](std::size_t i) { return stamps[i]; };
  using Ms = std::chrono::duration<double, std::milli>;
  // Outside the rows there is no neighbour pair, so the nearest row's shift applies: a last row
  // played at 8000 ms and stamped 7900 moves every later time back by 100.
  if (a == 0 || a == count) {
    const std::int64_t shift = stamp(p) - playback[p];
    return shift == 0 ? t : t + Ms(static_cast<double>(shift));
  }
  const std::int64_t stampP = stamp(p);
  const std::int64_t stampA = stamp(a);
  // Returning t itself keeps its fraction of a millisecond, which m has lost.
  if (stampP == playback[p] && stampA == playback[a]) return t;
  const std::int64_t span = playback[a] - playback[p];
  // Guards the division below against playback times that are equal or out of order.
  if (span <= 0) return Ms(static_cast<double>(stampP));
  return Ms(static_cast<double>(stampP + roundedDivision((m - playback[p]) * (stampA - stampP), span)));
}

std::optional<DriverDemand> SessionPlaybackData::driverDemandFor(
    const std::optional<samples::SessionTelemetrySample>& sample) const {
  // A missing sample gives none without building the channels, which a first call would otherwise
  // do.
  if (!sample) return std::nullopt;
  return channels().driverDemandFor(*sample);
}

std::chrono::milliseconds SessionPlaybackData::heartRateHoldWindow() const {
  return channels().heartRateHoldWindow().value_or(HeartRateChannel::defaultHoldWindow);
}

std::optional<gps::GpsDeliveryLagMeasurement> SessionPlaybackData::gpsDeliveryLag() const {
  // Returns before the measurement is asked for, so a session without GPS rows gives none.
  if (gpsSamples_->empty()) return std::nullopt;
  return gps::rememberedGpsDeliveryLag(gpsSamples_);
}

}  // namespace quorvane::session
