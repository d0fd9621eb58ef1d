#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane::settings {

// The enumeration value whose name, listed in value order, equals the text exactly; none when the
// text is missing or names no value. Stored settings are matched this way, case and all.
template <typename Enum, std::size_t N>
std::optional<Enum> enumByExactName(const std::array<std::string_view, N>& names, std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == *text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace quorvane::settings
