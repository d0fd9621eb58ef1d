#include "core/features/session_video/data/manual_video_import_service.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/features/session_video/data/pending_video_copies.h"
#include "core/features/session_video/data/session_video_link_file.h"
#include "core/features/session_video/domain/imported_clip_append.h"
#include "core/platform/database/state_error.h"
#include "tests/support/killed_child_process.h"
#include "tests/support/main_loop.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/test_files.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using testing::await;
using namespace testing::mp4;

// Free space as scripted; none means the volume cannot be measured.
class ScriptedUsage final : public PhoneStorageUsageProvider {
 public:
  QCoro::Task<std::optional<PhoneStorageUsage>> loadPhoneStorageUsage() override {
    // An unmeasurable volume does not stop an import: tests that leave `free` unset still get
    // their copies.
    if (!free) co_return std::nullopt;
    co_return PhoneStorageUsage{*free};
  }
  std::optional<std::int64_t> free;
};

// Passes the first `passes` probes on, then fails.
class FailingProbe final : public VideoMetadataProbe {
 public:
  explicit FailingProbe(int passes) : passes_(passes) {}
  VideoFileMetadata probe(const std::string& path) const override {
    // The count is compared before it goes up, so with `passes` 1 the first call sees 0 and probes
    // for real, and the second sees 1 and throws.
    if (calls_++ >= passes_) throw VideoProbeFailed("probe failed");
    return Mp4VideoMetadataProbe().probe(path);
  }

 private:
  int passes_;
  // Mutable because probe() is const in the interface yet has to count its calls.
  mutable int calls_ = 0;
};

class ManualVideoImportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(dir_.path().toStdString()) / "data";
    // The picked folder is a sibling of the data root. The child test relies on this layout, since
    // it looks for its clips in "picked" beside the root it is given.
    picked_ = fs::path(dir_.path().toStdString()) / "picked";
    fs::create_directories(root_);
    session_.id = "session-1";
    // This key is the folder name under "sessions", so imported() and the killed-import test spell
    // out the same "k".
    session_.localKey = "k";
    session_.startedAt = DateTime::utc(2024, 5, 1, 10);
    session_.stoppedAt = DateTime::utc(2024, 5, 1, 11);
    links_ = std::make_shared<FileSessionVideoLinkStore>(guard_, std::make_shared<Mp4VideoMetadataProbe>(), gate_, root_);
  }

  // A small MP4 whose movie header says it was created `offsetS` after the session start and lasts 60 s.
  fs::path pick(const std::string& folder, const std::string& name, std::int64_t offsetS) {
    // The folder part lets two picks share one file name, which is how a name clash is set up.
    const fs::path file = picked_ / folder / name;
    // Brought down to whole seconds, the unit of both `offsetS` and the header's creation time.
    const std::int64_t created = session_.startedAt.millisecondsSinceEpoch() / 1000 + offsetS;
    // The movie header has 1000 units a second, so 60'000 units make the 60 s. The track header
    // carries the 1920 x 1080 that the format check expects.
    testing::writeFileText(file, box("ftyp", "isom") + box("mdat", "frames") +
                                     box("moov", mvhd(mp4Seconds(created), 1000, 60'000) + trak(tkhd(1920, 1080))));
    return file;
  }

  // Without a probe the real MP4 one is used. Each service built here shares `links_` and
  // `usage_`, so a lease left open by one call, or a free space set in a test, also counts for the
  // next service.
  ManualVideoImportService service(std::shared_ptr<const VideoMetadataProbe> probe = nullptr) {
    return ManualVideoImportService(links_, probe ? probe : std::make_shared<Mp4VideoMetadataProbe>(),
                                    std::make_shared<VideoImportStorageGuard>(usage_));
  }

  fs::path imported() const { return root_ / "sessions" / "k" / "video" / "imported"; }

  QTemporaryDir dir_;
  fs::path root_;
  fs::path picked_;
  SessionRecordingSummary session_;
  std::shared_ptr<SessionVideoOperationGate> gate_ = std::make_shared<SessionVideoOperationGate>();
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard_ =
      std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  std::shared_ptr<FileSessionVideoLinkStore> links_;
  std::shared_ptr<ScriptedUsage> usage_ = std::make_shared<ScriptedUsage>();
};

// Both picks are called a.mp4, so the second has to get a new name in the shared folder, and its
// group id follows the new name.
TEST_F(ManualVideoImportServiceTest, PickedFilesAreCopiedUnderUniqueNamesAndPlaced) {
  const auto first = pick("one", "a.mp4", 30);
  const auto second = pick("two", "a.mp4", 100);
  auto result = await(service().prepareImports({}, session_, {first.string(), second.string()}));
  ASSERT_TRUE(result.lease);
  ASSERT_EQ(result.segments.size(), 2u);
  EXPECT_EQ(result.segments[0].sourceFileName, "a.mp4");
  EXPECT_EQ(result.segments[1].sourceFileName, "a-2.mp4");
  EXPECT_EQ(result.segments[0].groupId, "a");
  EXPECT_EQ(result.segments[1].groupId, "a-2");
  // Segment times count from the first clip, not from the session start: 100 s less 30 s is 70'000
  // ms.
  EXPECT_EQ(result.segments[1].sessionStartMs, 70'000);
  // The first clip starts 30 s into the session, and that lead is returned as a negative offset.
  EXPECT_EQ(result.initialSyncOffsetMs, -30'000);
  EXPECT_EQ(result.segments[0].format, (VideoMediaFormat{.displayWidth = 1920, .displayHeight = 1080}));
  EXPECT_TRUE(fs::exists(imported() / "a.mp4"));
  EXPECT_TRUE(fs::exists(imported() / "a-2.mp4"));
  EXPECT_TRUE(fs::exists(first));  // the picked files stay
  // A copy grows under the .part name and must not leave that behind once it is complete.
  EXPECT_FALSE(fs::exists(imported() / "a.mp4.part"));
  await(links_->releaseMutationLease(*result.lease));
}

TEST_F(ManualVideoImportServiceTest, AFailureAfterTheFirstCopyRollsEverythingBack) {
  testing::ScopedAppLogging logging;
  const auto first = pick("one", "a.mp4", 0);
  const auto second = pick("one", "b.mp4", 10);
  // One probe is let through, so a.mp4 is copied and probed, then b.mp4 is copied and its probe
  // throws. Failing on the second clip shows that the rollback also covers a clip that had already
  // succeeded.
  EXPECT_THROW(await(service(std::make_shared<FailingProbe>(1)).prepareImports({}, session_, {first.string(), second.string()})),
               VideoProbeFailed);
  EXPECT_FALSE(fs::exists(imported() / "a.mp4"));
  EXPECT_FALSE(fs::exists(imported() / "b.mp4"));
  const auto rolled = logging.recordsOf("manual_video_import", "Rolled back prepared video files after import preparation failed");
  ASSERT_EQ(rolled.size(), 1u);
  // Two, not one: b.mp4 already had its final name when its probe failed, so it has to be deleted
  // along with a.mp4.
  EXPECT_EQ(*rolled[0].fields->find("deletedFinalCount"), LogValue(std::int64_t{2}));
  // The lease was released: a new one opens at once, and the same names are free again.
  auto again = await(service().prepareImports({}, session_, {first.string()}));
  EXPECT_EQ(again.segments.at(0).sourceFileName, "a.mp4");
  await(links_->releaseMutationLease(*again.lease));
}

TEST_F(ManualVideoImportServiceTest, TooLittleSpaceOrNothingLeftToImportFailsBeforeAnyCopy) {
  const auto first = pick("one", "a.mp4", 0);
  usage_->free = 1'000;
  EXPECT_THROW(await(service().prepareImports({}, session_, {first.string()})), InsufficientVideoImportStorageException);
  // Not even the folder may exist, which shows that the space check comes before anything is
  // written.
  EXPECT_FALSE(fs::exists(imported()));
  // Back to unmeasurable, so that the next failure comes from the missing file and not from the
  // space check.
  usage_->free.reset();
  try {
    await(service().prepareImports({}, session_, {(picked_ / "gone.mp4").string()}));
    FAIL() << "no throw";
  } catch (const ManualVideoImportException& error) {
    EXPECT_EQ(error.message(), "None of the selected videos could be imported.");
  }
  // Names the session already links are not taken again.
  auto result = await(service().prepareImports({"a.mp4"}, session_, {first.string()}));
  // No a.mp4 is on disk here, so the suffix comes from the passed names alone. A linked name stays
  // taken even when its file is gone.
  EXPECT_EQ(result.segments.at(0).sourceFileName, "a-2.mp4");
  await(links_->releaseMutationLease(*result.lease));
}

// A playlist or page named like a clip is no video: it is left out and never copied; with nothing else
// picked, the import fails as one of nothing importable.
TEST_F(ManualVideoImportServiceTest, TextNamedLikeAClipIsLeftOutOfTheImport) {
  const auto clip = pick("one", "a.mp4", 30);
  struct Case {
    const char* name;
    const char* text;
  };
  std::vector<std::string> refused;
  // The names cover lower and upper case video endings and a playlist ending, so the refusal
  // cannot rest on one spelling of the extension.
  for (const Case& c : {Case{"list.mp4", "#EXTM3U\nhttp://127.0.0.1:9/x.mp4\n"},
                        Case{"list.MOV", "[playlist]\nFile1=/etc/passwd\nNumberOfEntries=1\n"},
                        Case{"page.m4v", "<html><body>not a clip</body></html>"},
                        Case{"list.m3u", "/home/driver/clip.mp4\n"}}) {
    testing::writeFileText(picked_ / "two" / c.name, c.text);
    refused.push_back((picked_ / "two" / c.name).string());
  }
  try {
    await(service().prepareImports({}, session_, refused));
    FAIL() << "imported text";
  } catch (const ManualVideoImportException& error) {
    EXPECT_EQ(error.message(), "None of the selected videos could be imported.");
  }
  std::vector<std::string> mixed = refused;
  // The clip goes in second place, with refused files before and after it, so a refusal must
  // neither end the loop nor shift the result.
  mixed.insert(mixed.begin() + 1, clip.string());
  auto result = await(service().prepareImports({}, session_, mixed));
  ASSERT_EQ(result.segments.size(), 1u);
  EXPECT_EQ(result.segments[0].sourceFileName, "a.mp4");
  std::set<std::string> copied;
  for (const auto& entry : fs::directory_iterator(imported())) copied.insert(entry.path().filename().string());
  // The mark is still there because prepareImports leaves it in place: it is cleared only after
  // the links are saved, as the child import below does.
  EXPECT_EQ(copied, (std::set<std::string>{"a.mp4", kPendingVideoCopiesMark}));
  await(links_->releaseMutationLease(*result.lease));
}

// Tells the parent process of each step: asked for the free space before each copy, probing after it.
class TellingUsage final : public PhoneStorageUsageProvider {
 public:
  QCoro::Task<std::optional<PhoneStorageUsage>> loadPhoneStorageUsage() override {
    testing::tellParent("progress");
    // No figure is given, so the child's import goes on whatever space the machine has.
    co_return std::nullopt;
  }
};
class TellingProbe final : public VideoMetadataProbe {
 public:
  VideoFileMetadata probe(const std::string& path) const override {
    testing::tellParent("progress");
    // The real metadata is still returned, so an import that is not killed can run to its end.
    return Mp4VideoMetadataProbe().probe(path);
  }
};

// A picked-file import of three 24 MB clips into session "k" of the data folder the parent names, as the
// import job runs it: copies, links saved, mark cleared. Only ever run as the child of the killed-import test.
TEST_F(ManualVideoImportServiceTest, ChildImportsThePickedFilesItIsGiven) {
  const QByteArray given = qgetenv("QUORVANE_IMPORT_CHILD_ROOT");
  // In an ordinary run of the suite the variable is not set and the test skips itself.
  if (given.isEmpty()) GTEST_SKIP() << "runs only as the child of the killed import test";
  root_ = fs::path(given.toStdString());
  // SetUp built the store on this process's own temporary root, so it has to be rebuilt on the
  // parent's folder or the parent would find no links there.
  links_ = std::make_shared<FileSessionVideoLinkStore>(guard_, std::make_shared<Mp4VideoMetadataProbe>(), gate_, root_);
  std::vector<std::string> paths;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) paths.push_back((root_.parent_path() / "picked" / name).string());
  ManualVideoImportService importer(links_, std::make_shared<TellingProbe>(),
                                    std::make_shared<VideoImportStorageGuard>(std::make_shared<TellingUsage>()));
  testing::tellParent("started");
  const auto prepared = await(importer.prepareImports({}, session_, paths));
  // Loading and saving both use the token of the lease that prepareImports opened, so the session
  // stays held from the first copy until the links are written.
  const auto before = await(links_->loadManifestSegmentsWithToken(session_, prepared.lease->token));
  await(links_->saveSegmentsWithToken(session_, appendImportedVideoClips(before, prepared.segments), prepared.lease->token));
  // Must come after the save. A kill between the two then leaves a mark beside files that the
  // links already claim, whereas the other order could leave unlinked copies with no mark.
  clearPendingVideoCopies(*prepared.pendingCopiesFolder);
  await(links_->releaseMutationLease(*prepared.lease));
  testing::tellParent("done");
}

// An import killed (SIGKILL) anywhere leaves copies and part files in the session's folder; the start-up sweep
// takes every one that no link claims, and keeps those a finished import linked.
TEST_F(ManualVideoImportServiceTest, AnImportKilledAnywhereLeavesNothingTheStartUpSweepDoesNotTake) {
  std::vector<fs::path> picks;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    const fs::path file = picked_ / name;
    // The size of `picks` before the push gives starts of 0, 60 and 120 s, so the 60 s clips
    // follow each other without overlap.
    const std::int64_t created = session_.startedAt.millisecondsSinceEpoch() / 1000 + 60 * std::int64_t(picks.size());
    // The 24 MB body makes each copy take long enough for a kill to land in the middle of it.
    testing::writeFileText(file, box("ftyp", "isom") + box("mdat", std::string(24 << 20, 'f')) +
                                     box("moov", mvhd(mp4Seconds(created), 1000, 60'000) + trak(tkhd(1920, 1080))));
    picks.push_back(file);
  }
  int killed = 0;
  int finished = 0;
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    // Each run gets its own data folder, so leftovers of one kill cannot hide or cause a failure
    // in the next.
    const fs::path home = picked_.parent_path() / ("run-" + std::to_string(run));
    fs::create_directories(home);
    // The last two arguments vary where the kill falls: runs 0 to 6 pass 0 to 6 with 0, and runs 7
    // to 9 pass 0 to 2 again with 5. A true result means the child was killed, false that it
    // finished first.
    if (testing::runChildAndKill("ManualVideoImportServiceTest.ChildImportsThePickedFilesItIsGiven",
                                 {{"QUORVANE_IMPORT_CHILD_ROOT", QString::fromStdString(home.string())}}, run % 7,
                                 (run / 7) * 5)) {
      ++killed;
    } else {
      ++finished;
    }
    sweepInterruptedVideoCopies(home);
    const fs::path folder = home / "sessions" / "k" / "video" / "imported";
    std::set<std::string> linked;
    for (const auto& segment : SessionVideoLinkFile(home).readLinkFile(session_, true)) {
      linked.insert(fs::path(segment.localPath).filename().string());
    }
    std::set<std::string> left;
    if (fs::exists(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
    }
    // `left` takes in every entry of the folder, so a part file or the mark that outlives the
    // sweep fails here just as an unlinked clip does, and so does a linked clip that was swept
    // away.
    EXPECT_EQ(left, linked);
    // The child saves its three segments in one call, so a kill may lose all the links but never
    // just some of them.
    EXPECT_TRUE(linked.empty() || linked.size() == 3u) << "all or nothing";
    fs::remove_all(home);
  }
  // If the child always finished first, the checks above would pass without a single interrupted
  // import.
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace quorvane::session_video
