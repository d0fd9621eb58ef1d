/*
 * Turns the samples of one pass through a corner into its braking, turn-in, line, speed and gear
 * figures. The extractor first sums the driven distance, then finds where that path crosses the
 * entry, apex and exit gates; the later steps hang on those crossings. A gate that was not crossed
 * leaves the figures measured from it unset and widens the sample ranges to an end of the trace.
 * The share of inaccurate samples and the braking episode, both found on the way, are used again
 * at the end to weigh the data quality. The helpers keep no state, so results depend on the
 * arguments and the extractor's thresholds alone.
 */
#include "core/features/corners/domain/corner_phase_metrics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace quorvane::corners {

namespace corner_phase_metrics {
namespace {

constexpr double kSlowestSearchMarginMetres = 20;
constexpr double kMaximumPoorShare = 0.2;
// The reaches count samples on each side of a centre, so 2 means a window of up to five samples
// and 4 up to nine. The time they cover therefore follows the sample rate.
constexpr int kSpeedMedianReach = 2;
constexpr int kLateralReach = 4;
constexpr int kGearReach = 3;
constexpr int kDecelerationMedianReach = 2;
constexpr double kStandardGravity = 9.80665;

struct GateCrossing {
  std::size_t sampleIndex = 0;  // the sample before the gate
  double fraction = 0;          // of the way to the next sample
  double distanceMetres = 0;    // path distance of the crossing

  // Stays in range because a crossing is recorded only where a following sample exists. The
  // fraction can be exactly 1, when that sample lies on the gate.
  std::size_t nearestSample() const { return fraction >= 0.5 ? sampleIndex + 1 : sampleIndex; }
};

// Both ends are inclusive. The end is the first sample of the release, or the apex sample if the
// brake was still on there.
struct BrakeEpisode {
  std::size_t startIndex = 0;
  std::size_t endIndex = 0;
};

// Signed metres past the gate along its bearing, negative before it. Bearings run clockwise from
// +y: at 0 degrees the result is the y difference, at 90 the x difference.
double alongGate(const CoachingTraceSample& s, const CornerGate& gate) {
  const double b = gate.bearing * std::numbers::pi / 180.0;
  return (s.xMetres - gate.x) * std::sin(b) + (s.yMetres - gate.y) * std::cos(b);
}

// Signed metres across the gate, positive to the right of its bearing: at 0 degrees this is the x
// difference.
double besideGate(const CoachingTraceSample& s, const CornerGate& gate) {
  const double b = gate.bearing * std::numbers::pi / 180.0;
  return (s.xMetres - gate.x) * std::cos(b) - (s.yMetres - gate.y) * std::sin(b);
}

// Returns the first forward crossing in sample order; `path` must hold one distance per sample.
std::optional<GateCrossing> findCrossing(const std::vector<CoachingTraceSample>& samples,
                                         const std::vector<double>& path, const CornerGate& gate,
                                         double lateralTolerance) {
  for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
    const double e = alongGate(samples[k], gate);
    const double d = alongGate(samples[k + 1], gate);
    // Strict on one side only, so a sample exactly on the gate ends one crossing and does not
    // start a second. A trace that begins on the gate has not crossed it.
    if (!(e < 0 && d >= 0)) continue;
    // The gate's line extends without limit, so another stretch of track could cross it too; one
    // of the two samples must lie near the gate. The negated comparison makes a NaN offset count
    // as too far.
    if (!(std::abs(besideGate(samples[k], gate)) <= lateralTolerance) &&
        !(std::abs(besideGate(samples[k + 1], gate)) <= lateralTolerance)) {
      continue;
    }
    // The divisor is above zero because e < 0 <= d. With e = -3 and d = 1 the fraction is 0.75, so
    // path distances 100 and 104 give a crossing at 103.
    const double fraction = -e / (d - e);
    return GateCrossing{k, fraction, path[k] + fraction * (path[k + 1] - path[k])};
  }
  return std::nullopt;
}

std::optional<double> medianOf(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2;
}

// Drops NaN and infinite speeds; a NaN would break the ordering that the median's sort relies on.
std::optional<double> finiteSpeed(const CoachingTraceSample& s) {
  if (s.speedKph && std::isfinite(*s.speedKph)) return s.speedKph;
  return std::nullopt;
}

// Needs at least one sample, as the upper bound is size minus one. Near the ends the window is cut
// short, not shifted.
std::optional<double> medianSpeedAround(const std::vector<CoachingTraceSample>& samples, std::size_t centre,
                                        int reach) {
  const std::size_t from = centre >= static_cast<std::size_t>(reach) ? centre - reach : 0;
  const std::size_t to = std::min(samples.size() - 1, centre + reach);
  std::vector<double> speeds;
  for (std::size_t i = from; i <= to; ++i) {
    if (const auto speed = finiteSpeed(samples[i])) speeds.push_back(*speed);
  }
  return medianOf(std::move(speeds));
}

// Time across consecutive samples [from, to], counting only forward steps.
std::chrono::microseconds runLength(const std::vector<CoachingTraceSample>& samples, std::size_t from, std::size_t to) {
  std::chrono::microseconds total{0};
  for (std::size_t i = from; i < to; ++i) {
    const auto step = samples[i + 1].elapsed - samples[i].elapsed;
    if (step.count() > 0) total += step;
  }
  return total;
}

// The first sample of the first run within [from, to] whose samples all pass `test` and
// that lasts at least `minimum`.
std::optional<std::size_t> firstSustainedRunStart(const std::vector<CoachingTraceSample>& samples, std::size_t from,
                                                  std::size_t to, std::chrono::microseconds minimum,
                                                  const std::function<bool(const CoachingTraceSample&)>& test) {
  std::optional<std::size_t> runStart;
  for (std::size_t i = from; i <= to && i < samples.size(); ++i) {
    if (!test(samples[i])) {
      runStart.reset();
      continue;
    }
    if (!runStart) runStart = i;
    // A lone sample lasts zero time. With samples 100 ms apart and a minimum of 250 ms, the run
    // must reach its fourth sample, yet the index returned is that of its first.
    if (runLength(samples, *runStart, i) >= minimum) return runStart;
  }
  return std::nullopt;
}

}  // namespace
}  // namespace corner_phase_metrics

// Every key is written whatever was measured; unset figures become null, so readers can tell "not
// measured" from zero.
nlohmann::ordered_json CornerLapMetrics::toJson() const {
  const auto orNull = [](const auto& value) -> nlohmann::ordered_json {
    if (!value) return nullptr;
    return *value;
  };
  nlohmann::ordered_json json;
  json["cornerId"] = cornerId;
  json["lapNumber"] = lapNumber;
  json["segmentElapsedMs"] = segmentElapsed.count() / 1000;
  json["brakeStart"] = orNull(brakeStart);
  json["brakeEnd"] = orNull(brakeEnd);
  json["brakePeakG"] = orNull(brakePeakG);
  json["brakeDistance"] = orNull(brakeDistance);
  json["brakeIsEstimated"] = brakeIsEstimated;
  json["turnIn"] = orNull(turnIn);
  json["apexOffset"] = orNull(apexOffset);
  json["minSpeed"] = orNull(minSpeed);
  json["exitSpeed"] = orNull(exitSpeed);
  json["entryLateral"] = orNull(entryLateral);
  json["apexLateral"] = orNull(apexLateral);
  json["exitLateral"] = orNull(exitLateral);
  json["apexGear"] = orNull(apexGear);
  json["dataQuality"] = dataQuality;
  return json;
}

// Samples must be in driving order, since distances, crossings and run times all build on
// neighbouring samples.
CornerLapMetrics CornerPhaseMetricsExtractor::extract(const ModelCorner& corner, std::int64_t lapNumber,
                                                      const std::vector<CoachingTraceSample>& samples,
                                                      std::chrono::microseconds windowElapsed) const {
  using namespace corner_phase_metrics;
  CornerLapMetrics metrics;
  metrics.cornerId = corner.id;
  metrics.lapNumber = lapNumber;
  metrics.segmentElapsed = windowElapsed;
  const std::size_t n = samples.size();
  // Without two samples there is no step that could cross a gate, so only the identifiers and the
  // elapsed time are filled in.
  if (n < 2) return metrics;

  std::vector<double> path(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    path[i] = path[i - 1] + std::hypot(samples[i].xMetres - samples[i - 1].xMetres,
                                       samples[i].yMetres - samples[i - 1].yMetres);
  }
  // Each search starts from the first sample, so nothing forces the three crossings into entry,
  // apex, exit order.
  const auto entry = findCrossing(samples, path, corner.entry, gateLateralToleranceMetres);
  const auto apex = findCrossing(samples, path, corner.apex, gateLateralToleranceMetres);
  const auto exit = findCrossing(samples, path, corner.exit, gateLateralToleranceMetres);
  const std::size_t entrySample = entry ? entry->nearestSample() : 0;
  const std::size_t apexSample = apex ? apex->nearestSample() : n - 1;
  const std::size_t exitSample = exit ? exit->nearestSample() : n - 1;

  const auto accurate = [&](const CoachingTraceSample& s) {
    return !s.horizontalAccuracyMetres || *s.horizontalAccuracyMetres <= maximumAccuracyMetres;
  };
  // Starting at 1 covers an exit that comes before the entry: the lateral figures stay unset and
  // the quality ends at 0. Otherwise 3 poor samples of 12 give 0.25, which is also over the limit
  // for lateral figures. Samples without an accuracy value are not counted as poor.
  double poorShare = 1;
  if (exitSample >= entrySample) {
    std::size_t poor = 0;
    for (std::size_t i = entrySample; i <= exitSample; ++i) {
      if (samples[i].horizontalAccuracyMetres && *samples[i].horizontalAccuracyMetres > maximumAccuracyMetres) ++poor;
    }
    poorShare = static_cast<double>(poor) / static_cast<double>(exitSample - entrySample + 1);
  }

  if (poorShare <= kMaximumPoorShare) {
    // Averages the sideways offset around the crossing to damp position noise, leaving out
    // inaccurate samples; if none remain the figure is unset.
    const auto lateralAt = [&](const std::optional<GateCrossing>& crossing,
                               const CornerGate& gate) -> std::optional<double> {
      if (!crossing) return std::nullopt;
      const std::size_t centre = crossing->nearestSample();
      const std::size_t from = centre >= kLateralReach ? centre - kLateralReach : 0;
      const std::size_t to = std::min(n - 1, centre + kLateralReach);
      double sum = 0;
      int count = 0;
      for (std::size_t i = from; i <= to; ++i) {
        if (!accurate(samples[i])) continue;
        sum += besideGate(samples[i], gate);
        ++count;
      }
      if (count == 0) return std::nullopt;
      return sum / count;
    };
    metrics.entryLateral = lateralAt(entry, corner.entry);
    metrics.apexLateral = lateralAt(apex, corner.apex);
    metrics.exitLateral = lateralAt(exit, corner.exit);
  }

  // Braking: the last sustained episode before the apex.
  const auto braking = [&](const CoachingTraceSample& s) {
    if (!s.brakePercent) return false;
    return *s.brakePercent >= (s.brakeEstimated ? estimatedBrakeOnPercent : brakeOnPercent);
  };
  // A missing brake reading counts as released, so a dropout lasting the minimum run ends an
  // episode.
  const auto released = [&](const CoachingTraceSample& s) {
    return !s.brakePercent || *s.brakePercent < brakeReleasePercent;
  };
  std::optional<BrakeEpisode> episode;
  // Each episode found replaces the one before, which leaves the last. Resuming after the release
  // sample moves the search forward on every pass.
  for (std::size_t from = 0; from <= apexSample;) {
    const auto start = firstSustainedRunStart(samples, from, apexSample, minimumBrakeRun, braking);
    if (!start) break;
    const auto release = firstSustainedRunStart(samples, *start + 1, apexSample, minimumBrakeRun, released);
    if (!release) {
      episode = BrakeEpisode{*start, apexSample};
      break;
    }
    episode = BrakeEpisode{*start, *release};
    from = *release + 1;
  }
  if (episode) {
    metrics.brakeDistance = path[episode->endIndex] - path[episode->startIndex];
    for (std::size_t i = episode->startIndex; i <= episode->endIndex; ++i) {
      // The median window is clipped to the episode, so samples from before or after the braking
      // do not dilute the peak, and a single spike does not set it.
      const std::size_t from =
          std::max(episode->startIndex, i >= kDecelerationMedianReach ? i - kDecelerationMedianReach : 0);
      const std::size_t to = std::min(episode->endIndex, i + kDecelerationMedianReach);
      std::vector<double> decelerations;
      for (std::size_t k = from; k <= to; ++k) {
        const auto a = samples[k].longitudinalAccelerationMetresPerSecondSquared;
        // Slowing down is negative acceleration, hence the sign change: -19.6133 m/s² becomes 2 g.
        if (a && std::isfinite(*a)) decelerations.push_back(-*a / kStandardGravity);
      }
      const auto median = medianOf(std::move(decelerations));
      if (median && *median > 0 && (!metrics.brakePeakG || *median > *metrics.brakePeakG)) metrics.brakePeakG = median;
      // One estimated reading inside the episode is enough to mark the whole result as estimated.
      if (samples[i].brakePercent && samples[i].brakeEstimated) metrics.brakeIsEstimated = true;
    }
    if (entry) {
      // Metres before the entry gate. With the gate at 120, braking from 80 to 130 gives a start
      // of 40 and an end of -10, past the gate.
      metrics.brakeStart = entry->distanceMetres - path[episode->startIndex];
      metrics.brakeEnd = entry->distanceMetres - path[episode->endIndex];
    }
  }

  // Turn-in: how far back from the apex the car was already turning hard towards the inside.
  if (apex) {
    const double inside = corner.direction == CornerDirection::right ? 1.0 : -1.0;
    std::optional<std::size_t> turnInSample;
    // Counts down to index 0 without letting the unsigned index wrap in the body. The first sample
    // that fails ends the walk, so the apex sample itself must pass for any turn-in to be found.
    for (std::size_t k = apexSample + 1; k-- > 0;) {
      const auto lateral = samples[k].lateralAccelerationMetresPerSecondSquared;
      if (!lateral || !(*lateral * inside >= turnInLateralMetresPerSecondSquared)) break;
      turnInSample = k;
    }
    if (turnInSample && runLength(samples, *turnInSample, apexSample) >= minimumTurnInRun) {
      metrics.turnIn = apex->distanceMetres - path[*turnInSample];
    }
  }

  // The slowest point between the entry and exit crossings, with a margin either side.
  const double searchFrom = (entry ? entry->distanceMetres : 0.0) - kSlowestSearchMarginMetres;
  const double searchTo = (exit ? exit->distanceMetres : path.back()) + kSlowestSearchMarginMetres;
  std::optional<std::size_t> slowest;
  double lowest = 0;
  double highest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(path[i] >= searchFrom && path[i] <= searchTo)) continue;
    const auto speed = finiteSpeed(samples[i]);
    if (!speed) continue;
    // Seeds the maximum with the first usable speed, so the spread compares real readings only.
    if (!slowest) highest = *speed;
    if (!slowest || *speed < lowest) {
      slowest = i;
      lowest = *speed;
    }
    highest = std::max(highest, *speed);
  }
  if (slowest) {
    std::size_t apexSpeedSample = *slowest;
    // On a corner taken at an even speed the lowest sample is noise: the apex gate says more.
    if (apex && highest - lowest < apexSpeedSpreadKph) apexSpeedSample = apex->nearestSample();
    // Positive when the slowest point lies beyond the apex gate. After the even-speed fallback
    // only the small gap between the gate and its nearest sample remains.
    if (apex) metrics.apexOffset = path[apexSpeedSample] - apex->distanceMetres;
    metrics.minSpeed = medianSpeedAround(samples, apexSpeedSample, kSpeedMedianReach);
    const std::size_t from = apexSpeedSample >= kGearReach ? apexSpeedSample - kGearReach : 0;
    const std::size_t to = std::min(n - 1, apexSpeedSample + kGearReach);
    const auto gear = samples[from].gear;
    bool held = gear.has_value();
    // A gear change or a missing gear anywhere in the window leaves the apex gear unset.
    for (std::size_t i = from; held && i <= to; ++i) held = samples[i].gear == gear;
    if (held) metrics.apexGear = gear;
  }
  if (exit) metrics.exitSpeed = medianSpeedAround(samples, exit->nearestSample(), kSpeedMedianReach);

  const double q1 = std::clamp(1 - poorShare, 0.0, 1.0);
  // Finding no braking costs less than relying on estimated braking, as a corner may be taken
  // without the brake.
  const double q2 = !episode ? 0.9 : metrics.brakeIsEstimated ? 0.8 : 1.0;
  const bool anyLateral = std::any_of(samples.begin(), samples.end(), [](const CoachingTraceSample& s) {
    return s.lateralAccelerationMetresPerSecondSquared.has_value();
  });
  const double q3 = anyLateral ? 1.0 : 0.7;
  const double q4 = entry && apex && exit ? 1.0 : 0.5;
  // The factors multiply: 10% poor samples with estimated braking give 0.9 * 0.8 = 0.72, and a
  // missing gate halves that to 0.36.
  metrics.dataQuality = std::clamp(q1 * q2 * q3 * q4, 0.0, 1.0);
  return metrics;
}

}  // namespace quorvane::corners
