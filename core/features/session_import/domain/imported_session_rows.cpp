#include "core/features/session_import/domain/imported_session_rows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "core/features/samples/domain/gps_sample_table_builder.h"

namespace quorvane::session_import {

namespace {

// Plausible bounds of the values stored as whole numbers.
constexpr std::int64_t kMaxSpeedKph = 1'000;
constexpr std::int64_t kMaxRpm = 30'000;
constexpr std::int64_t kMinGear = -1;
constexpr std::int64_t kMaxGear = 20;
constexpr std::int64_t kMinTemperatureCelsius = -100;
constexpr std::int64_t kMaxTemperatureCelsius = 400;
constexpr std::int64_t kMaxManifoldPressureKpa = 1'000;
constexpr std::int64_t kMinHeartRateBpm = 1;
constexpr std::int64_t kMaxHeartRateBpm = 300;

// A series row repeats the last sample's OBD fields for this long.
constexpr std::int64_t kObdCarryMs = 1'000;

using SeriesValues = std::map<std::string, double>;

std::optional<std::int64_t> wholeWithin(std::optional<int> value, std::int64_t minimum, std::int64_t maximum) {
  if (!value || *value < minimum || *value > maximum) return std::nullopt;
  return *value;
}

std::optional<double> seriesValue(const SeriesValues* values, const char* id) {
  if (!values) return std::nullopt;
  const auto it = values->find(id);
  if (it == values->end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> roundedSeriesTemperature(const SeriesValues* values, const char* id) {
  return roundedWithin(seriesValue(values, id), kMinTemperatureCelsius, kMaxTemperatureCelsius);
}

std::size_t usableLength(const ParsedImportExtraChannel& channel) {
  return std::min(channel.elapsedMs.size(), channel.values.size());
}

samples::SessionTelemetrySample obdRow(const ParsedImportSample* source, std::int64_t elapsedMs, const DateTime& start,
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
void carryBarometricOntoManifoldRows(std::map<std::int64_t, SeriesValues>& rows) {
  const auto first = std::find_if(rows.begin(), rows.end(),
                                  [](const auto& row) { return row.second.contains("barometric_pressure"); });
  if (first == rows.end()) return;
  double current = first->second.at("barometric_pressure");
  for (auto& [elapsedMs, values] : rows) {
    if (const auto it = values.find("barometric_pressure"); it != values.end()) {
      current = it->second;
    } else if (values.contains("manifold_pressure")) {
      values.emplace("barometric_pressure", current);
    }
  }
}

}  // namespace

std::optional<std::int64_t> roundedWithin(std::optional<double> value, std::int64_t minimum, std::int64_t maximum) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  const double rounded = std::round(*value);
  if (rounded < static_cast<double>(minimum) || rounded > static_cast<double>(maximum)) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

samples::GpsSampleTable::Ptr importedGpsTable(const ParsedImportSession& session) {
  return importedGpsTable(session.samples, std::nullopt);
}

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
  samples::GpsSampleFields row;
  row.deliveryLagMs = 0;
  for (const auto i : fixes) {
    row.elapsedMs = elapsed[i];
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
    const bool differential = differentials.at(i).value_or(false);
    if (differential) row.customFields.emplace("import.differential", true);
    builder.add(row);
    if (differential) row.customFields.clear();
  }
  return builder.build();
}

std::vector<samples::SessionGpsSample> importedGpsRows(const ParsedImportSession& session, const DateTime& start) {
  const auto table = importedGpsTable(session)->withTimestampsShifted(start.microsecondsSinceEpoch());
  std::vector<samples::SessionGpsSample> rows;
  rows.reserve(table->rowCount());
  for (std::size_t i = 0; i < table->rowCount(); ++i) rows.push_back(samples::SessionGpsSample::tableRow(table, i));
  return rows;
}

std::vector<samples::SessionTelemetrySample> importedObdRows(const ParsedImportSession& session,
                                                             const DateTime& start) {
  std::vector<samples::SessionTelemetrySample> rows;
  std::map<std::int64_t, SeriesValues> seriesRows;
  for (const auto& series : session.canonicalSeries) {
    if (series.id == "heart_rate" || series.values.empty()) continue;
    const std::size_t count = usableLength(series);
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
  carryBarometricOntoManifoldRows(seriesRows);

  std::optional<ParsedImportSample> last;
  std::size_t sample = 0;
  auto time = seriesRows.begin();
  while (sample < samples.size() || time != seriesRows.end()) {
    if (sample < samples.size() && (time == seriesRows.end() || elapsed[sample] < time->first)) {
      if (ParsedImportSample row = samples[sample]; row.hasAnyObdValue()) {
        rows.push_back(obdRow(&row, row.elapsedMs, start, nullptr));
        last = row;
      }
      ++sample;
      continue;
    }
    std::optional<ParsedImportSample> source;
    if (sample < samples.size() && elapsed[sample] == time->first) {
      if (ParsedImportSample row = samples[sample]; row.hasAnyObdValue()) {
        source = row;
        last = row;
      }
      ++sample;
    }
    if (!source && last && time->first - last->elapsedMs <= kObdCarryMs) source = last;
    rows.push_back(obdRow(source ? &*source : nullptr, time->first, start, &time->second));
    ++time;
  }
  return rows;
}

std::vector<ParsedImportExtraChannel> writableExtraChannels(const ParsedImportSession& session) {
  std::vector<ParsedImportExtraChannel> channels;
  for (const auto& channel : session.extraChannels) {
    if (usableLength(channel) == 0 || ParsedImportExtraChannel::slugify(channel.id).empty()) continue;
    channels.push_back(channel);
  }
  return channels;
}

std::vector<SessionCanBusSample> importedExtraChannelRows(const std::vector<ParsedImportExtraChannel>& channels,
                                                          const DateTime& start) {
  std::vector<std::string> keys;
  std::vector<std::size_t> positions(channels.size(), 0);
  keys.reserve(channels.size());
  for (const auto& channel : channels) keys.push_back(ParsedImportExtraChannel::slugify(channel.id));

  std::vector<SessionCanBusSample> rows;
  while (true) {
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
      while (positions[c] < count && channel.elapsedMs[positions[c]] == *next) {
        row.values[keys[c]] = channel.values[positions[c]];
        ++positions[c];
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<samples::SessionHeartRateSample> importedHeartRateRows(const ParsedImportExtraChannel& series,
                                                                   const DateTime& start) {
  std::vector<samples::SessionHeartRateSample> rows;
  const std::size_t count = usableLength(series);
  for (std::size_t i = 0; i < count; ++i) {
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

std::optional<int> importedNominalRateHz(std::int64_t firstElapsedMs, std::int64_t lastElapsedMs,
                                         std::int64_t count) {
  if (count < 2 || lastElapsedMs <= firstElapsedMs) return std::nullopt;
  const double rate = static_cast<double>(count - 1) * 1000.0 / static_cast<double>(lastElapsedMs - firstElapsedMs);
  return static_cast<int>(std::clamp<double>(std::round(rate), 1, 1000));
}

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
    if (*latitude == *lastLatitude && *longitude == *lastLongitude) continue;
    const std::int64_t interval = elapsedMs - lastMovedMs;
    if (interval > 0) intervals.push_back(interval);
    lastLatitude = latitude;
    lastLongitude = longitude;
    lastMovedMs = elapsedMs;
  }
  if (intervals.size() < 3) return std::nullopt;
  // Only the middle one is wanted: a partial sort finds it in linear time.
  const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
  std::nth_element(intervals.begin(), middle, intervals.end());
  const std::int64_t median = *middle;
  if (median <= 0) return std::nullopt;
  return median;
}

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

std::optional<std::int64_t> sparsityFixIntervalMs(std::optional<std::int64_t> medianIntervalMs,
                                                  std::optional<double> metadataRateHz) {
  if (medianIntervalMs) return medianIntervalMs;
  if (metadataRateHz && std::isfinite(*metadataRateHz) && *metadataRateHz > 0) {
    return static_cast<std::int64_t>(std::round(1000.0 / *metadataRateHz));
  }
  return std::nullopt;
}

}  // namespace quorvane::session_import
