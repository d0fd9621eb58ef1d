/*
 * Finds where a lap should be cut into sectors and assembles the sector analysis of a session.
 * Catalogue lines are read from the track's segments; estimated lines come from choosing straights
 * between corners, turning their middles into lap fractions and placing those on the fastest
 * usable lap's fixes. `analyzeSessionSectors` runs the whole chain: traces, corner model, split
 * lines, optimal lap, then corner names. That order is needed because each stage takes results of
 * earlier ones. Missing inputs to an estimate lead to an empty list, not an error.
 */
#include "core/features/lap_timing/domain/sector_split_lines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/features/corners/domain/coaching_lap_trace_builder.h"
#include "core/features/corners/domain/corner_reference_fit.h"
#include "core/features/corners/domain/named_corner_matching.h"
#include "core/features/gps/domain/geodesy.h"
#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/tracks/domain/find_catalog_track.h"

namespace quorvane::lap_timing {

namespace sector_split_lines {
namespace {

// A gap between two neighbouring corners, in metres along the lap. `index` is its position in the
// list of straights and addresses the `used` flags.
struct Straight {
  std::size_t index = 0;
  double lengthMetres = 0;
  double midMetres = 0;
};

// Brings a distance into the range from 0 up to, but not including, the lap length, which must be
// positive. On a 3000 m lap, -50 becomes 2950. The last test catches a tiny negative value whose
// sum rounds up to the full lap length.
double wrapOnLap(double v, double lapLength) {
  double r = std::fmod(v, lapLength);
  if (r < 0) r += lapLength;
  return r >= lapLength ? 0.0 : r;
}

// Takes the direction from the fix before to the fix after, falling back to the fix itself at
// either end of the list. The list must not be empty, since `fixes.size() - 1` would wrap.
double travelBearingDegrees(const std::vector<SectorTimingFix>& fixes, std::size_t index) {
  const std::size_t before = index == 0 ? 0 : index - 1;
  const std::size_t after = std::min(fixes.size() - 1, index + 1);
  return gps::bearingDegrees(fixes[before].latitude, fixes[before].longitude, fixes[after].latitude,
                             fixes[after].longitude);
}

std::map<int, std::string> cornerNamesFromLap(const corners::RecordedCoachingLapTraces& traces,
                                              const corners::SessionCornerAnalysis& cornerAnalysis,
                                              const SessionOptimalLapAnalysis& optimalLap,
                                              const std::vector<TrackNamedCorner>& namedCorners) {
  if (!cornerAnalysis.model || !traces.originLatitude || !traces.originLongitude) return {};
  // The lap the corners were measured from is preferred, then the session's best lap. If neither
  // number is known, or that lap has no trace, the first trace usable for the model stands in.
  const auto namingLap = cornerAnalysis.measuredFromLap ? cornerAnalysis.measuredFromLap : optimalLap.bestLapNumber;
  const corners::CoachingLapTrace* lap = nullptr;
  if (namingLap) {
    const auto found = std::find_if(traces.traces.begin(), traces.traces.end(),
                                    [&](const corners::CoachingLapTrace& t) { return t.lapNumber == *namingLap; });
    if (found != traces.traces.end()) lap = &*found;
  }
  if (lap == nullptr) {
    const auto found = std::find_if(traces.traces.begin(), traces.traces.end(),
                                    [](const corners::CoachingLapTrace& t) { return t.quality.isUsableForModel(); });
    if (found != traces.traces.end()) lap = &*found;
  }
  if (lap == nullptr) return {};
  return corners::matchNamedCorners(cornerAnalysis.model->corners(), *lap, namedCorners, *traces.originLatitude,
                                    *traces.originLongitude);
}

}  // namespace
}  // namespace sector_split_lines

std::optional<std::vector<TrackSectorSplitLine>> curatedSectorSplitLinesFromTracks(
    const std::vector<TestTrackPtr>& tracks, const SessionRecordingSummary& session) {
  const auto track = findCatalogTrack(tracks, session.trackId, session.layoutId);
  if (!track || track->segments.empty()) return std::nullopt;
  // The catalogue sorts segments by sector index; a layout built elsewhere may not.
  auto segments = track->segments;
  // Segments that share a sector index are all kept, in their given order, and each contributes
  // its own line.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const TrackSegment& a, const TrackSegment& b) { return a.sectorIndex < b.sectorIndex; });
  std::vector<TrackSectorSplitLine> lines;
  lines.reserve(segments.size());
  for (const auto& segment : segments) lines.push_back(segment.splitLine);
  return lines;
}

// On a 3600 m lap the targets are 1200 and 2400 m. Suppose the straights run 500–1300, 1400–2000
// and 2300–3100 m, with middles at 900, 1700 and 2700. Just the first lies within 400 m of 1200
// and just the last within 400 m of 2400, so the fractions are 0.25 and 0.75.
std::vector<double> sectorCutFractions(const std::vector<corners::ModelCorner>& corners, double lapLengthMetres) {
  using namespace sector_split_lines;
  const double lapLength = lapLengthMetres;
  // Written as a negated comparison so that a NaN length is refused too.
  if (corners.empty() || !(lapLength > 0)) return {};
  std::vector<const corners::ModelCorner*> ordered;
  for (const auto& corner : corners) ordered.push_back(&corner);
  // Neighbours in this order are taken as neighbours on the track, so the corners must be in lap
  // order before straights are measured. The pointers refer to the caller's vector, which stays
  // untouched.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    return a->apexDistance < b->apexDistance;
  });
  std::vector<Straight> straights;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    // The modulo pairs the last corner with the first one.
    const auto& next = *ordered[(i + 1) % ordered.size()];
    const double start = wrapOnLap(ordered[i]->exitDistance, lapLength);
    const double end = wrapOnLap(next.entryDistance, lapLength);
    // Drops corners that touch or overlap, and also a straight that runs across the start line,
    // whose wrapped start is larger than its end. If the last corner's exit itself lies beyond the
    // line, it wraps to a small distance and the straight is kept.
    if (!(start < end)) continue;
    straights.push_back({straights.size(), end - start, (start + end) / 2});
  }
  if (straights.empty()) return {};
  std::vector<bool> used(straights.size(), false);
  std::vector<double> mids;
  for (const double target : {lapLength / 3, 2 * lapLength / 3}) {
    const Straight* pick = nullptr;
    // The longest straight near the target, else the one nearest to it.
    for (const auto& s : straights) {
      // The window is a ninth of the lap on either side of the target. Inside it length decides,
      // not nearness, and the earlier straight wins a tie.
      if (used[s.index] || !(std::abs(s.midMetres - target) <= lapLength / 9)) continue;
      if (!pick || s.lengthMetres > pick->lengthMetres) pick = &s;
    }
    if (!pick) {
      for (const auto& s : straights) {
        if (used[s.index]) continue;
        if (!pick || std::abs(s.midMetres - target) < std::abs(pick->midMetres - target)) pick = &s;
      }
    }
    // With a single straight the second target finds nothing, so the result can hold one fraction
    // instead of two.
    if (!pick) break;
    used[pick->index] = true;
    mids.push_back(pick->midMetres);
  }
  // The fallback may pick a straight for the second target that lies before the first pick, so the
  // ascending order has to be restored.
  std::sort(mids.begin(), mids.end());
  for (auto& mid : mids) mid /= lapLength;
  return mids;
}

std::vector<TrackSectorSplitLine> estimatedSectorSplitLines(const std::vector<double>& fractions,
                                                            const std::vector<SectorTimingFix>& fixes) {
  using namespace sector_split_lines;
  if (fixes.size() < 2 || fractions.empty()) return {};
  std::vector<double> travelled(fixes.size(), 0.0);
  for (std::size_t i = 1; i < fixes.size(); ++i) {
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it spans half
    // the distance it does at the equator. Without this factor eastward travel would be
    // overstated.
    const double east = (fixes[i].longitude - fixes[i - 1].longitude) *
                        std::cos(fixes[i - 1].latitude * std::numbers::pi / 180) * kMetresPerDegree;
    const double north = (fixes[i].latitude - fixes[i - 1].latitude) * kMetresPerDegree;
    travelled[i] = travelled[i - 1] + std::sqrt(east * east + north * north);
  }
  const double total = travelled.back();
  // Fixes that do not move give no distance to divide.
  if (!(total > 0)) return {};
  const std::size_t n = fixes.size();
  std::vector<TrackSectorSplitLine> lines;
  for (const double fraction : fractions) {
    const double target = std::clamp(fraction, 0.0, 1.0) * total;
    // The line sits on a recorded fix, the first inner one at or beyond the target. For distances
    // 0, 10, 20, 30 and 40 m, fraction 0.3 means 12 m and picks index 2. Fraction 0 picks index 1,
    // as the first fix is not searched, and fraction 1 falls through to the last.
    std::size_t index = n - 1;
    for (std::size_t i = 1; i + 1 < n; ++i) {
      if (travelled[i] >= target) {
        index = i;
        break;
      }
    }
    TrackSectorSplitLine line;
    line.latitude = fixes[index].latitude;
    line.longitude = fixes[index].longitude;
    line.bearingDegrees = travelBearingDegrees(fixes, index);
    line.widthMetres = kEstimatedSplitLineWidthMetres;
    line.source = "estimated";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<TrackSectorSplitLine> estimateSectorSplitLinesForSession(const samples::GpsSampleListPtr& gpsSamples,
                                                                     const std::vector<SessionLapSummary>& laps,
                                                                     const corners::TrackCornerModel& cornerModel,
                                                                     const corners::RecordedCoachingLapTraces& traces) {
  if (cornerModel.corners().empty()) return {};
  std::vector<const corners::CoachingLapTrace*> usable;
  for (const auto& trace : traces.traces) {
    if (trace.quality.isUsableForMetrics()) usable.push_back(&trace);
  }
  // A single usable lap is not enough for an estimate.
  if (usable.size() < 2) return {};
  double lapLength = 0;
  // The longest usable lap serves as the lap length for the corner distances. The lines are placed
  // on the fastest lap, whose travelled distance may differ, which is why fractions and not metres
  // are handed on.
  for (const auto* trace : usable) lapLength = std::max(lapLength, trace->lapLengthMetres());
  if (!(lapLength > 0)) return {};
  const auto* reference = *std::min_element(usable.begin(), usable.end(), [](const auto* a, const auto* b) {
    return a->lapDuration < b->lapDuration;
  });
  const auto fractions = sectorCutFractions(cornerModel.corners(), lapLength);
  if (fractions.empty()) return {};
  return estimatedSectorSplitLines(fractions, lapTimingFixes(gpsSamples, reference->lapNumber, laps));
}

// The arguments are taken by value so that the coroutine owns them and does not depend on the
// caller's objects. The body awaits nothing and computes its result in one run.
QCoro::Task<std::vector<TrackSectorSplitLine>> resolveSectorSplitLines(
    std::optional<corners::TrackCornerModel> cornerModel, samples::GpsSampleListPtr gpsSamples,
    std::vector<SessionLapSummary> laps, corners::RecordedCoachingLapTraces traces) {
  std::vector<TrackSectorSplitLine> lines;
  if (cornerModel) lines = estimateSectorSplitLinesForSession(gpsSamples, laps, *cornerModel, traces);
  co_return lines;
}

SessionSectorAnalysis analyzeSessionSectors(const CoastProfile& coastProfile,
                                            const TrackCornerReference* cornerReference,
                                            const std::optional<std::vector<TrackSectorSplitLine>>& splitLines,
                                            const samples::GpsSampleListPtr& gpsSamples,
                                            const std::vector<SessionLapSummary>& laps,
                                            const samples::TelemetrySampleListPtr& obdSamples,
                                            VehicleType vehicleType,
                                            const std::vector<TrackNamedCorner>& namedCorners) {
  SessionSectorAnalysis result;
  corners::CoachingLapTraceBuildOptions options;
  options.vehicleType = vehicleType;
  result.traces = corners::RecordedCoachingLapTraceBuilder{}.build(coastProfile, gpsSamples, laps, obdSamples, options);
  const auto referenceModel = corners::cornerReferenceModelFor(cornerReference, result.traces, vehicleType);
  auto cornerAnalysis = corners::SessionCornerAnalyzer(vehicleType).analyze(gpsSamples && gpsSamples->size() > 0,
                                                                            referenceModel, result.traces);
  // Refers into `cornerAnalysis`, so that object must not be moved from or replaced while the
  // model is still read below.
  const auto& model = cornerAnalysis.model;
  if (splitLines) {
    result.splitLines = *splitLines;
  } else if (model) {
    result.splitLines = estimateSectorSplitLinesForSession(gpsSamples, laps, *model, result.traces);
  }
  result.optimalLap = SessionOptimalLapAnalyzer{}.analyze(gpsSamples, laps, model, result.traces, result.splitLines);
  std::map<int, std::string> names;
  // A model with a reference version takes its names from the corner reference, and gets none if
  // that pointer is null. Otherwise names are matched on a lap's trace, which may need the best
  // lap number, so this has to come after the optimal lap.
  if (model && model->referenceVersion()) {
    if (cornerReference != nullptr) names = corners::cornerReferenceNames(*cornerReference, namedCorners);
  } else {
    names = sector_split_lines::cornerNamesFromLap(result.traces, cornerAnalysis, result.optimalLap, namedCorners);
  }
  result.cornerAnalysis = cornerAnalysis.withNames(std::move(names));
  return result;
}

}  // namespace quorvane::lap_timing
