/*
 * Checks how alignmentFor() chooses the reference clip and its offset from the background key, the
 * playback data, the saved summary and the overrides. The table rows run against the same two
 * clips, and a last call covers playback data with no clips.
 */
#include "core/features/video_export/presentation/session_video_alignment_for.h"

#include <gtest/gtest.h>

namespace quorvane::video_export {
namespace {

using session_video::SessionVideoSegment;

// Every clip lasts 60'000 ms from its start in session time, so a start of 7'000 ends at 67'000.
SessionVideoSegment clip(std::string group, std::string source, std::int64_t start) {
  SessionVideoSegment segment;
  segment.groupId = std::move(group);
  segment.localPath = "/v/" + segment.groupId + ".mp4";
  segment.sourceId = std::move(source);
  segment.sessionStartMs = start;
  segment.sessionEndMs = start + 60'000;
  return segment;
}

TEST(SessionVideoAlignmentForTest, BackgroundKeySummaryAndOverridesDecideTheReference) {
  playback::SessionPlaybackData::Inputs inputs;
  // The starts differ so that a native placement can be told from a missing one: the phone clip at
  // 7'000 gives an offset of -7'000, while a clip at 0 could only give 0.
  inputs.videoSegments = {clip("g", "gopro", 0), clip("p", "phoneRear", 7'000)};
  const auto data = playback::SessionPlaybackData::make(std::move(inputs));
  SessionRecordingSummary summary;
  summary.videoTelemetryOffsetMs = 800;

  struct Case {
    const char* name;
    std::optional<std::string> key;
    const SessionRecordingSummary* summary;
    SessionVideoAlignmentOverrides overrides;
    std::string placement;
    std::int64_t referenceOffsetMs;
  };
  const Case cases[] = {
      {"no key: the first clip, calibrated by the summary", std::nullopt, &summary, {}, "calibration", 800},
      {"a phone clip by its own clock, nothing saved", "p", nullptr, {}, "native", -7'000},
      {"a saved offset naming no footage calibrates the phone clip", "p", &summary, {}, "calibration", 800},
      {"the camera's source id picks its clip", "gopro", &summary, {}, "calibration", 800},
      {"an override offset wins", "g", &summary, {.videoTelemetryOffsetMs = 1'500}, "calibration", 1'500},
      {"no summary and no calibration", "g", nullptr, {}, "uncalibrated", 0},
  };
  for (const auto& c : cases) {
    const auto alignment = alignmentFor(c.key, *data, c.summary, c.overrides);
    EXPECT_EQ(alignment.placement(), c.placement) << c.name;
    EXPECT_EQ(alignment.referenceOffsetMs(), c.referenceOffsetMs) << c.name;
    EXPECT_EQ(alignment.phoneClockLagMs(), data->phoneClockLagMs()) << c.name;
  }

  // With no clip to refer to, the saved 800 ms still counts as a calibration.
  const auto none = alignmentFor(std::nullopt, *playback::SessionPlaybackData::make({}), &summary);
  EXPECT_EQ(none.placement(), "calibration");
  EXPECT_EQ(none.referenceOffsetMs(), 800);
}

}  // namespace
}  // namespace quorvane::video_export
