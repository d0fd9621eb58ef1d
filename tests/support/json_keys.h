#pragma once

#include <string>
#include <vector>

#include "core/platform/json/json_value.h"

namespace quorvane::testing {

// The keys of a JSON object in their written order.
inline std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

}  // namespace quorvane::testing
