/*
 * Compares how two laps turn through each corner, sampled at the same distances along the analysed
 * lap. buildLapCornerRotations splits the lap into one stretch per apex and samples the course of
 * both laps every two metres. It then looks for the straightest places before and after the apex
 * and expresses the turning between them in percent. The resulting records can be read at any lap
 * fraction through lapCornerRotationAt, without going back to the playback. Slip lists are indexed
 * from the start of the stretch but percent lists from the start of the turn, and turnStartIndex
 * links the two.
 */
#include "core/features/lap_analysis/presentation/lap_corner_rotation.h"

#include <algorithm>
#include <cmath>

#include "core/features/corners/domain/corner_trace_comparison.h"
#include "core/features/gps/domain/geodesy.h"
#include "core/features/lap_timing/domain/lap_delta_trace.h"

namespace quorvane::lap_analysis {

namespace lap_corner_rotation {

using lap_timing::Micros;
using Ms = std::chrono::duration<double, std::milli>;

// All sample indices below count steps of this length, so changing it also changes the distance
// that kTurningRateReach spans.
constexpr double kSampleStepMetres = 2;
constexpr double kShortestSegmentMetres = 10;
// The course is the bearing over this stretch when a fix carries no heading.
constexpr double kBearingBaseMetres = 3;
// In samples to each side: 3 steps of 2 m either way make a 12 m base, cut short at the ends of a
// stretch.
constexpr std::ptrdiff_t kTurningRateReach = 3;

// Where each lap was when the analysed lap had covered a distance of the axis.
struct Instants {
  std::optional<std::int64_t> analysed;
  std::optional<std::int64_t> reference;
};

// Keeps references only, so the axis, both playbacks and both lap summaries must outlive it.
class SegmentSampler {
 public:
  SegmentSampler(const lap_timing::LapComparisonAxis& axis, const playback::SessionPlaybackData& playback,
                 const SessionLapSummary& lap, const playback::SessionPlaybackData& referencePlayback,
                 const SessionLapSummary& referenceLap)
      : axis_(axis),
        playback_(playback),
        lap_(lap),
        referencePlayback_(referencePlayback),
        referenceLap_(referenceLap) {}

  // Goes from distance to the analysed lap's elapsed time and from there to the reference's.
  // Without the first neither instant is set; without the second only the reference stays empty.
  // Each elapsed time is added to its own lap's start.
  Instants instantsAt(double metres) const {
    const auto elapsed = axis_.analyzedElapsedAtDistance(metres);
    if (!elapsed) return {};
    Instants out;
    out.analysed = lap_.startedAtMs + std::chrono::duration_cast<std::chrono::milliseconds>(*elapsed).count();
    if (const auto reference = axis_.referenceElapsedFor(*elapsed)) {
      out.reference =
          referenceLap_.startedAtMs + std::chrono::duration_cast<std::chrono::milliseconds>(*reference).count();
    }
    return out;
  }

  std::optional<double> courseAt(double metres, std::optional<std::int64_t> instant, bool reference) const {
    if (!instant) return std::nullopt;
    const playback::SessionPlaybackData& data = reference ? referencePlayback_ : playback_;
    const auto sample = data.gpsAt(Ms(static_cast<double>(*instant)));
    if (!sample) return std::nullopt;
    // The lambda is the fallback bearing from two interpolated positions: at 100 m it runs from
    // where the same lap was at 97 m. Identical positions have no direction and give no value.
    return corners::cornerCourseOf(*sample, [&]() -> std::optional<double> {
      const auto earlier = instantsAt(metres - kBearingBaseMetres);
      const auto from = positionAt(data, reference ? earlier.reference : earlier.analysed);
      const auto to = positionAt(data, instant);
      if (!from || !to || *from == *to) return std::nullopt;
      return gps::bearingDegrees(from->first, from->second, to->first, to->second);
    });
  }

  static std::optional<std::pair<double, double>> positionAt(const playback::SessionPlaybackData& data,
                                                             std::optional<std::int64_t> instant) {
    if (!instant) return std::nullopt;
    const auto sample = data.gpsAtInterpolated(Ms(static_cast<double>(*instant)));
    if (!sample) return std::nullopt;
    const auto latitude = sample->latitude();
    const auto longitude = sample->longitude();
    if (!latitude || !longitude) return std::nullopt;
    return std::make_pair(*latitude, *longitude);
  }

 private:
  const lap_timing::LapComparisonAxis& axis_;
  const playback::SessionPlaybackData& playback_;
  const SessionLapSummary& lap_;
  const playback::SessionPlaybackData& referencePlayback_;
  const SessionLapSummary& referenceLap_;
};

// The instant is session time, not time into the lap.
std::optional<double> slipAt(const std::optional<gps::SessionSlipAngle>& slip, std::optional<std::int64_t> instant) {
  if (!slip || !instant) return std::nullopt;
  return slip->at(std::chrono::milliseconds(*instant));
}

// One missing part makes the whole sum missing, so a course without its slip leaves a gap and not
// a value of a different kind.
std::optional<double> sum(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return std::nullopt;
  return *a + *b;
}

// Treats an index past the end, an empty entry and a NaN or infinite value alike, as a gap.
std::optional<double> finiteEntry(const RotationSeries& values, std::size_t i) {
  if (i < values.size() && values[i] && std::isfinite(*values[i])) return values[i];
  return std::nullopt;
}

std::optional<double> firstValue(const RotationSeries& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (const auto v = finiteEntry(values, i)) return v;
  }
  return std::nullopt;
}

std::optional<double> lastValue(const RotationSeries& values) {
  for (std::size_t i = values.size(); i-- > 0;) {
    if (const auto v = finiteEntry(values, i)) return v;
  }
  return std::nullopt;
}

// The list at a fractional index: a straight line between the nearest finite entries around it.
std::optional<double> interpolate(const RotationSeries& values, double x) {
  // The empty check comes first because size() - 1 would wrap around. The negated comparison also
  // rejects NaN.
  if (values.empty() || !(x >= 0) || x > static_cast<double>(values.size() - 1)) return std::nullopt;
  std::optional<std::size_t> below;
  for (auto i = static_cast<std::ptrdiff_t>(std::floor(x)); i >= 0; --i) {
    if (finiteEntry(values, static_cast<std::size_t>(i))) {
      below = static_cast<std::size_t>(i);
      break;
    }
  }
  std::optional<std::size_t> above;
  for (auto i = static_cast<std::size_t>(std::ceil(x)); i < values.size(); ++i) {
    if (finiteEntry(values, i)) {
      above = i;
      break;
    }
  }
  // With a finite entry on one side only, that value is held. Between two, gaps are bridged: for
  // 10, gap, 30 at x = 1.5 the result is 10 + 20 * 1.5 / 2 = 25.
  if (!below) return above ? values[*above] : std::nullopt;
  if (!above || *above == *below) return values[*below];
  const double a = *values[*below];
  const double b = *values[*above];
  return a + (b - a) * (x - static_cast<double>(*below)) / static_cast<double>(*above - *below);
}

// A lap's percent at a position within the turn window; none only when the list gives nothing.
std::optional<double> percentAt(const RotationSeries& percents, double r, LapCornerRotationPhase phase) {
  // The caller decides the phase from the analysed lap's list, so both laps are read in the same
  // phase.
  switch (phase) {
    case LapCornerRotationPhase::approaching:
      return firstValue(percents);
    case LapCornerRotationPhase::exited:
      return lastValue(percents);
    case LapCornerRotationPhase::turning:
      return interpolate(percents, r);
  }
  return std::nullopt;
}

// Returns a whole sample index, so the half-turn point is known to one sampling step.
std::optional<std::size_t> firstAtLeastHalf(const RotationSeries& percents) {
  for (std::size_t i = 0; i < percents.size(); ++i) {
    if (percents[i] && *percents[i] >= 50) return i;
  }
  return std::nullopt;
}

// Flips the values for one turning direction so that left and right corners read alike. Gaps stay
// gaps.
RotationSeries signedSeries(RotationSeries values, double sign) {
  for (auto& v : values) {
    if (v) *v *= sign;
  }
  return values;
}

std::optional<double> signedValue(std::optional<double> value, double sign) {
  if (!value) return std::nullopt;
  return *value * sign;
}

std::optional<std::string> entryOf(const std::vector<std::string>& list, std::size_t index) {
  if (index < list.size()) return list[index];
  return std::nullopt;
}

}  // namespace lap_corner_rotation

// Looks in first to last, both included, for the sample where the course changes least. The rate
// is taken between neighbours up to three samples away, which may lie outside that range: 90 and
// 102 degrees six samples apart give 2 per sample. The courses must be unwrapped, or a step from
// 359 to 1 would count as 358 degrees of turning.
std::optional<std::size_t> straightestCourseIndex(const RotationSeries& courses, std::size_t first, std::size_t last,
                                                  bool latest) {
  using namespace lap_corner_rotation;
  if (courses.empty()) return std::nullopt;
  const auto count = static_cast<std::ptrdiff_t>(courses.size());
  std::optional<std::size_t> best;
  double bestRate = 0;
  for (std::size_t i = first; i <= last && i < courses.size(); ++i) {
    const auto at = static_cast<std::ptrdiff_t>(i);
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(at - kTurningRateReach, 0);
    const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(count - 1, at + kTurningRateReach);
    const auto& low = courses[static_cast<std::size_t>(lo)];
    const auto& high = courses[static_cast<std::size_t>(hi)];
    // A gap at the sample or at either neighbour rules the sample out; lo >= hi happens with a
    // list of a single entry.
    if (!low || !high || !courses[i] || lo >= hi) continue;
    const double rate = std::abs(*high - *low) / static_cast<double>(hi - lo);
    // On equal rates the first sample wins, or the last if latest is set. On an evenly straight
    // approach this puts the turn's start as near to the apex as possible.
    if (!best || rate < bestRate || (latest && rate == bestRate)) {
      best = i;
      bestRate = rate;
    }
  }
  return best;
}

std::optional<LapCornerRotationReading> LapCornerRotation::readingAt(double position) const {
  using namespace lap_corner_rotation;
  // Positions outside the stretch, NaN, a zero step and an empty percent list give no reading. The
  // last two would otherwise break the division and the size() - 1 below.
  if (!(position >= startFraction && position <= endFraction) || !(sampleStepFraction > 0) || percents.empty()) {
    return std::nullopt;
  }
  // q counts samples from the start of the stretch and r from the start of the turn. With a start
  // of 0.2, a step of 0.0005 and a turn start index of 8, position 0.21 gives q = 20 and r = 12.
  const double q = (position - startFraction) / sampleStepFraction;
  const double r = q - static_cast<double>(turnStartIndex);
  LapCornerRotationReading reading;
  double percent = 0;
  if (r <= 0) {
    reading.phase = LapCornerRotationPhase::approaching;
    percent = firstValue(percents).value_or(0);
  } else if (r >= static_cast<double>(percents.size() - 1)) {
    reading.phase = LapCornerRotationPhase::exited;
    percent = lastValue(percents).value_or(100);
  } else {
    reading.phase = LapCornerRotationPhase::turning;
    percent = interpolate(percents, r).value_or(0);
  }
  // If the reference list holds no finite value, the analysed lap's percent is used, so both
  // rotations show the same angle.
  const double referencePercent = percentAt(referencePercents, r, reading.phase).value_or(percent);
  // Percentages can overshoot, so the angle is held within the turn: 120 percent of 90 degrees
  // stays 90.
  const auto degrees = [&](double p) { return std::clamp(p / 100 * totalRotationDegrees, 0.0, totalRotationDegrees); };
  reading.rotationDegrees = degrees(percent);
  reading.referenceRotationDegrees = degrees(referencePercent);
  // Slip covers the whole stretch, not just the turn, so it is read at q. An empty list gives no
  // value.
  reading.slipDegrees = interpolate(slipDegrees, q);
  reading.referenceSlipDegrees = interpolate(referenceSlipDegrees, q);
  return reading;
}

// The returned pointer refers into the caller's vector and is valid only while that vector is
// alive and unchanged. On a boundary shared by two stretches the earlier entry wins.
std::optional<std::pair<const LapCornerRotation*, LapCornerRotationReading>> lapCornerRotationAt(
    const std::vector<LapCornerRotation>& rotations, double position) {
  using namespace lap_corner_rotation;
  for (const auto& rotation : rotations) {
    if (auto reading = rotation.readingAt(position)) return std::make_pair(&rotation, *reading);
  }
  return std::nullopt;
}

// Leaves out a corner whenever one of its measurements is missing, so the result can be shorter
// than the apex list. Each record carries its stretch index for that reason.
std::vector<LapCornerRotation> buildLapCornerRotations(const std::vector<std::int64_t>& apexMs,
                                                       const lap_timing::LapComparisonAxis& axis,
                                                       const std::vector<std::string>& names,
                                                       const std::vector<std::string>& shortNames,
                                                       const playback::SessionPlaybackData& playback,
                                                       const SessionLapSummary& lap,
                                                       const playback::SessionPlaybackData& referencePlayback,
                                                       const SessionLapSummary& referenceLap) {
  using namespace lap_corner_rotation;
  std::vector<LapCornerRotation> rotations;
  if (!axis.reference()) return rotations;
  const auto boundaries = lap_timing::cornerSegmentBoundariesMs(apexMs, lap.endedAtMs, lap.startedAtMs);
  // Fewer than three boundaries means fewer than two stretches, so there is no corner to set apart
  // from the rest of the lap.
  if (boundaries.size() < 3) return rotations;
  std::vector<std::int64_t> apexes;
  // Only apexes strictly inside the lap count, and they are sorted below so that apex i can be
  // paired with stretch i.
  for (const auto t : apexMs) {
    if (t > lap.startedAtMs && t < lap.endedAtMs) apexes.push_back(t);
  }
  std::sort(apexes.begin(), apexes.end());

  const auto& slip = playback.channels().slipAngle();
  const auto& referenceSlip = referencePlayback.channels().slipAngle();
  // Slip is used only if both laps have it; otherwise one lap would be measured with slip and the
  // other without, and the percentages would not compare.
  const bool withSlip = slip.has_value() && referenceSlip.has_value();

  const double total = axis.analyzedTotalDistanceMetres();
  const SegmentSampler sampler(axis, playback, lap, referencePlayback, referenceLap);
  const auto distanceAt = [&](std::int64_t t) { return axis.analyzedDistanceAt(Micros((t - lap.startedAtMs) * 1000)); };

  for (std::size_t i = 0; i + 1 < boundaries.size() && i < apexes.size(); ++i) {
    const auto d = distanceAt(boundaries[i]);
    const auto e = distanceAt(boundaries[i + 1]);
    const auto a = distanceAt(apexes[i]);
    if (!d || !e || !a || *e - *d < kShortestSegmentMetres) continue;

    // From 100 m to 147 m there are 23 whole steps, so 24 samples, the last at 146 m.
    const auto n = static_cast<std::size_t>(std::floor((*e - *d) / kSampleStepMetres));
    RotationSeries courses(n + 1), referenceCourses(n + 1);
    RotationSeries slips, referenceSlips;
    if (withSlip) {
      slips.resize(n + 1);
      referenceSlips.resize(n + 1);
    }
    for (std::size_t j = 0; j <= n; ++j) {
      const double x = *d + kSampleStepMetres * static_cast<double>(j);
      const auto instants = sampler.instantsAt(x);
      courses[j] = sampler.courseAt(x, instants.analysed, false);
      referenceCourses[j] = sampler.courseAt(x, instants.reference, true);
      if (withSlip) {
        slips[j] = slipAt(slip, instants.analysed);
        referenceSlips[j] = slipAt(referenceSlip, instants.reference);
        // With slip available the measured angle is course plus slip, for both laps. The sum is
        // made before unwrapping so that the unwrapped series covers the combined angle.
        courses[j] = sum(courses[j], slips[j]);
        referenceCourses[j] = sum(referenceCourses[j], referenceSlips[j]);
      }
    }
    // Unwrapping removes the jump at 360 degrees that would spoil the turning rates. The original
    // courses are kept for the apex values further down.
    const auto unwrapped = corners::unwrapCourses(courses);
    const auto referenceUnwrapped = corners::unwrapCourses(referenceCourses);

    // The sample nearest to the apex: 131 m in a stretch from 100 m is 15.5 steps, rounded to 16.
    // Rounding near the end could pass the last sample, hence the clamp.
    const auto k = static_cast<std::size_t>(
        std::clamp<double>(std::round((*a - *d) / kSampleStepMetres), 0.0, static_cast<double>(n)));
    // The turn starts at the last straightest sample up to the apex and ends at the first one from
    // the apex on, which keeps the window tight around the corner.
    const auto s = straightestCourseIndex(unwrapped, 0, k, true);
    const auto f = straightestCourseIndex(unwrapped, k, n);
    // At least one sample must lie between start and end, so the window has three samples or more.
    if (!s || !f || *f <= *s + 1) continue;

    const RotationSeries window(unwrapped.begin() + static_cast<std::ptrdiff_t>(*s),
                                unwrapped.begin() + static_cast<std::ptrdiff_t>(*f) + 1);
    // The reference is cut at the same indices, which stand for the same distances, and not at its
    // own straightest places.
    const RotationSeries referenceWindow(referenceUnwrapped.begin() + static_cast<std::ptrdiff_t>(*s),
                                         referenceUnwrapped.begin() + static_cast<std::ptrdiff_t>(*f) + 1);
    const auto rotation = corners::cornerRotationOf(window, referenceWindow);
    if (!rotation) continue;

    const auto apexInstants = sampler.instantsAt(*a);
    // The start lies at or before k and the end at or after it, so k - *s is an index within the
    // window.
    const auto& apexPercent = rotation->subjectPercent[k - *s];
    const auto& referenceApexPercent = rotation->referencePercent[k - *s];
    const auto position = SegmentSampler::positionAt(playback, apexInstants.analysed);
    // A corner without complete apex values is dropped whole, so the fields filled in below can be
    // read without gaps.
    if (!apexPercent || !referenceApexPercent || !courses[k] || !referenceCourses[k] || !position) continue;

    const double sign = rotation->turnsRight ? 1.0 : -1.0;
    LapCornerRotation out;
    out.index = i;
    out.name = entryOf(names, i);
    out.shortName = entryOf(shortNames, i);
    out.startFraction = std::clamp(*d / total, 0.0, 1.0);
    out.endFraction = std::clamp(*e / total, 0.0, 1.0);
    out.apexFraction = std::clamp(*a / total, 0.0, 1.0);
    out.totalRotationDegrees = rotation->rotationDegrees;
    out.apexPercent = *apexPercent;
    out.referenceApexPercent = *referenceApexPercent;
    const auto half = firstAtLeastHalf(rotation->subjectPercent);
    const auto referenceHalf = firstAtLeastHalf(rotation->referencePercent);
    if (half && referenceHalf) {
      // Positive when the analysed lap reaches half of its turn earlier: the reference at sample
      // 14 and this lap at 11 give a lead of 6 m.
      out.halfTurnLeadMetres =
          (static_cast<double>(*referenceHalf) - static_cast<double>(*half)) * kSampleStepMetres;
    }
    // Taken from the courses before unwrapping, with slip included where both laps have it.
    out.apexCourseDegrees = *courses[k];
    out.referenceApexCourseDegrees = *referenceCourses[k];
    out.apexLatitude = position->first;
    out.apexLongitude = position->second;
    if (withSlip) {
      out.apexSlipDegrees = signedValue(slipAt(slip, apexInstants.analysed), sign);
      out.referenceApexSlipDegrees = signedValue(slipAt(referenceSlip, apexInstants.reference), sign);
    }
    out.turnsPositive = rotation->turnsRight;
    // Turns the step into a lap fraction so readingAt can work without the lap length: 2 m of 4000
    // m is 0.0005.
    out.sampleStepFraction = kSampleStepMetres / total;
    out.turnStartIndex = *s;
    out.percents = rotation->subjectPercent;
    out.referencePercents = rotation->referencePercent;
    // Whole-stretch lists, unlike the percents above, which begin at turnStartIndex. Without slip
    // on both laps they stay empty.
    out.slipDegrees = signedSeries(std::move(slips), sign);
    out.referenceSlipDegrees = signedSeries(std::move(referenceSlips), sign);
    rotations.push_back(std::move(out));
  }
  return rotations;
}

}  // namespace quorvane::lap_analysis
