/*
 * Pins down the arithmetic that places lap videos in time and keeps a compared lap in step with
 * the analysed one. An entry turns a moment of session time into footage and the next cut, clip
 * lookup turns such a time into a file and a position in it, and the target, pace and seek checks
 * cover where the compared lap should be and how fast it plays. Small builders make the laps, the
 * clips and a two-piece optimal lap. The tests share no state, so their order does not matter.
 */
#include "core/features/lap_analysis/presentation/lap_video_targets.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvane::lap_analysis {
namespace {

using session_video::OptimalLapVideoPlan;
using session_video::OptimalLapVideoSection;

// The end is derived from start and duration, so a duration of 0 gives a lap that ends where it
// starts, as in optimalEntry(0).
SessionLapSummary lapOf(std::int64_t number, std::int64_t start, std::int64_t duration) {
  SessionLapSummary lap;
  lap.number = number;
  lap.startedAtMs = start;
  lap.durationMs = duration;
  lap.endedAtMs = start + duration;
  return lap;
}

LapVideoClip clipOf(std::string file, std::string group, std::int64_t start, std::int64_t end,
                    std::int64_t offset = 0) {
  LapVideoClip clip;
  clip.file = std::move(file);
  clip.groupId = std::move(group);
  clip.sessionStartMs = start;
  clip.sessionEndMs = end;
  clip.fileOffsetMs = offset;
  return clip;
}

// An optimal lap of 60,000 ms whose plan lasts 61,000 ms: its second piece comes from session "B".
LapVideoEntry optimalEntry(std::int64_t duration = 60'000) {
  LapVideoEntry entry;
  entry.lap = lapOf(0, 100'000, duration);
  entry.comparisonKey = "optimal/S";
  // Both pieces last 30,500 ms, so the second starts at plan offset 30,500 while the lap clock
  // reads 30,000. The first piece names no session; the second names "B", the key its summary is
  // filed under below.
  entry.videoPlan = std::make_shared<OptimalLapVideoPlan>(
      OptimalLapVideoPlan::fromSections({OptimalLapVideoSection{0, 3, std::nullopt, 200'000, 230'500},
                                         OptimalLapVideoSection{1, 5, std::string("B"), 700'000, 730'500}}));
  SessionRecordingSummary b;
  b.id = "B";
  entry.planSessions["B"] = b;
  return entry;
}

TEST(LapVideoEntryTest, IdentityFootageAndCutsOfEachKindOfEntry) {
  LapVideoEntry own;
  own.lap = lapOf(7, 523'140, 90'000);
  EXPECT_EQ(own.id(), "7:523140");
  EXPECT_EQ(own.footageAt(530'000), (LapVideoFootage{std::nullopt, 530'000}));
  EXPECT_FALSE(own.hasFootageBeyond("S"));
  EXPECT_EQ(own.nextCut(530'000), std::nullopt);

  LapVideoEntry other = own;
  other.comparisonKey = "own/T/7-523140";
  SessionRecordingSummary t;
  t.id = "T-cloud";
  t.localKey = "T";
  other.session = t;
  // A comparison key replaces number and start as the id, which keeps this copy distinct from the
  // entry it was made from.
  EXPECT_EQ(other.id(), "own/T/7-523140");
  // The footage names the session by its local key "T", not its id "T-cloud", so hasFootageBeyond
  // has to be asked with the local key too.
  EXPECT_EQ(other.footageAt(530'000), (LapVideoFootage{std::string("T"), 530'000}));
  EXPECT_TRUE(other.hasFootageBeyond("S"));
  EXPECT_FALSE(other.hasFootageBeyond("T"));

  const auto optimal = optimalEntry();
  EXPECT_TRUE(optimal.hasFootageBeyond("S"));
  // 30,000 ms into the 60,000 ms lap is 30,500 ms into the 61,000 ms plan: the first ms of session B's piece.
  EXPECT_EQ(optimal.footageAt(130'000), (LapVideoFootage{std::string("B"), 700'000}));
  EXPECT_EQ(optimal.footageAt(110'000).sessionKey, std::nullopt);
  // The cut at output offset 30,500 lies 30,000 ms into the lap.
  EXPECT_EQ(optimal.nextCut(110'000), (LapVideoCut{130'000, std::string("B"), 700'000}));
  // A cut at the very moment asked about is no longer ahead, and the end of the plan does not
  // count as a cut.
  EXPECT_EQ(optimal.nextCut(130'000), std::nullopt);

  // Without a lap duration the elapsed time is taken unscaled.
  const auto unscaled = optimalEntry(0);
  // Here 130,500 − 100,000 = 30,500 is the plan offset as it stands, so B's piece begins 500 ms
  // later than in the scaled lap.
  EXPECT_EQ(unscaled.footageAt(130'500), (LapVideoFootage{std::string("B"), 700'000}));
  EXPECT_EQ(unscaled.nextCut(100'000)->atMs, 130'500);
}

TEST(LapVideoClipLookupTest, CoveringClipsAndFilePositions) {
  // Clips a and b overlap from 5,000 to 10,000, and b and c from 10,000 to 20,000, so list order
  // and stage group decide between them.
  const LapVideoClips clips{clipOf("a.mp4", "G1", 0, 10'000, 500), clipOf("b.mp4", "G2", 5'000, 20'000),
                            clipOf("broken.mp4", "G3", 30'000, 30'000), clipOf("c.mp4", "G1", 10'000, 20'000)};
  struct Case {
    std::int64_t telemetry;
    std::int64_t lag;
    std::optional<LapVideoComposition> composition;
    const char* expected;
  };
  const std::vector<Case> cases{
      {4'999, 0, std::nullopt, "a.mp4"},
      {6'000, 0, std::nullopt, "a.mp4"},  // two cover it: the first in list order
      {6'000, 0, LapVideoComposition{std::string("G2"), false}, "b.mp4"},
      {12'000, 0, LapVideoComposition{std::string("G1"), false}, "c.mp4"},  // stage group even when later
      {25'000, 0, LapVideoComposition{std::string("G9"), false}, nullptr},
      {10'000, 0, std::nullopt, "b.mp4"},  // ends are exclusive
      {10'400, 500, std::nullopt, "a.mp4"},  // telemetry − lag is on the video clock
      {30'000, 0, std::nullopt, nullptr},    // an empty span covers nothing
      {-1, 0, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    const auto* found = lapVideoStageClipCovering(clips, c.telemetry, c.composition, c.lag);
    // A missing clip and a null expectation both become "none", so neither null pointer is read as
    // a string.
    EXPECT_EQ(found ? found->file : std::string("none"), c.expected ? c.expected : "none") << c.telemetry;
  }

  const auto& a = clips[0];
  // Telemetry 3,000 less lag 200 is 2,800 on the clip's clock; adding the file offset of 500 gives
  // 3,300.
  EXPECT_EQ(lapVideoFilePositionMs(a, 200, 3'000), 3'300);
  // 100 − 1,000 + 500 = −400, which is raised to 0.
  EXPECT_EQ(lapVideoFilePositionMs(a, 1'000, 100), 0);  // before the file starts: its first frame
  // The inverse of the first position: 3,300 − 500 + 200 = 3,000. The clamp to the first frame
  // cannot be undone this way.
  EXPECT_EQ(lapVideoTelemetryMsForFrame(a, 200, 3'300), 3'000);
  EXPECT_EQ(lapVideoClipEndTelemetryMs(a, 200), 10'200);
}

TEST(LapVideoTargetTest, AlignedClockTimeAndAbsentTargets) {
  LapVideoEntry entry;
  entry.lap = lapOf(4, 50'000, 80'000);
  const std::int64_t analysedStart = 10'000;
  struct Case {
    const char* name;
    bool primary;
    std::int64_t cursor;
    std::optional<std::int64_t> answer;
    std::optional<std::int64_t> target;
    bool aligned;
  };
  // The compared lap covers 50,000 to 130,000. An aligned answer before that range is raised to
  // its start, but one after it gives no target; the end itself still counts. The primary entry
  // has no such bound: 10,000 + 200,000 = 210,000.
  const std::vector<Case> cases{
      {"primary follows the cursor, unbounded", true, 200'000, std::nullopt, 210'000, true},
      {"aligned", false, 5'000, 56'000, 56'000, true},
      {"aligned before its start shows the start", false, 5'000, 49'000, 50'000, true},
      {"aligned at its end", false, 5'000, 130'000, 130'000, true},
      {"aligned past its end has none", false, 5'000, 130'001, std::nullopt, true},
      {"unaligned follows clock time", false, 5'000, std::nullopt, 55'000, false},
      {"unaligned at its duration", false, 80'000, std::nullopt, 130'000, false},
      {"unaligned past its duration has none", false, 80'001, std::nullopt, std::nullopt, false},
      {"a negative cursor is refused", false, -1, 56'000, std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::optional<std::int64_t> asked;
    // The callback stands in for the alignment: it returns the case's fixed answer and notes the
    // time it was asked for.
    const auto target = lapVideoTargetFor(entry, c.primary, analysedStart, c.cursor, [&](std::int64_t t) {
      asked = t;
      return c.answer;
    });
    EXPECT_EQ(target.telemetryMs, c.target) << c.name;
    EXPECT_EQ(target.aligned, c.aligned) << c.name;
    // The alignment is asked in session time, 10,000 + 5,000 = 15,000, not in time since the lap
    // began.
    if (!c.primary && c.cursor >= 0) EXPECT_EQ(asked, analysedStart + c.cursor) << c.name;
  }
}

TEST(LapVideoPaceTest, TrimDemandAndRateAtTheirEdges) {
  const std::vector<std::pair<std::int64_t, double>> trims{{0, 0.0},      {40, 0.0},    {-40, 0.0},
                                                           {-41, 0.04},   {45, -0.05},  {100, -0.06},
                                                           {-100, 0.06},  {1'000, -0.06}, {-55, 0.06}};
  // Drift of up to 40 ms either way is left alone. Beyond that the trim opposes the drift, so
  // positive drift slows playback, and it stops at 0.06.
  for (const auto& [drift, trim] : trims) EXPECT_DOUBLE_EQ(lapVideoTrimFor(drift), trim) << drift;

  // 10,450 at c + 300 and 9,850 at c − 300: the compared lap runs level.
  const std::int64_t c = 50'000;
  std::map<std::int64_t, std::int64_t> level{{c + 300, 10'450}, {c - 300, 9'850}};
  const auto lookup = [](const std::map<std::int64_t, std::int64_t>& table) {
    // The returned function refers to the map instead of copying it, so the map must outlive it.
    return [&table](std::int64_t t) -> std::optional<std::int64_t> {
      const auto found = table.find(t);
      return found == table.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
    };
  };
  // The slope over 600 ms centred on the cursor: (10,450 − 9,850) / 600 = 1.0.
  EXPECT_DOUBLE_EQ(*lapVideoPaceDemand(c, lookup(level)), 1.0);
  // Without an answer ahead of the cursor (the lap's end) the window moves back.
  std::map<std::int64_t, std::int64_t> atEnd{{c - 300, 9'000}, {c, 10'500}, {c - 600, 9'000}};
  // The window keeps its width of 600 ms: (10,500 − 9,000) / 600 = 2.5. Measuring from c − 300
  // would give 5.
  EXPECT_DOUBLE_EQ(*lapVideoPaceDemand(c, lookup(atEnd)), 2.5);
  std::map<std::int64_t, std::int64_t> none{{c, 10'000}};
  EXPECT_EQ(lapVideoPaceDemand(c, lookup(none)), std::nullopt);

  struct RateCase {
    double clock;
    double trim;
    std::optional<double> demand;
    std::optional<double> rate;
  };
  const std::vector<RateCase> rates{
      {1.0, 0.0, std::nullopt, 1.0},   {2.0, -0.06, std::nullopt, 1.88}, {1.0, 0.0, 2.5, 2.0},
      {1.0, 0.0, 0.1, 0.5},            {0.1, -0.06, 0.5, 0.047},         {1.0, 0.0, 0.0, 0.5},
      {0.0, 0.0, 1.0, std::nullopt},   {-1.0, 0.0, 1.0, std::nullopt},  {std::nan(""), 0.0, 1.0, std::nullopt},
      {1e-9, 0.0, 1.0, 0.005},
  };
  for (const auto& r : rates) {
    // Clock rate, 1 + trim and demand multiply: 0.1 · 0.94 · 0.5 = 0.047. At clock 1.0 a demand of
    // 2.5 yields 2.0 and one of 0.1 yields 0.5. A clock that is zero, negative or not a number
    // gives no rate, while a tiny positive one is raised to 0.005.
    const auto rate = lapVideoRateFor(r.clock, r.trim, r.demand);
    // This must stop the test on a mismatch, because the next line reads the expected rate without
    // checking it.
    ASSERT_EQ(rate.has_value(), r.rate.has_value()) << r.clock;
    if (rate) EXPECT_NEAR(*rate, *r.rate, 1e-12) << r.clock << " " << r.trim;
  }
}

TEST(LapVideoPaceTest, SeekLeadLearningAndRunStats) {
  EXPECT_EQ(lapVideoLearnedSeekLead(300, 200), 300);
  EXPECT_EQ(lapVideoLearnedSeekLead(150, 0), 150);
  EXPECT_EQ(lapVideoLearnedSeekLead(1'000, 2'000), 1'000);
  EXPECT_EQ(lapVideoLearnedSeekLead(300, 600), 500);

  LapVideoSyncRunStats stats;
  stats.tiles = 2;
  for (const auto drift : {30, -90, 0}) stats.record(drift);
  EXPECT_EQ(stats.samples, 3);
  EXPECT_EQ(stats.maxDriftMs, 90);
  // Drifts count by size, so opposite signs do not cancel: (30 + 90 + 0) / 3 = 40. The divisor is
  // the number of samples, not of tiles.
  EXPECT_EQ(stats.meanDriftMs(), 40);
}

}  // namespace
}  // namespace quorvane::lap_analysis
