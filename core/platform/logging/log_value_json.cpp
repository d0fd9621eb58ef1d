/*
 * Converts a log value to JSON by recursion, one case per kind. A map such as {sizes: [1, NaN]}
 * becomes {"sizes": [1, null]}.
 */
#include "core/platform/logging/log_value_json.h"

#include <cmath>

namespace quorvane {

Json logValueToJson(const LogValue& value) {
  switch (value.kind()) {
    case LogValue::Kind::Null:
      return nullptr;
    case LogValue::Kind::Bool:
      return *value.getIf<bool>();
    case LogValue::Kind::Int:
      return *value.getIf<std::int64_t>();
    case LogValue::Kind::Double: {
      // JSON holds no NaN or infinity; null keeps the entry writable.
      const double d = *value.getIf<double>();
      return std::isfinite(d) ? Json(d) : Json(nullptr);
    }
    case LogValue::Kind::String:
      return *value.asString();
    case LogValue::Kind::List: {
      // Starts as an explicit array, so an empty list gives [] rather than null.
      Json out = Json::array();
      for (const auto& item : *value.asList()) out.push_back(logValueToJson(item));
      return out;
    }
    case LogValue::Kind::Map: {
      // Likewise, an empty map gives {}.
      Json out = Json::object();
      for (const auto& [key, item] : *value.asMap()) out[key] = logValueToJson(item);
      return out;
    }
  }
  return nullptr;
}

}  // namespace quorvane
