#include "core/features/session_import/domain/import_track_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/support/synthetic_import_session.h"

namespace quorvane::session_import {
namespace {

using testing::SyntheticTrack;

constexpr double kMetresPerDegree = 111320.0;

TestTrackPtr layout(std::string venue, std::string venueName, std::optional<std::string> layoutName,
                    TrackStartFinishLine line, bool isDefault = false) {
  auto made = std::make_shared<TestTrack>();
  made->id = venue;
  made->name = std::move(venueName);
  made->layoutId = layoutName ? std::optional(venue + "-" + *layoutName) : std::nullopt;
  made->layoutName = std::move(layoutName);
  made->startFinishLine = line;
  made->isDefault = isDefault;
  return made;
}

TrackStartFinishLine movedNorth(TrackStartFinishLine line, double metres) {
  line.latitude += metres / kMetresPerDegree;
  return line;
}

struct Drive {
  SyntheticTrack circuit = SyntheticTrack::circuit();
  std::vector<ParsedImportSample> samples;
  std::vector<double> truthCrossingsMs;

  explicit Drive(int laps, double rateHz = 10) {
    testing::SyntheticSessionOptions options;
    options.rateHz = rateHz;
    options.laps.assign(laps, testing::SyntheticLapPlan{});
    const auto drive = testing::generateSyntheticSession(circuit, options);
    samples = testing::parsedSamplesOf(drive);
    truthCrossingsMs = drive.startFinishCrossingsMs();
  }
  TrackStartFinishLine line() const { return circuit.startFinishLine(); }
};

ParsedImportSample fixAt(double latitude, double longitude, std::optional<double> accuracy = std::nullopt) {
  ParsedImportSample sample;
  sample.latitude = latitude;
  sample.longitude = longitude;
  sample.accuracy = accuracy;
  return sample;
}

TEST(ImportTrackMatchingTest, CrossingsOfAGeneratedDriveMatchItsGroundTruth) {
  for (const int laps : {1, 3, 4}) {
    const Drive drive(laps);
    const auto result = resolveTrackCandidates({layout("park", "Park", std::nullopt, drive.line())}, drive.samples,
                                               std::nullopt, std::nullopt);
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_EQ(result.candidates[0].crossingCount, static_cast<int>(drive.truthCrossingsMs.size())) << laps;
    EXPECT_EQ(result.candidates[0].lapCount, static_cast<int>(drive.truthCrossingsMs.size()) - 1) << laps;
  }
}

TEST(ImportTrackMatchingTest, CrossingScoreFollowsTheFilesLapCount) {
  const Drive drive(4);
  ASSERT_EQ(drive.truthCrossingsMs.size(), 5u);
  struct Case {
    std::optional<int> expectedLaps;
    double score;
  };
  const Case cases[] = {{std::nullopt, 0.75}, {4, 0.75}, {5, 0.75}, {3, 0.75}, {6, 0.75 * 0.7}, {7, 0.75 * 0.7}};
  for (const auto& c : cases) {
    // An unrelated file name adds nothing to the score.
    const auto result = resolveTrackCandidates({layout("park", "Park", std::nullopt, drive.line())}, drive.samples,
                                               c.expectedLaps, std::string("Somewhere Raceway"));
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_EQ(result.candidates[0].crossingCount, 5);
    EXPECT_EQ(result.candidates[0].lapCount, 4);
    EXPECT_DOUBLE_EQ(result.candidates[0].score, c.score) << c.expectedLaps.value_or(-1);
    // The only layout of its venue, crossed: chosen even when the file's lap count is off.
    EXPECT_TRUE(result.best.has_value());
  }
}

TEST(ImportTrackMatchingTest, TheWrongWayRoundNeverCrosses) {
  Drive drive(3);
  std::reverse(drive.samples.begin(), drive.samples.end());
  const auto result = resolveTrackCandidates({layout("park", "Park", std::nullopt, drive.line())}, drive.samples,
                                             std::nullopt, std::nullopt);
  ASSERT_EQ(result.candidates.size(), 1u);
  EXPECT_EQ(result.candidates[0].crossingCount, 0);
  EXPECT_EQ(result.candidates[0].lapCount, 0);
  EXPECT_DOUBLE_EQ(result.candidates[0].score, 0.75 * 0.15);
  EXPECT_FALSE(result.best);
  EXPECT_FALSE(result.customSeed);
}

TEST(ImportTrackMatchingTest, ADriveFarFromEveryTrackSeedsACustomTrack) {
  const Drive drive(2);
  const auto result = resolveTrackCandidates({layout("far", "Far", std::nullopt, movedNorth(drive.line(), 5000))},
                                             drive.samples, std::nullopt, std::nullopt);
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_FALSE(result.best);
  EXPECT_TRUE(result.customSeed);

  // A track without a start/finish line is never near.
  auto withoutLine = std::make_shared<TestTrack>(*layout("bare", "Bare", std::nullopt, drive.line()));
  withoutLine->startFinishLine.reset();
  EXPECT_TRUE(resolveTrackCandidates({withoutLine}, drive.samples, std::nullopt, std::nullopt).customSeed);
}

TEST(ImportTrackMatchingTest, UnusableFixesTakeNoPart) {
  const TrackStartFinishLine line{47.0, 8.5, 0, 14};
  const auto park = layout("park", "Park", std::nullopt, line);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<ParsedImportSample> unusable = {
      fixAt(0, 0),          fixAt(47.0, 8.5, 30),  fixAt(91, 8.5),     fixAt(47.0, 181),
      fixAt(47.0, 8.5, nan), fixAt(nan, 8.5),      fixAt(47.0, inf),   ParsedImportSample{},
  };
  // None of them, with one usable fix beside them, makes a drive: no candidates and no seed.
  auto samples = unusable;
  samples.push_back(fixAt(47.0, 8.5001, 25));
  for (const auto& onlyThese : {std::vector<ParsedImportSample>{}, samples}) {
    const auto result = resolveTrackCandidates({park}, onlyThese, std::nullopt, std::nullopt);
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_FALSE(result.best);
    EXPECT_FALSE(result.customSeed);
  }

  // Bad fixes between a fix behind and a fix ahead neither add nor hide the crossing.
  std::vector<ParsedImportSample> across = {fixAt(47.0 - 10 / kMetresPerDegree, 8.5)};
  across.insert(across.end(), unusable.begin(), unusable.end());
  across.push_back(fixAt(47.0 + 10 / kMetresPerDegree, 8.5));
  const auto result = resolveTrackCandidates({park}, across, std::nullopt, std::nullopt);
  ASSERT_EQ(result.candidates.size(), 1u);
  EXPECT_EQ(result.candidates[0].crossingCount, 1);
}

TEST(ImportTrackMatchingTest, FixesWithinTwoMetresOfTheLineTakeNoSide) {
  // The line on the equator, crossed northwards; a fix's distance ahead is its northing.
  const TrackStartFinishLine line{0.0, 10.0, 0, 10};
  const auto behind = fixAt(-10 / kMetresPerDegree, 10.0);
  struct Case {
    std::vector<double> northings;  // after one fix 10 m behind the line
    double lateralMetres;
    int crossings;
  };
  const Case cases[] = {
      {{2.0}, 0, 0},                // in the dead band
      {{2.01}, 0, 1},               // ahead
      {{-1.5, 1.5, 2.01}, 0, 1},    // fixes in the band keep the last sided fix
      {{2.01, -3, 3, -3, 3}, 0, 3}, // back and forth: only forward moves count
      {{2.01}, 4.99, 1},            // just inside the gate
      {{2.01}, -5.01, 0},           // beside the gate
  };
  for (const auto& c : cases) {
    std::vector<ParsedImportSample> fixes = {
        fixAt(behind.latitude.value(), 10.0 + c.lateralMetres / kMetresPerDegree)};
    for (const double north : c.northings) {
      fixes.push_back(fixAt(north / kMetresPerDegree, 10.0 + c.lateralMetres / kMetresPerDegree));
    }
    EXPECT_EQ(countForwardCrossings(fixes, line), c.crossings)
        << c.northings.front() << " lateral " << c.lateralMetres;
  }
}

TEST(ImportTrackMatchingTest, NameSimilarityComparesWordsWithShortFormsSpelledOut) {
  const auto northPark = layout("np", "North Park Grand Prix Circuit", std::nullopt, {});
  const auto lakesideClub = layout("lk", "Lakeside", std::string("Club"), {});
  struct Case {
    std::optional<std::string> name;
    const TestTrackPtr& track;
    double similarity;
  };
  const Case cases[] = {
      {"North Park GP", northPark, 0.8},
      {"north-park grand_prix circuit", northPark, 1.0},
      {"NORTH PARK GP GP", northPark, 0.8},
      {"South Ring", northPark, 0},
      {std::nullopt, northPark, 0},
      {"   ", northPark, 0},
      {"--", northPark, 0},
      {"Lakeside Club", lakesideClub, 1.0},  // against the display name "Lakeside · Club"
      {"Lakeside", lakesideClub, 1.0},       // against the venue name
      {"Lakeside Intl", lakesideClub, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(trackNameSimilarity(c.name, *c.track), c.similarity) << c.name.value_or("<none>");
  }
}

TEST(ImportTrackMatchingTest, LayoutsSharingALineGoToTheDefaultLayout) {
  const Drive drive(3);
  // Ranked order puts "Club" before "GP"; the default layout still comes first on an equal score.
  const auto club = layout("park", "Park", std::string("Club"), drive.line());
  const auto grandPrix = layout("park", "Park", std::string("GP"), drive.line(), true);
  const auto result = resolveTrackCandidates({club, grandPrix}, drive.samples, std::nullopt, std::nullopt);
  ASSERT_EQ(result.candidates.size(), 2u);
  EXPECT_DOUBLE_EQ(result.candidates[0].score, result.candidates[1].score);
  EXPECT_EQ(result.candidates[0].track, grandPrix);
  // Equal scores, two layouts of the venue and no name: not a clear match, but it crossed, so it is chosen.
  ASSERT_TRUE(result.best);
  EXPECT_EQ(result.best->track, grandPrix);
}

TEST(ImportTrackMatchingTest, ANearTrackNeverCrossedIsOfferedButNotChosen) {
  const Drive drive(3);
  // A line 500 m away across open ground, named exactly as the file names its track.
  auto across = drive.line();
  across.longitude += 500 / (kMetresPerDegree * std::cos(across.latitude * M_PI / 180));
  const auto result = resolveTrackCandidates({layout("lake", "Lakeside", std::nullopt, movedNorth(across, 400))},
                                             drive.samples, 3, std::string("Lakeside"));
  ASSERT_EQ(result.candidates.size(), 1u);
  EXPECT_EQ(result.candidates[0].crossingCount, 0);
  EXPECT_DOUBLE_EQ(result.candidates[0].score, 0.3625);
  EXPECT_FALSE(result.best);

  // Beside the crossed circuit it ranks after it, whatever its name.
  const auto park = layout("park", "Park", std::nullopt, drive.line());
  const auto both = resolveTrackCandidates({layout("lake", "Lakeside", std::nullopt, movedNorth(across, 400)), park},
                                           drive.samples, 3, std::string("Lakeside"));
  ASSERT_EQ(both.candidates.size(), 2u);
  EXPECT_EQ(both.candidates[0].track, park);
  ASSERT_TRUE(both.best);
  EXPECT_EQ(both.best->track, park);
  EXPECT_NEAR(both.candidates[0].distanceMetres.value(), 0, 1000);
}

}  // namespace
}  // namespace quorvane::session_import
