#pragma once

#include <concepts>
#include <cstddef>

namespace quorvane::testing {

// Whether a list type offers any change to its elements. The row lists of
// loaded tables must not: a caller cannot even write the change.
template <typename List, typename Sample>
concept ChangeableList = requires(List& list, Sample sample, std::size_t i) {
  list.add(sample);
}
|| requires(List& list, Sample sample, std::size_t i) { list.set(i, sample); }
|| requires(List& list, Sample sample, std::size_t i) { list.insert(i, sample); }
|| requires(List& list, std::size_t i) { list.removeAt(i); }
|| requires(List& list) { list.clear(); }
|| requires(List& list, std::size_t i) { list.resize(i); }
|| requires(List& list) {
  list.sort([](const Sample&, const Sample&) { return false; });
};

}  // namespace quorvane::testing
