/*
 * Builds the footage plan for a lap pieced together from the best sections of different laps.
 * buildOptimalLapVideoPlan cuts by section crossings, while buildDayOptimalLapVideoPlan takes
 * ready windows with session keys and may swap unfilmed ones; both hand their sections to
 * fromSections, which joins touching ones into segments. The unmerged sections serve lookups by
 * lap time, the segments serve the export. Either builder returns no plan as soon as one section
 * cannot be resolved, so a plan leaves no section out.
 */
#include "core/features/session_video/domain/optimal_lap_video_plan.h"

#include "core/features/session_video/domain/session_video_mapping_plan.h"

#include <algorithm>
#include <map>

namespace quorvane::session_video {

// sections_ stays empty here, so footageAtLapElapsedMs finds nothing in such a plan.
OptimalLapVideoPlan OptimalLapVideoPlan::fromSegments(std::vector<OptimalLapVideoSegment> segments,
                                                      std::chrono::milliseconds lapDuration) {
  OptimalLapVideoPlan plan;
  plan.segments_ = std::move(segments);
  plan.lapDuration_ = lapDuration;
  return plan;
}

OptimalLapVideoPlan OptimalLapVideoPlan::fromSections(std::vector<OptimalLapVideoSection> sections,
                                                      const MergeTest& canMerge) {
  OptimalLapVideoPlan plan;
  std::int64_t total = 0;
  for (const auto& section : sections) {
    auto* last = plan.segments_.empty() ? nullptr : &plan.segments_.back();
    // Sections must touch to the exact millisecond. 0–30,000 and 30,000–55,000 of lap 4 in one
    // session become a single segment 0–55,000; the merge test sees the segment before it is
    // extended.
    if (last && last->sessionKey == section.sessionKey && last->lap == section.lap &&
        last->telemetryEndMs == section.telemetryStartMs && (!canMerge || canMerge(*last, section))) {
      last->telemetryEndMs = section.telemetryEndMs;
      last->lastSectionIndex = section.sectionIndex;
    } else {
      plan.segments_.push_back({section.lap, section.sessionKey, section.telemetryStartMs, section.telemetryEndMs, total,
                                section.sectionIndex, section.sectionIndex});
    }
    // Advances for merged sections too, so a new segment records the lap time at which all earlier
    // sections end, 55,000 in that example.
    total += section.lengthMs();
  }
  plan.sections_ = std::move(sections);
  plan.lapDuration_ = std::chrono::milliseconds(total);
  return plan;
}

std::vector<std::string> OptimalLapVideoPlan::sessionKeys() const {
  std::vector<std::string> keys;
  for (const auto& segment : segments_) {
    if (segment.sessionKey && std::find(keys.begin(), keys.end(), *segment.sessionKey) == keys.end()) {
      keys.push_back(*segment.sessionKey);
    }
  }
  return keys;
}

SessionVideoExportTarget OptimalLapVideoPlan::exportTarget() const {
  SessionVideoExportTarget target;
  target.type = SessionVideoExportTargetType::optimalLap;
  for (const auto& segment : segments_) {
    target.segments.push_back({segment.telemetryStartMs, segment.telemetryEndMs, segment.lap});
  }
  target.leadInMs = kLeadInMs;
  target.trailOutMs = kTrailOutMs;
  target.includeInAndOutLaps = true;
  return target;
}

// With sections of 30,000 ms from 100,000 and 25,000 ms from 200,000, elapsed 35,000 passes the
// first and lands at 205,000. The strict comparison gives an exact boundary, 30,000, to the start
// of the next section; times beyond the lap hold at the last section's end.
std::optional<std::pair<OptimalLapVideoSection, std::int64_t>> OptimalLapVideoPlan::footageAtLapElapsedMs(
    std::int64_t elapsedMs) const {
  if (sections_.empty()) return std::nullopt;
  if (elapsedMs <= 0) return std::pair{sections_.front(), sections_.front().telemetryStartMs};
  std::int64_t before = 0;
  for (const auto& section : sections_) {
    if (section.lengthMs() > elapsedMs - before) return std::pair{section, section.telemetryStartMs + elapsedMs - before};
    before += section.lengthMs();
  }
  return std::pair{sections_.back(), sections_.back().telemetryEndMs};
}

std::optional<OptimalLapVideoPlan> buildOptimalLapVideoPlan(const lap_timing::SessionOptimalLapAnalysis& analysis,
                                                            const std::vector<SessionLapSummary>& laps) {
  if (!analysis.available || analysis.sections.empty()) return std::nullopt;
  std::map<std::int64_t, const SessionLapSummary*> lapsByNumber;
  for (const auto& lap : laps) lapsByNumber[lap.number] = &lap;  // the last lap of a number wins
  const auto count = analysis.sections.size();
  std::vector<OptimalLapVideoSection> sections;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& result = analysis.sections[i];
    const auto lapNumber = result.fastestLapNumber ? result.fastestLapNumber : analysis.bestLapNumber;
    if (!lapNumber) return std::nullopt;
    const auto lap = lapsByNumber.find(*lapNumber);
    const auto boundaries = analysis.sectionBoundariesByLap.find(*lapNumber);
    if (lap == lapsByNumber.end() || boundaries == analysis.sectionBoundariesByLap.end()) return std::nullopt;
    const auto& crossings = boundaries->second;
    // Section i needs crossings i and i + 1, so n sections take n + 1 of them in rising order.
    // This holds even at the lap's outer edges, where the crossing's value is not used for the
    // cut.
    if (i + 1 >= crossings.size() || !crossings[i] || !crossings[i + 1] || *crossings[i + 1] <= *crossings[i]) {
      return std::nullopt;
    }
    const auto& summary = *lap->second;
    // The first cut starts at 0 and the last ends at the lap's full length, so the outer edges
    // come from the lap summary. Conversion to whole milliseconds can leave a very short section
    // empty, which the check below rejects.
    const std::int64_t cutStart = i == 0 ? 0 : wholeMs(*crossings[i]);
    const std::int64_t cutEnd =
        i + 1 == count ? std::max<std::int64_t>(summary.endedAtMs - summary.startedAtMs, 0) : wholeMs(*crossings[i + 1]);
    if (cutStart >= cutEnd) return std::nullopt;
    sections.push_back({result.sectionNumber - 1, *lapNumber, std::nullopt, summary.startedAtMs + cutStart,
                        summary.startedAtMs + cutEnd});
  }
  return OptimalLapVideoPlan::fromSections(std::move(sections));
}

// One unknown loss makes the total unknown; with no substitutions it is zero.
std::optional<std::chrono::microseconds> totalDayOptimalLostTime(
    const std::vector<DayOptimalVideoSubstitution>& substitutions) {
  std::chrono::microseconds total{0};
  for (const auto& substitution : substitutions) {
    if (!substitution.lostTime) return std::nullopt;
    total += *substitution.lostTime;
  }
  return total;
}

std::optional<DayOptimalVideoPlanResult> buildDayOptimalLapVideoPlan(const lap_timing::DayOptimalLapAnalysis& day,
                                                                     const DayOptimalWindowTest& isWindowFilmed,
                                                                     const DayOptimalWindowTest& isWindowVerifiedFilmed) {
  const auto count = day.analysis.sections.size();
  if (!day.analysis.available || count == 0 || day.sectionSourceWindows.size() != count) return std::nullopt;
  // Without a test of their own, substitutes are judged by isWindowFilmed.
  const auto& verified = isWindowVerifiedFilmed ? isWindowVerifiedFilmed : isWindowFilmed;
  DayOptimalVideoPlanResult result;
  std::int64_t optimalMs = 0;
  std::vector<OptimalLapVideoSection> sections;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& best = day.sectionSourceWindows[i];
    if (!best || best->endMs <= best->startMs) return std::nullopt;
    // Sums the best windows before any swap, so optimalLapDuration stays the ideal time while the
    // plan's own duration follows the substitutes.
    optimalMs += best->endMs - best->startMs;
    auto window = *best;
    if (isWindowFilmed && !isWindowFilmed(*best)) {
      static const std::vector<lap_timing::DayOptimalSectionCandidate> kNone;
      const auto& candidates = i < day.sectionCandidates.size() ? day.sectionCandidates[i] : kNone;
      const DayOptimalSectionSourceWindow* substitute = nullptr;
      std::optional<std::chrono::microseconds> substituteTime;
      std::optional<std::chrono::microseconds> replacedTime;
      // The first verified candidate in list order wins, but the scan goes on until the replaced
      // window's own entry is found, which may come later. Its time is needed for the loss: 20,150
      // ms in place of 20,000 ms loses 150 ms. If that entry is absent, the substitute is kept and
      // the loss stays unknown.
      for (const auto& candidate : candidates) {
        if (substitute && replacedTime) break;
        const auto& w = candidate.window;
        if (w.sessionKey == best->sessionKey && w.lapNumber == best->lapNumber && w.startMs == best->startMs) {
          replacedTime = candidate.sectionTime;
          continue;
        }
        if (substitute || w.endMs <= w.startMs) continue;
        if (verified(w)) {
          substitute = &w;
          substituteTime = candidate.sectionTime;
        }
      }
      if (!substitute) return std::nullopt;
      result.substitutions.push_back({static_cast<std::int64_t>(i), best->sessionKey, best->lapNumber,
                                      replacedTime ? std::optional(*substituteTime - *replacedTime) : std::nullopt});
      window = *substitute;
    }
    sections.push_back({static_cast<std::int64_t>(i), window.lapNumber, window.sessionKey, window.startMs, window.endMs});
  }
  OptimalLapVideoPlan::MergeTest canMerge;
  if (isWindowFilmed) {
    // Two windows that are each filmed may not be filmed as one stretch, so the joined span is
    // tested. Capturing by reference is enough because fromSections uses the test only during the
    // call.
    canMerge = [&isWindowFilmed](const OptimalLapVideoSegment& segment, const OptimalLapVideoSection& section) {
      if (!segment.sessionKey) return true;
      return isWindowFilmed({*segment.sessionKey, segment.lap, segment.telemetryStartMs, section.telemetryEndMs});
    };
  }
  result.plan = OptimalLapVideoPlan::fromSections(std::move(sections), canMerge);
  result.optimalLapDuration = std::chrono::milliseconds(optimalMs);
  return result;
}

}  // namespace quorvane::session_video
