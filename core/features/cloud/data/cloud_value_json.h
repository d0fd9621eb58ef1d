#pragma once

#include "core/features/cloud/domain/cloud_value.h"
#include "core/platform/json/json_value.h"

namespace quorvane::cloud {

// A stored value in the JSON form that the JSON codecs read: integers stay integers, maps keep their
// order, a timestamp becomes its UTC ISO-8601 text and an unstamped server-time marker null.
Json cloudValueToJson(const CloudValue& value);

// A JSON value as the document store keeps it: integers stay integers, other numbers doubles, objects
// maps in their key order. Text stays text (a date written as text is read back by the time readers).
CloudValue cloudValueFromJson(const Json& value);

}  // namespace quorvane::cloud
