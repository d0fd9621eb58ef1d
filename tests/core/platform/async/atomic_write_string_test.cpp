#include "core/platform/async/atomic_write_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AtomicWriteStringTest, ReplacesTheFileAndLeavesNoTemporaryFile) {
  testing::TempHome home;
  const fs::path file = home.path() / "store.json";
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
  EXPECT_THROW(testing::await(atomicWriteString(target, "text")), std::filesystem::filesystem_error);
  EXPECT_TRUE(fs::is_directory(target / "child"));
}

}  // namespace
}  // namespace quorvane
