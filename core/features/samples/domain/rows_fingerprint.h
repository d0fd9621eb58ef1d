#pragma once

// A 64-bit fingerprint of sample values, for keeping what is worked out over a session's rows between
// openings: two loads of the same rows give the same fingerprint, rows that differ anywhere almost surely
// another. One 64-bit word at a time (multiply, rotate, multiply, as the 64-bit xxHash rounds do), so that a
// whole session's columns hash in a fraction of the time a byte-wise hash takes. Not for anything stored:
// the value may change from one build to the next.

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane::samples {

class RowsFingerprint {
 public:
  void add(std::uint64_t word) {
    hash_ += word * kPrime2;
    hash_ = std::rotl(hash_, 31) * kPrime1;
  }
  void add(std::int64_t value) { add(static_cast<std::uint64_t>(value)); }
  void add(double value) { add(std::bit_cast<std::uint64_t>(value)); }
  void add(bool value) { add(static_cast<std::uint64_t>(value ? 1 : 0)); }
  // Absent and present values never meet: the presence is a word of its own.
  template <typename T>
  void add(const std::optional<T>& value) {
    add(value.has_value());
    if (value) add(*value);
  }
  // The count first, so that a value moved from one list to the next changes the fingerprint.
  template <typename T>
  void addAll(std::span<const T> values) {
    add(static_cast<std::uint64_t>(values.size()));
    for (const auto& value : values) add(value);
  }
  template <typename T>
  void addAll(const std::vector<T>& values) {
    addAll(std::span<const T>(values));
  }

  std::uint64_t value() const {
    std::uint64_t h = hash_;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
  }

 private:
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
  std::uint64_t hash_ = 0x27D4EB2F165667C5ull;
};

}  // namespace quorvane::samples
