/*
 * Pins how loosely typed QVariant maps turn into stage values: a window and a placement each parse
 * to an optional, and a list of placements goes through the stage's own reader. The tests build a
 * map, parse it, then compare the whole optional or its fields. A missing or mistyped required
 * entry refuses the value, while a mistyped fit, mirror or zoom only falls back to its default.
 * Two small builders supply the maps, and the tests share no state.
 */
#include "exportkit/stage/track_composited_stage_window.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <cmath>
#include <limits>

#include "exportkit/stage/track_composited_stage.h"

namespace quorvane::exportkit {
namespace {

// An invalid QVariant leaves its key out of the map, so a case can test an absent key apart from a
// key with a bad value. For example, passing a default-constructed QVariant as the last argument
// gives a map of three keys.
QVariantMap window(const QVariant& path, const QVariant& readStart, const QVariant& readEnd,
                   const QVariant& compositionStart) {
  QVariantMap map;
  if (path.isValid()) map.insert("path", path);
  if (readStart.isValid()) map.insert("readStartMs", readStart);
  if (readEnd.isValid()) map.insert("readEndMs", readEnd);
  if (compositionStart.isValid()) map.insert("compositionStartMs", compositionStart);
  return map;
}

// Applies no limits to the numbers, so cases can pass zero or negative sizes and positions outside
// the 0 to 1 range.
QVariantMap rect(double x, double y, double width, double height) {
  return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

TEST(CompositedStageWindowTest, ParsesOnlyWindowsWithEveryKeyAndAForwardRange) {
  struct Case {
    const char* name;
    QVariantMap map;
    std::optional<TrackCompositedStageWindow> expected;
  };
  const QVariant none;
  // Fractions are cut, not rounded: 1500.9 becomes 1500 and 0.7 becomes 0. The end must lie
  // strictly after the start, so 1000 to 1000 is refused. The 5'000'000'000 case is beyond the
  // 32-bit range and fails if any step narrows the value. The string "0" is refused although
  // QVariant could convert it, so the parser has to look at the stored type. NaN has no integer
  // part and must be caught before a cast.
  const Case cases[] = {
      {"all four", window("a.mp4", 0, 1000, 500), TrackCompositedStageWindow{"a.mp4", 0, 1000, 500}},
      {"floats keep their integer parts", window("a.mp4", 1500.9, 2000.2, 0.7),
       TrackCompositedStageWindow{"a.mp4", 1500, 2000, 0}},
      {"64-bit numbers", window("a.mp4", qint64(5'000'000'000), qint64(6'000'000'000), qint64(0)),
       TrackCompositedStageWindow{"a.mp4", 5'000'000'000, 6'000'000'000, 0}},
      {"empty range", window("a.mp4", 1000, 1000, 0), std::nullopt},
      {"backward range", window("a.mp4", 2000, 1000, 0), std::nullopt},
      {"negative read start", window("a.mp4", -1, 1000, 0), std::nullopt},
      {"negative composition start", window("a.mp4", 0, 1000, -5), std::nullopt},
      {"no composition start", window("a.mp4", 0, 1000, none), std::nullopt},
      {"empty path", window("", 0, 1000, 0), std::nullopt},
      {"path not a string", window(7, 0, 1000, 0), std::nullopt},
      {"number as a string", window("a.mp4", "0", 1000, 0), std::nullopt},
      {"NaN", window("a.mp4", std::nan(""), 1000, 0), std::nullopt},
      {"empty map", QVariantMap{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional equals only another empty one, so this single comparison covers both
    // refusal and the parsed numbers.
    EXPECT_EQ(TrackCompositedStageWindow::parse(c.map), c.expected);
  }
}

TEST(CompositedStagePlacementTest, AKeyAndAPositiveRectAreRequiredAndEverythingElseDefaults) {
  const auto bare = TrackCompositedStagePlacement::parse({{"key", "cam"}, {"rect", rect(0, 0, 0.25, 0.5)}});
  // Stops the test here on a refusal, because reading through an empty optional below would be
  // undefined.
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->key, "cam");
  EXPECT_EQ(bare->rect.width, 0.25);
  EXPECT_EQ(bare->rect.height, 0.5);
  EXPECT_EQ(bare->rect.x, 0.0);
  EXPECT_EQ(bare->rect.y, 0.0);
  EXPECT_EQ(bare->fit, TrackVideoCameraOverlayFit::cover);
  EXPECT_FALSE(bare->mirror);
  EXPECT_EQ(bare->quarterTurns, 0);
  // The defaults amount to no change of the picture: zoom 1, no turns, no pan and no mirroring.
  EXPECT_EQ(bare->zoom, 1.0);
  EXPECT_EQ(bare->panX, 0.0);
  EXPECT_EQ(bare->panY, 0.0);

  struct Refused {
    const char* name;
    QVariantMap map;
  };
  // A rect has to be a map with a width and height above zero; four numbers in a list do not
  // count. An empty key is refused just like an absent one.
  const Refused refused[] = {
      {"no rect", {{"key", "cam"}}},
      {"rect not a map", {{"key", "cam"}, {"rect", QVariantList{0, 0, 1, 1}}}},
      {"zero width", {{"key", "cam"}, {"rect", rect(0, 0, 0, 0.5)}}},
      {"negative height", {{"key", "cam"}, {"rect", rect(0, 0, 0.5, -0.1)}}},
      {"empty key", {{"key", ""}, {"rect", rect(0, 0, 0.5, 0.5)}}},
      {"no key", {{"rect", rect(0, 0, 0.5, 0.5)}}},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(TrackCompositedStagePlacement::parse(c.map));
  }
}

TEST(CompositedStagePlacementTest, KeepsTurnsZoomAndPanAsGivenAndReadsOnlyTheirKinds) {
  struct Case {
    const char* name;
    QVariantMap extra;
    TrackVideoCameraOverlayFit fit;
    bool mirror;
    std::int64_t turns;
    double zoom;
    double panX;
  };
  // Fit is matched by exact text, so "Contain" and "fill" both end up as cover. Turns are cut to
  // an integer, 7.6 giving 7, but not reduced to 0 to 3: -1 and 7 come through as they are, and
  // whoever uses them must cope with that. Zoom is not clamped and may be stored as an integer, as
  // with 20, but not as text.
  const Case cases[] = {
      {"contain", {{"fit", "contain"}}, TrackVideoCameraOverlayFit::contain, false, 0, 1.0, 0.0},
      {"Contain is not contain", {{"fit", "Contain"}}, TrackVideoCameraOverlayFit::cover, false, 0, 1.0, 0.0},
      {"fill", {{"fit", "fill"}}, TrackVideoCameraOverlayFit::cover, false, 0, 1.0, 0.0},
      {"fit as a number", {{"fit", 1}}, TrackVideoCameraOverlayFit::cover, false, 0, 1.0, 0.0},
      {"mirror", {{"mirror", true}}, TrackVideoCameraOverlayFit::cover, true, 0, 1.0, 0.0},
      {"mirror as a string", {{"mirror", "true"}}, TrackVideoCameraOverlayFit::cover, false, 0, 1.0, 0.0},
      {"small zoom kept", {{"zoom", 0.5}}, TrackVideoCameraOverlayFit::cover, false, 0, 0.5, 0.0},
      {"large zoom kept", {{"zoom", 20}}, TrackVideoCameraOverlayFit::cover, false, 0, 20.0, 0.0},
      {"zoom as a string", {{"zoom", "2"}}, TrackVideoCameraOverlayFit::cover, false, 0, 1.0, 0.0},
      {"minus one turn kept", {{"rotationQuarterTurns", -1}}, TrackVideoCameraOverlayFit::cover, false, -1, 1.0, 0.0},
      {"seven turns kept", {{"rotationQuarterTurns", 7.6}}, TrackVideoCameraOverlayFit::cover, false, 7, 1.0, 0.0},
      {"pan kept", {{"panX", -3.5}}, TrackVideoCameraOverlayFit::cover, false, 0, 1.0, -3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base map is valid by itself, so a bad extra entry has to fall back to its default
    // instead of refusing the placement. Its position, -0.2 and 1.5, lies partly or wholly outside
    // the unit square and has to survive unclamped.
    QVariantMap map{{"key", "cam"}, {"rect", rect(-0.2, 1.5, 0.5, 0.5)}};
    for (auto it = c.extra.begin(); it != c.extra.end(); ++it) map.insert(it.key(), it.value());
    const auto placement = TrackCompositedStagePlacement::parse(map);
    ASSERT_TRUE(placement);
    // Exact comparison of doubles works here because the value is passed through with no
    // arithmetic on it.
    EXPECT_EQ(placement->rect.x, -0.2);
    EXPECT_EQ(placement->rect.y, 1.5);
    EXPECT_EQ(placement->fit, c.fit);
    EXPECT_EQ(placement->mirror, c.mirror);
    EXPECT_EQ(placement->quarterTurns, c.turns);
    EXPECT_EQ(placement->zoom, c.zoom);
    EXPECT_EQ(placement->panX, c.panX);
  }
}

TEST(CompositedStagePlacementTest, EqualityComparesNumbersSoANanZoomEqualsNothing) {
  const QVariantMap map{{"key", "cam"}, {"rect", rect(0, 0, 0.5, 0.5)}, {"zoom", 2.0}};
  // Parses twice to compare two separate objects, so equality has to come from their contents.
  EXPECT_EQ(TrackCompositedStagePlacement::parse(map), TrackCompositedStagePlacement::parse(map));
  QVariantMap moved = map;
  moved.insert("rect", rect(0.1, 0, 0.5, 0.5));
  EXPECT_NE(TrackCompositedStagePlacement::parse(map), TrackCompositedStagePlacement::parse(moved));
  QVariantMap nan = map;
  nan.insert("zoom", std::numeric_limits<double>::quiet_NaN());
  const auto withNan = TrackCompositedStagePlacement::parse(nan);
  ASSERT_TRUE(withNan);
  // NaN is unequal even to itself, so an equality that compared bytes or took a shortcut on the
  // same address would fail here. Code that uses equality to detect a change will see such a
  // placement as changed every time.
  EXPECT_FALSE(*withNan == *withNan);
}

TEST(CompositedStagePlacementTest, AListKeepsTheValidPlacementsInOrderAndAnythingElseGivesNone) {
  const QVariantMap first{{"key", "a"}, {"rect", rect(0, 0, 0.5, 0.5)}};
  const QVariantMap keyless{{"rect", rect(0, 0, 0.5, 0.5)}};
  const QVariantMap third{{"key", "c"}, {"rect", rect(0.5, 0.5, 0.5, 0.5)}};
  // A map that fails to parse costs only its own entry: the keyless one drops out, and "a" and "c"
  // close up in their original order.
  const auto kept = TrackCompositedStage::placements(QVariantList{first, keyless, third});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].key, "a");
  EXPECT_EQ(kept[1].key, "c");

  // Keys are not made unique, so a repeated placement stays in the list twice.
  const auto twice = TrackCompositedStage::placements(QVariantList{first, first});
  EXPECT_EQ(twice.size(), 2u);

  struct Empty {
    const char* name;
    QVariant value;
  };
  // An element that is not a map voids the whole list, even though the first entry here is valid.
  // A single map is not treated as a list of one.
  const Empty empties[] = {
      {"absent", QVariant()},
      {"a single map", first},
      {"a list holding a string", QVariantList{first, "b"}},
      {"a string", "a"},
  };
  for (const Empty& c : empties) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(TrackCompositedStage::placements(c.value).empty());
  }
}

}  // namespace
}  // namespace quorvane::exportkit
