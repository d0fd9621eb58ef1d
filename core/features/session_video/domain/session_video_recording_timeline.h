#pragma once

// The chapters of one recording chained end to end, for the playback controls' clock and scrubber. A
// chapter without a known length counts as the average of the known ones; the playing chapter counts as
// long as its player says.

#include <optional>
#include <utility>
#include <vector>

#include "core/features/session_video/domain/session_video_stage_demand.h"

namespace quorvane::session_video {

struct SessionVideoRecordingChapter {
  SessionVideoMappingEntryKey key{};
  StageDuration duration{0};  // zero or less: not known
};

class SessionVideoRecordingTimeline {
 public:
  explicit SessionVideoRecordingTimeline(std::vector<SessionVideoRecordingChapter> chapters)
      : chapters_(std::move(chapters)), typicalLengthMs_(typicalLengthMsOf(chapters_)) {}

  const std::vector<SessionVideoRecordingChapter>& chapters() const { return chapters_; }
  std::int64_t typicalLengthMs() const { return typicalLengthMs_; }

  // (the recording's total length, the playhead's position along it).
  std::pair<StageDuration, StageDuration> clockFor(const SessionVideoPlayheadSnapshot& playhead) const;
  // The chapter and file position at a position along the recording; past the end, the last chapter at
  // its length. None without chapters.
  std::optional<std::pair<SessionVideoMappingEntryKey, StageDuration>> locate(
      StageDuration position, const SessionVideoPlayheadSnapshot& playhead) const;

  // The mean of the positive lengths, truncated; 0 when none is positive.
  static std::int64_t typicalLengthMsOf(const std::vector<SessionVideoRecordingChapter>& chapters);

 private:
  std::int64_t lengthMsOf(std::size_t index, const SessionVideoPlayheadSnapshot& playhead) const;

  std::vector<SessionVideoRecordingChapter> chapters_;
  std::int64_t typicalLengthMs_;
};

}  // namespace quorvane::session_video
