#include "desktop/features/export/desktop_data_export_markers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

using testing::namesInFolder;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Only what an export cut off can have left beside its chosen name goes: libzip's partial and the atomic
// writer's hidden one, written since the export began, regular files of this user. The chosen file, files of
// like names that are not such partials, older files, folders, links and another user's file stay.
TEST(DataExportLeftoversTest, OnlyTheCutOffExportsPartialsBesideTheNameGo) {
  QTemporaryDir dir;
  const fs::path folder(dir.path().toStdString());
  const fs::path chosen = folder / "library.zip";
  const std::int64_t startedAtMs = nowMs();
  struct Entry {
    std::string name;
    bool goes;
  };
  const std::vector<Entry> entries = {
      {"library.zip", false},          // the chosen file itself (a file the driver chose to replace)
      {"library.zip.a1B2c3", true},    // libzip's partial
      {".library.zip.Xy9Zq0", true},   // the atomic writer's hidden partial
      {"library.zip.part", false},     // four letters: not such a partial
      {"library.zip.a1B2c3d", false},  // seven
      {"library.zip.a1-2c3", false},   // not letters and digits
      {"other.zip.a1B2c3", false},     // another name's
      {"library.zip.old123", false},   // written before the export began
      {"library.zip.dir123", false},   // a folder
      {"library.zip.lnk123", false},   // a link
      {"library.zip.oth123", false},   // another user's file
  };
  for (const auto& entry : entries) {
    const fs::path path = folder / entry.name;
    if (entry.name == "library.zip.dir123") {
      fs::create_directory(path);
    } else if (entry.name == "library.zip.lnk123") {
      fs::create_symlink(folder / "library.zip", path);
    } else {
      std::ofstream(path) << "bytes";
    }
  }
  fs::last_write_time(folder / "library.zip.old123", fs::file_time_type::clock::now() - std::chrono::hours(48));
  const bool otherUser = ::geteuid() == 0 && ::chown((folder / "library.zip.oth123").c_str(), 65534, 65534) == 0;

  const int removed = removeDataExportLeftovers(chosen, startedAtMs);
  EXPECT_EQ(removed, 2);
  const auto left = namesInFolder(folder);
  for (const auto& entry : entries) {
    if (entry.name == "library.zip.oth123" && !otherUser) continue;
    EXPECT_EQ(std::find(left.begin(), left.end(), entry.name) == left.end(), entry.goes) << entry.name;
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
