/*
 * Fetches the column views once when the reader is built, so that each later row read is a plain
 * index into a view.
 */
#include "core/features/lap_timing/domain/gps_row_reader.h"

#include "core/features/gps/domain/gps_row_columns.h"

namespace quorvane::lap_timing {

using samples::GpsDoubleChannel;

GpsRowReader::GpsRowReader(const samples::GpsSampleList& rows)
    : rows_(rows), table_(gps::tableBehindRows(rows)), size_(rows.size()) {
  // Without a table the views stay default-built and are not to be indexed; the accessors test the
  // same pointer and go through rowAt instead.
  if (!table_) return;
  elapsed_ = table_->elapsedMsView();
  latitude_ = table_->column(GpsDoubleChannel::latitude);
  longitude_ = table_->column(GpsDoubleChannel::longitude);
  speed_ = table_->column(GpsDoubleChannel::speedKph);
  accuracy_ = table_->column(GpsDoubleChannel::horizontalAccuracyMetres);
  accelerationX_ = table_->column(GpsDoubleChannel::accelerationXMetresPerSecondSquared);
  accelerationY_ = table_->column(GpsDoubleChannel::accelerationYMetresPerSecondSquared);
  weekTime_ = table_->column(samples::GpsIntChannel::gpsWeekTimeMs);
  fresh_ = table_->extras().freshPositionFix.get();
}

}  // namespace quorvane::lap_timing
