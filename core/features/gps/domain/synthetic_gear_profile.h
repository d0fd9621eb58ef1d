#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// The learned gear ladder of one car: per forward gear, engine rpm per km/h of road speed and how
// many samples and sessions taught it. An immutable value; learning and healing return new
// profiles. Each map keeps its entries in the order they were entered (that order only decides the
// order of JSON keys); every ladder operation sorts the gears itself.
class SyntheticGearProfile {
 public:
  template <typename V>
  using GearMap = std::vector<std::pair<int, V>>;

  // The empty profile.
  SyntheticGearProfile() = default;
  // The maps as given, not normalised; a gear must appear at most once in each map.
  SyntheticGearProfile(GearMap<double> rpmPerKphByGear, GearMap<std::int64_t> sampleCountsByGear,
                       GearMap<std::int64_t> sessionCountsByGear);

  static const SyntheticGearProfile& empty();

  const GearMap<double>& rpmPerKphByGear() const { return rpmPerKphByGear_; }
  const GearMap<std::int64_t>& sampleCountsByGear() const { return sampleCountsByGear_; }
  const GearMap<std::int64_t>& sessionCountsByGear() const { return sessionCountsByGear_; }

  std::optional<double> rpmPerKphFor(int gear) const;
  std::int64_t sampleCountFor(int gear) const;   // 0 when missing
  std::int64_t sessionCountFor(int gear) const;  // 0 when missing
  // At least 1,500 samples from at least 3 sessions: the gear is frozen.
  bool isMatureFor(int gear) const;
  std::optional<int> highestLearnedGear() const;
  int learnedGearCount() const { return static_cast<int>(rpmPerKphByGear_.size()); }
  bool isEmpty() const { return rpmPerKphByGear_.empty(); }
  // True when at least the car's gear count (clamped to 1..10) gears are learned.
  bool isCompleteFor(int forwardGearCount) const;

  // Gears kept within 1..gearCount with positive finite ratios and positive counts; ratios that
  // fall by less than 8% from one learned gear to the next repaired; a shifted ladder and a dropped
  // gear healed.
  SyntheticGearProfile normalized(int gearCount) const;

  // One learning step for `gear` with the observed ratio.
  SyntheticGearProfile learnGear(bool newSession, int gearCount, int gear, double observedRatio) const&;
  // The same step on a profile the caller gives up: the estimator learns on every strong sample, and this
  // form updates the ladder in place instead of copying it each time.
  SyntheticGearProfile learnGear(bool newSession, int gearCount, int gear, double observedRatio) &&;

  // The dropped-gear heal alone: the slot it left vacant and the healed profile, or none.
  std::optional<std::pair<int, SyntheticGearProfile>> healedDroppedGear(int gearCount) const;

  // Every gear moved up one slot and a new first gear with the given ratio, or this profile
  // unchanged when that cannot be done.
  SyntheticGearProfile shiftedUp(int gearCount, std::int64_t sampleCount, double firstGearRatio) const;
  bool isMovedUpFrom(const SyntheticGearProfile& previous, double firstGearRatio) const;

  // Value equality over the three maps, whatever their entry order.
  bool operator==(const SyntheticGearProfile& other) const;

 private:
  GearMap<double> rpmPerKphByGear_;
  GearMap<std::int64_t> sampleCountsByGear_;
  GearMap<std::int64_t> sessionCountsByGear_;
};

}  // namespace quorvane
