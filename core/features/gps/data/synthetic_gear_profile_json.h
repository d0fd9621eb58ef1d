#pragma once

// JSON form of SyntheticGearProfile (schema version 2): {"schemaVersion": 2, "rpmPerKphByGear":
// {gear text: ratio}, "sampleCountsByGear": {gear text: n}, "sessionCountsByGear": {gear text: n}}.
// The reader also takes the list form {"schemaVersion": 2, "gears": [{"g", "r", "s", "n"}]}.

#include "core/features/gps/domain/synthetic_gear_profile.h"
#include "core/platform/json/json_value.h"

namespace quorvane {

Json syntheticGearProfileToJson(const SyntheticGearProfile& profile);

// The normalised profile for `gearCount` gears; the empty profile when the value is not an object
// of schema version 2.
SyntheticGearProfile syntheticGearProfileFromJson(const Json& value, int gearCount);

}  // namespace quorvane
