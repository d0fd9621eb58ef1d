#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/features/gps/domain/synthetic_gear_estimator.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// True when the session's "obd" stream says the car reported its own gears.
bool hasRealObdGearSamples(const SessionRecordingSummary& summary);

// The sample with `selectedGear` set to the estimate (possibly none) and `gearReported` false; every other
// field as it was.
samples::SessionTelemetrySample sampleWithGearEstimate(const samples::SessionTelemetrySample& sample,
                                                       const SyntheticGearEstimate& estimate);

// Gives every OBD row of one session the gear a SyntheticGearEstimator derives from its rpm and speed over
// the car's stored ladder. The ladder may be learned on the way; when learning moved it to other slots, a
// second pass over the final ladder, without learning, gives the estimates. Nothing learned is kept.
// The rows come back as the same list when the ladder is empty, there are no rows, the car reported its own
// gears, or no estimate differs from the stored gear. A table without reported-gear flags gets one column
// replaced; other rows become new samples only where the gear changes.
// Works in steps: each advance goes on where the last stopped and asks `shouldPause` after every 512th row,
// so a caller on the screen thread can hand the loop a turn. Pure; any thread.
class SyntheticGearFill {
 public:
  static constexpr std::size_t kPauseStride = 512;

  SyntheticGearFill(samples::TelemetrySampleListPtr rows, const SessionRecordingSummary& summary);

  // Runs until done, or until `shouldPause` (when given) answers true at a 512-row boundary.
  void advance(const std::function<bool()>& shouldPause = {});
  bool done() const { return result_ != nullptr; }
  // The filled rows once done; null before.
  const samples::TelemetrySampleListPtr& result() const { return result_; }

 private:
  enum class Stage { estimating, filling };

  bool pauseAt(std::size_t nextIndex, const std::function<bool()>& shouldPause) const;
  bool advanceEstimation(const std::function<bool()>& shouldPause);
  void advanceTable(const std::function<bool()>& shouldPause);
  void advanceRows(const std::function<bool()>& shouldPause);

  samples::TelemetrySampleListPtr rows_;
  std::shared_ptr<const samples::ObdSampleTable> table_;
  samples::TelemetrySampleListPtr result_;
  std::size_t total_ = 0;
  Stage stage_ = Stage::estimating;

  std::optional<SyntheticGearEstimator> learning_;
  std::optional<SyntheticGearEstimator> replay_;
  std::vector<std::optional<std::int64_t>> estimates_;
  std::size_t nextEstimate_ = 0;

  std::size_t nextFill_ = 0;
  bool changed_ = false;
  std::vector<samples::SessionTelemetrySample> filled_;
};

samples::TelemetrySampleListPtr fillMissingSyntheticGears(const samples::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary);

}  // namespace quorvane::session
