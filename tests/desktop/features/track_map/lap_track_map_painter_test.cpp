/*
 * Paints scenes of the synthetic circuit into a transparent 400 by 300 image and judges the track
 * map painter by the pixels left behind. The painting tests start from one shared scene, change
 * the part they are about, paint it and then count pixels or probe single ones. One test leaves
 * painting out and asks the repaint check to compare two scenes. Another paints runs of frames
 * through a cache and demands that each equal a frame painted without one. A last one checks the
 * search for the nearest projected point.
 */
#include "desktop/features/track_map/lap_track_map_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>

#include "tests/desktop/features/track_map/track_map_fixture.h"

namespace quorvane::desktop {
namespace {

using namespace track_map_testing;

// These must stay distinct from each other and from the gray outline. The tests tell the parts of
// the map apart by colour alone, so two parts sharing a colour would be counted as one.
const QColor kWindow(255, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kMarker(255, 255, 255);
const QColor kRing(0, 0, 0);

// The fit supplies the camera's centre, then its zoom is overwritten, so the scale in pixels is
// the caller's number whatever the fit would choose. Dereferencing the bounds relies on the
// circuit line having points.
MapProjection circuitProjection(double zoom = 15.2) {
  const auto bounds = *mapBoundsOf(*circuitLine());
  auto camera = fitMapCamera(bounds, QSizeF(400, 300), 18, 0);
  camera.zoom = zoom;
  return MapProjection(camera, QSizeF(400, 300));
}

LapTrackMapScene circuitScene() {
  // Built once and shared by the scenes made here. A test that wants another outline assigns a new
  // pointer in its own scene and leaves these points alone.
  static const auto outline = circuitLine();
  LapTrackMapScene scene;
  scene.outline = outline;
  scene.markerColour = kMarker;
  scene.ringColour = kRing;
  scene.windowColour = kWindow;
  scene.outlineColour = Qt::gray;
  return scene;
}

QImage paint(const LapTrackMapScene& scene, const MapProjection& projection) {
  QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory. Clearing it to transparent lets the tests read any
  // alpha above zero as something the painter drew.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintLapTrackMap(painter, scene, projection);
  // The painter has to let go of the image before it is converted and read.
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

int countPixels(const QImage& image, const std::function<bool(QColor)>& test) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += test(image.pixelColor(x, y)) ? 1 : 0;
  return count;
}

// Only the exact colour at full alpha passes, so a translucent stroke or a pixel blended with its
// neighbour is not counted.
bool isOpaque(QColor c, const QColor& wanted) { return c.alpha() == 255 && c.rgb() == wanted.rgb(); }

TEST(LapTrackMapPainter, AnOutlineOfFewerThanTwoPointsDrawsNothingNotEvenTheCars) {
  auto scene = circuitScene();
  scene.outline = std::make_shared<std::vector<TrackOutlinePoint>>(1, circuitPoint(0));
  // The car has a position, the ring and a trail, all of which would leave pixels if the painter
  // went on to the cars in spite of the one-point outline.
  scene.cars.push_back({circuitPoint(300), kRed, true, circuitLine(20)});
  const auto image = paint(scene, circuitProjection());
  EXPECT_EQ(countPixels(image, [](QColor c) { return c.alpha() > 0; }), 0);
}

TEST(LapTrackMapPainter, HighlightsTheWindowOnlyWhenItRunsForwardAlongTheOutline) {
  struct Case {
    const char* name;
    std::optional<double> start;
    std::optional<double> end;
    bool highlighted;
  };
  // Start and end are distances in metres along the circuit, turned into points by circuitPoint.
  // From 200 to 900 runs forward; the same pair swapped, a pair on one point and a missing end
  // must each leave no window colour at all.
  const Case cases[] = {
      {"forward", 200, 900, true},
      {"end before start", 900, 200, false},
      {"on one point", 500, 500, false},
      {"no end", 200, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scene = circuitScene();
    if (c.start) scene.windowStart = circuitPoint(*c.start);
    if (c.end) scene.windowEnd = circuitPoint(*c.end);
    const auto image = paint(scene, circuitProjection());
    const int window = countPixels(image, [](QColor p) { return isOpaque(p, kWindow); });
    EXPECT_EQ(window > 0, c.highlighted);
    // Everything else is drawn either way: the start/finish line at least.
    EXPECT_GT(countPixels(image, [](QColor p) { return isOpaque(p, kMarker); }), 0);
  }
}

TEST(LapTrackMapPainter, ACarWithoutAPositionKeepsItsTrailAndTheBaseCarWearsARing) {
  const auto projection = circuitProjection();
  auto scene = circuitScene();
  // With no position, the only thing this car can add is its trail, laid 4 m beside the centre
  // line.
  scene.cars.push_back({std::nullopt, kRed, false, circuitLine(5, 4)});
  auto image = paint(scene, projection);
  // No pixel is solid red, yet more than 100 are reddish: the trail is translucent, while the
  // car's dot, checked further down, is solid. That difference is how the test knows the dot is
  // missing.
  EXPECT_EQ(countPixels(image, [](QColor p) { return isOpaque(p, kRed); }), 0);
  EXPECT_GT(countPixels(image, [](QColor p) { return p.alpha() > 0 && p.red() > 150 && p.green() < 60; }), 100);

  scene.cars[0].position = circuitPoint(1600);
  scene.cars[0].emphasised = true;
  image = paint(scene, projection);
  const QPointF car = projection.project(*scene.cars[0].position);
  EXPECT_TRUE(isOpaque(image.pixelColor(car.toPoint()), kRed));
  // Between radius 4.5 and 5.5 the ring shows in its own colour.
  const auto darkRing = [](QColor p) { return p.alpha() == 255 && p.red() < 128 && p.green() < 30 && p.blue() < 30; };
  EXPECT_GT(countPixels(image, darkRing), 4);
  // Dropping the emphasis alone must remove the dark pixels, which shows that they came from the
  // ring and not from the dot, its trail or the outline.
  scene.cars[0].emphasised = false;
  EXPECT_EQ(countPixels(paint(scene, projection), darkRing), 0);
}

TEST(LapTrackMapPainter, WithNoTravelDirectionTheStartLineStandsUprightWithoutAnArrowhead) {
  // Zoomed out this far the whole lap falls within a pixel.
  const auto projection = circuitProjection(2);
  auto scene = circuitScene();
  const auto image = paint(scene, projection);
  const QPointF start = projection.project(scene.outline->front());
  // Drawn pixels are sorted by their horizontal distance from the start point. An upright line
  // stays within 2.5 px on either side; a slanted line or an arrowhead would spill into the
  // outside count.
  int outside = 0, inside = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).alpha() == 0) continue;
      (std::abs(x - start.x()) <= 2.5 ? inside : outside)++;
    }
  }
  // The lower bound keeps the test from passing on an empty image, where the outside count would
  // be zero too.
  EXPECT_GE(inside, 12);
  EXPECT_EQ(outside, 0);
}

TEST(LapTrackMapPainter, RotationArrowsPointAlongTheirCourse) {
  const auto projection = circuitProjection();
  auto scene = circuitScene();
  const auto apex = circuitPoint(1600);
  scene.arrows = std::make_shared<std::vector<LapTrackRotationArrow>>(
      std::vector<LapTrackRotationArrow>{{apex.latitude, apex.longitude, 90, kRed}});
  const auto image = paint(scene, projection);
  const QPointF a = projection.project(apex);
  // Due east on an unturned map: the shaft runs 20 px to the right.
  const auto reddish = [](QColor p) { return p.alpha() > 100 && p.red() > 200 && p.green() < 80; };
  // The probe 12 px to the right falls on the 20 px shaft. The probes the same distance to the
  // left and below, where y grows downwards, would catch an arrow turned to the west or to the
  // south.
  EXPECT_TRUE(reddish(image.pixelColor(QPoint(qRound(a.x() + 12), qRound(a.y())))));
  EXPECT_FALSE(reddish(image.pixelColor(QPoint(qRound(a.x() - 12), qRound(a.y())))));
  EXPECT_FALSE(reddish(image.pixelColor(QPoint(qRound(a.x()), qRound(a.y() + 12)))));
}

TEST(LapTrackMapPainter, RepaintsWheneverAnInputChangesAndOnlyThen) {
  const auto projection = circuitProjection();
  LapTrackMapScene base = circuitScene();
  base.cars = {{circuitPoint(100), kRed, false, circuitLine(20)}, {circuitPoint(120), Qt::blue, true, circuitLine(25)}};
  base.startPosition = circuitPoint(150);
  // An empty list instead of none, so that the arrow case can swap in another empty list and
  // differ in nothing but the pointer.
  base.arrows = std::make_shared<std::vector<LapTrackRotationArrow>>();

  struct Case {
    const char* name;
    std::function<void(LapTrackMapScene&)> change;
    bool repaints;
  };
  // Trails and arrows count as changed when the list is another object, even with equal contents:
  // the new trail is again circuitLine(20), and both arrow lists are empty. Code that rebuilds an
  // equal list for each frame therefore causes a repaint each time.
  const Case cases[] = {
      {"nothing", [](LapTrackMapScene&) {}, false},
      {"a car moves", [](LapTrackMapScene& s) { s.cars[0].position = circuitPoint(101); }, true},
      {"a new trail list", [](LapTrackMapScene& s) { s.cars[0].trail = circuitLine(20); }, true},
      {"another base lap", [](LapTrackMapScene& s) { s.cars[0].emphasised = true; s.cars[1].emphasised = false; }, true},
      {"a car's colour", [](LapTrackMapScene& s) { s.cars[1].colour = Qt::green; }, true},
      {"the ring colour", [](LapTrackMapScene& s) { s.ringColour = Qt::white; }, true},
      {"the marker colour", [](LapTrackMapScene& s) { s.markerColour = Qt::yellow; }, true},
      {"the window colour", [](LapTrackMapScene& s) { s.windowColour = Qt::cyan; }, true},
      {"the start position", [](LapTrackMapScene& s) { s.startPosition = circuitPoint(160); }, true},
      {"the window", [](LapTrackMapScene& s) { s.windowStart = circuitPoint(10); }, true},
      {"a new arrow list", [](LapTrackMapScene& s) { s.arrows = std::make_shared<std::vector<LapTrackRotationArrow>>(); }, true},
      {"one car fewer", [](LapTrackMapScene& s) { s.cars.pop_back(); }, true},
  };
  for (const auto& c : cases) {
    // The copy shares the outline, trail and arrow pointers with the base, which is why the case
    // that changes nothing needs no repaint.
    LapTrackMapScene after = base;
    c.change(after);
    EXPECT_EQ(lapTrackMapNeedsRepaint(base, projection, after, projection), c.repaints) << c.name;
  }
  EXPECT_TRUE(lapTrackMapNeedsRepaint(base, projection, base, circuitProjection(15.3))) << "the camera moved";
}

// Frames drawn through a kept cache, each against the same scene drawn afresh: the first frame after a change
// paints straight through, the second makes the picture under the cars, the third draws that picture.
TEST(LapTrackMapPainter, FramesThroughTheCacheMatchFreshFramesWhateverChangesBetweenThem) {
  const auto projection = circuitProjection();
  LapTrackMapScene base = circuitScene();
  // The base scene fills in the optional parts as well, so that the cases below have something to
  // move, recolour or take away.
  base.cars = {{circuitPoint(100), kRed, false, circuitLine(20)}, {circuitPoint(120), Qt::blue, true, circuitLine(25, 3)}};
  base.startPosition = circuitPoint(150);
  base.sectorPositions = {circuitPoint(500), circuitPoint(1100)};
  base.windowStart = circuitPoint(200);
  base.windowEnd = circuitPoint(900);
  const auto apex = circuitPoint(1600);
  base.arrows = std::make_shared<std::vector<LapTrackRotationArrow>>(
      std::vector<LapTrackRotationArrow>{{apex.latitude, apex.longitude, 90, Qt::yellow}});

  // Passing a null cache gives the reference picture. The shift is applied to the painter before
  // the map is painted, so a cached picture must land where direct painting would put it.
  const auto frame = [](const LapTrackMapScene& scene, const MapProjection& view, LapTrackMapCache* cache,
                        QPointF shift) {
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(shift);
    paintLapTrackMap(painter, scene, view, cache);
    painter.end();
    return image;
  };

  struct Case {
    const char* name;
    std::function<void(LapTrackMapScene&)> change;
    // The view and shift apply only to the frames after the change; the frames before it use the
    // base projection and no shift.
    MapProjection view;
    QPointF shift;
  };
  const Case cases[] = {
      {"nothing", [](LapTrackMapScene&) {}, projection, {}},
      {"the cars move", [](LapTrackMapScene& s) { s.cars[0].position = circuitPoint(400); s.cars[1].position.reset(); },
       projection, {}},
      {"another base lap", [](LapTrackMapScene& s) { s.cars[0].emphasised = true; s.cars[1].emphasised = false; },
       projection, {}},
      {"a trail's colour", [](LapTrackMapScene& s) { s.cars[1].colour = Qt::green; }, projection, {}},
      {"a new trail list", [](LapTrackMapScene& s) { s.cars[0].trail = circuitLine(20, -4); }, projection, {}},
      {"one car fewer", [](LapTrackMapScene& s) { s.cars.pop_back(); }, projection, {}},
      {"the window", [](LapTrackMapScene& s) { s.windowEnd = circuitPoint(1300); }, projection, {}},
      {"the sectors", [](LapTrackMapScene& s) { s.sectorPositions.pop_back(); }, projection, {}},
      {"the start position", [](LapTrackMapScene& s) { s.startPosition = circuitPoint(700); }, projection, {}},
      {"the marker colour", [](LapTrackMapScene& s) { s.markerColour = Qt::yellow; }, projection, {}},
      {"a new arrow list", [](LapTrackMapScene& s) { s.arrows.reset(); }, projection, {}},
      {"the camera", [](LapTrackMapScene&) {}, circuitProjection(15.6), {}},
      {"a moved painter", [](LapTrackMapScene&) {}, projection, {12, -7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cache for each case keeps pictures made in an earlier case from hiding or causing a
    // mismatch.
    LapTrackMapCache cache;
    // Three equal frames bring the cache to the point where its picture is in use, so the change
    // meets a filled cache. A mismatch here ends the test, because comparing frames after the
    // change would then say little.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(base, projection, &cache, {}), frame(base, projection, nullptr, {}));
    LapTrackMapScene after = base;
    c.change(after);
    // Frame 0 would show a stale picture surviving the change; frames 1 and 2 would show a new
    // picture made or drawn wrongly.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(frame(after, c.view, &cache, c.shift), frame(after, c.view, nullptr, c.shift)) << "frame " << i;
    }
  }
}

TEST(LapTrackMapPainter, NearestIndexTakesTheFirstOfEqualDistances) {
  // The points at index 1 and 3 are the same, so from (9, 1) both are at squared distance 2 and
  // the lower index wins. From (5, 5) all four are at squared distance 50, which gives 0. An empty
  // list gives -1.
  const std::vector<QPointF> points{{0, 0}, {10, 0}, {0, 10}, {10, 0}};
  EXPECT_EQ(nearestProjectedIndex(points, {9, 1}), 1);
  EXPECT_EQ(nearestProjectedIndex(points, {5, 5}), 0);
  EXPECT_EQ(nearestProjectedIndex({}, {5, 5}), -1);
}

}  // namespace
}  // namespace quorvane::desktop
