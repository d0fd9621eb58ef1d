/*
 * Checks the detection of laps that were merged because a start/finish crossing went unnoticed. A
 * lap that passes a sector line more than once must hold more than one round, and its closest pass
 * of the extended start/finish line shows how far out the car was. The main test merges two laps
 * of a generated session by hand and follows the finding through to the logged warning. The later
 * tests check the crossing count and the distance measurement on a few hand-placed fixes.
 */
#include "core/features/lap_timing/domain/lap_sector_completeness.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/platform/logging/app_log_capture.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using testing::SyntheticTrack;

// The sector index counts down from the number of lines, so the first line gets the highest.
std::vector<TrackSegment> segmentsOf(const SyntheticTrack& track) {
  std::vector<TrackSegment> segments;
  const auto lines = track.sectorLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    segments.push_back({"s" + std::to_string(i + 1), static_cast<std::int64_t>(lines.size() - i), lines[i]});
  }
  // Given out of order on purpose: the check orders them by sector index.
  return segments;
}

// Two adjacent timed laps joined into one, as when a start/finish crossing is missed.
std::vector<SessionLapSummary> mergeLaps(std::vector<SessionLapSummary> laps, std::int64_t first) {
  // Stops one short of the end because the merge needs a following lap; if the last lap or an
  // unknown number is asked for, the list comes back unchanged. The following lap is absorbed
  // whatever its type.
  for (std::size_t i = 0; i + 1 < laps.size(); ++i) {
    if (laps[i].number != first) continue;
    laps[i].endedAtMs = laps[i + 1].endedAtMs;
    // The duration is taken anew from the outer ends, and the merged lap keeps the first lap's
    // number.
    laps[i].durationMs = laps[i].endedAtMs - laps[i].startedAtMs;
    laps.erase(laps.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    break;
  }
  return laps;
}

std::vector<CapturedLogLine> logsOf(const std::function<void()>& body) {
  std::vector<CapturedLogLine> lines;
  std::thread worker([&] { lines = captureAppLogLines(body).lines; });
  // The worker writes to lines by reference, so it must have finished before they are returned.
  worker.join();
  return lines;
}

TEST(LapSectorCompleteness, FindsAndLogsTheMergedLapOfAGeneratedSession) {
  const auto track = SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.laps = {1.0, 1.02, 0.99, 1.01};
  const auto session = testing::generateSyntheticSession(track, options);
  const auto recorded = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  std::vector<std::int64_t> timedNumbers;
  for (const auto& lap : recorded) {
    if (lap.type == SessionLapType::timed) timedNumbers.push_back(lap.number);
  }
  // Stops here if detection missed a lap, as the merge below needs a second timed lap with another
  // after it.
  ASSERT_EQ(timedNumbers.size(), 4u);

  // Every line crossed once on the laps as recorded: nothing to log.
  const auto clean = analyzeLapSectorCompleteness(session.rows(), recorded, segmentsOf(track), track.startFinishLine());
  ASSERT_EQ(clean.size(), 4u);
  for (const auto& result : clean) EXPECT_EQ(result.maxSplitLineCrossings, 1) << result.lap;
  EXPECT_TRUE(logsOf([&] {
                logMissedStartFinishCrossings({"layout", "session", "track", "import"}, session.rows(), recorded,
                                              segmentsOf(track), track.startFinishLine());
              }).empty());

  const auto merged = mergeLaps(recorded, timedNumbers[1]);
  const auto results = analyzeLapSectorCompleteness(session.rows(), merged, segmentsOf(track), track.startFinishLine());
  // Four timed laps less one merged leaves three results, with the merged lap in the middle.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1].lap, timedNumbers[1]);
  EXPECT_EQ(results[1].maxSplitLineCrossings, 2);
  // The car drives the centre line, so it passed the start/finish line at its centre.
  ASSERT_TRUE(results[1].crossedExtendedLineAtMetres);
  EXPECT_LT(*results[1].crossedExtendedLineAtMetres, 0.5);
  EXPECT_EQ(results[0].maxSplitLineCrossings, 1);
  // An ordinary lap carries no distance; it is given for the lap with repeated crossings.
  EXPECT_FALSE(results[0].crossedExtendedLineAtMetres);

  const auto lines = logsOf([&] {
    // The line is made with 12 here, which appears in the log as a half width of 6.0.
    logMissedStartFinishCrossings({"layout-1", "session-1", "track-1", "import"}, session.rows(), merged,
                                  segmentsOf(track), track.startFinishLine(12));
  });
  // One line for the merged lap and none for the two ordinary ones.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].scope, "sector_integrity");
  EXPECT_EQ(lines[0].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(lines[0].message,
            "Timed lap crossed a sector line more than once; a start/finish crossing was likely missed and laps "
            "merged. Check the line width.");
  ASSERT_TRUE(lines[0].fields);
  std::vector<std::string> keys;
  for (const auto& [key, value] : *lines[0].fields) keys.push_back(key);
  // Compared as a list, so the order of the fields matters as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"trigger", "sessionId", "trackId", "layoutId", "lap", "lapDurationMs",
                                            "maxSplitLineCrossings", "lineHalfWidthMetres",
                                            "crossedExtendedLineAtMetres"}));
  EXPECT_EQ(*lines[0].fields->find("lap"), LogValue(timedNumbers[1]));
  EXPECT_EQ(*lines[0].fields->find("lineHalfWidthMetres"), LogValue(6.0));
  EXPECT_EQ(*lines[0].fields->find("trigger"), LogValue("import"));
}

TEST(LapSectorCompleteness, WithoutSegmentsThereIsNothing) {
  const auto track = SyntheticTrack::circuit();
  const auto session = testing::generateSyntheticSession(track);
  const auto laps = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  // The laps themselves are present; without sector lines there is nothing to count, so no lap
  // gets a result, not even one with zero crossings.
  EXPECT_TRUE(analyzeLapSectorCompleteness(session.rows(), laps, {}, track.startFinishLine()).empty());
}

// Two fixes 5 m before and 5 m after the given distance, half a second apart, so the path between
// them crosses a line there about 250 ms after the first fix.
std::vector<SectorTimingFix> passBeside(const SyntheticTrack& track, double distance, double lateral, Micros at) {
  const auto before = track.pointBeside(distance - 5, lateral);
  const auto after = track.pointBeside(distance + 5, lateral);
  return {{before.latitude, before.longitude, at}, {after.latitude, after.longitude, at + 500ms}};
}

TEST(LapSectorCompleteness, CountsRepeatedCrossingsTwentySecondsApart) {
  const auto track = SyntheticTrack::circuit();
  const double lineAt = track.sectorLineDistances().front();
  const std::vector<TrackSectorSplitLine> lines{track.lineAt(lineAt)};
  // A second pass 12 s after the first counts as the same crossing, one 20 s after it as a new
  // one. The step back between the two passes also goes over the line, yet the 20 s case gives 2
  // and not 3.
  for (const auto& [gap, expected] : std::vector<std::pair<Micros, std::int64_t>>{{12s, 1}, {20s, 2}}) {
    auto fixes = passBeside(track, lineAt, 0, 35s);
    const auto again = passBeside(track, lineAt, 0, 35s + gap);
    fixes.insert(fixes.end(), again.begin(), again.end());
    EXPECT_EQ(splitLineCrossingCounts(fixes, lines), std::vector<std::int64_t>{expected}) << gap.count();
  }
}

TEST(LapSectorCompleteness, MeasuresThePassOfTheStartFinishExtension) {
  const auto track = SyntheticTrack::circuit();
  const double at = SyntheticTrack::kStartFinishDistance;
  const auto near = nearestStartFinishExtensionCrossingMetres(passBeside(track, at, 12.345, 0s), track.startFinishLine());
  ASSERT_TRUE(near);
  // The result is the distance from the line's centre to where the path crosses its extension, so
  // it returns the lateral offset to within a millimetre.
  EXPECT_NEAR(*near, 12.345, 1e-3);
  // The extension has a limited reach: a pass 180 m out on the other side gives no value.
  EXPECT_FALSE(nearestStartFinishExtensionCrossingMetres(passBeside(track, at, -180, 0s), track.startFinishLine()));
}

}  // namespace
}  // namespace quorvane::lap_timing
