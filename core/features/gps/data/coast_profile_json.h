#pragma once

// JSON form of CoastProfile (schema version 2): {"schemaVersion": 2, "decelBucketCountsBySpeedBin":
// {bin text: {bucket text: count}}}. With `acceptLegacy` the reader ignores the version and also
// takes the older {"decelBucketCounts": [{"b": bin, "n": [count by bucket]}]}.

#include "core/features/gps/domain/coast_profile.h"
#include "core/platform/json/json_value.h"

namespace quorvane {

Json coastProfileToJson(const CoastProfile& profile);

// The empty profile when the value cannot be read.
CoastProfile coastProfileFromJson(const Json& value, bool acceptLegacy = false);

}  // namespace quorvane
