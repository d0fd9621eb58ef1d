#include "core/platform/storage/file_name_limits.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/long_file_names.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Whether the file system takes a new file at `file`, and the error when it does not.
int makeFileAt(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// A folder below `home` whose path takes `bytes` bytes, made of nested folders.
fs::path folderOfLength(const fs::path& home, std::size_t bytes) {
  fs::path folder = home;
  while (folder.string().size() + 150 < bytes) folder /= std::string(100, 'd');
  folder /= std::string(bytes - folder.string().size() - 1, 'e');
  fs::create_directories(folder);
  return folder;
}

// The check agrees with the file system itself: each name it lets through can be made, and each it refuses cannot,
// for the reason it gives. A name's limit counts bytes, so 130 Arabic letters (264 bytes with ".zip") are refused
// where 250 Latin letters are not.
TEST(FileNameLimitsTest, RefusesExactlyTheNamesAndPathsTheFileSystemCannotHold) {
  testing::TempHome home;
  const fs::path folder = home.path() / "exports";
  fs::create_directories(folder);
  const FileNameLimits limits = fileNameLimitsIn(folder);
  ASSERT_EQ(limits.nameBytes, std::size_t{NAME_MAX}) << "the tests' folder is on a file system of another limit";
  ASSERT_EQ(limits.pathBytes, std::size_t{PATH_MAX});
  const fs::path deep = folderOfLength(home.path(), PATH_MAX - 100);

  const struct {
    const char* label;
    fs::path file;
    std::size_t room;
    std::optional<FileNamePart> refused;
    std::size_t bytes;
    std::size_t limit;
  } cases[] = {
      {"255 Latin bytes", folder / std::string(255, 'n'), 0, std::nullopt, 0, 0},
      {"256 Latin bytes", folder / std::string(256, 'n'), 0, FileNamePart::name, 256, 255},
      {"125 Arabic letters and .zip", folder / (testing::arabicLetters(125) + ".zip"), 0, std::nullopt, 0, 0},
      {"130 Arabic letters and .zip", folder / (testing::arabicLetters(130) + ".zip"), 0, FileNamePart::name, 264, 255},
      {"250 bytes and a partial's room", folder / std::string(250, 'p'), 5, std::nullopt, 0, 0},
      {"251 bytes and a partial's room", folder / std::string(251, 'q'), 5, FileNamePart::name, 251, 250},
      {"a path of 4095 bytes", deep / std::string(PATH_MAX - 1 - deep.string().size() - 1, 'f'), 0, std::nullopt, 0, 0},
      {"a path of 4096 bytes", deep / std::string(PATH_MAX - deep.string().size() - 1, 'g'), 0, FileNamePart::path,
       PATH_MAX, PATH_MAX - 1},
      {"a path of 4091 bytes and a partial's room", deep / std::string(PATH_MAX - 5 - deep.string().size() - 1, 'h'), 5,
       FileNamePart::path, PATH_MAX - 5, PATH_MAX - 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto tooLong = fileNameTooLongFor(c.file, c.room);
    ASSERT_EQ(tooLong.has_value(), c.refused.has_value()) << (tooLong ? tooLong->what() : "");
    if (tooLong) {
      EXPECT_EQ(tooLong->part, *c.refused);
      EXPECT_EQ(tooLong->bytes, c.bytes);
      EXPECT_EQ(tooLong->limit, c.limit);
      EXPECT_EQ(tooLong->file, c.file);
    }
    if (c.room == 0) {
      EXPECT_EQ(makeFileAt(c.file), tooLong ? ENAMETOOLONG : 0) << "the file system disagrees with the check";
    } else {
      fs::path beside = c.file;
      beside += ".part";
      EXPECT_EQ(makeFileAt(beside), tooLong ? ENAMETOOLONG : 0) << "the partial beside it does not fit as the check says";
    }
  }
}

// A folder that is not there yet, or whose own path is past the limit, says nothing of its file system: the
// system's limits stand in.
TEST(FileNameLimitsTest, AFolderThatCannotBeAskedHasTheSystemsLimits) {
  testing::TempHome home;
  fs::path tooDeep = home.path();
  while (tooDeep.string().size() <= PATH_MAX) tooDeep /= std::string(200, 'd');
  for (const fs::path& folder : {home.path() / "not-there", tooDeep}) {
    const FileNameLimits limits = fileNameLimitsIn(folder);
    EXPECT_EQ(limits.nameBytes, std::size_t{NAME_MAX});
    EXPECT_EQ(limits.pathBytes, std::size_t{PATH_MAX});
  }
  const auto tooLong = fileNameTooLongFor(tooDeep / "day.zip");
  ASSERT_TRUE(tooLong.has_value());
  EXPECT_EQ(tooLong->part, FileNamePart::path);
}

}  // namespace
}  // namespace quorvane
