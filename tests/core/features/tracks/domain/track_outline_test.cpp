/*
 * Lays synthetic GPS fixes on a metre plane at the equator, sends them through outline building,
 * keeping and thinning, and checks the results back in metres. PlaneRow lists become sample
 * fields, then either a row list or a table, so the same fixes can reach the builder by both
 * routes. The square lap has twelve fixes, exactly the minimum the builder accepts, so losing a
 * single one empties the outline. Kept outlines live in one shared object, so the test that counts
 * its entries clears it before and after.
 */
#include "core/features/tracks/domain/track_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tests/support/sample_tables.h"

namespace quorvane {
namespace {

using samples::GpsSampleFields;
using samples::SessionGpsSample;
using samples::StoredSampleList;

constexpr double kMetresPerDegree = 111320.0;

// Rows on the equator, so a metre east and a metre north are the same fraction of a degree.
struct PlaneRow {
  double x;
  double y;
  std::int64_t elapsedMs;
  // When false, the row keeps its time but fieldsOf leaves latitude and longitude unset, whatever
  // x and y say.
  bool positioned = true;
};

std::vector<GpsSampleFields> fieldsOf(const std::vector<PlaneRow>& plane) {
  std::vector<GpsSampleFields> rows;
  for (const auto& p : plane) {
    GpsSampleFields f;
    f.elapsedMs = p.elapsedMs;
    if (p.positioned) {
      f.latitude = p.y / kMetresPerDegree;
      f.longitude = p.x / kMetresPerDegree;
    }
    rows.push_back(f);
  }
  return rows;
}

// Keeps the rows in the order given, without sorting by time, so a test can append a fix whose
// time falls in the middle of the lap.
StoredSampleList<SessionGpsSample> rowsOf(const std::vector<PlaneRow>& plane) {
  std::vector<SessionGpsSample> rows;
  for (const auto& f : fieldsOf(plane)) rows.emplace_back(f);
  return StoredSampleList<SessionGpsSample>(std::move(rows));
}

// Twelve fixes round a 90 m square, 30 m apart, one second apart from 1 s. Douglas-Peucker keeps the
// corners and the last fix: (0,0) (90,0) (90,90) (0,90) (0,30).
std::vector<PlaneRow> squareLap() {
  const std::vector<std::pair<double, double>> xy{{0, 0},   {30, 0},  {60, 0},  {90, 0},  {90, 30}, {90, 60},
                                                  {90, 90}, {60, 90}, {30, 90}, {0, 90},  {0, 60},  {0, 30}};
  std::vector<PlaneRow> rows;
  for (std::size_t i = 0; i < xy.size(); ++i) {
    // Index 0 gets 1000 ms and index 11 gets 12000 ms, so the window from 1000 to 12000 takes in
    // exactly the whole lap.
    rows.push_back({xy[i].first, xy[i].second, static_cast<std::int64_t>(1000 * (i + 1))});
  }
  return rows;
}

double eastMetres(const TrackOutlinePoint& p) { return p.longitude * kMetresPerDegree; }
double northMetres(const TrackOutlinePoint& p) { return p.latitude * kMetresPerDegree; }

TEST(TrackOutlineBuilder, FiveSimplifiedPointsSmoothToFortyAndClose) {
  const auto rows = rowsOf(squareLap());
  // Each closed pass doubles the points: 5, 10, 20, 40. A copy of the first point then closes the
  // ring, which makes 41.
  const auto closed = TrackOutlineBuilder::build(rows, 1000, 12000);
  ASSERT_EQ(closed->size(), 41u);
  // Three closed corner-cutting passes from (0,0)→(90,0): 22.5, then 33.75, then 39.375 m east.
  EXPECT_NEAR(eastMetres(closed->front()), 39.375, 1e-6);
  EXPECT_NEAR(northMetres(closed->front()), 0, 1e-6);
  EXPECT_EQ(closed->back().latitude, closed->front().latitude);
  EXPECT_EQ(closed->back().longitude, closed->front().longitude);

  // No start time is passed here. Cutting an open line gives two points for each segment plus the
  // two kept ends, so five points again double three times to 40, with no closing point added.
  const auto open = TrackOutlineBuilder::buildOpenRouteTrace(rows, 12000);
  ASSERT_EQ(open->size(), 40u);
  EXPECT_NEAR(eastMetres(open->front()), 0, 1e-6);  // an open trace keeps its ends
  EXPECT_NEAR(northMetres(open->back()), 30, 1e-6);
  EXPECT_NEAR(eastMetres(open->back()), 0, 1e-6);
}

TEST(TrackOutlineBuilder, WindowIncludesBothEndsAndIgnoresRowsOutsideOrWithoutPosition) {
  auto plane = squareLap();
  plane.insert(plane.begin(), PlaneRow{500, 500, 999});  // just outside the window
  plane.push_back({-400, 300, 12001});
  plane.push_back({700, 700, 6500, false});  // inside, but without a position
  const auto rows = rowsOf(plane);
  const auto closed = TrackOutlineBuilder::build(rows, 1000, 12000);
  ASSERT_EQ(closed->size(), 41u);
  EXPECT_NEAR(eastMetres(closed->front()), 39.375, 1e-6);
  // Dropping either end of the window leaves eleven fixes, too few.
  EXPECT_TRUE(TrackOutlineBuilder::build(rows, 1001, 12000)->empty());
  EXPECT_TRUE(TrackOutlineBuilder::build(rows, 1000, 11999)->empty());
}

TEST(TrackOutlineBuilder, NonFiniteCoordinatesAreSkipped) {
  auto rows = squareLap();
  std::vector<SessionGpsSample> samples;
  for (const auto& p : rows) {
    GpsSampleFields f;
    f.elapsedMs = p.elapsedMs;
    f.latitude = p.y / kMetresPerDegree;
    f.longitude = p.x / kMetresPerDegree;
    samples.emplace_back(f);
  }
  GpsSampleFields broken;
  broken.elapsedMs = 500;  // first in the window: must not become the reference latitude
  broken.latitude = std::numeric_limits<double>::quiet_NaN();
  broken.longitude = 0.001;
  samples.insert(samples.begin(), SessionGpsSample(broken));
  GpsSampleFields infinite;
  infinite.elapsedMs = 5500;
  infinite.latitude = 0;
  infinite.longitude = std::numeric_limits<double>::infinity();
  samples.emplace_back(infinite);
  const StoredSampleList<SessionGpsSample> list(std::move(samples));
  // The window reaches past both bad rows, at 500 and 5500 ms, so their times cannot be what
  // leaves them out.
  const auto closed = TrackOutlineBuilder::build(list, 0, 20000);
  ASSERT_EQ(closed->size(), 41u);
  EXPECT_NEAR(eastMetres(closed->front()), 39.375, 1e-6);
}

struct UnusableCase {
  const char* name;
  std::vector<PlaneRow> rows;
};

TEST(TrackOutlineBuilder, UnusableInputGivesTheSharedEmptyOutline) {
  auto eleven = squareLap();
  // Removes (60,0), which lies in the middle of a straight side: the shape stays the same and just
  // the number of fixes drops to eleven.
  eleven.erase(eleven.begin() + 2);
  auto elevenAndDuplicate = eleven;
  // It is sqrt(6² + 5²) = 7.8 mm from (30,0), too close to count as a fix of its own, so the count
  // stays at eleven.
  elevenAndDuplicate.insert(elevenAndDuplicate.begin() + 2, PlaneRow{30.006, 0.005, 2500});  // 7.8 mm on
  std::vector<PlaneRow> northRun;
  for (int i = 0; i < 20; ++i) northRun.push_back({i * 1.0, i * 20.0, 1000 + i * 100});  // 19 m of east-west spread
  std::vector<PlaneRow> diagonal;  // everything lies on the chord: only the two ends survive simplification
  // Twelve distinct fixes with 110 m of spread both ways, so neither the count nor the extent
  // explains the refusal.
  for (int i = 0; i < 12; ++i) diagonal.push_back({i * 10.0, i * 10.0, 1000 + i * 100});
  std::vector<PlaneRow> unpositioned = squareLap();
  for (auto& row : unpositioned) row.positioned = false;
  const std::vector<UnusableCase> cases{
      {"no rows", {}},
      {"no positioned row", unpositioned},
      {"eleven fixes", eleven},
      {"eleven fixes and one within a centimetre", elevenAndDuplicate},
      {"a straight run north", northRun},
      {"two simplified points, closed", diagonal},
  };
  for (const auto& c : cases) {
    const auto rows = rowsOf(c.rows);
    // Compares pointers, so this asks for the one shared empty object and not merely for an
    // outline without points.
    EXPECT_EQ(TrackOutlineBuilder::build(rows, 0, 100000), emptyTrackOutline()) << c.name;
  }
}

TEST(TrackOutlineBuilder, FixesTwoCentimetresApartCountTwice) {
  auto rows = squareLap();
  rows.erase(rows.begin() + 2);
  // Takes the place of the removed (60,0) and lies 2 cm from (30,0), far enough to count as the
  // twelfth fix, where a step of 7.8 mm is not.
  rows.insert(rows.begin() + 2, PlaneRow{30.02, 0, 2500});
  const auto list = rowsOf(rows);
  EXPECT_FALSE(TrackOutlineBuilder::build(list, 0, 100000)->empty());
}

TEST(TrackOutlineBuilder, TwoSimplifiedPointsStillMakeAnOpenTrace) {
  std::vector<PlaneRow> diagonal;
  for (int i = 0; i < 12; ++i) diagonal.push_back({i * 10.0, i * 10.0, i * 100});
  const auto rows = rowsOf(diagonal);
  const auto open = TrackOutlineBuilder::buildOpenRouteTrace(rows, 100000);
  ASSERT_EQ(open->size(), 2u);  // corner cutting leaves two points alone
  EXPECT_NEAR(eastMetres(open->back()), 110, 1e-6);
}

// Copies the coordinates into pairs so that == compares values; comparing two outlines directly
// compares pointers. There is no tolerance, so both ways of reading the rows must agree exactly.
std::vector<std::pair<double, double>> pointsOf(const TrackOutline& outline) {
  std::vector<std::pair<double, double>> points;
  for (const auto& p : *outline) points.emplace_back(p.latitude, p.longitude);
  return points;
}

// A loaded table's rows are read from its columns; the outline is the one of the same rows one by one.
TEST(TrackOutlineBuilder, ATablesRowsGiveTheOutlineOfTheSameRowsReadOneByOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto withNan = fieldsOf(squareLap());
  GpsSampleFields broken;
  broken.elapsedMs = 1500;
  broken.latitude = nan;
  broken.longitude = 0.0001;
  withNan.insert(withNan.begin() + 1, broken);
  auto latitudeOnly = fieldsOf(squareLap());
  for (auto& f : latitudeOnly) f.longitude.reset();  // the table has no longitude column
  auto outOfOrder = fieldsOf(squareLap());
  std::swap(outOfOrder[3], outOfOrder[7]);
  const struct {
    const char* name;
    std::vector<GpsSampleFields> rows;
    // Whether the closed outline has points. Without this, two empty outlines would match and a
    // lap that should be drawn could pass as nothing.
    bool drawn;
  } cases[] = {
      {"no rows", {}, false},
      {"one row", fieldsOf({{10, 10, 1000}}), false},
      {"a lap", fieldsOf(squareLap()), true},
      {"a lap with a row that is not a number", withNan, true},
      {"a lap without longitudes", latitudeOnly, false},
      {"a lap out of order", outOfOrder, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = testing::gpsTableOf(c.rows);
    std::vector<SessionGpsSample> one;
    for (const auto& f : c.rows) one.emplace_back(f);
    const StoredSampleList<SessionGpsSample> byRow(std::move(one));
    const auto closed = TrackOutlineBuilder::build(*table, 1000, 12000);
    EXPECT_EQ(pointsOf(closed), pointsOf(TrackOutlineBuilder::build(byRow, 1000, 12000)));
    EXPECT_EQ(pointsOf(TrackOutlineBuilder::buildOpenRouteTrace(*table, 12000)),
              pointsOf(TrackOutlineBuilder::buildOpenRouteTrace(byRow, 12000)));
    EXPECT_EQ(!closed->empty(), c.drawn);
  }
}

// What is kept is the built outline of the very fixes it was built from: the same rows loaded again find it,
// any change of a fix or of the window (edited laps) or of closing builds afresh.
TEST(KeptTrackOutlines, ASessionLoadedAgainFindsItsOutlineAndAnyChangeOfWhatItIsMadeOfBuildsAfresh) {
  auto& kept = KeptTrackOutlines::shared();
  kept.clear();
  const auto lap = fieldsOf(squareLap());
  const auto first = kept.closed(*testing::gpsTableOf(lap), 1000, 12000);
  ASSERT_FALSE(first->empty());
  EXPECT_EQ(pointsOf(first), pointsOf(TrackOutlineBuilder::build(*testing::gpsTableOf(lap), 1000, 12000)));
  // The second table is a new object built from equal fields, so getting the same pointer back
  // means the lookup goes by the content of the fixes and not by the table object.
  EXPECT_EQ(kept.closed(*testing::gpsTableOf(lap), 1000, 12000), first) << "a reopen finds the kept outline";
  EXPECT_EQ(kept.size(), 1u);

  auto moved = lap;
  *moved[4].longitude += 5 / kMetresPerDegree;
  auto extra = lap;  // a row the window now takes in
  extra.push_back(fieldsOf({{-20, 15, 12500}}).front());
  const struct {
    const char* name;
    std::vector<GpsSampleFields> rows;
    std::int64_t startMs;
    std::int64_t endMs;
    bool closed;
  } cases[] = {
      {"a fix moved by a pulled change", moved, 1000, 12000, true},
      {"the lap's end moved to take in another row", extra, 1000, 13000, true},
      {"the lap's start moved past its first fix", lap, 2000, 12000, true},
      {"the lap's start moved earlier where there is no row", lap, 900, 12000, true},
      {"the open route of the same rows", lap, 0, 12000, false},
  };
  // One entry exists from the first build. The moved fix, the extra row, the later start and the
  // open route each add one, ending at five; the start at 900 adds none.
  std::size_t entries = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = testing::gpsTableOf(c.rows);
    // The open route draws on the same twelve fixes as the first outline, so it is the closing
    // alone that keeps the two apart.
    const auto outline = c.closed ? kept.closed(*rows, c.startMs, c.endMs) : kept.openRouteTrace(*rows, c.endMs);
    // Starting at 2000 ms leaves eleven fixes, so this outline is empty, yet the size check below
    // still expects a new entry: an empty result is kept as well.
    const auto built = c.closed ? TrackOutlineBuilder::build(*rows, c.startMs, c.endMs)
                                : TrackOutlineBuilder::buildOpenRouteTrace(*rows, c.endMs);
    EXPECT_EQ(pointsOf(outline), pointsOf(built));
    const bool sameFixes = c.startMs == 900;  // a start moved where there is no fix changes nothing drawn
    EXPECT_EQ(outline == first, sameFixes);
    if (!sameFixes) EXPECT_EQ(kept.size(), ++entries);
  }
  kept.clear();
}

TEST(TrackOutlineDecimation, KeepsShortTracesAndPicksEverySecondOfTwelveHundred) {
  auto points = std::make_shared<std::vector<TrackOutlinePoint>>();
  for (int i = 0; i < 600; ++i) points->push_back({static_cast<double>(i), 0});
  const TrackOutline six = points;
  EXPECT_EQ(decimateRouteTrace(six), six);

  auto more = std::make_shared<std::vector<TrackOutlinePoint>>();
  for (int i = 0; i < 1200; ++i) more->push_back({static_cast<double>(i), 0});
  // Every second point gives 0, 2, up to 1198, which is 600 points. The last point, 1199, is not
  // among them and is added so the trace keeps its end, hence 601.
  const auto thinned = decimateRouteTrace(more);
  ASSERT_EQ(thinned->size(), 601u);
  for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ((*thinned)[i].latitude, 2.0 * i) << i;
  EXPECT_EQ(thinned->back().latitude, 1199);
}

}  // namespace
}  // namespace quorvane
