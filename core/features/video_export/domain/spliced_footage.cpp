/*
 * Lays telemetry ranges end to end on one output clock as cuts of chapter files. The lead-in,
 * run-up and trail-out rules only return lengths; a caller widens its first and last ranges with
 * them before the walk. The walk takes a range in logical time, appends its cuts and returns the
 * output cursor from which the next range must start. The stitched clip is built by running that
 * walk over the ranges in order and copying the resulting cuts into playback sources.
 */
#include "core/features/video_export/domain/spliced_footage.h"

#include <algorithm>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_export {

using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportFailureReason;

// Looks for the chapter that holds the run-up's first moment and measures how much of it would
// play. With a chapter ending at 0, a range starting at logical 4900 and a run-up of 5000, the
// start is -100: only 100 ms of the old chapter would show, so the answer is 4900. A run-up of
// 5200 starts at -300 and stays as asked.
std::int64_t SplicedSourceContext::runUpWithoutSliverMs(std::int64_t telemetryMs, std::int64_t runUpMs) const {
  const std::int64_t base = logicalMsFor(telemetryMs);
  const std::int64_t start = base - runUpMs;
  const auto holding = std::find_if(chapters.begin(), chapters.end(), [&](const ExportChapterRange& chapter) {
    return chapter.endMs && chapter.startMs <= start && start < *chapter.endMs;
  });
  // No bounded chapter holds the start, either because the footage begins later or because the
  // chapter has no end. There is no boundary to move to.
  if (holding == chapters.end()) return runUpMs;
  const std::int64_t boundary = *holding->endMs;
  // The chapter runs on past the range's start, so the run-up crosses no file boundary. A boundary
  // exactly at the start goes on, and a run-up under 250 ms then becomes 0.
  if (boundary > base) return runUpMs;
  if (boundary - start >= kRunUpSliverMs) return runUpMs;
  return base - boundary;
}

// Each limit is floored at 0, so a negative input gives no lead-in, not a negative length. A
// request of 5000 with telemetry starting at 3000 and 4200 of footage before it gives 3000.
std::int64_t splicedLeadInMs(std::int64_t telemetryStartMs, std::int64_t footageBeforeMs, std::int64_t requestedMs) {
  return std::min({std::max<std::int64_t>(requestedMs, 0), std::max<std::int64_t>(telemetryStartMs, 0),
                   std::max<std::int64_t>(footageBeforeMs, 0)});
}

std::int64_t splicedTrailOutMs(const std::optional<std::int64_t>& coverageEndMs, std::int64_t logicalEndMs,
                               std::int64_t telemetryEndMs, std::int64_t requestedMs, std::int64_t sessionLengthMs) {
  std::int64_t trail =
      std::min(std::max<std::int64_t>(requestedMs, 0), std::max<std::int64_t>(sessionLengthMs - telemetryEndMs, 0));
  // Without a known coverage end only the request and the session length limit the trail. A range
  // that already ends past the coverage gets 0.
  if (coverageEndMs) trail = std::min(trail, std::max<std::int64_t>(*coverageEndMs - logicalEndMs, 0));
  return trail;
}

// Chapters must come in ascending order, as the cursor only moves forward. For logical 9000 to
// 12000 over chapters 0 to 10000 and 10000 to 20000, the first file gives source 9000 to 10000 at
// output 0 and the second 0 to 2000 at output 1000, and 3000 is returned.
std::int64_t walkSplicedRangeAcrossChapters(const std::vector<ExportChapterRange>& chapters,
                                            const ExportPicture& picture, std::vector<SessionVideoStitchedCut>& cuts,
                                            const ExportTelemetryRange& range, std::int64_t logicalStartMs,
                                            std::int64_t logicalEndMs, std::int64_t outputCursorMs,
                                            const std::string& footageKey, const LogFields& refusalLogFields) {
  std::int64_t cursor = logicalStartMs;
  std::int64_t output = outputCursorMs;
  const std::int64_t firstOutput = outputCursorMs;
  for (const auto& chapter : chapters) {
    if (cursor >= logicalEndMs) break;
    // A chapter without an end is taken to reach the end of the range, so it closes the walk
    // whatever the file's real length.
    const std::int64_t chapterEnd = chapter.endMs.value_or(logicalEndMs);
    const std::int64_t from = std::max(cursor, chapter.startMs);
    const std::int64_t to = std::min(logicalEndMs, chapterEnd);
    // Nothing left in this chapter, or it starts after the cursor: a gap the next chapter cannot close.
    if (to <= from || from > cursor) continue;
    // Source times count from the chapter file's own start. Telemetry advances by the output
    // already written for this range, so it stays continuous over a file change.
    cuts.push_back({.path = chapter.path,
                    .sourceStartMs = from - chapter.startMs,
                    .sourceEndMs = to - chapter.startMs,
                    .outputStartMs = output,
                    .telemetryStartMs = range.startMs + (output - firstOutput),
                    .footageKey = footageKey,
                    .picture = picture,
                    .sourceFootageEndMs = chapter.endMs ? std::optional(*chapter.endMs - chapter.startMs)
                                                        : std::nullopt});
    output += to - from;
    cursor = to;
  }
  // An empty range also leaves here, with no cuts added and the cursor unchanged.
  if (cursor >= logicalEndMs) return output;
  LogFields fields{{"telemetryStartMs", range.startMs},
                   {"telemetryEndMs", range.endMs},
                   {"lapNumber", range.lapNumber ? LogValue(*range.lapNumber) : LogValue()},
                   {"coveredUntilLogicalMs", cursor},
                   {"neededLogicalMs", logicalEndMs}};
  for (const auto& [key, value] : refusalLogFields) fields.set(key, value);
  AppLog::of("video_export").warning("spliced export range not covered by its source", std::move(fields));
  throw SessionVideoExportFailure(SessionVideoExportFailureReason::lapVideoUnavailable);
}

// Needs at least one range, because the first and last are read directly, and a context for each,
// because a shorter list throws at the lookup.
VideoExportClip buildStitchedClip(const std::vector<SplicedSourceContext::Ptr>& contexts, std::int64_t lapDurationMs,
                                  std::int64_t runUpMs, const std::vector<ExportTelemetryRange>& ranges) {
  VideoExportClip clip;
  std::int64_t cursor = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto& range = ranges[i];
    const auto& context = *contexts.at(i);
    clip.stitchedSegments.push_back({range.startMs, range.endMs, cursor});
    const std::size_t before = clip.cuts.size();
    cursor = walkSplicedRangeAcrossChapters(context.chapters, context.picture, clip.cuts, range,
                                            context.logicalMsFor(range.startMs), context.logicalMsFor(range.endMs),
                                            cursor, context.footageKey);
    // One range can yield several cuts, so its key is repeated for each new one to keep the keys
    // parallel to the cuts.
    clip.cutFootageKeys.insert(clip.cutFootageKeys.end(), clip.cuts.size() - before, context.footageKey);
  }
  for (const auto& cut : clip.cuts) {
    clip.primarySources.push_back(
        {.path = cut.path,
         .timelineStartMs = cut.outputStartMs,
         .timelineEndMs = cut.outputEndMs(),
         .sourceStartMs = cut.sourceStartMs,
         .sourceEndMs = cut.sourceEndMs,
         .orientation = session_video::SessionVideoPictureOrientation{cut.picture.quarterTurns, cut.picture.mirror}});
  }
  // The alignment values come from the first range's context only. Position lookups on a stitched
  // clip go through its segments, not through these offsets.
  const auto& first = *contexts.front();
  clip.telemetryStartMs = ranges.front().startMs;
  clip.telemetryEndMs = ranges.back().endMs;
  clip.sourceVideoPath = clip.cuts.empty() ? first.path : clip.cuts.front().path;
  clip.offsetMs = first.offsetMs;
  clip.chosenSegmentStartMs = first.chosenSegmentStartMs;
  clip.referenceSegmentStartMs = first.referenceSegmentStartMs;
  clip.primaryAlignment = first.placement;
  clip.clipStartMs = 0;
  // The final cursor is the total output length. Having an end set also makes the shown telemetry
  // stop at the last range's end.
  clip.clipEndMs = cursor;
  clip.stitchedRunUpMs = runUpMs;
  clip.stitchedLapDurationMs = lapDurationMs;
  return clip;
}

}  // namespace quorvane::video_export
