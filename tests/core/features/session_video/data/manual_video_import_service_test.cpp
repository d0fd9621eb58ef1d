#include "core/features/session_video/data/manual_video_import_service.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/platform/database/state_error.h"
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
    if (calls_++ >= passes_) throw VideoProbeFailed("probe failed");
    return Mp4VideoMetadataProbe().probe(path);
  }

 private:
  int passes_;
  mutable int calls_ = 0;
};

class ManualVideoImportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(dir_.path().toStdString()) / "data";
    picked_ = fs::path(dir_.path().toStdString()) / "picked";
    fs::create_directories(root_);
    session_.id = "session-1";
    session_.localKey = "k";
    session_.startedAt = DateTime::utc(2024, 5, 1, 10);
    session_.stoppedAt = DateTime::utc(2024, 5, 1, 11);
    links_ = std::make_shared<FileSessionVideoLinkStore>(guard_, std::make_shared<Mp4VideoMetadataProbe>(), gate_, root_);
  }

  // A small MP4 whose movie header says it was created `offsetS` after the session start and lasts 60 s.
  fs::path pick(const std::string& folder, const std::string& name, std::int64_t offsetS) {
    const fs::path file = picked_ / folder / name;
    const std::int64_t created = session_.startedAt.millisecondsSinceEpoch() / 1000 + offsetS;
    testing::writeFileText(file, box("ftyp", "isom") + box("mdat", "frames") +
                                     box("moov", mvhd(mp4Seconds(created), 1000, 60'000) + trak(tkhd(1920, 1080))));
    return file;
  }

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
  EXPECT_EQ(result.segments[1].sessionStartMs, 70'000);
  EXPECT_EQ(result.initialSyncOffsetMs, -30'000);
  EXPECT_EQ(result.segments[0].format, (VideoMediaFormat{.displayWidth = 1920, .displayHeight = 1080}));
  EXPECT_TRUE(fs::exists(imported() / "a.mp4"));
  EXPECT_TRUE(fs::exists(imported() / "a-2.mp4"));
  EXPECT_TRUE(fs::exists(first));  // the picked files stay
  EXPECT_FALSE(fs::exists(imported() / "a.mp4.part"));
  await(links_->releaseMutationLease(*result.lease));
}

TEST_F(ManualVideoImportServiceTest, AFailureAfterTheFirstCopyRollsEverythingBack) {
  testing::ScopedAppLogging logging;
  const auto first = pick("one", "a.mp4", 0);
  const auto second = pick("one", "b.mp4", 10);
  EXPECT_THROW(await(service(std::make_shared<FailingProbe>(1)).prepareImports({}, session_, {first.string(), second.string()})),
               VideoProbeFailed);
  EXPECT_FALSE(fs::exists(imported() / "a.mp4"));
  EXPECT_FALSE(fs::exists(imported() / "b.mp4"));
  const auto rolled = logging.recordsOf("manual_video_import", "Rolled back prepared video files after import preparation failed");
  ASSERT_EQ(rolled.size(), 1u);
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
  EXPECT_FALSE(fs::exists(imported()));
  usage_->free.reset();
  try {
    await(service().prepareImports({}, session_, {(picked_ / "gone.mp4").string()}));
    FAIL() << "no throw";
  } catch (const ManualVideoImportException& error) {
    EXPECT_EQ(error.message(), "None of the selected videos could be imported.");
  }
  // Names the session already links are not taken again.
  auto result = await(service().prepareImports({"a.mp4"}, session_, {first.string()}));
  EXPECT_EQ(result.segments.at(0).sourceFileName, "a-2.mp4");
  await(links_->releaseMutationLease(*result.lease));
}

}  // namespace
}  // namespace quorvane::session_video
