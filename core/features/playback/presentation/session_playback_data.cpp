/*
 * Answers time lookups over a session's GPS, OBD and heart rate samples and works out derived
 * values such as channels, top speed and duration. The object is constant once built; costly
 * results sit behind once-only slots and are made at their first read, from whichever thread that
 * comes. A GPS lookup places the time on the playback timeline through a bucket index, then holds
 * or blends rows. An OBD lookup at a playback time is first converted to the vehicle clock, then
 * blends the rows and overlays six channels that are read on their own.
 */
#include "core/features/playback/presentation/session_playback_data.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/gps_speed_alignment.h"
#include "core/features/obd/domain/obd_row_columns.h"
#include "core/features/playback/presentation/prepared_channels_cache.h"
#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/features/samples/domain/sample_interpolation.h"
#include "core/features/session/data/obd_time_corrector.h"

namespace quorvane::playback {

namespace session_playback_data {
namespace {

// Lookups never blend two samples further apart than this; they hold the earlier one instead.
constexpr std::int64_t kMaxInterpolationGapMs = 600;

// Replaces a null list by an empty one, so the methods below can dereference the sample lists
// without a check.
template <typename T>
std::shared_ptr<samples::SampleList<T>> orEmpty(std::shared_ptr<samples::SampleList<T>> list) {
  if (list) return list;
  return std::make_shared<samples::StoredSampleList<T>>();
}

// Whole milliseconds, truncated toward zero; times far outside the int64 range are clamped.
std::int64_t wholeMs(std::chrono::duration<double, std::milli> t) {
  const double ms = t.count();
  if (std::isnan(ms)) return 0;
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
    // Equal keys send the search to the right, so among rows with the same time the one before the
    // result is the last of them.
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

// `a`: the first index whose key is greater than m (firstIndexAfter).
template <typename KeyOf>
std::optional<InterpolationPlan> interpolationPlanFrom(std::size_t count, const KeyOf& keyOf, std::int64_t m,
                                                       std::size_t a) {
  if (count == 0) return std::nullopt;
  // Past the last key there is nothing to blend towards, so the last row is held.
  if (a == count) return InterpolationPlan{count - 1, std::nullopt};
  // Before the first key a is 0 and p is 0 as well. The gap is then 0, and the test below gives
  // the first row without a fraction.
  const std::size_t p = a == 0 ? 0 : a - 1;
  const std::int64_t gap = keyOf(a) - keyOf(p);
  if (gap <= 0 || gap > kMaxInterpolationGapMs || m <= keyOf(p)) return InterpolationPlan{p, std::nullopt};
  // Rows at 1000 and 1200 ms with m = 1050 give the first row and 50 / 200 = 0.25. With the second
  // row at 1700 the gap of 700 ms is over the limit and the first row is held. A fraction is set
  // only here, where a < count, so the row after the earlier one exists whenever there is a
  // fraction.
  return InterpolationPlan{p, static_cast<double>(m - keyOf(p)) / static_cast<double>(gap)};
}

template <typename KeyOf>
std::optional<InterpolationPlan> interpolationPlan(std::size_t count, const KeyOf& keyOf, std::int64_t m) {
  return interpolationPlanFrom(count, keyOf, m, firstIndexAfter(count, keyOf, m));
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

// Finds a time among ascending times without a search over the whole array: the times are cut into buckets
// of 2^shift ms, each remembering its first row, and a lookup searches only the rows of its bucket. Times
// out of order (outside input) leave the index unused and every lookup searches the whole array.
class AscendingTimeIndex {
 public:
  AscendingTimeIndex() = default;

  explicit AscendingTimeIndex(std::span<const std::int64_t> times) {
    // Leaving early keeps usable_ false, which sends the lookups to the search over the whole
    // array.
    if (times.size() < 2 || !std::is_sorted(times.begin(), times.end())) return;
    first_ = times.front();
    const auto span = static_cast<std::uint64_t>(times.back() - first_);
    // At most about one bucket per row, however far apart the ends lie.
    while (shift_ < 62 && (span >> shift_) > times.size()) ++shift_;
    const std::size_t buckets = static_cast<std::size_t>(span >> shift_) + 1;
    // One entry more than there are buckets: the extra one closes the last bucket, so starts_[k +
    // 1] can be read for each real bucket.
    starts_.resize(buckets + 1);
    // The bounds rise with k, so the row never has to go back and the whole table is filled in one
    // pass over the times.
    std::size_t row = 0;
    for (std::size_t k = 0; k <= buckets; ++k) {
      const std::int64_t bound = first_ + static_cast<std::int64_t>(static_cast<std::uint64_t>(k) << shift_);
      while (row < times.size() && times[row] < bound) ++row;
      starts_[k] = static_cast<std::uint32_t>(row);
    }
    // Row numbers are stored in 32 bits; with more rows than that can count, the table is not
    // used.
    usable_ = times.size() < std::numeric_limits<std::uint32_t>::max();
  }

  // The smallest index whose time is greater than m, or the count.
  std::size_t firstIndexAfter(std::span<const std::int64_t> times, std::int64_t m) const {
    // The times passed in must be the ones the index was built from, since the table holds only
    // row numbers into them.
    const auto keyOf = [&](std::size_t i) { return times[i]; };
    if (!usable_) return session_playback_data::firstIndexAfter(times.size(), keyOf, m);
    if (m < first_) return 0;
    const auto k = static_cast<std::uint64_t>(m - first_) >> shift_;
    // Times beyond the last bucket have no entry to read and go to the full search, which gives
    // the count.
    if (k + 1 >= starts_.size()) return session_playback_data::firstIndexAfter(times.size(), keyOf, m);
    // Rows before starts_[k] lie below the bucket's lower bound and so at or before m; rows from
    // starts_[k + 1] on lie at or past the next bound and so after m. The answer is therefore
    // between the two, both included.
    std::size_t lo = starts_[k];
    std::size_t hi = starts_[k + 1];
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (times[mid] > m) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

 private:
  bool usable_ = false;
  std::int64_t first_ = 0;
  unsigned shift_ = 6;
  std::vector<std::uint32_t> starts_;
};

// A value built on its first read, once, whichever thread reads first.
template <typename T>
struct OnceValue {
  std::once_flag once;
  // Set once the value is built: the cursor's lookups read several values per frame, and a flag read
  // costs far less than entering the once flag every time.
  std::atomic<bool> built{false};
  T value{};

  // The maker may read other slots, as channels does with the playback times, but must not read
  // its own: entering the same once flag again from inside would never finish. If the maker
  // throws, the slot stays unbuilt and a later read tries again.
  template <typename Make>
  const T& get(const Make& make) {
    // The acquire load pairs with the release store below, so a thread that sees true also sees
    // the finished value.
    if (!built.load(std::memory_order_acquire)) {
      std::call_once(once, [&] {
        value = make();
        built.store(true, std::memory_order_release);
      });
    }
    return value;
  }
};

}  // namespace session_playback_data

using namespace session_playback_data;

// Held through a pointer so that const methods can fill it. The spans and references the methods
// return point into these slots and are valid as long as the playback data lives.
struct SessionPlaybackData::Lazy {
  OnceValue<std::int64_t> phoneClockLagMs;
  // Optional because a slot starts out with a default-made value; the maker gives a value on each
  // of its paths, so channels() can dereference it.
  OnceValue<std::optional<SessionChannels>> channels;
  OnceValue<std::vector<std::int64_t>> heartRateSampleElapsedMs;
  OnceValue<bool> hasThrottlePlateSamples;
  OnceValue<std::optional<double>> topSpeedKph;
  OnceValue<std::int64_t> sampleStartMs;
  OnceValue<std::int64_t> sampleDurationMs;
  OnceValue<std::vector<std::int64_t>> gpsPlaybackMs;
  OnceValue<AscendingTimeIndex> gpsPlaybackIndex;
  OnceValue<std::vector<std::int64_t>> obdElapsedMs;
  OnceValue<AscendingTimeIndex> obdElapsedIndex;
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
  gpsSpeedAlignment_ = inputs_.gpsSpeedAlignment;
  // An alignment given by the caller wins. Otherwise it is measured here, at construction, and not
  // on first read like the values in Lazy.
  if (!gpsSpeedAlignment_ && !gpsSamples_->empty()) gpsSpeedAlignment_ = gps::gpsSpeedAlignmentOf(gpsSamples_);
  displayUnits_ = inputs_.displayUnits.value_or(DisplayUnitPreferences{
      .speedUnit = inputs_.speedUnit, .temperatureUnit = TemperatureUnit::celsius, .pressureUnit = PressureUnit::kpa});
  positionedGpsSamples_ = samples::positionedGpsRows(gpsSamples_);
  // Both table pointers are borrowed from the sample lists this object holds and stay null when
  // the rows are not backed by a table. The interpolating lookups pass a row's index in the list
  // as its index in the table, so the two must number rows alike.
  gpsTable_ = gps::tableBehindRows(*gpsSamples_);
  if (const auto* rows = dynamic_cast<const samples::ObdTableRows*>(obdSamples_.get())) obdTable_ = rows->table().get();
}

SessionPlaybackData::~SessionPlaybackData() = default;

RecordingSnapshot SessionPlaybackData::recordingSnapshotOf(const SessionRecordingSummary& session) {
  const bool calibrating = session.isSyntheticGearCalibrating();
  return {.coastProfile = session.coastProfile,
          .isSyntheticGearCalibrating = calibrating,
          .vehicleType = session.vehicleType};
}

SessionPlaybackData::Ptr SessionPlaybackData::ofRecording(Inputs inputs, const SessionRecordingSummary& session) {
  // The recording's coast profile, calibration state and vehicle type replace whatever the caller
  // put into these fields.
  auto snapshot = recordingSnapshotOf(session);
  inputs.coastProfile = std::move(snapshot.coastProfile);
  inputs.isSyntheticGearCalibrating = snapshot.isSyntheticGearCalibrating;
  inputs.vehicleType = snapshot.vehicleType;
  return make(std::move(inputs));
}

SessionPlaybackData::Ptr SessionPlaybackData::fromRecording(Inputs inputs, const SessionRecordingSummary& session,
                                                           const std::optional<std::string>& obdLogSurface) {
  // The correction must come before the object is built, because the constructor takes the list as
  // it is and the lazy values are worked out from it.
  if (inputs.obdSamples) inputs.obdSamples = session::processRecordedObdSamples(inputs.obdSamples, session, obdLogSurface);
  return ofRecording(std::move(inputs), session);
}

// The session is taken by value: it then lives in the coroutine's frame and is still there after
// the wait, when the caller's own object may be gone.
QCoro::Task<SessionPlaybackData::Ptr> SessionPlaybackData::fromRecordingInSlices(Inputs inputs,
                                                                                 SessionRecordingSummary session) {
  if (inputs.obdSamples) {
    auto correcting = session::processRecordedObdSamplesInSlices(inputs.obdSamples, session, std::string("desktop_video_preview"));
    inputs.obdSamples = co_await std::move(correcting);
  }
  // Without a brake estimate, channels() later takes the path through the prepared channels cache.
  inputs.gpsBrakeEstimate.reset();
  inputs.videoFilePath.reset();
  inputs.videoSegments.clear();
  co_return ofRecording(std::move(inputs), session);
}

std::int64_t SessionPlaybackData::phoneClockLagMs() const {
  return lazy_->phoneClockLagMs.get([&] { return gps::phoneClockLagMsOf(*gpsSamples_); });
}

std::span<const std::int64_t> SessionPlaybackData::gpsPlaybackMs() const {
  return lazy_->gpsPlaybackMs.get([&] {
    // An empty list is answered here, before a timeline is asked for.
    if (gpsSamples_->empty()) return std::vector<std::int64_t>();
    return gps::gpsFixPlaybackTimeline(gpsSamples_)->playbackMsForRows(*gpsSamples_);
  });
}

std::size_t SessionPlaybackData::playbackIndexAfter(std::int64_t m) const {
  const auto playback = gpsPlaybackMs();
  return lazy_->gpsPlaybackIndex.get([&] { return AscendingTimeIndex(playback); }).firstIndexAfter(playback, m);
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
  // Three ways lead to the channels. An estimate together with a session window takes the window's
  // ready facts; an estimate alone resolves around its series; without an estimate, window or not,
  // the cache is asked first and the rows are resolved on a miss.
  return *lazy_->channels.get([&]() -> std::optional<SessionChannels> {
    const auto& estimate = inputs_.gpsBrakeEstimate;
    if (estimate && inputs_.sessionWindow) {
      return SessionChannels::ofSessionWindow(estimate->series(), gpsSamples_, heartRateSampleElapsedMs(),
                                              inputs_.sessionWindow->channelFacts, inputs_.sessionWindow->slipAngle,
                                              obdSamples_);
    }
    if (!estimate) {
      // What is worked out over every row is kept for a reopen of the same rows.
      const auto playback = gpsPlaybackMs();
      auto& kept = PreparedChannelsCache::shared();
      const auto fingerprint = PreparedChannelsCache::fingerprintOf(playback, *gpsSamples_, *obdSamples_,
                                                                    inputs_.coastProfile, inputs_.vehicleType);
      if (auto prepared = kept.find(fingerprint)) {
        // The series is moved out of the copy that find() made, so the cached entry stays whole
        // for the next session that meets it.
        return SessionChannels::resolveWithCalibration(std::move(prepared->brakeSeries), prepared->calibration,
                                                       gpsSamples_, obdSamples_, heartRateSampleElapsedMs());
      }
      auto resolved = SessionChannels::resolve(
          [playback](const samples::SessionGpsSample&, std::size_t index) { return playback[index]; },
          inputs_.coastProfile, gpsSamples_, obdSamples_, inputs_.vehicleType, heartRateSampleElapsedMs());
      kept.keep(fingerprint, PreparedChannels{resolved.calibration(), resolved.estimatedBrakeSeries()});
      return resolved;
    }
    return SessionChannels::resolveWithBrakeSeries(estimate->series(), inputs_.coastProfile, gpsSamples_,
                                                   heartRateSampleElapsedMs(), obdSamples_, inputs_.vehicleType);
  });
}

bool SessionPlaybackData::hasThrottlePlateSamples() const {
  return lazy_->hasThrottlePlateSamples.get([&] {
    // A window that knows the answer decides it, even when it is false; a window without one
    // leaves it to the rows.
    if (inputs_.sessionWindow && inputs_.sessionWindow->hasThrottlePlateSamples) {
      return *inputs_.sessionWindow->hasThrottlePlateSamples;
    }
    const auto plate = ObdRowColumns(obdSamples_.get()).doubles(samples::ObdDoubleChannel::throttlePositionPercent);
    return std::any_of(plate.begin(), plate.end(), [](const auto& value) { return value.has_value(); });
  });
}

std::optional<double> SessionPlaybackData::topSpeedKph() const {
  return lazy_->topSpeedKph.get([&]() -> std::optional<double> {
    // With a window its value is returned as it is, even when absent, and the rows are not
    // searched.
    if (inputs_.sessionWindow) return inputs_.sessionWindow->topSpeedKph;
    std::optional<double> top;
    const auto consider = [&top](std::optional<double> speed) {
      // The finite check matters for infinity, which would otherwise beat every real speed.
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
    // Starting from 0 means that only a stream beginning before zero moves the start: first
    // samples at −250, 40 and 100 ms give −250, and 40 and 100 alone give 0.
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
    // Measured from zero and not from the first sample: streams ending at 90 000 and 90 400 ms
    // give 90 400, whatever their starts. Without samples it is 0.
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
    // Readings are looked up by the channel's enum value, so the entries must stand in the order
    // of PlaybackResolvedChannel. An entry out of place would hand one channel's values to
    // another.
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
      auto& r = readings[c];
      r.rows.reserve(count);
      r.timesMs.reserve(count);
      r.values.reserve(count);
      r.lastReadingAtRow.resize(sources[c].size());
      for (std::size_t row = 0; row < sources[c].size(); ++row) {
        if (const auto value = finite(sources[c][row])) {
          r.rows.push_back(static_cast<std::int32_t>(row));
          r.timesMs.push_back(elapsed[row]);
          r.values.push_back(*value);
        }
        // Index of the latest reading at or before this row, or −1 before the first. Values 10,
        // none, 30 give rows 0 and 2 and the indices 0, 0, 1; a channel that starts with an empty
        // row starts with −1.
        r.lastReadingAtRow[row] = static_cast<std::int32_t>(r.rows.size()) - 1;
      }
    }
    return readings;
  });
}

std::span<const std::int64_t> SessionPlaybackData::obdElapsedMs() const {
  return lazy_->obdElapsedMs.get([&] { return ObdRowColumns(obdSamples_.get()).elapsedMs(); });
}

std::optional<samples::SessionGpsSample> SessionPlaybackData::gpsAt(std::chrono::duration<double, std::milli> t) const {
  const auto playback = gpsPlaybackMs();
  if (playback.empty()) return std::nullopt;
  const std::size_t a = playbackIndexAfter(wholeMs(t));
  // The last row at or before t, with no blending; before the first row the first one is given.
  return (*gpsSamples_)[a == 0 ? 0 : a - 1];
}

std::optional<samples::SessionGpsSample> SessionPlaybackData::gpsAtInterpolated(
    std::chrono::duration<double, std::milli> t) const {
  const auto playback = gpsPlaybackMs();
  const std::int64_t m = wholeMs(t);
  const auto plan =
      interpolationPlanFrom(playback.size(), [&](std::size_t i) { return playback[i]; }, m, playbackIndexAfter(m));
  if (!plan) return std::nullopt;
  if (!plan->fraction) return (*gpsSamples_)[plan->earlier];
  if (gpsTable_ != nullptr) {
    return samples::SessionGpsSample(
        samples::interpolateGpsTableRows(*gpsTable_, plan->earlier, plan->earlier + 1, *plan->fraction));
  }
  return samples::interpolateGpsSample((*gpsSamples_)[plan->earlier], (*gpsSamples_)[plan->earlier + 1],
                                       *plan->fraction);
}

std::optional<double> SessionPlaybackData::channelValueAt(const PlaybackChannelReadings& r,
                                                          std::span<const std::int64_t> obdTimes, std::int64_t m,
                                                          std::size_t rowsAtOrBefore) {
  // Speeds of 80 at 1000 ms and 100 at 1400 ms, with a row at 1200 that has none, give at 1300 a
  // blend across the empty row: 80 + 20 × 300 / 400 = 95. Were the second speed at 2000, the gap
  // would be too wide and the hold would apply: 80 at 1100, but none at 1300, since the row at
  // 1200 has ended it.
  const std::size_t n = r.timesMs.size();
  if (n == 0) return std::nullopt;
  // A reading holds until the next OBD row: a later row without the channel ends it. The session's very
  // first row also holds backwards, so the stream has a value from its start.
  const auto heldValue = [&](std::size_t i) -> std::optional<double> {
    if (m < r.timesMs[i]) return r.rows[i] == 0 ? std::optional(r.values[i]) : std::nullopt;
    const auto nextRow = static_cast<std::size_t>(r.rows[i]) + 1;
    if (nextRow < obdTimes.size() && obdTimes[nextRow] <= m) return std::nullopt;
    return r.values[i];
  };
  // The readings at or before m are those of the rows at or before it (rows in time order); times out of
  // order still give an index inside the readings.
  const std::size_t a =
      rowsAtOrBefore == 0 ? 0 : static_cast<std::size_t>(r.lastReadingAtRow[rowsAtOrBefore - 1] + 1);
  // After the last reading there is no later one to blend with, so only the hold can still give a
  // value.
  if (a == n) return heldValue(n - 1);
  const std::size_t d = a == 0 ? 0 : a - 1;
  if (r.timesMs[d] == m) return r.values[d];
  const std::int64_t gap = r.timesMs[a] - r.timesMs[d];
  // Before the first reading a and d are both 0, which makes the gap 0 and leaves the answer to
  // the hold.
  if (gap < 1 || gap > kMaxInterpolationGapMs || m < r.timesMs[d]) return heldValue(d);
  return r.values[d] + (r.values[a] - r.values[d]) * static_cast<double>(m - r.timesMs[d]) / static_cast<double>(gap);
}

std::optional<samples::SessionTelemetrySample> SessionPlaybackData::obdAtInterpolated(
    std::chrono::duration<double, std::milli> t) const {
  const std::int64_t m = wholeMs(t);
  const auto times = obdElapsedMs();
  const auto keyOf = [&](std::size_t i) { return times[i]; };
  // One search places m among the rows; the blend and the six channels all start from it.
  const std::size_t after =
      lazy_->obdElapsedIndex.get([&] { return AscendingTimeIndex(times); }).firstIndexAfter(times, m);
  const auto plan = interpolationPlanFrom(times.size(), keyOf, m, after);
  if (!plan) return std::nullopt;
  const auto& rows = *obdSamples_;
  // The row or blend supplies the fields not overwritten below; a row read straight from the table
  // is used where there is one.
  auto fields = !plan->fraction  ? rows[plan->earlier].fields()
                : obdTable_ != nullptr
                    ? samples::interpolateObdTableRows(*obdTable_, plan->earlier, plan->earlier + 1, *plan->fraction)
                    : samples::interpolateTelemetryFields(rows[plan->earlier].fields(),
                                                          rows[plan->earlier + 1].fields(), *plan->fraction);
  using C = PlaybackResolvedChannel;
  const auto& all = allChannelReadings();
  const auto at = [&](C c) { return channelValueAt(all[static_cast<std::size_t>(c)], times, m, after); };
  // These six replace what the rows gave, because a channel's own readings may lie several rows
  // apart. A channel without a value at m is cleared here, even if the held row carried one.
  fields.acceleratorPedalPositionPercent = at(C::acceleratorPedalPositionPercent);
  fields.brakePositionPercent = at(C::brakePositionPercent);
  fields.relativeThrottlePositionPercent = at(C::relativeThrottlePositionPercent);
  fields.rpm = wholeNumber(at(C::rpm));
  fields.speedKph = wholeNumber(at(C::speedKph));
  fields.throttlePositionPercent = at(C::throttlePositionPercent);
  return samples::SessionTelemetrySample(std::move(fields));
}

std::optional<samples::SessionTelemetrySample> SessionPlaybackData::obdAtPlaybackInterpolated(
    std::chrono::duration<double, std::milli> t) const {
  // The times of OBD rows are on the vehicle clock, so a playback time has to be converted before
  // the rows are searched.
  return obdAtInterpolated(vehicleElapsedAt(t));
}

std::chrono::duration<double, std::milli> SessionPlaybackData::vehicleElapsedAt(
    std::chrono::duration<double, std::milli> t) const {
  const auto playback = gpsPlaybackMs();
  if (playback.empty()) return t;
  const std::int64_t m = wholeMs(t);
  const std::size_t count = playback.size();
  const std::size_t a = playbackIndexAfter(m);
  const std::size_t p = a == 0 ? 0 : a - 1;
  const auto& stamps = lazy_->gpsVehicleStampMs.get([&] {
    auto out = gps::GpsRowColumns(*gpsSamples_).elapsedMs();
    if (const auto* table = gps::tableBehindRows(*gpsSamples_)) {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] -= table->deliveryLagMsAt(i);
    } else {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] -= (*gpsSamples_)[i].deliveryLagMs();
    }
    return out;
  });
  const auto stamp = [&](std::size_t i) { return stamps[i]; };
  using Ms = std::chrono::duration<double, std::milli>;
  if (a == 0 || a == count) {
    // Outside the rows there is no pair to interpolate between, so the nearest row's offset is
    // carried on. A first row played at 1000 with stamp 950 shifts an earlier t by −50 ms, and the
    // fraction of a millisecond in t is kept.
    const std::int64_t shift = stamp(p) - playback[p];
    return shift == 0 ? t : t + Ms(static_cast<double>(shift));
  }
  const std::int64_t stampP = stamp(p);
  const std::int64_t stampA = stamp(a);
  // Where both clocks agree at both rows, t goes back untouched instead of rounded to whole
  // milliseconds.
  if (stampP == playback[p] && stampA == playback[a]) return t;
  const std::int64_t span = playback[a] - playback[p];
  if (span <= 0) return Ms(static_cast<double>(stampP));
  // Rows played at 1000 and 1100 with stamps 950 and 1060 put m = 1050 at 950 + 50 × 110 / 100 =
  // 1005.
  return Ms(static_cast<double>(stampP + roundedDivision((m - playback[p]) * (stampA - stampP), span)));
}

std::optional<DriverDemand> SessionPlaybackData::driverDemandFor(
    const std::optional<samples::SessionTelemetrySample>& sample) const {
  // Returning before channels() is called spares resolving the channels when there is no sample to
  // judge.
  if (!sample) return std::nullopt;
  return channels().driverDemandFor(*sample);
}

std::chrono::milliseconds SessionPlaybackData::heartRateHoldWindow() const {
  return channels().heartRateHoldWindow().value_or(HeartRateChannel::defaultHoldWindow);
}

std::optional<gps::GpsDeliveryLagMeasurement> SessionPlaybackData::gpsDeliveryLag() const {
  if (gpsSamples_->empty()) return std::nullopt;
  return gps::rememberedGpsDeliveryLag(gpsSamples_);
}

}  // namespace quorvane::playback
