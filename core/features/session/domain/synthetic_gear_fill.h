#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// Estimates the selected gear of OBD rows that carry none, from the car's learned rpm-per-km/h ladder: the
// learned gear nearest the row's rpm / speed, when within 15 %. The rows come back unchanged (the same list)
// when the ladder is empty, there are no rows, or the vehicle reported gears itself. Works through the rows in
// steps of any size, so a caller on the screen thread can pause between them. Pure; any thread.
class SyntheticGearFill {
 public:
  SyntheticGearFill(samples::TelemetrySampleListPtr rows, const SessionRecordingSummary& summary);

  bool done() const { return next_ >= total_; }
  // Estimates up to `rowCount` more rows.
  void advance(std::size_t rowCount);
  // The filled rows, once done.
  samples::TelemetrySampleListPtr result();

 private:
  samples::TelemetrySampleListPtr rows_;
  const samples::ObdTableRows* tableRows_ = nullptr;
  SessionRecordingSummary summary_;
  std::size_t total_ = 0;
  std::size_t next_ = 0;
  bool changed_ = false;
  std::vector<std::optional<std::int64_t>> gears_;
};

samples::TelemetrySampleListPtr fillMissingSyntheticGears(const samples::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary);

}  // namespace quorvane::session
