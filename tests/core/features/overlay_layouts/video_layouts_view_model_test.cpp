/*
 * Drives the view model through a LocalVideoLayoutRepository that writes to an in-memory
 * preferences store, with a one-entry catalogue standing beside it. The tests wait out each
 * asynchronous action with await, then compare its result code with the library the model shows,
 * the log records and, in places, what the repository loads back. Changes reach the model by two
 * routes: its own actions, and libraries saved straight to the repository it shares. Catalogue
 * layouts can be found only after load() has run.
 */
#include "core/features/overlay_layouts/presentation/video_layouts_view_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/data/local_video_layout_repository.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::overlay_layouts {
namespace {

using quorvane::testing::await;
using Result = VideoLayoutsActionResult;

class FixedCatalog final : public BuiltInVideoOverlayLayoutCatalogSource {
 public:
  QCoro::Task<BuiltInVideoOverlayLayouts> load() const override {
    // The layout is the built-in default with its id and orientation replaced. Its own id has the
    // "builtin:" prefix, and that is the id the tests look up, while the entry around it is listed
    // as plain "vertical".
    auto portrait = builtInDefaultVideoOverlayLayout()->copyWith(
        {.id = std::string("builtin:vertical"), .orientation = VideoOverlayLayoutOrientation::portrait});
    co_return std::make_shared<const std::vector<BuiltInVideoOverlayLayout>>(
        std::vector<BuiltInVideoOverlayLayout>{{"vertical", VideoOverlayLayoutOrientation::portrait, portrait}});
  }
};

class VideoLayoutsViewModelTest : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture's members before it calls SetUp, so the model and repository
  // already exist when the virtual clock goes in.
  void SetUp() override { Clock::install(clock); }
  void TearDown() override { Clock::install(nullptr); }

  // A failed ASSERT here leaves only this helper, not the calling test, which would go on with
  // fewer presets than it asked for.
  void fill(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(await(model->createPreset("L" + std::to_string(i), VideoOverlayLayoutOrientation::landscape)).result,
                Result::done);
    }
  }

  // Declaration order matters from here down: the repository is built from the preferences and the
  // model from the repository, and destruction runs the other way, model first.
  std::shared_ptr<quorvane::testing::VirtualClock> clock = std::make_shared<quorvane::testing::VirtualClock>();
  quorvane::testing::ScopedAppLogging logging;
  std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<LocalVideoLayoutRepository> repository =
      std::make_shared<LocalVideoLayoutRepository>(std::make_shared<SharedPreferencesVideoLayoutStore>(preferences));
  std::unique_ptr<VideoLayoutsViewModel> model =
      std::make_unique<VideoLayoutsViewModel>(repository, std::make_shared<FixedCatalog>());
};

TEST_F(VideoLayoutsViewModelTest, TheTwentyFirstPresetIsRefusedAndChangesNothing) {
  // Nineteen presets leave room for exactly one more, so the duplicate below makes twenty and the
  // next two calls meet the limit.
  fill(19);
  EXPECT_TRUE(model->canAddPreset());
  // Created in the same microsecond: the second id is raised until it is free.
  const auto created = await(model->duplicatePreset(std::nullopt, "Twentieth", std::nullopt));
  EXPECT_EQ(created.result, Result::done);
  EXPECT_EQ(model->library()->presets.size(), 20u);
  EXPECT_EQ(model->library()->presets.back()->id, created.presetId);
  // Taken before the refused calls, to be compared with what the model shows after them.
  const auto library = model->library();
  EXPECT_EQ(await(model->createPreset("21st", VideoOverlayLayoutOrientation::portrait)).result, Result::limitReached);
  EXPECT_EQ(await(model->duplicatePreset(library->presets[0]->id, "copy", std::nullopt)).result, Result::limitReached);
  EXPECT_EQ(model->library(), library);
  // A set drops repeated ids, so a size of 20 means that no two presets share one.
  std::set<std::string> ids;
  for (const auto& preset : library->presets) ids.insert(preset->id);
  EXPECT_EQ(ids.size(), 20u);
}

TEST_F(VideoLayoutsViewModelTest, CreateDuplicateRenameAndDeleteKeepTheDefaultsValid) {
  const auto portrait = await(model->createPreset("Tall", VideoOverlayLayoutOrientation::portrait));
  const auto tall = model->library()->presetById(portrait.presetId);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->orientation, VideoOverlayLayoutOrientation::portrait);
  // A new preset starts with the widgets of the default layout for its own orientation.
  EXPECT_EQ(tall->widgets, defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait)->widgets);
  EXPECT_EQ(logging.recordsOf("video_layout_manager", "Preset created: source=default new=" + *portrait.presetId +
                                                          " orientation=portrait").size(),
            1u);

  const auto wide = await(model->createPreset("Wide", VideoOverlayLayoutOrientation::landscape));
  EXPECT_EQ(await(model->duplicatePreset(std::string("builtin:vertical"), "x", std::nullopt)).result,
            Result::notFound);  // the catalogue is not loaded yet
  await(model->load());
  EXPECT_EQ(await(model->duplicatePreset(std::string("builtin:vertical"), "From built-in", std::nullopt)).result,
            Result::done);

  struct Rename {
    std::string name;
    std::string stored;
  };
  // The cases share one preset and depend on their order: the first is trimmed to "Spaced", the
  // blank name then reports done but keeps that name, and renaming to the same name is also done.
  for (const Rename& r : {Rename{"  Spaced  ", "Spaced"}, Rename{"   ", "Spaced"}, Rename{"Spaced", "Spaced"}}) {
    EXPECT_EQ(await(model->renamePreset(*wide.presetId, r.name)), Result::done);
    EXPECT_EQ(model->library()->presetById(wide.presetId)->name, r.stored);
  }
  EXPECT_EQ(await(model->renamePreset("missing", "x")), Result::notFound);

  EXPECT_EQ(await(model->selectDefault(VideoOverlayLayoutOrientation::landscape, wide.presetId)), Result::done);
  EXPECT_EQ(model->defaultLayoutIdFor(VideoOverlayLayoutOrientation::landscape), wide.presetId);
  // The catalogue is loaded by now and this id could be duplicated above, yet it is refused as the
  // landscape default.
  EXPECT_EQ(await(model->selectDefault(VideoOverlayLayoutOrientation::landscape, std::string("builtin:vertical"))),
            Result::notFound);
  // A preset of the other orientation is stored but counts as no default.
  EXPECT_EQ(await(model->selectDefault(VideoOverlayLayoutOrientation::portrait, wide.presetId)), Result::done);
  EXPECT_EQ(model->defaultLayoutIdFor(VideoOverlayLayoutOrientation::portrait), std::nullopt);

  // The preset is stored as default for both orientations, so deleting it must clear both ids. The
  // log record counts the portrait one too, although defaultLayoutIdFor reported none.
  EXPECT_EQ(await(model->deletePreset(*wide.presetId)), Result::done);
  EXPECT_FALSE(model->library()->landscapeLayoutId);
  EXPECT_FALSE(model->library()->portraitLayoutId);
  EXPECT_EQ(logging.recordsOf("video_layout_manager", "Preset deleted: " + *wide.presetId +
                                                          " (wasLandscapeDefault=true wasPortraitDefault=true)").size(),
            1u);
  // The portrait default is already empty after the deletion; choosing none again still succeeds
  // and is logged.
  EXPECT_EQ(await(model->selectDefault(VideoOverlayLayoutOrientation::portrait, std::nullopt)), Result::done);
  EXPECT_EQ(logging.recordsOf("video_layout_manager", "Default layout changed: orientation=portrait layout=default").size(),
            1u);
  // What the view model showed is what the repository stored.
  EXPECT_EQ(*await(repository->loadLibrary()), *model->library());
}

TEST_F(VideoLayoutsViewModelTest, AnnouncedLibrariesReplaceTheShownOneUntilDisposed) {
  int notifications = 0;
  QObject::connect(model.get(), &VideoLayoutsViewModel::changed, [&] { ++notifications; });
  auto pulled = SessionVideoLayoutLibrary::empty()->copyWith(
      {.presets = std::vector<SessionVideoLayoutDocumentPtr>{builtInDefaultVideoOverlayLayout()->copyWith(
           {.id = std::string("pulled")})}});
  // Saved past the model, which must take the library over from the repository's announcement and
  // signal once, all by the time await returns.
  await(repository->saveLibrary(pulled));
  EXPECT_EQ(model->library(), pulled);
  EXPECT_EQ(notifications, 1);

  // After dispose() the repository still accepts the empty library, but the model keeps the pulled
  // one and signals nothing more.
  model->dispose();
  await(repository->saveLibrary(SessionVideoLayoutLibrary::empty()));
  EXPECT_EQ(model->library(), pulled);
  EXPECT_EQ(notifications, 1);
}

}  // namespace
}  // namespace quorvane::overlay_layouts
