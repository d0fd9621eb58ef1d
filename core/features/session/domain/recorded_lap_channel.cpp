#include "core/features/session/domain/recorded_lap_channel.h"

#include <algorithm>

#include "core/platform/text/ascii_trim.h"

namespace quorvane {

namespace {

constexpr std::string_view kRecordedTracePrefix = "recorded.";

constexpr std::array<std::string_view, kRecordedLapChannelCount> kRecordedLapChannelNames{
    "coolantTemperature", "intakeAirTemperature", "ambientAirTemperature", "oilTemperature",
    "batteryVoltage",     "engineLoad",           "fuelLevel",             "fuelRate",
    "manifoldPressure",   "manifoldRelativePressure", "barometricPressure", "massAirFlow",
    "timingAdvance",      "tyrePressureFl",       "tyrePressureFr",        "tyrePressureRl",
    "tyrePressureRr",     "tyreTemperatureFl",    "tyreTemperatureFr",     "tyreTemperatureRl",
    "tyreTemperatureRr",  "altitude",             "heading",               "yawRate",
};

constexpr std::array<RecordedLapChannel, kRecordedLapChannelCount> allRecordedLapChannels() {
  std::array<RecordedLapChannel, kRecordedLapChannelCount> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<RecordedLapChannel>(i);
  return all;
}

}  // namespace

const std::array<RecordedLapChannel, kRecordedLapChannelCount> kRecordedLapChannels = allRecordedLapChannels();

std::string_view nameOf(RecordedLapChannel channel) {
  return kRecordedLapChannelNames[static_cast<std::size_t>(channel)];
}

std::optional<RecordedLapChannel> recordedChannelForTraceId(std::string_view traceId) {
  if (!traceId.starts_with(kRecordedTracePrefix)) return std::nullopt;
  const auto name = traceId.substr(kRecordedTracePrefix.size());
  for (std::size_t i = 0; i < kRecordedLapChannelNames.size(); ++i) {
    if (kRecordedLapChannelNames[i] == name) return static_cast<RecordedLapChannel>(i);
  }
  return std::nullopt;
}

std::string overlayExtraChannelLabel(std::string_view traceId) {
  auto tail = traceId;
  const auto dot = traceId.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < traceId.size()) tail = traceId.substr(dot + 1);
  std::string spaced(tail);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  const auto label = trimAsciiWhitespace(spaced);
  return label.empty() ? std::string(traceId) : std::string(label);
}

}  // namespace quorvane
