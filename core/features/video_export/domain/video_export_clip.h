#pragma once

// The footage plan of one export: which telemetry span is drawn, which file plays from where, the chapter
// plan of the main video and, for a clip stitched from several pieces of telemetry, the cuts laid end to
// end on the output with the dissolves between them. Plain values; the clip resolution builds them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_export_spec.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::video_export {

// How a piece of footage is shown: flipped or not, and turned by a quarter turn count 0 to 3.
struct ExportPicture {
  bool mirror = false;
  int quarterTurns = 0;

  // The chapter's own mirror flag and its rotation reduced to 0 to 3.
  static ExportPicture of(const session_video::SessionVideoSegment& chapter);
  bool operator==(const ExportPicture&) const = default;
};

// One stretch of one chapter file placed on the output. Consecutive cuts of a clip touch: each starts where
// the one before it ends.
struct SessionVideoStitchedCut {
  std::string path;
  std::int64_t sourceStartMs = 0;
  std::int64_t sourceEndMs = 0;  // exclusive
  std::int64_t outputStartMs = 0;
  std::int64_t telemetryStartMs = 0;  // telemetry shown at the cut's first frame
  std::string footageKey;             // recording key of the footage
  ExportPicture picture;
  // Where the footage of this file that may be shown ends (the next chapter's start or the file's end);
  // none when unknown. A dissolve never plays the outgoing file past it.
  std::optional<std::int64_t> sourceFootageEndMs;

  std::int64_t lengthMs() const { return sourceEndMs - sourceStartMs; }
  std::int64_t outputEndMs() const { return outputStartMs + lengthMs(); }
  bool operator==(const SessionVideoStitchedCut&) const = default;
};

// One telemetry segment of a composed lap on the output; output time runs one for one with telemetry time.
struct StitchedSegment {
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;  // exclusive
  std::int64_t outputStartMs = 0;

  bool operator==(const StitchedSegment&) const = default;
};

struct VideoExportClip {
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;
  std::string sourceVideoPath;
  std::optional<std::string> mainCameraSourceId;
  std::optional<std::string> backgroundGroupKey;
  std::int64_t offsetMs = 0;
  std::int64_t chosenSegmentStartMs = 0;
  std::int64_t referenceSegmentStartMs = 0;
  std::string primaryAlignment = "reference";
  std::int64_t clipStartMs = 0;
  std::optional<std::int64_t> clipEndMs;
  std::optional<std::int64_t> sourceVideoEndMs;
  std::vector<session_video::SessionVideoExportPrimarySource> primarySources;
  std::vector<StitchedSegment> stitchedSegments;
  std::vector<SessionVideoStitchedCut> cuts;
  std::vector<std::string> cutFootageKeys;  // parallel to cuts
  std::int64_t stitchedRunUpMs = 0;
  std::int64_t stitchedLapDurationMs = 0;

  bool isStitched() const { return !stitchedSegments.empty(); }
  // The video position (output position of a stitched clip) of telemetry time t. A stitched clip maps
  // through the segment holding t, a time in none of them through the first segment.
  std::int64_t sourceVideoPositionMsFor(std::int64_t t) const;
  // The same for the pre-roll before the clip: a stitched clip always maps through its first segment.
  std::int64_t runUpVideoMsFor(std::int64_t t) const;
  // The telemetry time up to which the clip shows footage: its end, or the footage tail of an export
  // without a telemetry window mapped back to telemetry time.
  std::int64_t shownTelemetryEndMs() const;
  // The composed lap's clock at output position p: 0 in the lead-in, the lap time in the trail-out.
  std::int64_t stitchedLapElapsedMsAt(std::int64_t outputMs) const;

  bool operator==(const VideoExportClip&) const = default;
};

// Chapter terms shared by every piece of the clip resolution.
// sessionStartMs + durationMs when the duration is known and at least 1, else sessionEndMs.
std::int64_t rawChapterEndMs(const session_video::SessionVideoSegment& chapter);
// Ascending chapter index, ties by ascending session start.
bool chapterOrderLess(const session_video::SessionVideoSegment& a, const session_video::SessionVideoSegment& b);

// The longest dissolve at a join.
inline constexpr std::int64_t kJoinDissolveMs = 120;

// A dissolve wherever the footage changes (keys given and different) or the telemetry jumps; none where a
// recording merely continues into its next chapter file. Its length is the shortest of 120 ms, both cuts
// and the footage left in the outgoing file after its cut, so it never plays past that footage.
std::vector<session_video::SessionVideoExportJoinTransition> joinTransitionsForCuts(
    const std::vector<SessionVideoStitchedCut>& cuts, const std::optional<std::vector<std::string>>& footageKeys,
    bool backgroundMirror);

// Every cut comes from the footage of `footageKey` (true for no cuts).
bool stitchedCutsAllFrom(const std::vector<SessionVideoStitchedCut>& cuts, const std::string& footageKey);

}  // namespace quorvane::video_export
