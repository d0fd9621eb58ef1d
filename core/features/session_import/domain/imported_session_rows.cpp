/*
 * Turns a parsed session into the rows and tables to be stored: GPS fixes, OBD rows, extra
 * channels and heart rate, along with the sampling rates worked out from their times. OBD rows
 * merge the samples with the canonical series in time order, and that merge is walked twice, once
 * to count the rows and once to build them. Extra channels are handed out in batches by an object
 * that remembers its place between calls. OBD and heart-rate values stored as whole numbers are
 * range-checked and become absent when implausible, whereas the nominal rates are clamped.
 */
#include "core/features/session_import/domain/imported_session_rows.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <numeric>
#include <string_view>
#include <string>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"

namespace quorvane::session_import {

namespace {

// Plausible bounds of the values stored as whole numbers.
constexpr std::int64_t kMaxSpeedKph = 1'000;
// The bounds are inclusive: 30'000 is kept, while 30'001 becomes an absent value and is not cut
// down to the limit.
constexpr std::int64_t kMaxRpm = 30'000;
constexpr std::int64_t kMinGear = -1;
constexpr std::int64_t kMaxGear = 20;
constexpr std::int64_t kMinTemperatureCelsius = -100;
constexpr std::int64_t kMaxTemperatureCelsius = 400;
constexpr std::int64_t kMaxManifoldPressureKpa = 1'000;
// Starting at 1 rules out zero: a reading of 0.4 rounds to 0 and gives no row.
constexpr std::int64_t kMinHeartRateBpm = 1;
constexpr std::int64_t kMaxHeartRateBpm = 300;

// A series row repeats the last sample's OBD fields for this long.
constexpr std::int64_t kObdCarryMs = 1'000;

// The counterpart of roundedWithin for values that are whole already.
std::optional<std::int64_t> wholeWithin(std::optional<int> value, std::int64_t minimum, std::int64_t maximum) {
  if (!value || *value < minimum || *value > maximum) return std::nullopt;
  return *value;
}

// Times and values are separate lists that may differ in length; an entry counts only when it has
// both. Five times with three values give 3.
std::size_t usableLength(const ParsedImportExtraChannel& channel) {
  return std::min(channel.elapsedMs.size(), channel.values.size());
}

// The series the OBD rows read, each a slot of a row's readings; a series of another id only adds its times.
enum class SeriesSlot : std::size_t {
  // The order here must match kSeriesSlotIds, because a slot is found by its id's position in that
  // array.
  massAirFlow,
  timingAdvance,
  oilTemperature,
  intakeAirTemperature,
  ambientAirTemperature,
  manifoldPressure,
  boostPressure,
  barometricPressure,
  fuelLevel,
  fuelRate,
  batteryVoltage,
  tyrePressureFl,
  tyrePressureFr,
  tyrePressureRl,
  tyrePressureRr,
  tyreTemperatureFl,
  tyreTemperatureFr,
  tyreTemperatureRl,
  tyreTemperatureRr,
};
// An id's index becomes its slot number, and the array's length also sizes SeriesReadings. A new
// series therefore needs its enumerator and its id at the same position in both lists.
constexpr std::array<std::string_view, 19> kSeriesSlotIds = {
    "mass_air_flow",       "timing_advance",      "oil_temperature",     "intake_air_temperature",
    "ambient_air_temperature", "manifold_pressure", "boost_pressure",    "barometric_pressure",
    "fuel_level",          "fuel_rate",           "battery_voltage",     "tyre_pressure_fl",
    "tyre_pressure_fr",    "tyre_pressure_rl",    "tyre_pressure_rr",    "tyre_temperature_fl",
    "tyre_temperature_fr", "tyre_temperature_rl", "tyre_temperature_rr"};

// The readings of the series at one time, by slot.
class SeriesReadings {
 public:
  std::optional<double>& operator[](SeriesSlot slot) { return values_[static_cast<std::size_t>(slot)]; }
  std::optional<double> operator[](SeriesSlot slot) const { return values_[static_cast<std::size_t>(slot)]; }
  // Takes the plain index a cursor holds. Unlike the standard containers' `at`, it does not check
  // the range.
  std::optional<double>& at(std::size_t slot) { return values_[slot]; }
  void clear() { values_.fill(std::nullopt); }

 private:
  std::array<std::optional<double>, kSeriesSlotIds.size()> values_{};
};

// None for an id without a slot. Such a series stays in the walk, where its times still make rows.
std::optional<std::size_t> seriesSlotOf(std::string_view id) {
  const auto it = std::find(kSeriesSlotIds.begin(), kSeriesSlotIds.end(), id);
  if (it == kSeriesSlotIds.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kSeriesSlotIds.begin());
}

// The canonical series (heart rate aside) walked together in time order, one time at a time: what a map of
// the readings by time would hold, without a block per time. A series out of time order is walked through
// an index list of its own (equal times keep their order).
class SeriesMerge {
 public:
  // The cursors keep pointers into the session's series, so the session must outlive this object
  // and its series must not be moved or resized meanwhile.
  explicit SeriesMerge(const ParsedImportSession& session) {
    for (const auto& series : session.canonicalSeries) {
      // Heart rate would otherwise add OBD rows at its own times; importedHeartRateRows turns such
      // a series into rows of its own.
      if (series.id == "heart_rate" || series.values.empty()) continue;
      Cursor cursor{&series, usableLength(series), seriesSlotOf(series.id), {}, 0};
      if (cursor.count == 0) continue;
      const auto times = series.elapsedMs.begin();
      // Only the part with both time and value is checked, and a series already in order costs no
      // index list.
      if (!std::is_sorted(times, times + static_cast<std::ptrdiff_t>(cursor.count))) {
        cursor.order.resize(cursor.count);
        std::iota(cursor.order.begin(), cursor.order.end(), std::uint32_t{0});
        // Times 30, 10, 10 give the order 1, 2, 0. The sort has to be stable because `take` lets
        // the last reading of a time win, and that must stay the one that came last in the file.
        std::stable_sort(cursor.order.begin(), cursor.order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return series.elapsedMs[a] < series.elapsedMs[b]; });
      }
      cursors_.push_back(std::move(cursor));
    }
  }

  bool empty() const { return cursors_.empty(); }
  // Lets the same merge be walked again; the index lists are kept, so nothing is sorted twice.
  void rewind() {
    for (auto& cursor : cursors_) cursor.position = 0;
  }

  // The earliest time not taken yet; none at the end.
  std::optional<std::int64_t> nextTime() const {
    // Looks at the next entry of each cursor without moving any, so asking twice gives the same
    // answer until `take` is called.
    std::optional<std::int64_t> next;
    for (const auto& cursor : cursors_) {
      if (cursor.position < cursor.count && (!next || cursor.time() < *next)) next = cursor.time();
    }
    return next;
  }

  // Takes every reading at `time`, the next time, into `readings`: of one series the last, of series of
  // one id the later series'.
  void take(std::int64_t time, SeriesReadings& readings) {
    // Clearing first keeps a reading from an earlier time out of this row: a series that is silent
    // at this time leaves its slot absent.
    readings.clear();
    for (auto& cursor : cursors_) {
      // Repeated times are used up here in one go; one left behind would come back from `nextTime`
      // and make a second row for the same instant.
      while (cursor.position < cursor.count && cursor.time() == time) {
        // A cursor without a slot stores nothing but still moves on, or the walk would never get
        // past its time.
        if (cursor.slot) readings.at(*cursor.slot) = cursor.series->values[cursor.index()];
        ++cursor.position;
      }
    }
  }

 private:
  struct Cursor {
    const ParsedImportExtraChannel* series;
    std::size_t count;
    std::optional<std::size_t> slot;
    std::vector<std::uint32_t> order;  // empty when the series is in time order
    std::size_t position;

    // Maps the place in time order to the place in the series; the two are the same when no index
    // list was needed.
    std::size_t index() const { return order.empty() ? position : order[position]; }
    // Valid only while `position` is below `count`, which callers test first.
    std::int64_t time() const { return series->elapsedMs[index()]; }
  };
  std::vector<Cursor> cursors_;
};

// Walks the OBD rows in order: `visit(source, elapsedMs, readings)` once a row, `source` the sample whose OBD
// fields the row holds (or null), `readings` the series' readings at its time (null for a row of a sample
// alone).
template <typename RowVisit>
void forEachObdRow(const ParsedImportSamples& samples, SeriesMerge& series, RowVisit&& visit) {
  // Without series there is nothing to merge: each sample with an OBD value makes one row and the
  // others make none.
  if (series.empty()) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const ParsedImportSample sample = samples[i];
      if (sample.hasAnyObdValue()) visit(&sample, sample.elapsedMs, nullptr);
    }
    return;
  }
  // Starting from the beginning on each call is what lets the counting walk and the building walk
  // see the same rows.
  series.rewind();
  const auto elapsed = samples.elapsedMs();
  SeriesReadings readings;
  std::optional<ParsedImportSample> last;
  std::size_t sample = 0;
  std::optional<std::int64_t> time = series.nextTime();
  // A two-way merge that relies on samples in time order. With OBD samples at 0 and 500 ms and
  // series times 250 and 2'000, the rows are 0, 250 (with the fields of sample 0), 500, and 2'000
  // without sample fields, as 1'500 ms is too long to carry.
  while (sample < samples.size() || time) {
    if (sample < samples.size() && (!time || elapsed[sample] < *time)) {
      // A sample without OBD values makes no row here and does not replace `last`, so a pure GPS
      // fix does not interrupt the carrying.
      if (ParsedImportSample row = samples[sample]; row.hasAnyObdValue()) {
        visit(&row, row.elapsedMs, nullptr);
        last = row;
      }
      ++sample;
      continue;
    }
    std::optional<ParsedImportSample> source;
    // A sample at the same time as a series reading shares its row. It is used up even without OBD
    // values, since the series row already covers that time.
    if (sample < samples.size() && elapsed[sample] == *time) {
      if (ParsedImportSample row = samples[sample]; row.hasAnyObdValue()) {
        source = row;
        last = row;
      }
      ++sample;
    }
    // A gap of exactly 1'000 ms still carries, 1'001 ms does not. The sample's own fields take
    // precedence when it falls on this time.
    if (!source && last && *time - last->elapsedMs <= kObdCarryMs) source = last;
    series.take(*time, readings);
    // The row gets the series' time, not that of a carried sample. Both pointers refer to locals
    // that the next turn changes, so a visitor must copy what it wants to keep.
    visit(source ? &*source : nullptr, *time, &readings);
    time = series.nextTime();
  }
}

std::optional<std::int64_t> roundedTemperature(std::optional<double> value) {
  return roundedWithin(value, kMinTemperatureCelsius, kMaxTemperatureCelsius);
}

// Builds one row from either source or both. The time is passed separately because `source` may be
// an earlier sample whose fields are being carried.
samples::TelemetrySampleFields obdRow(const ParsedImportSample* source, std::int64_t elapsedMs, const DateTime& start,
                                      const SeriesReadings* series) {
  samples::TelemetrySampleFields row;
  row.elapsedMs = elapsedMs;
  row.timestamp = start.plusMilliseconds(elapsedMs);
  if (source) {
    row.speedKph = roundedWithin(source->speedKph, 0, kMaxSpeedKph);
    row.rpm = wholeWithin(source->rpm, 0, kMaxRpm);
    row.throttlePositionPercent = source->throttlePlate;
    row.acceleratorPedalPositionPercent = source->acceleratorPedal;
    row.brakePositionPercent = source->brake;
    row.engineLoadPercent = source->engineLoad;
    row.coolantTemperatureCelsius = wholeWithin(source->coolant, kMinTemperatureCelsius, kMaxTemperatureCelsius);
    row.selectedGear = wholeWithin(source->gear, kMinGear, kMaxGear);
  }
  row.gearReported = false;
  // A row of a sample alone ends here, its series fields left as they were created.
  if (!series) return row;
  const SeriesReadings& values = *series;
  using enum SeriesSlot;
  row.massAirFlowGramsPerSecond = values[massAirFlow];
  row.timingAdvanceDegrees = values[timingAdvance];
  // These three temperatures are stored as whole degrees within bounds, while the tyre
  // temperatures below keep their decimals.
  row.oilTemperatureCelsius = roundedTemperature(values[oilTemperature]);
  row.intakeAirTemperatureCelsius = roundedTemperature(values[intakeAirTemperature]);
  row.ambientAirTemperatureCelsius = roundedTemperature(values[ambientAirTemperature]);
  row.manifoldAbsolutePressureKpa = roundedWithin(values[manifoldPressure], 0, kMaxManifoldPressureKpa);
  row.reportedManifoldRelativePressureKpa = values[boostPressure];
  row.barometricPressureKpa = values[barometricPressure];
  row.fuelLevelPercent = values[fuelLevel];
  row.fuelRateLitresPerHour = values[fuelRate];
  row.batteryVoltage = values[batteryVoltage];
  row.tyrePressureFlKpa = values[tyrePressureFl];
  row.tyrePressureFrKpa = values[tyrePressureFr];
  row.tyrePressureRlKpa = values[tyrePressureRl];
  row.tyrePressureRrKpa = values[tyrePressureRr];
  row.tyreTemperatureFlCelsius = values[tyreTemperatureFl];
  row.tyreTemperatureFrCelsius = values[tyreTemperatureFr];
  row.tyreTemperatureRlCelsius = values[tyreTemperatureRl];
  row.tyreTemperatureRrCelsius = values[tyreTemperatureRr];
  return row;
}

}  // namespace

// Rounds first and checks afterwards: with a maximum of 1'000, a value of 1'000.4 is kept as 1'000
// and 1'000.5 becomes 1'001 and so absent.
std::optional<std::int64_t> roundedWithin(std::optional<double> value, std::int64_t minimum, std::int64_t maximum) {
  // NaN has to be caught here, since it would pass both comparisons below and reach the cast.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  const double rounded = std::round(*value);
  if (rounded < static_cast<double>(minimum) || rounded > static_cast<double>(maximum)) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

samples::GpsSampleTable::Ptr importedGpsTable(const ParsedImportSession& session) {
  return importedGpsTable(session.samples, std::nullopt);
}

// `rows` picks and orders the rows by index, and each index must lie within `parsed`. Leaving it
// out means every row, whereas an empty span means none; rows without a position are dropped
// either way.
samples::GpsSampleTable::Ptr importedGpsTable(const ParsedImportSamples& parsed,
                                              std::optional<std::span<const std::uint32_t>> rows) {
  std::vector<std::uint32_t> fixes;  // the rows with a usable position
  if (rows) {
    fixes.reserve(rows->size());
    for (const auto i : *rows) {
      if (parsed.hasGps(i)) fixes.push_back(i);
    }
  } else {
    fixes.reserve(parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      if (parsed.hasGps(i)) fixes.push_back(static_cast<std::uint32_t>(i));
    }
  }
  const auto elapsed = parsed.elapsedMs();
  // Reading the columns directly avoids putting together a whole sample for each fix.
  const auto& latitudes = parsed.column(&ParsedImportSample::latitude);
  const auto& longitudes = parsed.column(&ParsedImportSample::longitude);
  const auto& altitudes = parsed.column(&ParsedImportSample::altitude);
  const auto& speeds = parsed.column(&ParsedImportSample::speedKph);
  const auto& headings = parsed.column(&ParsedImportSample::heading);
  const auto& accuracies = parsed.column(&ParsedImportSample::accuracy);
  const auto& satellites = parsed.column(&ParsedImportSample::satellites);
  const auto& fixTypes = parsed.column(&ParsedImportSample::fixType);
  const auto& dilutions = parsed.column(&ParsedImportSample::dilutionOfPrecision);
  const auto& accelXs = parsed.column(&ParsedImportSample::accelX);
  const auto& accelYs = parsed.column(&ParsedImportSample::accelY);
  const auto& accelZs = parsed.column(&ParsedImportSample::accelZ);
  const auto& differentials = parsed.column(&ParsedImportSample::differential);
  // Columns sized once for every row: nothing grows, and no row takes a block of its own.
  samples::GpsSampleTableBuilder builder(fixes.size());
  // One row object serves all fixes. The loop assigns each reading again, absent ones included, so
  // nothing lingers from the fix before.
  samples::GpsSampleFields row;
  row.deliveryLagMs = 0;
  for (const auto i : fixes) {
    row.elapsedMs = elapsed[i];
    // The times count from the epoch as if the session had begun there: 1'500 ms becomes 1.5 s
    // after it. importedGpsRows later shifts them all to the real start.
    row.timestamp = DateTime::fromEpochMilliseconds(elapsed[i], true);
    row.latitude = latitudes.at(i);
    row.longitude = longitudes.at(i);
    row.altitudeMetres = altitudes.at(i);
    row.speedKph = speeds.at(i);
    row.headingDegrees = headings.at(i);
    row.horizontalAccuracyMetres = accuracies.at(i);
    const ImportCount satelliteCount = satellites.at(i);
    row.satelliteCount = satelliteCount ? std::optional<std::int64_t>(*satelliteCount) : std::nullopt;
    const ImportCount fixType = fixTypes.at(i);
    row.fixStatus = fixType ? std::optional<std::int64_t>(*fixType) : std::nullopt;
    row.positionDilutionOfPrecision = dilutions.at(i);
    row.accelerationXMetresPerSecondSquared = accelXs.at(i);
    row.accelerationYMetresPerSecondSquared = accelYs.at(i);
    row.accelerationZMetresPerSecondSquared = accelZs.at(i);
    // An absent flag counts as false, so the custom field exists only on rows where the flag is
    // true.
    const bool differential = differentials.at(i).value_or(false);
    if (differential) row.customFields.emplace("import.differential", true);
    builder.add(row);
    // The loop does not otherwise reset the custom fields, so without this the next fix would
    // inherit the mark.
    if (differential) row.customFields.clear();
  }
  return builder.build();
}

std::vector<samples::SessionGpsSample> importedGpsRows(const ParsedImportSession& session, const DateTime& start) {
  // Adding the start's own distance from the epoch turns the epoch-based times into real ones in a
  // single step.
  const auto table = importedGpsTable(session)->withTimestampsShifted(start.microsecondsSinceEpoch());
  std::vector<samples::SessionGpsSample> rows;
  rows.reserve(table->rowCount());
  for (std::size_t i = 0; i < table->rowCount(); ++i) rows.push_back(samples::SessionGpsSample::tableRow(table, i));
  return rows;
}

// Walks the rows twice with the same merge, then fills gaps in barometric pressure for rows that
// have a manifold reading.
samples::ObdSampleTable::Ptr importedObdTable(const ParsedImportSession& session, const DateTime& start) {
  SeriesMerge series(session);
  // A first walk counts the rows, so the columns are sized once, and finds the first barometric reading,
  // which manifold rows before it take.
  std::size_t count = 0;
  std::optional<double> firstBarometric;
  forEachObdRow(session.samples, series, [&](const ParsedImportSample*, std::int64_t, const SeriesReadings* readings) {
    ++count;
    if (!firstBarometric && readings) firstBarometric = (*readings)[SeriesSlot::barometricPressure];
  });
  samples::ObdSampleTableBuilder builder(count);
  // Follows the latest barometric reading during the second walk. With manifold readings at 0, 80
  // and 200 ms and barometric 100 at 50 ms and 98 at 120 ms, the manifold rows get 100, 100 and
  // 98.
  std::optional<double> barometric = firstBarometric;
  forEachObdRow(session.samples, series,
                [&](const ParsedImportSample* source, std::int64_t elapsedMs, const SeriesReadings* readings) {
                  if (!readings) {
                    builder.add(obdRow(source, elapsedMs, start, nullptr));
                    return;
                  }
                  // The walk's readings are read-only, so the filled-in pressure goes into a copy.
                  SeriesReadings values = *readings;
                  if (values[SeriesSlot::barometricPressure]) {
                    barometric = values[SeriesSlot::barometricPressure];
                  } else if (values[SeriesSlot::manifoldPressure]) {
                    // Stays absent when the session has no barometric reading at all.
                    values[SeriesSlot::barometricPressure] = barometric;
                  }
                  builder.add(obdRow(source, elapsedMs, start, &values));
                });
  return builder.build();
}

// The pointers refer to the session's own channels, so the session must stay alive and unchanged
// while they are in use.
std::vector<const ParsedImportExtraChannel*> writableExtraChannels(const ParsedImportSession& session) {
  std::vector<const ParsedImportExtraChannel*> channels;
  for (const auto& channel : session.extraChannels) {
    // A channel whose id leaves nothing after slugify would have no key to store its values under.
    if (usableLength(channel) == 0 || ParsedImportExtraChannel::slugify(channel.id).empty()) continue;
    channels.push_back(&channel);
  }
  return channels;
}

ImportedExtraChannelRows::ImportedExtraChannelRows(std::vector<const ParsedImportExtraChannel*> channels,
                                                   const DateTime& start)
    : channels_(std::move(channels)), positions_(channels_.size(), 0), start_(start) {
  keys_.reserve(channels_.size());
  // Worked out once and kept at the same index as the channel, so that `next` need not convert ids
  // for each row.
  for (const auto* channel : channels_) keys_.push_back(ParsedImportExtraChannel::slugify(channel->id));
}

// Returns up to `limit` further rows, and an empty list once the channels are used up. With times
// 0 and 100 in one channel, 100 and 200 in another and a limit of 2, the calls give rows 0 and
// 100, then 200, then nothing.
std::vector<SessionCanBusSample> ImportedExtraChannelRows::next(std::size_t limit) {
  std::vector<SessionCanBusSample> rows;
  while (rows.size() < limit) {
    std::optional<std::int64_t> next;
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      if (positions_[c] >= usableLength(*channels_[c])) continue;
      // Only the next entry of each channel is compared and nothing is sorted, so the channels are
      // expected in time order.
      const std::int64_t at = channels_[c]->elapsedMs[positions_[c]];
      if (!next || at < *next) next = at;
    }
    if (!next) break;
    SessionCanBusSample row;
    row.elapsedMs = *next;
    row.timestamp = start_.plusMilliseconds(*next);
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      const auto& channel = *channels_[c];
      const std::size_t count = usableLength(channel);
      // Of several values at one time the last wins. Channels whose ids give the same key share
      // one entry, and the later channel's value stays.
      while (positions_[c] < count && channel.elapsedMs[positions_[c]] == *next) {
        row.values[keys_[c]] = channel.values[positions_[c]];
        ++positions_[c];
      }
    }
    // First time, last time and row count run on across the batches, so they describe all rows
    // handed out so far.
    if (!firstElapsedMs_) firstElapsedMs_ = *next;
    lastElapsedMs_ = *next;
    ++rowCount_;
    // Reserving only once there is a row spares the final, empty call an allocation.
    if (rows.empty()) rows.reserve(limit);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<samples::SessionHeartRateSample> importedHeartRateRows(const ParsedImportExtraChannel& series,
                                                                   const DateTime& start) {
  std::vector<samples::SessionHeartRateSample> rows;
  const std::size_t count = usableLength(series);
  for (std::size_t i = 0; i < count; ++i) {
    // Of neighbouring readings at one time only the last is considered. If that one is
    // implausible, the time gets no row, even when an earlier reading was in range.
    if (i + 1 < count && series.elapsedMs[i + 1] == series.elapsedMs[i]) continue;
    const auto bpm = roundedWithin(series.values[i], kMinHeartRateBpm, kMaxHeartRateBpm);
    if (!bpm) continue;  // a heart-rate row has no way to say "no reading"
    samples::HeartRateSampleFields row;
    row.elapsedMs = series.elapsedMs[i];
    row.timestamp = start.plusMilliseconds(series.elapsedMs[i]);
    row.heartRateBpm = *bpm;
    rows.emplace_back(std::move(row));
  }
  return rows;
}

// Counts the intervals, not the rows: 11 rows over 1'000 ms are 10 intervals and so 10 Hz.
std::optional<int> importedNominalRateHz(std::int64_t firstElapsedMs, std::int64_t lastElapsedMs,
                                         std::int64_t count) {
  // Also keeps the division below from a zero or negative span.
  if (count < 2 || lastElapsedMs <= firstElapsedMs) return std::nullopt;
  const double rate = static_cast<double>(count - 1) * 1000.0 / static_cast<double>(lastElapsedMs - firstElapsedMs);
  return static_cast<int>(std::clamp<double>(std::round(rate), 1, 1000));
}

// Measures the time between changes of position, not between rows. A receiver that moves once a
// second but is logged every 100 ms gives 1'000, because the repeated positions in between do not
// count.
std::optional<std::int64_t> medianGpsFixIntervalMs(const samples::GpsSampleTable& rows) {
  const auto latitudes = rows.column(samples::GpsDoubleChannel::latitude);
  const auto longitudes = rows.column(samples::GpsDoubleChannel::longitude);
  const auto elapsed = rows.elapsedMsView();
  std::vector<std::int64_t> intervals;
  intervals.reserve(rows.rowCount());
  std::optional<double> lastLatitude;
  std::optional<double> lastLongitude;
  std::int64_t lastMovedMs = 0;
  for (std::size_t i = 0; i < rows.rowCount(); ++i) {
    const std::optional<double> latitude = latitudes[i];
    const std::optional<double> longitude = longitudes[i];
    if (!latitude || !longitude) continue;
    const std::int64_t elapsedMs = elapsed[i].value_or(0);
    if (!lastLatitude) {
      lastLatitude = latitude;
      lastLongitude = longitude;
      lastMovedMs = elapsedMs;
      continue;
    }
    // Exact comparison is intended, as a repeated fix carries the same numbers. `lastMovedMs`
    // stays put, so the next interval spans the repeats.
    if (*latitude == *lastLatitude && *longitude == *lastLongitude) continue;
    const std::int64_t interval = elapsedMs - lastMovedMs;
    // A step back or a standstill in time adds no interval, but the new position still becomes the
    // base for the next one.
    if (interval > 0) intervals.push_back(interval);
    lastLatitude = latitude;
    lastLongitude = longitude;
    lastMovedMs = elapsedMs;
  }
  // Three intervals take at least four changes of base, so a very short drive gives no answer.
  if (intervals.size() < 3) return std::nullopt;
  // Only the middle one is wanted: a partial sort finds it in linear time.
  const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
  // With an even number this picks the upper of the two middle values: 100, 100, 200 and 1'000
  // give 200. One long stop therefore hardly shifts the result.
  std::nth_element(intervals.begin(), middle, intervals.end());
  const std::int64_t median = *middle;
  if (median <= 0) return std::nullopt;
  return median;
}

// The file's stated rate comes first and the measured interval second: 200 ms gives 5 Hz. Both are
// held to 1 to 50, so an interval of 4'000 ms, which rounds to 0 Hz, gives 1.
std::optional<int> importedGpsNominalRateHz(std::optional<double> metadataRateHz,
                                            std::optional<std::int64_t> medianIntervalMs) {
  if (metadataRateHz && std::isfinite(*metadataRateHz)) {
    return static_cast<int>(std::clamp<double>(std::round(*metadataRateHz), 1, 50));
  }
  if (medianIntervalMs && *medianIntervalMs > 0) {
    return static_cast<int>(std::clamp<double>(std::round(1000.0 / static_cast<double>(*medianIntervalMs)), 1, 50));
  }
  return std::nullopt;
}

// The order of preference is the reverse of importedGpsNominalRateHz: the measured interval wins,
// and the stated rate only fills in, 20 Hz giving 50 ms.
std::optional<std::int64_t> sparsityFixIntervalMs(std::optional<std::int64_t> medianIntervalMs,
                                                  std::optional<double> metadataRateHz) {
  if (medianIntervalMs) return medianIntervalMs;
  // The rate is divided by here, so zero and negative rates have to be turned away and not
  // clamped.
  if (metadataRateHz && std::isfinite(*metadataRateHz) && *metadataRateHz > 0) {
    return static_cast<std::int64_t>(std::round(1000.0 / *metadataRateHz));
  }
  return std::nullopt;
}

}  // namespace quorvane::session_import
