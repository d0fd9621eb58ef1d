#pragma once

#include <cstdint>
#include <vector>

#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::testing {

// One OBD row of a generated drive, with the gear the driver really had in.
struct DrivenObdSample {
  std::int64_t elapsedMs = 0;
  std::int64_t speedKph = 0;
  std::int64_t rpm = 0;
  int drivenGear = 0;  // 0 at a standstill
  // False while the clutch is slipping and for the three rows a change takes to confirm.
  bool settled = true;
};

struct ObdGearDriveOptions {
  // rpm per km/h of gear 1, 2, …
  std::vector<double> ladder{130, 85, 62, 49, 40, 33};
  std::size_t sampleCount = 72'000;  // one hour at 20 Hz
  std::int64_t shiftRpm = 6500;
  std::int64_t downshiftRpm = 2500;
  unsigned seed = 7;
};

// Laps of a standing start, full acceleration through every gear, braking with downshifts back to rest and a
// pause at idle, sampled at 20 Hz; rpm carries ±1.5 % noise and each shift four rows of clutch slip.
std::vector<DrivenObdSample> generateObdGearDrive(const ObdGearDriveOptions& options = {});

// The drive as the row view of an OBD table without gears.
samples::TelemetrySampleListPtr obdRowsOf(const std::vector<DrivenObdSample>& drive);

// A summary whose car has `forwardGearCount` gears, 7,500 rpm at most and the ladder `ratios` (gear 1 first),
// each gear learned from ten samples of one session.
SessionRecordingSummary summaryWithYoungLadder(const std::vector<double>& ratios, int forwardGearCount);

}  // namespace quorvane::testing
