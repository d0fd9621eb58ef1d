#pragma once

#include <string_view>
#include <vector>

namespace quorvane {

// The fields of `text` between separators, empty ones included: "a,,b" has three and "" has one.
// The views point into `text`.
inline std::vector<std::string_view> splitFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(separator, from);
    if (at == std::string_view::npos) {
      fields.push_back(text.substr(from));
      return fields;
    }
    fields.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

}  // namespace quorvane
