#include "core/features/tracks/domain/track_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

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
  bool positioned = true;
};

StoredSampleList<SessionGpsSample> rowsOf(const std::vector<PlaneRow>& plane) {
  std::vector<SessionGpsSample> rows;
  for (const auto& p : plane) {
    GpsSampleFields f;
    f.elapsedMs = p.elapsedMs;
    if (p.positioned) {
      f.latitude = p.y / kMetresPerDegree;
      f.longitude = p.x / kMetresPerDegree;
    }
    rows.emplace_back(f);
  }
  return StoredSampleList<SessionGpsSample>(std::move(rows));
}

// Twelve fixes round a 90 m square, 30 m apart, one second apart from 1 s. Douglas-Peucker keeps the
// corners and the last fix: (0,0) (90,0) (90,90) (0,90) (0,30).
std::vector<PlaneRow> squareLap() {
  const std::vector<std::pair<double, double>> xy{{0, 0},   {30, 0},  {60, 0},  {90, 0},  {90, 30}, {90, 60},
                                                  {90, 90}, {60, 90}, {30, 90}, {0, 90},  {0, 60},  {0, 30}};
  std::vector<PlaneRow> rows;
  for (std::size_t i = 0; i < xy.size(); ++i) {
    rows.push_back({xy[i].first, xy[i].second, static_cast<std::int64_t>(1000 * (i + 1))});
  }
  return rows;
}

double eastMetres(const TrackOutlinePoint& p) { return p.longitude * kMetresPerDegree; }
double northMetres(const TrackOutlinePoint& p) { return p.latitude * kMetresPerDegree; }

TEST(TrackOutlineBuilder, FiveSimplifiedPointsSmoothToFortyAndClose) {
  const auto rows = rowsOf(squareLap());
  const auto closed = TrackOutlineBuilder::build(rows, 1000, 12000);
  ASSERT_EQ(closed->size(), 41u);
  // Three closed corner-cutting passes from (0,0)→(90,0): 22.5, then 33.75, then 39.375 m east.
  EXPECT_NEAR(eastMetres(closed->front()), 39.375, 1e-6);
  EXPECT_NEAR(northMetres(closed->front()), 0, 1e-6);
  EXPECT_EQ(closed->back().latitude, closed->front().latitude);
  EXPECT_EQ(closed->back().longitude, closed->front().longitude);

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
  eleven.erase(eleven.begin() + 2);
  auto elevenAndDuplicate = eleven;
  elevenAndDuplicate.insert(elevenAndDuplicate.begin() + 2, PlaneRow{30.006, 0.005, 2500});  // 7.8 mm on
  std::vector<PlaneRow> northRun;
  for (int i = 0; i < 20; ++i) northRun.push_back({i * 1.0, i * 20.0, 1000 + i * 100});  // 19 m of east-west spread
  std::vector<PlaneRow> diagonal;  // everything lies on the chord: only the two ends survive simplification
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
    EXPECT_EQ(TrackOutlineBuilder::build(rows, 0, 100000), emptyTrackOutline()) << c.name;
  }
}

TEST(TrackOutlineBuilder, FixesTwoCentimetresApartCountTwice) {
  auto rows = squareLap();
  rows.erase(rows.begin() + 2);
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

TEST(TrackOutlineDecimation, KeepsShortTracesAndPicksEverySecondOfTwelveHundred) {
  auto points = std::make_shared<std::vector<TrackOutlinePoint>>();
  for (int i = 0; i < 600; ++i) points->push_back({static_cast<double>(i), 0});
  const TrackOutline six = points;
  EXPECT_EQ(decimateRouteTrace(six), six);

  auto more = std::make_shared<std::vector<TrackOutlinePoint>>();
  for (int i = 0; i < 1200; ++i) more->push_back({static_cast<double>(i), 0});
  const auto thinned = decimateRouteTrace(more);
  ASSERT_EQ(thinned->size(), 601u);
  for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ((*thinned)[i].latitude, 2.0 * i) << i;
  EXPECT_EQ(thinned->back().latitude, 1199);
}

}  // namespace
}  // namespace quorvane
