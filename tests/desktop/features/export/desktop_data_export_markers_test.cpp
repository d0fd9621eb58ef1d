#include "desktop/features/export/desktop_data_export_markers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "core/platform/json/json_value.h"
#include "core/platform/text/valid_utf8.h"
#include "tests/support/long_file_names.h"
#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

using testing::namesInFolder;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What the last run noted as a cut-off export's own folder beside its chosen name goes at the next start, with
// what the export's writers had put in it; nothing else does. The driver's own files beside the name stayed
// only while older than the export's start (a "library.zip.backup" saved after it went, and so did whatever was
// named like a writer's partial), and whether one written in the export's second stayed hung on how the file
// system's whole seconds met the start's milliseconds. Now no file is dated: every file the export did not note
// stays, whatever its name or age, and so does whatever stands at a noted name that is not a folder of its own.
TEST(DataExportLeftoversTest, OnlyTheFolderTheCutOffExportNotedGoes) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  const fs::path chosen = folder / "library.zip";
  const fs::path noted = folder / ".library.zip.export-Qm3x9A";
  fs::create_directory(noted);
  std::ofstream(noted / "library.zip.k2Jd8s") << "PK half an archive";  // libzip's partial, inside
  std::ofstream(noted / ".library.zip.Pq4Rt1") << "half a track";       // the atomic writer's, inside
  const std::vector<std::string> theDrivers = {
      "library.zip",           // the chosen file itself (a file the driver chose to replace)
      "library.zip.backup",    // saved since the export began
      "library.zip.a1B2c3",    // named as libzip names its partials
      ".library.zip.Xy9Zq0",   // named as the atomic writer names its partials
      "library.zip.part",      // a browser's partial download
      ".library.zip.export-Zz0Zz0",  // named as the export names its folder, but not noted
  };
  for (const auto& name : theDrivers) std::ofstream(folder / name) << "the driver's own";
  // A file at a noted name, and a link there to a folder, are not the export's folder.
  const fs::path notedFile = folder / ".other.gpx.export-aaaaaa";
  std::ofstream(notedFile) << "the driver's own";
  fs::create_directory(folder / "kept");
  std::ofstream(folder / "kept" / "inside") << "the driver's own";
  const fs::path notedLink = folder / ".linked.gpx.export-bbbbbb";
  fs::create_symlink(folder / "kept", notedLink);
  // Noted outside its chosen file's folder (an edited file): nothing goes.
  const fs::path elsewhere = folder / "kept" / ".x.gpx.export-cccccc";
  fs::create_directory(elsewhere);

  const auto exportTo = [](const std::string& id, const fs::path& path, const fs::path& partial) {
    return Json{{"id", id}, {"path", path.string()}, {"scope", "library"}, {"format", "archive"},
                {"startedAtMs", 0}, {"partial", partial.string()}};
  };
  std::ofstream(folder / DesktopDataExportMarkers::kFileName)
      << Json{{"version", 1},
              {"exports", Json::array({exportTo("zip", chosen, noted),
                                       exportTo("file", folder / "other.gpx", notedFile),
                                       exportTo("link", folder / "linked.gpx", notedLink),
                                       exportTo("moved", folder / "x.gpx", elsewhere),
                                       Json{{"id", "older"}, {"path", (folder / "older.zip").string()}}})}}
             .dump();
  std::ofstream(folder / "older.zip.a1B2c3") << "the driver's own";  // beside a marker of an earlier version

  const auto unfinished = DesktopDataExportMarkers(folder).takeUnfinished();
  ASSERT_EQ(unfinished.size(), 5u);
  EXPECT_EQ(unfinished[0].removedLeftovers, 3) << "the folder and the two partials in it";
  for (std::size_t i = 1; i < unfinished.size(); ++i) EXPECT_EQ(unfinished[i].removedLeftovers, 0) << i;
  EXPECT_FALSE(fs::exists(fs::symlink_status(noted)));
  const auto left = namesInFolder(folder);
  for (const auto& name : theDrivers) {
    EXPECT_NE(std::find(left.begin(), left.end(), name), left.end()) << name;
  }
  EXPECT_NE(std::find(left.begin(), left.end(), "older.zip.a1B2c3"), left.end());
  EXPECT_TRUE(fs::is_regular_file(notedFile));
  EXPECT_TRUE(fs::is_symlink(notedLink));
  EXPECT_TRUE(fs::exists(folder / "kept" / "inside"));
  EXPECT_TRUE(fs::is_directory(elsewhere));
}

// An export's folder is named beside its chosen file, free when named, made private and exclusively, and
// removed with what is in it.
TEST(DataExportLeftoversTest, AnExportsFolderIsItsOwn) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  const fs::path partial = dataExportPartialFor(folder / "day.zip");
  EXPECT_EQ(partial.parent_path(), folder);
  EXPECT_TRUE(partial.filename().string().starts_with(".day.zip.export-")) << partial;
  EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
  makeDataExportPartial(partial);
  struct stat info {};
  ASSERT_EQ(::lstat(partial.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_THROW(makeDataExportPartial(partial), std::system_error) << "made over what stood at the name";
  std::ofstream(partial / "day.zip") << "PK";
  EXPECT_EQ(removeDataExportPartial(partial), 2);
  EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
  EXPECT_EQ(removeDataExportPartial(partial), 0);
}

// A chosen name of 241 bytes or more (about 121 Arabic letters) took the folder's name past the file system's 255
// bytes, every look at a name failed with ENAMETOOLONG, and the search for a free one never ended. The chosen
// name is cut on a character boundary so the folder's fits, the folder is made, and the next start still knows it
// for the export's own and removes it.
TEST(DataExportLeftoversTest, AnExportsFolderFitsTheFileSystemWhateverTheChosenNamesLength) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  auto cases = testing::nearLimitFileNames(".gpx");
  cases.emplace_back("255 bytes", std::string(251, 'n') + ".zip");
  cases.emplace_back("an Arabic letter across the cut", "x" + testing::arabicLetters(124) + ".zip");
  cases.emplace_back("short", "day.zip");
  for (const auto& [label, name] : cases) {
    SCOPED_TRACE(label);
    const fs::path chosen = folder / name;
    const fs::path partial = dataExportPartialFor(chosen);
    const std::string folderName = partial.filename().string();
    EXPECT_LE(folderName.size(), 255u);
    EXPECT_TRUE(isValidUtf8(folderName)) << folderName;
    const std::string kept = folderName.substr(1, folderName.size() - std::string(".export-XXXXXX").size() - 1);
    EXPECT_TRUE(name.starts_with(kept)) << folderName;
    if (name.size() <= 240) EXPECT_EQ(kept, name);
    ASSERT_NO_THROW(makeDataExportPartial(partial));
    std::ofstream(partial / name) << "half a file";
    std::ofstream(folder / DesktopDataExportMarkers::kFileName)
        << Json{{"version", 1},
                {"exports", Json::array({Json{{"id", "long"}, {"path", chosen.string()}, {"partial", partial.string()}}})}}
               .dump();
    const auto unfinished = DesktopDataExportMarkers(folder).takeUnfinished();
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished.front().removedLeftovers, 2) << "the folder and the file in it";
    EXPECT_TRUE(namesInFolder(folder).empty());
  }
}

// A folder that cannot be looked into (a file where a folder should be, a loop of links, a path past what the
// system takes; also no search permission or a failing disk) gave every name the same failure, which was not
// "nothing there", and the search went on for ever on the window's thread. It is the export's failure, told.
TEST(DataExportLeftoversTest, AFolderThatCannotBeLookedIntoFailsTheNaming) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  std::ofstream(folder / "a-file") << "the driver's own";
  fs::create_symlink(folder / "loop", folder / "loop");
  fs::path tooLong = folder;
  while (tooLong.string().size() <= PATH_MAX) tooLong /= std::string(200, 'd');
  const struct {
    const char* label;
    fs::path inside;
    int error;
  } cases[] = {
      {"a file for a folder", folder / "a-file", ENOTDIR},
      {"a loop of links", folder / "loop", ELOOP},
      {"a path past the system's limit", tooLong, ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      dataExportPartialFor(c.inside / "day.zip");
      ADD_FAILURE() << "named a folder in a folder that cannot be looked into";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error) << error.what();
    }
  }
}

// The markers of exports still under way when the program ended come back once, with how each ended; those
// that ended are gone, and a file that is not theirs is set aside rather than read as none.
TEST(DataExportMarkersTest, TheNextStartTakesWhatTheLastRunLeftOnce) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  {
    DesktopDataExportMarkers markers(folder);
    markers.begin({"ended", (folder / "a.zip").string(), "day", "gpx", nowMs(), false});
    markers.begin({"dropped", (folder / "b.zip").string(), "library", "archive", nowMs(), false});
    markers.end("ended");
    markers.dropAtQuit();
    markers.begin({"killed", (folder / "c.gpx").string(), "session", "gpx", nowMs(), false});
  }
  DesktopDataExportMarkers next(folder);
  const auto unfinished = next.takeUnfinished();
  ASSERT_EQ(unfinished.size(), 2u);
  EXPECT_EQ(unfinished[0].marker.id, "dropped");
  EXPECT_EQ(unfinished[0].marker.scope, "library");
  EXPECT_EQ(unfinished[0].end, DesktopDataExportEnd::droppedAtQuit);
  EXPECT_EQ(unfinished[1].marker.id, "killed");
  EXPECT_EQ(unfinished[1].end, DesktopDataExportEnd::cutOff);
  EXPECT_FALSE(fs::exists(next.file()));
  EXPECT_TRUE(next.takeUnfinished().empty()) << "told once";

  std::ofstream(next.file()) << "[\"not the markers\"]";
  EXPECT_TRUE(next.takeUnfinished().empty());
  EXPECT_FALSE(fs::exists(next.file()));
  const auto names = namesInFolder(folder);
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.starts_with(std::string(DesktopDataExportMarkers::kFileName) + ".unreadable-");
  }));
}

}  // namespace
}  // namespace quorvane::desktop
