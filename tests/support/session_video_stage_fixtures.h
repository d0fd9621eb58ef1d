/*
 * Builds a video stage's inputs in memory: a file identity goes into a chapter entry, entries go
 * into a mapping plan, and a plan goes into a demand. The paths are only strings, and nothing here
 * creates or opens a file.
 */
#pragma once

// Small footage plans for stage tests: chapter files placed on the telemetry timeline by their session
// start (reference start and offset 0, so file ms 0 is telemetry ms sessionStart).

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_video/domain/session_video_mapping_plan.h"
#include "core/features/session_video/domain/session_video_stage_demand.h"

namespace quorvane::testing {

inline session_video::SessionVideoFileIdentity footageFile(const std::string& name, std::int64_t sizeBytes = 1'000'000) {
  return {"/footage/" + name + ".mp4", sizeBytes, 1'700'000'000'000};
}

inline session_video::SessionVideoTimelineEntry footageChapter(const std::string& group, std::int64_t chapter,
                                                               std::int64_t startMs, std::int64_t endMs,
                                                               std::optional<std::int64_t> durationMs = std::nullopt) {
  session_video::SessionVideoTimelineEntry entry;
  entry.segment.groupId = group;
  entry.segment.chapterIndex = chapter;
  entry.segment.sessionStartMs = startMs;
  entry.segment.sessionEndMs = endMs;
  entry.segment.durationMs = durationMs;
  // Group and index make up the path, so chapter 2 of "cam" gets /footage/cam-2.mp4 and chapters
  // with different indices in a group get different identities.
  entry.identity = footageFile(group + "-" + std::to_string(chapter));
  return entry;
}

// One recording of the given [start, end) chapters, chapter indices from 1.
inline std::shared_ptr<const session_video::SessionVideoTimelineMappingPlan> footagePlan(
    const std::string& group, const std::vector<std::pair<std::int64_t, std::int64_t>>& chapters) {
  std::vector<session_video::SessionVideoTimelineEntry> entries;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    // Chapters keep the caller's order, neither sorted nor checked: {{0, 1000}, {1500, 2000}}
    // gives chapters 1 and 2 with a 500 ms gap. Their durationMs stays empty.
    entries.push_back(footageChapter(group, static_cast<std::int64_t>(i + 1), chapters[i].first, chapters[i].second));
  }
  return std::make_shared<session_video::SessionVideoTimelineMappingPlan>(std::move(entries), 0, 0, 0);
}

// Calls that leave out the key share one source key, so a test with two distinct sources has to
// name them.
inline session_video::SessionVideoStageDemand stageDemand(session_video::SessionVideoMappingPlanPtr plan,
                                                          std::optional<std::int64_t> seekMs = std::nullopt,
                                                          bool playWhenReady = false, std::string key = "stage-cam") {
  session_video::SessionVideoStageDemand demand;
  demand.source = {std::move(key), std::move(plan)};
  // This tests for presence, not value: a seek to 0 is still an intent, while nullopt leaves the
  // demand's default.
  if (seekMs) demand.positionIntent = session_video::SeekToTelemetry{session_video::msDuration(*seekMs)};
  demand.playWhenReady = playWhenReady;
  return demand;
}

}  // namespace quorvane::testing
