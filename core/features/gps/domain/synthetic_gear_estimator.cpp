/*
 * Turns successive engine rpm and road speed readings into a forward gear by matching rpm per km/h
 * against a ladder of learned ratios. Each reading is checked for validity, matched to the nearest
 * rung, then passed through rules that delay or refuse a gear change. With learning on, unmatched
 * readings can teach a new first gear and strong matches refine the rung they hit. The held gear,
 * candidate, run counters and learning evidence persist between calls, so readings must arrive in
 * time order. When learning moves rungs up a slot, the held gear number moves with them.
 */
#include "core/features/gps/domain/synthetic_gear_estimator.h"

#include <algorithm>
#include <cmath>

#include "core/platform/logging/app_log.h"

namespace quorvane {

namespace {

constexpr std::int64_t kDefaultMaxRpm = 8000;
constexpr std::int64_t kMinimumValidRpm = 900;
constexpr std::int64_t kRpmHeadroom = 500;
constexpr std::int64_t kMinimumValidSpeedKph = 10;
constexpr std::int64_t kNearStandstillKph = 4;
constexpr std::int64_t kStrongSpeedKph = 20;
constexpr std::int64_t kFirmSpeedKph = 15;
constexpr std::int64_t kPulledRpm = 1500;

constexpr int kInvalidRunToDrop = 6;
constexpr int kUnmatchedRunToDrop = 30;
constexpr int kConfirmingSamples = 3;
constexpr double kMatchTolerance = 0.10;
// Narrower than the match tolerance, so a reading 8 % off its rung still identifies the gear but
// does not pull the learned ratio.
constexpr double kRefineTolerance = 0.06;
constexpr double kMinimumUpshiftStep = 0.14;

constexpr double kStableRunBreak = 0.07;
constexpr int kStableRunMinimum = 8;
constexpr double kStableRunSpread = 0.08;
constexpr int kLongStableRun = 40;
constexpr double kLongStableRunSpread = 0.05;
constexpr double kVacantFirstGearStep = 0.12;

constexpr std::size_t kEvidenceCapacity = 400;
constexpr std::int64_t kEvidenceMinimum = 12;
constexpr std::int64_t kEvidenceEvaluationStep = 4;
constexpr double kEvidenceOutlier = 0.06;
constexpr int kEvidenceOutlierStreak = 3;
constexpr std::int64_t kShiftedFirstGearMinimumSamples = 13;

const AppLogger& estimatorLog() { return AppLog::of("gear_estimator"); }

// Divides by the larger magnitude, so argument order does not matter: 100 and 93 differ by 0.07.
// Two zeros give 0 rather than a division by zero.
double relativeDifference(double a, double b) {
  const double larger = std::max(std::fabs(a), std::fabs(b));
  return larger == 0 ? 0 : std::fabs(a - b) / larger;
}

}  // namespace

// The gear count is clamped to 1..10 before it is narrowed to int, and it is declared before the
// profile because normalizing needs it. The ladder is normalized here even when learning is off.
SyntheticGearEstimator::SyntheticGearEstimator(std::int64_t forwardGearCount, std::int64_t maxRpm,
                                               const SyntheticGearProfile& profile,
                                               SyntheticGearEstimatorOptions options)
    : gearCount_(static_cast<int>(std::clamp<std::int64_t>(forwardGearCount, 1, 10))),
      maxRpm_(maxRpm > 0 ? maxRpm : kDefaultMaxRpm),
      learnsProfile_(options.learnsProfile),
      profile_(profile.normalized(gearCount_)) {}

SyntheticGearEstimate SyntheticGearEstimator::estimate(std::optional<std::int64_t> rpm,
                                                       std::optional<std::int64_t> speedKph) {
  // Must run before the validity test: speeds this low fail that test, yet they are what permits
  // learning first gear later. The flag is never cleared.
  if (speedKph && *speedKph <= kNearStandstillKph) sawNearStandstill_ = true;
  // The headroom test subtracts so that a huge stored maximum cannot overflow.
  const bool valid = rpm && speedKph && *speedKph >= kMinimumValidSpeedKph && *rpm >= kMinimumValidRpm &&
                     *rpm - kRpmHeadroom <= maxRpm_;
  // The held gear survives short dropouts; the sixth invalid reading in a row empties it.
  if (!valid) {
    handleInvalidSample();
    return {currentGear_};
  }
  invalidRun_ = 0;
  const Sample sample{.ratio = static_cast<double>(*rpm) / static_cast<double>(*speedKph),
                      .speedKph = static_cast<double>(*speedKph),
                      .strong = *speedKph >= kStrongSpeedKph && *rpm >= kPulledRpm,
                      .firm = *speedKph >= kFirmSpeedKph && *rpm >= kPulledRpm};

  const auto matched = matchedGear(sample.ratio);
  if (!matched) {
    if (learnsProfile_) {
      // The locked-evidence path goes first because it can also insert a gear below a learned
      // first gear. Neither path asks for refinement, since the reading has already shaped the new
      // ratio.
      if (learnFirstGearFromLockedEvidence(sample)) return acceptGear(1, sample, false);
      if (const auto learned = learnGearIfStable(sample)) return acceptGear(*learned, sample, false);
    }
    clearCandidate();
    noteUnmatchedSample();
    return {currentGear_};
  }

  // Evidence for a missing first gear must be an unbroken run of unmatched readings, so a single
  // match discards it.
  clearMissingFirstGearEvidence();
  const int gear = *matched;
  bool refused = false;
  if (!sample.strong) {
    // A weak sample (slow or barely pulling) may hold or lower a gear, never raise it.
    refused = currentGear_ ? gear > *currentGear_ : gear > 1 && sawNearStandstill_;
  }
  // A refused reading counts towards the thirty that drop the gear, just like an unmatched one.
  refused = refused || isInsufficientlySeparatedUpshift(gear, sample.ratio);
  if (refused) {
    clearCandidate();
    clearLearningStability();
    noteUnmatchedSample();
    return {currentGear_};
  }
  return acceptGear(gear, sample, sample.strong && learnsProfile_);
}

// Every invalid reading breaks candidate and learning runs at once, while the gear itself is
// dropped only after the sixth. The unmatched count survives shorter gaps.
void SyntheticGearEstimator::handleInvalidSample() {
  ++invalidRun_;
  clearCandidate();
  clearLearningStability();
  clearMissingFirstGearEvidence();
  if (invalidRun_ >= kInvalidRunToDrop) {
    currentGear_.reset();
    unmatchedRun_ = 0;
  }
}

// Distance is relative to the learned ratio. With rungs at 100 and 60, a reading of 108 is 8 % off
// and matches the first, while 112 is 12 % off and matches nothing, which opens the way to
// learning.
std::optional<int> SyntheticGearEstimator::matchedGear(double ratio) const {
  std::optional<int> best;
  double bestDistance = 0;
  for (const auto& [gear, gearRatio] : profile_.rpmPerKphByGear()) {
    // Written as a negation so that a NaN ratio is skipped along with zero and negative ones.
    if (!(gearRatio > 0)) continue;
    const double distance = std::fabs(ratio - gearRatio) / gearRatio;
    if (!best || distance < bestDistance) {
      best = gear;
      bestDistance = distance;
    }
  }
  if (!best || bestDistance > kMatchTolerance) return std::nullopt;
  return best;
}

// Guards against drift being taken for an upshift. With 100 held, a reading of 88 falls 12 % and
// is refused, while 85 falls 15 % and passes. Downshifts and a missing held ratio are not tested.
bool SyntheticGearEstimator::isInsufficientlySeparatedUpshift(int gear, double ratio) const {
  if (!currentGear_ || gear <= *currentGear_) return false;
  const auto held = profile_.rpmPerKphFor(*currentGear_);
  if (!held || *held <= 0) return false;
  return (*held - ratio) / *held < kMinimumUpshiftStep;
}

// With no gear held, the gear is taken at once. A different gear returns the old one for two
// readings and replaces it on the third; another gear in between restarts the count at 1, and a
// reading of the held gear clears it.
SyntheticGearEstimate SyntheticGearEstimator::acceptGear(int gear, const Sample& sample, bool refine,
                                                         bool alreadyLearned) {
  if (currentGear_ && gear != *currentGear_) {
    if (candidateGear_ != gear) {
      candidateGear_ = gear;
      candidateCount_ = 1;
      return {currentGear_};
    }
    if (++candidateCount_ < kConfirmingSamples) return {currentGear_};
  }
  currentGear_ = gear;
  unmatchedRun_ = 0;
  clearCandidate();
  if (refine && !alreadyLearned) learnMatchedGear(gear, sample.ratio);
  return {currentGear_};
}

// The count restarts when a reading is accepted or the gear is dropped. Readings of a pending
// candidate neither raise nor reset it.
void SyntheticGearEstimator::noteUnmatchedSample() {
  if (!currentGear_) return;
  if (++unmatchedRun_ >= kUnmatchedRunToDrop) {
    currentGear_.reset();
    unmatchedRun_ = 0;
  }
}

void SyntheticGearEstimator::learnMatchedGear(int gear, double ratio) {
  const auto current = profile_.rpmPerKphFor(gear);
  if (!current || *current <= 0 || std::fabs(ratio - *current) / *current > kRefineTolerance) return;
  // Learning may remove a rung that has come too close to its neighbour, and a lower count
  // afterwards is how that shows.
  const int before = profile_.learnedGearCount();
  learnProfileGear(gear, ratio);
  if (profile_.learnedGearCount() < before) {
    estimatorLog().debug("Colliding gear slot dropped from the ladder",
                         {{"refinedGear", gear}, {"learnedGears", profile_.learnedGearCount()}});
  }
}

bool SyntheticGearEstimator::hasLearnedThisSession(int gear) const {
  return std::find(learnedThisSession_.begin(), learnedThisSession_.end(), gear) != learnedThisSession_.end();
}

// Returns the number the gear has after learning, which may be one higher than the one passed in.
// If slot 3 is vacated, gear 4 comes back as 5 and gear 2 stays 2.
int SyntheticGearEstimator::learnProfileGear(int gear, double ratio) {
  // Each gear's session count rises at most once per estimator.
  const bool newSession = !hasLearnedThisSession(gear);
  if (newSession) learnedThisSession_.push_back(gear);
  profile_ = std::move(profile_).learnGear(newSession, gearCount_, gear, ratio);
  auto healed = profile_.healedDroppedGear(gearCount_);
  if (!healed) return gear;
  const int slot = healed->first;
  profile_ = std::move(healed->second);
  ladderMoved_ = true;
  // Held, candidate and session-learned numbers must follow the moved rungs, or they would point
  // at a neighbouring gear's ratio.
  if (currentGear_ && *currentGear_ >= slot) ++*currentGear_;
  if (candidateGear_ && *candidateGear_ >= slot) ++*candidateGear_;
  for (auto& learned : learnedThisSession_) {
    if (learned >= slot) ++learned;
  }
  estimatorLog().info("Gear ladder moved up a slot while learning", {{"movedFromGear", slot}});
  return gear >= slot ? gear + 1 : gear;
}

// Offers only first gear: on an empty ladder, or when second is known, first is vacant and the
// reading lies at least 12 % above second. With second at 60, a reading of 70 qualifies (10 / 70 =
// 0.143).
std::optional<int> SyntheticGearEstimator::nextLearnableGear(const Sample& sample) const {
  if (!sample.firm) return std::nullopt;
  if (profile_.isEmpty()) return 1;
  const auto second = profile_.rpmPerKphFor(2);
  if (!profile_.rpmPerKphFor(1) && second && *second > 0 && sample.ratio > *second &&
      (sample.ratio - *second) / sample.ratio >= kVacantFirstGearStep) {
    return 1;
  }
  return std::nullopt;
}

std::optional<int> SyntheticGearEstimator::learnGearIfStable(const Sample& sample) {
  // Only a run that began from rest can be trusted to be first gear.
  if (!sawNearStandstill_) {
    clearLearningStability();
    return std::nullopt;
  }
  // A reading that cannot teach a gear is skipped without ending the stable run.
  const auto gear = nextLearnableGear(sample);
  if (!gear) return std::nullopt;
  // A reading over 7 % from the running mean ends the run and becomes the first of a new one.
  if (stableCount_ > 0 && relativeDifference(sample.ratio, stableRatioSum_ / stableCount_) > kStableRunBreak) {
    clearLearningStability();
  }
  if (stableCount_ == 0) {
    stableRatioSum_ = sample.ratio;
    stableCount_ = 1;
    stableMinRatio_ = stableMaxRatio_ = sample.ratio;
    stableMinSpeed_ = stableMaxSpeed_ = sample.speedKph;
    return std::nullopt;
  }
  stableRatioSum_ += sample.ratio;
  ++stableCount_;
  stableMinRatio_ = std::min(stableMinRatio_, sample.ratio);
  stableMaxRatio_ = std::max(stableMaxRatio_, sample.ratio);
  stableMinSpeed_ = std::min(stableMinSpeed_, sample.speedKph);
  stableMaxSpeed_ = std::max(stableMaxSpeed_, sample.speedKph);
  if (stableCount_ < kStableRunMinimum) return std::nullopt;

  const double mean = stableRatioSum_ / stableCount_;
  const double spread = (stableMaxRatio_ - stableMinRatio_) / mean;
  const double span = stableMaxSpeed_ - stableMinSpeed_;
  // The ratio must hold while speed changes, since a steady cruise alone proves little. Between 20
  // and 24 km/h the middle gives 1.32, raised to 2, so the span of 4 suffices. Forty readings with
  // a tighter spread need only 1 km/h.
  const double needed = std::clamp((stableMinSpeed_ + stableMaxSpeed_) / 2 * 0.06, 2.0, 4.0);
  const bool stable = (spread <= kStableRunSpread && span >= needed) ||
                      (stableCount_ >= kLongStableRun && spread <= kLongStableRunSpread && span >= 1);
  if (!stable) return std::nullopt;
  const int learned = learnProfileGear(*gear, mean);
  clearLearningStability();
  return learned;
}

// Handles an empty ladder and a full run of rungs from 1 whose real first gear was never seen. A
// true result means gear 1 now holds the new ratio and the older rungs, if there were any, sit one
// higher.
bool SyntheticGearEstimator::learnFirstGearFromLockedEvidence(const Sample& sample) {
  if (!sample.firm || !sawNearStandstill_) {
    clearMissingFirstGearEvidence();
    return false;
  }
  if (profile_.isEmpty()) {
    const auto proven = provenFirstGearRatio(sample);
    if (!proven) return false;
    learnProfileGear(1, proven->mean);
    clearLearningStability();
    clearMissingFirstGearEvidence();
    return true;
  }
  const auto highest = profile_.highestLearnedGear();
  const auto first = profile_.rpmPerKphFor(1);
  const auto second = profile_.rpmPerKphFor(2);
  // A learned count equal to the highest gear means there are no holes, and a free slot at the top
  // is needed to shift into.
  if (!highest || *highest >= gearCount_ || profile_.learnedGearCount() != *highest || !first || !second ||
      *second <= 0 || *first <= 0) {
    clearMissingFirstGearEvidence();
    return false;
  }
  // A true missing first gear sits at least a normal gear step below the learned first gear.
  const double minStep = std::max(1.25, 0.95 * *first / *second);
  // With first at 100 and second at 60, the minimum step is 0.95 * 1.667 = 1.583, so only readings
  // from about 158 to 240 count as evidence.
  const double step = sample.ratio / *first;
  if (step < minStep || step > 2.4) {
    clearMissingFirstGearEvidence();
    return false;
  }
  const auto proven = provenFirstGearRatio(sample);
  if (!proven || proven->mean / *first < minStep) return false;
  auto shifted =
      profile_.shiftedUp(gearCount_, std::max(proven->count, kShiftedFirstGearMinimumSamples), proven->mean);
  clearMissingFirstGearEvidence();
  // Normalizing inside the shift can drop or renumber rungs. Only an exact one-slot move is
  // adopted, because the renumbering below assumes it.
  if (!shifted.isMovedUpFrom(profile_, proven->mean)) return false;
  profile_ = std::move(shifted);
  ladderMoved_ = true;
  // The shift already gave gear 1 its session, so 1 is recorded after the others move up and is
  // not counted twice.
  for (auto& learned : learnedThisSession_) ++learned;
  learnedThisSession_.push_back(1);
  if (currentGear_) ++*currentGear_;
  clearCandidate();
  clearLearningStability();
  return true;
}

std::optional<SyntheticGearEstimator::ProvenRatio> SyntheticGearEstimator::provenFirstGearRatio(
    const Sample& sample) {
  firstGearEvidence_.emplace_back(sample.ratio, sample.speedKph);
  if (firstGearEvidence_.size() > kEvidenceCapacity) firstGearEvidence_.pop_front();
  ++firstGearEvidenceCount_;
  // Evaluates at 12 readings and then at every fourth (16, 20, ...), which limits how often the
  // median is recomputed.
  if (firstGearEvidenceCount_ < kEvidenceMinimum ||
      (firstGearEvidenceCount_ - kEvidenceMinimum) % kEvidenceEvaluationStep != 0) {
    return std::nullopt;
  }
  std::vector<double> ratios;
  ratios.reserve(firstGearEvidence_.size());
  // The median search reorders its input, so it works on a copy and the evidence stays in time
  // order for the pass below.
  for (const auto& [ratio, speed] : firstGearEvidence_) ratios.push_back(ratio);
  const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
  std::nth_element(ratios.begin(), middle, ratios.end());
  const double median = *middle;

  std::optional<ProvenRatio> result;
  double sum = 0;
  std::int64_t count = 0;
  double minSpeed = 0;
  double maxSpeed = 0;
  int outlierStreak = 0;
  for (const auto& [ratio, speed] : firstGearEvidence_) {
    if (std::fabs(ratio - median) > kEvidenceOutlier * median) {
      ++outlierStreak;
      continue;
    }
    // A burst of outliers splits the evidence into separate pulls.
    if (outlierStreak > kEvidenceOutlierStreak) count = 0;
    if (count == 0) {
      sum = 0;
      minSpeed = maxSpeed = speed;
    }
    sum += ratio;
    ++count;
    minSpeed = std::min(minSpeed, speed);
    maxSpeed = std::max(maxSpeed, speed);
    outlierStreak = 0;
    // The speed span must reach 3 km/h or 20 % of the middle speed. From 15 to 19 needs 3.4 and
    // passes; from 30 to 36 needs 6.6 and fails. The latest qualifying state wins, and a later
    // short pull does not erase it.
    if (count >= kEvidenceMinimum && maxSpeed - minSpeed >= std::max(3.0, (minSpeed + maxSpeed) / 2 * 0.2)) {
      result = ProvenRatio{sum / static_cast<double>(count), count};
    }
  }
  return result;
}

void SyntheticGearEstimator::clearCandidate() {
  candidateGear_.reset();
  candidateCount_ = 0;
}

void SyntheticGearEstimator::clearLearningStability() {
  stableRatioSum_ = 0;
  stableCount_ = 0;
  stableMinRatio_ = stableMaxRatio_ = 0;
  stableMinSpeed_ = stableMaxSpeed_ = 0;
}

// The counter is separate from the queue because it keeps rising after the queue is full; both
// restart together so that evaluation begins at 12 again.
void SyntheticGearEstimator::clearMissingFirstGearEvidence() {
  firstGearEvidence_.clear();
  firstGearEvidenceCount_ = 0;
}

}  // namespace quorvane
