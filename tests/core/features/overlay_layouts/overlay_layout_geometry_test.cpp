/*
 * Exercises the pure layout rules that turn stored widget data into pixels, framing, draw order
 * and intro timing. Placements are fractions of the picture, with x and y at the top left corner,
 * or a formula that derives the box from the widget type and picture size. Most tests build
 * widgets by hand and compare plain results. The default layouts are different: they live in
 * process-wide state that the tests replace, so those tests run in a fixture that resets it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/features/overlay_layouts/domain/built_in_video_overlay_layout.h"
#include "core/features/overlay_layouts/domain/camera_tile_footage_fit.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/features/overlay_layouts/domain/intro_title_timeline.h"
#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"

namespace quorvane::overlay_layouts {
namespace {

void expectRect(const OverlayRect& r, double left, double top, double width, double height) {
  EXPECT_NEAR(r.left, left, 1e-9);
  EXPECT_NEAR(r.top, top, 1e-9);
  EXPECT_NEAR(r.width, width, 1e-9);
  EXPECT_NEAR(r.height, height, 1e-9);
}

// Fields not set here keep their defaults, so a test that depends on visibility, channel or config
// sets it on the returned widget.
SessionVideoLayoutWidget at(OverlayWidgetType type, double x, double y, double w, double h, std::int64_t z = 0) {
  SessionVideoLayoutWidget widget;
  widget.type = type;
  widget.placement = OverlayBoundsPlacement{x, y, w, h};
  widget.zIndex = z;
  return widget;
}

TEST(OverlayWidgetGeometryTest, RectanglesAndAspectFitting) {
  // Both formula boxes are centred across the picture: (1920 - 729.6) / 2 = 595.2 and (1920 - 606)
  // / 2 = 657. The panel has stored bounds instead, which are simply multiplied by the picture
  // size.
  expectRect(formulaWidgetRect(OverlayWidgetType::topTimingPill, 1920, 1080), 595.2, 26.88, 729.6, 92.16);
  expectRect(formulaWidgetRect(OverlayWidgetType::sectorStatus, 1920, 1080), 657, 77, 606, 84);
  expectRect(resolveWidgetRect(at(OverlayWidgetType::panel, 0.5, 0.5, 0.25, 0.25), 1920, 1080), 960, 540, 480, 270);
  const auto route = materializeFormulaPlacement(OverlayWidgetType::routeMap, 1080, 1920);
  EXPECT_NEAR(route.x, 0.84, 1e-12);
  EXPECT_NEAR(route.height, 0.28, 1e-12);

  // On a 16:9 picture this box is 0.25 * 16 by 0.5 * 9, too tall for 16:9. The width stays, the
  // height shrinks to 0.25, and the box is centred in its old space: y = 0.1 + (0.5 - 0.25) / 2 =
  // 0.225.
  const auto fitted = fitBoundsInsideToAspect({0.1, 0.1, 0.25, 0.5}, 16.0 / 9.0, 16.0 / 9.0);
  EXPECT_NEAR(fitted.x, 0.1, 1e-12);
  EXPECT_NEAR(fitted.y, 0.225, 1e-12);
  EXPECT_NEAR(fitted.width, 0.25, 1e-12);
  EXPECT_NEAR(fitted.height, 0.25, 1e-12);
  const OverlayBoundsPlacement already{0.1, 0.1, 0.25, 0.25};
  // Exact equality matters here: a box that already fits comes back without rounding noise, so
  // fitting it again cannot make it drift. A ratio of 0 also returns the box as it was.
  EXPECT_EQ(fitBoundsInsideToAspect(already, 16.0 / 9.0, 16.0 / 9.0), already);
  EXPECT_EQ(fitBoundsInsideToAspect(already, 0, 16.0 / 9.0), already);
}

TEST(OverlayWidgetGeometryTest, TextInkTables) {
  struct Case {
    std::u16string text;
    OverlayInk value;
  };
  // The tallest and deepest character decides the pair for the whole text: parentheses raise 0.73
  // to 0.84, and the g in "kg" adds 0.18. The accented letter gets the largest pair of all, while
  // empty text measures like plain digits rather than zero.
  const Case cases[] = {{u"-12.5", {0.73, 0.0}}, {u"1(2)", {0.84, 0.12}}, {u"kg", {0.73, 0.18}},
                        {u"\u00e9", {1.0, 0.22}}, {u"\u00b5s", {0.73, 0.18}}, {u"90\u00b0", {0.73, 0.0}}, {u"", {0.73, 0.0}}};
  for (const auto& c : cases) EXPECT_EQ(overlayValueTextInk(c.text), c.value);
  EXPECT_EQ(overlayLabelTextInk(u"SPEED"), (OverlayInk{0.7, 0.0}));
  EXPECT_EQ(overlayLabelTextInk(u"A|B"), (OverlayInk{0.85, 0.2}));
  EXPECT_EQ(overlayLabelTextInk(u"QUAL"), (OverlayInk{0.7, 0.13}));
  const auto flat = metricReadoutLayout({0, 0, 100, 0}, true, true, {0.73, 0.18});
  EXPECT_EQ(flat.valueSize, 0.0);
  EXPECT_EQ(flat.maxWidth, 100.0);
}

TEST(OverlayWidgetGeometryTest, ChaseMapLabelsAndLiftedChrome) {
  const double ref = 1920;
  EXPECT_NEAR(mapboxChaseCornerLabelScale(formulaWidgetRect(OverlayWidgetType::mapboxChaseMap, 1920, 1080), 1920, 1080),
              ref / 960, 1e-12);
  const auto formula = formulaWidgetRect(OverlayWidgetType::mapboxChaseMap, 1920, 1080);
  // The label scale follows the box size in coarse steps: a fifth of the formula size is 3.2
  // sixteenths and yields 3/16 = 0.1875. The one-pixel box below shows the lower bound of 1/16, so
  // labels never shrink to nothing.
  EXPECT_NEAR(mapboxChaseCornerLabelScale({0, 0, formula.width / 5, formula.height / 5}, 1920, 1080),
              ref / 960 * 0.1875, 1e-12);
  EXPECT_NEAR(mapboxChaseCornerLabelScale({0, 0, 1, 1}, 1920, 1080), ref / 960 * 0.0625, 1e-12);

  // All z-indexes are equal, so list order decides what lies above the map. Lifting spreads from
  // widget to widget: the gauge ends at 0.65 and the panel starts at 0.66, so the two meet only
  // because boxes are grown before the overlap check. The watermark touches neither and stays
  // where it is.
  const std::vector<SessionVideoLayoutWidget> widgets = {
      at(OverlayWidgetType::metricValue, 0.3, 0.3, 0.1, 0.1),     // below the map: not lifted
      at(OverlayWidgetType::mapboxChaseMap, 0.2, 0.2, 0.4, 0.4),
      at(OverlayWidgetType::speedGauge, 0.55, 0.55, 0.1, 0.1),    // grown box reaches the map
      at(OverlayWidgetType::panel, 0.66, 0.6, 0.1, 0.1),         // overlaps only the lifted gauge
      at(OverlayWidgetType::watermark, 0.9, 0.9, 0.05, 0.05),
  };
  EXPECT_EQ(chromeLiftedAboveValuePassWidgets(widgets, 1920, 1080), (std::set<std::size_t>{2, 3}));
}

TEST(CameraTileFootageFitTest, AWholePictureInItsOwnBoxPansOnlyAsFarAsItsZoomCovers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    CameraTileFraming stored;
    CameraTileFraming drawn;
  };
  // The zoom is brought into 1 to 8 before the pan limit is worked out from it. Zoom 12 therefore
  // becomes 8 and allows a pan of (8 - 1) / 2 = 3.5, which cuts 4 down to 3.5. An infinite pan
  // becomes 0, not the limit of 1 that zoom 3 would allow.
  const std::vector<Case> cases{
      {"neutral", {0, 0, 1}, {0, 0, 1}},
      {"no pan at zoom 1", {0.3, -0.2, 1}, {0, 0, 1}},
      {"zoom below 1 is 1", {0.3, 0, 0.5}, {0, 0, 1}},
      {"within the limit", {0.2, -0.4, 2}, {0.2, -0.4, 2}},
      {"pan held at (zoom - 1) / 2", {0.6, -0.9, 2}, {0.5, -0.5, 2}},
      {"zoom 8", {-5, 3.5, 8}, {-3.5, 3.5, 8}},
      {"zoom above 8 is 8", {4, 0, 12}, {3.5, 0, 8}},
      {"a pan that is not a number is 0", {nan, inf, 3}, {0, 0, 3}},
      {"a zoom that is not a number is 1", {0.2, 0.2, nan}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(framedPictureFraming(c.stored), c.drawn);
  }
}

TEST(CameraTileFootageFitTest, ExtentsPanLimitsAndZoomSteps) {
  // To cover a square tile, 16:9 footage is 1.778 tiles wide and 1 tile high at zoom 1, so twice
  // that at zoom 2. The pan limit is half of what sticks out: (3.556 - 1) / 2 = 1.278 across and
  // (2 - 1) / 2 = 0.5 down.
  const auto cover = *CameraTileFootageFit::measure(CameraOverlayFit::cover, 0, 500, 500, 1920, 1080);
  auto [ex, ey] = cover.extentAt(2);
  EXPECT_NEAR(ex, 3.556, 1e-3);
  EXPECT_NEAR(ey, 2.0, 1e-12);
  auto [lx, ly] = cover.panLimitAt(2);
  EXPECT_NEAR(lx, 1.278, 1e-3);
  EXPECT_NEAR(ly, 0.5, 1e-12);
  // One quarter turn swaps the footage sides, so the overhang moves from the width to the height.
  EXPECT_NEAR(CameraTileFootageFit::measure(CameraOverlayFit::cover, 1, 500, 500, 1920, 1080)->extentAt(1).second,
              1.778, 1e-3);
  const auto contain = *CameraTileFootageFit::measure(CameraOverlayFit::contain, 0, 500, 500, 1920, 1080);
  EXPECT_EQ(contain.panLimitAt(1), (std::pair{0.0, 0.0}));
  // Contained footage is 0.5625 tiles high and has no room to pan until zooming makes it outgrow
  // the tile: 2 * 0.5625 = 1.125, leaving 0.125 / 2 = 0.0625.
  EXPECT_NEAR(contain.panLimitAt(2).second, 0.0625, 1e-12);

  EXPECT_FALSE(CameraTileFootageFit::measure(CameraOverlayFit::cover, 0, 500, 500, 1920, 0));
  // Without a measured fit there is no limit to hold the pan to, so the zoom changes and the pan
  // is left alone.
  EXPECT_EQ(stepCameraTileZoom({0.7, 0, 2}, std::nullopt, 2), (CameraTileFraming{0.7, 0, 4}));
  const auto out = cover.zoom({0.4, 0, 2}, 0.5);  // pan 0.2 before clamping, limit 0.389 at zoom 1
  EXPECT_NEAR(out.panX, 0.2, 1e-12);
  EXPECT_EQ(out.zoomScale, 1.0);
  EXPECT_EQ(cover.zoom({0, 0, 6}, 2).zoomScale, 8.0);
  // The pan scales by the zoom change that really happens. A factor of 0.25 asks for zoom 0.5,
  // which is held at 1, so the pan halves to 0.2 and 0.1; the height has no overhang at zoom 1,
  // which turns 0.1 into 0.
  EXPECT_EQ(cover.zoom({0.4, 0.2, 2}, 0.25), (CameraTileFraming{0.2, 0, 1}));
}

// Resetting before and after each test keeps an installed default from leaking into the next one,
// whatever order they run in.
class DefaultLayoutsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDefaultVideoOverlayLayoutsForTesting(); }
  void TearDown() override { resetDefaultVideoOverlayLayoutsForTesting(); }
};

TEST_F(DefaultLayoutsTest, InstallingAndEquivalence) {
  const auto landscape = defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::landscape);
  EXPECT_EQ(landscape->id, "default");
  const auto portrait = defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait);
  EXPECT_EQ(portrait->orientation, VideoOverlayLayoutOrientation::portrait);
  EXPECT_EQ(portrait, defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait));
  EXPECT_TRUE(isDefaultEquivalent(*landscape));

  auto widgets = landscape->widgets;
  widgets[0].background.opacity = 0.5;
  EXPECT_FALSE(isDefaultEquivalent(*landscape->copyWith({.widgets = widgets})));
  auto kept = std::make_shared<SessionVideoLayoutDocument>(*landscape);
  // Equivalence is stricter than ==: a widget kept without being decoded breaks it, although both
  // documents still compare equal.
  kept->undecodedWidgets.push_back(Json{{"type", "x"}});
  EXPECT_FALSE(isDefaultEquivalent(*kept));
  EXPECT_EQ(*kept, *landscape);  // the kept object does not count for equality

  applyResolvedDefaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait, landscape->copyWith({.id = "p"}));
  EXPECT_EQ(defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait)->id, "default");
  EXPECT_TRUE(isDefaultEquivalent(*landscape));

  // Installing a changed landscape default moves the yardstick: the built-in layout stops being
  // equivalent, and the newly installed one takes its place.
  applyResolvedDefaultVideoOverlayLayout(landscape->copyWith({.widgets = widgets}));
  EXPECT_FALSE(isDefaultEquivalent(*builtInDefaultVideoOverlayLayout()));
  EXPECT_TRUE(isDefaultEquivalent(*defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::landscape)));

  EXPECT_FALSE(BuiltInVideoOverlayLayout::isBuiltInId(std::nullopt));
  EXPECT_FALSE(BuiltInVideoOverlayLayout::isBuiltInId(""));
  EXPECT_FALSE(BuiltInVideoOverlayLayout::isBuiltInId("Builtin:x"));
  EXPECT_TRUE(BuiltInVideoOverlayLayout::isBuiltInId("builtin:"));
}

TEST(OverlayLayoutDocumentTest, DrawOrderChannelsAndEquality) {
  SessionVideoLayoutDocument d;
  auto gauge = at(OverlayWidgetType::speedGauge, 0, 0, 0.1, 0.1, 0);
  auto camera = at(OverlayWidgetType::camera, 0, 0, 0.1, 0.1, 10);
  auto a = at(OverlayWidgetType::metricValue, 0, 0, 0.1, 0.1, 1);
  a.channelId = "recorded.altitude";
  auto b = a;
  auto hidden = a;
  hidden.visible = false;
  hidden.channelId = "recorded.heading";
  auto blank = a;
  blank.channelId = "";
  // The camera comes first in draw order despite z-index 10, so the overlays end up on top of it.
  // The rest sort by z-index, and the four equal ones keep their list order. The hidden widget,
  // the empty channel and the repeated channel add nothing to the channel ids.
  d.widgets = {a, gauge, camera, b, hidden, blank};
  EXPECT_EQ(widgetIndexesInDrawOrder(d), (std::vector<std::size_t>{2, 1, 0, 3, 4, 5}));
  EXPECT_EQ(visibleWidgetIndexesInZOrder(d), (std::vector<std::size_t>{2, 1, 0, 3, 5}));
  EXPECT_EQ(overlayChannelIds(d), (std::vector<std::string>{"recorded.altitude"}));

  // Quarter turns compare modulo 4, so 5 equals 1, and the hash has to agree with that or equal
  // documents would land in different buckets.
  auto turned = d.copyWith({.mainCameraRotationQuarterTurns = 5});
  auto once = d.copyWith({.mainCameraRotationQuarterTurns = 1});
  EXPECT_EQ(*turned, *once);
  EXPECT_EQ(hashValue(*turned), hashValue(*once));
  auto extra = a;
  extra.extraFields = Json{{"k", 1}};
  EXPECT_EQ(extra, a);
  auto formula = a;
  formula.placement = OverlayFormulaPlacement{};
  EXPECT_NE(formula, a);
}

TEST(IntroTitleTimelineTest, ChoicesAndDurations) {
  // Durations are held between 1 and 15 seconds, so 0 gives 1000 ms and 16 gives 15000 ms.
  for (auto [seconds, ms] : {std::pair{0, 1000}, {1, 1000}, {15, 15000}, {16, 15000}}) {
    IntroTitleOverlayConfig config;
    config.durationSeconds = seconds;
    EXPECT_EQ(introTitleDurationMs(config), ms);
  }
  std::vector<SessionVideoLayoutWidget> widgets = {at(OverlayWidgetType::panel, 0, 0, 0.1, 0.1, 4)};
  auto [inserted, withIntro] = applyIntroTitleChoice(widgets, true);
  EXPECT_EQ(inserted, IntroTitleChoiceOutcome::inserted);
  ASSERT_EQ(withIntro.size(), 2u);
  EXPECT_EQ(withIntro[1].zIndex, 5);
  EXPECT_EQ(applyIntroTitleChoice(withIntro, true).first, IntroTitleChoiceOutcome::unchanged);
  // Hiding leaves the widget in the list. That is why the later choice reports shown rather than
  // inserted, and why the title returns with its old placement.
  auto [hidden, withoutIntro] = applyIntroTitleChoice(withIntro, false);
  EXPECT_EQ(hidden, IntroTitleChoiceOutcome::hidden);
  EXPECT_EQ(applyIntroTitleChoice(withoutIntro, false).first, IntroTitleChoiceOutcome::unchanged);
  SessionVideoLayoutDocument d;
  d.widgets = withoutIntro;
  EXPECT_FALSE(layoutHasVisibleIntroTitle(d));
  EXPECT_EQ(introTimelineBakeWindowMs(d), std::nullopt);
  EXPECT_EQ(layoutIntroTitleSeconds(d), 5);
  auto [shown, again] = applyIntroTitleChoice(withoutIntro, true);
  EXPECT_EQ(shown, IntroTitleChoiceOutcome::shown);
  EXPECT_EQ(again[1].placement, withIntro[1].placement);
  EXPECT_EQ(applyIntroTitleChoice(again, std::nullopt).first, IntroTitleChoiceOutcome::unchanged);
}

}  // namespace
}  // namespace quorvane::overlay_layouts
