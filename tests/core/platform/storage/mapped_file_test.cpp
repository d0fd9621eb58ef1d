#include "core/platform/storage/mapped_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/storage/random_access_file.h"
#include "tests/support/fifo_unblocker.h"
#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + '\n';
  return text;
}

TEST(MappedFileTest, BytesStayTheFilesAfterPagesAreHandedBack) {
  testing::TempHome home;
  const auto path = home.path() / "log.csv";
  const std::string text = numberedLines(1'000'000);  // about 12 MB, several release steps
  std::ofstream(path, std::ios::binary) << text;

  const auto file = MappedFile::open(path);
  ASSERT_EQ(file->bytes(), text);
  for (std::size_t offset = 0; offset <= text.size(); offset += 100'000) file->releaseBefore(offset);
  file->releaseBefore(text.size());
  EXPECT_EQ(file->bytes(), text);
  // A second pass from the front hands pages back again and still reads the same bytes.
  for (std::size_t offset = 0; offset <= text.size(); offset += 1'000'000) file->releaseBefore(offset);
  EXPECT_EQ(file->bytes(), text);
  // Parts handed back out of order, with bounds off the page grid, past the end, empty or backwards.
  const std::size_t size = text.size();
  for (const auto& [begin, end] : std::vector<std::pair<std::size_t, std::size_t>>{
           {size / 2 + 1, size + 4096}, {1, size / 2 + 1}, {4095, 4097}, {size, size * 2}, {7000, 3000}}) {
    file->releaseRange(begin, end);
  }
  EXPECT_EQ(file->bytes(), text);
  EXPECT_FALSE(file->wasCutShort());
}

TEST(MappedFileTest, EmptyFilesMapToNothingAndOthersAreRefused) {
  testing::TempHome home;
  std::ofstream(home.path() / "empty", std::ios::binary);
  std::filesystem::create_directory(home.path() / "folder");
  testing::FifoUnblocker fifo(home.path() / "fifo");

  EXPECT_TRUE(MappedFile::open(home.path() / "empty")->bytes().empty());
  EXPECT_THROW(MappedFile::open(home.path() / "folder"), FileSystemException);
  EXPECT_THROW(MappedFile::open(home.path() / "fifo"), FileSystemException);
  EXPECT_FALSE(fifo.hadToUnblock());
  EXPECT_THROW(MappedFile::open(home.path() / "missing"), FileSystemException);
}

TEST(MappedFileTest, AFileCutShortWhileMappedReadsAsZerosPastItsNewEnd) {
  testing::TempHome home;
  const auto path = home.path() / "growing.csv";
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::ofstream(path, std::ios::binary) << std::string(4 * page, 'x');

  const auto file = MappedFile::open(path);
  std::filesystem::resize_file(path, page);
  const std::string_view bytes = file->bytes();
  ASSERT_EQ(bytes.size(), 4 * page);
  EXPECT_EQ(bytes[0], 'x');
  EXPECT_EQ(bytes[3 * page + 5], '\0');  // would have been a bus error
  EXPECT_TRUE(file->wasCutShort());
  EXPECT_EQ(bytes[page - 1], 'x');
}

}  // namespace
}  // namespace quorvane
