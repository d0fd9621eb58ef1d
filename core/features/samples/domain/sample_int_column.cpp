#include "core/features/samples/domain/sample_int_column.h"

namespace quorvane::samples {

SampleIntWidth narrowestIntWidth(std::int64_t v) {
  if (v >= -127 && v <= 127) return SampleIntWidth::bits8;
  if (v >= -32'767 && v <= 32'767) return SampleIntWidth::bits16;
  if (v >= -2'147'483'647LL && v <= 2'147'483'647LL) return SampleIntWidth::bits32;
  return SampleIntWidth::bits64;
}

SampleIntColumn::SampleIntColumn(Storage storage, std::vector<std::size_t> exceptionalRows)
    : storage_(std::move(storage)),
      data_(std::visit([](const auto& v) -> const void* { return v.data(); }, storage_)),
      width_(static_cast<SampleIntWidth>(storage_.index())),
      exceptionalRows_(std::move(exceptionalRows)),
      rowCount_(std::visit([](const auto& v) { return v.size(); }, storage_)) {}

SampleIntColumn::Ptr SampleIntColumn::empty() {
  return std::make_shared<const SampleIntColumn>(std::vector<std::int8_t>{}, std::vector<std::size_t>{});
}

std::size_t SampleIntColumn::storageBytes() const {
  return std::visit([](const auto& v) { return v.size() * sizeof(v[0]); }, storage_);
}

SampleIntColumn::Ptr SampleIntColumn::slice(std::size_t start, std::size_t end) const {
  column_detail::checkSliceRange(start, end, rowCount_);
  Storage part =
      std::visit([&](const auto& v) -> Storage { return column_detail::copyRange(v, start, end); }, storage_);
  return std::make_shared<const SampleIntColumn>(std::move(part),
                                                 column_detail::sliceRows(exceptionalRows_, start, end));
}

}  // namespace quorvane::samples
