/*
 * Implements the stored form of optional real numbers: construction over one of four array types,
 * bulk decoding, slicing and replacement. Slicing copies codes unchanged, while replacing decodes
 * each row and builds a new column from the values.
 */
#include "core/features/samples/domain/sample_double_column.h"

#include <algorithm>
#include <type_traits>

#include "core/features/samples/domain/sample_double_column_builder.h"

namespace quorvane::samples {

// Member order matters: the data pointer is taken after the storage has moved in, and the view,
// built last, points into this object. The kind is the variant's index, so the order of the
// alternatives must match the enum.
SampleDoubleColumn::SampleDoubleColumn(Storage storage, double scale, std::vector<std::size_t> exceptionalRows)
    : storage_(std::move(storage)),
      data_(std::visit([](const auto& v) -> const void* { return v.data(); }, storage_)),
      kind_(static_cast<SampleDoubleStorageKind>(storage_.index())),
      scale_(scale),
      exceptionalRows_(std::move(exceptionalRows)),
      rowCount_(std::visit([](const auto& v) { return v.size(); }, storage_)),
      view_(static_cast<SampleDoubleColumnView::Kind>(kind_), data_, scale_, &exceptionalRows_) {}

std::size_t SampleDoubleColumn::storageBytes() const {
  return std::visit([](const auto& v) { return v.size() * sizeof(v[0]); }, storage_);
}

void SampleDoubleColumn::decodeInto(std::span<std::optional<double>> out) const {
  column_detail::checkSliceRange(0, out.size(), rowCount_);
  const std::size_t size = out.size();
  std::visit(
      [&](const auto& storage) {
        using T = typename std::decay_t<decltype(storage)>::value_type;
        if constexpr (std::is_same_v<T, double>) {
          for (std::size_t i = 0; i < size; ++i) {
            // Only NaN differs from itself, so this sends every NaN to null at first.
            if (storage[i] == storage[i]) {
              out[i] = storage[i];
            } else {
              out[i].reset();
            }
          }
          // Puts back the NaNs that were real values; rows beyond a shorter buffer are skipped.
          for (std::size_t row : exceptionalRows_) {
            if (row < size) out[row] = storage[row];
          }
        } else {
          constexpr T nullCode = column_detail::nullCode<T>();
          constexpr T negativeZero = column_detail::negativeZeroCode<T>();
          for (std::size_t i = 0; i < size; ++i) {
            const T code = storage[i];
            // One comparison settles ordinary values. In 8 bits, −128 is null and −127 is −0.0;
            // code 125 at scale 10 gives 12.5.
            if (code > negativeZero) {
              out[i] = static_cast<double>(code) / scale_;
            } else if (code != nullCode) {
              out[i] = -0.0;
            } else {
              out[i].reset();
            }
          }
        }
      },
      storage_);
}

SampleDoubleColumn::Ptr SampleDoubleColumn::slice(std::size_t start, std::size_t end) const {
  column_detail::checkSliceRange(start, end, rowCount_);
  Storage part =
      std::visit([&](const auto& v) -> Storage { return column_detail::copyRange(v, start, end); }, storage_);
  // Exceptional rows are renumbered from the slice's start: row 7 in a slice from 5 becomes row 2.
  return std::make_shared<const SampleDoubleColumn>(std::move(part), scale_,
                                                    column_detail::sliceRows(exceptionalRows_, start, end));
}

SampleDoubleColumn::Ptr SampleDoubleColumn::replacing(
    const std::map<std::size_t, std::optional<double>>& replacements) const {
  // Goes through a builder because a replacement may not fit the present width or scale.
  SampleDoubleColumnBuilder builder(rowCount_);
  auto next = replacements.begin();
  for (std::size_t row = 0; row < rowCount_; ++row) {
    while (next != replacements.end() && next->first < row) ++next;
    // The map is sorted, so one cursor moving forward meets each key in turn; keys past the last
    // row are never reached.
    if (next != replacements.end() && next->first == row) {
      builder.add(next->second);
    } else {
      builder.add((*this)[row]);
    }
  }
  return builder.build();
}

}  // namespace quorvane::samples
