/*
 * Copies and lists real files below a temporary folder and checks what the storage leaves on disk,
 * reports as progress, throws and logs. The fixture owns that folder, a log recorder and a virtual
 * clock, and builds the storage over scripted folder access. Tests lay out their files first and
 * run the storage task to its end with await before they look at the result. Log records pile up
 * within a test, so loops over several cases use the newest record or compare counts from before
 * and after.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/features/session_video/data/video_import_log_values.h"
#include "core/platform/storage/random_access_file.h"
#include "desktop/features/import/desktop_folder_volume_storage.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scripted_folder_access.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using session_video::UsbCopyProgress;
using session_video::UsbVolumeDisconnectedException;
using testing::await;

class DesktopFolderCopyTest : public ::testing::Test {
 protected:
  DesktopFolderCopyTest() {
    DesktopFolderVolumeStorage::Options options;
    options.clock = clock_;
    storage_ = std::make_unique<DesktopFolderVolumeStorage>(std::make_shared<InMemoryPreferencesStore>(),
                                                            std::make_shared<testing::ScriptedFolderAccess>(),
                                                            std::move(options));
  }
  // Writes blocks of 1 MiB and a shorter last one: (9 << 20) + 5 bytes become nine full blocks and
  // one of 5. The stream closes as the function returns, so the caller finds all bytes on disk.
  fs::path bigFile(std::size_t bytes) {
    const fs::path file = root_ / "source.MP4";
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, 'v');
    for (std::size_t left = bytes; left > 0; left -= std::min(left, block.size())) {
      out.write(block.data(), static_cast<std::streamsize>(std::min(left, block.size())));
    }
    return file;
  }
  // Order matters: root_ is read from dir_, so dir_ must be declared first. Destruction runs
  // backwards, so the storage goes before the clock and the log, and the temporary folder is
  // removed last.
  QTemporaryDir dir_;
  fs::path root_ = fs::path(dir_.path().toStdString());
  testing::ScopedAppLogging logging_;
  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  std::unique_ptr<DesktopFolderVolumeStorage> storage_;
};

// The cancel callback turns true as soon as one progress value exists. Of the 9 MiB source just
// the first 4 MiB chunk is reported, and the single entry of 4194304 shows that the copy stopped
// there.
TEST_F(DesktopFolderCopyTest, CancelAfterTheFirstChunkLeavesNoFile) {
  const auto source = bigFile(9 << 20);
  const auto destination = root_ / "session/video/GX010001.MP4";
  std::vector<std::int64_t> progress;
  await(storage_->copyLocalFile(source.string(), destination.string(), [&] { return !progress.empty(); },
                                [&](const UsbCopyProgress& p) { progress.push_back(p.bytesCopied); }));
  EXPECT_FALSE(fs::exists(destination));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0], std::int64_t{4} << 20);
}

// Each chunk is counted and reported first, then the cancellation test decides whether it is written: the
// last progress and the log count the chunk that was left out, and the test is asked once per chunk.
TEST_F(DesktopFolderCopyTest, CancellationIsAskedAfterEachChunksProgress) {
  // The 5 extra bytes make the third chunk a short one: chunks end at 4194304, 8388608 and
  // 9437189.
  const std::int64_t size = (std::int64_t{9} << 20) + 5;
  const auto source = bigFile(static_cast<std::size_t>(size));
  struct Case {
    int cancelOnAsk;
    std::int64_t lastProgress;
  };
  // The third case cancels when the count already equals the full size; the file must still be
  // missing, because the last chunk also waits for the answer.
  for (const Case& c : {Case{1, std::int64_t{4} << 20}, Case{2, std::int64_t{8} << 20}, Case{3, size}}) {
    SCOPED_TRACE(c.cancelOnAsk);
    const auto destination = root_ / ("cancel" + std::to_string(c.cancelOnAsk)) / "GX010001.MP4";
    int asks = 0;
    std::vector<std::int64_t> progress;
    await(storage_->copyLocalFile(source.string(), destination.string(), [&] { return ++asks == c.cancelOnAsk; },
                                  [&](const UsbCopyProgress& p) { progress.push_back(p.bytesCopied); }));
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(asks, c.cancelOnAsk);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), c.lastProgress);
    const auto cancelled = logging_.recordsOf("desktop.import.folder", "Import copy cancelled; partial file removed.");
    ASSERT_FALSE(cancelled.empty());
    EXPECT_EQ(cancelled.back().fields->find("bytes")->toText(), std::to_string(c.lastProgress));
  }
}

// Nothing creates the out folder beforehand, so the copy has to make the missing parent of its
// destination itself. Progress is cumulative: the last value, 9437189, is the whole size and not
// that of the final chunk of 1048581 bytes.
TEST_F(DesktopFolderCopyTest, CompleteCopyReportsEveryByte) {
  const auto source = bigFile((9 << 20) + 5);
  const auto destination = root_ / "out/copy.MP4";
  std::int64_t last = 0;
  await(storage_->copyLocalFile(source.string(), destination.string(), [] { return false; },
                                [&](const UsbCopyProgress& p) { last = p.bytesCopied; }));
  EXPECT_EQ(fs::file_size(destination), (9u << 20) + 5);
  EXPECT_EQ(last, (std::int64_t{9} << 20) + 5);
}

// One exception type covers a source file that is gone and a card folder that is gone, so a caller
// can handle both in one place.
TEST_F(DesktopFolderCopyTest, VanishedSourceAndMissingCardAreDisconnections) {
  EXPECT_THROW(await(storage_->copyLocalFile((root_ / "gone.MP4").string(), (root_ / "x.MP4").string(),
                                             [] { return false; }, {})),
               UsbVolumeDisconnectedException);
  // Caught by hand instead of with EXPECT_THROW because the message is checked too; unlike the
  // failure log below, it carries the full path.
  try {
    await(storage_->listEntries(session_video::folderVolume((root_ / "CARD").string()), ""));
    FAIL() << "listed a card that is not there";
  } catch (const UsbVolumeDisconnectedException& error) {
    EXPECT_NE(std::string(error.what()).find("Import folder no longer exists: " + (root_ / "CARD").string()),
              std::string::npos);
  }
}

// A copy that fails is logged by its kind and errno; the paths of the card and the session folder appear only
// as their tags.
TEST_F(DesktopFolderCopyTest, AFailedCopyLogsItsKindAndErrnoButNoPath) {
  const fs::path card = root_ / "CARD-7b2f";
  testing::writeFileText(card / "DCIM/GX010001.MP4", "footage");
  // A folder with a clip's name: it exists, but reading it as a file fails.
  fs::create_directories(card / "DCIM/GX010002.MP4");
  const fs::path sessionFolder = root_ / "sessions-9c41";
  // video is a plain file, so creating video/imported below it fails with ENOTDIR.
  testing::writeFileText(sessionFolder / "video", "a file where the folder belongs");
  struct Case {
    fs::path source;
    fs::path destination;
    std::optional<int> error;  // none: whatever the system says of reading a folder
  };
  for (const Case& c : {Case{card / "DCIM/GX010001.MP4", sessionFolder / "video/imported/GX010001.MP4", ENOTDIR},
                        Case{card / "DCIM/GX010002.MP4", sessionFolder / "GX010002.MP4", std::nullopt}}) {
    SCOPED_TRACE(c.source.string());
    const auto before = logging_.recordsOf("desktop.import.folder", "Import copy failed.").size();
    EXPECT_THROW(await(storage_->copyLocalFile(c.source.string(), c.destination.string(), [] { return false; }, {})),
                 UsbVolumeDisconnectedException);
    const auto failed = logging_.recordsOf("desktop.import.folder", "Import copy failed.");
    ASSERT_EQ(failed.size(), before + 1);
    const std::string line = failed.back().toJsonLine();
    // The two folder names are searched for on their own as well, so a path logged in part or
    // relative to the root would also be found.
    for (const std::string& path : {root_.string(), std::string("CARD-7b2f"), std::string("sessions-9c41")}) {
      EXPECT_EQ(line.find(path), std::string::npos) << line;
    }
    EXPECT_EQ(failed.back().fields->find("destination")->toText(), session_video::footagePathTag(c.destination.string()));
    const LogValue* code = failed.back().fields->find("errno");
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(code->getIf<std::int64_t>()) << line;
    if (c.error) EXPECT_EQ(*code->getIf<std::int64_t>(), *c.error) << line;
    EXPECT_EQ(failed.back().fields->find("errorType")->toText(), "FileSystemException") << line;
    // The expected text is derived from the logged errno, so the check also holds for the second
    // case, whose number depends on the system.
    EXPECT_EQ(failed.back().fields->find("error")->toText(),
              std::strerror(static_cast<int>(*code->getIf<std::int64_t>()))) << line;
  }
}

// Hidden applies to folders here, not to files: .Trashes and System Volume Information are left
// out with what they hold, while .DS_Store and ._GX010001.MP4 are listed. A folder that cannot be
// read is passed over and the listing goes on, as the clip in Z shows.
TEST_F(DesktopFolderCopyTest, ListingSkipsHiddenAndUnreadableFoldersOnly) {
  const auto card = root_ / "CARD";
  testing::writeFileText(card / "DCIM/100GOPRO/GX010001.MP4", "a");
  testing::writeFileText(card / "DCIM/100GOPRO/._GX010001.MP4", "b");
  testing::writeFileText(card / ".DS_Store", "c");
  testing::writeFileText(card / ".Trashes/GX010009.MP4", "d");
  testing::writeFileText(card / "System Volume Information/x", "e");
  testing::writeFileText(card / "Locked/GX010002.MP4", "f");
  testing::writeFileText(card / "Z/GX010003.MP4", "g");
  // Root reads folders whatever their mode, so under root Locked cannot be made unreadable; its
  // clip is then expected in the list and no warning in the log.
  const bool canLock = ::geteuid() != 0;
  if (canLock) ::chmod((card / "Locked").c_str(), 0);
  const auto entries = await(storage_->listEntries(session_video::folderVolume(card.string()), ""));
  // Given back before anything is checked, so that the temporary folder can be removed even if an
  // expectation fails.
  if (canLock) ::chmod((card / "Locked").c_str(), 0755);
  std::set<std::string> relative;
  for (const auto& entry : entries) relative.insert(entry.relativePath);
  std::set<std::string> expected{"DCIM/100GOPRO/GX010001.MP4", "DCIM/100GOPRO/._GX010001.MP4", ".DS_Store",
                                 "Z/GX010003.MP4"};
  if (!canLock) expected.insert("Locked/GX010002.MP4");
  EXPECT_EQ(relative, expected);
  const auto listed = logging_.recordsOf("desktop.import.folder", "Listed import folder.");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].fields->find("hiddenFoldersSkipped")->toText(), "2");
  EXPECT_EQ(logging_.recordsOf("desktop.import.folder", "Import folder listing skipped folders it cannot read.").size(),
            canLock ? 1u : 0u);

  // A card without DCIM lists that folder as empty.
  fs::remove_all(card / "DCIM");
  EXPECT_TRUE(await(storage_->listEntries(session_video::folderVolume(card.string()), "DCIM")).empty());
}

}  // namespace
}  // namespace quorvane::desktop
