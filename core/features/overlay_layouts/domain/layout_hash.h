#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace quorvane::overlay_layouts {

// Folds field hashes into one (the boost::hash_combine mix), for the layout values' hash codes.
class LayoutHash {
 public:
  template <typename T>
  LayoutHash& add(const T& value) {
    if constexpr (std::is_enum_v<T>) {
      mix(std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value)));
    } else if constexpr (std::is_floating_point_v<T>) {
      // 0.0 and -0.0 are equal, so they hash alike.
      mix(value == 0 ? 0 : std::hash<T>{}(value));
    } else {
      mix(std::hash<T>{}(value));
    }
    return *this;
  }

  template <typename T>
  LayoutHash& add(const std::optional<T>& value) {
    if (!value) return add(0);
    return add(1).add(*value);
  }

  std::size_t value() const { return seed_; }

 private:
  void mix(std::size_t h) { seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }
  std::size_t seed_ = 0;
};

}  // namespace quorvane::overlay_layouts
