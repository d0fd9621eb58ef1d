/*
 * Rows hold just a table pointer and an index, so a read goes back to the table, which must
 * outlive its rows and row lists.
 */
#include "core/features/session/domain/obd_raw_record_table.h"

#include <stdexcept>
#include <string>

namespace quorvane::session {

std::int64_t SessionObdRawSample::elapsedMs() const { return table_->elapsedMsAt(index_); }

std::size_t ObdRawRecordRows::size() const { return table_->recordCount(); }

SessionObdRawSample ObdRawRecordRows::operator[](std::size_t index) const {
  if (index >= size()) {
    throw std::out_of_range("index: " + std::to_string(index) + " is not in the range 0.." + std::to_string(size()));
  }
  return SessionObdRawSample(*table_, index);
}

}  // namespace quorvane::session
