/*
 * Checks how camera footage becomes tiles over a session video, how a person pans and zooms it,
 * and what is painted or written over it. The first tests feed a small layout and a source of
 * lookup callbacks to free functions and compare plain values. The interaction tests send mouse
 * events to real widgets whose editor records each save and holds its answer open, so a test can
 * look at the framing before the save ends, then let it succeed or fail. A dragged framing is
 * shown at once and is given up when the save fails or when the stored framing arrives through new
 * inputs.
 */
#include "desktop/features/session_video/session_video_camera_tile_layer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <map>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/overlay_layout_widgets.h"

namespace quorvane::desktop {
namespace {

using overlay_layouts::CameraOverlayFit;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using overlay_layouts::SessionVideoLayoutDocumentPtr;
using testing::overlayWidgetAt;

// Widgets: 0 speed gauge, 1 camera (group a), 2 camera (group b, no file), 3 hidden camera (group c),
// 4 camera without a group.
SessionVideoLayoutDocumentPtr layoutWithCameras() {
  // Slots are indexes into this list, so the order matters: the group map and the expected slot
  // numbers in the tests rely on it.
  auto layout = std::make_shared<SessionVideoLayoutDocument>();
  layout->widgets = {
      overlayWidgetAt(OverlayWidgetType::watermark, 3, {0.0, 0.0, 0.2, 0.2}),
      overlayWidgetAt(OverlayWidgetType::camera, 2, {0.5, 0.5, 0.25, 0.25}),
      overlayWidgetAt(OverlayWidgetType::camera, 1, {0.0, 0.5, 0.25, 0.25}),
      overlayWidgetAt(OverlayWidgetType::camera, 0, {0.7, 0.0, 0.25, 0.25}),
      overlayWidgetAt(OverlayWidgetType::camera, 0, {0.1, 0.1, 0.25, 0.25}),
  };
  layout->widgets[3].visible = false;
  layout->widgets[1].cameraConfig.fit = CameraOverlayFit::contain;
  return layout;
}

// Builds the lookups the placement code asks for. The slot lookup keeps a reference to the layout,
// so the layout must outlive the returned source; the group map is copied into the lambda and has
// no such tie.
SessionVideoCameraTileSource sourceFor(const SessionVideoLayoutDocument& layout) {
  SessionVideoCameraTileSource source;
  const std::map<std::int64_t, std::string> groups = {{1, "a"}, {2, "b"}, {3, "c"}};
  source.cameraClipGroupIdForSlot = [&layout, groups](std::int64_t slot) -> std::optional<std::string> {
    // The slot is used as an index without a range check, so it must be a valid widget position.
    const auto& widget = layout.widgets[static_cast<std::size_t>(slot)];
    // Slot 3 has a group and that group has a file, yet it yields nothing here because the widget
    // is hidden. This keeps the hidden case apart from the case of missing footage.
    if (widget.type != OverlayWidgetType::camera || !widget.visible) return std::nullopt;
    if (auto found = groups.find(slot); found != groups.end()) return found->second;
    return std::nullopt;
  };
  source.videoFilePathForSource = [](const std::string& group) -> std::optional<std::string> {
    if (group == "a" || group == "c") return "/v/" + group + ".mp4";
    return std::nullopt;
  };
  source.videoClipFraming = [](const std::string&) { return CameraTileFraming{0.1, 0, 2}; };
  // Five quarter turns is deliberately more than a full circle: the placement test expects 5 - 4 =
  // 1.
  source.videoClipRotationQuarterTurns = [](const std::string&) { return std::int64_t{5}; };
  session_video::SessionVideoSegment segment;
  // Mirroring comes from the segment with the tile's group id, unlike framing and rotation, which
  // have callbacks of their own.
  segment.groupId = "a";
  segment.mirrorImage = true;
  source.segments = {segment};
  return source;
}

TEST(SessionVideoCameraTilesTest, TilesForCameraSlotsWithFootageAndPlaceholdersForTheRest) {
  const auto layout = layoutWithCameras();
  const auto source = sourceFor(*layout);
  // The layout holds fractions of the picture, here 1000 × 500: slot 1 at {0.5, 0.5, 0.25, 0.25}
  // lands at left 0.5 × 1000 = 500, top 0.5 × 500 = 250, with width 0.25 × 1000 = 250.
  const auto placements = sessionVideoCameraTilePlacements(1000, 500, *layout, std::nullopt, source);
  ASSERT_EQ(placements.size(), 1u);
  const auto& tile = placements[0];
  EXPECT_EQ(tile.slot, 1);
  EXPECT_EQ(tile.groupId, "a");
  EXPECT_EQ(tile.path, "/v/a.mp4");
  EXPECT_DOUBLE_EQ(tile.rect.left, 500);
  EXPECT_DOUBLE_EQ(tile.rect.top, 250);
  EXPECT_DOUBLE_EQ(tile.rect.width, 250);
  EXPECT_EQ(tile.fit, CameraOverlayFit::contain);
  EXPECT_TRUE(tile.mirrorImage);
  EXPECT_EQ(tile.quarterTurns, 1);
  EXPECT_EQ(tile.framing, (CameraTileFraming{0.1, 0, 2}));
  // Slot 2's group has no file, slot 4 has no group; the hidden slot 3 gets nothing at all.
  EXPECT_EQ(sessionVideoCameraPlaceholderSlots(*layout, std::nullopt, source), (std::set<std::int64_t>{2, 4}));
  // The stage's own group is neither a tile nor a placeholder.
  EXPECT_TRUE(sessionVideoCameraTilePlacements(1000, 500, *layout, std::string("a"), source).empty());
  // Slot 1 drops out of the tiles without moving into this set, so the group shown on the stage
  // gets no placeholder on top of its own picture.
  EXPECT_EQ(sessionVideoCameraPlaceholderSlots(*layout, std::string("a"), source), (std::set<std::int64_t>{2, 4}));
}

// Compares pointers, not contents: asking again for the same layout and slots must give the same
// object, so callers can tell by address that nothing changed.
TEST(SessionVideoCameraTilesTest, HiddenCameraCopiesAreRememberedPerLayoutAndIndexSet) {
  const auto layout = layoutWithCameras();
  const auto first = sessionVideoLayoutWithSlotsHidden(layout, {2, 0});
  // The same slots in another order and with a duplicate must find the remembered copy.
  const auto again = sessionVideoLayoutWithSlotsHidden(layout, {0, 2, 2});
  EXPECT_EQ(first.get(), again.get());
  EXPECT_NE(first.get(), layout.get());
  EXPECT_FALSE(first->widgets[0].visible);
  EXPECT_FALSE(first->widgets[2].visible);
  EXPECT_TRUE(first->widgets[1].visible);
  // Hiding works on a copy; the layout passed in is shared and must keep its own visibility flags.
  EXPECT_TRUE(layout->widgets[0].visible);
  const auto overTiles = sessionVideoOverlayLayoutOverTiles(layout);
  EXPECT_EQ(overTiles.get(), sessionVideoOverlayLayoutOverTiles(layout).get());
  for (const auto& widget : overTiles->widgets) {
    if (widget.type == OverlayWidgetType::camera) EXPECT_FALSE(widget.visible);
  }
  // No visible camera: the very same layout.
  auto plain = std::make_shared<SessionVideoLayoutDocument>();
  plain->widgets = {overlayWidgetAt(OverlayWidgetType::watermark, 0, {0, 0, 0.2, 0.2})};
  EXPECT_EQ(sessionVideoOverlayLayoutOverTiles(plain).get(), plain.get());
  EXPECT_EQ(sessionVideoLayoutWithSlotsHidden(plain, {}).get(), plain.get());
}

TEST(SessionVideoCameraTilesTest, DrawnFramingIsClampedToZoomAndPanLimits) {
  // A 16:9 picture covering a square tile overflows sideways only.
  const QSizeF tile(100, 100);
  const QSizeF raw(1920, 1080);
  struct Case {
    CameraTileFraming stored;
    double zoom;
    bool panXWithinLimit;
  };
  // Stored zooms of 20 and 0.2 are drawn at 8 and 1, and a stored pan of 5 is cut to what the
  // footage allows at the drawn zoom.
  const std::vector<Case> cases = {{{0, 0, 20}, 8, true}, {{0, 0, 0.2}, 1, true}, {{5, 5, 1}, 1, true}};
  for (const auto& c : cases) {
    const auto drawn = cameraTileDrawnFraming(c.stored, CameraOverlayFit::cover, 0, tile, raw);
    EXPECT_DOUBLE_EQ(drawn.zoomScale, c.zoom);
    const auto fit = CameraTileFootageFit::measure(CameraOverlayFit::cover, 0, 100, 100, 1920, 1080);
    // The limit is read at the clamped zoom, not the stored one, since the room for panning grows
    // with the zoom. The small tolerance below absorbs floating-point rounding.
    const auto [limitX, limitY] = fit->panLimitAt(drawn.zoomScale);
    EXPECT_LE(std::abs(drawn.panX), limitX + 1e-9);
    EXPECT_LE(std::abs(drawn.panY), limitY + 1e-9);
  }
  // Zoom steps from the workspace stay within 1..8.
  CameraTileFraming framing;
  const auto fit = CameraTileFootageFit::measure(CameraOverlayFit::cover, 0, 100, 100, 1920, 1080);
  // Twenty steps overshoot on purpose. From 1, nine steps of 1.25 give about 7.45 and the tenth
  // would give 9.31, so it is held at 8; on the way back, the tenth step of 0.8 would give about
  // 0.86 and is held at 1.
  for (int i = 0; i < 20; ++i) framing = overlay_layouts::stepCameraTileZoom(framing, fit, 1.25);
  EXPECT_DOUBLE_EQ(framing.zoomScale, 8);
  for (int i = 0; i < 20; ++i) framing = overlay_layouts::stepCameraTileZoom(framing, fit, 0.8);
  EXPECT_DOUBLE_EQ(framing.zoomScale, 1);
}

TEST(SessionVideoCameraTilesTest, DragPansWithinTheLimitAndSavesOnlyAChange) {
  // A 160 × 90 tile has the same 16:9 shape as the footage, so covering it leaves nothing over on
  // either side.
  const auto exact = CameraTileFootageFit::measure(CameraOverlayFit::cover, 0, 160, 90, 1920, 1080);
  CameraTileFramingDrag drag;
  // Footage that fills the tile exactly at zoom 1 cannot be panned.
  EXPECT_FALSE(drag.start({}, exact));
  EXPECT_FALSE(drag.start({}, std::nullopt));
  // Covering a 100 × 100 tile makes the footage about 177.8 wide and 100 high, so there is room to
  // pan sideways and none up or down.
  const auto wide = CameraTileFootageFit::measure(CameraOverlayFit::cover, 0, 100, 100, 1920, 1080);
  ASSERT_TRUE(drag.start({}, wide));
  // 1000 px is ten tile widths and ends at the sideways limit; the 30 px down are dropped because
  // the vertical limit is 0.
  drag.update(1000, 30, QSizeF(100, 100));
  const auto [limitX, limitY] = wide->panLimitAt(1);
  EXPECT_DOUBLE_EQ(drag.framing()->panX, limitX);
  EXPECT_DOUBLE_EQ(drag.framing()->panY, 0);
  const auto saved = drag.finish({});
  ASSERT_TRUE(saved);
  EXPECT_DOUBLE_EQ(saved->panX, limitX);
  // A drag that ends where the stored framing is saves nothing.
  ASSERT_TRUE(drag.start({}, wide));
  // Updates are steps added to the drag, not positions: +10 and then -10 bring it back to where it
  // began.
  drag.update(10, 0, QSizeF(100, 100));
  drag.update(-10, 0, QSizeF(100, 100));
  EXPECT_FALSE(drag.finish({}));
  EXPECT_FALSE(drag.framing());
}

// Supplies a tile placement and an editor that logs selections and saves. The editor's callbacks
// hold the fixture's address, so widgets using them must not outlive the test body's fixture.
class FramableTileTest : public ::testing::Test {
 protected:
  SessionVideoCameraTilePlacement placement() {
    SessionVideoCameraTilePlacement p;
    p.slot = 1;
    p.groupId = "a";
    p.path = "/v/a.mp4";
    p.rect = {0, 0, 100, 100};
    return p;
  }
  SessionVideoTileFramingEditor editor() {
    SessionVideoTileFramingEditor e;
    e.select = [this](const std::string& group) { selected.push_back(group); };
    // A QCoro task starts running when called, so the framing is logged before the first
    // suspension and tests can check it right after the mouse release. The future is taken before
    // the wait, so after resuming the coroutine uses only its own locals.
    e.saveFraming = [this](std::string, CameraTileFraming framing) -> QCoro::Task<bool> {
      saves.push_back(framing);
      auto answer = pending.future();
      co_return co_await answer.wait();
    };
    return e;
  }
  std::vector<std::string> selected;
  std::vector<CameraTileFraming> saves;
  // Holds every save of a test open until the test completes it with true (saved) or false
  // (failed).
  Completer<bool> pending;
};

TEST_F(FramableTileTest, ClickSelectsAndAFailedSaveReturnsToTheStoredFraming) {
  SessionVideoCameraTile tile(placement(), editor());
  tile.resize(100, 100);
  // Without a known footage size the tile only selects.
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(selected, std::vector<std::string>{"a"});
  EXPECT_EQ(tile.cursor().shape(), Qt::PointingHandCursor);
  // Panning needs the footage size, because the pan limit is measured from it; the cursor changes
  // to the open hand once there is something to drag.
  tile.setFootageSize(QSizeF(1920, 1080));
  EXPECT_EQ(tile.cursor().shape(), Qt::OpenHandCursor);
  QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseMove(&tile, QPoint(60, 50));
  QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(60, 50));
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_DOUBLE_EQ(saves[0].panX, 0.1);
  // The drag went 10 px across a 100 px tile, which is 0.1. It is already visible here, although
  // the save has not been answered yet.
  EXPECT_DOUBLE_EQ(tile.shownFraming().panX, 0.1);
  // The answer reaches the tile through the event loop, so the return to the default framing has
  // to be waited for.
  pending.complete(false);
  ASSERT_TRUE(testing::runLoopUntil([&] { return tile.shownFraming() == CameraTileFraming{}; }));
}

TEST_F(FramableTileTest, ASavedFramingStaysUntilTheStoredOneArrives) {
  SessionVideoCameraTile tile(placement(), editor());
  tile.resize(100, 100);
  tile.setFootageSize(QSizeF(1920, 1080));
  QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseMove(&tile, QPoint(40, 50));
  QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(40, 50));
  ASSERT_EQ(saves.size(), 1u);
  pending.complete(true);
  testing::runLoopUntil([] { return true; });
  // A successful save alone does not end the drag's framing; dropping it now would make the tile
  // jump back to the old stored value until the new one comes in.
  EXPECT_DOUBLE_EQ(tile.shownFraming().panX, -0.1);
  auto stored = placement();
  stored.framing = saves[0];
  // The new placement carries the saved framing, so the tile can let go of the drag without any
  // visible change.
  tile.setPlacement(stored, editor());
  EXPECT_EQ(tile.shownFraming(), saves[0]);
  EXPECT_FALSE(tile.drag().framing());
}

// The stage's picture box at (20, 10), 160 × 90, inside a 200 × 110 stage frame that passes its presses on.
class BackgroundFrameTest : public FramableTileTest {
 protected:
  // Members are built in declaration order and destroyed in reverse. The stage must stay declared
  // above the frame, which takes its address here and must be gone before it.
  BackgroundFrameTest() : frame(&stage) {
    stage.resize(200, 110);
    frame.setGeometry(20, 10, 160, 90);
    frame.onFramingShown = [this] { shownFramings.push_back(frame.shownFraming()); };
  }
  // Events go to the stage and use its coordinates, so a point in the picture box is offset by
  // (20, 10).
  void dragOnStage(QPoint from, QPoint to) {
    QTest::mousePress(&stage, Qt::LeftButton, {}, from);
    QTest::mouseMove(&stage, to);
    QTest::mouseRelease(&stage, Qt::LeftButton, {}, to);
  }
  QWidget stage;
  SessionVideoBackgroundFrame frame;
  std::vector<CameraTileFraming> shownFramings;
};

TEST_F(BackgroundFrameTest, AtZoomOneAClickInTheBoxSelectsAndNothingPans) {
  frame.setInputs("bg", {}, editor());
  EXPECT_EQ(stage.cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(&stage, Qt::LeftButton, {}, QPoint(5, 5));  // beside the box
  EXPECT_TRUE(selected.empty());
  // The press is inside the box, so it selects, but at zoom 1 the picture just fills the box and
  // the 40 px move has no room to pan.
  dragOnStage({100, 50}, {140, 70});
  EXPECT_EQ(selected, std::vector<std::string>{"bg"});
  EXPECT_TRUE(saves.empty());
  EXPECT_EQ(frame.shownFraming(), CameraTileFraming{});
}

TEST_F(BackgroundFrameTest, ZoomedInADragPansWithinTheBoxAndAFailedSaveReturnsToTheStoredFraming) {
  const CameraTileFraming stored{0, 0, 2};
  frame.setInputs("bg", stored, editor());
  EXPECT_EQ(stage.cursor().shape(), Qt::OpenHandCursor);
  // 16 px of a 160 px box is 0.1; 90 px down of a 90 px box is held at the limit of zoom 2, 0.5.
  dragOnStage({100, 50}, {116, 140});
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_DOUBLE_EQ(saves[0].panX, 0.1);
  EXPECT_DOUBLE_EQ(saves[0].panY, 0.5);
  EXPECT_EQ(saves[0].zoomScale, 2.0);
  EXPECT_EQ(frame.shownFraming(), saves[0]);
  ASSERT_FALSE(shownFramings.empty());
  EXPECT_EQ(shownFramings.back(), saves[0]);
  pending.complete(false);
  ASSERT_TRUE(testing::runLoopUntil([&] { return frame.shownFraming() == stored; }));
  // Going back after a failed save must also be announced through the callback; otherwise a
  // listener would keep drawing the rejected framing.
  EXPECT_EQ(shownFramings.back(), stored);
}

TEST_F(BackgroundFrameTest, ASavedFramingStaysUntilItArrivesAndWithoutAnEditorThePointerIsLeftAlone) {
  frame.setInputs("bg", {0, 0, 3}, editor());
  // 16 px to the left in a 160 px box is -0.1.
  dragOnStage({100, 50}, {84, 50});
  ASSERT_EQ(saves.size(), 1u);
  pending.complete(true);
  testing::runLoopUntil([] { return true; });
  EXPECT_DOUBLE_EQ(frame.shownFraming().panX, -0.1);
  frame.setInputs("bg", saves[0], editor());
  EXPECT_FALSE(frame.drag().framing());
  EXPECT_EQ(frame.shownFraming(), saves[0]);

  // Out of the manage tab: the stored framing shows and the stage's pointer does nothing here.
  frame.setInputs("bg", {0.2, 0, 2}, std::nullopt);
  EXPECT_EQ(stage.cursor().shape(), Qt::ArrowCursor);
  dragOnStage({100, 50}, {60, 50});
  // Still the one save from the first drag; this 40 px drag added none.
  EXPECT_EQ(saves.size(), 1u);
  EXPECT_EQ(frame.shownFraming(), (CameraTileFraming{0.2, 0, 2}));
}

TEST(SessionVideoCameraTileVeilTest, VeilsOnlyForNoFootageAndMemory) {
  using playback::SessionVideoCompanionPhase;
  using playback::SessionVideoCompanionSnapshot;
  SessionVideoCameraTilePlacement placement;
  placement.groupId = "a";
  SessionVideoCameraTile tile(placement, std::nullopt);
  struct Case {
    SessionVideoCompanionSnapshot snapshot;
    const char* veil;
  };
  SessionVideoCompanionSnapshot outside;
  outside.outsideClip = true;
  SessionVideoCompanionSnapshot until = outside;
  until.resumesAt = std::chrono::seconds(75);
  SessionVideoCompanionSnapshot heap;
  heap.phase = SessionVideoCompanionPhase::declined;
  heap.decline = session_video::SessionVideoDecoderDecline::heap;
  SessionVideoCompanionSnapshot pixels = heap;
  pixels.decline = session_video::SessionVideoDecoderDecline::pixels;
  // Both reasons hold here, and the missing footage must win over the memory notice.
  SessionVideoCompanionSnapshot heapOutside = heap;
  heapOutside.outsideClip = true;
  const std::vector<Case> cases = {{outside, "No footage here"},
                                   {until, "No footage until 01:15"},
                                   {heap, "Paused to save memory"},
                                   {pixels, ""},
                                   {heapOutside, "No footage here"}};
  for (const auto& c : cases) {
    // One tile goes through all cases, so each also checks that the earlier text is replaced: the
    // empty text for pixels follows directly on the memory notice.
    tile.setSnapshot(c.snapshot);
    EXPECT_EQ(tile.veilText().toStdString(), c.veil);
  }
  tile.setSnapshot(std::nullopt);
  EXPECT_TRUE(tile.veilText().isEmpty());
}

TEST(SessionVideoCameraTilePaintTest, PictureIsFittedTurnedMirroredAndClippedToTheTile) {
  // A frame whose left half is red and right half blue, turned a quarter clockwise and mirrored into a
  // square tile: mirrored first (blue left), then turned (blue on top).
  QImage frame(160, 90, QImage::Format_RGB32);
  frame.fill(Qt::red);
  // The temporary painter ends with this statement, so the frame is no longer being painted on
  // when it is read below.
  QPainter(&frame).fillRect(80, 0, 80, 90, Qt::blue);
  QImage canvas(300, 300, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    // The inner block ends the painter before the canvas pixels are read.
    QPainter p(&canvas);
    paintCameraTilePicture(p, QRectF(100, 100, 100, 100), frame, CameraOverlayFit::contain, true, 1, {});
  }
  // The colours meet at the tile's middle, y = 150, so 110 and 190 sample one half each. Turning
  // first and mirroring afterwards would leave red on top, so this pins the order of the two
  // steps.
  EXPECT_EQ(QColor(canvas.pixel(150, 110)), QColor(Qt::blue));
  EXPECT_EQ(QColor(canvas.pixel(150, 190)), QColor(Qt::red));
  // Contain: the turned picture is 90 wide in a 100 tile, so the tile's sides stay empty.
  EXPECT_EQ(QColor(canvas.pixel(102, 150)), QColor(Qt::black));
  // Nothing outside the tile.
  EXPECT_EQ(QColor(canvas.pixel(150, 95)), QColor(Qt::black));
}

}  // namespace
}  // namespace quorvane::desktop
