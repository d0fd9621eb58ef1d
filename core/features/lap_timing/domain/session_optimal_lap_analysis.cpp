/*
 * Works out how much faster a session's best lap could have been had it matched the quickest
 * usable lap in each section. The analyzer filters the traces, takes the shortest as the best lap,
 * settles one set of cuts, times every usable lap over those same cuts and subtracts the summed
 * gains from the best lap's duration. Split lines supply the cuts when given; otherwise the
 * selection helpers place them on straights between corners or fall back to the corner model's own
 * boundaries. The finished analysis can then be turned into a lap summary.
 */
#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/features/corners/domain/braking_point.h"
#include "core/features/lap_timing/domain/lap_outliers.h"
#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/lap_timing/domain/sector_split_timing.h"

namespace quorvane::lap_timing {

std::string_view optimalLapUnavailableReasonName(const std::optional<OptimalLapUnavailableReason>& reason) {
  if (!reason) return "none";
  switch (*reason) {
    case OptimalLapUnavailableReason::insufficientLaps: return "insufficientLaps";
    case OptimalLapUnavailableReason::noCornerModel: return "noCornerModel";
    case OptimalLapUnavailableReason::noGps: return "noGps";
  }
  // Reached only by a value outside the three enumerators, since each case above returns.
  return "none";
}


namespace {

using corners::CornerSegmentBoundary;
using corners::ModelCorner;
using BoundaryPtr = std::shared_ptr<const CornerSegmentBoundary>;
using SpeedProfile = std::vector<std::pair<double, double>>;

// A stretch from one corner's exit to the next corner's entry, in metres from the lap start, with
// start below end. The index identifies the straight when a target has already taken it.
struct SectorStraight {
  int index = 0;
  double startMetres = 0;
  double endMetres = 0;
  bool insideComplex = false;
};

// The available flag keeps its default of false; the lap count is still filled in, so a caller can
// see how many laps qualified.
SessionOptimalLapAnalysis unavailableOptimalLap(OptimalLapUnavailableReason reason, int usableLapCount) {
  SessionOptimalLapAnalysis result;
  result.reason = reason;
  result.usableLapCount = usableLapCount;
  return result;
}

// Brings a distance into the range from 0 up to, but not including, the lap length, which must be
// positive. std::fmod keeps the sign of its first argument, hence the correction: on a 3000 m lap,
// 3100 becomes 100 and -50 becomes 2950.
double wrapIntoLap(double metres, double lapLength) {
  const double r = std::fmod(metres, lapLength);
  return r < 0 ? r + lapLength : r;
}

// Pairs each corner with the next by apex distance, the last with the first. The list is taken by
// value because it is sorted here.
std::vector<SectorStraight> sectorStraights(std::vector<ModelCorner> corners, double lapLength) {
  std::stable_sort(corners.begin(), corners.end(),
                   [](const ModelCorner& a, const ModelCorner& b) { return a.apexDistance < b.apexDistance; });
  std::vector<SectorStraight> straights;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const ModelCorner& corner = corners[i];
    const ModelCorner& next = corners[(i + 1) % corners.size()];
    const double start = wrapIntoLap(corner.exitDistance, lapLength);
    const double end = wrapIntoLap(next.entryDistance, lapLength);
    // Drops corners that touch or overlap, and also the straight that runs through the lap start:
    // an exit at 2800 m followed by an entry at 200 m gives no straight. Later code can therefore
    // treat end minus start as a plain positive length.
    if (start >= end) continue;
    const bool inside = corner.complexGroup && corner.complexGroup == next.complexGroup;
    straights.push_back({static_cast<int>(straights.size()), start, end, inside});
  }
  return straights;
}

// Moves a target to the nearest allowed point of a straight: at least 40 m after the corner exit
// and no later than the braking point, taken as 150 m before the end when none is found. On a
// straight from 900 to 1200 m without a braking point, a target of 1100 becomes 1050.
double clampCutToStraight(const SectorStraight& straight, const SpeedProfile& profile, double target) {
  const double braking =
      corners::brakingPointMetres(profile, straight.startMetres, straight.endMetres).value_or(straight.endMetres - 150);
  // Too little room between exit and braking, so the midpoint is used whatever the target. This
  // also keeps the lower bound of std::clamp below the upper one, which it requires.
  if (braking <= straight.startMetres + 40) return (straight.startMetres + straight.endMetres) / 2;
  return std::clamp(target, straight.startMetres + 40, braking);
}

// Weighs closeness to the target against length: every straight whose clamped cut misses by little
// more than the smallest miss competes, and the longest wins. Returns nothing once all straights
// are used.
std::optional<SectorStraight> bestSectorStraightForTarget(const std::vector<SectorStraight>& straights,
                                                          const std::set<int>& used, const SpeedProfile& profile,
                                                          double target, double lapLength) {
  std::vector<SectorStraight> pool;
  for (const auto& s : straights) {
    if (!used.count(s.index)) pool.push_back(s);
  }
  if (pool.empty()) return std::nullopt;
  std::vector<SectorStraight> considered;
  for (const auto& s : pool) {
    if (s.endMetres - s.startMetres >= 120 && !s.insideComplex) considered.push_back(s);
  }
  // Short straights and those inside a corner complex count only when nothing better is left.
  if (considered.empty()) considered = pool;
  std::vector<double> misses;
  for (const auto& s : considered) misses.push_back(std::abs(clampCutToStraight(s, profile, target) - target));
  const double smallest = *std::min_element(misses.begin(), misses.end());
  // The tolerance is a fifteenth of the lap. On a 3000 m lap with a smallest miss of 50 m,
  // straights missing by up to 250 m still compete.
  const double limit = smallest + (lapLength / 3) * 0.2;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < considered.size(); ++i) {
    if (misses[i] > limit) continue;
    if (!chosen) {
      chosen = i;
      continue;
    }
    const double length = considered[i].endMetres - considered[i].startMetres;
    const double chosenLength = considered[*chosen].endMetres - considered[*chosen].startMetres;
    if (length > chosenLength || (length == chosenLength && misses[i] < misses[*chosen])) chosen = i;
  }
  // The straight with the smallest miss is within the limit, so a choice has been made by now.
  return considered[*chosen];
}

// Yields the start/finish cut plus at most one cut per target; a target that finds no unused
// straight is skipped, so callers must accept fewer than three cuts.
std::vector<SectorCut> selectSectorCutsFromStraights(const std::vector<BoundaryPtr>& sorted,
                                                     const std::vector<ModelCorner>& corners,
                                                     const SpeedProfile& profile, double lapLength) {
  const auto straights = sectorStraights(corners, lapLength);
  std::vector<SectorCut> cuts;
  const auto startFinish =
      std::find_if(sorted.begin(), sorted.end(), [](const BoundaryPtr& b) { return b->isStartFinish; });
  // Without a flagged boundary the start/finish is placed at distance 0.
  cuts.push_back({startFinish != sorted.end() ? (*startFinish)->distance : 0.0, true});
  std::set<int> used;
  for (const double target : {lapLength / 3, 2 * lapLength / 3}) {
    const auto straight = bestSectorStraightForTarget(straights, used, profile, target, lapLength);
    if (!straight) continue;
    used.insert(straight->index);
    cuts.push_back({clampCutToStraight(*straight, profile, target), false});
  }
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const SectorCut& a, const SectorCut& b) { return a.distanceMetres < b.distanceMetres; });
  return cuts;
}

// Scores a boundary by the gaps to its neighbours, favouring a long gap on one side but marking
// down one crowded on the other. Gaps of 800 and 100 m score 8000, while two of 450 m score about
// 9546. The boundary is found by pointer identity, so it must come from the sorted list itself.
double boundaryStraightScore(const std::vector<BoundaryPtr>& sorted, const BoundaryPtr& boundary, double lapLength) {
  const auto at = std::find(sorted.begin(), sorted.end(), boundary);
  if (at == sorted.end() || sorted.size() < 2 || lapLength <= 0) return 0;
  const std::size_t n = sorted.size();
  const std::size_t i = static_cast<std::size_t>(at - sorted.begin());
  const double d = boundary->distance;
  const double previous = sorted[(i + n - 1) % n]->distance;
  const double next = sorted[(i + 1) % n]->distance;
  // Adding the lap length before the remainder handles neighbours across the lap start: on a 3000
  // m lap, 100 m after a boundary at 2800 gives a gap of 300 m.
  const double gapBefore = std::fmod(d - previous + lapLength, lapLength);
  const double gapAfter = std::fmod(next - d + lapLength, lapLength);
  return std::max(gapBefore, gapAfter) * std::sqrt(std::min(gapBefore, gapAfter));
}

BoundaryPtr bestSectorBoundaryForTarget(const std::vector<BoundaryPtr>& sorted, const std::vector<BoundaryPtr>& candidates,
                                        const std::vector<BoundaryPtr>& chosen, double target, double lapLength) {
  std::vector<BoundaryPtr> pool;
  for (const auto& b : candidates) {
    if (std::find(chosen.begin(), chosen.end(), b) == chosen.end()) pool.push_back(b);
  }
  if (pool.empty()) return nullptr;
  // A twelfth of the lap, 250 m on a 3000 m lap.
  const double window = (lapLength / 3) * 0.25;
  const auto miss = [&](const BoundaryPtr& b) { return std::abs(b->distance - target); };
  std::optional<double> nearestWithin;
  for (const auto& b : pool) {
    if (miss(b) <= window && (!nearestWithin || miss(b) < *nearestWithin)) nearestWithin = miss(b);
  }
  // With no candidate inside the window, closeness alone decides and the score is ignored; on a
  // tie the earlier one stays.
  if (!nearestWithin) {
    BoundaryPtr nearest = pool.front();
    for (const auto& b : pool) {
      if (miss(b) < miss(nearest)) nearest = b;
    }
    return nearest;
  }
  BoundaryPtr best;
  double bestScore = 0;
  for (const auto& b : pool) {
    // The reach is measured from the nearest candidate, not from the target, so it can extend past
    // the window: with a 250 m window and a nearest miss of 100 m, candidates up to 300 m away are
    // scored.
    if (miss(b) > *nearestWithin + 0.8 * window) continue;
    const double score = boundaryStraightScore(sorted, b, lapLength);
    if (!best || score > bestScore || (score == bestScore && miss(b) < miss(best))) {
      best = b;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace

// Chooses cuts in order of distance. Null boundaries are dropped first, because everything after
// this dereferences them.
std::vector<SectorCut> selectSectorBoundaries(const std::vector<BoundaryPtr>& boundaries,
                                              const std::vector<ModelCorner>& corners, const SpeedProfile& speedProfile,
                                              double lapLengthMetres) {
  std::vector<BoundaryPtr> sorted;
  for (const auto& b : boundaries) {
    if (b) sorted.push_back(b);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const BoundaryPtr& a, const BoundaryPtr& b) { return a->distance < b->distance; });
  const auto cutsOf = [](const std::vector<BoundaryPtr>& list) {
    std::vector<SectorCut> cuts;
    for (const auto& b : list) cuts.push_back({b->distance, b->isStartFinish});
    return cuts;
  };
  // Three or fewer boundaries are all returned as cuts, even when corners are available.
  if (sorted.size() < 4) return cutsOf(sorted);
  if (corners.size() >= 2 && lapLengthMetres > 0) {
    return selectSectorCutsFromStraights(sorted, corners, speedProfile, lapLengthMetres);
  }
  BoundaryPtr held;
  std::vector<BoundaryPtr> candidates;
  for (const auto& b : sorted) {
    // Only the first start/finish boundary is held back as a fixed cut; another one flagged the
    // same way competes as an ordinary candidate.
    if (!held && b->isStartFinish) {
      held = b;
    } else {
      candidates.push_back(b);
    }
  }
  std::vector<BoundaryPtr> chosen;
  if (held) chosen.push_back(held);
  for (const double target : {lapLengthMetres / 3, 2 * lapLengthMetres / 3}) {
    if (auto b = bestSectorBoundaryForTarget(sorted, candidates, chosen, target, lapLengthMetres)) chosen.push_back(b);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const BoundaryPtr& a, const BoundaryPtr& b) { return a->distance < b->distance; });
  return cutsOf(chosen);
}

// Needs two usable laps, because a gain can only come from a lap other than the best. Split lines
// take precedence over the corner model, which is required only without them.
SessionOptimalLapAnalysis SessionOptimalLapAnalyzer::analyze(
    const samples::GpsSampleListPtr& gpsSamples, const std::vector<SessionLapSummary>& laps,
    const std::optional<corners::TrackCornerModel>& cornerModel, const corners::RecordedCoachingLapTraces& traces,
    const std::vector<TrackSectorSplitLine>& splitLines) const {
  const auto outliers = outlierTimedLapNumbers(laps);
  std::vector<const corners::CoachingLapTrace*> usable;
  for (const auto& trace : traces.traces) {
    // The quality test follows the timing method, so the same trace can count with split lines and
    // be left out without them.
    const bool quality =
        splitLines.empty() ? trace.quality.isUsableForMetrics() : trace.quality.isUsableForSplitLineTiming();
    if (quality && std::find(outliers.begin(), outliers.end(), trace.lapNumber) == outliers.end()) {
      usable.push_back(&trace);
    }
  }
  const int usableCount = static_cast<int>(usable.size());
  if (usable.size() < 2) {
    const bool noGps = !gpsSamples || gpsSamples->size() == 0;
    return unavailableOptimalLap(
        noGps ? OptimalLapUnavailableReason::noGps : OptimalLapUnavailableReason::insufficientLaps, usableCount);
  }
  if (splitLines.empty() && (!cornerModel || cornerModel->corners().empty() || cornerModel->boundaries().empty())) {
    return unavailableOptimalLap(OptimalLapUnavailableReason::noCornerModel, usableCount);
  }

  // On equal durations the earlier trace stays the best lap. The lap length is the longest among
  // the usable traces, not the best lap's own.
  const corners::CoachingLapTrace* best = usable.front();
  double lapLength = 0;
  for (const auto* trace : usable) {
    if (trace->lapDuration < best->lapDuration) best = trace;
    lapLength = std::max(lapLength, trace->lapLengthMetres());
  }

  SessionOptimalLapAnalysis result;
  result.available = true;
  result.usableLapCount = usableCount;
  result.sectorsAreEstimated = splitLines.empty() || splitLines.front().source == std::optional<std::string>("estimated");
  std::size_t sectionCount = 1;

  if (!splitLines.empty()) {
    // The best lap decides which lines count and in which order. If three lines are crossed at
    // 2100 m, not at all and at 900 m, the cuts are 900 and 2100 and there are three sections for
    // every lap.
    const auto bestFixes = lapTimingFixes(gpsSamples, best->lapNumber, laps);
    const auto distances = sectorBoundaryDistances(bestFixes, splitLines);
    std::vector<std::pair<double, TrackSectorSplitLine>> crossed;
    for (std::size_t i = 0; i < splitLines.size(); ++i) {
      if (distances[i]) crossed.emplace_back(*distances[i], splitLines[i]);
    }
    std::stable_sort(crossed.begin(), crossed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TrackSectorSplitLine> ordered;
    for (const auto& [distance, line] : crossed) {
      result.cutDistancesMetres.push_back(distance);
      ordered.push_back(line);
    }
    sectionCount = ordered.size() + 1;
    for (const auto* trace : usable) {
      const auto fixes = lapTimingFixes(gpsSamples, trace->lapNumber, laps);
      const auto lap = std::find_if(laps.begin(), laps.end(),
                                    [&](const SessionLapSummary& l) { return l.number == trace->lapNumber; });
      // The recorded start and end give the duration, floored at zero; the trace's own duration
      // serves only when no lap has this number.
      const Micros duration = lap != laps.end()
                                  ? Micros(std::chrono::milliseconds(std::max<std::int64_t>(0, lap->endedAtMs - lap->startedAtMs)))
                                  : trace->lapDuration;
      auto boundaries = sectionBoundaryElapsedFromSplitLines(fixes, duration, ordered);
      // Section times must be derived before the boundaries are moved into the result on the next
      // line.
      result.sectionTimesByLap[trace->lapNumber] = sectionTimesFromBoundaryElapsed(boundaries);
      result.sectionBoundariesByLap[trace->lapNumber] = std::move(boundaries);
      result.usableLapOrder.push_back(trace->lapNumber);
    }
  } else {
    SpeedProfile profile;
    for (const auto& sample : best->samples) {
      if (sample.speedKph) profile.emplace_back(sample.distanceMetres, *sample.speedKph);
    }
    for (const auto& cut : selectSectorBoundaries(cornerModel->boundaries(), cornerModel->corners(), profile, lapLength)) {
      // Start/finish is no inner cut, as each lap's boundaries already begin at 0 and end at its
      // lap length.
      if (!cut.isStartFinish) result.cutDistancesMetres.push_back(cut.distanceMetres);
    }
    std::sort(result.cutDistancesMetres.begin(), result.cutDistancesMetres.end());
    sectionCount = result.cutDistancesMetres.size() + 1;
    for (const auto* trace : usable) {
      std::vector<OptionalDuration> boundaries;
      boundaries.push_back(corners::elapsedAtDistanceInTrace(trace->samples, 0));
      for (const double d : result.cutDistancesMetres) boundaries.push_back(corners::elapsedAtDistanceInTrace(trace->samples, d));
      // The last boundary is this trace's own length, so laps of slightly different length each
      // run to their own end.
      boundaries.push_back(corners::elapsedAtDistanceInTrace(trace->samples, trace->lapLengthMetres()));
      result.sectionTimesByLap[trace->lapNumber] = sectionTimesFromBoundaryElapsed(boundaries);
      result.sectionBoundariesByLap[trace->lapNumber] = std::move(boundaries);
      result.usableLapOrder.push_back(trace->lapNumber);
    }
  }
  for (std::size_t i = 0; i < result.cutDistancesMetres.size(); ++i) {
    // Section 1 begins at the lap start, so the first cut opens section 2.
    result.sectorCuts.push_back({result.cutDistancesMetres[i], static_cast<int>(i) + 2});
  }

  std::vector<OptionalDuration> fastest(sectionCount);
  std::vector<std::int64_t> fastestLap(sectionCount, 0);
  for (const std::int64_t number : result.usableLapOrder) {
    const auto& times = result.sectionTimesByLap[number];
    for (std::size_t s = 0; s < sectionCount && s < times.size(); ++s) {
      // Missing times are passed over, and the strict comparison leaves a tie with the lap that
      // comes first in the usable order.
      if (times[s] && (!fastest[s] || *times[s] < *fastest[s])) {
        fastest[s] = times[s];
        fastestLap[s] = number;
      }
    }
  }
  const auto& bestTimes = result.sectionTimesByLap[best->lapNumber];
  Micros totalGain{0};
  for (std::size_t s = 0; s < sectionCount; ++s) {
    OptimalLapSectionResult section;
    section.sectionNumber = static_cast<int>(s) + 1;
    section.bestLapTime = s < bestTimes.size() ? bestTimes[s] : std::nullopt;
    section.fastestTime = fastest[s];
    // A section without a time on the best lap, or where that lap is itself fastest, adds no gain.
    // A best-lap time of 31.200 s against 30.950 s adds 0.250 s.
    if (section.bestLapTime && section.fastestTime && *section.fastestTime < *section.bestLapTime) {
      section.fastestLapNumber = fastestLap[s];
      const Micros gain = *section.bestLapTime - *section.fastestTime;
      section.gainSeconds = static_cast<double>(gain.count()) / 1e6;
      totalGain += gain;
    }
    result.sections.push_back(section);
  }
  result.potentialGainSeconds = static_cast<double>(totalGain.count()) / 1e6;
  result.bestLapNumber = best->lapNumber;
  result.bestLapDuration = best->lapDuration;
  // Subtracting gains rather than adding up the fastest times keeps the total meaningful when a
  // section has no time. A 92.500 s lap with gains of 0.250 and 0.100 s gives 92.150 s.
  result.optimalDuration = best->lapDuration - totalGain;
  return result;
}

std::optional<SessionLapSummary> optimalLapSummaryForAnalysis(const SessionOptimalLapAnalysis& analysis) {
  if (!analysis.available || !analysis.optimalDuration) return std::nullopt;
  // Whole milliseconds, with the rest cut off: 92,150,700 microseconds become 92150. Anything
  // below one millisecond yields no lap.
  const std::int64_t ms = analysis.optimalDuration->count() / 1000;
  if (ms <= 0) return std::nullopt;
  SessionLapSummary lap;
  lap.number = 0;
  // Starting at 0 makes the end equal the duration, so the span and the stored duration agree.
  lap.startedAtMs = 0;
  lap.endedAtMs = ms;
  lap.durationMs = ms;
  lap.type = SessionLapType::timed;
  lap.isBest = false;
  return lap;
}

}  // namespace quorvane::lap_timing
