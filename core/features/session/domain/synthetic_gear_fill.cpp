/*
 * Fills the gear of each telemetry row with an estimate from rpm and speed, in steps that can be
 * interrupted. The constructor decides whether there is work at all and otherwise prepares a
 * learning estimator. advance() first estimates a gear for every row, then writes those gears
 * either as one replaced table column or row by row. Progress lives in the member indexes, so a
 * paused call resumes where it stopped. When no gear differs, the result is the original row list,
 * not a copy.
 */
#include "core/features/session/domain/synthetic_gear_fill.h"

#include <algorithm>

#include "core/features/session/domain/stored_car_limits.h"

namespace quorvane::session {

bool hasRealObdGearSamples(const SessionRecordingSummary& summary) {
  return summary.obdGearSource() == SessionGearSource::obd;
}

samples::SessionTelemetrySample sampleWithGearEstimate(const samples::SessionTelemetrySample& sample,
                                                       const SyntheticGearEstimate& estimate) {
  auto fields = sample.fields();
  fields.selectedGear = estimate.gear ? std::optional<std::int64_t>(*estimate.gear) : std::nullopt;
  // The gear is now an estimate, so the row must stop claiming that it was reported.
  fields.gearReported = false;
  return samples::SessionTelemetrySample(std::move(fields));
}

SyntheticGearFill::SyntheticGearFill(samples::TelemetrySampleListPtr rows, const SessionRecordingSummary& summary)
    : rows_(std::move(rows)) {
  // With no rows, no learned profile or real gear samples, the input list itself becomes the
  // result.
  if (!rows_ || rows_->empty() || summary.syntheticGearProfile.isEmpty() || hasRealObdGearSamples(summary)) {
    result_ = rows_;
    return;
  }
  // Rows backed by a table can be read by column without building a sample for each; for other
  // lists table_ stays null.
  if (const auto* view = dynamic_cast<const samples::ObdTableRows*>(rows_.get())) table_ = view->table();
  total_ = rows_->size();
  // A summary may come from a damaged store: its car values are held to their ranges here too.
  learning_.emplace(storedForwardGearCount(summary.forwardGearCount), storedCarMaxRpm(summary.carMaxRpm),
                    summary.syntheticGearProfile);
  estimates_.reserve(total_);
}

bool SyntheticGearFill::pauseAt(std::size_t nextIndex, const std::function<bool()>& shouldPause) const {
  // The callback is asked only at multiples of the stride, and an empty one never pauses.
  return nextIndex % kPauseStride == 0 && shouldPause && shouldPause();
}

void SyntheticGearFill::advance(const std::function<bool()>& shouldPause) {
  if (done()) return;
  if (stage_ == Stage::estimating) {
    if (!advanceEstimation(shouldPause)) return;
    stage_ = Stage::filling;
  }
  // Rows carrying reported-gear flags must lose them where the gear changes, which a column swap cannot do.
  if (table_ && !table_->extras().gearReported) {
    advanceTable(shouldPause);
  } else {
    advanceRows(shouldPause);
  }
}

// Makes at most two passes. The first learns as it goes; if that moved the ladder, a second
// repeats every row with the final profile and learning switched off.
bool SyntheticGearFill::advanceEstimation(const std::function<bool()>& shouldPause) {
  while (true) {
    SyntheticGearEstimator& estimator = replay_ ? *replay_ : *learning_;
    while (nextEstimate_ < total_) {
      std::optional<std::int64_t> rpm;
      std::optional<std::int64_t> speed;
      if (table_) {
        rpm = table_->intAt(samples::ObdIntChannel::rpm, nextEstimate_);
        speed = table_->intAt(samples::ObdIntChannel::speedKph, nextEstimate_);
      } else {
        const samples::SessionTelemetrySample sample = (*rows_)[nextEstimate_];
        rpm = sample.rpm();
        speed = sample.speedKph();
      }
      const auto gear = estimator.estimate(rpm, speed).gear;
      estimates_.push_back(gear ? std::optional<std::int64_t>(*gear) : std::nullopt);
      ++nextEstimate_;
      // The index has already moved on, so resuming neither repeats nor skips a row, and
      // estimates_ stays as long as the index.
      if (pauseAt(nextEstimate_, shouldPause)) return false;
    }
    // The test of replay_ comes first so that a finished second pass ends the loop even though the
    // learning estimator still reports a moved ladder.
    if (replay_ || !learning_->ladderMoved()) return true;
    // Early rows were estimated against slots the ladder has since left: estimate them all again.
    replay_.emplace(learning_->gearCount(), learning_->maxRpm(), learning_->profile(),
                    SyntheticGearEstimatorOptions{.learnsProfile = false});
    estimates_.clear();
    nextEstimate_ = 0;
  }
}

void SyntheticGearFill::advanceTable(const std::function<bool()>& shouldPause) {
  // Only looks for the first difference. changed_ is a member, so a later call wouldn't scan again
  // once one is found.
  while (!changed_ && nextFill_ < total_) {
    if (table_->intAt(samples::ObdIntChannel::selectedGear, nextFill_) != estimates_[nextFill_]) {
      changed_ = true;
      nextFill_ = 0;
      break;
    }
    ++nextFill_;
    if (pauseAt(nextFill_, shouldPause)) return;
  }
  if (!changed_) {
    result_ = rows_;
    return;
  }
  // The new column is built from all estimates, not just from the first difference on.
  samples::SampleIntColumnBuilder column(std::max<std::size_t>(estimates_.size(), 16));
  for (const auto& gear : estimates_) column.add(gear);
  result_ = table_->withSelectedGear(column.build())->rows();
}

void SyntheticGearFill::advanceRows(const std::function<bool()>& shouldPause) {
  if (filled_.capacity() < total_) filled_.reserve(total_);
  while (nextFill_ < total_) {
    samples::SessionTelemetrySample sample = (*rows_)[nextFill_];
    const auto& estimate = estimates_[nextFill_];
    // An absent gear and an absent estimate compare equal, so such a row is kept as it is.
    if (sample.selectedGear() != estimate) {
      changed_ = true;
      filled_.push_back(sampleWithGearEstimate(
          sample, SyntheticGearEstimate{estimate ? std::optional<int>(static_cast<int>(*estimate)) : std::nullopt}));
    } else {
      filled_.push_back(std::move(sample));
    }
    ++nextFill_;
    // A pause can fall on the last row; the next call then skips the loop and only publishes the
    // result.
    if (pauseAt(nextFill_, shouldPause)) return;
  }
  result_ = changed_ ? samples::StoredSampleList<samples::SessionTelemetrySample>::of(std::move(filled_)) : rows_;
  filled_ = {};
}

samples::TelemetrySampleListPtr fillMissingSyntheticGears(const samples::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary) {
  SyntheticGearFill fill(rows, summary);
  // Without a pause callback this one call has to carry both stages to the end before the result
  // is read.
  fill.advance();
  return fill.result();
}

}  // namespace quorvane::session
