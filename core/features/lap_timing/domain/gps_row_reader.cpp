#include "core/features/lap_timing/domain/gps_row_reader.h"

#include "core/features/gps/domain/gps_row_columns.h"

namespace quorvane::lap_timing {

using session::GpsDoubleChannel;

GpsRowReader::GpsRowReader(const session::GpsSampleList& rows)
    : rows_(rows), table_(gps::tableBehindRows(rows)), size_(rows.size()) {
  if (!table_) return;
  latitude_ = table_->doubleColumn(GpsDoubleChannel::latitude).get();
  longitude_ = table_->doubleColumn(GpsDoubleChannel::longitude).get();
  speed_ = table_->doubleColumn(GpsDoubleChannel::speedKph).get();
  accuracy_ = table_->doubleColumn(GpsDoubleChannel::horizontalAccuracyMetres).get();
  weekTime_ = table_->intColumn(session::GpsIntChannel::gpsWeekTimeMs).get();
  fresh_ = table_->parts().freshPositionFix.get();
}

}  // namespace quorvane::lap_timing
