#include "core/features/session/domain/obd_raw_record_table.h"

#include <stdexcept>
#include <string>

namespace quorvane::session {
namespace {

constexpr const char* kReadOnly = "Loaded raw vehicle records are read-only; work on a copy instead.";

}  // namespace

std::int64_t SessionObdRawSample::elapsedMs() const { return table_->elapsedMsAt(index_); }

std::size_t ObdRawRecordRows::size() const { return table_->recordCount(); }

SessionObdRawSample ObdRawRecordRows::operator[](std::size_t index) const {
  if (index >= size()) {
    throw std::out_of_range("index: " + std::to_string(index) + " is not in the range 0.." + std::to_string(size()));
  }
  return SessionObdRawSample(*table_, index);
}

void ObdRawRecordRows::set(std::size_t, const SessionObdRawSample&) const { throw std::logic_error(kReadOnly); }

void ObdRawRecordRows::resize(std::size_t) const { throw std::logic_error(kReadOnly); }

}  // namespace quorvane::session
