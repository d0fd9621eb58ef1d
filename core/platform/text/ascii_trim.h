#pragma once

#include <string_view>

namespace quorvane {

// The text without the ASCII white space (space, tab, line feed, carriage return, vertical tab,
// form feed) at either end. The view points into `text`.
constexpr std::string_view trimAsciiWhitespace(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

}  // namespace quorvane
