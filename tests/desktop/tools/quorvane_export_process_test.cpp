#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/main_loop.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"
#include "tests/desktop/tools/tool_fixtures.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

using testing::namesInFolder;

class QuorvaneExportProcessTest : public ::testing::Test {
 protected:
  // `temporaryFolder`, when given, is the tool's temporary directory (TMPDIR).
  ToolRun run(const char* tool, const QStringList& arguments, const fs::path& temporaryFolder = {}) {
    QProcessEnvironment extra;
    if (!temporaryFolder.empty()) extra.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temporaryFolder.string()));
    return runTool(QString::fromUtf8(tool), arguments, dataFolder, {}, extra);
  }

  // Imports one generated drive per start time (each on a path of its own, so none repeats another) and
  // gives the sessions' storage keys, oldest first.
  std::vector<std::string> importSessions(const std::vector<std::int64_t>& startUnixSeconds) {
    const TestTrackPtr chosen = firstTimedTrack();
    EXPECT_TRUE(chosen);
    if (!chosen) return {};
    QStringList arguments{QStringLiteral("--track"), QString::fromStdString(chosen->selectionId()),
                          QStringLiteral("--import")};
    for (const std::int64_t start : startUnixSeconds) {
      const auto drive = quorvane::testing::generateSyntheticSession(
          quorvane::testing::SyntheticTrack::circuit(),
          {.rateHz = 10, .positionNoiseMetres = 0.5, .seed = static_cast<std::uint64_t>(start)});
      const fs::path csv = home.path() / ("drive-" + std::to_string(start) + ".csv");
      quorvane::testing::writeFileText(csv, quorvane::testing::raceChronoCsvOf(drive, start));
      arguments << QString::fromStdString(csv.string());
    }
    const ToolRun imported = run("quorvane-import", arguments);
    EXPECT_EQ(imported.status, 0) << imported.err;
    std::vector<std::string> keys;
    for (const auto& entry : fs::directory_iterator(dataFolder / "sessions")) {
      keys.push_back(entry.path().filename().string());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  quorvane::testing::TempHome home;
  fs::path dataFolder = home.path() / "data";
  fs::path out = home.path() / "out";
};

TEST_F(QuorvaneExportProcessTest, AnImportedSessionLeavesInEveryFormat) {
  const auto keys = importSessions({1777539600});
  ASSERT_EQ(keys.size(), 1u);
  const std::string key = keys[0];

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

// Every format leaves with the mode of a file the user saves where it lands: the umask's outside the data
// folder, whether it was renamed into place or copied from another file system, the owner's alone inside it.
TEST_F(QuorvaneExportProcessTest, EachFormatLeavesWithTheModeOfAFileSavedWhereItLands) {
  const auto keys = importSessions({1777539600});
  ASSERT_EQ(keys.size(), 1u);
  const QString key = QString::fromStdString(keys[0]);
  QTemporaryDir shm(QStringLiteral("/dev/shm/quorvane-export-test-XXXXXX"));
  fs::create_directories(out);
  struct stat shmInfo {}, outInfo {};
  const bool otherFileSystem = shm.isValid() && ::stat(shm.path().toLocal8Bit().constData(), &shmInfo) == 0 &&
                               ::stat(out.c_str(), &outInfo) == 0 && shmInfo.st_dev != outInfo.st_dev;
  struct Case {
    mode_t umask;
    bool inDataFolder;
    bool acrossFileSystems;
    mode_t mode;
  };
  const std::vector<Case> cases = {
      {002, false, false, 0664}, {077, false, false, 0600}, {022, true, false, 0600}, {002, false, true, 0664}};
  const std::vector<QStringList> forms = {{"--format", "gpx"}, {"--format", "vbo"}, {"--format", "csv"},
                                          {"--format", "zip"}, {"--format", "zip", "--bulk"}};
  int number = 0;
  for (const auto& c : cases) {
    if (c.acrossFileSystems && !otherFileSystem) continue;
    const quorvane::testing::ScopedUmask umask(c.umask);
    for (const QStringList& form : forms) {
      const fs::path folder = (c.inDataFolder ? dataFolder / "exports" : out) / std::to_string(++number);
      fs::create_directories(folder);
      SCOPED_TRACE(folder.string() + " " + form.join(' ').toStdString());
      const ToolRun exported =
          run("quorvane-export", form + QStringList{"--out", QString::fromStdString(folder.string()), key},
              c.acrossFileSystems ? fs::path(shm.path().toStdString()) : fs::path());
      EXPECT_EQ(exported.status, 0) << exported.err;
      const std::vector<std::string> names = namesInFolder(folder);
      ASSERT_EQ(names.size(), 1u);
      struct stat info {};
      ASSERT_EQ(::stat((folder / names[0]).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, c.mode) << std::oct << (info.st_mode & 0777);
    }
  }
}

// The temporary directory on another file system than the output folder: the export cannot be renamed
// into place, so it is copied beside the destination and renamed over it. A link planted at the
// destination is replaced and what it points at stays as it was; a session whose file cannot be saved is
// reported and the next one still leaves; nothing stays behind in the temporary directory.
TEST_F(QuorvaneExportProcessTest, AcrossFileSystemsTheExportReplacesTheDestinationAndEachSessionIsReported) {
  const auto keys = importSessions({1777539600, 1777626000});
  ASSERT_EQ(keys.size(), 2u);
  QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/quorvane-export-test-XXXXXX"));
  if (!otherFileSystem.isValid()) GTEST_SKIP() << "no /dev/shm";
  const fs::path temporary(otherFileSystem.path().toStdString());
  struct stat tmpInfo {}, outInfo {};
  fs::create_directories(out);
  ASSERT_EQ(::stat(temporary.c_str(), &tmpInfo), 0);
  ASSERT_EQ(::stat(out.c_str(), &outInfo), 0);
  if (tmpInfo.st_dev == outInfo.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system as the output";

  const fs::path victim = home.path() / "victim.txt";
  quorvane::testing::writeFileText(victim, "victim");
  fs::create_symlink(victim, out / ("quorvane-" + keys[1] + ".gpx"));
  // The first session's file name is taken by a folder with something in it: that one cannot be saved.
  fs::create_directories(out / ("quorvane-" + keys[0] + ".gpx") / "kept");

  const ToolRun exported = run("quorvane-export",
                                 {"--format", "gpx", "--out", QString::fromStdString(out.string()),
                                  QString::fromStdString(keys[0]), QString::fromStdString(keys[1])},
                                 temporary);
  EXPECT_EQ(exported.status, 1);
  const fs::path saved = out / ("quorvane-" + keys[1] + ".gpx");
  EXPECT_EQ(exported.out, saved.string() + "\n");
  EXPECT_EQ(exported.err, keys[0] + ": could not be saved in the output folder (Is a directory).\n");
  EXPECT_FALSE(fs::is_symlink(saved));
  EXPECT_TRUE(quorvane::testing::readFileText(saved).starts_with("<?xml"));
  EXPECT_EQ(quorvane::testing::readFileText(victim), "victim");
  EXPECT_TRUE(fs::exists(out / ("quorvane-" + keys[0] + ".gpx") / "kept"));
  std::vector<std::string> outNames;
  for (const auto& entry : fs::directory_iterator(out)) outNames.push_back(entry.path().filename().string());
  EXPECT_EQ(outNames.size(), 2u) << ::testing::PrintToString(outNames);
  EXPECT_TRUE(fs::is_empty(temporary));
}

// A folder under sessions/ that holds no session of the library is refused in every format, the archive
// included, and no file is written.
TEST_F(QuorvaneExportProcessTest, AFolderWithNoSessionIsRefusedInEveryFormat) {
  fs::create_directories(dataFolder / "sessions" / "stray");
  const QString outDir = QString::fromStdString(out.string());
  for (const char* format : {"zip", "gpx"}) {
    SCOPED_TRACE(format);
    const ToolRun exported = run("quorvane-export", {"--format", format, "--out", outDir, "stray"});
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.err, "stray: Session data is not available on this device.\n");
    EXPECT_EQ(exported.out, "");
    EXPECT_FALSE(fs::exists(out / (std::string("quorvane-stray.") + format)));
  }
}

// A data folder that cannot carry the lock is said as such, never as another copy running.
TEST_F(QuorvaneExportProcessTest, ADataFolderThatCannotBeWrittenIsNamedWithItsReason) {
  fs::create_directories(dataFolder / "single_instance.lock");
  const ToolRun refused = run("quorvane-export", {"--format", "gpx", "--out", QString::fromStdString(out.string()),
                                                  "20260501-any"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Quorvane cannot write to its data folder\nThe data folder " + dataFolder.string() +
                             " cannot be written: Is a directory."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("already running"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(out));
}

// A key given with control characters is echoed with them escaped, alone and in a bulk export: printed raw they
// would drive the terminal (clear it, retitle it, hide what follows).
TEST_F(QuorvaneExportProcessTest, ControlCharactersOfAKeyAreEscapedInTheMessage) {
  const QString outDir = QString::fromStdString(out.string());
  const std::string key = "\x1b]0;owned\x07\x1b[2Jstray\r\xc2\x9b" "31m";
  const std::string printed = "\\x1b]0;owned\\x07\\x1b[2Jstray\\x0d\\xc2\\x9b31m";
  const ToolRun alone = run("quorvane-export", {"--format", "gpx", "--out", outDir, QString::fromStdString(key)});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err, printed + ": Session data is not available on this device.\n");
  const ToolRun bulk =
      run("quorvane-export", {"--format", "gpx", "--bulk", "--out", outDir, QString::fromStdString(key)});
  EXPECT_EQ(bulk.status, 1);
  EXPECT_NE(bulk.err.find(printed + ": Session data is not available on this device.\n"), std::string::npos) << bulk.err;
  EXPECT_EQ(bulk.err.find('\x1b'), std::string::npos) << bulk.err;
}

// The entry names of a zip as unzip lists them; none when unzip's own test of the archive fails.
std::optional<std::vector<std::string>> testedZipEntries(const fs::path& zip) {
  QProcess test;
  test.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), QString::fromStdString(zip.string())});
  if (!test.waitForFinished(60'000) || test.exitCode() != 0) return std::nullopt;
  QProcess list;
  list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), QString::fromStdString(zip.string())});
  if (!list.waitForFinished(60'000) || list.exitCode() != 0) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    names.push_back(line.toStdString());
  }
  return names;
}

// With --bulk every session goes into one zip named after the format; an unknown key is reported and the
// others still go in.
TEST_F(QuorvaneExportProcessTest, BulkExportsWriteOneZipOfEverySession) {
  const auto keys = importSessions({1777539600, 1777626000});
  ASSERT_EQ(keys.size(), 2u);
  const QString outDir = QString::fromStdString(out.string());
  struct Case {
    const char* format;
    const char* archive;
    const char* extension;
  };
  for (const Case& c : {Case{"vbo", "quorvane-sessions-vbo.zip", ".vbo"}, Case{"zip", "quorvane-sessions.zip", ".zip"}}) {
    SCOPED_TRACE(c.format);
    const ToolRun exported = run("quorvane-export", {"--format", c.format, "--bulk", "--out", outDir,
                                                     QString::fromStdString(keys[0]), "no-such-session",
                                                     QString::fromStdString(keys[1])});
    EXPECT_EQ(exported.status, 1);
    EXPECT_NE(exported.err.find("no-such-session: Session data is not available on this device."), std::string::npos)
        << exported.err;
    EXPECT_EQ(exported.out, (out / c.archive).string() + "\n");
    const auto entries = testedZipEntries(out / c.archive);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    for (const auto& name : *entries) {
      EXPECT_TRUE(name.ends_with(c.extension)) << name;
      EXPECT_EQ(name.find('/'), std::string::npos) << name;
    }
  }
}

// A bulk export that exports nothing (its one session has no telemetry left) leaves the archive the user
// already had under that name as it was.
TEST_F(QuorvaneExportProcessTest, ABulkExportOfNothingKeepsTheArchiveAlreadyInTheOutputFolder) {
  const auto keys = importSessions({1777539600});
  ASSERT_EQ(keys.size(), 1u);
  for (const auto& entry : fs::directory_iterator(dataFolder / "sessions" / keys[0])) {
    if (entry.is_regular_file()) fs::remove(entry.path());
  }
  fs::create_directories(out);
  for (const char* format : {"vbo", "zip"}) {
    SCOPED_TRACE(format);
    const fs::path earlier = out / (std::string(format) == "zip" ? "quorvane-sessions.zip" : "quorvane-sessions-vbo.zip");
    quorvane::testing::writeFileText(earlier, "the archive of last week");
    const ToolRun exported = run("quorvane-export", {"--format", format, "--bulk", "--out",
                                                     QString::fromStdString(out.string()), QString::fromStdString(keys[0])});
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.err, "No session could be exported.\n");
    EXPECT_EQ(quorvane::testing::readFileText(earlier), "the archive of last week");
  }
}

// Runs killed (SIGKILL) at any point of their work leave their working folders behind in the temporary
// directory; the next run removes them and leaves only whole files, each with the mode of a file the user saves
// there, in the output folder.
TEST_F(QuorvaneExportProcessTest, AnExportKilledAnywhereLeavesNothingTheNextRunDoesNotRemove) {
  const quorvane::testing::ScopedUmask usual(022);
  const auto keys = importSessions({1777539600, 1777626000, 1777712400});
  ASSERT_EQ(keys.size(), 3u);
  const fs::path temporary = home.path() / "tmp";
  fs::create_directories(temporary);
  fs::create_directories(out);
  QStringList sessions;
  for (const auto& key : keys) sessions << QString::fromStdString(key);
  const QString outDir = QString::fromStdString(out.string());
  const std::vector<QStringList> forms = {QStringList{"--format", "zip", "--bulk", "--out", outDir} + sessions,
                                          QStringList{"--format", "zip", "--out", outDir} + sessions,
                                          QStringList{"--format", "csv", "--out", outDir} + sessions};
  int killed = 0;
  for (int round = 0; round < 12; ++round) {
    const QStringList& arguments = forms[static_cast<std::size_t>(round) % forms.size()];
    QProcess tool;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_HOME"), QString::fromStdString(dataFolder.string()));
    env.remove(QStringLiteral("QUORVANE_CLOUD_HOME"));
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temporary.string()));
    tool.setProcessEnvironment(env);
    tool.start(QString::fromUtf8(std::getenv("QUORVANE_BIN_DIR")) + "/quorvane-export", arguments);
    ASSERT_TRUE(tool.waitForStarted(60'000));
    // Wherever the kill lands; the checks below hold for every point.
    QThread::msleep(static_cast<unsigned long>(10 + 25 * (round / 3)));
    if (tool.state() != QProcess::NotRunning) {
      tool.kill();
      ++killed;
    }
    tool.waitForFinished(60'000);
  }
  RecordProperty("killed", killed);

  for (const QStringList& arguments : forms) {
    const ToolRun again = run("quorvane-export", arguments, temporary);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(namesInFolder(temporary), std::vector<std::string>{}) << "after " << arguments.join(' ').toStdString();
  }
  std::vector<std::string> expected{"quorvane-sessions.zip"};
  for (const auto& key : keys) {
    expected.push_back("quorvane-" + key + ".csv");
    expected.push_back("quorvane-" + key + ".zip");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesInFolder(out), expected);
  for (const auto& name : expected) {
    struct stat info {};
    ASSERT_EQ(::stat((out / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0644u) << name;
  }
  EXPECT_TRUE(testedZipEntries(out / "quorvane-sessions.zip"));
}

}  // namespace
}  // namespace quorvane::desktop
