/*
 * Converts a GPS time calibration to JSON and back. Source, offset and uncertainty are required
 * when reading, and the remaining fields are optional in both directions.
 */
#include "core/features/gps/data/gps_time_calibration_json.h"

namespace quorvane {

Json gpsTimeCalibrationToJson(const GpsTimeCalibration& calibration) {
  Json json = Json::object();
  json["source"] = std::string(storageValueOf(calibration.source));
  json["startedAtAheadOfUtcMs"] = calibration.startedAtAheadOfUtcMs;
  json["uncertaintyMs"] = calibration.uncertaintyMs;
  // Absent optionals are left out, not written as null, so they are absent again when read.
  if (calibration.sampleCount) json["sampleCount"] = *calibration.sampleCount;
  if (calibration.gpsMinusUtcSeconds) json["gpsMinusUtcSeconds"] = *calibration.gpsMinusUtcSeconds;
  if (calibration.platform) json["platform"] = *calibration.platform;
  return json;
}

std::optional<GpsTimeCalibration> gpsTimeCalibrationFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* sourceText = jsonText(jsonMemberOrNull(value, "source"));
  if (sourceText == nullptr) return std::nullopt;
  const auto source = gpsTimeCalibrationSourceFromStorageValue(*sourceText);
  const auto ahead = jsonRoundedNumber(jsonMemberOrNull(value, "startedAtAheadOfUtcMs"));
  const auto uncertainty = jsonRoundedNumber(jsonMemberOrNull(value, "uncertaintyMs"));
  // Without a known source or either number there is no usable calibration, so the whole value is
  // refused and no default is filled in.
  if (!source || !ahead || !uncertainty) return std::nullopt;
  GpsTimeCalibration calibration;
  calibration.source = *source;
  calibration.startedAtAheadOfUtcMs = *ahead;
  calibration.uncertaintyMs = *uncertainty;
  // An optional field that cannot be read stays empty and does not cost the rest of the
  // calibration.
  calibration.sampleCount = jsonRoundedNumber(jsonMemberOrNull(value, "sampleCount"));
  calibration.gpsMinusUtcSeconds = jsonRoundedNumber(jsonMemberOrNull(value, "gpsMinusUtcSeconds"));
  if (const std::string* platform = jsonText(jsonMemberOrNull(value, "platform"))) {
    calibration.platform = *platform;
  }
  return calibration;
}

}  // namespace quorvane
