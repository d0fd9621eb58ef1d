/*
 * Converts clock sources to their stored names and back, and supplies the calibration assumed when
 * none was recorded.
 */
#include "core/features/gps/domain/gps_time_calibration.h"

namespace quorvane {

std::string_view storageValueOf(GpsTimeCalibrationSource source) {
  switch (source) {
    case GpsTimeCalibrationSource::phoneGnss: return "phoneGnss";
    case GpsTimeCalibrationSource::networkTime: return "networkTime";
    case GpsTimeCalibrationSource::systemClock: return "systemClock";
  }
  return "systemClock";
}

std::optional<GpsTimeCalibrationSource> gpsTimeCalibrationSourceFromStorageValue(std::string_view text) {
  // Compares against storageValueOf, so both directions share one spelling. A new source must also
  // join this list, or its stored text reads back as none.
  for (const auto source : {GpsTimeCalibrationSource::phoneGnss, GpsTimeCalibrationSource::networkTime,
                            GpsTimeCalibrationSource::systemClock}) {
    if (storageValueOf(source) == text) return source;
  }
  return std::nullopt;
}

const GpsTimeCalibration& GpsTimeCalibration::inferredDefault() {
  // Filled by position, so the order of the struct's fields matters: 0 ms ahead of UTC, 40 ms
  // uncertainty, and a final true that keeps it unequal to a recorded calibration with the same
  // numbers.
  static const GpsTimeCalibration kInferred{GpsTimeCalibrationSource::systemClock, 0, 40, std::nullopt,
                                            std::nullopt, std::string("ios"), true};
  return kInferred;
}

}  // namespace quorvane
