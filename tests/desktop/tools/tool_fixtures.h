#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/features/tracks/data/shared_track_catalog.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {

// The first circuit of the built-in catalogue that times laps, for a tool's --track.
inline TestTrackPtr firstTimedTrack() {
  for (const auto& track : quorvane::testing::await(loadSharedTrackCatalog())) {
    if (track->startFinishLine) return track;
  }
  return nullptr;
}

// What a command-line tool run as a process answered.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a built tool ("quorvane-import") on the data folder `dataFolder` and its own embedded cloud, from
// `workingFolder` when one is given, with the variables of `extraEnvironment` set too (TMPDIR, say), and waits
// for it however long it takes (the test's timeout ends a hang).
inline ToolRun runTool(const QString& program, const QStringList& arguments, const std::filesystem::path& dataFolder,
                       const std::filesystem::path& workingFolder = {},
                       const QProcessEnvironment& extraEnvironment = {}) {
  QProcess tool;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUORVANE_HOME"), QString::fromStdString(dataFolder.string()));
  env.remove(QStringLiteral("QUORVANE_CLOUD_HOME"));
  env.insert(extraEnvironment);
  tool.setProcessEnvironment(env);
  if (!workingFolder.empty()) tool.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
  tool.start(QString::fromUtf8(std::getenv("QUORVANE_BIN_DIR")) + "/" + program, arguments);
  const bool finished = tool.waitForFinished(-1);
  EXPECT_TRUE(finished) << program.toStdString();
  return {finished ? tool.exitCode() : -1, tool.readAllStandardOutput().toStdString(),
          tool.readAllStandardError().toStdString()};
}

}  // namespace quorvane::desktop
