#pragma once

#include <cstdint>
#include <string>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::testing {

// Places each clip by its own stored offset.
class SyncOffsetAlignment final : public session_video::SessionVideoAlignment {
 public:
  std::int64_t clipOffsetMs(const session_video::SessionVideoSegment& segment) const override {
    return segment.syncOffsetMs.value_or(0);
  }
  std::int64_t anchorStartMsOf(const std::string&, std::int64_t fallbackMs) const override { return fallbackMs; }
};

inline const DateTime kCameraClockSessionStart = DateTime::utc(2026, 5, 1, 10);

// A session that started at kCameraClockSessionStart.
inline SessionRecordingSummary cameraClockSession(std::string id = {}) {
  SessionRecordingSummary record;
  record.id = std::move(id);
  record.startedAt = kCameraClockSessionStart;
  return record;
}

// A GoPro clip placed 5 s into that session by `source`, whose camera clock was `errorMs` off.
inline session_video::SessionVideoSegment cameraClockClip(std::string group, std::string name, std::int64_t errorMs,
                                                          std::string source = "chirp") {
  return {.localPath = "/v/" + name, .sourceId = "gopro", .groupId = std::move(group), .chapterIndex = 1,
          .sourceFileName = std::move(name), .sessionStartMs = 5'000, .sessionEndMs = 65'000,
          .captureStartedAt = kCameraClockSessionStart.plusMilliseconds(-5'000 + errorMs), .syncOffsetMs = 5'000,
          .syncSource = std::move(source)};
}

}  // namespace quorvane::testing
