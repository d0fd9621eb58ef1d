#pragma once

// The footage contexts of a spliced export's telemetry ranges, the refusal of splices whose files cannot be
// joined into one video, and the stitched clip of a single session's optimal lap built on them.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/video_export/data/export_clip_resolution.h"
#include "core/features/video_export/domain/spliced_footage.h"

namespace quorvane::video_export {

// Whether a run-up chapter's file is there; the only disk access of the clip resolution. Replaceable so that
// tests can answer for files they never wrote; std::filesystem::exists by default.
extern std::function<bool(const std::filesystem::path&)> debugRunUpChapterExists;

// One context per range. All ranges in one recording share one context; otherwise each range is resolved
// on its own and, without a main camera, the camera holding the most ranges is preferred when it beats the
// mix. A range no recording covers ends it with SessionVideoExportFailure.
std::vector<SplicedSourceContext::Ptr> resolveSplicedSourceContexts(
    const session_video::SessionVideoAlignment& alignment, const std::optional<std::string>& mainCameraSourceId,
    const ExportFootage& footage, const std::vector<ExportTelemetryRange>& ranges, const LogFields& refusalLogFields,
    bool verbose);

// The context of one range: the recording that covers it, its chosen chapter (the one holding the range's
// start) and the earlier chapters of the recording that touch it and exist on disk, for a run-up.
SplicedSourceContext::Ptr splicedSourceContextFor(const session_video::SessionVideoAlignment& alignment,
                                                  const std::optional<std::string>& mainCameraSourceId,
                                                  const ExportFootage& footage, const LogFields& refusalLogFields,
                                                  const ExportTelemetryRange& range, bool warnOnRefusal,
                                                  const std::optional<std::string>& preferredSourceId = std::nullopt);

// The earlier chapters of the source's recording that join the chosen chapter without a gap and exist on
// disk, oldest first.
std::vector<session_video::SessionVideoSegment> runUpChaptersFor(const VideoExportSource& source);
// The chapter ranges of the run-up chapters and the source's chapters in logical time.
std::vector<ExportChapterRange> chaptersForSource(std::int64_t chosenStartMs,
                                                  const std::vector<session_video::SessionVideoSegment>& runUpChapters,
                                                  const VideoExportSource& source);

// Refuses (SessionVideoExportFailure lapVideoUnavailable, with a warning that starts with `label`) a splice
// of several files whose measured formats differ, or whose unmeasured files come from different cameras.
void refuseUnjoinableSplice(const std::vector<SplicedSourceContext::Ptr>& contexts, const std::string& label);

// The stitched clip of an optimal-lap or segmented target: the segments of positive length walked across
// their footage, with the lead-in and trail-out the footage and the session allow.
VideoExportClip stitchedClipFor(const ExportClipInputs& inputs, const session_video::SessionVideoExportTarget& target);

// The cuts of a segmented target; none, without resolving anything, for a target without segments.
std::vector<SessionVideoStitchedCut> stitchedCutsForTarget(const ExportClipInputs& inputs,
                                                           const session_video::SessionVideoExportTarget& target);

}  // namespace quorvane::video_export
