#pragma once

// Shared mechanics of the compact sample columns: the growth rules of builder
// storage, range copies and the sorted row sets that mark exceptional rows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::samples::column_detail {

// Builders never allocate fewer rows than this.
inline constexpr std::size_t kMinimumCapacity = 16;

inline std::size_t raisedCapacityHint(std::size_t hint) { return std::max(hint, kMinimumCapacity); }

// Capacity of the first allocation, made when the first non-null value arrives
// after `rowsBefore` null rows.
inline std::size_t firstCapacity(std::size_t hint, std::size_t rowsBefore) {
  return rowsBefore < hint ? hint : rowsBefore + kMinimumCapacity;
}

// Storage grows by half plus 16 rows, so appends stay amortised constant time.
inline std::size_t grownCapacity(std::size_t capacity) { return capacity + capacity / 2 + kMinimumCapacity; }

template <typename T>
constexpr T nullCode() {
  return std::numeric_limits<T>::min();
}

// Storage of the given capacity whose first `rows` entries are missing values.
template <typename T>
std::vector<T> nullFilled(std::size_t capacity, std::size_t rows) {
  std::vector<T> storage(capacity);
  std::fill_n(storage.begin(), rows, nullCode<T>());
  return storage;
}

// Scaled real storage marks negative zero with the code just above the null code.
template <typename T>
constexpr T negativeZeroCode() {
  return static_cast<T>(std::numeric_limits<T>::min() + 1);
}

template <typename T>
void growTo(std::vector<T>& storage, std::size_t capacity) {
  storage.resize(capacity);
}

// Copies rows start … end − 1 into an array of exactly that length.
template <typename T>
std::vector<T> copyRange(const std::vector<T>& storage, std::size_t start, std::size_t end) {
  return std::vector<T>(storage.begin() + static_cast<std::ptrdiff_t>(start),
                        storage.begin() + static_cast<std::ptrdiff_t>(end));
}

// Hands storage over trimmed to the row count.
template <typename T>
std::vector<T> trimmed(std::vector<T>&& storage, std::size_t rowCount) {
  if (storage.size() == rowCount) return std::move(storage);
  std::vector<T> exact(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(rowCount));
  storage = {};
  return exact;
}

inline bool containsRow(const std::vector<std::size_t>& sortedRows, std::size_t row) {
  return std::binary_search(sortedRows.begin(), sortedRows.end(), row);
}

// The members of a sorted row set inside [start, end), renumbered from start.
inline std::vector<std::size_t> sliceRows(const std::vector<std::size_t>& sortedRows, std::size_t start,
                                          std::size_t end) {
  std::vector<std::size_t> result;
  auto first = std::lower_bound(sortedRows.begin(), sortedRows.end(), start);
  auto last = std::lower_bound(first, sortedRows.end(), end);
  result.reserve(static_cast<std::size_t>(last - first));
  for (auto it = first; it != last; ++it) result.push_back(*it - start);
  return result;
}

inline void checkSliceRange(std::size_t start, std::size_t end, std::size_t rowCount) {
  if (start > end || end > rowCount) {
    throw std::out_of_range("Invalid row range " + std::to_string(start) + " … " + std::to_string(end) + " of " +
                            std::to_string(rowCount) + " rows.");
  }
}

inline void checkRow(std::size_t row, std::size_t rowCount) {
  if (row >= rowCount) {
    throw std::out_of_range("Row " + std::to_string(row) + " is outside " + std::to_string(rowCount) + " rows.");
  }
}

}  // namespace quorvane::samples::column_detail
