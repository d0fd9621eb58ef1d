#pragma once

// JSON form of GpsTimeCalibration: {"source", "startedAtAheadOfUtcMs", "uncertaintyMs", then
// "sampleCount", "gpsMinusUtcSeconds" and "platform" only when set}.

#include <optional>

#include "core/features/gps/domain/gps_time_calibration.h"
#include "core/platform/json/json_value.h"

namespace quorvane {

Json gpsTimeCalibrationToJson(const GpsTimeCalibration& calibration);

// None unless the value is an object with a known "source" and numeric "startedAtAheadOfUtcMs"
// and "uncertaintyMs" (numbers are rounded to whole milliseconds).
std::optional<GpsTimeCalibration> gpsTimeCalibrationFromJson(const Json& value);

}  // namespace quorvane
