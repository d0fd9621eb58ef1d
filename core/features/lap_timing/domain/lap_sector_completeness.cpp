/*
 * Looks for timed laps that crossed the same sector line repeatedly, a sign that two laps were
 * recorded as one. The GPS rows are walked once and divided among the laps, and each lap's fixes
 * then run through one crossing detector per split line. Only when some line counts two or more
 * crossings is the start/finish line extended sideways to find how far off the lap passed it. The
 * logging function turns such results into warnings.
 */
#include "core/features/lap_timing/domain/lap_sector_completeness.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <map>

#include "core/features/lap_timing/domain/gps_row_reader.h"
#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/lap_timing/domain/split_line_crossing_detector.h"
#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/samples/domain/sample_list.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::lap_timing {

namespace {


constexpr Micros kRecountGap = std::chrono::seconds(20);
// Measured along the extended line to either side. Without a limit, a distant part of the track
// that happens to cut the endless line would count as passing start/finish.
constexpr double kExtensionReachMetres = 150.0;

// Hands each timed lap, in start order, with the timing fixes of its rows to `handler`.
void forEachTimedLapFixes(const samples::GpsSampleListPtr& gpsRows, const std::vector<SessionLapSummary>& laps,
                          const std::function<void(const SessionLapSummary&, std::vector<SectorTimingFix>)>& handler) {
  std::vector<const SessionLapSummary*> timed;
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed) timed.push_back(&lap);
  }
  // Sorting pointers leaves the caller's list in its own order. The single pass over the rows
  // below relies on this start order and on rows in time order.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const auto* a, const auto* b) { return a->startedAtMs < b->startedAtMs; });
  std::vector<samples::SessionGpsSample> bucket;
  std::size_t current = 0;
  // Closes the current lap and moves to the next. The bucket is reset after the move so the next
  // lap starts empty, and `current` advances last because `lap` is read from it until then.
  const auto handOver = [&] {
    const SessionLapSummary& lap = *timed[current];
    const auto taken = sectorTimingRows(samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(bucket)));
    bucket = {};
    std::vector<SectorTimingFix> fixes;
    for (std::size_t i = 0; i < taken->size(); ++i) {
      const samples::SessionGpsSample row = (*taken)[i];
      fixes.push_back({*row.latitude(), *row.longitude(), std::chrono::milliseconds(row.elapsedMs() - lap.startedAtMs)});
    }
    handler(lap, std::move(fixes));
    ++current;
  };
  if (gpsRows) {
    for (std::size_t i = 0; i < gpsRows->size() && current < timed.size(); ++i) {
      const samples::SessionGpsSample row = (*gpsRows)[i];
      // A row without a full position is skipped before the lap checks, so it cannot close a lap;
      // the next positioned row does.
      if (!row.latitude() || !row.longitude()) continue;
      // A lap includes its start and excludes its end: with laps 0 to 60000 and 60000 to 120000, a
      // row at 60000 closes the first and goes to the second. One row can close several laps, and
      // those without rows are handed over with an empty bucket.
      const std::int64_t t = row.elapsedMs();
      while (current < timed.size() && t >= timed[current]->endedAtMs) handOver();
      if (current >= timed.size()) break;
      if (t >= timed[current]->startedAtMs) bucket.push_back(row);
    }
  }
  while (current < timed.size()) handOver();
}

}  // namespace

std::vector<std::int64_t> splitLineCrossingCounts(const std::vector<SectorTimingFix>& fixes,
                                                  const std::vector<TrackSectorSplitLine>& splitLines) {
  std::vector<SplitLineCrossingDetector> detectors;
  for (const auto& line : splitLines) detectors.emplace_back(line);
  std::vector<std::int64_t> counts(splitLines.size(), 0);
  std::vector<std::optional<Micros>> lastCounted(splitLines.size());
  for (const auto& fix : fixes) {
    for (std::size_t line = 0; line < detectors.size(); ++line) {
      if (!detectors[line].addFix(fix.latitude, fix.longitude).crossingFraction) continue;
      // Repeated crossings soon after a counted one are taken as the same pass. After a count at
      // 12 s, a crossing at 25 s is ignored and one at 32 s counts; the ignored one does not move
      // lastCounted, so the gap is not prolonged.
      if (!lastCounted[line] || fix.elapsed >= *lastCounted[line] + kRecountGap) {
        ++counts[line];
        lastCounted[line] = fix.elapsed;
      }
    }
  }
  return counts;
}

std::optional<double> nearestStartFinishExtensionCrossingMetres(const std::vector<SectorTimingFix>& fixes,
                                                               const TrackStartFinishLine& line) {
  const SplitLinePlane plane(line.latitude, line.longitude, line.bearingDegrees);
  std::optional<double> nearest;
  std::optional<SplitLineProjection> previous;
  for (const auto& fix : fixes) {
    const SplitLinePlaneOffset offset = plane.offsetOf(fix.latitude, fix.longitude);
    const SplitLineProjection projected = plane.project(offset.x, offset.y);
    // Only a change from negative to zero or positive offset counts, so crossings the other way
    // are ignored. A fix exactly on the line completes the crossing, and the next fix cannot count
    // it again.
    if (previous && previous->offsetMetres < 0 && projected.offsetMetres >= 0) {
      // The fraction places the crossing between the two fixes: at 0.4, a move from 10 m to 20 m
      // along the line crosses at 14 m. The absolute value makes both sides of the line equal.
      const double fraction = splitLineCrossingFraction(projected.offsetMetres, previous->offsetMetres);
      const double along =
          std::abs(previous->alongMetres + (projected.alongMetres - previous->alongMetres) * fraction);
      if (along <= kExtensionReachMetres && (!nearest || along < *nearest)) nearest = along;
    }
    previous = projected;
  }
  return nearest;
}

std::vector<LapSectorCompleteness> analyzeLapSectorCompleteness(const samples::GpsSampleListPtr& gpsRows,
                                                                const std::vector<SessionLapSummary>& laps,
                                                                const std::vector<TrackSegment>& segments,
                                                                const TrackStartFinishLine& startFinishLine) {
  if (segments.empty()) return {};
  std::vector<TrackSectorSplitLine> lines;
  for (const auto& segment : orderedTrackSegments(segments)) lines.push_back(segment.splitLine);
  std::map<std::int64_t, LapSectorCompleteness> byNumber;
  forEachTimedLapFixes(gpsRows, laps, [&](const SessionLapSummary& lap, std::vector<SectorTimingFix> fixes) {
    LapSectorCompleteness result;
    result.lap = lap.number;
    const auto counts = splitLineCrossingCounts(fixes, lines);
    if (!counts.empty()) result.maxSplitLineCrossings = *std::max_element(counts.begin(), counts.end());
    // An absent distance therefore means either that no search was made or that no crossing lay
    // within reach.
    if (result.maxSplitLineCrossings >= 2) {
      result.crossedExtendedLineAtMetres = nearestStartFinishExtensionCrossingMetres(fixes, startFinishLine);
    }
    byNumber[lap.number] = result;
  });
  std::vector<LapSectorCompleteness> results;
  for (const auto& lap : laps) {
    if (lap.type != SessionLapType::timed) continue;
    const auto found = byNumber.find(lap.number);
    // Results follow the order of `laps`, not the start order used for the pass.
    results.push_back(found != byNumber.end() ? found->second : LapSectorCompleteness{lap.number, 0, std::nullopt});
  }
  return results;
}

void logMissedStartFinishCrossings(const MissedStartFinishLogContext& context, const samples::GpsSampleListPtr& gpsRows,
                                   const std::vector<SessionLapSummary>& laps,
                                   const std::vector<TrackSegment>& segments,
                                   const TrackStartFinishLine& startFinishLine) {
  const auto& log = AppLog::of("sector_integrity");
  // The check only feeds the log, so a failure in it is noted at debug level and does not reach
  // the caller.
  try {
    for (const auto& result : analyzeLapSectorCompleteness(gpsRows, laps, segments, startFinishLine)) {
      if (result.maxSplitLineCrossings <= 1) continue;
      LogFields fields{{"trigger", context.trigger},
                       {"sessionId", context.sessionId},
                       {"trackId", context.trackId},
                       {"layoutId", context.layoutId},
                       {"lap", result.lap}};
      const auto lap = std::find_if(laps.begin(), laps.end(), [&](const auto& l) { return l.number == result.lap; });
      if (lap != laps.end()) fields.set("lapDurationMs", lap->durationMs);
      fields.set("maxSplitLineCrossings", result.maxSplitLineCrossings);
      fields.set("lineHalfWidthMetres", startFinishLine.widthMetres / 2.0);
      if (result.crossedExtendedLineAtMetres) {
        // Rounds to a tenth of a metre: 12.34 becomes 123.4, then 123, then 12.3.
        fields.set("crossedExtendedLineAtMetres", std::round(*result.crossedExtendedLineAtMetres * 10.0) / 10.0);
      }
      log.warning(
          "Timed lap crossed a sector line more than once; a start/finish crossing was likely missed and laps "
          "merged. Check the line width.",
          std::move(fields));
    }
  } catch (const std::exception& error) {
    log.debug("Missed start/finish check failed; skipped.", {{"sessionId", context.sessionId}, {"error", error.what()}});
  } catch (...) {
    log.debug("Missed start/finish check failed; skipped.", {{"sessionId", context.sessionId}, {"error", "unknown"}});
  }
}

}  // namespace quorvane::lap_timing
