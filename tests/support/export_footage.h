#pragma once

// Metadata-only camera chapters for the export clip tests: no file behind them unless a test writes one.
// Without an offset of their own, every recording is placed with footage time equal to telemetry time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/video_export/data/export_clip_resolution.h"

namespace quorvane::testing {

struct ChapterSpec {
  std::string group;
  std::string source = "gopro";
  std::int64_t index = 1;
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::optional<std::int64_t> syncOffsetMs;
  std::string folder = "/footage";
};

inline session_video::SessionVideoSegment chapterOf(const ChapterSpec& spec) {
  session_video::SessionVideoSegment chapter;
  chapter.localPath = spec.folder + "/" + spec.group + "-" + std::to_string(spec.index) + ".mp4";
  chapter.sourceId = spec.source;
  chapter.groupId = spec.group;
  chapter.chapterIndex = spec.index;
  chapter.sessionStartMs = spec.startMs;
  chapter.sessionEndMs = spec.endMs;
  chapter.durationMs = spec.endMs - spec.startMs;
  chapter.syncOffsetMs = spec.syncOffsetMs;
  return chapter;
}

// The chapters of one recording laid end to end from `startMs`, each `lengthMs` long.
inline std::vector<session_video::SessionVideoSegment> recordingOf(const std::string& group, std::int64_t startMs,
                                                                  std::int64_t lengthMs, int chapters,
                                                                  const std::string& source = "gopro",
                                                                  const std::string& folder = "/footage") {
  std::vector<session_video::SessionVideoSegment> out;
  for (int i = 0; i < chapters; ++i) {
    out.push_back(chapterOf({.group = group,
                             .source = source,
                             .index = i + 1,
                             .startMs = startMs + i * lengthMs,
                             .endMs = startMs + (i + 1) * lengthMs,
                             .folder = folder}));
  }
  return out;
}

// The alignment of segments with no reference clip and no saved offset.
inline session_video::SessionVideoAlignment plainAlignmentOf(const std::vector<session_video::SessionVideoSegment>& segments) {
  return session_video::SessionVideoAlignment::resolve(nullptr, segments, std::nullopt, std::nullopt, 0);
}

inline video_export::ExportClipInputs clipInputsOf(std::vector<session_video::SessionVideoSegment> segments,
                                              std::int64_t sessionLengthMs,
                                              std::optional<std::string> mainCamera = std::nullopt,
                                              std::optional<std::string> videoFile = std::nullopt) {
  auto alignment = plainAlignmentOf(segments);
  return {.mainCameraSourceId = std::move(mainCamera),
          .footage = {std::move(segments), std::move(videoFile)},
          .alignment = std::move(alignment),
          .sessionId = "s1",
          .sessionLengthMs = sessionLengthMs};
}

}  // namespace quorvane::testing
