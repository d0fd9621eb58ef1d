#include "core/features/lap_timing/domain/gps_row_reader.h"

#include <variant>

#include "core/features/gps/domain/gps_row_columns.h"

namespace quorvane::lap_timing {

using samples::GpsDoubleChannel;

namespace row_reader_detail {

DoubleColumnView::DoubleColumnView(const samples::SampleDoubleColumn* column) {
  if (!column) return;
  kind_ = column->kind();
  scale_ = column->scale();
  exceptionalRows_ = &column->exceptionalRows();
  data_ = std::visit([](const auto& storage) -> const void* { return storage.data(); }, column->storage());
}

}  // namespace row_reader_detail

GpsRowReader::GpsRowReader(const samples::GpsSampleList& rows)
    : rows_(rows), table_(gps::tableBehindRows(rows)), size_(rows.size()) {
  if (!table_) return;
  latitude_ = row_reader_detail::DoubleColumnView(table_->doubleColumn(samples::GpsDoubleChannel::latitude).get());
  longitude_ = row_reader_detail::DoubleColumnView(table_->doubleColumn(samples::GpsDoubleChannel::longitude).get());
  speed_ = row_reader_detail::DoubleColumnView(table_->doubleColumn(samples::GpsDoubleChannel::speedKph).get());
  accuracy_ = row_reader_detail::DoubleColumnView(
      table_->doubleColumn(samples::GpsDoubleChannel::horizontalAccuracyMetres).get());
  weekTime_ = table_->intColumn(samples::GpsIntChannel::gpsWeekTimeMs).get();
  fresh_ = table_->extras().freshPositionFix.get();
}

}  // namespace quorvane::lap_timing
