#include "core/platform/storage/regular_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/fifo_unblocker.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

TEST(RegularFileTest, ReadsOnlyRegularFilesUpToTheCap) {
  testing::TempHome home;
  const auto dir = home.path();
  std::ofstream(dir / "small", std::ios::binary) << "12345678";
  std::ofstream(dir / "empty", std::ios::binary);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "small", dir / "link");
  std::filesystem::create_symlink("/dev/zero", dir / "zeros");
  testing::FifoUnblocker fifo(dir / "fifo");

  struct Case {
    const char* name;
    std::uintmax_t cap;
    RegularFileStatus status;
    std::string bytes;
  };
  const Case cases[] = {
      {"small", 8, RegularFileStatus::read, "12345678"},
      {"small", 7, RegularFileStatus::tooLarge, ""},
      {"empty", 8, RegularFileStatus::read, ""},
      {"link", 8, RegularFileStatus::read, "12345678"},
      {"missing", 8, RegularFileStatus::missing, ""},
      {"folder", 8, RegularFileStatus::notRegular, ""},
      {"zeros", 8, RegularFileStatus::notRegular, ""},
      {"fifo", 8, RegularFileStatus::notRegular, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RegularFileRead read = readRegularFile(dir / c.name, c.cap);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.bytes, c.bytes);
  }
  EXPECT_FALSE(fifo.hadToUnblock());
}

}  // namespace
}  // namespace quorvane
