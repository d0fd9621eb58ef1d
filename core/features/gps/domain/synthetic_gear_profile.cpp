/*
 * Keeps a car's learned rpm-per-km/h ratios with sample and session counts per gear, and repairs
 * the ladder they form. Operations that restructure it copy the three maps into a working ladder,
 * drop or move slots there, and build a new profile from the result. A ratio should fall by at
 * least 8 % from one gear to the next, and gears with enough samples and sessions are mature and
 * resist change. Repair runs before the shifted-ladder heal, which relies on unique gear numbers.
 * Entries have no fixed order, so code that needs neighbours sorts first.
 */
#include "core/features/gps/domain/synthetic_gear_profile.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvane {
namespace {

// Both thresholds must be met: 2,000 samples from two sessions are not yet mature.
constexpr std::int64_t kMatureSamples = 1'500;
constexpr std::int64_t kMatureSessions = 3;
constexpr double kMinimumCloseness = 0.08;

// Returns a pointer into the map, valid only until the map changes, or null when the gear has no
// entry.
template <typename V>
const V* find(const SyntheticGearProfile::GearMap<V>& map, int gear) {
  for (const auto& [g, v] : map) {
    if (g == gear) return &v;
  }
  return nullptr;
}

// Replaces an existing entry in place; appends a new one.
template <typename V>
void set(SyntheticGearProfile::GearMap<V>& map, int gear, V value) {
  for (auto& [g, v] : map) {
    if (g == gear) {
      v = value;
      return;
    }
  }
  map.emplace_back(gear, value);
}

// Copies the value out before erasing, since the erase invalidates the iterator.
template <typename V>
std::optional<V> take(SyntheticGearProfile::GearMap<V>& map, int gear) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it->first == gear) {
      V value = it->second;
      map.erase(it);
      return value;
    }
  }
  return std::nullopt;
}

// Compares regardless of order, because moving a slot appends its entry at the end.
template <typename V>
bool sameEntries(const SyntheticGearProfile::GearMap<V>& a, const SyntheticGearProfile::GearMap<V>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [gear, value] : a) {
    const V* other = find(b, gear);
    if (other == nullptr || !(*other == value)) return false;
  }
  return true;
}

// Mutable working copy of a profile's maps used by the ladder operations.
struct Ladder {
  SyntheticGearProfile::GearMap<double> ratios;
  SyntheticGearProfile::GearMap<std::int64_t> samples;
  SyntheticGearProfile::GearMap<std::int64_t> sessions;

  // The gear must be learned; there is no fallback for a missing ratio, unlike the counts, which
  // read as 0.
  double ratio(int gear) const { return *find(ratios, gear); }
  std::int64_t sampleCount(int gear) const {
    const auto* v = find(samples, gear);
    return v ? *v : 0;
  }
  bool isMature(int gear) const {
    const auto* s = find(samples, gear);
    const auto* n = find(sessions, gear);
    return (s ? *s : 0) >= kMatureSamples && (n ? *n : 0) >= kMatureSessions;
  }
  bool isLearned(int gear) const { return find(ratios, gear) != nullptr; }
  std::vector<int> sortedGears() const {
    std::vector<int> gears;
    for (const auto& entry : ratios) gears.push_back(entry.first);
    std::sort(gears.begin(), gears.end());
    return gears;
  }
  // Ratio and both counts go together, so no count outlives its ratio and attaches to a gear
  // learned later in that slot.
  void remove(int gear) {
    take(ratios, gear);
    take(samples, gear);
    take(sessions, gear);
  }
  // The target slot is always free when this is called.
  void moveSlot(int from, int to) {
    // Each map is moved on its own because a learned gear may lack either count.
    if (auto r = take(ratios, from)) ratios.emplace_back(to, *r);
    if (auto s = take(samples, from)) samples.emplace_back(to, *s);
    if (auto n = take(sessions, from)) sessions.emplace_back(to, *n);
  }
  SyntheticGearProfile profile() const { return SyntheticGearProfile(ratios, samples, sessions); }
};

// 1 − (rHi / rLo)^(1 / (hi − lo)): the mean fall of the ratio per gear step.
double perStepSeparation(int lo, double rLo, int hi, double rHi) {
  // Returning 0 for unusable input reads as no separation, so callers see no gap. For gear 2 at 80
  // and gear 4 at 20 the result is 1 - 0.25^(1/2) = 0.5.
  if (hi <= lo || rLo <= 0 || rHi <= 0) return 0;
  return 1.0 - std::pow(rHi / rLo, 1.0 / (hi - lo));
}

// Ratios are filtered first because a count is kept only if its gear survived.
Ladder filtered(const SyntheticGearProfile& profile, int gearCount) {
  Ladder ladder;
  for (const auto& [gear, ratio] : profile.rpmPerKphByGear()) {
    if (gear < 1 || gear > gearCount || !std::isfinite(ratio) || ratio <= 0) continue;
    ladder.ratios.emplace_back(gear, ratio);
  }
  for (const auto& [gear, count] : profile.sampleCountsByGear()) {
    if (count > 0 && ladder.isLearned(gear)) ladder.samples.emplace_back(gear, count);
  }
  for (const auto& [gear, count] : profile.sessionCountsByGear()) {
    if (count > 0 && ladder.isLearned(gear)) ladder.sessions.emplace_back(gear, count);
  }
  return ladder;
}

// Decides whether the gears above a dropped slot may slide down by one. Mature gears must keep
// their numbers, and from five gears up the closed ladder must not leave too steep a fall. With
// gear 2 at 80 and gear 4 at 30, gear 4 as gear 3 would fall 62.5 % in one step, so the slot stays
// open.
bool canCloseDroppedSlot(const Ladder& ladder, int dropped, int gearCount) {
  std::vector<int> above;
  std::vector<int> below;
  for (const int gear : ladder.sortedGears()) {
    if (gear > dropped) above.push_back(gear);
    if (gear < dropped) below.push_back(gear);
  }
  if (above.empty()) return true;
  for (const int gear : above) {
    if (ladder.isMature(gear)) return false;
  }
  if (below.empty() || gearCount < 5) return true;
  const int lo = below.back();
  const int firstAbove = above.front();
  return perStepSeparation(lo, ladder.ratio(lo), firstAbove - 1, ladder.ratio(firstAbove)) <= 0.5;
}

// Removes one of each neighbouring pair whose ratio falls by less than 8 %. A rising ratio gives a
// negative fall and counts as a collision too. Each pass removes a gear and starts over, because
// the neighbours have changed, so the loop ends once no pair collides.
void repairLadder(Ladder& ladder, int gearCount) {
  for (;;) {
    const std::vector<int> gears = ladder.sortedGears();
    std::optional<std::pair<int, int>> collision;
    for (std::size_t i = 0; i + 1 < gears.size(); ++i) {
      const double rLo = ladder.ratio(gears[i]);
      const double rHi = ladder.ratio(gears[i + 1]);
      if ((rLo - rHi) / rLo < kMinimumCloseness) {
        collision = std::pair{gears[i], gears[i + 1]};
        break;
      }
    }
    if (!collision) return;
    const auto [lo, hi] = *collision;
    int dropped;
    // The upper gear's maturity is tested first, so when both are mature the lower one goes. When
    // neither is, the one with fewer samples goes, and a tie drops the lower.
    if (ladder.isMature(hi)) {
      dropped = lo;
    } else if (ladder.isMature(lo)) {
      dropped = hi;
    } else {
      dropped = ladder.sampleCount(hi) < ladder.sampleCount(lo) ? hi : lo;
    }
    const bool closes = canCloseDroppedSlot(ladder, dropped, gearCount);
    ladder.remove(dropped);
    if (closes) {
      // Ascending order keeps each target free: after 3 is dropped, 4 moves to 3 before 5 moves to
      // 4.
      for (const int gear : ladder.sortedGears()) {
        if (gear > dropped) ladder.moveSlot(gear, gear - 1);
      }
    }
  }
}

// True when filtering, the closeness repair and the shifted-ladder heal would all leave the profile as it
// is, checked without building a working ladder: learning refines one ratio per strong sample, and most
// refinements change nothing else.
bool isSettledLadder(const SyntheticGearProfile& profile, int gearCount) {
  // The tests mirror filtering, repairLadder and healShiftedLadder and must change together with
  // them, or learnGear would skip a needed repair.
  const auto& ratios = profile.rpmPerKphByGear();
  if (static_cast<int>(ratios.size()) > gearCount) return false;
  std::array<std::pair<int, double>, 10> sorted{};
  std::size_t n = 0;
  unsigned learned = 0;  // bit g: gear g has a ratio
  for (const auto& [gear, ratio] : ratios) {
    // More entries than the fixed array holds count as unsettled, which sends the profile down the
    // full path instead of writing past the end.
    if (gear < 1 || gear > gearCount || !std::isfinite(ratio) || ratio <= 0 || n == sorted.size()) return false;
    sorted[n++] = {gear, ratio};
    learned |= 1u << gear;
  }
  const auto positiveAndLearned = [&](const auto& counts) {
    return std::all_of(counts.begin(), counts.end(), [&](const auto& entry) {
      // The range tests come before the shift, so an out-of-range gear number never reaches it.
      return entry.second > 0 && entry.first >= 1 && entry.first <= gearCount && (learned & (1u << entry.first));
    });
  };
  if (!positiveAndLearned(profile.sampleCountsByGear()) || !positiveAndLearned(profile.sessionCountsByGear())) {
    return false;
  }
  std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (sorted[i].first == sorted[i + 1].first) return false;
    if ((sorted[i].second - sorted[i + 1].second) / sorted[i].second < kMinimumCloseness) return false;
  }
  // The same 35 % rule as healShiftedLadder. At least five rungs are present here, so the
  // second-highest entry exists.
  if (gearCount >= 5 && static_cast<int>(n) == gearCount && !profile.isMatureFor(gearCount)) {
    const double rBelow = sorted[n - 2].second;
    if ((rBelow - sorted[n - 1].second) / rBelow > 0.35) return false;
  }
  return true;
}

// Handles a full ladder whose immature top gear falls too far below its neighbour, taken as a sign
// that the others sit one slot too low. With five gears, 40 in fourth and 24 in fifth is a fall of
// 0.4, so fifth is removed, the rest move up and first becomes vacant to be learned again.
void healShiftedLadder(Ladder& ladder, int gearCount) {
  if (gearCount < 5 || static_cast<int>(ladder.ratios.size()) != gearCount) return;
  if (ladder.isMature(gearCount)) return;
  const double rBelow = ladder.ratio(gearCount - 1);
  const double fall = (rBelow - ladder.ratio(gearCount)) / rBelow;
  if (fall <= 0.35) return;
  ladder.remove(gearCount);
  // Runs from the top down so that each target slot has just been vacated.
  for (int gear = gearCount - 1; gear >= 1; --gear) ladder.moveSlot(gear, gear + 1);
}

// Opens a slot where one gear seems to have been skipped, and returns its number. With six gears
// at 120, 80, 32 and 25 in slots 1 to 4, the fall from 2 to 3 is 0.6; if gear 3 is mature, 3 and 4
// become 4 and 5 and the result is 3. The top slot must be free to make room.
std::optional<int> healDroppedGear(Ladder& ladder, int gearCount) {
  if (gearCount < 5 || ladder.ratios.size() < 3 || ladder.isLearned(gearCount)) return std::nullopt;
  const std::vector<int> gears = ladder.sortedGears();
  if (std::none_of(gears.begin(), gears.end(), [&](int g) { return ladder.isMature(g); })) {
    return std::nullopt;
  }
  std::optional<int> candidate;
  for (std::size_t i = 0; i + 1 < gears.size(); ++i) {
    const int lo = gears[i];
    const int hi = gears[i + 1];
    if (perStepSeparation(lo, ladder.ratio(lo), hi, ladder.ratio(hi)) > 0.5) {
      // Two steep gaps leave it unclear where the missing gear belongs, so nothing is moved.
      if (candidate) return std::nullopt;
      candidate = hi;
    }
  }
  // A steep gap just below the highest learned gear is not acted on, and neither is one whose
  // upper gear is immature.
  if (!candidate || *candidate == gears.back() || !ladder.isMature(*candidate)) return std::nullopt;
  for (auto it = gears.rbegin(); it != gears.rend() && *it >= *candidate; ++it) {
    ladder.moveSlot(*it, *it + 1);
  }
  return candidate;
}

}  // namespace

SyntheticGearProfile::SyntheticGearProfile(GearMap<double> rpmPerKphByGear,
                                           GearMap<std::int64_t> sampleCountsByGear,
                                           GearMap<std::int64_t> sessionCountsByGear)
    : rpmPerKphByGear_(std::move(rpmPerKphByGear)),
      sampleCountsByGear_(std::move(sampleCountsByGear)),
      sessionCountsByGear_(std::move(sessionCountsByGear)) {}

const SyntheticGearProfile& SyntheticGearProfile::empty() {
  // Built once on first use and kept for the rest of the program, so the returned reference stays
  // valid.
  static const SyntheticGearProfile kEmpty;
  return kEmpty;
}

std::optional<double> SyntheticGearProfile::rpmPerKphFor(int gear) const {
  const double* ratio = find(rpmPerKphByGear_, gear);
  return ratio ? std::optional<double>(*ratio) : std::nullopt;
}

std::int64_t SyntheticGearProfile::sampleCountFor(int gear) const {
  const auto* count = find(sampleCountsByGear_, gear);
  return count ? *count : 0;
}

std::int64_t SyntheticGearProfile::sessionCountFor(int gear) const {
  const auto* count = find(sessionCountsByGear_, gear);
  return count ? *count : 0;
}

bool SyntheticGearProfile::isMatureFor(int gear) const {
  return sampleCountFor(gear) >= kMatureSamples && sessionCountFor(gear) >= kMatureSessions;
}

// Scans all entries because they are unordered. The result says nothing about holes below it.
std::optional<int> SyntheticGearProfile::highestLearnedGear() const {
  std::optional<int> highest;
  for (const auto& entry : rpmPerKphByGear_) {
    if (!highest || entry.first > *highest) highest = entry.first;
  }
  return highest;
}

// Compares counts only, with the requested number limited to 1..10, so 12 forward gears are
// complete at ten.
bool SyntheticGearProfile::isCompleteFor(int forwardGearCount) const {
  return learnedGearCount() >= std::clamp(forwardGearCount, 1, 10);
}

// The steps depend on each other: filtering removes unusable ratios that would upset the
// comparisons, and repair removes duplicates before the heals count gears. A slot opened by the
// last step is not reported here; callers that track gear numbers use healedDroppedGear.
SyntheticGearProfile SyntheticGearProfile::normalized(int gearCount) const {
  Ladder ladder = filtered(*this, gearCount);
  repairLadder(ladder, gearCount);
  healShiftedLadder(ladder, gearCount);
  healDroppedGear(ladder, gearCount);
  return ladder.profile();
}

SyntheticGearProfile SyntheticGearProfile::learnGear(bool newSession, int gearCount, int gear,
                                                     double observedRatio) const& {
  SyntheticGearProfile copy = *this;
  return std::move(copy).learnGear(newSession, gearCount, gear, observedRatio);
}

SyntheticGearProfile SyntheticGearProfile::learnGear(bool newSession, int gearCount, int gear,
                                                     double observedRatio) && {
  // A mature gear is frozen: neither its ratio nor its counts change any more. Unusable input also
  // returns the profile as it was.
  if (gear < 1 || gear > gearCount || !std::isfinite(observedRatio) || observedRatio <= 0 ||
      isMatureFor(gear)) {
    return std::move(*this);
  }
  const std::int64_t n = sampleCountFor(gear);
  double ratio = observedRatio;
  if (const auto r0 = rpmPerKphFor(gear)) {
    // The first observation is taken whole. After that the weight starts near 0.12 and its larger
    // part halves every 40 samples, settling towards 0.01. At 40 samples it is 0.065, so observing
    // 104 against 100 gives 100.26.
    const double weight = 0.01 + 0.11 * std::pow(0.5, static_cast<double>(n) / 40.0);
    ratio = *r0 + (observedRatio - *r0) * weight;
  }
  const std::int64_t sessions = sessionCountFor(gear);
  set(rpmPerKphByGear_, gear, ratio);
  set(sampleCountsByGear_, gear, n + 1);
  if (newSession) set(sessionCountsByGear_, gear, sessions + 1);
  // Usual refinements end here and keep the existing maps, which avoids building a working ladder
  // for each sample.
  if (isSettledLadder(*this, gearCount)) return std::move(*this);
  // healDroppedGear is left out on purpose of the result: a slot it opens has to be reported so
  // the caller can renumber, which healedDroppedGear does.
  Ladder ladder = filtered(*this, gearCount);
  repairLadder(ladder, gearCount);
  healShiftedLadder(ladder, gearCount);
  return ladder.profile();
}

std::optional<std::pair<int, SyntheticGearProfile>> SyntheticGearProfile::healedDroppedGear(
    int gearCount) const {
  // The heal's own first test, made before copying the maps: it runs after every learning step.
  if (gearCount < 5 || rpmPerKphByGear_.size() < 3 || find(rpmPerKphByGear_, gearCount) != nullptr) {
    return std::nullopt;
  }
  Ladder ladder{rpmPerKphByGear_, sampleCountsByGear_, sessionCountsByGear_};
  const auto vacated = healDroppedGear(ladder, gearCount);
  if (!vacated) return std::nullopt;
  // The first value is the vacated slot; gears numbered at or above it before the call are now one
  // higher.
  return std::pair{*vacated, ladder.profile()};
}

SyntheticGearProfile SyntheticGearProfile::shiftedUp(int gearCount, std::int64_t sampleCount,
                                                     double firstGearRatio) const {
  const auto highest = highestLearnedGear();
  const auto first = rpmPerKphFor(1);
  // Without a free top slot, a learned first gear and a larger new ratio, the profile comes back
  // unchanged. The caller tells this apart with isMovedUpFrom.
  if (!highest || *highest >= gearCount || !first || !std::isfinite(firstGearRatio) ||
      firstGearRatio <= *first) {
    return *this;
  }
  GearMap<double> ratios{{1, firstGearRatio}};
  GearMap<std::int64_t> samples{{1, std::max<std::int64_t>(sampleCount, 1)}};
  GearMap<std::int64_t> sessions{{1, 1}};
  for (const auto& [gear, value] : rpmPerKphByGear_) ratios.emplace_back(gear + 1, value);
  for (const auto& [gear, value] : sampleCountsByGear_) samples.emplace_back(gear + 1, value);
  for (const auto& [gear, value] : sessionCountsByGear_) sessions.emplace_back(gear + 1, value);
  // Normalizing may still drop or renumber gears, so the result is not guaranteed to be a plain
  // shift.
  return SyntheticGearProfile(std::move(ratios), std::move(samples), std::move(sessions))
      .normalized(gearCount);
}

// Exact comparison is right because a shift copies ratios without arithmetic. From 100 and 60 with
// a new first of 160, only 160, 100, 60 passes; the count test rejects a ladder that lost or
// gained a further gear.
bool SyntheticGearProfile::isMovedUpFrom(const SyntheticGearProfile& previous,
                                         double firstGearRatio) const {
  const auto first = rpmPerKphFor(1);
  if (!first || *first != firstGearRatio) return false;
  if (learnedGearCount() != previous.learnedGearCount() + 1) return false;
  for (const auto& [gear, ratio] : previous.rpmPerKphByGear()) {
    const auto moved = rpmPerKphFor(gear + 1);
    if (!moved || *moved != ratio) return false;
  }
  return true;
}

bool SyntheticGearProfile::operator==(const SyntheticGearProfile& other) const {
  return sameEntries(rpmPerKphByGear_, other.rpmPerKphByGear_) &&
         sameEntries(sampleCountsByGear_, other.sampleCountsByGear_) &&
         sameEntries(sessionCountsByGear_, other.sessionCountsByGear_);
}

}  // namespace quorvane
