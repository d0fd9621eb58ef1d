/*
 * Runs readSessionImportFiles on real files in a temporary folder and waits for each result with
 * testing::await. A pick gives its files in pick order, an empty pick gives std::nullopt, and one
 * bad file turns the whole pick into an ImportFileReadError.
 */
#include "desktop/features/session_import/session_import_file_pick.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using session_import::ImportFileReadError;

fs::path writeFile(const fs::path& folder, const std::string& name, const std::string& bytes) {
  const fs::path file = folder / name;
  // The temporary stream dies at the end of this statement, which flushes and closes the file
  // before its path is used.
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

TEST(SessionImportFilePickTest, ReadsPickedFilesInOrderByName) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  const auto picked = testing::await(readSessionImportFiles(
      {writeFile(folder, "b.gpx", "<gpx/>"), writeFile(folder, "a.csv", std::string("t\0,1", 4))}));
  ASSERT_TRUE(picked);
  ASSERT_EQ(picked->size(), 2u);
  EXPECT_EQ((*picked)[0].name, "b.gpx");
  EXPECT_EQ((*picked)[1].name, "a.csv");
  // The explicit length 4 keeps the zero byte; from the literal alone the string would end after
  // "t".
  EXPECT_EQ((*picked)[1].bytes, std::string("t\0,1", 4));
  EXPECT_EQ(testing::await(readSessionImportFiles({})), std::nullopt);
}

TEST(SessionImportFilePickTest, ALargeFileArrivesWholeThroughItsMapping) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  std::string text;
  // Stops at or just past the mapping threshold. The running number makes each line different, so
  // a shifted or repeated block would show.
  for (int i = 0; text.size() < session_import::kMappedImportFileBytes; ++i) text += std::to_string(i) + ",1.5\n";
  const auto picked = testing::await(readSessionImportFiles({writeFile(folder, "long.csv", text)}));
  ASSERT_TRUE(picked);
  ASSERT_EQ(picked->size(), 1u);
  EXPECT_TRUE((*picked)[0].mapped);
  EXPECT_TRUE((*picked)[0].content() == text);
}

TEST(SessionImportFilePickTest, AFileAboveTheCeilingOrMissingFailsThePick) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  const fs::path small = writeFile(folder, "small.csv", "t,1");
  // A sparse file: its size is past the ceiling without using the disk.
  const fs::path huge = writeFile(folder, "huge.csv", "");
  fs::resize_file(huge, session_import::kMaxImportFileBytes + 1);

  // Gives std::nullopt when nothing is thrown; other exception types pass through and fail the
  // test.
  const auto codeOf = [](std::vector<fs::path> paths) -> std::optional<ImportFileReadError::Code> {
    try {
      testing::await(readSessionImportFiles(std::move(paths)));
    } catch (const ImportFileReadError& error) {
      return error.code();
    }
    return std::nullopt;
  };
  // The bad file comes last here and first below; a readable neighbour saves neither pick.
  EXPECT_EQ(codeOf({small, huge}), ImportFileReadError::Code::tooLarge);
  EXPECT_EQ(codeOf({folder / "gone.csv", small}), ImportFileReadError::Code::unreadable);
}

}  // namespace
}  // namespace quorvane::desktop
