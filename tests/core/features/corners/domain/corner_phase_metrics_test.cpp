/*
 * Feeds hand-shaped sample windows to CornerPhaseMetricsExtractor and checks the braking, turn-in,
 * apex, speed, gear and lateral figures of one corner. window() lays down a steady northbound run,
 * a callback bends single samples away from it, and extract() measures the result against the
 * gates of corner(). Since position and time both follow from the sample index, each expected
 * distance or duration can be worked out from the indexes in the test.
 */
#include "core/features/corners/domain/corner_phase_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace quorvane::corners {
namespace {

using namespace std::chrono_literals;

const CornerPhaseMetricsExtractor kExtractor;

// A right-hander whose gates cross a northbound window at 60 m (entry), 100 m (apex) and 140 m (exit).
ModelCorner corner(double apexGateEastMetres = 0) {
  ModelCorner c;
  c.id = "c2";
  c.index = 2;
  c.direction = CornerDirection::right;
  c.entry = {0, 60, 0};
  c.apex = {apexGateEastMetres, 100, 0};
  c.exit = {0, 140, 0};
  return c;
}

// 401 samples heading north from (0, 0), 0.5 m and 10 ms apart, at a steady 100 km/h: sample i
// lies at i / 2 metres, the gates on samples 120, 200 and 280.
std::vector<CoachingTraceSample> window(const std::function<void(std::size_t, CoachingTraceSample&)>& shape = {}) {
  std::vector<CoachingTraceSample> samples(401);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto& s = samples[i];
    s.elapsed = std::chrono::milliseconds(10 * static_cast<int>(i));
    s.distanceMetres = 0.5 * static_cast<double>(i);
    s.yMetres = s.distanceMetres;
    s.speedKph = 100;
    s.lateralAccelerationMetresPerSecondSquared = 0;
    if (shape) shape(i, s);
  }
  return samples;
}

CornerLapMetrics extract(const std::vector<CoachingTraceSample>& samples, const ModelCorner& c = corner()) {
  // The 999 microseconds past 4321 ms let the JSON test show that the fraction is cut off, not
  // rounded.
  return kExtractor.extract(c, 3, samples, 4'321'999us);
}

TEST(CornerPhaseMetrics, FewerThanTwoSamplesGiveOnlyTheIdentity) {
  // One sample spans no distance or time, so the metrics keep their defaults apart from the corner
  // id, lap number and segment time passed in.
  const auto metrics = kExtractor.extract(corner(), 3, std::vector<CoachingTraceSample>(1), 5ms);
  CornerLapMetrics expected;
  expected.cornerId = "c2";
  expected.lapNumber = 3;
  expected.segmentElapsed = 5ms;
  EXPECT_EQ(metrics, expected);
}

struct BrakeRun {
  std::size_t from, to;  // sample indexes, inclusive
  double percent;
  bool estimated = false;
};

TEST(CornerPhaseMetrics, BrakingEpisodes) {
  struct Case {
    const char* name;
    std::vector<BrakeRun> runs;
    // Metres before the entry gate at 60 m, negative once past it. Sample 20 lies at 10 m, which
    // gives a start of 50.
    std::optional<double> start, end;
    bool estimated = false;
  };
  // A run lasts from its first to its last braking sample: 20 to 44 is 24 steps of 10 ms, or 240
  // ms. The end is taken at the first sample after the run, so sample 45 at 22.5 m gives 37.5.
  // Releases are timed the same way, 45 to 69 being 240 ms. Braking held through the apex is cut
  // at sample 200, 100 m, hence -40.
  const std::vector<Case> cases = {
      {"a 230 ms run is ignored", {{20, 43, 50}}, {}, {}},
      {"a 240 ms run counts", {{20, 44, 50}}, 50, 37.5},
      {"an estimated 11% brakes", {{20, 44, 11, true}}, 50, 37.5, true},
      {"a measured 11% does not", {{20, 44, 11}}, {}, {}},
      {"two runs apart by a 240 ms release: the later", {{20, 44, 50}, {70, 94, 50}}, 25, 12.5},
      {"a 230 ms release joins two runs", {{20, 44, 50}, {69, 94, 50}}, 50, 12.5},
      {"braking on at the apex ends there", {{150, 250, 50}}, -15, -40},
      {"a light brake between 8% and 12% neither brakes nor releases", {{20, 44, 50}, {45, 80, 10}}, 50, 19.5},
  };
  for (const auto& c : cases) {
    const auto metrics = extract(window([&](std::size_t i, CoachingTraceSample& s) {
      for (const auto& run : c.runs) {
        if (i >= run.from && i <= run.to) {
          s.brakePercent = run.percent;
          s.brakeEstimated = run.estimated;
        }
      }
    }));
    EXPECT_EQ(metrics.brakeStart, c.start) << c.name;
    EXPECT_EQ(metrics.brakeEnd, c.end) << c.name;
    EXPECT_EQ(metrics.brakeIsEstimated, c.estimated) << c.name;
    EXPECT_EQ(metrics.brakeDistance.has_value(), c.start.has_value()) << c.name;
    // Both values count down towards the gate, so start minus end is the length braked, also when
    // they are negative: -15 - (-40) = 25 m.
    if (c.start) EXPECT_DOUBLE_EQ(*metrics.brakeDistance, *c.start - *c.end) << c.name;
    // Measured braking keeps the full quality of 1.0, an estimated brake lowers it to 0.8 and a
    // window with no braking episode to 0.9.
    const double braked = !c.start ? 0.9 : c.estimated ? 0.8 : 1.0;
    EXPECT_DOUBLE_EQ(metrics.dataQuality, braked) << c.name;
  }
}

TEST(CornerPhaseMetrics, PeakDecelerationIsAFiveSampleMedian) {
  const auto metrics = extract(window([](std::size_t i, CoachingTraceSample& s) {
    if (i >= 20 && i <= 60) s.brakePercent = 60;
    if (i >= 20 && i <= 60) s.longitudinalAccelerationMetresPerSecondSquared = -9.80665;
    // These two lines must follow the one that sets -9.80665, as they overwrite single samples of
    // it. The bad readings sit side by side, so a group of five can hold both and still has three
    // good values to decide the median.
    if (i == 40) s.longitudinalAccelerationMetresPerSecondSquared = -50;  // one spike does not count
    if (i == 41) s.longitudinalAccelerationMetresPerSecondSquared = std::nan("");  // nor a broken reading
  }));
  ASSERT_TRUE(metrics.brakePeakG);
  EXPECT_DOUBLE_EQ(*metrics.brakePeakG, 1.0);
}

TEST(CornerPhaseMetrics, AGatePassed35MetresAsideIsNotCrossed) {
  const auto samples = window([](std::size_t i, CoachingTraceSample& s) {
    if (i >= 150) s.lateralAccelerationMetresPerSecondSquared = 3;
  });
  const auto centred = extract(samples);
  ASSERT_TRUE(centred.apexOffset && centred.turnIn);
  // Turn-in counts metres before the apex gate: sample 150 lies at 75 m, the gate at 100 m.
  // apexOffset has the opposite sense and is positive past the gate.
  EXPECT_DOUBLE_EQ(*centred.turnIn, 25);
  EXPECT_DOUBLE_EQ(*centred.apexLateral, 0);
  // Only the apex gate moves, 35 m east. Everything measured from it is lost and the quality
  // halves, while the entry gate still yields its lateral position.
  const auto aside = extract(samples, corner(35));
  EXPECT_FALSE(aside.apexOffset);
  EXPECT_FALSE(aside.turnIn);
  EXPECT_FALSE(aside.apexLateral);
  EXPECT_TRUE(aside.entryLateral);
  EXPECT_DOUBLE_EQ(aside.dataQuality, centred.dataQuality / 2);
  // 29 m aside still counts.
  EXPECT_TRUE(extract(samples, corner(29)).apexOffset);
}

TEST(CornerPhaseMetrics, TurnInNeedsTurningTowardsTheInsideFor190Ms) {
  const auto turningFrom = [](std::size_t first, double lateral) {
    return extract(window([=](std::size_t i, CoachingTraceSample& s) {
      if (i >= first && i <= 200) s.lateralAccelerationMetresPerSecondSquared = lateral;
    }));
  };
  // Samples 181 to 200 span 19 steps, 190 ms, and sample 181 at 90.5 m is 9.5 m before the apex.
  // Starting one sample later leaves 180 ms, which is too short.
  EXPECT_EQ(turningFrom(181, 2.5).turnIn, 9.5);
  EXPECT_FALSE(turningFrom(182, 2.5).turnIn) << "180 ms";
  EXPECT_FALSE(turningFrom(150, -3).turnIn) << "towards the outside of a right-hander";
}

TEST(CornerPhaseMetrics, TheApexSpeedComesFromTheSlowestSampleUnlessSpeedsBarelyVary) {
  const auto dip = [](double depth) {
    return extract(window([=](std::size_t i, CoachingTraceSample& s) {
      if (i == 230) s.speedKph = 100 - depth;
    }));
  };
  // A spread of 2.9 km/h is too small to pick out a slowest point, so the apex stays at the gate.
  // At 3 km/h it moves to sample 230, at 115 m, 15 m past the gate.
  const auto even = dip(2.9);
  EXPECT_EQ(even.apexOffset, 0);
  EXPECT_EQ(even.minSpeed, 100);
  const auto slowed = dip(3);
  EXPECT_EQ(slowed.apexOffset, 15);
  EXPECT_EQ(slowed.minSpeed, 100) << "median of five around the slowest";
  EXPECT_EQ(slowed.exitSpeed, 100);

  const auto noSpeed = extract(window([](std::size_t, CoachingTraceSample& s) { s.speedKph.reset(); }));
  EXPECT_FALSE(noSpeed.apexOffset);
  EXPECT_FALSE(noSpeed.minSpeed);
  EXPECT_FALSE(noSpeed.exitSpeed);
}

TEST(CornerPhaseMetrics, TheApexGearIsHeldBySevenSamples) {
  struct Case {
    const char* name;
    std::function<void(std::size_t, CoachingTraceSample&)> gears;
    std::optional<int> gear;
  };
  // With steady speed the apex is sample 200, so the seven samples are 197 to 203. A missing or
  // different gear at either end of that range is enough to withhold the result.
  const std::vector<Case> cases = {
      {"all third", [](std::size_t, CoachingTraceSample& s) { s.gear = 3; }, 3},
      {"only the seven", [](std::size_t i, CoachingTraceSample& s) { if (i >= 197 && i <= 203) s.gear = 3; }, 3},
      {"one missing", [](std::size_t i, CoachingTraceSample& s) { if (i != 203) s.gear = 3; }, std::nullopt},
      {"one differs", [](std::size_t i, CoachingTraceSample& s) { s.gear = i == 197 ? 4 : 3; }, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract(window(c.gears)).apexGear, c.gear) << c.name;
}

TEST(CornerPhaseMetrics, PoorAccuracyWithholdsOnlyTheLateralPositions) {
  const auto poorFrom = [](std::size_t first) {
    return extract(window([=](std::size_t i, CoachingTraceSample& s) {
      s.xMetres = 1.5;
      if (i >= first) s.horizontalAccuracyMetres = 9;
    }));
  };
  // Entry to exit spans samples 120 to 280, 161 of them: 33 poor ones are 20.5 %.
  const auto poor = poorFrom(248);
  EXPECT_FALSE(poor.entryLateral || poor.apexLateral || poor.exitLateral);
  EXPECT_TRUE(poor.minSpeed && poor.exitSpeed && poor.apexOffset);
  // The 0.9 for a lap without braking is scaled by the share of accurate samples between entry and
  // exit.
  EXPECT_NEAR(poor.dataQuality, 0.9 * (1 - 33.0 / 161), 1e-12);
  // One poor sample fewer makes 32 of 161, 19.9 %, so the positions are judged one by one again.
  const auto fair = poorFrom(249);
  EXPECT_EQ(fair.entryLateral, 1.5);
  EXPECT_EQ(fair.apexLateral, 1.5);
  EXPECT_FALSE(fair.exitLateral) << "no accurate sample near the exit";
}

TEST(CornerPhaseMetrics, JsonOfALapWithoutBraking) {
  // The whole string is compared, so key order, null for absent values and the number format are
  // all fixed here.
  EXPECT_EQ(extract(window()).toJson().dump(),
            R"({"cornerId":"c2","lapNumber":3,"segmentElapsedMs":4321,"brakeStart":null,"brakeEnd":null,)"
            R"("brakePeakG":null,"brakeDistance":null,"brakeIsEstimated":false,"turnIn":null,"apexOffset":0.0,)"
            R"("minSpeed":100.0,"exitSpeed":100.0,"entryLateral":0.0,"apexLateral":0.0,"exitLateral":0.0,)"
            R"("apexGear":null,"dataQuality":0.9})");
  CornerLapMetrics negative;
  // The cut goes towards zero: -1.999 ms becomes -1, where rounding down would give -2.
  negative.segmentElapsed = -1'999us;
  EXPECT_EQ(negative.toJson()["segmentElapsedMs"], -1);
}

}  // namespace
}  // namespace quorvane::corners
