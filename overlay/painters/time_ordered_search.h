#pragma once

// Binary searches over lists kept in rising time order, for the trace painters.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/features/samples/domain/sample_interpolation.h"

namespace quorvane::video_overlay {

// The first index whose item's time is at least `time`; the list's length when there is none.
template <typename Item, typename TimeOf>
std::size_t firstIndexAtOrAfter(const std::vector<Item>& items, std::int64_t time, TimeOf timeOf) {
  return samples::lowerBoundIndex(items.size(), [&](std::size_t i) { return timeOf(items[i]) < time; });
}

// The first index whose item's time is greater than `time`; the list's length when there is none.
template <typename Item, typename TimeOf>
std::size_t firstIndexAfter(const std::vector<Item>& items, std::int64_t time, TimeOf timeOf) {
  return samples::lowerBoundIndex(items.size(), [&](std::size_t i) { return timeOf(items[i]) <= time; });
}

}  // namespace quorvane::video_overlay
