#pragma once

#include "core/platform/json/json_value.h"
#include "core/platform/logging/log_value.h"

namespace quorvane {

// The JSON form of a field value: lists and maps keep their order; a real that
// JSON cannot hold (NaN, infinity) becomes null.
Json logValueToJson(const LogValue& value);

}  // namespace quorvane
