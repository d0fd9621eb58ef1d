#include "core/features/video_overlay/presentation/optimal_lap_overlay_source.h"

#include <gtest/gtest.h>

#include "tests/support/sample_tables.h"

namespace quorvane::video_overlay {
namespace {

using session_video::OptimalLapVideoPlan;
using session_video::OptimalLapVideoSection;

OptimalLapVideoSection cut(std::int64_t index, std::optional<std::string> key, std::int64_t start, std::int64_t end) {
  return {.sectionIndex = index, .lap = index + 1, .sessionKey = std::move(key), .telemetryStartMs = start,
          .telemetryEndMs = end};
}

playback::SessionPlaybackData::Ptr shortDrive() {
  std::vector<samples::GpsSampleFields> gps;
  for (std::int64_t t = 0; t <= 60'000; t += 100) {
    gps.push_back({.elapsedMs = t, .latitude = 51.0 + t * 1e-7, .longitude = -1.0 + t * 1e-7, .speedKph = 90.0});
  }
  return playback::SessionPlaybackData::make({.gpsSamples = testing::gpsTableOf(gps), .speedUnit = SpeedUnit::kph});
}

// Sections of "A" (the analysed session, also named by no key) and of "B":
// lap offsets 0 (A 10000–14000), 4000 (B 5000–8000), 7000 (A 20000–22000), 9000 (none 30000–31000).
std::shared_ptr<OptimalLapOverlaySource> dayLap() {
  lap_timing::DayOptimalLapAnalysis analysis;
  DayOptimalContributors sessions;
  sessions["A"] = DayOptimalExportSession{SessionRecordingSummary{}, shortDrive()};
  sessions["B"] = DayOptimalExportSession{SessionRecordingSummary{}, shortDrive()};
  return OptimalLapOverlaySource::day(
      "A", analysis,
      OptimalLapVideoPlan::fromSections({cut(0, "A", 10'000, 14'000), cut(1, "B", 5'000, 8'000),
                                         cut(2, "A", 20'000, 22'000), cut(3, std::nullopt, 30'000, 31'000)}),
      sessions);
}

TEST(OptimalLapOverlaySourceTest, ASourceTimeMapsToTheOptimalLapsElapsedTime) {
  const auto source = dayLap();
  struct Case {
    std::optional<std::string> key;
    std::int64_t sourceMs;
    std::int64_t lapMs;
  };
  const std::vector<Case> cases = {
      {"A", 12'000, 2'000},           // inside the first section
      {"A", 21'000, 8'000},           // inside the second section of A: its offset plus the time into it
      {std::nullopt, 30'500, 9'500},  // no key: the analysed session, whose sections have no key either
      {"B", 6'000, 5'000},
      {"A", 14'000, 4'000},           // an edge belongs to its section
      {"A", 15'000, 4'000},           // between two sections of A: the nearer edge (the first one's end)
      {"A", 19'000, 7'000},           // nearer the second section's start
      {"A", 17'000, 4'000},           // equally near both: the earlier section's edge
      {"A", 1'000, 0},                // before everything: the first section's start
      {"B", 9'000, 7'000},            // after B's only section: its end
      {"C", 12'000, 0},               // a session that gives no section
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key.value_or("(none)") << " at " << c.sourceMs);
    EXPECT_EQ(source->lapElapsedMsFor(c.key, c.sourceMs), c.lapMs);
  }
}

TEST(OptimalLapOverlaySourceTest, FrameSourcesAreKeptPerSessionUntilOtherLabelsOrSnapshotsArrive) {
  SessionRecordingSummary analysed;
  analysed.id = "A";
  const auto plan = OptimalLapVideoPlan::fromSections({cut(0, std::nullopt, 10'000, 14'000), cut(1, std::nullopt, 20'000, 22'000)});
  const auto source = OptimalLapOverlaySource::session(shortDrive(), plan, analysed);
  const auto labels = std::make_shared<const SessionVideoOverlayLabels>();
  const std::vector<std::string> channels{"speed"};

  const auto first = source->frameSourceFor(std::nullopt, labels, channels, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(source->frameSourceFor(analysed.storageKey(), labels, channels, nullptr), first);
  EXPECT_EQ(source->frameSourceFor(std::string("elsewhere"), labels, channels, nullptr), nullptr);

  // Equal labels in another object rebuild; so does another snapshot object.
  const auto equalLabels = std::make_shared<const SessionVideoOverlayLabels>(*labels);
  const auto rebuilt = source->frameSourceFor(std::nullopt, equalLabels, channels, nullptr);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, first);
  EXPECT_EQ(source->frameSourceFor(std::nullopt, equalLabels, channels, nullptr), rebuilt);
  const auto snapshot = std::make_shared<const session_video::SessionVideoSectorTimingSnapshot>(
      0, std::map<std::int64_t, session_video::SectorMicrosList>{}, session_video::SectorMicrosList{},
      session_video::SectorMicrosList{});
  EXPECT_NE(source->frameSourceFor(std::nullopt, equalLabels, channels, snapshot), rebuilt);
}

TEST(OptimalLapOverlaySourceTest, ADayLapBuildsAFrameSourcePerContributorAndOneSessionKeepsItsLayout) {
  const auto source = dayLap();
  const auto labels = std::make_shared<const SessionVideoOverlayLabels>();
  const auto a = source->frameSourceFor(std::nullopt, labels, {}, nullptr);
  const auto b = source->frameSourceFor(std::string("B"), labels, {}, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(source->frameSourceFor(std::string("C"), labels, {}, nullptr), nullptr);

  SessionRecordingSummary analysed;
  analysed.id = "A";
  const auto one = OptimalLapOverlaySource::session(shortDrive(), OptimalLapVideoPlan::fromSections({cut(0, std::nullopt, 0, 1'000)}),
                                                    analysed);
  const auto layout = std::make_shared<const overlay_layouts::SessionVideoLayoutDocument>();
  EXPECT_EQ(one->layoutFor(layout), layout);
}

}  // namespace
}  // namespace quorvane::video_overlay
