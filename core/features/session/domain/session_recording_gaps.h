#pragma once

// A stretch of an hour or more without a single row inside a recording: a logger whose clock jumped ahead,
// or a recording paused and taken up again much later; and the time a logger's clock was set ahead by for good,
// however short, which the import tells from the car's travel. Nobody drives through such a stretch, so it is
// no time on track and no part of a lap. An import stores its length among the session's data quality issues
// ("recording_gap_ms:" and the milliseconds), which every store and the cloud already carry, so each copy
// of the session leaves it out alike; a reader that knows no such issue ignores it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// The shortest step between two rows that counts as a gap.
inline constexpr std::int64_t kRecordingGapMs = 3'600'000;
inline constexpr std::string_view kRecordingGapIssuePrefix = "recording_gap_ms:";

// The summed length of the steps of kRecordingGapMs or more between consecutive times, read in order.
std::int64_t recordingGapMsIn(std::span<const std::int64_t> elapsedMs);

// The data quality issue that records a summed gap; none for no gap.
std::optional<std::string> recordingGapIssue(std::int64_t gapMs);

// The summed gap the session's issues record; 0 when they record none or none readable.
std::int64_t recordingGapMsOf(const SessionRecordingSummary& session);

// From start to stop (as instants) less the recorded gaps; never negative.
std::chrono::milliseconds sessionTimeOnTrack(const SessionRecordingSummary& session);

}  // namespace quorvane::session
