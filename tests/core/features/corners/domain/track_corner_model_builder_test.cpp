/*
 * Feeds synthetic laps to the corner model builder and checks what it learns from them. Pieces of
 * length and turn become a lap trace through lapOf, and update takes one lap at a time while the
 * builder keeps state between calls, so the order of the laps is part of each case. A first lap
 * gives no model, an agreeing second one locks it, and later laps refine that lock or undo it. The
 * other entry, consensusOf, judges a whole set of laps at once. The lap variants hold their shared
 * corners at equal distances, so a difference in the result comes from the bend that was changed.
 */
#include "core/features/corners/domain/track_corner_model_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/coaching_traces.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::corners {
namespace {

using testing::SyntheticTrack;
using Pieces = std::vector<SyntheticTrack::Piece>;

TrackCornerModelBuilder carBuilder() {
  return {CoachingTuningProfile::car().detector, CoachingTuningProfile::car().modelMatchToleranceMetres};
}

// Three clear bends (right, left, right) on an open path, 80 km/h.
Pieces threeBends() { return {{200, 0}, {60, 90}, {200, 0}, {60, -90}, {200, 0}, {60, 90}, {200, 0}}; }
// The same lap with the left bend driven straight: the corners after it keep their distances.
Pieces withoutTheLeftBend() { return {{200, 0}, {60, 90}, {200, 0}, {60, 0}, {200, 0}, {60, 90}, {200, 0}}; }
// The same lap with a gentle 24° kink (radius 100 m over 40 m) on the second straight.
Pieces withAKink() { return {{200, 0}, {60, 90}, {80, 0}, {40, 24}, {80, 0}, {60, -90}, {200, 0}, {60, 90}, {200, 0}}; }
// The same lap with a real extra left hairpin on the first straight.
Pieces withAnExtraBend() { return {{70, 0}, {60, -90}, {70, 0}, {60, 90}, {200, 0}, {60, -90}, {200, 0}, {60, 90}, {200, 0}}; }

CoachingLapTrace lapOf(const Pieces& pieces) { return testing::traceOfTrackPieces(pieces, 80); }

// Takes the trace by value, so the caller's lap stays where it was and only the returned copy
// moves.
CoachingLapTrace shifted(CoachingLapTrace trace, double eastMetres) {
  for (auto& sample : trace.samples) sample.xMetres += eastMetres;
  return trace;
}

TEST(TrackCornerModelBuilder, TwoIdenticalCircuitLapsLockOnTheSecondWithCornersNumberedAlongTheLap) {
  const auto track = SyntheticTrack::circuit();
  const auto lap = testing::traceAlongTrack(track, SyntheticTrack::kStartFinishDistance, track.lengthMetres() - 0.5);
  auto builder = carBuilder();
  // One lap has nothing to agree with yet, so there is no model to return.
  EXPECT_FALSE(builder.update(lap));
  const auto model = builder.update(lap);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->lapsObserved(), 2);
  ASSERT_EQ(model->corners().size(), 6u);
  for (std::size_t i = 0; i < model->corners().size(); ++i) {
    const auto& corner = model->corners()[i];
    EXPECT_EQ(corner.id, "c" + std::to_string(i + 1));
    EXPECT_EQ(corner.index, static_cast<int>(i) + 1);
    EXPECT_EQ(corner.observationCount, 2);
    // Numbers must follow the lap, so each apex lies further along than the one before; the first
    // has no predecessor to compare with.
    if (i > 0) EXPECT_GT(corner.apexDistance, model->corners()[i - 1].apexDistance);
  }
  ASSERT_EQ(model->boundaries().size(), 6u);
  for (std::size_t i = 1; i < model->boundaries().size(); ++i) {
    EXPECT_GT(model->boundaries()[i]->distance, model->boundaries()[i - 1]->distance);
  }
  // Laps that agree keep refining the locked model.
  const auto refined = builder.update(lap);
  ASSERT_TRUE(refined);
  EXPECT_EQ(refined->corners().front().observationCount, 3);
  EXPECT_EQ(refined->lapsObserved(), 3);
}

TEST(TrackCornerModelBuilder, UnusableLapsChangeNothing) {
  auto lap = lapOf(threeBends());
  auto builder = carBuilder();
  builder.update(lap);
  auto sparse = lap;
  // Every ordered comparison with NaN is false, so a bare "step too large" test would let this lap
  // through; it has to be refused all the same.
  sparse.quality.largestStepMetres = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(builder.update(sparse));
  EXPECT_FALSE(builder.update(CoachingLapTrace{}));
  const auto model = builder.update(lap);
  ASSERT_TRUE(model);
  // Four calls were made, but only the first and the last lap count. The unusable ones between
  // them neither add to the total nor clear what was learned.
  EXPECT_EQ(model->lapsObserved(), 2);
}

TEST(TrackCornerModelBuilder, AnExtraMarginalKinkStillCountsAsClean) {
  const auto detector = CoachingTuningProfile::car().detector;
  // The kink lap replaces a 200 m straight with 80 + 40 + 80 m, so its other bends stay at the
  // same distances and the kink is the only difference.
  ASSERT_EQ(detector.detect(lapOf(withAKink())).size(), 4u) << "the kink must be detected to matter";
  auto builder = carBuilder();
  EXPECT_FALSE(builder.update(lapOf(threeBends())));
  const auto model = builder.update(lapOf(withAKink()));
  ASSERT_TRUE(model);
  // The kink does not block the lock, and it does not enter the model either.
  EXPECT_EQ(model->corners().size(), 3u);
}

TEST(TrackCornerModelBuilder, ACornerMissingTwoLapsRunningIsDroppedOneMissIsForgiven) {
  auto builder = carBuilder();
  builder.update(lapOf(threeBends()));
  EXPECT_FALSE(builder.update(lapOf(withoutTheLeftBend())));
  // The second miss in a row still returns no model; it takes one more lap with only the two right
  // bends to lock.
  EXPECT_FALSE(builder.update(lapOf(withoutTheLeftBend())));
  auto model = builder.update(lapOf(withoutTheLeftBend()));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->corners().size(), 2u);
  for (const auto& corner : model->corners()) EXPECT_EQ(corner.direction, CornerDirection::right);

  // After the reset the same builder starts from nothing, so the misses above cannot count towards
  // this second scenario.
  builder.reset();
  builder.update(lapOf(threeBends()));
  // A single miss between two laps that have the bend: the third lap locks with all three corners.
  builder.update(lapOf(withoutTheLeftBend()));
  model = builder.update(lapOf(threeBends()));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->corners().size(), 3u);
}

TEST(TrackCornerModelBuilder, ThreeDisagreeingLapsAfterTheLockStartOver) {
  auto builder = carBuilder();
  builder.update(lapOf(threeBends()));
  ASSERT_TRUE(builder.update(lapOf(threeBends())));
  // A locked builder goes on returning its model when a lap disagrees. The lap is counted, 2 + 1 =
  // 3, but its extra bend is not added.
  const auto first = builder.update(lapOf(withAnExtraBend()));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->corners().size(), 3u);
  EXPECT_EQ(first->lapsObserved(), 3);
  EXPECT_TRUE(builder.update(lapOf(withAnExtraBend())));
  // The third disagreeing lap in a row gives up the lock, so callers must expect a model to
  // disappear again after they have had one.
  EXPECT_FALSE(builder.update(lapOf(withAnExtraBend())));
  EXPECT_FALSE(builder.locked());
  // Learning resumed from the third lap: one more like it locks its four corners.
  const auto relearned = builder.update(lapOf(withAnExtraBend()));
  ASSERT_TRUE(relearned);
  EXPECT_EQ(relearned->corners().size(), 4u);
  // The count restarts with the new learning: the lap that broke the lock and this one make 2, not
  // 6.
  EXPECT_EQ(relearned->lapsObserved(), 2);
}

TEST(TrackCornerModelBuilder, ConsensusKeepsCornersSeenInSixtyPercentOfTheLaps) {
  struct Case {
    std::string laps;  // 'a' with the left bend, 'b' without, 'x' unusable
    std::optional<std::size_t> corners;
  };
  // The left bend stays at 3 of 5 laps (60 %) and 2 of 3 (67 %), and goes at 2 of 5, 1 of 3 and 1
  // of 2. With "ax" only one usable lap is left, which is too few for a consensus, as is an empty
  // set.
  const std::vector<Case> cases = {
      {"aaabb", 3}, {"aabbb", 2}, {"aab", 3}, {"abb", 2}, {"ab", 2}, {"aa", 3}, {"ax", std::nullopt}, {"", std::nullopt},
  };
  auto unusable = lapOf(threeBends());
  // Only the stated sample count changes; the samples themselves are still those of a good lap.
  unusable.quality.sampleCount = 49;
  for (const auto& c : cases) {
    std::vector<CoachingLapTrace> laps;
    for (const char kind : c.laps) {
      laps.push_back(kind == 'a' ? lapOf(threeBends()) : kind == 'b' ? lapOf(withoutTheLeftBend()) : unusable);
    }
    auto builder = carBuilder();
    const auto model = builder.consensusOf(laps);
    ASSERT_EQ(model.has_value(), c.corners.has_value()) << c.laps;
    if (!model) continue;
    EXPECT_EQ(model->corners().size(), *c.corners) << c.laps;
    // The cases that give a model hold no unusable lap, so the length of the string is the number
    // of laps observed.
    EXPECT_EQ(model->lapsObserved(), static_cast<std::int64_t>(c.laps.size())) << c.laps;
    EXPECT_EQ(model->corners().front().id, "c1");
  }
}

TEST(TrackCornerModelBuilder, AnApexEitherSideOfTheLineMatchesAroundTheLap) {
  const auto track = SyntheticTrack::circuit();
  const auto detector = CoachingTuningProfile::car().detector;
  // Find the apex of the bend that begins at 700 m, then start one lap 2 m before it and
  // another 3 m after it, moved 40 m aside so only the distances along the lap can pair them.
  const auto probe = detector.detect(testing::traceAlongTrack(track, 600, track.lengthMetres() - 0.5));
  ASSERT_FALSE(probe.empty());
  // Apex distances count from where the trace starts, here 600 m, so that offset is added to get
  // the distance on the track.
  const double apex = 600 + probe.front().apexDistance;
  const double length = track.lengthMetres() - 0.5;
  const auto early = testing::traceAlongTrack(track, apex - 2, length);
  // The apex lies about 2 m into the early lap and about 3 m before the end of the late one.
  // Subtracted plainly, these are nearly a whole lap apart; measured across the line, they are
  // about 5 m apart.
  const auto late = shifted(testing::traceAlongTrack(track, apex + 3, length), 40);
  const auto nearLine = [](const std::vector<DetectedCorner>& corners, double lapLength) {
    return std::any_of(corners.begin(), corners.end(), [&](const DetectedCorner& c) {
      return c.apexDistance < 10 || c.apexDistance > lapLength - 10;
    });
  };
  // Both laps must really have an apex close to the line, or the test would pass without any
  // matching across it.
  ASSERT_TRUE(nearLine(detector.detect(early), length));
  ASSERT_TRUE(nearLine(detector.detect(late), length));
  auto builder = carBuilder();
  builder.update(early);
  const auto model = builder.update(late);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->corners().size(), 6u);
  // A count of 2 on every corner shows that each was paired, including the one at the line.
  for (const auto& corner : model->corners()) EXPECT_EQ(corner.observationCount, 2);
}

TEST(TrackCornerModelBuilder, OneCornerGivesTheStartFinishAsItsOnlyBoundary) {
  const auto lap = lapOf({{300, 0}, {60, 90}, {300, 0}});
  auto builder = carBuilder();
  // The same lap twice is enough for a consensus, and leaves the boundaries as the only thing in
  // question.
  const auto model = builder.consensusOf({lap, lap});
  ASSERT_TRUE(model);
  ASSERT_EQ(model->corners().size(), 1u);
  ASSERT_EQ(model->boundaries().size(), 1u);
  EXPECT_TRUE(model->boundaries().front()->isStartFinish);
  EXPECT_EQ(model->boundaries().front()->distance, 0);
}

TEST(TrackCornerModelBuilder, ACornerSplitInTwoAddsNothing) {
  // A long right bend broken by a short straight reads as two rights inside one window.
  const auto split = lapOf({{200, 0}, {30, 45}, {40, 0}, {30, 45}, {200, 0}, {60, -90}, {200, 0}, {60, 90}, {200, 0}});
  // The unbroken bend covers the same 100 m and 90° as the 30 + 40 + 30 m with 45° + 45° above, so
  // the later corners start at equal distances in both laps.
  const auto whole = lapOf({{200, 0}, {100, 90}, {200, 0}, {60, -90}, {200, 0}, {60, 90}, {200, 0}});
  const auto detector = CoachingTuningProfile::car().detector;
  ASSERT_EQ(detector.detect(split).size(), 4u) << "the bend must read as two";
  auto builder = carBuilder();
  builder.update(whole);
  const auto model = builder.update(split);
  ASSERT_TRUE(model) << "the re-split half must not count as a new corner";
  EXPECT_EQ(model->corners().size(), 3u);
}

}  // namespace
}  // namespace quorvane::corners
