/*
 * Checks which lap becomes the delta reference for a day-optimal video, and at which times its
 * overlay frames fall. Both tests drive a synthetic circuit, recompute its laps and wrap the
 * result as export sessions under chosen keys. The first test runs a table of lookups that should
 * or shouldn't find a reference; the second lays two telemetry windows end to end and checks the
 * frame times.
 */
#include "core/features/video_overlay/presentation/spliced_overlay_frames.h"

#include <gtest/gtest.h>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::video_overlay {
namespace {

using session_video::OptimalLapVideoPlan;

SessionVideoOverlayLabels labels() {
  SessionVideoOverlayLabels labels;
  labels.lap = "LAP";
  labels.lapTime = "TIME";
  labels.dateLocaleName = "en_US";
  return labels;
}

// Three laps of the synthetic circuit with their recomputed laps, under `key`.
DayOptimalExportSession drivenSession(const std::string& key) {
  // The track and its GPS rows are generated once and reused by later calls, so sessions "A" and
  // "B" hold the same drive and differ only in their key.
  static const auto track = testing::SyntheticTrack::circuit();
  static const auto gps = testing::generateSyntheticSession(track, {});
  DayOptimalExportSession session;
  session.summary.id = key;
  session.summary.laps = lap_timing::recomputeRecordedLaps(gps.rows(), track.startFinishLine(), lap_timing::Micros{0});
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = gps.rows();
  session.data = playback::SessionPlaybackData::make(std::move(inputs));
  return session;
}

std::int64_t firstTimedLap(const DayOptimalExportSession& session) {
  for (const auto& lap : session.summary.laps) {
    if (lap.type == SessionLapType::timed && lap.durationMs > 0) return lap.number;
  }
  // -1 means that no timed lap with a positive duration exists; the caller asserts on it before
  // using the number.
  return -1;
}

TEST(DayOptimalFramesTest, DeltaReferenceOnlyFromAKnownDayBestLap) {
  const auto a = drivenSession("A");
  const DayOptimalContributors contributors{{"A", a}};
  const auto lap = firstTimedLap(a);
  ASSERT_GE(lap, 0);
  // This copy keeps its lap summaries and loses only the samples, so a failed lookup can be put
  // down to the missing GPS rows.
  auto gpsless = a;
  gpsless.data = playback::SessionPlaybackData::make({});
  struct Case {
    const char* what;
    std::optional<std::int64_t> lap;
    std::optional<std::string> key;
    const DayOptimalExportSession* dayBest;
    bool found;
  };
  // Key "B" is not among the contributors, so those rows depend on the separately loaded session
  // alone: null finds nothing, while a session with GPS rows is enough.
  const Case cases[] = {
      {"the day-best lap of a contributor", lap, "A", nullptr, true},
      {"no day-best lap number", std::nullopt, "A", nullptr, false},
      {"no day-best session key", lap, std::nullopt, nullptr, false},
      {"a session neither contributing nor loaded", lap, "B", nullptr, false},
      {"a session loaded on its own", lap, "B", &a, true},
      {"a lap number the session does not have", 999, "A", nullptr, false},
      {"a session without GPS rows", lap, "B", &gpsless, false},
  };
  for (const auto& c : cases) {
    const auto reference = dayOptimalDeltaReferenceFor(c.lap, c.key, contributors, c.dayBest);
    ASSERT_EQ(reference.has_value(), c.found) << c.what;
    if (reference) {
      EXPECT_EQ(reference->selection.kind(), lap_timing::DeltaReferenceKind::todayBest) << c.what;
      EXPECT_EQ(reference->carriedOver->lap.number, lap) << c.what;
    }
  }
}

TEST(DayOptimalFramesTest, FramesRunOnTheOutputClockWindowByWindow) {
  DayOptimalFrameInputs inputs;
  inputs.labels = labels();
  inputs.contributors = {{"A", drivenSession("A")}, {"B", drivenSession("B")}};
  // The sections last 1,000 and 500 ms, so on the output clock the second starts at 1,000 and the
  // video ends at 1,500.
  inputs.plan = OptimalLapVideoPlan::fromSections({{.sectionIndex = 0, .lap = 1, .sessionKey = "A",
                                                    .telemetryStartMs = 20'000, .telemetryEndMs = 21'000},
                                                   {.sectionIndex = 1, .lap = 2, .sessionKey = "B",
                                                    .telemetryStartMs = 50'000, .telemetryEndMs = 50'500}});
  inputs.leadInMs = 0;
  inputs.windows = {{"A", {0, 21'000, 20'000}}, {"B", {1'000, 50'500, 50'000}}};
  const auto frames = dayOptimalOverlayFramesFor(inputs);
  // Frames are 33 ms apart. The first window holds 0 to 990, which is 31 frames, the second 1,000
  // to 1,495, which is 16, and one closing frame lands on 1,500. The grid restarts with each
  // window, so frame 31 is at 1,000 and not at 1,023.
  ASSERT_EQ(frames.size(), 31u + 16u + 1u);
  // Telemetry time equals video time here, although the sections were recorded around 20,000 and
  // 50,000 ms.
  for (const auto& frame : frames) EXPECT_EQ(frame.telemetryMs, frame.videoMs);
  EXPECT_EQ(frames[30].videoMs, 990);
  EXPECT_EQ(frames[31].videoMs, 1'000);
  EXPECT_EQ(frames.back().videoMs, 1'500);
}

}  // namespace
}  // namespace quorvane::video_overlay
