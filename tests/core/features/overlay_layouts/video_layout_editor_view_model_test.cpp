/*
 * Drives the layout editor through its public operations, from opening a preset to editing it and
 * saving it back. The repository underneath is the real local one over an in-memory preferences
 * store, so saves really encode and store the library. The editor reaches it through a wrapper
 * that can hold a save open, while the fixture reads and writes it directly to play the part of
 * another machine. Documents are compared by pointer where a test must prove that nothing changed,
 * and by value elsewhere.
 */
#include "core/features/overlay_layouts/presentation/video_layout_editor_view_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/data/local_video_layout_repository.h"
#include "core/platform/async/completer.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::overlay_layouts {
namespace {

using quorvane::testing::await;
using T = OverlayWidgetType;

SessionVideoLayoutWidget widgetAt(T type, OverlayBoundsPlacement box, std::int64_t z = 0) {
  return SessionVideoLayoutWidget{.type = type, .placement = box, .zIndex = z};
}

// The default id "p" matches the default of stored() and the id passed to savePresetChanges, so a
// test that uses another id must pass it in all three places.
SessionVideoLayoutDocumentPtr layoutOf(std::vector<SessionVideoLayoutWidget> widgets, std::string id = "p") {
  auto document = std::make_shared<SessionVideoLayoutDocument>();
  document->id = std::move(id);
  document->name = "Preset";
  document->widgets = std::move(widgets);
  return document;
}

// Requires a widget with stored bounds, because the result of boundsOf is dereferenced unchecked.
// The reference points into the document that owns the widget, so read it before the next edit
// replaces that document.
const OverlayBoundsPlacement& boxOf(const SessionVideoLayoutWidget& widget) { return *boundsOf(widget.placement); }

// A repository whose save can be held open by the test.
class GatedRepository final : public VideoLayoutLibraryRepository {
 public:
  explicit GatedRepository(std::shared_ptr<LocalVideoLayoutRepository> inner) : inner_(std::move(inner)) {}
  QCoro::Task<SessionVideoLayoutLibraryPtr> loadLibrary() override { return inner_->loadLibrary(); }
  // Waits for the gate first and writes afterwards, so nothing reaches the store while a test
  // holds the gate. Loads and watches are not held back.
  QCoro::Task<void> saveLibrary(SessionVideoLayoutLibraryPtr library) override {
    if (gate) {
      auto waiting = gate->future().wait();
      co_await std::move(waiting);
    }
    auto saving = inner_->saveLibrary(std::move(library));
    co_await std::move(saving);
  }
  VideoLayoutLibraryWatch watchLibrary(VideoLayoutLibraryListener listener) override {
    return inner_->watchLibrary(std::move(listener));
  }
  // Empty means that saves pass straight through. A test fills it before starting a save,
  // completes it to release that save, and resets it once the save has finished, since the waiting
  // coroutine uses this object.
  std::optional<Completer<void>> gate;

 private:
  std::shared_ptr<LocalVideoLayoutRepository> inner_;
};

// Members are built in declaration order: the local repository needs the preferences store, and
// the gated one needs the local repository. Reordering them would hand a null pointer to the next
// constructor.
class VideoLayoutEditorViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::install(clock); }
  // The clock is process-wide, so it is taken out again before the fixture's own clock is
  // destroyed.
  void TearDown() override { Clock::install(nullptr); }

  // Stores a library that holds just this preset and then opens an editor on it. The setup write
  // skips the gate, while the editor gets the gated repository. A second call replaces the stored
  // library, so the preset of an earlier editor is gone from it unless the ids match.
  std::unique_ptr<VideoLayoutEditorViewModel> open(const SessionVideoLayoutDocumentPtr& document) {
    await(local->saveLibrary(SessionVideoLayoutLibrary::empty()->copyWith(
        {.presets = std::vector<SessionVideoLayoutDocumentPtr>{document}})));
    return VideoLayoutEditorViewModel::preset(document, repository);
  }
  SessionVideoLayoutDocumentPtr stored(const std::string& id = "p") { return await(local->loadLibrary())->presetById(id); }

  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  quorvane::testing::ScopedAppLogging logging;
  std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<LocalVideoLayoutRepository> local =
      std::make_shared<LocalVideoLayoutRepository>(std::make_shared<SharedPreferencesVideoLayoutStore>(preferences));
  std::shared_ptr<GatedRepository> repository = std::make_shared<GatedRepository>(local);
};

TEST_F(VideoLayoutEditorViewModelTest, OpeningAPresetWithoutAWatermarkAppendsOne) {
  auto editor = open(layoutOf({widgetAt(T::speedGauge, {0, 0.7, 0.18, 0.3}, 4)}));
  const auto& widgets = editor->document()->widgets;
  ASSERT_EQ(widgets.size(), 2u);
  const auto& watermark = widgets.back();
  EXPECT_EQ(watermark.type, T::watermark);
  EXPECT_EQ(boxOf(watermark), (OverlayBoundsPlacement{0.86, 0.03, 0.14, 0.06}));
  EXPECT_EQ(watermark.background, (OverlayWidgetBackground{true, 0.58, 0.16}));
  // The added watermark goes one above the highest z-index present, 4 + 1 = 5, which keeps it on
  // top.
  EXPECT_EQ(watermark.zIndex, 5);
  EXPECT_TRUE(editor->document()->id.starts_with("session-"));
  // The baseline already contains the watermark, so the automatic addition does not look like an
  // edit made by the user.
  EXPECT_EQ(editor->baseline()->widgets, widgets);
  EXPECT_EQ(logging.recordsOf("video_layout_editor", "Watermark auto-added to layout missing mandatory branding").size(), 1u);

  auto withWatermark = open(layoutOf({widgetAt(T::watermark, {0.1, 0.1, 0.1, 0.1})}));
  EXPECT_EQ(withWatermark->document()->widgets.size(), 1u);
}

TEST_F(VideoLayoutEditorViewModelTest, CamerasTakeTheFirstFreeCornerUpToThree) {
  // Both bottom corners are occupied: 0.66 is 1 - 0.31 - 0.03, the same margin of 0.03 as on the
  // other side. The third camera goes to the top left and becomes the selected widget at index 3.
  auto editor = open(layoutOf({widgetAt(T::watermark, {0.86, 0.03, 0.14, 0.06}),
                               widgetAt(T::camera, {0.66, 0.66, 0.31, 0.31}),
                               widgetAt(T::camera, {0.03, 0.66, 0.31, 0.31})}));
  editor->addCamera();
  const auto& added = editor->document()->widgets.back();
  EXPECT_EQ(boxOf(added), (OverlayBoundsPlacement{0.03, 0.03, 0.31, 0.31}));
  EXPECT_EQ(editor->selectedIndex(), 3u);
  EXPECT_FALSE(editor->canAddCamera());

  // The limit counts cameras, not widgets. A refused addition keeps the same document pointer and
  // sends no signal, so listeners have nothing to redraw.
  const auto before = editor->document();
  int notifications = 0;
  QObject::connect(editor.get(), &VideoLayoutEditorViewModel::changed, [&] { ++notifications; });
  editor->addCamera();
  EXPECT_EQ(editor->document(), before);
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(logging.recordsOf("video_layout_editor", "Camera widget refused: limit=3 widgets=4").size(), 1u);
}

TEST_F(VideoLayoutEditorViewModelTest, DragsClampSnapAndKeepSizeUnlessResized) {
  auto editor = open(layoutOf({widgetAt(T::watermark, {0.86, 0.03, 0.14, 0.06}),
                               widgetAt(T::routeMap, {0.5, 0.5, 0.1234, 0.2345}),
                               SessionVideoLayoutWidget{.type = T::metricValue,
                                                        .placement = OverlayBoundsPlacement{0.2, 0.2, 0.05, 0.05},
                                                        .metricReadoutSizing = MetricReadoutSizing::fitted}}));
  editor->beginInteractionAt(1, {1920, 1080});
  // The move gives 0.5111 and 0.5291, and both round to 0.52 on the grid of 0.02. The odd width
  // 0.1234 survives because snapping touches the size only after a resize.
  editor->moveSelected(0.0111, 0.0291);
  editor->snapSelected();
  const auto& moved = boxOf(editor->document()->widgets[1]);
  EXPECT_NEAR(moved.x, 0.52, 1e-12);
  EXPECT_NEAR(moved.y, 0.52, 1e-12);
  EXPECT_EQ(moved.width, 0.1234);
  EXPECT_EQ(moved.height, 0.2345);

  // The box is held inside the picture as a whole, so x stops at 1 - 0.1234 = 0.8766 instead of 1.
  editor->moveSelected(2.0, -1.0);  // past the right and top edges
  EXPECT_NEAR(boxOf(editor->document()->widgets[1]).x, 1.0 - 0.1234, 1e-12);
  EXPECT_EQ(boxOf(editor->document()->widgets[1]).y, 0.0);

  editor->beginInteractionAt(2, {1920, 1080});
  // A fitted readout may shrink to 0.01, whereas the route map further down stops at 0.04. From
  // 0.01 the next resize reaches 0.0238, which rounds to 0.025 on the finer grid; the coarse one
  // would give 0.02.
  editor->resizeSelected(-1.0, -1.0);
  EXPECT_EQ(boxOf(editor->document()->widgets[2]).width, 0.01);
  EXPECT_EQ(boxOf(editor->document()->widgets[2]).height, 0.01);
  editor->resizeSelected(0.0138, 0.0);
  editor->snapSelected();
  EXPECT_NEAR(boxOf(editor->document()->widgets[2]).width, 0.025, 1e-12);  // readout grid 0.005, not 0.02

  editor->beginInteractionAt(1, {1920, 1080});
  editor->resizeSelected(-1.0, -1.0);
  EXPECT_EQ(boxOf(editor->document()->widgets[1]).width, 0.04);
}

TEST_F(VideoLayoutEditorViewModelTest, OperationsThatChangeNothingKeepTheDocument) {
  auto editor = open(layoutOf({widgetAt(T::watermark, {0.86, 0.03, 0.14, 0.06}),
                               widgetAt(T::speedGauge, {0, 0.7, 0.18, 0.3})}));
  // The pointer is kept so that the comparison catches even a copy with equal content, which would
  // count as a change.
  const auto before = editor->document();
  editor->selectWidgetAt(0);
  editor->removeSelected();                          // the watermark stays
  editor->addOrRestoreWidget(T::speedGauge);         // visible already
  editor->addOrRestoreWidget(T::panel);              // not a single-instance kind
  editor->updateMainCameraMirrorImage(false);        // the current value
  editor->beginInteractionAt(9, {1920, 1080});       // past the end
  EXPECT_EQ(editor->document(), before);

  editor->selectWidgetAt(1);
  editor->bringSelectedForward();  // no other overlay widget... but the watermark is one
  EXPECT_NE(editor->document(), before);
}

TEST_F(VideoLayoutEditorViewModelTest, StackingSaturatesAtTheEndsOfTheRange) {
  // Stepping past either end would overflow a signed integer, which is undefined behaviour, so the
  // z-index has to stop there.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  auto editor = open(layoutOf({widgetAt(T::watermark, {0.86, 0.03, 0.14, 0.06}, kMax),
                               widgetAt(T::speedGauge, {0, 0.7, 0.18, 0.3}, kMin)}));
  editor->selectWidgetAt(0);
  editor->bringSelectedForward();
  EXPECT_EQ(editor->document()->widgets[0].zIndex, kMax);
  editor->selectWidgetAt(1);
  editor->sendSelectedBackward();
  EXPECT_EQ(editor->document()->widgets[1].zIndex, kMin);
  editor->addPanel();
  // Index 0 held the watermark with the highest value until now; after adding the panel, the
  // widget in that place has the lowest. No value below it exists, so the order has to survive two
  // widgets that share kMin.
  EXPECT_EQ(editor->document()->widgets[0].zIndex, kMin);
}

TEST_F(VideoLayoutEditorViewModelTest, ASaveKeepsWhatAnotherMachineChangedAndTheEditorLeftAlone) {
  auto editor = open(layoutOf({widgetAt(T::watermark, {0.86, 0.03, 0.14, 0.06})}));
  // Another machine renames the preset and turns its main camera while the editor is open.
  const auto elsewhere = stored()->copyWith({.name = std::string("Renamed elsewhere"), .mainCameraRotationQuarterTurns = 1});
  // This write goes to the local repository directly, as a change the editor did not make itself.
  await(local->saveLibrary(await(local->loadLibrary())->copyWith(
      {.presets = std::vector<SessionVideoLayoutDocumentPtr>{elsewhere}})));

  editor->addOrRestoreWidget(T::routeMap);
  editor->updateMainCameraMirrorImage(true);
  // Saving merges field by field. The widgets and the mirror flag differ from what the editor
  // opened with, so they overwrite the stored values; the rotation and the name do not, so the
  // stored ones stay.
  EXPECT_EQ(await(editor->savePresetChanges("Preset", "p")), VideoLayoutEditorSaveResult::saved);
  const auto saved = stored();
  EXPECT_EQ(saved->name, "Renamed elsewhere");  // the editor passed the name it opened with
  EXPECT_EQ(saved->mainCameraRotationQuarterTurns, 1);
  EXPECT_TRUE(saved->mainCameraMirrorImage);
  EXPECT_EQ(saved->widgets, editor->document()->widgets);
  // Saving under "p" does not rename the working document, which keeps its session id.
  EXPECT_TRUE(editor->document()->id.starts_with("session-"));

  // A name changed in the editor wins over the stored one.
  EXPECT_EQ(await(editor->savePresetChanges("Mine", "p")), VideoLayoutEditorSaveResult::saved);
  EXPECT_EQ(stored()->name, "Mine");
}

TEST_F(VideoLayoutEditorViewModelTest, ASecondSaveWhileOneRunsAndASaveOfADeletedPresetFail) {
  auto editor = open(layoutOf({widgetAt(T::watermark, {0.86, 0.03, 0.14, 0.06})}));
  repository->gate.emplace();
  bool done = false;
  // The lambda captures nothing and takes its pointers as parameters. Parameters are copied into
  // the coroutine frame, whereas captures would live in the temporary lambda, which is gone by the
  // time the coroutine resumes.
  auto first = [](VideoLayoutEditorViewModel* e, bool* finished) -> QCoro::Task<void> {
    auto saving = e->savePresetChanges("Preset", "p");
    co_await std::move(saving);
    *finished = true;
  }(editor.get(), &done);
  // The second save means something only once the first has really begun, so the loop runs until
  // the editor reports it. The first is still held by the gate at that point.
  quorvane::testing::runLoopUntil([&] { return editor->isSaving(); });
  int notifications = 0;
  QObject::connect(editor.get(), &VideoLayoutEditorViewModel::changed, [&] { ++notifications; });
  EXPECT_EQ(await(editor->savePresetChanges("Preset", "p")), VideoLayoutEditorSaveResult::failed);
  EXPECT_EQ(notifications, 0);
  repository->gate->complete();
  quorvane::testing::runLoopUntil([&] { return done; });
  repository->gate.reset();

  // Emptying the library removes the preset under the open editor. The save then fails instead of
  // recreating it, and the saving flag must be cleared on that path too, or every later save would
  // be refused.
  await(local->saveLibrary(SessionVideoLayoutLibrary::empty()));
  EXPECT_EQ(await(editor->savePresetChanges("Preset", "p")), VideoLayoutEditorSaveResult::failed);
  EXPECT_EQ(logging.recordsOf("video_layout_editor", "Preset update skipped: missing preset id=p").size(), 1u);
  EXPECT_FALSE(editor->isSaving());
}

TEST_F(VideoLayoutEditorViewModelTest, WidgetSettingsResizeTheirBoxes) {
  auto editor = open(layoutOf({widgetAt(T::watermark, {0.86, 0.03, 0.14, 0.06}),
                               widgetAt(T::heartRateGraph, {0.02, 0.08, 0.2, 0.18}),
                               widgetAt(T::lapTimeLog, {0.04, 0.1, 0.2, 0.5}),
                               widgetAt(T::camera, {0.66, 0.66, 0.31, 0.31})}));
  editor->selectWidgetAt(1);
  editor->setSelectedHeartRateConfig({HeartRateOverlayMode::mini});
  // Mini mode halves the width and takes 0.3 of the height: 0.18 * 0.3 = 0.054. Switching back
  // must undo exactly that, so toggling never wears the box down.
  EXPECT_NEAR(boxOf(editor->document()->widgets[1]).width, 0.1, 1e-12);
  EXPECT_NEAR(boxOf(editor->document()->widgets[1]).height, 0.054, 1e-12);
  editor->setSelectedHeartRateConfig({HeartRateOverlayMode::full});
  EXPECT_NEAR(boxOf(editor->document()->widgets[1]).height, 0.18, 1e-12);

  editor->selectWidgetAt(2);
  // Three laps without a title need less room, so the height drops to 0.696 of what it was and the
  // rows keep their proportions.
  editor->setSelectedLapTimeLogConfig({3, false});
  EXPECT_NEAR(boxOf(editor->document()->widgets[2]).height, 0.5 * 0.696, 1e-12);

  editor->selectWidgetAt(3);
  // Corners are recorded as rounded percentages to keep floating-point noise out of the
  // comparison. Starting at the bottom right, the cycle visits bottom left, top left and top
  // right, and the fourth step is back at the start.
  std::vector<std::string> corners;
  for (int i = 0; i < 4; ++i) {
    editor->cyclePictureInPictureCorner();
    const auto& box = boxOf(editor->document()->widgets[3]);
    corners.push_back(std::to_string(static_cast<int>(std::lround(box.x * 100))) + "," +
                      std::to_string(static_cast<int>(std::lround(box.y * 100))));
  }
  EXPECT_EQ(corners, (std::vector<std::string>{"3,66", "3,3", "66,3", "66,66"}));
  const auto before = editor->document();
  editor->updateCameraSource("someActionCam");  // the same tile kind as "gopro"
  editor->updateCameraSource("");
  EXPECT_EQ(editor->document(), before);
  editor->updateCameraSource("phoneRear");
  EXPECT_EQ(editor->document()->widgets[3].cameraConfig.sourceId, "phoneRear");
}

}  // namespace
}  // namespace quorvane::overlay_layouts
