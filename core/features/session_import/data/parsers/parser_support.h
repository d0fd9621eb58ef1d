#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/features/session_import/domain/import_units.h"

namespace quorvane::session_import {

// Epoch seconds beyond this (about 275,000 years) are no real time stamp.
inline constexpr double kLargestEpochSeconds = 8.64e12;

// The first candidate that holds a value.
inline std::optional<int> firstPresent(std::initializer_list<std::optional<int>> candidates) {
  for (const auto& candidate : candidates) {
    if (candidate) return candidate;
  }
  return std::nullopt;
}

// A reading rounded to a whole number; absent when missing or out of range.
inline std::optional<int> roundedReading(std::optional<double> value) {
  if (!value) return std::nullopt;
  return roundedToInt(*value);
}

}  // namespace quorvane::session_import
