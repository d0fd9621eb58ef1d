#pragma once

// Which footage shows which stretch of telemetry in a single-session export: the telemetry window of the
// target with its run-up and run-out, the background recording and its first chapter among the session's
// linked chapters, the coverage test, and the clip the timeline builder reads. Stitched targets go to the
// splice resolution (spliced_source_contexts.h), which builds the same clip type.
//
// Footage time is the coordinate of a chapter's sessionStartMs. A recording whose first chapter has anchor
// start A and clip offset C places telemetry time t at footage time t + C + A (its footage offset). Nothing
// here reads the disk; every failure is a SessionVideoExportFailure and nothing is cached.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/session_video/domain/session_video_window_filming.h"
#include "core/features/video_export/domain/video_export_clip.h"
#include "core/platform/logging/log_value.h"

namespace quorvane::video_export {

// The footage of one session: its linked chapters and, for a session without them, its single video file.
struct ExportFootage {
  std::vector<session_video::SessionVideoSegment> segments;
  std::optional<std::string> videoFilePath;
};

// The chosen background: its first chosen chapter's file, the recording from that chapter on and the whole
// recording, both in chapter order; a single file has no chapters.
struct VideoExportSource {
  std::string path;
  std::vector<session_video::SessionVideoSegment> chapters;
  std::vector<session_video::SessionVideoSegment> recordingChapters;

  const session_video::SessionVideoSegment* segment() const { return chapters.empty() ? nullptr : &chapters.front(); }
};

// One question to the source choice. Spans are telemetry ms; the required window is in the background's
// footage time (telemetry + mapping offset) and counts only with both ends.
struct ExportSourceRequest {
  std::optional<std::int64_t> requiredStartMs;
  std::optional<std::int64_t> requiredEndMs;
  std::int64_t clipStartMs = 0;
  std::int64_t clipEndMs = 0;
  std::optional<std::int64_t> overlapStartMs;
  std::optional<std::int64_t> overlapEndMs;
  std::optional<std::string> preferredSourceId;
  LogFields refusalLogFields;
  bool warnOnRefusal = false;
  bool logRefusal = true;
};

// The recording that covers the request: the main camera's first, then the preferred camera's, then any.
// Coverage of a required window walks the chapters without tolerance: a 1 ms gap refuses. Nothing covering:
// SessionVideoExportFailure lapVideoUnavailable when the session has chapters and a window was required
// (logged "no linked clip covers the requested export range"), else the single video file, else
// sourceVideoMissing.
VideoExportSource sourceForClip(const session_video::SessionVideoAlignment& alignment,
                                const std::optional<std::string>& mainCameraSourceId, std::int64_t mappingOffsetMs,
                                const ExportFootage& footage, const ExportSourceRequest& request);

// What a clip is resolved from besides the target.
struct ExportClipInputs {
  std::optional<std::string> mainCameraSourceId;
  ExportFootage footage;
  session_video::SessionVideoAlignment alignment;  // of the main camera, phone-clock lag taken off
  std::string sessionId;
  std::vector<SessionLapSummary> laps;
  std::int64_t sessionLengthMs = 0;
};

// The run-up before and the run-out after an export's telemetry window, shown where footage exists.
inline constexpr std::int64_t kExportRunUpMs = 4000;

// The clip of a target. Optimal-lap and segmented targets are stitched; a lap range or a lap must be covered
// whole; a whole video cut to the timed laps takes the best recording it can; a whole video plays the whole
// session.
VideoExportClip clipFor(const ExportClipInputs& inputs, const session_video::SessionVideoExportTarget& target);

// A stretch of telemetry time, [startMs, endMs).
struct TelemetrySpan {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;

  bool operator==(const TelemetrySpan&) const = default;
};

// The stretches of a lap's or a lap range's window, in order, that no recording films, each recording placed by
// its own mapping: what keeps the target from being exported even when the cameras together film the rest. Empty
// for other targets, for a session without chapters and when every instant of the window is filmed.
std::vector<TelemetrySpan> unfilmedSpansOf(const ExportClipInputs& inputs,
                                           const session_video::SessionVideoExportTarget& target);

// What the recordings film of a lap's or a lap range's window (each placed by its own mapping, chapters by how far
// each reaches); none for other targets and for a session without chapters.
std::optional<session_video::SessionVideoWindowFilming> windowFilmingOf(
    const ExportClipInputs& inputs, const session_video::SessionVideoExportTarget& target);

// A lap or lap range every instant of which some recording films, but no one recording all of it: where each
// camera stops and the next films on (telemetry ms). Empty otherwise.
std::vector<session_video::SessionVideoCameraHandover> cameraHandoversOf(
    const ExportClipInputs& inputs, const session_video::SessionVideoExportTarget& target);

// The chapter's end as far as the footage reaches: its raw end, cut at the start of any later chapter of
// the same recording.
std::int64_t reachableCoverageEndMs(const ExportFootage& footage, const session_video::SessionVideoSegment& chapter);

// The first chapter, in list order, of the camera (group id or camera source id) whose footage overlaps the
// telemetry span; null when none.
const session_video::SessionVideoSegment* coveringSegmentForSource(
    const session_video::SessionVideoAlignment& alignment, const ExportFootage& footage, const std::string& sourceId,
    std::int64_t spanStartMs, std::int64_t spanEndMs);

}  // namespace quorvane::video_export
