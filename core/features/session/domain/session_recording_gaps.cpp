#include "core/features/session/domain/session_recording_gaps.h"

#include <algorithm>

#include "core/platform/text/number_text.h"

namespace quorvane::session {

std::int64_t recordingGapMsIn(std::span<const std::int64_t> elapsedMs) {
  std::int64_t total = 0;
  for (std::size_t i = 1; i < elapsedMs.size(); ++i) {
    const std::int64_t step = elapsedMs[i] - elapsedMs[i - 1];
    if (step >= kRecordingGapMs) total += step;
  }
  return total;
}

std::optional<std::string> recordingGapIssue(std::int64_t gapMs) {
  if (gapMs <= 0) return std::nullopt;
  return std::string(kRecordingGapIssuePrefix) + std::to_string(gapMs);
}

std::int64_t recordingGapMsOf(const SessionRecordingSummary& session) {
  std::int64_t total = 0;
  for (const auto& issue : session.dataQualityIssues) {
    if (!issue.starts_with(kRecordingGapIssuePrefix)) continue;
    const auto gap = scanInteger(std::string_view(issue).substr(kRecordingGapIssuePrefix.size()));
    // A damaged or foreign value must not eat into the figures: only a plausible length counts, and an issue
    // kept twice (two copies of the session merged) counts once.
    if (gap && *gap > 0) total = std::max(total, *gap);
  }
  return total;
}

std::chrono::milliseconds sessionTimeOnTrack(const SessionRecordingSummary& session) {
  const std::int64_t span =
      session.stoppedAtUtc().millisecondsSinceEpoch() - session.startedAtUtc().millisecondsSinceEpoch();
  return std::chrono::milliseconds(std::max<std::int64_t>(0, span - recordingGapMsOf(session)));
}

}  // namespace quorvane::session
