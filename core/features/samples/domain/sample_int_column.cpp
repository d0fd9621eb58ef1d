/*
 * Holds optional 64-bit integers at one of four widths, with a marker code for null. The
 * constructor fixes the storage and a view into it; decodeInto() and slice() check their range
 * first, then work on the typed array and treat the exceptional rows separately.
 */
#include "core/features/samples/domain/sample_int_column.h"

#include <algorithm>
#include <type_traits>

namespace quorvane::samples {

// The ranges are symmetric, which leaves each minimum free for null: -127 takes 8 bits, -128 takes
// 16. At 64 bits nothing wider is left, so the minimum itself can be a value.
SampleIntWidth narrowestIntWidth(std::int64_t v) {
  if (v >= -127 && v <= 127) return SampleIntWidth::bits8;
  if (v >= -32'767 && v <= 32'767) return SampleIntWidth::bits16;
  if (v >= -2'147'483'647LL && v <= 2'147'483'647LL) return SampleIntWidth::bits32;
  return SampleIntWidth::bits64;
}

// The initializers read storage_, so it must be declared first. The width is the variant's index,
// which ties the order of the alternatives to the enum's numbers. data_ and view_ point into this
// object.
SampleIntColumn::SampleIntColumn(Storage storage, std::vector<std::size_t> exceptionalRows)
    : storage_(std::move(storage)),
      data_(std::visit([](const auto& v) -> const void* { return v.data(); }, storage_)),
      width_(static_cast<SampleIntWidth>(storage_.index())),
      exceptionalRows_(std::move(exceptionalRows)),
      rowCount_(std::visit([](const auto& v) { return v.size(); }, storage_)),
      view_(static_cast<SampleIntColumnView::Width>(width_), data_, &exceptionalRows_) {}

SampleIntColumn::Ptr SampleIntColumn::empty() {
  return std::make_shared<const SampleIntColumn>(std::vector<std::int8_t>{}, std::vector<std::size_t>{});
}

std::size_t SampleIntColumn::storageBytes() const {
  return std::visit([](const auto& v) { return v.size() * sizeof(v[0]); }, storage_);
}

void SampleIntColumn::decodeInto(std::span<std::optional<std::int64_t>> out) const {
  column_detail::checkSliceRange(0, out.size(), rowCount_);
  const std::size_t size = out.size();
  std::visit(
      [&](const auto& storage) {
        using T = typename std::decay_t<decltype(storage)>::value_type;
        constexpr T nullCode = column_detail::nullCode<T>();
        for (std::size_t i = 0; i < size; ++i) {
          if (storage[i] != nullCode) {
            out[i] = static_cast<std::int64_t>(storage[i]);
          } else {
            out[i].reset();
          }
        }
        // The first pass made each marker null; this one restores the rows where the minimum is a
        // real value, skipping those past a shorter buffer.
        if constexpr (std::is_same_v<T, std::int64_t>) {
          for (std::size_t row : exceptionalRows_) {
            if (row < size) out[row] = storage[row];
          }
        }
      },
      storage_);
}

SampleIntColumn::Ptr SampleIntColumn::slice(std::size_t start, std::size_t end) const {
  column_detail::checkSliceRange(start, end, rowCount_);
  Storage part =
      std::visit([&](const auto& v) -> Storage { return column_detail::copyRange(v, start, end); }, storage_);
  // The new column counts from 0, so its exceptional rows must too: row 7 becomes row 2 when start
  // is 5.
  return std::make_shared<const SampleIntColumn>(std::move(part),
                                                 column_detail::sliceRows(exceptionalRows_, start, end));
}

}  // namespace quorvane::samples
