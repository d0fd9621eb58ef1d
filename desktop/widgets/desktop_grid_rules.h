#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

// The arithmetic of the data grid (sorting, compact mode, column slots), kept
// apart from the widgets so that it can be checked case by case.
namespace quorvane::desktop {

// The sort a grid shows in its header: a column and a direction. Pages keep it
// and advance it with clicked() when a heading is clicked.
template <class Column>
struct DesktopGridSort {
  Column column{};
  bool ascending = true;

  // The same column flips the direction (the flag is then ignored); another
  // column starts with the given direction.
  DesktopGridSort clicked(Column other, bool ascendingIfNew) const {
    if (other == column) return {column, !ascending};
    return {other, ascendingIfNew};
  }

  friend bool operator==(const DesktopGridSort&, const DesktopGridSort&) = default;
};

// The order of n items under before(i, j) ("i goes strictly before j"): a merge
// sort that only ever touches indices below n, so a comparison that is not a
// strict weak order (NaN) gives some permutation rather than a read past the end.
template <class Before>
std::vector<std::size_t> desktopGridSortOrder(std::size_t n, Before before) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::vector<std::size_t> scratch(n);
  // Bottom-up: every loop is bounded by the run ends, whatever before() answers.
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = lo + width < n ? lo + width : n;
      const std::size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) scratch[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
      while (i < mid) scratch[k++] = order[i++];
      while (j < hi) scratch[k++] = order[j++];
    }
    order.swap(scratch);
  }
  return order;
}

// Sorts rows by the sort's column. compare answers a negative, zero or positive
// number for the ascending order of two items in a column; isMissing says an
// item has no value there. Missing values trail in both directions, and items
// that compare equal keep their input order.
template <class Item, class Column>
std::vector<Item> sortDesktopGridRows(
    const std::vector<Item>& rows, const DesktopGridSort<Column>& sort,
    const std::type_identity_t<std::function<int(Column, const Item&, const Item&)>>& compare,
    const std::type_identity_t<std::function<bool(Column, const Item&)>>& isMissing = {}) {
  std::vector<char> missing(rows.size(), 0);
  if (isMissing) {
    for (std::size_t i = 0; i < rows.size(); ++i) missing[i] = isMissing(sort.column, rows[i]) ? 1 : 0;
  }
  const auto order = desktopGridSortOrder(rows.size(), [&](std::size_t a, std::size_t b) {
    if (missing[a] != missing[b]) return missing[b] != 0;
    if (missing[a] == 0) {
      const int c = compare(sort.column, rows[a], rows[b]);
      if (c != 0) return sort.ascending ? c < 0 : c > 0;
    }
    return a < b;
  });
  std::vector<Item> sorted;
  sorted.reserve(rows.size());
  for (std::size_t i : order) sorted.push_back(rows[i]);
  return sorted;
}

// Whether a grid of availableWidth is compact: its width over the text scale is
// below the compact width (widths in unscaled pixels).
bool isDesktopGridCompact(double availableWidth, double textScale, double compactWidth);

// How one column takes its share of a row.
struct DesktopGridColumnMeasure {
  std::optional<double> width;  // fixed; flex is then not used
  int flex = 1;
  std::optional<int> compactFlex;
  bool hideWhenCompact = false;
};

struct DesktopGridSlot {
  bool shown = true;
  double start = 0;  // from the row's start edge
  double width = 0;
};

// The slots of the columns in a row of rowWidth (the trailing box already taken
// off): fixed columns get their width, the others share what is left by flex
// (compact flex in compact mode); hidden columns get an empty slot.
std::vector<DesktopGridSlot> desktopGridColumnSlots(const std::vector<DesktopGridColumnMeasure>& columns, bool compact,
                                                    double rowWidth);

}  // namespace quorvane::desktop
