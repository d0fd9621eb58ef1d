#pragma once

// JSON form of a garage car: {"id", "name", "maxRpm", "forwardGearCount", "vehicleType",
// "syntheticGearProfile", "coastProfile"}, written in that order with both profiles always present.

#include <optional>

#include "core/features/settings/domain/track_car.h"
#include "core/platform/json/json_value.h"

namespace quorvane::settings {

Json trackCarToJson(const TrackCar& car);

// None when the value is not an object or its "id" or "name" is not text (an empty id is accepted).
// Unusable numbers fall back to the defaults: "maxRpm" must be a finite number whose nearest integer
// is above 0, "forwardGearCount" a finite number whose nearest integer lies in 1…10; text holding a
// number does not count.
std::optional<TrackCar> trackCarFromJson(const Json& value);

}  // namespace quorvane::settings
