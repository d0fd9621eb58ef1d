#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// How the recording phone set its clock against UTC. Stored by name.
enum class GpsTimeCalibrationSource { phoneGnss, networkTime, systemClock };

std::string_view storageValueOf(GpsTimeCalibrationSource source);
// The source whose stored text equals the given text; none for any other text.
std::optional<GpsTimeCalibrationSource> gpsTimeCalibrationSourceFromStorageValue(std::string_view text);

// Calibration of a GPS receiver's time against UTC, recorded with a session's GPS stream.
struct GpsTimeCalibration {
  GpsTimeCalibrationSource source = GpsTimeCalibrationSource::systemClock;
  // How far the phone's wall clock was ahead of UTC at session start (negative when behind).
  std::int64_t startedAtAheadOfUtcMs = 0;
  std::int64_t uncertaintyMs = 0;
  std::optional<std::int64_t> sampleCount;
  // GPS time minus UTC (leap seconds) known to the phone.
  std::optional<std::int64_t> gpsMinusUtcSeconds;
  std::optional<std::string> platform;
  // True only for the inferred default; never stored.
  bool calibrationInferred = false;

  // What a recorded iPhone session without a stored calibration is assumed to have had.
  static const GpsTimeCalibration& inferredDefault();

  bool operator==(const GpsTimeCalibration&) const = default;
};

}  // namespace quorvane
