#pragma once

#include "core/features/cloud/domain/cloud_value.h"
#include "core/platform/json/json_value.h"

namespace quorvane::cloud {

// A stored value in the JSON form that the JSON codecs read: integers stay integers, maps keep their
// order, a timestamp becomes its UTC ISO-8601 text and an unstamped server-time marker null.
Json cloudValueToJson(const CloudValue& value);

}  // namespace quorvane::cloud
