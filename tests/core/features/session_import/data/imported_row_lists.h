/*
 * Turns a parsed import session into lists of telemetry and CAN-bus records. importedObdRowList
 * sorts the side series by time, fills in barometric pressure and then merges them with the
 * samples, building each row through obdRow. The extra channels take two steps:
 * writableExtraChannelList drops those that cannot be written, and its result is what
 * importedExtraChannelRowList merges by time.
 */
#pragma once

// The OBD and CAN-bus rows as the writer once built them, one record a row: the oracle the column writer's
// files are compared against. Kept here only for that comparison.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_can_bus_sample.h"
#include "core/features/samples/domain/session_telemetry_sample.h"
#include "core/features/session_import/domain/imported_session_rows.h"
#include "core/features/session_import/domain/parsed_import_session.h"

namespace quorvane::session_import::testing {

namespace row_lists {

// Plausible bounds of the values stored as whole numbers.
constexpr std::int64_t kMaxSpeedKph = 1'000;
// Both ends of a range are allowed, and a value beyond them is dropped, not clamped: 30'000 rpm is
// kept, 30'001 leaves the field empty.
constexpr std::int64_t kMaxRpm = 30'000;
constexpr std::int64_t kMinGear = -1;
constexpr std::int64_t kMaxGear = 20;
constexpr std::int64_t kMinTemperatureCelsius = -100;
constexpr std::int64_t kMaxTemperatureCelsius = 400;
constexpr std::int64_t kMaxManifoldPressureKpa = 1'000;

// A series row repeats the last sample's OBD fields for this long.
constexpr std::int64_t kObdCarryMs = 1'000;

using SeriesValues = std::map<std::string, double>;

inline std::optional<std::int64_t> wholeWithin(std::optional<int> value, std::int64_t minimum, std::int64_t maximum) {
  if (!value || *value < minimum || *value > maximum) return std::nullopt;
  return *value;
}

// Empty both when the row has no series at all (null) and when this series has no reading at that
// time; earlier rows are not searched.
inline std::optional<double> seriesValue(const SeriesValues* values, const char* id) {
  if (!values) return std::nullopt;
  const auto it = values->find(id);
  if (it == values->end()) return std::nullopt;
  return it->second;
}

inline std::optional<std::int64_t> roundedSeriesTemperature(const SeriesValues* values, const char* id) {
  return roundedWithin(seriesValue(values, id), kMinTemperatureCelsius, kMaxTemperatureCelsius);
}

// The two lists may differ in length, and entries without a partner are ignored: times 0, 40 and
// 80 with the single value 12.1 give 1.
inline std::size_t usableLength(const ParsedImportExtraChannel& channel) {
  return std::min(channel.elapsedMs.size(), channel.values.size());
}

// The row's time comes from elapsedMs and not from source, which may be an earlier sample carried
// forward: a sample at 2000 used for a series row at 2500 gives a row at 2500. A null source
// leaves the sample's fields empty, a null series those of the series.
inline samples::SessionTelemetrySample obdRow(const ParsedImportSample* source, std::int64_t elapsedMs, const DateTime& start,
                                       const SeriesValues* series) {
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
  row.massAirFlowGramsPerSecond = seriesValue(series, "mass_air_flow");
  row.timingAdvanceDegrees = seriesValue(series, "timing_advance");
  row.oilTemperatureCelsius = roundedSeriesTemperature(series, "oil_temperature");
  row.intakeAirTemperatureCelsius = roundedSeriesTemperature(series, "intake_air_temperature");
  row.ambientAirTemperatureCelsius = roundedSeriesTemperature(series, "ambient_air_temperature");
  row.manifoldAbsolutePressureKpa = roundedWithin(seriesValue(series, "manifold_pressure"), 0, kMaxManifoldPressureKpa);
  row.reportedManifoldRelativePressureKpa = seriesValue(series, "boost_pressure");
  row.barometricPressureKpa = seriesValue(series, "barometric_pressure");
  row.fuelLevelPercent = seriesValue(series, "fuel_level");
  row.fuelRateLitresPerHour = seriesValue(series, "fuel_rate");
  row.batteryVoltage = seriesValue(series, "battery_voltage");
  row.tyrePressureFlKpa = seriesValue(series, "tyre_pressure_fl");
  row.tyrePressureFrKpa = seriesValue(series, "tyre_pressure_fr");
  row.tyrePressureRlKpa = seriesValue(series, "tyre_pressure_rl");
  row.tyrePressureRrKpa = seriesValue(series, "tyre_pressure_rr");
  row.tyreTemperatureFlCelsius = seriesValue(series, "tyre_temperature_fl");
  row.tyreTemperatureFrCelsius = seriesValue(series, "tyre_temperature_fr");
  row.tyreTemperatureRlCelsius = seriesValue(series, "tyre_temperature_rl");
  row.tyreTemperatureRrCelsius = seriesValue(series, "tyre_temperature_rr");
  return samples::SessionTelemetrySample(std::move(row));
}

// Rows before the first barometric reading take that first reading; later rows the latest earlier one.
inline void carryBarometricOntoManifoldRows(std::map<std::int64_t, SeriesValues>& rows) {
  // The map is ordered by time, so this finds the earliest reading. Without one there is nothing
  // to carry and the rows stay as they are.
  const auto first = std::find_if(rows.begin(), rows.end(),
                                  [](const auto& row) { return row.second.contains("barometric_pressure"); });
  if (first == rows.end()) return;
  double current = first->second.at("barometric_pressure");
  for (auto& [elapsedMs, values] : rows) {
    if (const auto it = values.find("barometric_pressure"); it != values.end()) {
      current = it->second;
    } else if (values.contains("manifold_pressure")) {
      // Only rows with a manifold reading and no barometric one are filled. With manifold readings
      // at 100 and 300 and one barometric reading of 99 at 200, both manifold rows get 99.
      values.emplace("barometric_pressure", current);
    }
  }
}

}  // namespace row_lists

inline std::vector<samples::SessionTelemetrySample> importedObdRowList(const ParsedImportSession& session,
                                                             const DateTime& start) {
  using namespace row_lists;
  std::vector<samples::SessionTelemetrySample> rows;
  std::map<std::int64_t, SeriesValues> seriesRows;
  for (const auto& series : session.canonicalSeries) {
    // Heart rate must not create OBD rows, and each time entered in seriesRows becomes one.
    if (series.id == "heart_rate" || series.values.empty()) continue;
    const std::size_t count = usableLength(series);
    // The map puts out-of-order times in order, and a later reading of the same series at the same
    // time replaces the earlier one.
    for (std::size_t i = 0; i < count; ++i) seriesRows[series.elapsedMs[i]][series.id] = series.values[i];
  }
  const ParsedImportSamples& samples = session.samples;
  const auto elapsed = samples.elapsedMs();
  if (seriesRows.empty()) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const ParsedImportSample sample = samples[i];
      if (sample.hasAnyObdValue()) rows.push_back(obdRow(&sample, sample.elapsedMs, start, nullptr));
    }
    return rows;
  }
  // Has to come before the merge, which visits each series row once and writes it out.
  carryBarometricOntoManifoldRows(seriesRows);

  std::optional<ParsedImportSample> last;
  std::size_t sample = 0;
  auto time = seriesRows.begin();
  while (sample < samples.size() || time != seriesRows.end()) {
    // Strictly earlier, so that a sample at the same time as a series row falls through and shares
    // that row.
    if (sample < samples.size() && (time == seriesRows.end() || elapsed[sample] < time->first)) {
      if (ParsedImportSample row = samples[sample]; row.hasAnyObdValue()) {
        rows.push_back(obdRow(&row, row.elapsedMs, start, nullptr));
        last = row;
      }
      ++sample;
      continue;
    }
    std::optional<ParsedImportSample> source;
    // The sample is used up even when it has no OBD value; the row can then still take an earlier
    // one through the carry.
    if (sample < samples.size() && elapsed[sample] == time->first) {
      if (ParsedImportSample row = samples[sample]; row.hasAnyObdValue()) {
        source = row;
        last = row;
      }
      ++sample;
    }
    // The limit is inclusive: a sample at 2000 still fills a series row at 3000, but not one at
    // 3001. Beyond it the row holds its series values alone.
    if (!source && last && time->first - last->elapsedMs <= kObdCarryMs) source = last;
    rows.push_back(obdRow(source ? &*source : nullptr, time->first, start, &time->second));
    ++time;
  }
  return rows;
}

inline std::vector<ParsedImportExtraChannel> writableExtraChannelList(const ParsedImportSession& session) {
  using namespace row_lists;
  std::vector<ParsedImportExtraChannel> channels;
  for (const auto& channel : session.extraChannels) {
    // A channel needs at least one complete reading and a column key; an id such as ### yields an
    // empty slug and is left out.
    if (usableLength(channel) == 0 || ParsedImportExtraChannel::slugify(channel.id).empty()) continue;
    channels.push_back(channel);
  }
  return channels;
}

inline std::vector<SessionCanBusSample> importedExtraChannelRowList(const std::vector<ParsedImportExtraChannel>& channels,
                                                          const DateTime& start) {
  using namespace row_lists;
  std::vector<std::string> keys;
  std::vector<std::size_t> positions(channels.size(), 0);
  keys.reserve(channels.size());
  for (const auto& channel : channels) keys.push_back(ParsedImportExtraChannel::slugify(channel.id));

  std::vector<SessionCanBusSample> rows;
  while (true) {
    // Stays empty once each channel is read to its usable end, which ends the loop.
    std::optional<std::int64_t> next;
    for (std::size_t c = 0; c < channels.size(); ++c) {
      if (positions[c] >= usableLength(channels[c])) continue;
      const std::int64_t at = channels[c].elapsedMs[positions[c]];
      if (!next || at < *next) next = at;
    }
    if (!next) break;
    SessionCanBusSample row;
    row.elapsedMs = *next;
    row.timestamp = start.plusMilliseconds(*next);
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const auto& channel = channels[c];
      const std::size_t count = usableLength(channel);
      // Takes the whole run of readings at this time, so the last one wins: 5.5 and then 5.75 at
      // one time write 5.75. The channel that supplied next moves on here, so the outer loop
      // cannot stall.
      while (positions[c] < count && channel.elapsedMs[positions[c]] == *next) {
        row.values[keys[c]] = channel.values[positions[c]];
        ++positions[c];
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quorvane::session_import::testing
