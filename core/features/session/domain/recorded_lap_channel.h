#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/samples/domain/session_telemetry_sample.h"

namespace quorvane {

// The recorded channels that lap charts and overlays can show as extra traces. The first 21 come
// from OBD samples, the last three from GPS samples. Each name travels as text in trace ids
// ("recorded.oilTemperature") and label maps, so names and order are fixed.
enum class RecordedLapChannel {
  coolantTemperature,
  intakeAirTemperature,
  ambientAirTemperature,
  oilTemperature,
  batteryVoltage,
  engineLoad,
  fuelLevel,
  fuelRate,
  manifoldPressure,
  manifoldRelativePressure,
  barometricPressure,
  massAirFlow,
  timingAdvance,
  tyrePressureFl,
  tyrePressureFr,
  tyrePressureRl,
  tyrePressureRr,
  tyreTemperatureFl,
  tyreTemperatureFr,
  tyreTemperatureRl,
  tyreTemperatureRr,
  altitude,
  heading,
  yawRate,
};

inline constexpr std::size_t kRecordedLapChannelCount = 24;
// Every channel in declaration order.
extern const std::array<RecordedLapChannel, kRecordedLapChannelCount> kRecordedLapChannels;

// "coolantTemperature", …: the enumeration name.
std::string_view nameOf(RecordedLapChannel channel);
// "°C", "kPa", …: the unit of the channel's values.
std::string_view unitOf(RecordedLapChannel channel);

// The channel's value in an OBD sample; none for the three GPS channels. Relative manifold
// pressure is the plausible reported value, else MAP minus baro.
std::optional<double> read(RecordedLapChannel channel, const samples::SessionTelemetrySample& sample);
// The channel's value in a GPS sample: altitude, heading and yaw rate; none for the others.
std::optional<double> readGps(RecordedLapChannel channel, const samples::SessionGpsSample& sample);

// "recorded.<name>": the id an extra trace of the channel travels under.
std::string recordedTraceSeriesId(RecordedLapChannel channel);

// The channel of a trace id "recorded.<name>", the name compared exactly; none for any other id.
std::optional<RecordedLapChannel> recordedChannelForTraceId(std::string_view traceId);

// A readable label made from an extra channel's trace id: the part after its last "." (the whole
// id when there is none or the dot ends the id), underscores as spaces, trimmed; the whole id when
// that leaves nothing ("can.oil_pressure" → "oil pressure").
std::string overlayExtraChannelLabel(std::string_view traceId);

}  // namespace quorvane
