#include <gtest/gtest.h>

#include <fstream>

#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "desktop/features/export/desktop_video_export.h"
#include "tests/support/export_wiring.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using export_wiring::ExportWiringTest;
using export_wiring::readText;
using testing::await;

// A stored export of the whole video of `sessionId`, as a history record keeps it.
video_export::VideoExportRequestDescriptor storedExportOf(const std::string& sessionId) {
  video_export::VideoExportRequestDescriptor descriptor;
  descriptor.sessionId = sessionId;
  descriptor.metadata.sessionId = sessionId;
  descriptor.metadata.sourceAssignmentKey = "bg:|cam:";
  return descriptor;
}

// A retry takes the name first chosen back only where nothing of anyone else's stands: the first save's empty
// claim beside it is reused only while the destinations know it as a recorded export's that was not given back
// (an empty "<name>.part" of a browser's was taken for it, and delivered over).
TEST(RetryDestinationTest, NeverOverwritesWhatStandsAtTheChosenPath) {
  QTemporaryDir dir, data;
  const fs::path folder = dir.path().toStdString();
  const auto claims = std::make_shared<DesktopExportDestinationStore>(fs::path(data.path().toStdString()));
  std::ofstream(folder / "placeholder.mp4") << "";
  // The first save's claim, recorded for its export; and one that export gave back when it failed, an empty
  // partial standing there since (a browser's download just begun).
  await(claims->claim(folder / "claimed.mp4"));
  await(claims->record("q0", (folder / "claimed.mp4").string()));
  await(claims->claim(folder / "released.mp4"));
  await(claims->record("q1", (folder / "released.mp4").string()));
  await(claims->markClaimReleased("q1"));
  std::ofstream(folder / "stranger.mp4.part") << "";
  std::ofstream(folder / "beside.mp4") << "";
  std::ofstream(folder / "beside.mp4.part") << "";
  std::ofstream(folder / "copying.mp4.part") << "half a video";
  std::ofstream(folder / "kept.mp4") << "someone else's video";
  fs::create_directory(folder / "folder.mp4");
  fs::create_symlink(folder / "nowhere.mp4", folder / "dangling.mp4");
  struct Case {
    const char* name;
    fs::path chosen;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"nothing there: claimed as chosen", folder / "fresh.mp4", folder / "fresh.mp4"},
      {"the first save's empty claim beside the name is reused", folder / "claimed.mp4", folder / "claimed.mp4"},
      {"an empty partial nothing of ours noted keeps it", folder / "stranger.mp4", folder / "stranger (2).mp4"},
      {"an empty partial where a claim was given back keeps it", folder / "released.mp4",
       folder / "released (2).mp4"},
      {"an empty file an earlier version left is reused", folder / "placeholder.mp4", folder / "placeholder.mp4"},
      {"an empty file with a partial not ours beside it keeps it", folder / "beside.mp4", folder / "beside (2).mp4"},
      {"a partial with content keeps it", folder / "copying.mp4", folder / "copying (2).mp4"},
      {"a file with content keeps it", folder / "kept.mp4", folder / "kept (2).mp4"},
      {"a folder at the path", folder / "folder.mp4", folder / "folder (2).mp4"},
      {"a dangling link at the path", folder / "dangling.mp4", folder / "dangling (2).mp4"},
      {"a relative path", fs::path("relative.mp4"), std::nullopt},
      {"a folder that is gone", folder / "gone" / "clip.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::await(desktopRetryDestination(claims, c.chosen)), c.expected) << c.name;
    if (c.expected) {
      EXPECT_TRUE(fs::is_regular_file(*c.expected) || fs::is_regular_file(exportPartialOf(*c.expected)))
          << c.name << ": claimed on disk";
    }
  }
  EXPECT_EQ(readText(folder / "kept.mp4"), "someone else's video");
  EXPECT_EQ(readText(folder / "copying.mp4.part"), "half a video");
  EXPECT_TRUE(fs::is_regular_file(exportPartialOf(folder / "placeholder.mp4"))) << "the reused empty file unclaimed";
  for (const char* name : {"stranger.mp4.part", "released.mp4.part", "beside.mp4", "beside.mp4.part"}) {
    EXPECT_EQ(readText(folder / name), "") << name;
  }
  EXPECT_FALSE(fs::exists(folder / "fresh.mp4")) << "nothing stands under a claimed name before delivery";
  EXPECT_FALSE(fs::exists(folder / "gone"));
  EXPECT_FALSE(fs::exists(folder / "nowhere.mp4"));
}

TEST_F(ExportWiringTest, RetryQueuesAStoredExportAgainAndRecordsItsDestinationOnce) {
  hydrator_->sessions = {export_wiring::sessionWith("s1", "k1", {})};
  const fs::path chosen = place("again.mp4");
  const auto first = await(videoExport_->retry(storedExportOf("s1"), chosen.string()));
  ASSERT_TRUE(first);
  ASSERT_EQ(queue_->entries().size(), 1u);
  EXPECT_EQ(readText(root_ / "export_destinations.json"),
            "{\"" + *first + R"(":{"path":")" + chosen.string() + R"(","delivered":false}})");
  EXPECT_TRUE(fs::is_regular_file(exportPartialOf(chosen))) << "the destination is claimed beside its name";
  EXPECT_FALSE(fs::exists(chosen)) << "nothing stands under the name before delivery";

  // Retrying while the export still runs joins it and records nothing more.
  const auto joined = await(videoExport_->retry(storedExportOf("s1"), place("elsewhere.mp4").string()));
  EXPECT_EQ(joined, first);
  EXPECT_EQ(queue_->entries().size(), 1u);
  EXPECT_FALSE(fs::exists(place("elsewhere.mp4")));
  EXPECT_FALSE(fs::exists(exportPartialOf(place("elsewhere.mp4"))));
  const auto retried = observed_.recordsOf("desktop.video_export", "Export retried.");
  ASSERT_EQ(retried.size(), 2u);
  ASSERT_TRUE(retried[1].payload && retried[1].payload->fields);
  const LogValue* joinedFlag = retried[1].payload->fields->find("joined_existing");
  ASSERT_TRUE(joinedFlag);
  EXPECT_EQ(*joinedFlag, LogValue(true));
}

TEST_F(ExportWiringTest, RetryRefusesWhatCannotBeRebuiltOrQueued) {
  hydrator_->sessions = {export_wiring::sessionWith("s1", "k1", {})};
  EXPECT_FALSE(await(videoExport_->retry(storedExportOf("deleted"), place("a.mp4").string())));
  EXPECT_EQ(observed_.recordsOf("desktop.video_export", "Retry could not rebuild the export.").size(), 1u);
  EXPECT_TRUE(queue_->entries().empty());
  EXPECT_FALSE(fs::exists(place("a.mp4")));

  // A chosen folder that is gone: queued, but with no destination (nothing is created).
  const auto queued = await(videoExport_->retry(storedExportOf("s1"), place("gone/a.mp4").string()));
  EXPECT_TRUE(queued);
  EXPECT_FALSE(fs::exists(place("gone")));
  EXPECT_FALSE(fs::exists(root_ / "export_destinations.json"));

  queue_->dispose();
  EXPECT_FALSE(await(videoExport_->retry(storedExportOf("s1"), place("b.mp4").string())));
  EXPECT_FALSE(fs::exists(place("b.mp4")));
}

}  // namespace
}  // namespace quorvane::desktop
