#pragma once

// An optional number in the space of the number itself: one value of the type stands for "absent". Rows
// held by the million (parsed logger rows) carry a dozen optional readings each; std::optional<double>
// takes 16 bytes where the double takes 8. Reads like std::optional: has_value, *, value, value_or, reset,
// comparison with values, std::nullopt and std::optional, and it converts to std::optional<T>.
//
// double: absent is one signalling NaN bit pattern that arithmetic never produces; a present NaN of that
// exact pattern is stored as the ordinary quiet NaN, so every present value, NaN included, stays present.
// int: absent is the lowest int, which no reading stored this way takes (storing it stores absent).
// A value is held at 4-byte alignment at most, so a row of them packs without padding between the fields.

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorvane {

template <typename T>
struct CompactOptionalMarker;

template <>
struct CompactOptionalMarker<double> {
  static constexpr std::uint64_t kAbsentBits = 0x7FF4'0000'0A85'E0B1ull;
  static constexpr double absent() { return std::bit_cast<double>(kAbsentBits); }
  static constexpr bool isAbsent(double stored) { return std::bit_cast<std::uint64_t>(stored) == kAbsentBits; }
  static constexpr double present(double value) {
    return isAbsent(value) ? std::numeric_limits<double>::quiet_NaN() : value;
  }
};

template <>
struct CompactOptionalMarker<int> {
  static constexpr int absent() { return std::numeric_limits<int>::min(); }
  static constexpr bool isAbsent(int stored) { return stored == absent(); }
  static constexpr int present(int value) { return value; }
};

template <typename T>
class CompactOptional {
  using Marker = CompactOptionalMarker<T>;
  using Storage = std::conditional_t<(alignof(T) > 4), std::array<std::uint32_t, sizeof(T) / 4>, T>;
  static_assert(sizeof(Storage) == sizeof(T));

  static constexpr Storage store(T value) noexcept { return std::bit_cast<Storage>(value); }
  constexpr T load() const noexcept { return std::bit_cast<T>(stored_); }

 public:
  using value_type = T;

  constexpr CompactOptional() noexcept : stored_(store(Marker::absent())) {}
  constexpr CompactOptional(std::nullopt_t) noexcept : stored_(store(Marker::absent())) {}
  constexpr CompactOptional(T value) noexcept : stored_(store(Marker::present(value))) {}
  constexpr CompactOptional(const std::optional<T>& value) noexcept
      : stored_(store(value ? Marker::present(*value) : Marker::absent())) {}

  constexpr bool has_value() const noexcept { return !Marker::isAbsent(load()); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  // Unchecked, as std::optional's: only for a present value.
  constexpr T operator*() const noexcept { return load(); }
  constexpr T value() const {
    if (!has_value()) throw std::bad_optional_access();
    return load();
  }
  template <typename U>
  constexpr T value_or(U&& fallback) const {
    return has_value() ? load() : static_cast<T>(std::forward<U>(fallback));
  }
  constexpr void reset() noexcept { stored_ = store(Marker::absent()); }
  constexpr void emplace(T value) noexcept { stored_ = store(Marker::present(value)); }

  constexpr operator std::optional<T>() const noexcept {
    return has_value() ? std::optional<T>(load()) : std::nullopt;
  }

  friend constexpr bool operator==(const CompactOptional& a, const CompactOptional& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || a.load() == b.load();
  }
  friend constexpr bool operator==(const CompactOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend constexpr bool operator==(const CompactOptional& a, const std::optional<T>& b) noexcept {
    return a == CompactOptional(b);
  }
  template <typename U>
    requires std::is_arithmetic_v<U>
  friend constexpr bool operator==(const CompactOptional& a, const U& b) noexcept {
    return a.has_value() && a.load() == b;
  }

 private:
  Storage stored_;
};

}  // namespace quorvane
