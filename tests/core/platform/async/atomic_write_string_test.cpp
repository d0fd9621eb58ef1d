/*
 * Checks that writing a string to a file and copying a file both replace the target whole or leave
 * it as it was. The string write goes through a neighbouring file with .tmp added to its name,
 * which is then renamed onto the target. The tests block each stage in turn, plant leftovers and
 * links in the way, and then read the disk to see what changed.
 */
#include "core/platform/async/atomic_write_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Reads raw bytes without newline translation. A file that cannot be opened gives an empty string,
// so a match with non-empty text also shows that the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AtomicWriteStringTest, ReplacesTheFileAndLeavesNoTemporaryFile) {
  testing::TempHome home;
  const fs::path file = home.path() / "store.json";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the write
  // starts. It is longer than the new text, so writing in place without truncating would leave a
  // visible tail.
  std::ofstream(file) << "old content that is longer";
  testing::await(atomicWriteString(file, "new ✓"));
  EXPECT_EQ(readFile(file), "new ✓");
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(AtomicWriteStringTest, AFailedWriteLeavesTheOldFileWhole) {
  testing::TempHome home;
  const fs::path file = home.path() / "store.json";
  std::ofstream(file) << "old content";
  // The temporary file cannot be opened when a folder holds its name.
  fs::create_directory(file.string() + ".tmp");
  EXPECT_THROW(testing::await(atomicWriteString(file, "new content")), std::system_error);
  EXPECT_EQ(readFile(file), "old content");
}

TEST(AtomicWriteStringTest, ALeftoverTemporaryFileIsReplacedNeverWrittenThrough) {
  testing::TempHome home;
  const fs::path file = home.path() / "inner" / "store.json";
  const fs::path outside = home.path() / "outside.txt";
  fs::create_directories(file.parent_path());
  std::ofstream(outside) << "outside";
  // Opening the leftover name as it stands would follow the link and overwrite outside.txt, and
  // renaming the link itself would turn the store into a link. The three checks after the write
  // cover both.
  fs::create_symlink(outside, file.string() + ".tmp");
  testing::await(atomicWriteString(file, "new"));
  EXPECT_EQ(readFile(file), "new");
  EXPECT_EQ(readFile(outside), "outside");
  EXPECT_FALSE(fs::is_symlink(file));

  std::ofstream(file.string() + ".tmp") << "a longer leftover of an interrupted write";
  testing::await(atomicWriteString(file, "newer"));
  EXPECT_EQ(readFile(file), "newer");
}

TEST(AtomicWriteStringTest, AFailedRenameLeavesTheTargetAsItWas) {
  testing::TempHome home;
  const fs::path target = home.path() / "folder";
  fs::create_directories(target / "child");
  // The text can be written to the temporary file, but a file cannot be renamed onto a folder.
  // This failure therefore comes from the last step, unlike the one above where the temporary file
  // could not be opened.
  EXPECT_THROW(testing::await(atomicWriteString(target, "text")), std::filesystem::filesystem_error);
  EXPECT_TRUE(fs::is_directory(target / "child"));
}

// The copy that stands in for a rename across file systems: it replaces what is at the destination, a link
// included, and never writes through one; when it fails the destination is as it was and no part of the
// copy is left beside it.
TEST(CopyFileAtomicallyTest, ReplacesTheDestinationAndNeverWritesThroughALink) {
  testing::TempHome home;
  const fs::path source = home.path() / "export.gpx";
  // 3 << 20 is 3,145,728 bytes, enough to expose a copy that stops after one short read.
  std::ofstream(source) << std::string(3 << 20, 'g');
  const fs::path out = home.path() / "out";
  fs::create_directories(out);
  const fs::path victim = home.path() / "victim.txt";
  std::ofstream(victim) << "victim";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    bool copies;
  };
  const std::vector<Case> cases{
      {"nothing there", [](const fs::path&) {}, true},
      {"an older file", [](const fs::path& at) { std::ofstream(at) << "older"; }, true},
      {"a link to another file", [&](const fs::path& at) { fs::create_symlink(victim, at); }, true},
      {"a folder with something in it",
       [](const fs::path& at) { fs::create_directories(at / "kept"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own destination, so what one case plants cannot affect another and the
    // entries can be counted at the end.
    const fs::path destination = out / (std::string(c.name) + ".gpx");
    c.plant(destination);
    if (c.copies) {
      copyFileAtomically(source, destination);
      EXPECT_FALSE(fs::is_symlink(destination));
      EXPECT_EQ(readFile(destination), readFile(source));
    } else {
      EXPECT_THROW(copyFileAtomically(source, destination), std::system_error);
      EXPECT_TRUE(fs::is_directory(destination / "kept"));
    }
    // Checked after each case, though only the link case could reach this file by writing through
    // its destination.
    EXPECT_EQ(readFile(victim), "victim");
  }
  EXPECT_THROW(copyFileAtomically(home.path() / "missing.gpx", out / "missing.gpx"), std::system_error);
  // Only the destinations are in the folder: no temporary copy stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 4);
}

}  // namespace
}  // namespace quorvane
