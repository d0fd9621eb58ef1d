/*
 * Finds corners in a lap trace as stretches of sustained curvature. The trace is resampled onto a
 * distance grid, extended past both ends when the lap closes, and smoothed into positions,
 * headings and curvatures. Index ranges over that one geometry are then cut, split by direction,
 * filtered and merged in a fixed order, and only at the end become distances within the lap. The
 * smoothed path uses the same grid and geometry but skips the extension. All thresholds come from
 * the detector's own tuning fields.
 */
#include "core/features/corners/domain/corner_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quorvane::corners {

namespace corner_detector {

// Each further step of this size in the smoothing residual raises the smoothing level by one.
constexpr double kResidualPerLevelMetres = 0.35;
// How many cells in a row it takes to open a corner, to close it or to accept a change of
// direction.
constexpr int kRunCells = 3;
constexpr int kMinimumCells = 7;

// In the extended part of a closed lap the distance is negative or reaches beyond the lap length.
struct GridCell {
  double distance = 0;
  double x = 0;
  double y = 0;
  std::optional<double> speedKph;
};

// Both indices are inclusive and refer to the arrays of the PathGeometry it was cut from.
struct CornerSegment {
  std::size_t first = 0;
  std::size_t last = 0;
};

// Result in [0, modulus), so -30 with 360 gives 330. Adding the modulus to a tiny negative
// remainder can round to the modulus itself, which the last test folds to 0. A modulus that is not
// positive returns the value unchanged.
double positiveModulo(double value, double modulus) {
  if (!(modulus > 0)) return value;
  double r = std::fmod(value, modulus);
  if (r < 0) r += modulus;
  if (r >= modulus) r = 0;
  return r;
}

double degreesOf(double radians) { return positiveModulo(radians * 180.0 / std::numbers::pi, 360.0); }

// NaN gives 0, as it fails both comparisons.
int signOf(double value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

std::optional<double> finite(const std::optional<double>& value) {
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

// Gives no cells for fewer than two samples or a lap of 8 m or less. The sample cursor only moves
// forward, so distances must not decrease.
std::vector<GridCell> resampleCells(const CoachingLapTrace& trace, const CornerDetector& tuning) {
  std::vector<GridCell> cells;
  const auto& samples = trace.samples;
  const std::size_t n = samples.size();
  const double length = trace.lapLengthMetres();
  if (n < 2 || !(length > 8)) return cells;
  const double spacing = tuning.cellSpacingMetres > 0 ? tuning.cellSpacingMetres : 2.0;
  cells.reserve(static_cast<std::size_t>(length / spacing) + 1);
  std::size_t a = 0;
  for (std::size_t step = 0;; ++step) {
    // Multiplied rather than summed up, so rounding errors do not build up along the lap.
    const double c = static_cast<double>(step) * spacing;
    // The end is exclusive: 10 m at a spacing of 2 gives cells at 0, 2, 4, 6 and 8.
    if (!(c < length)) break;
    while (a < n - 2 && samples[a + 1].distanceMetres < c) ++a;
    const auto& p = samples[a];
    const auto& q = samples[a + 1];
    const double span = q.distanceMetres - p.distanceMetres;
    // Two samples at the same distance have no span; the earlier one is then used.
    double f = span > 0 ? (c - p.distanceMetres) / span : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    if (!std::isfinite(f)) f = 0;
    GridCell cell{c, p.xMetres + (q.xMetres - p.xMetres) * f, p.yMetres + (q.yMetres - p.yMetres) * f, {}};
    const auto sp = finite(p.speedKph);
    const auto sq = finite(q.speedKph);
    if (sp && sq) {
      cell.speedKph = *sp + (*sq - *sp) * f;
    } else if (sp) {
      cell.speedKph = sp;
    } else if (sq) {
      cell.speedKph = sq;
    }
    // Drops only cells known to be slow; a cell without a speed stays. The grid can therefore have
    // holes, and later steps must use the stored distances rather than the cell count.
    if (cell.speedKph && *cell.speedKph < tuning.minSpeedKph) continue;
    cells.push_back(cell);
  }
  return cells;
}

// Centred average over prefix sums, so the cost does not grow with the window. Half the window is
// taken on each side, so 4 and 5 both cover five cells; near the ends fewer cells are averaged. A
// NaN input also spoils all later outputs through the running sum.
std::vector<double> movingAverage(const std::vector<double>& values, int window) {
  const std::size_t n = values.size();
  std::vector<double> prefix(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + values[i];
  std::vector<double> out(n);
  const std::size_t half = static_cast<std::size_t>(std::max(window, 0) / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = i >= half ? i - half : 0;
    const std::size_t to = std::min(n - 1, i + half);
    out[i] = (prefix[to + 1] - prefix[from]) / static_cast<double>(to - from + 1);
  }
  return out;
}

struct PathGeometry {
  std::vector<double> distances;
  std::vector<double> x;
  std::vector<double> y;
  // In radians clockwise from north and unwrapped, so it keeps growing past a full turn instead of
  // jumping.
  std::vector<double> heading;
  // Change of heading per metre, positive to the right; a radius of 50 m gives 0.02.
  std::vector<double> curvature;
  std::vector<std::optional<double>> speeds;
  int smoothingLevel = 1;

  std::size_t size() const { return distances.size(); }

  CornerGate gateAt(std::size_t i) const { return {x[i], y[i], degreesOf(heading[i])}; }

  static PathGeometry compute(const std::vector<GridCell>& cells, const CornerDetector& tuning) {
    PathGeometry g;
    const std::size_t n = cells.size();
    std::vector<double> rawX(n);
    std::vector<double> rawY(n);
    g.distances.resize(n);
    g.speeds.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      rawX[i] = cells[i].x;
      rawY[i] = cells[i].y;
      g.distances[i] = cells[i].distance;
      g.speeds[i] = cells[i].speedKph;
    }
    const int baseWindow = tuning.smoothingWindowCells;
    g.x = movingAverage(rawX, baseWindow);
    g.y = movingAverage(rawY, baseWindow);
    // The residual is the root mean square distance between raw and lightly smoothed positions, a
    // measure of how noisy the trace is.
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double dx = rawX[i] - g.x[i];
      const double dy = rawY[i] - g.y[i];
      squares += dx * dx + dy * dy;
    }
    const double residual = n > 0 ? std::sqrt(squares / static_cast<double>(n)) : 0.0;
    // A residual of 0.8 m gives 0.8 / 0.35 = 2.29 and so level 3, which triples the window if the
    // maximum level allows it.
    const double rawLevel = std::ceil(residual / kResidualPerLevelMetres);
    // A NaN residual (broken positions) keeps the lightest smoothing rather than deciding anything.
    int level = std::isfinite(rawLevel) ? static_cast<int>(std::clamp(rawLevel, 1.0, double(tuning.maxSmoothingLevel)))
                                        : (std::isnan(rawLevel) ? 1 : tuning.maxSmoothingLevel);
    level = std::clamp(level, 1, std::max(1, tuning.maxSmoothingLevel));
    g.smoothingLevel = level;
    int window = baseWindow;
    if (level > 1) {
      window = baseWindow * level;
      // Starts again from the raw positions; averaging the averaged ones would smooth more than
      // the level says.
      g.x = movingAverage(rawX, window);
      g.y = movingAverage(rawY, window);
    }

    g.heading.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t prev = i > 0 ? i - 1 : 0;
      const std::size_t next = std::min(i + 1, n - 1);
      double h = std::atan2(g.x[next] - g.x[prev], g.y[next] - g.y[prev]);
      if (i > 0) {
        // Takes the shortest turn from the previous heading. From 3.10 to a raw -3.10 the
        // difference of -6.20 becomes 0.083, so the heading continues at 3.183 and no false full
        // turn shows up as curvature.
        double diff = std::fmod(h - g.heading[i - 1], 2 * std::numbers::pi);
        if (diff < 0) diff += 2 * std::numbers::pi;
        if (diff > std::numbers::pi) diff -= 2 * std::numbers::pi;
        h = g.heading[i - 1] + diff;
      }
      g.heading[i] = h;
    }
    std::vector<double> curvature(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t prev = i > 0 ? i - 1 : 0;
      const std::size_t next = std::min(i + 1, n - 1);
      const double span = g.distances[next] - g.distances[prev];
      curvature[i] = span > 0 ? (g.heading[next] - g.heading[prev]) / span : 0.0;
    }
    // Averages near the ends use shortened windows and bend the path, so curvature there is
    // cleared: a window of 5 clears 6 cells at each end. A closed lap has its extension there, an
    // open one finds no corner start in those cells.
    const std::size_t edge = std::min(n, static_cast<std::size_t>(window / 2 + 4));
    for (std::size_t i = 0; i < edge; ++i) {
      curvature[i] = 0;
      curvature[n - 1 - i] = 0;
    }
    g.curvature.resize(n);
    // A running median of five removes single spikes: 0.01, 0.01, 0.2, 0.01, 0.01 gives 0.01,
    // where an average would keep part of the spike.
    std::array<double, 5> window5{};
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t from = i >= 2 ? i - 2 : 0;
      const std::size_t to = std::min(n - 1, i + 2);
      const std::size_t k = to - from + 1;
      std::copy(curvature.begin() + static_cast<std::ptrdiff_t>(from),
                curvature.begin() + static_cast<std::ptrdiff_t>(to + 1), window5.begin());
      std::sort(window5.begin(), window5.begin() + static_cast<std::ptrdiff_t>(k));
      g.curvature[i] = window5[k / 2];
    }
    return g;
  }
};

// Opens and closes corners with separate entry and exit thresholds. Each is a lateral acceleration
// turned into curvature by dividing by speed squared, held between a noise floor that rises with
// the smoothing level and a cap. An acceleration of 2 m/s² would mean 0.005 at 72 km/h but 0.02 at
// 36.
std::vector<CornerSegment> segment(const PathGeometry& g, const CornerDetector& tuning) {
  const double level = g.smoothingLevel;
  const double entryFloor = std::min(level * tuning.entryNoiseCurvaturePerLevel, tuning.entryCurvatureCap);
  const double exitFloor = std::min(level * tuning.exitNoiseCurvaturePerLevel, tuning.exitCurvatureCap);
  std::vector<CornerSegment> segments;
  bool inside = false;
  int run = 0;
  int quiet = 0;
  std::size_t first = 0;
  const std::size_t n = g.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double kappa = std::abs(g.curvature[i]);
    const auto& speed = g.speeds[i];
    // Without a positive speed the division below is not possible, and the cap serves as
    // threshold.
    const bool moving = speed && *speed > 0;
    const double v = moving ? *speed / 3.6 : 0.0;
    if (!inside) {
      const double threshold = moving ? std::max(entryFloor, std::min(tuning.entryLateralAccel / (v * v),
                                                                      tuning.entryCurvatureCap))
                                      : tuning.entryCurvatureCap;
      run = kappa > threshold ? run + 1 : 0;
      if (run == kRunCells) {
        inside = true;
        // Goes back to the first cell of the run: a third cell at index 12 starts the corner at
        // 10.
        first = i - (kRunCells - 1);
        quiet = 0;
      }
    } else {
      const double threshold = moving ? std::max(exitFloor, std::min(tuning.exitLateralAccel / (v * v),
                                                                     tuning.exitCurvatureCap))
                                      : tuning.exitCurvatureCap;
      quiet = kappa >= threshold ? 0 : quiet + 1;
      if (quiet == kRunCells) {
        // Ends at the last cell before the quiet run: quiet cells 18, 19 and 20 end the corner at
        // 17.
        segments.push_back({first, i - kRunCells});
        inside = false;
        run = 0;
      }
    }
  }
  if (inside) segments.push_back({first, n - 1});
  return segments;
}

// Takes the middle of the plateau around the peak, so that small noise on an even curve does not
// move the apex. If cells 14 to 17 all reach 98% of the peak, the apex is 15.
std::size_t apexIndex(const PathGeometry& g, const CornerSegment& s) {
  std::size_t peak = s.first;
  for (std::size_t i = s.first; i <= s.last; ++i) {
    if (std::abs(g.curvature[i]) > std::abs(g.curvature[peak])) peak = i;
  }
  const double threshold = 0.98 * std::abs(g.curvature[peak]);
  const int sign = signOf(g.curvature[peak]);
  std::size_t lower = peak;
  while (lower > s.first && std::abs(g.curvature[lower - 1]) >= threshold && signOf(g.curvature[lower - 1]) == sign) {
    --lower;
  }
  std::size_t upper = peak;
  while (upper < s.last && std::abs(g.curvature[upper + 1]) >= threshold && signOf(g.curvature[upper + 1]) == sign) {
    ++upper;
  }
  return (lower + upper) / 2;
}

// Cuts a segment where the curvature changes sign for three cells in a row. The new part starts at
// the first of them: a right turn from 10 with left cells at 13, 14 and 15 gives 10 to 12 and a
// part from 13. A shorter change or a zero cell resets the count and does not cut.
std::vector<CornerSegment> splitOppositeDirections(const PathGeometry& g, const std::vector<CornerSegment>& segments) {
  std::vector<CornerSegment> parts;
  for (const auto& s : segments) {
    int sign = 0;
    int run = 0;
    std::size_t runStart = s.first;
    std::size_t partStart = s.first;
    for (std::size_t i = s.first; i <= s.last; ++i) {
      const int cell = signOf(g.curvature[i]);
      if (sign == 0) {
        sign = cell;
        continue;
      }
      if (cell == -sign) {
        if (run == 0) runStart = i;
        if (++run == kRunCells) {
          parts.push_back({partStart, runStart - 1});
          partStart = runStart;
          sign = -sign;
          run = 0;
        }
      } else {
        run = 0;
      }
    }
    parts.push_back({partStart, s.last});
  }
  return parts;
}

std::vector<CornerSegment> filterAcceptable(const PathGeometry& g, const std::vector<CornerSegment>& parts,
                                            const CornerDetector& tuning) {
  const std::size_t count = parts.size();
  std::vector<std::size_t> apexes(count);
  std::vector<double> lengths(count);
  std::vector<bool> acceptable(count);
  for (std::size_t p = 0; p < count; ++p) {
    apexes[p] = apexIndex(g, parts[p]);
    lengths[p] = g.distances[parts[p].last] - g.distances[parts[p].first];
    acceptable[p] = lengths[p] >= tuning.minCornerLengthMetres &&
                    tuning.isSignificantCorner(g.speeds[apexes[p]], g.smoothingLevel, lengths[p],
                                               g.curvature[apexes[p]]);
  }
  // Gives a part that failed on its own a second chance next to an acceptable one with the same
  // direction and a small gap: it is tested again with the length both cover together. The
  // neighbour must have passed by itself, so rescues do not chain.
  const auto rescues = [&](std::size_t part, std::size_t neighbour) {
    if (!acceptable[neighbour]) return false;
    if (signOf(g.curvature[apexes[neighbour]]) != signOf(g.curvature[apexes[part]])) return false;
    const auto& earlier = parts[std::min(part, neighbour)];
    const auto& later = parts[std::max(part, neighbour)];
    const double gap = g.distances[later.first] - g.distances[earlier.last];
    if (!(gap < tuning.mergeGapMetres)) return false;
    const double combined = g.distances[later.last] - g.distances[earlier.first];
    return tuning.isSignificantCorner(g.speeds[apexes[part]], g.smoothingLevel, combined, g.curvature[apexes[part]]);
  };
  std::vector<CornerSegment> kept;
  for (std::size_t p = 0; p < count; ++p) {
    if (acceptable[p]) {
      kept.push_back(parts[p]);
      continue;
    }
    // The minimum length holds even for parts that a neighbour could rescue.
    if (!(lengths[p] >= tuning.minCornerLengthMetres)) continue;
    if ((p > 0 && rescues(p, p - 1)) || (p + 1 < count && rescues(p, p + 1))) kept.push_back(parts[p]);
  }
  return kept;
}

// Runs after the filter, so rejected parts do not stretch a corner. Merging extends the previous
// range over the gap, and its apex is worked out again for the next comparison.
std::vector<CornerSegment> mergeSameDirection(const PathGeometry& g, const std::vector<CornerSegment>& parts,
                                              const CornerDetector& tuning) {
  std::vector<CornerSegment> merged;
  for (const auto& part : parts) {
    if (!merged.empty()) {
      auto& last = merged.back();
      const bool sameSign = signOf(g.curvature[apexIndex(g, last)]) == signOf(g.curvature[apexIndex(g, part)]);
      if (sameSign && g.distances[part.first] - g.distances[last.last] < tuning.mergeGapMetres) {
        last.last = part.last;
        continue;
      }
    }
    merged.push_back(part);
  }
  return merged;
}

// The indices point into the extended path while apex and exit distances are folded into the lap,
// so a corner across the line has an exit distance smaller than its entry distance.
struct CornerSpan {
  std::size_t first = 0;
  std::size_t apex = 0;
  std::size_t last = 0;
  double entryDistance = 0;
  double apexDistance = 0;
  double exitDistance = 0;
  bool wrapsStartFinish = false;
  CornerDirection direction = CornerDirection::left;
};

// Measures both offsets forward from the start. On a 1000 m lap the range 950 to 40 spans 90 m: 10
// lies 60 m in and is inside, 500 lies 550 m in and is not.
bool circularlyContains(double start, double end, double point, double length) {
  return positiveModulo(point - start, length) <= positiveModulo(end - start, length);
}

std::vector<CornerSpan> mapAndDeduplicate(const PathGeometry& g, const std::vector<CornerSegment>& segments,
                                          bool closedLoop, double length) {
  std::vector<CornerSpan> spans;
  for (const auto& s : segments) {
    const double firstDistance = g.distances[s.first];
    const double lastDistance = g.distances[s.last];
    // In a closed lap the extension repeats corners near the line. Only the copy that starts
    // within the lap is kept, so one from -20 to 30 gives way to its twin from 980 to 1030.
    if (closedLoop && (firstDistance < 0 || firstDistance >= length)) continue;
    CornerSpan span;
    span.first = s.first;
    span.last = s.last;
    span.apex = apexIndex(g, s);
    span.entryDistance = firstDistance;
    span.apexDistance = positiveModulo(g.distances[span.apex], length);
    span.exitDistance = positiveModulo(lastDistance, length);
    span.wrapsStartFinish = closedLoop && lastDistance >= length;
    span.direction = g.curvature[span.apex] > 0 ? CornerDirection::right : CornerDirection::left;
    spans.push_back(span);
  }
  if (std::none_of(spans.begin(), spans.end(), [](const CornerSpan& s) { return s.wrapsStartFinish; })) return spans;
  // A corner across the line can also show up as a separate piece at the start of the lap; pieces
  // whose apex lies inside the wrapping corner are dropped.
  std::vector<CornerSpan> kept;
  for (const auto& span : spans) {
    const bool inside = !span.wrapsStartFinish && std::any_of(spans.begin(), spans.end(), [&](const CornerSpan& w) {
      return w.wrapsStartFinish && circularlyContains(w.entryDistance, w.exitDistance, span.apexDistance, length);
    });
    if (!inside) kept.push_back(span);
  }
  return kept;
}

// Neighbouring corners of opposite direction with a short gap share a group number, and the number
// is handed on along a chain: left, right, left in quick succession all get 0. The last corner is
// compared with the first. Expects the spans in apex order.
std::vector<std::optional<int>> complexGroups(const std::vector<CornerSpan>& spans, double length,
                                              double complexGapMetres) {
  const std::size_t n = spans.size();
  std::vector<std::optional<int>> groups(n);
  if (n < 2) return groups;
  int next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    if (spans[i].direction == spans[j].direction) continue;
    if (!(positiveModulo(spans[j].entryDistance - spans[i].exitDistance, length) < complexGapMetres)) continue;
    const int group = groups[i] ? *groups[i] : (groups[j] ? *groups[j] : next++);
    groups[i] = group;
    groups[j] = group;
  }
  return groups;
}

}  // namespace corner_detector

CornerDetector CornerDetector::carTuning() { return CornerDetector{}; }

// Fields not set here keep the values of the car tuning.
CornerDetector CornerDetector::kartTuning() {
  CornerDetector kart;
  kart.minCornerLengthMetres = 6.0;
  kart.mergeGapMetres = 12.0;
  kart.complexGapMetres = 10.0;
  kart.minDynamicCornerLengthMetres = 20.0;
  kart.wrapOverlapLapFraction = 0.25;
  return kart;
}

CornerDetector CornerDetector::withClosedLoopWrapDisabled() const {
  CornerDetector copy = *this;
  // detectDetailed needs a limit above 0 to treat a lap as closed, so this leaves even a lap with
  // coinciding ends open.
  copy.closedLoopMaxGapMetres = 0;
  return copy;
}

// Two ways to qualify: a bend sharp enough at any speed, or a longer one that loads the car and
// stands above the noise. The second uses speed squared times curvature: 108 km/h is 30 m/s, and a
// curvature of 0.005 gives 4.5 m/s². Without an apex speed only the first can succeed.
bool CornerDetector::isSignificantCorner(std::optional<double> apexSpeedKph, int smoothingLevel, double lengthMetres,
                                         double curvature, double dynamicFactor, double geometricFactor) const {
  const double kappa = std::abs(curvature);
  if (kappa >= significantCurvature * geometricFactor) return true;
  if (!(lengthMetres >= minDynamicCornerLengthMetres) || !apexSpeedKph) return false;
  const double v = *apexSpeedKph / 3.6;
  return kappa >= smoothingLevel * entryNoiseCurvaturePerLevel && v * v * kappa >= significantLateralAccel * dynamicFactor;
}

std::vector<DetectedCorner> CornerDetector::detect(const CoachingLapTrace& trace) const {
  return detectDetailed(trace).corners;
}

CornerDetection CornerDetector::detectDetailed(const CoachingLapTrace& trace) const {
  using namespace corner_detector;
  CornerDetection detection;
  const auto cells = resampleCells(trace, *this);
  // Also protects the reads of the first and last sample below, since a trace without samples
  // gives no cells.
  if (cells.size() < static_cast<std::size_t>(kMinimumCells)) return detection;
  const double length = trace.lapLengthMetres();

  const auto& samples = trace.samples;
  // The vector from the last sample to the first, which the extension spreads out so that the
  // joined path has no step.
  const double closingDx = samples.front().xMetres - samples.back().xMetres;
  const double closingDy = samples.front().yMetres - samples.back().yMetres;
  const bool closedLoop = closedLoopMaxGapMetres > 0 && samples.size() >= 2 &&
                          std::hypot(closingDx, closingDy) <= closedLoopMaxGapMetres;

  std::vector<GridCell> working;
  if (closedLoop) {
    double overlap = wrapOverlapMetres;
    if (wrapOverlapLapFraction) overlap = std::min(*wrapOverlapLapFraction * length, wrapOverlapMetres);
    working.reserve(cells.size() + 2 * static_cast<std::size_t>(overlap / std::max(cellSpacingMetres, 0.5)) + 2);
    if (overlap > 0) {
      // Puts the end of the lap in front of the start with negative distances. The shift grows
      // towards the line: with a lap of 1000 m and an overlap of 100, the cell at 950 lands at -50
      // and moves by half the closing gap.
      for (const auto& cell : cells) {
        if (!(cell.distance >= length - overlap)) continue;
        const double weight = (cell.distance - length + overlap) / overlap;
        working.push_back({cell.distance - length, cell.x + closingDx * weight, cell.y + closingDy * weight,
                           cell.speedKph});
      }
    }
    working.insert(working.end(), cells.begin(), cells.end());
    if (overlap > 0) {
      // Mirrors this behind the end, with the full shift at the line fading to none at the end of
      // the overlap.
      for (const auto& cell : cells) {
        if (!(cell.distance < overlap)) break;
        const double weight = (overlap - cell.distance) / overlap;
        working.push_back({cell.distance + length, cell.x - closingDx * weight, cell.y - closingDy * weight,
                           cell.speedKph});
      }
    }
  }
  const auto& path = closedLoop ? working : cells;

  const PathGeometry geometry = PathGeometry::compute(path, *this);
  detection.smoothingLevel = geometry.smoothingLevel;
  const auto segments = segment(geometry, *this);
  const auto parts = splitOppositeDirections(geometry, segments);
  const auto acceptable = filterAcceptable(geometry, parts, *this);
  const auto merged = mergeSameDirection(geometry, acceptable, *this);
  auto spans = mapAndDeduplicate(geometry, merged, closedLoop, length);
  // Folding can put a wrapping corner's apex at the start of the lap, so the order is set again
  // before neighbours are grouped.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const CornerSpan& a, const CornerSpan& b) { return a.apexDistance < b.apexDistance; });
  const auto groups = complexGroups(spans, length, complexGapMetres);

  detection.corners.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto& span = spans[i];
    DetectedCorner corner;
    corner.direction = span.direction;
    // Signed, and read at the middle of the plateau, so it can lie up to 2% below the true peak.
    corner.peakCurvature = geometry.curvature[span.apex];
    corner.apexSpeedKph = geometry.speeds[span.apex];
    corner.entryDistance = span.entryDistance;
    corner.apexDistance = span.apexDistance;
    corner.exitDistance = span.exitDistance;
    corner.entry = geometry.gateAt(span.first);
    corner.apex = geometry.gateAt(span.apex);
    corner.exit = geometry.gateAt(span.last);
    corner.complexGroup = groups[i];
    corner.wrapsStartFinish = span.wrapsStartFinish;
    detection.corners.push_back(corner);
  }
  return detection;
}

// Without usable cells the path has no points but still carries the lap length.
SmoothedTrackPath CornerDetector::smoothedPath(const CoachingLapTrace& trace) const {
  using namespace corner_detector;
  SmoothedTrackPath path;
  path.lapLengthMetres = trace.lapLengthMetres();
  const auto cells = resampleCells(trace, *this);
  if (cells.empty()) return path;
  const auto geometry = PathGeometry::compute(cells, *this);
  path.points.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    path.points.push_back({geometry.distances[i], geometry.x[i], geometry.y[i], degreesOf(geometry.heading[i])});
  }
  return path;
}

// Needs at least one point. The distance is folded into the lap first, so 1010 on a 1000 m lap
// reads at 10. Beyond the last point it stays there and does not interpolate towards the first.
SmoothedTrackPathPoint SmoothedTrackPath::pointAt(double distance) const {
  using corner_detector::positiveModulo;
  if (points.size() == 1) return points.front();
  if (lapLengthMetres > 0) distance = positiveModulo(distance, lapLengthMetres);
  // Negated so that a NaN distance gives the first point.
  if (!(distance > points.front().distance)) return points.front();
  if (distance >= points.back().distance) return points.back();
  std::size_t lo = 0;
  std::size_t hi = points.size() - 1;
  // Keeps the distance at or after lo and before hi, so the loop ends on the two enclosing points.
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (distance < points[mid].distance) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const auto& a = points[lo];
  const auto& b = points[hi];
  const double span = b.distance - a.distance;
  const double f = span > 0 ? (distance - a.distance) / span : 0.0;
  // Turns the shorter way round: from 350 to 10 degrees the turn is 20 and halfway is 0; from 10
  // to 350 it is -20.
  double turn = positiveModulo(b.bearing - a.bearing, 360.0);
  if (turn > 180) turn -= 360;
  return {distance, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, positiveModulo(a.bearing + turn * f, 360.0)};
}

// Built once on first use and shared, so the returned reference stays valid for later calls.
const CoachingTuningProfile& CoachingTuningProfile::car() {
  static const CoachingTuningProfile profile{VehicleType::car, CornerDetector::carTuning(), 30.0};
  return profile;
}

const CoachingTuningProfile& CoachingTuningProfile::kart() {
  static const CoachingTuningProfile profile{VehicleType::kart, CornerDetector::kartTuning(), 12.0};
  return profile;
}

// Any type other than kart gets the car profile.
const CoachingTuningProfile& CoachingTuningProfile::forVehicle(VehicleType vehicleType) {
  return vehicleType == VehicleType::kart ? kart() : car();
}

}  // namespace quorvane::corners
