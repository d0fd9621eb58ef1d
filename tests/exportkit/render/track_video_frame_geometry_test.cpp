/*
 * Checks the pure geometry and timing functions behind the compositor against worked numbers, with
 * no picture drawn. Footage is placed in the frame first, and what it leaves free becomes bars;
 * orientation matrices are reduced to a number from 1 to 8, which then drives the turning of the
 * picture and the fitting of camera tiles. The later tests cover rounding of times, fading of
 * dissolves and the size limit of the static raster. The tests share no state, so they can run in
 * whatever order.
 */
#include "exportkit/render/track_video_frame_geometry.h"

#include <gtest/gtest.h>

#include "exportkit/render/track_video_overlay_compositor.h"

namespace quorvane::exportkit {
namespace {

// Compares each component with a tolerance of 1e-9, since scaling and centring divide and may
// leave rounding errors in the last digits.
void expectRect(const QRectF& actual, const QRectF& expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
  EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
  EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
  EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

TEST(FrameGeometryTest, MainFootageIsCoveredOrLetterboxedThenZoomedAndPanned) {
  struct Case {
    const char* name;
    MainFootagePlacement placement;
    std::optional<QSizeF> footage;
    QRectF placed;
  };
  const QSizeF hd(1920, 1080);
  // Zoom grows the rectangle about the frame's centre, and pan then shifts it by a fraction of the
  // frame. Zoom 2 gives 3840 wide at x = -960; pan 0.4 adds 0.4 × 1920 = 768, so x = -192. The
  // shift stops at the overhang of 960, which is why pan -0.9 (-1728) ends at -1920.
  const Case cases[] = {
      {"4:3 footage is letterboxed", {hd}, QSizeF(1440, 1080), {240, 0, 1440, 1080}},
      {"an aspect within 0.01 covers", {hd}, QSizeF(1920, 1081), {0, 0, 1920, 1080}},
      {"no footage size covers", {hd}, std::nullopt, {0, 0, 1920, 1080}},
      {"zoom 2 and pan 0.4", {hd, 2.0, 0.4, 0.0}, std::nullopt, {-192, -540, 3840, 2160}},
      {"pan beyond the overhang is clamped", {hd, 2.0, -0.9, 0.9}, std::nullopt, {-1920, 0, 3840, 2160}},
      {"pan without overhang is ignored", {hd, 1.0, 0.3, 0.0}, QSizeF(1440, 1080), {240, 0, 1440, 1080}},
      {"zoom 0.5 acts as 1", {hd, 0.5}, std::nullopt, {0, 0, 1920, 1080}},
      {"zoom 12 acts as 8", {hd, 12.0}, std::nullopt, {-6720, -3780, 15360, 8640}},
      {"a degenerate footage size covers", {hd}, QSizeF(0, 1080), {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(placedBackgroundRect(c.placement, c.footage), c.placed);
  }
}

TEST(FrameGeometryTest, BarsAreTheUncoveredStripsOfAtLeastHalfAPixel) {
  const QRectF frame(0, 0, 1920, 1080);
  // Bars come in a fixed order, left before right and top before bottom, and the indexed checks
  // below rely on it.
  const auto side = barsAround({240, 0, 1440, 1080}, frame);
  ASSERT_EQ(side.size(), 2u);
  expectRect(side[0], {0, 0, 240, 1080});
  expectRect(side[1], {1680, 0, 240, 1080});
  const auto top = barsAround({0, 100, 1920, 880}, frame);
  ASSERT_EQ(top.size(), 2u);
  expectRect(top[0], {0, 0, 1920, 100});
  expectRect(top[1], {0, 980, 1920, 100});
  EXPECT_TRUE(barsAround({0.3, 0, 1919.7, 1080}, frame).empty());  // a 0.3 px bar is no bar
  // A picture wholly outside the frame leaves one bar, the entire frame, rather than four strips.
  const auto outside = barsAround({2000, 0, 100, 100}, frame);
  ASSERT_EQ(outside.size(), 1u);
  expectRect(outside[0], frame);
}

TEST(FrameGeometryTest, DisplayMatricesNameTheirOrientationAndPreparationTurnsThePicture) {
  struct Case {
    AffineTransform transform;
    int orientation;
  };
  // The translation does not matter: orientation 6 is found with an offset of 1080, the others
  // with none. The 0.999 entry shows that a matrix slightly off still counts as upright.
  const Case cases[] = {{{1, 0, 0, 1}, 1},  {{-1, 0, 0, -1}, 3}, {{0, 1, -1, 0, 1080, 0}, 6}, {{0, -1, 1, 0}, 8},
                        {{-1, 0, 0, 1}, 2}, {{1, 0, 0, -1}, 4},  {{0, 1, 1, 0}, 5},            {{0, -1, -1, 0}, 7},
                        {{0.999, 0, 0, 1}, 1}};
  for (const Case& c : cases) EXPECT_EQ(exifOrientation(c.transform), c.orientation);

  // Where the picture's top-left corner of a 40 × 20 picture ends up, and the prepared size.
  struct Prepared {
    int orientation;
    bool mirror;
    int turns;
    QPointF topLeftGoesTo;
    QSizeF size;
  };
  // The steps apply in the order orientation, mirror, turns. For {6, true, 1} the corner goes to
  // (20, 0) in a 20 × 40 picture, the mirror moves it to (0, 0), and the clockwise turn to (40, 0)
  // in a 40 × 20 one.
  const Prepared prepared[] = {
      {1, false, 0, {0, 0}, {40, 20}},  {6, false, 0, {20, 0}, {20, 40}}, {8, false, 0, {0, 40}, {20, 40}},
      {3, false, 0, {40, 20}, {40, 20}}, {1, true, 0, {40, 0}, {40, 20}},  {1, false, 1, {20, 0}, {20, 40}},
      {1, false, 2, {40, 20}, {40, 20}}, {1, false, -1, {0, 40}, {20, 40}}, {6, true, 1, {40, 0}, {40, 20}},
      {5, false, 0, {0, 0}, {20, 40}},   {7, false, 0, {20, 40}, {20, 40}},
  };
  for (const Prepared& p : prepared) {
    SCOPED_TRACE(::testing::Message() << p.orientation << " mirror " << p.mirror << " turns " << p.turns);
    const FootagePreparation result = prepareFootage(40, 20, p.orientation, p.mirror, p.turns);
    EXPECT_EQ(result.size, p.size);
    EXPECT_EQ(result.transform.map(QPointF(0, 0)), p.topLeftGoesTo);
    // The turned picture must start at the origin again; a rotation without its matching
    // translation would land at negative coordinates.
    EXPECT_EQ(result.transform.mapRect(QRectF(0, 0, 40, 20)), QRectF(QPointF(0, 0), p.size));
  }
}

TEST(FrameGeometryTest, CameraTilesPlaceTheirFootageAndGetABackdropOnlyWhenStyled) {
  TrackVideoCameraCompositionSource source;
  source.rect = {100, 50, 320, 180};
  // 1440 × 1080 footage contained in a 16:9 tile, a 90° clip swapped before fitting.
  source.fit = TrackVideoCameraOverlayFit::contain;
  expectRect(cameraDraw(source, 1440, 1080).placedRect, {140, 50, 240, 180});
  source.fit = TrackVideoCameraOverlayFit::cover;
  // Cover scales by 320 / 1440, giving 320 × 240, and the 60 extra rows are split evenly above and
  // below the tile.
  expectRect(cameraDraw(source, 1440, 1080).placedRect, {100, 50 - 30, 320, 240});
  source.preferredTransform = {0, 1, -1, 0, 1080, 0};
  const CameraDraw sideways = cameraDraw(source, 1920, 1080);
  EXPECT_EQ(sideways.orientation, 6);
  expectRect(sideways.placedRect, {100, 50 - (568.888888888889 - 180) / 2, 320, 568.888888888889});
  source.rotationQuarterTurns = 5;  // a sideways picture turned once more stands the other way again
  const CameraDraw turned = cameraDraw(source, 1920, 1080);
  EXPECT_EQ(turned.quarterTurns, 1);
  expectRect(turned.placedRect, {100, 50, 320, 180});
  expectRect(turned.clip, source.rect);
  // Footage of no size has no aspect to fit, so it takes the whole tile.
  EXPECT_EQ(cameraDraw(source, 0, 0).placedRect, source.rect);

  struct Backdrop {
    TrackVideoOverlayWidgetBackground background;
    std::optional<double> opacity;
  };
  // Without the third value the opacity must reach 0.75 to give a backdrop; with it, 0.74 is
  // enough. A background switched off gives none.
  const Backdrop backdrops[] = {
      {{true, 0.74, std::nullopt}, std::nullopt},
      {{true, 0.75, std::nullopt}, 0.75},
      {{true, 0.74, 0.1}, 0.74},
      {{false, 0.9, 0.1}, std::nullopt},
  };
  for (const Backdrop& b : backdrops) EXPECT_EQ(cameraBackdropOpacity(b.background), b.opacity);
}

TEST(FrameGeometryTest, FrameTimesRoundToMillisecondsAndDissolvesFadeOverTheirSpan) {
  // 124995 / 10,000,000 s is 12.4995 ms and rounds down, while exactly 12.5 ms rounds up to 13.
  // Times before the origin and invalid times become 0.
  EXPECT_EQ(compositionMilliseconds(MediaTime{124995, 10'000'000}), 12);
  EXPECT_EQ(compositionMilliseconds(MediaTime{125, 10'000}), 13);
  EXPECT_EQ(compositionMilliseconds(MediaTime::milliseconds(5), MediaTime::milliseconds(10)), 0);
  EXPECT_EQ(compositionMilliseconds(MediaTime::invalid()), 0);
  EXPECT_EQ(compositionMilliseconds(MediaTime{1001, 30000}), 33);

  struct Case {
    std::int64_t start, duration, at;
    std::optional<double> opacity;
  };
  // Opacity falls from 1 to 0 over the span: started at -200 for 500 ms, it is 1 - 200 / 500 = 0.6
  // at time 0. The end is exclusive, so 300 has no value, and neither has a span of zero length.
  const Case cases[] = {{-200, 500, 0, 0.6},   {-200, 500, 300, std::nullopt}, {0, 1000, 250, 0.75},
                        {0, 0, 0, std::nullopt}, {100, 500, 99, std::nullopt},  {100, 500, 100, 1.0}};
  for (const Case& c : cases) {
    const auto opacity = dissolveOpacity(c.start, c.duration, c.at);
    ASSERT_EQ(opacity.has_value(), c.opacity.has_value()) << c.start << " " << c.at;
    if (opacity) EXPECT_NEAR(*opacity, *c.opacity, 1e-12);
  }
}

TEST(FrameGeometryTest, TheStaticRasterIsCappedAt1920PixelsOnItsLongerSide) {
  EXPECT_EQ(staticOverlayRasterSize({3840, 2160}), QSize(1920, 1080));
  EXPECT_EQ(staticOverlayRasterSize({1000, 3000}), QSize(640, 1920));
  EXPECT_EQ(staticOverlayRasterSize({1920, 1080}), QSize(1920, 1080));
  // Scaling 8192 to 1920 would shrink the height of 2 to about 0.47; the result is held at 2
  // instead.
  EXPECT_EQ(staticOverlayRasterSize({8192, 2}), QSize(1920, 2));
}

}  // namespace
}  // namespace quorvane::exportkit
