#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace quorvane::samples {

// N column builders, each made with the same capacity hint (builders are not
// default-constructible, so the array is built from an index pack).
template <typename Builder, std::size_t N, std::size_t... I>
std::array<Builder, N> makeColumnBuilders([[maybe_unused]] std::size_t capacityHint, std::index_sequence<I...>) {
  return {{((void)I, Builder(capacityHint))...}};
}

template <typename Builder, std::size_t N>
std::array<Builder, N> makeColumnBuilders(std::size_t capacityHint) {
  return makeColumnBuilders<Builder, N>(capacityHint, std::make_index_sequence<N>());
}

}  // namespace quorvane::samples
