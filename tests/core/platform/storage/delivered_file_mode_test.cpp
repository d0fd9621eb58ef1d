#include "core/platform/storage/delivered_file_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/paths/private_storage.h"
#include "tests/support/recording_observability.h"
#include "tests/support/refusing_file_modes.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A file system that takes a delivered file but refuses its mode (some network and FUSE mounts) gets the file
// whole, logged, with the mode it was made with, wherever that is outside the data folder; inside it the refusal
// stands. A copy into the data folder asks for no mode at all (its partial is made private), and a failure
// other than a refusal fails every delivery, the file there before kept.
TEST(DeliveredFileModeTest, AFileSystemThatRefusesModesTakesADeliveryOutsideTheDataFolderOnly) {
  const testing::TempHome data;
  QTemporaryDir elsewhere;
  const testing::ScopedUmask umask(022);
  enum class Way { copy, copyThroughPartial, writtenInPlace };
  struct Case {
    const char* name;
    Way way;
    bool inDataFolder;
    int error;
    bool delivered;
    mode_t mode;  // of the delivered file
    int refused;  // mode calls refused
  };
  const Case cases[] = {
      {"copy outside, EPERM", Way::copy, false, EPERM, true, 0600, 1},
      {"copy outside, ENOTSUP", Way::copy, false, ENOTSUP, true, 0600, 1},
      {"copy outside, EIO", Way::copy, false, EIO, false, 0, 1},
      {"copy inside", Way::copy, true, EPERM, true, 0600, 0},
      {"copy through a partial outside, EOPNOTSUPP", Way::copyThroughPartial, false, EOPNOTSUPP, true, 0600, 1},
      {"copy through a partial outside, EACCES", Way::copyThroughPartial, false, EACCES, false, 0, 1},
      {"copy through a partial inside", Way::copyThroughPartial, true, EPERM, true, 0600, 0},
      {"written in place outside, EPERM", Way::writtenInPlace, false, EPERM, true, 0644, 1},
      {"written in place outside, ENOTSUP", Way::writtenInPlace, false, ENOTSUP, true, 0644, 1},
      {"written in place outside, EIO", Way::writtenInPlace, false, EIO, false, 0, 1},
      {"written in place inside, EPERM", Way::writtenInPlace, true, EPERM, false, 0, 1},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = (c.inDataFolder ? data.path() : fs::path(elsewhere.path().toStdString())) /
                            ("case-" + std::to_string(++number));
    fs::create_directories(folder);
    const fs::path source = folder / "render.bin";
    const fs::path target = folder / "lap.bin";
    const fs::path partial = folder / "lap.bin.part";
    std::ofstream(source, std::ios::binary) << "whole export";
    fs::permissions(source, fs::perms(0600));
    std::ofstream(target, std::ios::binary) << (c.way == Way::writtenInPlace ? "whole export" : "older work");
    fs::permissions(target, fs::perms(0644));

    testing::RecordingObservability observed;
    testing::RefusingFileModes refusing(c.error);
    std::function<void()> deliver;
    switch (c.way) {
      case Way::copy: deliver = [&] { copyFileAtomically(source, target, deliveredFileMode(target)); }; break;
      case Way::copyThroughPartial:
        deliver = [&] { copyFileAtomicallyThrough(source, target, partial, deliveredFileMode(target)); };
        break;
      case Way::writtenInPlace: deliver = [&] { setDeliveredFileMode(target, target); }; break;
    }
    if (c.delivered) {
      EXPECT_NO_THROW(deliver());
      EXPECT_EQ(fileText(target), "whole export");
      EXPECT_EQ(modeOf(target), c.mode) << std::oct << modeOf(target);
    } else {
      try {
        deliver();
        ADD_FAILURE() << "delivered";
      } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code().value(), c.error);
      }
      EXPECT_EQ(fileText(target), c.way == Way::writtenInPlace ? "whole export" : "older work");
    }
    EXPECT_EQ(refusing.refused(), c.refused);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "no copy left beside";
    const auto warned = observed.recordsOf("delivered_files", "The destination's file system refused");
    EXPECT_EQ(warned.size(), c.delivered && c.refused > 0 ? 1u : 0u);
  }
}

// A refused mode change is a file system's only for a file of the user's own. An export written in place onto
// another user's file (everyone may read and write it, 0666) was refused because the file is theirs, and it
// kept 0666 while the export reported success: it is now a file of the user's own with the same bytes, and the
// other user's file, which anyone holding it open still reads, is emptied.
TEST(DeliveredFileModeTest, AnotherUsersFileWrittenInPlaceBecomesAFileOfTheUsersOwn) {
  const testing::TempHome data;
  QTemporaryDir elsewhere;
  const testing::ScopedUmask umask(022);
  const fs::path target = fs::path(elsewhere.path().toStdString()) / "lap.gpx";
  std::ofstream(target, std::ios::binary) << "whole export";
  fs::permissions(target, fs::perms(0666));
  constexpr uid_t kOtherUser = 65534;
  ASSERT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0) << std::strerror(errno);
  std::ifstream theirs(target, std::ios::binary);

  testing::RefusingFileModes refusing(EPERM);
  EXPECT_NO_THROW(setDeliveredFileMode(target, target));

  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  // The file system refuses the new file's mode too: it keeps the private one it was made with.
  EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << (info.st_mode & 07777);
  EXPECT_EQ(fileText(target), "whole export");
  std::stringstream left;
  left << theirs.rdbuf();
  EXPECT_EQ(left.str(), "") << "the other user's file still holds the export";
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quorvane
