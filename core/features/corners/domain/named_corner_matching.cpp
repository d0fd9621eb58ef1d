/*
 * Puts curated names on corners and straights by position, direction and driving order. The model
 * matching treats the lap as a ring: it projects the named corners onto the lap, sorts both lists
 * from a cut placed between corners, aligns them by dynamic programming and then lets leftover
 * names join a corner already paired. The other two lookups need no model: a name goes to the
 * nearest position of its direction, or to the corner last passed in time. Names that share a
 * target are joined without repeats.
 */
#include "core/features/corners/domain/named_corner_matching.h"

#include <algorithm>
#include <cmath>

#include "core/features/lap_timing/domain/split_line_geometry.h"

namespace quorvane::corners {

namespace named_corner_matching {

constexpr double kNamedCornerReachMetres = 40;
constexpr double kPairGapMetres = 50;
constexpr double kPositionReachMetres = 60;
constexpr double kStraightReachMetres = 40;
constexpr char kJoiner[] = " / ";

// fmod keeps the sign of its first argument, so -30 on a 1000 m lap becomes 970. Adding the
// modulus to a tiny negative remainder can round up to the modulus itself, which is mapped to 0 to
// keep the result below it.
double positiveModulo(double value, double modulus) {
  double r = std::fmod(value, modulus);
  if (r < 0) r += modulus;
  return r >= modulus ? 0 : r;
}

// On a 1000 m lap, 10 and 990 are 980 apart one way and 20 the other, so the result is 20.
double circularDistance(double a, double b, double length) {
  const double d = positiveModulo(std::abs(a - b), length);
  return std::min(d, length - d);
}

double gapToCorner(double d, const ModelCorner& corner, double length) {
  // An entry beyond the exit means the corner spans the finish line, so a place on either side of
  // the line can be inside.
  const bool crosses = corner.entryDistance > corner.exitDistance;
  const bool inside = crosses ? (d >= corner.entryDistance || d <= corner.exitDistance)
                              : (d >= corner.entryDistance && d <= corner.exitDistance);
  if (inside) return 0;
  return std::min(circularDistance(d, corner.entryDistance, length), circularDistance(d, corner.exitDistance, length));
}

// Halfway through the widest stretch between apexes, so ordering starts on a straight.
double placeBetweenCorners(const std::vector<ModelCorner>& corners, double length) {
  std::vector<double> apexes;
  for (const auto& c : corners) apexes.push_back(positiveModulo(c.apexDistance, length));
  std::sort(apexes.begin(), apexes.end());
  double widest = -1;
  double cut = 0;
  for (std::size_t i = 0; i < apexes.size(); ++i) {
    // The last apex is measured to the first one a lap later. Apexes at 100, 400 and 900 on 1000 m
    // leave 300, 500 and 200, so the cut falls at 650; a single apex puts it on the opposite side
    // of the lap.
    const double next = i + 1 < apexes.size() ? apexes[i + 1] : apexes.front() + length;
    if (next - apexes[i] > widest) {
      widest = next - apexes[i];
      cut = positiveModulo(apexes[i] + widest / 2, length);
    }
  }
  return cut;
}

void appendName(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += kJoiner;
    out += name;
  }
  return out;
}

std::optional<bool> turnsRightOf(const std::string& direction) {
  if (direction == "right") return true;
  if (direction == "left") return false;
  return std::nullopt;
}

}  // namespace named_corner_matching

std::optional<LapProjection> nearestPointOnLap(const CoachingLapTrace& lap, double x, double y) {
  const auto& s = lap.samples;
  if (s.size() < 2) return std::nullopt;
  std::optional<LapProjection> best;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const double dx = s[i + 1].xMetres - s[i].xMetres;
    const double dy = s[i + 1].yMetres - s[i].yMetres;
    const double squared = dx * dx + dy * dy;
    // Share of the segment at the foot of the perpendicular, held to the segment's ends. A
    // repeated position has zero length and uses its first sample instead of dividing by zero.
    double t = squared > 0 ? ((x - s[i].xMetres) * dx + (y - s[i].yMetres) * dy) / squared : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    if (!std::isfinite(t)) t = 0;
    const double offset = std::hypot(x - (s[i].xMetres + t * dx), y - (s[i].yMetres + t * dy));
    if (!best || offset < best->offset) {
      best = LapProjection{s[i].distanceMetres + t * (s[i + 1].distanceMetres - s[i].distanceMetres), offset};
    }
  }
  return best;
}

std::map<int, std::string> matchNamedCorners(const std::vector<ModelCorner>& modelCorners, const CoachingLapTrace& lap,
                                             const std::vector<TrackNamedCorner>& namedCorners, double originLatitude,
                                             double originLongitude) {
  using namespace named_corner_matching;
  const double length = lap.lapLengthMetres();
  if (modelCorners.empty() || namedCorners.empty() || !(length > 0)) return {};
  const double cut = placeBetweenCorners(modelCorners, length);
  const auto fromCut = [&](double d) { return positiveModulo(d - cut, length); };

  std::vector<const ModelCorner*> model;
  for (const auto& c : modelCorners) model.push_back(&c);
  std::stable_sort(model.begin(), model.end(), [&](const ModelCorner* a, const ModelCorner* b) {
    return fromCut(a->apexDistance) < fromCut(b->apexDistance);
  });

  struct Named {
    std::size_t corner;
    double distance;
  };
  std::vector<Named> named;
  for (std::size_t k = 0; k < namedCorners.size(); ++k) {
    // The origin must be the one the lap's metre coordinates were built from, otherwise the
    // projection compares two different planes.
    const auto offset = lap_timing::splitLinePlaneOffset(namedCorners[k].latitude, namedCorners[k].longitude,
                                                         originLatitude, originLongitude);
    const auto projection = nearestPointOnLap(lap, offset.x, offset.y);
    if (!projection || !(projection->offset <= kNamedCornerReachMetres)) continue;
    named.push_back({k, projection->distance});
  }
  std::stable_sort(named.begin(), named.end(),
                   [&](const Named& a, const Named& b) { return fromCut(a.distance) < fromCut(b.distance); });

  const std::size_t m = model.size();
  const std::size_t kCount = named.size();
  // A pair loses at most 1 for its gap, so an alignment with more pairs beats one with fewer, and
  // gaps only decide between equal counts. With 3 named corners a pair starts at 5: two pairs at
  // the full 50 m score 8, one perfect pair 5.
  const double pairWorth = static_cast<double>(kCount) + 2;
  // Each cell remembers the choice that filled it, so reading back never re-compares sums.
  enum class Choice : unsigned char { skipModel, skipNamed, pair };
  // Cell (i, j) holds the best score for the corners from i and the names from j onward. The extra
  // row and column stay 0, the score once either list has run out.
  std::vector<double> score((m + 1) * (kCount + 1), 0.0);
  std::vector<Choice> choice((m + 1) * (kCount + 1), Choice::skipModel);
  const auto at = [&](std::size_t i, std::size_t j) { return i * (kCount + 1) + j; };
  const auto pairGap = [&](std::size_t i, std::size_t j) -> std::optional<double> {
    if (cornerDirectionName(model[i]->direction) != namedCorners[named[j].corner].direction) return std::nullopt;
    const double gap = gapToCorner(named[j].distance, *model[i], length);
    if (!(gap <= kPairGapMetres)) return std::nullopt;
    return gap;
  };
  // Filled from the end because a cell reads its neighbours at i + 1 and j + 1. The decrement in
  // the condition keeps the unsigned index from wrapping inside the body.
  for (std::size_t i = m; i-- > 0;) {
    for (std::size_t j = kCount; j-- > 0;) {
      const double down = score[at(i + 1, j)];
      const double right = score[at(i, j + 1)];
      double best = std::max(down, right);
      Choice chosen = down >= right ? Choice::skipModel : Choice::skipNamed;
      if (const auto gap = pairGap(i, j)) {
        const double paired = score[at(i + 1, j + 1)] + (pairWorth - *gap / kPairGapMetres);
        if (paired >= best) {
          best = paired;
          chosen = Choice::pair;
        }
      }
      score[at(i, j)] = best;
      choice[at(i, j)] = chosen;
    }
  }

  std::vector<std::vector<std::size_t>> namesOf(m);  // indexes into `named`
  std::vector<std::size_t> pairedModels;
  std::vector<bool> used(kCount, false);
  // Walks the stored choices from the first corner and name; each step advances at least one
  // index, so it ends when either list does.
  for (std::size_t i = 0, j = 0; i < m && j < kCount;) {
    switch (choice[at(i, j)]) {
      case Choice::pair:
        namesOf[i].push_back(j);
        used[j] = true;
        pairedModels.push_back(i);
        ++i;
        ++j;
        break;
      case Choice::skipModel: ++i; break;
      case Choice::skipNamed: ++j; break;
    }
  }
  // A model corner can cover several named ones, but the alignment pairs it with one. A leftover
  // joins the first paired corner that has its direction and contains it; it cannot name a corner
  // that got no pair.
  for (std::size_t j = 0; j < kCount; ++j) {
    if (used[j]) continue;
    for (const std::size_t i : pairedModels) {
      if (cornerDirectionName(model[i]->direction) == namedCorners[named[j].corner].direction &&
          gapToCorner(named[j].distance, *model[i], length) == 0) {
        namesOf[i].push_back(j);
        used[j] = true;
        break;
      }
    }
  }
  std::vector<std::size_t> distinct;
  for (std::size_t j = 0; j < kCount; ++j) {
    if (used[j]) distinct.push_back(named[j].corner);
  }
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Counted against all named corners, also those too far from the lap: with 5 of them, 2 matched
  // give 4 < 5 and no names at all, while 3 are enough.
  if (distinct.size() * 2 < namedCorners.size()) return {};

  std::map<int, std::string> result;
  for (std::size_t i = 0; i < m; ++i) {
    if (namesOf[i].empty()) continue;
    auto order = namesOf[i];
    // A leftover was added after the paired name though it may be passed earlier, so the names are
    // put back into driving order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return fromCut(named[a].distance) < fromCut(named[b].distance);
    });
    std::vector<std::string> names;
    for (const std::size_t j : order) appendName(names, namedCorners[named[j].corner].name);
    result[model[i]->index] = joined(names);
  }
  return result;
}

std::vector<std::optional<std::string>> curatedCornerNamesAt(const std::vector<TrackNamedCorner>& namedCorners,
                                                             const std::vector<CornerPosition>& positions) {
  using namespace named_corner_matching;
  std::vector<std::vector<std::string>> names(positions.size());
  for (const auto& corner : namedCorners) {
    const auto side = turnsRightOf(corner.direction);
    if (!side) continue;
    // A degree of longitude shrinks with latitude, to about half its length at 60°, so the
    // east-west part is scaled before measuring.
    const double cosLatitude = std::cos(corner.latitude * M_PI / 180);
    std::optional<std::size_t> nearest;
    double nearestDistance = kPositionReachMetres;
    for (std::size_t p = 0; p < positions.size(); ++p) {
      if (positions[p].turnsRight != *side) continue;
      const double dx = (positions[p].longitude - corner.longitude) * lap_timing::kMetresPerDegree * cosLatitude;
      const double dy = (positions[p].latitude - corner.latitude) * lap_timing::kMetresPerDegree;
      const double distance = std::hypot(dx, dy);
      // The reach itself still counts, and of equally near positions the later one wins.
      if (distance <= nearestDistance) {
        nearestDistance = distance;
        nearest = p;
      }
    }
    if (nearest) appendName(names[*nearest], corner.name);
  }
  std::vector<std::optional<std::string>> out(positions.size());
  for (std::size_t p = 0; p < positions.size(); ++p) {
    if (!names[p].empty()) out[p] = joined(names[p]);
  }
  return out;
}

std::vector<std::optional<std::string>> curatedStraightsAfter(const std::vector<TrackNamedStraight>& straights,
                                                              const std::vector<std::int64_t>& cornerElapsedMs,
                                                              const std::vector<RoutePoint>& route) {
  using namespace named_corner_matching;
  if (cornerElapsedMs.empty()) return {};
  std::vector<std::vector<std::string>> names(cornerElapsedMs.size());
  for (const auto& straight : straights) {
    std::optional<std::int64_t> passedAtMs;
    double nearest = kStraightReachMetres;
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
      const auto a = lap_timing::splitLinePlaneOffset(route[i].latitude, route[i].longitude, straight.latitude,
                                                      straight.longitude);
      const auto b = lap_timing::splitLinePlaneOffset(route[i + 1].latitude, route[i + 1].longitude,
                                                      straight.latitude, straight.longitude);
      const double dx = b.x - a.x;
      const double dy = b.y - a.y;
      const double squared = dx * dx + dy * dy;
      // The straight's own point is the origin of both offsets, so this projects (0, 0) onto the
      // route segment.
      double t = squared > 0 ? (-a.x * dx - a.y * dy) / squared : 0.0;
      t = std::clamp(t, 0.0, 1.0);
      if (!std::isfinite(t)) t = 0;
      const double distance = std::hypot(a.x + t * dx, a.y + t * dy);
      if (distance <= nearest) {
        nearest = distance;
        passedAtMs = std::llround(static_cast<double>(route[i].elapsedMs) +
                                  static_cast<double>(route[i + 1].elapsedMs - route[i].elapsedMs) * t);
      }
    }
    if (!passedAtMs) continue;
    // Corner times must ascend: with 10000, 25000 and 40000, a straight passed at 30000 goes to
    // the second corner, and one at 5000 keeps the default, the last.
    std::size_t owner = cornerElapsedMs.size() - 1;
    for (std::size_t c = 0; c < cornerElapsedMs.size(); ++c) {
      if (cornerElapsedMs[c] <= *passedAtMs) owner = c;
    }
    appendName(names[owner], straight.name);
  }
  std::vector<std::optional<std::string>> out(cornerElapsedMs.size());
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (!names[c].empty()) out[c] = joined(names[c]);
  }
  return out;
}

}  // namespace quorvane::corners
