#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "core/features/gps/domain/synthetic_gear_profile.h"

namespace quorvane {

// The gear estimated for one sample; none before the first firm match and after the evidence ran out.
struct SyntheticGearEstimate {
  std::optional<int> gear;

  bool operator==(const SyntheticGearEstimate&) const = default;
};

struct SyntheticGearEstimatorOptions {
  // False keeps the ladder exactly as given.
  bool learnsProfile = true;
};

// Tells, sample by sample in time order, which forward gear a car is in from the ratio of engine rpm to
// road speed against its learned ladder. A gear is held until a change is confirmed by three samples in a
// row, and dropped after six invalid or thirty unmatched samples. When allowed to learn, it refines the
// ladder's ratios and adds gears at the bottom; the learned ladder lives only in this object. One pass over
// one session; never throws; not shared between threads.
class SyntheticGearEstimator {
 public:
  SyntheticGearEstimator(std::int64_t forwardGearCount, std::int64_t maxRpm, const SyntheticGearProfile& profile,
                         SyntheticGearEstimatorOptions options = {});

  SyntheticGearEstimate estimate(std::optional<std::int64_t> rpm, std::optional<std::int64_t> speedKph);

  const SyntheticGearProfile& profile() const { return profile_; }
  bool ladderMoved() const { return ladderMoved_; }
  int gearCount() const { return gearCount_; }
  std::int64_t maxRpm() const { return maxRpm_; }

 private:
  struct Sample {
    double ratio = 0;
    double speedKph = 0;
    bool strong = false;
    bool firm = false;
  };
  struct ProvenRatio {
    double mean = 0;
    std::int64_t count = 0;
  };

  void handleInvalidSample();
  std::optional<int> matchedGear(double ratio) const;
  bool isInsufficientlySeparatedUpshift(int gear, double ratio) const;
  SyntheticGearEstimate acceptGear(int gear, const Sample& sample, bool refine, bool alreadyLearned = false);
  void noteUnmatchedSample();
  void learnMatchedGear(int gear, double ratio);
  int learnProfileGear(int gear, double ratio);
  std::optional<int> learnGearIfStable(const Sample& sample);
  std::optional<int> nextLearnableGear(const Sample& sample) const;
  bool learnFirstGearFromLockedEvidence(const Sample& sample);
  std::optional<ProvenRatio> provenFirstGearRatio(const Sample& sample);
  bool hasLearnedThisSession(int gear) const;

  void clearCandidate();
  void clearLearningStability();
  void clearMissingFirstGearEvidence();

  int gearCount_;
  std::int64_t maxRpm_;
  bool learnsProfile_;
  SyntheticGearProfile profile_;

  std::optional<int> currentGear_;
  std::optional<int> candidateGear_;
  int candidateCount_ = 0;
  int invalidRun_ = 0;
  int unmatchedRun_ = 0;
  bool sawNearStandstill_ = false;

  double stableRatioSum_ = 0;
  int stableCount_ = 0;
  double stableMinRatio_ = 0;
  double stableMaxRatio_ = 0;
  double stableMinSpeed_ = 0;
  double stableMaxSpeed_ = 0;

  std::deque<std::pair<double, double>> firstGearEvidence_;
  std::int64_t firstGearEvidenceCount_ = 0;

  bool ladderMoved_ = false;
  std::vector<int> learnedThisSession_;
};

}  // namespace quorvane
