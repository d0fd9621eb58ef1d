/*
 * Maps the recorded lap channels to names, units, trace ids and sample values. The enum value is
 * the index into the name and unit tables, so both must follow the enum's declaration order.
 * Values come from two kinds of sample: a channel is served by the telemetry reader or by the GPS
 * reader, and the other one gives none for it. Trace ids are a fixed prefix plus the channel name,
 * and the lookup reverses exactly that.
 */
#include "core/features/session/domain/recorded_lap_channel.h"

#include <algorithm>

#include "core/features/obd/domain/canonical_vehicle_channel.h"
#include "core/platform/text/ascii_trim.h"

namespace quorvane {

namespace {

constexpr std::string_view kRecordedTracePrefix = "recorded.";

// These names are also the tail of the trace ids, so after a rename an id made with the old name
// is no longer recognised.
constexpr std::array<std::string_view, kRecordedLapChannelCount> kRecordedLapChannelNames{
    "coolantTemperature", "intakeAirTemperature", "ambientAirTemperature", "oilTemperature",
    "batteryVoltage",     "engineLoad",           "fuelLevel",             "fuelRate",
    "manifoldPressure",   "manifoldRelativePressure", "barometricPressure", "massAirFlow",
    "timingAdvance",      "tyrePressureFl",       "tyrePressureFr",        "tyrePressureRl",
    "tyrePressureRr",     "tyreTemperatureFl",    "tyreTemperatureFr",     "tyreTemperatureRl",
    "tyreTemperatureRr",  "altitude",             "heading",               "yawRate",
};

// Units of the values `read` and `readGps` give, in declaration order.
constexpr std::array<std::string_view, kRecordedLapChannelCount> kRecordedLapChannelUnits{
    "°C",  "°C",  "°C",  "°C",  "V",   "%",   "%",   "L/h", "kPa", "kPa", "kPa", "g/s",
    "°",   "kPa", "kPa", "kPa", "kPa", "°C",  "°C",  "°C",  "°C",  "m",   "°",   "°/s",
};

// Relies on enum values running from 0 without holes up to the channel count.
constexpr std::array<RecordedLapChannel, kRecordedLapChannelCount> allRecordedLapChannels() {
  std::array<RecordedLapChannel, kRecordedLapChannelCount> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<RecordedLapChannel>(i);
  return all;
}

}  // namespace

// The initialiser is a constant expression, so the list is ready before any start-up code that
// might use it.
const std::array<RecordedLapChannel, kRecordedLapChannelCount> kRecordedLapChannels = allRecordedLapChannels();

std::string_view nameOf(RecordedLapChannel channel) {
  return kRecordedLapChannelNames[static_cast<std::size_t>(channel)];
}

std::string_view unitOf(RecordedLapChannel channel) {
  return kRecordedLapChannelUnits[static_cast<std::size_t>(channel)];
}

std::optional<double> read(RecordedLapChannel channel, const samples::SessionTelemetrySample& sample) {
  using C = RecordedLapChannel;
  // Widens whole-number fields to double and keeps a missing value missing, not 0.
  const auto whole = [](std::optional<std::int64_t> value) -> std::optional<double> {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
  };
  switch (channel) {
    case C::coolantTemperature: return whole(sample.coolantTemperatureCelsius());
    case C::intakeAirTemperature: return whole(sample.intakeAirTemperatureCelsius());
    case C::ambientAirTemperature: return whole(sample.ambientAirTemperatureCelsius());
    case C::oilTemperature: return whole(sample.oilTemperatureCelsius());
    case C::batteryVoltage: return sample.batteryVoltage();
    case C::engineLoad: return sample.engineLoadPercent();
    case C::fuelLevel: return sample.fuelLevelPercent();
    case C::fuelRate: return sample.fuelRateLitresPerHour();
    case C::manifoldPressure: return whole(sample.manifoldAbsolutePressureKpa());
    // This value is resolved from three inputs: absolute pressure, barometric pressure and the
    // reported relative pressure. A missing absolute pressure is passed on as none, so the
    // resolver can tell it from a real 0.
    case C::manifoldRelativePressure: {
      const auto map = sample.manifoldAbsolutePressureKpa();
      return resolveManifoldRelativePressureKpa(map ? std::optional<int>(static_cast<int>(*map)) : std::nullopt,
                                                sample.barometricPressureKpa(),
                                                sample.reportedManifoldRelativePressureKpa());
    }
    case C::barometricPressure: return sample.barometricPressureKpa();
    case C::massAirFlow: return sample.massAirFlowGramsPerSecond();
    case C::timingAdvance: return sample.timingAdvanceDegrees();
    case C::tyrePressureFl: return sample.tyrePressureFlKpa();
    case C::tyrePressureFr: return sample.tyrePressureFrKpa();
    case C::tyrePressureRl: return sample.tyrePressureRlKpa();
    case C::tyrePressureRr: return sample.tyrePressureRrKpa();
    case C::tyreTemperatureFl: return sample.tyreTemperatureFlCelsius();
    case C::tyreTemperatureFr: return sample.tyreTemperatureFrCelsius();
    case C::tyreTemperatureRl: return sample.tyreTemperatureRlCelsius();
    case C::tyreTemperatureRr: return sample.tyreTemperatureRrCelsius();
    // These three come from GPS samples through readGps.
    case C::altitude:
    case C::heading:
    case C::yawRate: return std::nullopt;
  }
  // Reached only by a value outside the enumerators. As the switch has no default, compilers can
  // warn when a new channel has no case.
  return std::nullopt;
}

std::optional<double> readGps(RecordedLapChannel channel, const samples::SessionGpsSample& sample) {
  switch (channel) {
    case RecordedLapChannel::altitude: return sample.altitudeMetres();
    case RecordedLapChannel::heading: return sample.headingDegrees();
    case RecordedLapChannel::yawRate: return sample.rotationRateZDegreesPerSecond();
    default: return std::nullopt;
  }
}

std::string recordedTraceSeriesId(RecordedLapChannel channel) {
  return std::string(kRecordedTracePrefix) + std::string(nameOf(channel));
}

// The rest after the prefix must equal a name exactly, case included: "recorded.heading" gives
// heading, while "recorded.Heading" and a bare "recorded." give none.
std::optional<RecordedLapChannel> recordedChannelForTraceId(std::string_view traceId) {
  if (!traceId.starts_with(kRecordedTracePrefix)) return std::nullopt;
  const auto name = traceId.substr(kRecordedTracePrefix.size());
  for (std::size_t i = 0; i < kRecordedLapChannelNames.size(); ++i) {
    if (kRecordedLapChannelNames[i] == name) return static_cast<RecordedLapChannel>(i);
  }
  return std::nullopt;
}

// Makes a readable label from the part after the last dot: "ecu.oil_temp" becomes "oil temp".
std::string overlayExtraChannelLabel(std::string_view traceId) {
  auto tail = traceId;
  const auto dot = traceId.rfind('.');
  // With no dot, or with a dot at the very end, the whole id is used, so "abc." does not shrink to
  // nothing.
  if (dot != std::string_view::npos && dot + 1 < traceId.size()) tail = traceId.substr(dot + 1);
  std::string spaced(tail);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  const auto label = trimAsciiWhitespace(spaced);
  // A tail of only underscores or blanks trims to nothing; "a._" then comes back as the full id,
  // so the label is empty only for an empty id.
  return label.empty() ? std::string(traceId) : std::string(label);
}

}  // namespace quorvane
