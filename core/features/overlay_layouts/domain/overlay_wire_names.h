#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane::overlay_layouts {

// Layout enumerations are stored by their names: each enum keeps its names in declaration order and
// reads them back by exact, case-sensitive match.
template <typename E, std::size_t N>
constexpr std::string_view wireNameIn(const std::array<std::string_view, N>& names, E value) {
  return names[static_cast<std::size_t>(value)];
}

template <typename E, std::size_t N>
constexpr std::optional<E> enumFromWireName(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace quorvane::overlay_layouts
