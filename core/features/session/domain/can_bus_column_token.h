#pragma once

#include <string_view>

namespace quorvane::session {

// A can_bus.csv column token split into its channel key and unit: "oil_pressure(bar)" is key oil_pressure
// with unit bar. The unit is the text inside the last "(" when that "(" is not the first character and the
// token ends with ")"; any other token is all key, with an empty unit.
struct CanBusColumnToken {
  std::string_view key;
  std::string_view unit;

  static CanBusColumnToken parse(std::string_view token) {
    const size_t open = token.rfind('(');
    if (open == std::string_view::npos || open == 0 || !token.ends_with(')')) return {token, {}};
    return {token.substr(0, open), token.substr(open + 1, token.size() - open - 2)};
  }
};

}  // namespace quorvane::session
