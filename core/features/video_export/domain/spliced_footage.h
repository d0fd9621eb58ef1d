#pragma once

// A spliced export (the optimal lap of a session, the day-optimal lap) is cut from several telemetry
// ranges. Each range gets a footage context: the recording and chapter files that hold it and how
// telemetry time maps onto them. This file holds those values and the rules that lay ranges out on the
// output: lead-in and trail-out limits, the run-up that drops a sliver of a previous chapter, and the walk
// of a range across chapter files into cuts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/video_media_format.h"
#include "core/features/video_export/domain/video_export_clip.h"
#include "core/platform/logging/log_value.h"

namespace quorvane::video_export {

// A chapter file in a context's logical time (footage time less the context's chosen start): the chosen
// chapter starts at 0, run-up chapters before it are negative. No end: a single file without chapter data.
struct ExportChapterRange {
  std::int64_t startMs = 0;
  std::optional<std::int64_t> endMs;
  std::string path;

  bool operator==(const ExportChapterRange&) const = default;
};

// One telemetry range of a splice; the lap number only goes into logs.
struct ExportTelemetryRange {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::optional<std::int64_t> lapNumber;

  bool operator==(const ExportTelemetryRange&) const = default;
};

// A run-up that would open on less than this of a previous chapter starts at the chapter boundary instead.
inline constexpr std::int64_t kRunUpSliverMs = 250;

struct SplicedSourceContext {
  using Ptr = std::shared_ptr<const SplicedSourceContext>;

  std::string path;
  std::string footageKey;
  std::optional<std::string> cameraSourceId;
  std::optional<session_video::VideoMediaFormat> format;
  ExportPicture picture;
  std::int64_t offsetMs = 0;
  std::int64_t chosenSegmentStartMs = 0;
  std::int64_t referenceSegmentStartMs = 0;
  std::string placement = "reference";
  std::vector<ExportChapterRange> chapters;
  std::optional<std::int64_t> coverageEndMs;

  std::int64_t logicalMsFor(std::int64_t telemetryMs) const {
    return telemetryMs + offsetMs + referenceSegmentStartMs - chosenSegmentStartMs;
  }
  std::int64_t coverageStartMs() const { return chapters.empty() ? 0 : chapters.front().startMs; }
  // Footage before telemetry time t, run-up chapters included.
  std::int64_t footageBeforeMs(std::int64_t telemetryMs) const { return logicalMsFor(telemetryMs) - coverageStartMs(); }
  // The run-up to use before t: the one asked for, unless it would open on a sliver shorter than 250 ms of
  // an earlier chapter; then it starts at that chapter's end.
  std::int64_t runUpWithoutSliverMs(std::int64_t telemetryMs, std::int64_t runUpMs) const;

  bool operator==(const SplicedSourceContext&) const = default;
};

// The lead-in before a splice's first range: never before the session start nor before the first chapter.
std::int64_t splicedLeadInMs(std::int64_t telemetryStartMs, std::int64_t footageBeforeMs, std::int64_t requestedMs);
// The trail-out after its last range: never past the session nor past the recording's last chapter.
std::int64_t splicedTrailOutMs(const std::optional<std::int64_t>& coverageEndMs, std::int64_t logicalEndMs,
                               std::int64_t telemetryEndMs, std::int64_t requestedMs, std::int64_t sessionLengthMs);

// Appends the cuts that play one range (logical start to end) across the context's chapter files and returns
// the output cursor after them. A gap in the chapters before the end logs "spliced export range not covered
// by its source" and throws SessionVideoExportFailure(lapVideoUnavailable).
std::int64_t walkSplicedRangeAcrossChapters(const std::vector<ExportChapterRange>& chapters,
                                            const ExportPicture& picture, std::vector<SessionVideoStitchedCut>& cuts,
                                            const ExportTelemetryRange& range, std::int64_t logicalStartMs,
                                            std::int64_t logicalEndMs, std::int64_t outputCursorMs,
                                            const std::string& footageKey, const LogFields& refusalLogFields = {});

// The stitched clip of ranges laid end to end from output 0: `ranges` carry the lead-in on the first and the
// trail-out on the last, `contexts` is parallel to them.
VideoExportClip buildStitchedClip(const std::vector<SplicedSourceContext::Ptr>& contexts, std::int64_t lapDurationMs,
                                  std::int64_t runUpMs, const std::vector<ExportTelemetryRange>& ranges);

}  // namespace quorvane::video_export
