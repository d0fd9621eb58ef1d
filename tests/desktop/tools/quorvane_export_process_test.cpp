#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>

#include "tests/support/main_loop.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"
#include "tests/desktop/tools/tool_fixtures.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

class QuorvaneExportProcessTest : public ::testing::Test {
 protected:
  ToolRun run(const char* tool, const QStringList& arguments) {
    return runTool(QString::fromUtf8(tool), arguments, dataFolder);
  }

  quorvane::testing::TempHome home;
  fs::path dataFolder = home.path() / "data";
  fs::path out = home.path() / "out";
};

TEST_F(QuorvaneExportProcessTest, AnImportedSessionLeavesInEveryFormat) {
  const TestTrackPtr chosen = firstTimedTrack();
  ASSERT_TRUE(chosen);
  const auto drive = quorvane::testing::generateSyntheticSession(quorvane::testing::SyntheticTrack::circuit(),
                                                                 {.rateHz = 10});
  const fs::path csv = home.path() / "circuit.csv";
  quorvane::testing::writeFileText(csv, quorvane::testing::raceChronoCsvOf(drive));
  const ToolRun imported = run("quorvane-import", {QStringLiteral("--track"), QString::fromStdString(chosen->selectionId()),
                                                     QStringLiteral("--import"), QString::fromStdString(csv.string())});
  ASSERT_EQ(imported.status, 0) << imported.err;
  std::string key;
  for (const auto& entry : fs::directory_iterator(dataFolder / "sessions")) key = entry.path().filename().string();
  ASSERT_FALSE(key.empty());

  const QString outDir = QString::fromStdString(out.string());
  for (const char* format : {"gpx", "vbo", "csv", "zip"}) {
    SCOPED_TRACE(format);
    const ToolRun exported = run("quorvane-export", {"--format", format, "--out", outDir, QString::fromStdString(key)});
    EXPECT_EQ(exported.status, 0) << exported.err;
    const fs::path file = out / ("quorvane-" + key + "." + format);
    EXPECT_EQ(exported.out, file.string() + "\n");
    EXPECT_GT(fs::file_size(file), 100u);
  }
  EXPECT_TRUE(quorvane::testing::readFileText(out / ("quorvane-" + key + ".gpx")).starts_with("<?xml"));

  const ToolRun unknown = run("quorvane-export", {"--format", "gpx", "--out", outDir, "no-such-session"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Session data is not available on this device."), std::string::npos) << unknown.err;
  const ToolRun outside = run("quorvane-export", {"--format", "zip", "--out", outDir, ".."});
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.err.find("Session data is not available on this device."), std::string::npos) << outside.err;
  EXPECT_FALSE(fs::exists(out / "quorvane-session.zip"));
  EXPECT_EQ(run("quorvane-export", {"--format", "kml", key.c_str()}).status, 2);
  EXPECT_EQ(run("quorvane-export", {"--format", "gpx"}).status, 2);
}

}  // namespace
}  // namespace quorvane::desktop
