#include "core/platform/storage/chunked_file_copy.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "core/platform/storage/random_access_file.h"
#include "tests/support/test_files.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(ChunkedFileCopyTest, ACopyAppearsWholeOrNotAtAll) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  std::string content(ChunkedFileCopy::kChunkBytes * 2 + 123, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  testing::writeFileText(root / "source.mp4", content);

  std::vector<std::int64_t> progress;
  const ChunkedFileCopy copy{.onProgress = [&](std::int64_t bytes) { progress.push_back(bytes); }};
  ASSERT_TRUE(copy.copy(root / "source.mp4", root / "out.mp4.part", root / "out.mp4"));
  EXPECT_EQ(testing::readFileText(root / "out.mp4"), content);
  EXPECT_FALSE(fs::exists(root / "out.mp4.part"));
  EXPECT_EQ(progress.back(), static_cast<std::int64_t>(content.size()));
  EXPECT_GE(progress.size(), 3u);  // one report a chunk at least

  // Cancelled after the first chunk: no part file, no target.
  int asked = 0;
  const ChunkedFileCopy cancelled{.isCancelled = [&] { return ++asked > 1; }};
  EXPECT_FALSE(cancelled.copy(root / "source.mp4", root / "other.mp4.part", root / "other.mp4"));
  EXPECT_FALSE(fs::exists(root / "other.mp4.part"));
  EXPECT_FALSE(fs::exists(root / "other.mp4"));

  // A vanished source fails with its errno and leaves nothing behind.
  try {
    copy.copy(root / "gone.mp4", root / "gone.mp4.part", root / "gone-copy.mp4");
    FAIL() << "no throw";
  } catch (const FileSystemException& error) {
    EXPECT_EQ(error.osErrorCode(), ENOENT);
  }
  EXPECT_FALSE(fs::exists(root / "gone.mp4.part"));
}

}  // namespace
}  // namespace quorvane
