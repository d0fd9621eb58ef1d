/*
 * Turns the telemetry ranges of a stitched target into one clip played across one or more
 * recordings. stitchedClipFor drives it: it collects the ranges, has each paired with a footage
 * context, refuses files that cannot be joined, and only then widens the outer ends and builds the
 * clip. Contexts and ranges run parallel by index, and several ranges may share one immutable
 * context. The only failure caught on the way is that of fitting the whole splice into a single
 * recording.
 */
#include "core/features/video_export/data/spliced_source_contexts.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <set>
#include <tuple>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_export {

using session_video::SessionVideoAlignment;
using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportFailureReason;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoSegment;
using session_video::sessionVideoRecordingKey;
using session_video::VideoMediaFormat;

// The error_code overload answers false instead of throwing when the path cannot be queried, so
// such a chapter counts as absent and merely shortens the run-up.
std::function<bool(const std::filesystem::path&)> debugRunUpChapterExists = [](const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
};

namespace {

const AppLogger& exportLog() { return AppLog::of("video_export"); }

LogFields withFields(LogFields fields, std::initializer_list<std::pair<std::string, LogValue>> more) {
  for (const auto& [key, value] : more) fields.set(key, value);
  return fields;
}

std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
  std::string text;
  for (const auto& part : texts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// Counts ranges, not recordings: a context shared by three ranges counts three times. A context
// without a camera id matches no camera.
std::size_t rangesOnCamera(const std::vector<SplicedSourceContext::Ptr>& contexts, const std::string& camera) {
  return static_cast<std::size_t>(std::count_if(contexts.begin(), contexts.end(), [&](const auto& context) {
    return context->cameraSourceId == camera;
  }));
}

}  // namespace

// Walks backwards and moves the boundary to the start of each accepted chapter. With the chosen
// chapter at 60000, one spanning 30000 to 60000 joins; one spanning 0 to 29990 then ends the walk,
// because 10 ms are missing before 30000. Overlapping chapters are accepted.
std::vector<SessionVideoSegment> runUpChaptersFor(const VideoExportSource& source) {
  const auto* chosen = source.segment();
  if (!chosen) return {};
  const auto& recording = source.recordingChapters;
  const auto at = std::find(recording.begin(), recording.end(), *chosen);
  std::deque<SessionVideoSegment> accepted;
  std::int64_t boundary = chosen->sessionStartMs;
  for (auto it = at; it != recording.begin();) {
    const auto& previous = *--it;
    // A later start, a gap before the chosen chain or a missing file ends the run-up.
    if (previous.sessionStartMs >= boundary || rawChapterEndMs(previous) < boundary) break;
    if (!debugRunUpChapterExists(previous.localPath)) break;
    accepted.push_front(previous);
    boundary = previous.sessionStartMs;
  }
  return {accepted.begin(), accepted.end()};
}

// Logical time counts from the chosen chapter's start, so run-up chapters lie below zero. Each
// chapter ends where the next begins, which cuts overlaps; only the last keeps its raw end. Chosen
// start 60000, run-up from 30000 and a further chapter from 90000 to 120000 give -30000 to 0, 0 to
// 30000 and 30000 to 60000.
std::vector<ExportChapterRange> chaptersForSource(std::int64_t chosenStartMs,
                                                  const std::vector<SessionVideoSegment>& runUpChapters,
                                                  const VideoExportSource& source) {
  if (source.chapters.empty()) return {{0, std::nullopt, source.path}};
  std::vector<SessionVideoSegment> all = runUpChapters;
  all.insert(all.end(), source.chapters.begin(), source.chapters.end());
  std::vector<ExportChapterRange> ranges;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::int64_t end = i + 1 < all.size() ? all[i + 1].sessionStartMs : rawChapterEndMs(all[i]);
    ranges.push_back({all[i].sessionStartMs - chosenStartMs, end - chosenStartMs, all[i].localPath});
  }
  return ranges;
}

SplicedSourceContext::Ptr splicedSourceContextFor(const SessionVideoAlignment& alignment,
                                                  const std::optional<std::string>& mainCameraSourceId,
                                                  const ExportFootage& footage, const LogFields& refusalLogFields,
                                                  const ExportTelemetryRange& range, bool warnOnRefusal,
                                                  const std::optional<std::string>& preferredSourceId) {
  // Moves the range into footage time for the coverage test: with a clip offset of 1500 and an
  // anchor of 60000, telemetry 10000 to 40000 asks for footage 71500 to 101500.
  const std::int64_t mapping = alignment.referenceOffsetMs() + alignment.fields().referenceAnchorStartMs;
  const auto source = sourceForClip(alignment, mainCameraSourceId, mapping, footage,
                                    {.requiredStartMs = range.startMs + mapping,
                                     .requiredEndMs = range.endMs + mapping,
                                     .clipStartMs = range.startMs,
                                     .clipEndMs = range.endMs,
                                     .preferredSourceId = preferredSourceId,
                                     .refusalLogFields = refusalLogFields,
                                     .warnOnRefusal = warnOnRefusal,
                                     .logRefusal = true});
  const auto* chapter = source.segment();
  SplicedSourceContext context;
  context.path = source.path;
  std::int64_t anchor = alignment.fields().referenceAnchorStartMs;
  std::int64_t offset = alignment.referenceOffsetMs();
  if (chapter) {
    // The recording found may belong to another camera than the alignment's reference, so its own
    // anchor and offset replace the reference values; keeping those could cut the right file at
    // the wrong moment.
    std::tie(anchor, offset) = alignment.groupMappingFor(*chapter);
    context.footageKey = sessionVideoRecordingKey(*chapter);
    // An empty source id stays unset, which keeps the clip out of the camera counts and the check
    // for differing cameras.
    if (!chapter->sourceId.empty()) context.cameraSourceId = chapter->sourceId;
    context.format = chapter->format;
    context.picture = ExportPicture::of(*chapter);
    context.placement = alignment.placementOf(*chapter);
  } else {
    context.footageKey = source.path;
  }
  context.offsetMs = offset;
  context.referenceSegmentStartMs = anchor;
  context.chosenSegmentStartMs = chapter ? chapter->sessionStartMs : anchor;
  // Needs chosenSegmentStartMs from above: chapter ranges and coverage end are both measured from
  // it. Without chapters the coverage end stays unset.
  context.chapters = chaptersForSource(context.chosenSegmentStartMs, runUpChaptersFor(source), source);
  if (!source.chapters.empty()) context.coverageEndMs = rawChapterEndMs(source.chapters.back()) - context.chosenSegmentStartMs;
  return std::make_shared<const SplicedSourceContext>(std::move(context));
}

std::vector<SplicedSourceContext::Ptr> resolveSplicedSourceContexts(
    const SessionVideoAlignment& alignment, const std::optional<std::string>& mainCameraSourceId,
    const ExportFootage& footage, const std::vector<ExportTelemetryRange>& ranges, const LogFields& refusalLogFields,
    bool verbose) {
  if (ranges.empty()) return {};
  // Ranges follow the splice, which need not be chronological, so both ends are searched. Ranges
  // 300000 to 330000 and 100000 to 140000 give 100000 to 330000, and the time between them must be
  // filmed too for one context to serve all.
  ExportTelemetryRange everything = ranges.front();
  for (const auto& range : ranges) {
    everything.startMs = std::min(everything.startMs, range.startMs);
    everything.endMs = std::max(everything.endMs, range.endMs);
  }
  everything.lapNumber.reset();
  try {
    // Asks for no warning, since after a refusal here the ranges may still succeed one by one.
    const auto shared = splicedSourceContextFor(alignment, mainCameraSourceId, footage,
                                                withFields(refusalLogFields, {{"window", "union"}}), everything, false);
    return std::vector<SplicedSourceContext::Ptr>(ranges.size(), shared);
  } catch (const SessionVideoExportFailure&) {
    // No one recording holds the whole splice: each range is resolved by itself below.
  }
  const LogLevel level = verbose ? LogLevel::Info : LogLevel::Debug;
  exportLog().event(level, "No single recording covers this splice; resolving each range against its own",
                    withFields(refusalLogFields, {{"ranges", ranges.size()},
                                                  {"unionStartMs", everything.startMs},
                                                  {"unionEndMs", everything.endMs}}));
  const auto resolveEach = [&](const std::optional<std::string>& preferred) {
    std::vector<SplicedSourceContext::Ptr> contexts;
    for (const auto& range : ranges) {
      auto fields = withFields(refusalLogFields,
                               {{"window", std::to_string(range.startMs) + "-" + std::to_string(range.endMs)}});
      if (range.lapNumber) fields.set("lapNumber", *range.lapNumber);
      contexts.push_back(
          splicedSourceContextFor(alignment, mainCameraSourceId, footage, fields, range, verbose, preferred));
    }
    return contexts;
  };
  auto contexts = resolveEach(std::nullopt);
  // A named main camera already goes first in each choice, so no other camera is tried in its
  // place.
  if (mainCameraSourceId && !mainCameraSourceId->empty()) return contexts;

  std::set<std::string> cameras;
  for (const auto& context : contexts) {
    if (context->cameraSourceId) cameras.insert(*context->cameraSourceId);
  }
  if (cameras.size() < 2) return contexts;
  std::vector<std::string> candidates;
  for (const auto& segment : footage.segments) {
    if (std::find(candidates.begin(), candidates.end(), segment.sourceId) == candidates.end()) {
      candidates.push_back(segment.sourceId);
    }
  }
  // The mix sets the mark to beat. If its best camera holds 3 of 5 ranges, a trial replaces it
  // only with 4 or more on its candidate, and the next candidate must beat that number in turn. A
  // tie keeps what is there. Each trial resolves all ranges again, run-up disk checks included.
  std::size_t best = 0;
  for (const auto& candidate : candidates) best = std::max(best, rangesOnCamera(contexts, candidate));
  std::optional<std::string> preferred;
  for (const auto& candidate : candidates) {
    auto trial = resolveEach(candidate);
    const auto onCamera = rangesOnCamera(trial, candidate);
    if (onCamera > best) {
      contexts = std::move(trial);
      best = onCamera;
      preferred = candidate;
    }
  }
  auto sorted = candidates;
  std::sort(sorted.begin(), sorted.end());
  exportLog().event(level, "Splice ranges resolved to more than one camera",
                    withFields(refusalLogFields, {{"cameras", joined(sorted, ",")},
                                                  {"preferred", preferred.value_or("none covers more than the mix")},
                                                  {"rangesOnPreferred", best},
                                                  {"ranges", ranges.size()}}));
  return contexts;
}

void refuseUnjoinableSplice(const std::vector<SplicedSourceContext::Ptr>& contexts, const std::string& label) {
  std::vector<std::string> paths;
  std::set<std::string> cameras;
  std::vector<std::pair<std::string, VideoMediaFormat>> formats;  // first format of each path, in order
  for (const auto& context : contexts) {
    if (std::find(paths.begin(), paths.end(), context->path) == paths.end()) {
      paths.push_back(context->path);
      if (context->format) formats.emplace_back(context->path, *context->format);
    }
    if (context->cameraSourceId) cameras.insert(*context->cameraSourceId);
  }
  // Ranges that all start in the same file need no joining and pass without a look at formats or
  // cameras.
  if (paths.size() < 2) return;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    for (std::size_t j = i + 1; j < formats.size(); ++j) {
      if (const auto mismatch = formats[i].second.mismatchAgainst(formats[j].second)) {
        exportLog().warning(label + " refused: contributing clips are differently formatted",
                            {{"sourcePaths", formats[i].first + "," + formats[j].first}, {"mismatch", *mismatch}});
        throw SessionVideoExportFailure(SessionVideoExportFailureReason::lapVideoUnavailable);
      }
    }
  }
  // Past this line at least one file has no measured format, and camera ids stand in for it, those
  // of measured files included. The id imported is left out of the count: imported beside one
  // other camera passes, two others are refused.
  if (formats.size() == paths.size()) return;
  cameras.erase("imported");
  if (cameras.size() > 1) {
    exportLog().warning(label + " refused: unmeasured clips name different cameras",
                        {{"sources", joined({cameras.begin(), cameras.end()}, ",")}});
    throw SessionVideoExportFailure(SessionVideoExportFailureReason::lapVideoUnavailable);
  }
}

VideoExportClip stitchedClipFor(const ExportClipInputs& inputs, const SessionVideoExportTarget& target) {
  std::vector<ExportTelemetryRange> ranges;
  for (const auto& segment : target.segments) {
    // Empty or reversed segments go before anything is resolved, so that contexts and ranges keep
    // the same indices.
    if (segment.telemetryEndMs - segment.telemetryStartMs > 0) {
      ranges.push_back({segment.telemetryStartMs, segment.telemetryEndMs, segment.lapNumber});
    }
  }
  if (ranges.empty()) throw SessionVideoExportFailure(SessionVideoExportFailureReason::lapVideoUnavailable);
  const auto contexts =
      resolveSplicedSourceContexts(inputs.alignment, inputs.mainCameraSourceId, inputs.footage, ranges,
                                   {{"sessionId", inputs.sessionId}, {"target", "spliced"}}, false);
  refuseUnjoinableSplice(contexts, "Optimal-lap splice");

  // The run-up depends on the footage of the first range and the trail-out on that of the last, in
  // splice order. Inner ends stay as they are, since another range adjoins them.
  const std::int64_t t0 = ranges.front().startMs;
  const auto& first = *contexts.front();
  const std::int64_t leadIn = splicedLeadInMs(t0, first.footageBeforeMs(t0), target.leadInMs);
  const std::int64_t runUp = first.runUpWithoutSliverMs(t0, leadIn);
  const std::int64_t t1 = ranges.back().endMs;
  const auto& last = *contexts.back();
  const std::int64_t trailOut =
      splicedTrailOutMs(last.coverageEndMs, last.logicalMsFor(t1), t1, target.trailOutMs, inputs.sessionLengthMs);
  // Summed before the ends are widened, so run-up and trail-out do not count as lap time. Ranges
  // 10000 to 40000 and 100000 to 125000 give 55000; with 4000 of run-up and 3000 of trail-out they
  // then become 6000 to 40000 and 100000 to 128000. A single range grows at both ends.
  const std::int64_t lapDuration = std::accumulate(ranges.begin(), ranges.end(), std::int64_t{0},
                                                   [](std::int64_t sum, const auto& r) { return sum + r.endMs - r.startMs; });
  ranges.front().startMs -= runUp;
  ranges.back().endMs += trailOut;
  return buildStitchedClip(contexts, lapDuration, runUp, ranges);
}

std::vector<SessionVideoStitchedCut> stitchedCutsForTarget(const ExportClipInputs& inputs,
                                                           const SessionVideoExportTarget& target) {
  if (!target.isStitched()) return {};
  // Runs the complete resolution just for the cuts, so a stitched target that cannot be exported
  // throws here too.
  return stitchedClipFor(inputs, target).cuts;
}

}  // namespace quorvane::video_export
