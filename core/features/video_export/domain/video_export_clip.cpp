/*
 * Maps telemetry time to video time for an export clip and decides where its cuts dissolve into
 * each other. A plain clip uses one constant offset, while a stitched clip looks up the segment
 * that holds the time. The chapter helpers supply the end and the order of chapter files, and the
 * join rules work on cuts already laid out in output order.
 */
#include "core/features/video_export/domain/video_export_clip.h"

#include <algorithm>

namespace quorvane::video_export {

using session_video::SessionVideoExportJoinTransition;
using session_video::SessionVideoSegment;

ExportPicture ExportPicture::of(const SessionVideoSegment& chapter) {
  // Masking keeps the two lowest bits, so 5 turns become 1 and -1 becomes 3.
  return {chapter.mirrorImage, static_cast<int>(chapter.rotationQuarterTurns & 3)};
}

std::int64_t VideoExportClip::sourceVideoPositionMsFor(std::int64_t t) const {
  if (!isStitched()) return t + offsetMs + referenceSegmentStartMs - chosenSegmentStartMs;
  for (const auto& segment : stitchedSegments) {
    // The end is exclusive, so a time at the seam of two adjoining segments belongs to the later
    // one. If segments overlap, the first in the list wins.
    if (segment.telemetryStartMs <= t && t < segment.telemetryEndMs) {
      return t - segment.telemetryStartMs + segment.outputStartMs;
    }
  }
  return runUpVideoMsFor(t);
}

std::int64_t VideoExportClip::runUpVideoMsFor(std::int64_t t) const {
  // The two mappings call each other, but each hands over only the kind of clip that the other
  // resolves itself, so the calls end after one step.
  if (!isStitched()) return sourceVideoPositionMsFor(t);
  const auto& first = stitchedSegments.front();
  return t - first.telemetryStartMs + first.outputStartMs;
}

std::int64_t VideoExportClip::shownTelemetryEndMs() const {
  if (clipEndMs || !sourceVideoEndMs) return telemetryEndMs;
  // The inverse of the plain mapping. With an offset of 2000, both segment starts at 0 and a
  // source end of 62000, footage reaches telemetry 60000.
  return std::max(telemetryEndMs, *sourceVideoEndMs - offsetMs - referenceSegmentStartMs + chosenSegmentStartMs);
}

std::int64_t VideoExportClip::stitchedLapElapsedMsAt(std::int64_t outputMs) const {
  // With a run-up of 3000 and a lap of 90000, output 1000 gives 0, 50000 gives 47000 and 95000
  // gives 90000. The inner maximum keeps the upper bound from falling below the lower one, which
  // the clamp requires.
  return std::clamp<std::int64_t>(outputMs - stitchedRunUpMs, 0, std::max<std::int64_t>(stitchedLapDurationMs, 0));
}

std::int64_t rawChapterEndMs(const SessionVideoSegment& chapter) {
  if (chapter.durationMs && *chapter.durationMs >= 1) return chapter.sessionStartMs + *chapter.durationMs;
  return chapter.sessionEndMs;
}

bool chapterOrderLess(const SessionVideoSegment& a, const SessionVideoSegment& b) {
  if (a.chapterIndex != b.chapterIndex) return a.chapterIndex < b.chapterIndex;
  return a.sessionStartMs < b.sessionStartMs;
}

std::vector<SessionVideoExportJoinTransition> joinTransitionsForCuts(
    const std::vector<SessionVideoStitchedCut>& cuts, const std::optional<std::vector<std::string>>& footageKeys,
    bool backgroundMirror) {
  std::vector<SessionVideoExportJoinTransition> transitions;
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    const auto& previous = cuts[i - 1];
    const auto& next = cuts[i];
    const bool footageChanges =
        footageKeys && i < footageKeys->size() && (*footageKeys)[i - 1] != (*footageKeys)[i];
    // A previous cut that starts at telemetry 1000 and lasts 500 continues at 1500; any other
    // start is a jump.
    const bool telemetryJumps = next.telemetryStartMs != previous.telemetryStartMs + previous.lengthMs();
    if (!footageChanges && !telemetryJumps) continue;
    std::int64_t duration = std::min({previous.lengthMs(), next.lengthMs(), kJoinDissolveMs});
    // The outgoing file keeps playing past its cut for the dissolve: only as far as its footage goes.
    if (previous.sourceFootageEndMs) duration = std::min(duration, *previous.sourceFootageEndMs - previous.sourceEndMs);
    // A cut that ends exactly where its footage ends has nothing left to dissolve from, so the
    // join stays a hard cut.
    if (duration <= 0) continue;
    // The outgoing file resumes at the very point where its cut stopped, while the next cut
    // begins. Its mirror flag is relative to the background's: two equal flags cancel out.
    transitions.push_back({.outputStartMs = next.outputStartMs,
                           .durationMs = duration,
                           .fromPath = previous.path,
                           .fromSourceStartMs = previous.sourceEndMs,
                           .fromOrientation = {.rotationQuarterTurns = previous.picture.quarterTurns,
                                               .mirrorImage = previous.picture.mirror != backgroundMirror}});
  }
  return transitions;
}

bool stitchedCutsAllFrom(const std::vector<SessionVideoStitchedCut>& cuts, const std::string& footageKey) {
  return std::all_of(cuts.begin(), cuts.end(), [&](const auto& cut) { return cut.footageKey == footageKey; });
}

}  // namespace quorvane::video_export
