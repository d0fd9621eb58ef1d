#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// The counts of one OBD time-correction run.
struct ObdCorrectionStats {
  bool enabled = true;
  std::int64_t corrected = 0;
  std::int64_t nullSkipped = 0;
  std::int64_t clockAnomaly = 0;
  std::int64_t overCeiling = 0;
  std::int64_t guardCapped = 0;
  std::int64_t skippedDeviceClock = 0;
  bool captureClockInferred = false;
  std::int64_t meanShiftMs = 0;
  std::int64_t p95ShiftMs = 0;

  // "ObdCorrectionStats(enabled: true, corrected: 3, …)".
  std::string toString() const;
  bool operator==(const ObdCorrectionStats&) const = default;
};

struct ObdCorrectionResult {
  samples::TelemetrySampleListPtr rows;
  ObdCorrectionStats stats;
};

// Moves each OBD row back by the age its values had when the host stamped it (the stamp minus the device's
// capture time), capped at 400 ms, never before 0 and never before the row ahead of it. Streams stamped by
// the device's own clock are left alone: there the difference is the device clock's error, not the values'
// age. Never fails on data.
class ObdTimeCorrector {
 public:
  static constexpr std::int64_t kCeilingMs = 5000;
  static constexpr std::int64_t kGuardCapMs = 400;

  static ObdCorrectionResult correct(const samples::TelemetrySampleListPtr& rows,
                                     std::optional<SessionCaptureClock> captureClock);

  // Whether the stale interval drifts like a device clock (at least 500 ppm over 100 rows and 30 s).
  static bool staleIntervalDrifts(const samples::TelemetrySampleList& rows);
};

// Corrects with the session's OBD capture clock and logs the outcome on "session_obd_alignment".
samples::TelemetrySampleListPtr correctRecordedObdSamples(const samples::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary,
                                                          const std::optional<std::string>& surface = std::nullopt);

// What every reader of recorded OBD rows gets: the rows corrected in time, then with missing gears estimated
// from the car's learned gear ladder. `surface` names the calling screen or job in the log.
samples::TelemetrySampleListPtr processRecordedObdSamples(const samples::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary,
                                                          const std::optional<std::string>& surface = std::nullopt);
// The same for screens and jobs on the main loop: the gears are filled in slices that let the loop serve
// events in between.
QCoro::Task<samples::TelemetrySampleListPtr> processRecordedObdSamplesInSlices(samples::TelemetrySampleListPtr rows,
                                                                               SessionRecordingSummary summary,
                                                                               std::optional<std::string> surface);

}  // namespace quorvane::session
