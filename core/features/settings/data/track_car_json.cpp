/*
 * Converts a garage car to and from JSON. Reading insists on an id and a name, then replaces
 * unusable numbers with defaults, so a car with a damaged rev limit or gear count still loads.
 */
#include "core/features/settings/data/track_car_json.h"

#include "core/features/gps/data/coast_profile_json.h"
#include "core/features/gps/data/synthetic_gear_profile_json.h"
#include "core/features/session/data/session_recording_codec.h"

namespace quorvane::settings {

namespace {

std::int64_t maxRpmFrom(const Json& value) {
  // A rev limit that rounds to zero would leave every rpm scale without a range, so it counts as
  // unusable like any other value at or below zero.
  const auto rounded = jsonRoundedNumber(value);
  // For example, 0.4 rounds to 0 and gives the default, while 0.6 rounds to 1 and is kept.
  return rounded && *rounded > 0 ? *rounded : TrackCar::kDefaultMaxRpm;
}

int forwardGearCountFrom(const Json& value) {
  const auto rounded = jsonRoundedNumber(value);
  // Counts outside the range are not clamped: 12 gives the default, not the maximum of 10. The
  // check also makes the narrowing to int below lossless.
  if (!rounded || *rounded < TrackCar::kMinForwardGearCount || *rounded > TrackCar::kMaxForwardGearCount) {
    return TrackCar::kDefaultForwardGearCount;
  }
  return static_cast<int>(*rounded);
}

}  // namespace

Json trackCarToJson(const TrackCar& car) {
  Json json = Json::object();
  json["id"] = car.id;
  json["name"] = car.name;
  json["maxRpm"] = car.maxRpm;
  json["forwardGearCount"] = car.forwardGearCount;
  json["vehicleType"] = std::string(nameOf(car.vehicleType));
  json["syntheticGearProfile"] = syntheticGearProfileToJson(car.syntheticGearProfile);
  json["coastProfile"] = coastProfileToJson(car.coastProfile);
  return json;
}

std::optional<TrackCar> trackCarFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* id = jsonText(jsonMemberOrNull(value, "id"));
  const std::string* name = jsonText(jsonMemberOrNull(value, "name"));
  if (id == nullptr || name == nullptr) return std::nullopt;

  TrackCar car;
  car.id = *id;
  car.name = *name;
  car.maxRpm = maxRpmFrom(jsonMemberOrNull(value, "maxRpm"));
  car.forwardGearCount = forwardGearCountFrom(jsonMemberOrNull(value, "forwardGearCount"));
  car.vehicleType = session::vehicleTypeFromJson(jsonMemberOrNull(value, "vehicleType"));
  // The profile is read against the gear count already settled above, so `forwardGearCount` must
  // be assigned first; in the other order the profile would be read against the struct's initial
  // count.
  car.syntheticGearProfile =
      syntheticGearProfileFromJson(jsonMemberOrNull(value, "syntheticGearProfile"), car.forwardGearCount);
  car.coastProfile = coastProfileFromJson(jsonMemberOrNull(value, "coastProfile"), /*acceptLegacy=*/false);
  return car;
}

}  // namespace quorvane::settings
