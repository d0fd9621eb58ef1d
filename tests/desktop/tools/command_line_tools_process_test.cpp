#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/platform/desktop_app_version.h"
#include "tests/desktop/tools/tool_fixtures.h"
#include "tests/support/fifo_unblocker.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

// The application answers --help, --version and --man as the tools do.
const QStringList kTools = {QStringLiteral("quorvane-import"), QStringLiteral("quorvane-member"),
                            QStringLiteral("quorvane-export"), QStringLiteral("quorvane")};

// Whitespace runs made one space, so that text filled by troff compares with --help's lines.
std::string collapsedSpaces(const std::string& text) {
  std::string collapsed;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += space ? ' ' : c;
  }
  return collapsed;
}

// The "  term  meaning" lines of a --help text, split in two, and the usage lines as terms of their own.
std::vector<std::pair<std::string, std::string>> helpTerms(const std::string& help) {
  std::vector<std::pair<std::string, std::string>> terms;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("usage: ") || line.starts_with("       ")) {
      terms.emplace_back(line.substr(7), "");
      continue;
    }
    if (!line.starts_with("  ")) continue;
    const auto gap = line.find("  ", 2);
    if (gap == std::string::npos) continue;
    terms.emplace_back(line.substr(2, gap - 2), line.substr(line.find_first_not_of(' ', gap)));
  }
  return terms;
}

class CommandLineToolsProcessTest : public ::testing::Test {
 protected:
  // The application runs without a display: were it to start its window instead of answering, it would stop
  // at once rather than wait for a hand to close it.
  ToolRun run(const QString& tool, const QStringList& arguments) {
    QProcessEnvironment noDisplay;
    if (tool == QStringLiteral("quorvane")) {
      noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
      noDisplay.insert(QStringLiteral("DISPLAY"), QStringLiteral(":quorvane-none"));
      noDisplay.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    }
    return runTool(tool, arguments, dataFolder, inputs.path(), noDisplay);
  }

  quorvane::testing::TempHome home;
  quorvane::testing::TempHome inputs;
  fs::path dataFolder = home.path() / "data";
};

TEST_F(CommandLineToolsProcessTest, HelpAndVersionAnswerOnStandardOutput) {
  const std::string version = std::string(DesktopAppVersion::kCompiledVersion) + " (" +
                              std::string(DesktopAppVersion::kCompiledBuildId) + ")\n";
  for (const QString& tool : kTools) {
    SCOPED_TRACE(tool.toStdString());
    const ToolRun help = run(tool, {QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.err.empty()) << help.err;
    EXPECT_TRUE(help.out.starts_with("usage: " + tool.toStdString() + " ")) << help.out;
    for (const char* line : {"\n  -h, --help  ", "\n  --version  ", "\n  --  ", "\nExit status:\n", "\n  0  ",
                             "\n  1  ", "\n  2  bad usage", "\n  QUORVANE_HOME  "}) {
      EXPECT_NE(help.out.find(line), std::string::npos) << line << " in\n" << help.out;
    }
    EXPECT_EQ(run(tool, {QStringLiteral("-h")}).out, help.out);

    const ToolRun shown = run(tool, {QStringLiteral("--version")});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, tool.toStdString() + " " + version);
    EXPECT_FALSE(fs::exists(dataFolder)) << "asking for help or the version touches no data";
  }
  // Next to another option the request is bad usage, refused before any start.
  const ToolRun mixed = run(QStringLiteral("quorvane"), {QStringLiteral("--version"), QStringLiteral("--x")});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_EQ(mixed.err, "quorvane: unknown option --x; see --help\n");
  EXPECT_FALSE(fs::exists(dataFolder));
  // The application lists the man page it prints; Qt's options beside a request are Qt's, not bad usage.
  const std::string help = run(QStringLiteral("quorvane"), {QStringLiteral("--help")}).out;
  const auto man = help.find("\n  --man  ");
  ASSERT_NE(man, std::string::npos) << help;
  EXPECT_EQ(help.substr(man, help.find('\n', man + 1) - man), "\n  --man       print the man page and exit");
  const ToolRun withQt = run(QStringLiteral("quorvane"), {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                          QStringLiteral("-reverse"), QStringLiteral("--version")});
  EXPECT_EQ(withQt.status, 0) << withQt.err;
  EXPECT_EQ(withQt.out, "quorvane " + version);
}

// The cloud server answers --help and --version as the tools do, before it looks at any database.
TEST_F(CommandLineToolsProcessTest, TheCloudServerAnswersHelpAndVersionOnStandardOutput) {
  const std::string version = std::string(DesktopAppVersion::kCompiledVersion) + " (" +
                              std::string(DesktopAppVersion::kCompiledBuildId) + ")\n";
  for (const char* asked : {"--help", "-h"}) {
    SCOPED_TRACE(asked);
    const ToolRun help = run(QStringLiteral("quorvane-server"), {QString::fromLatin1(asked)});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.err.empty()) << help.err;
    EXPECT_TRUE(help.out.starts_with("usage: quorvane-server init --db CONNINFO\n")) << help.out;
    for (const char* line : {"\n       quorvane-server --help | --version\n", "\n  --max-connections N  ",
                             "\nExit status:\n", "\n  2  bad usage\n"}) {
      EXPECT_NE(help.out.find(line), std::string::npos) << line << " in\n" << help.out;
    }
  }
  const ToolRun shown = run(QStringLiteral("quorvane-server"), {QStringLiteral("--version")});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "quorvane-server " + version);
  EXPECT_TRUE(shown.err.empty()) << shown.err;
  // Bad usage stays on standard error with the usage, status 2.
  const ToolRun refused = run(QStringLiteral("quorvane-server"), {QStringLiteral("--bogus")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.out.empty()) << refused.out;
  EXPECT_TRUE(refused.err.starts_with("usage: quorvane-server ")) << refused.err;
}

TEST_F(CommandLineToolsProcessTest, BadUsageIsOneLineAndStatusTwo) {
  struct Case {
    const char* tool;
    QStringList arguments;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"quorvane-import", {"--x", "a.csv"}, "unknown option --x"},
      {"quorvane-member", {"tracks", "list", "--x"}, "unknown option --x"},
      {"quorvane-export", {"--format", "gpx", "--x", "key"}, "unknown option --x"},
      {"quorvane-import", {"-x.csv"}, "unknown option -x.csv"},
      {"quorvane-import", {"--x=1", "a.csv"}, "unknown option --x"},
      {"quorvane-import", {"a.csv", "--track"}, "missing value for --track"},
      {"quorvane-member", {"units", "--speed"}, "missing value for --speed"},
      {"quorvane-export", {"--format", "gpx", "key", "--out"}, "missing value for --out"},
      {"quorvane-import", {"--import=yes", "a.csv"}, "--import takes no value"},
      {"quorvane-import", {}, "no file given"},
      {"quorvane-export", {"--format", "gpx"}, "no session given"},
      {"quorvane-export", {"key"}, "--format is required"},
      {"quorvane-export", {"--format", "kml", "key"}, "unknown format \"kml\" (gpx, vbo, csv or zip)"},
      {"quorvane-export", {"--format", "gpx", "--format", "vbo", "key"}, "--format given more than once"},
      {"quorvane-member", {}, "no command given"},
      {"quorvane-member", {"garage"}, "unknown command \"garage\""},
      {"quorvane-member", {"cars", "list", "--speed", "kph"}, "--speed is an option of units"},
      {"quorvane-member", {"units", "--name", "x"}, "--name is an option of cars add"},
      {"quorvane-member", {"units"}, "units needs --speed, --temperature or --pressure"},
      {"quorvane-member", {"tracks", "add"}, "expected tracks add FILE.json, tracks list or tracks remove ID"},
      {"quorvane-member", {"tracks", "list", "--embedded"}, "--embedded is an option of cloud"},
      {"quorvane-member", {"cloud", "--embedded", "--server", "http://127.0.0.1:9"},
       "--embedded takes neither --server nor --certificate"},
      // The application refuses what is neither its own option nor Qt's without a display, before any window.
      {"quorvane", {"--bogus"}, "unknown option --bogus"},
      {"quorvane", {"-platform", "offscreen", "-x"}, "unknown option -x"},
      {"quorvane", {"-style=fusion", "--bogus=1"}, "unknown option --bogus"},
      {"quorvane", {"--man=yes"}, "--man takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.join(u' ').toStdString());
    const ToolRun refused = run(QString::fromUtf8(c.tool), c.arguments);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, std::string(c.tool) + ": " + c.problem + "; see --help\n");
    EXPECT_TRUE(refused.out.empty()) << refused.out;
  }
  EXPECT_FALSE(fs::exists(dataFolder)) << "bad usage touches no data";
}

// Qt's own options alone start the application, as before: without a display it ends in Qt's platform error,
// never in bad usage.
TEST_F(CommandLineToolsProcessTest, TheApplicationLeavesQtsOwnOptionsToQt) {
  const ToolRun started = run(QStringLiteral("quorvane"), {QStringLiteral("-style"), QStringLiteral("fusion"),
                                                           QStringLiteral("--reverse"), QStringLiteral("-qwindowtitle=x")});
  EXPECT_NE(started.err.find("Qt platform plugin"), std::string::npos) << started.err;
  EXPECT_EQ(started.err.find("see --help"), std::string::npos) << started.err;
  EXPECT_FALSE(fs::exists(dataFolder));
}

TEST_F(CommandLineToolsProcessTest, DoubleDashEndsTheOptions) {
  const auto drive = quorvane::testing::generateSyntheticSession(quorvane::testing::SyntheticTrack::circuit(),
                                                                 {.rateHz = 10});
  quorvane::testing::writeFileText(inputs.path() / "-x.csv", quorvane::testing::raceChronoCsvOf(drive));
  quorvane::testing::writeFileText(
      inputs.path() / "-x.json",
      R"({"id": "dash-ring", "name": "Dash Ring", "startFinishLine": )"
      R"({"center": {"lat": 47.0, "lng": 8.5}, "bearingDegrees": 0, "widthMetres": 14}})");

  const ToolRun imported = run(QStringLiteral("quorvane-import"), {QStringLiteral("--"), QStringLiteral("-x.csv")});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("source: RaceChrono"), std::string::npos) << imported.out;

  const ToolRun added = run(QStringLiteral("quorvane-member"),
                            {QStringLiteral("tracks"), QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("-x.json")});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added: dash-ring\n");

  // A session key after "--" is looked up, whatever it looks like.
  const ToolRun exported = run(QStringLiteral("quorvane-export"),
                               {QStringLiteral("--format"), QStringLiteral("gpx"), QStringLiteral("--"), QStringLiteral("-x")});
  EXPECT_EQ(exported.status, 1);
  EXPECT_TRUE(exported.err.starts_with("-x: ")) << exported.err;
}

// A server certificate that is no regular file (a FIFO nobody writes to, a folder) is refused by name at once,
// whichever way it was given, rather than holding the tool until it is killed.
TEST_F(CommandLineToolsProcessTest, ACertificateThatIsNoRegularFileIsRefusedWithoutWaiting) {
  const fs::path folder = inputs.path() / "certificates";
  fs::create_directories(folder);
  const auto drive = quorvane::testing::generateSyntheticSession(quorvane::testing::SyntheticTrack::circuit(),
                                                                 {.rateHz = 10});
  quorvane::testing::writeFileText(inputs.path() / "circuit.csv", quorvane::testing::raceChronoCsvOf(drive));
  const QString server = QStringLiteral("https://127.0.0.1:9");
  struct Case {
    const char* tool;
    QStringList arguments;
    bool fromVariable;  // the certificate comes from QUORVANE_CLOUD_CERTIFICATE, not --certificate
    int status;
    bool onStandardOutput;  // the import goes on without custom tracks and says why there
  };
  const std::vector<Case> cases = {
      {"quorvane-member", {"cloud", "--server", server, "--certificate"}, false, 1, false},
      {"quorvane-member", {"link", "approve", "CODE", "--member", "m", "--server", server, "--certificate"}, false, 1,
       false},
      {"quorvane-member", {"tracks", "list"}, true, 1, false},
      {"quorvane-import", {"--server", server, "--certificate"}, false, 0, true},
      {"quorvane-import", {}, true, 0, true},
  };
  int number = 0;
  for (const bool isFifo : {true, false}) {
    for (const auto& c : cases) {
      // Were the tool to wait on the FIFO, a writer comes after a while and the test fails rather than hangs.
      const fs::path fifo = inputs.path() / ("server-" + std::to_string(++number) + ".pem");
      const quorvane::testing::FifoUnblocker unblocker(fifo);
      const fs::path& path = isFifo ? fifo : folder;
      QStringList arguments = c.arguments;
      QProcessEnvironment environment;
      if (c.fromVariable) {
        environment.insert(QStringLiteral("QUORVANE_CLOUD_URL"), server);
        environment.insert(QStringLiteral("QUORVANE_CLOUD_CERTIFICATE"), QString::fromStdString(path.string()));
      } else {
        arguments << QString::fromStdString(path.string());
      }
      if (QString::fromUtf8(c.tool) == QStringLiteral("quorvane-import")) arguments << QStringLiteral("circuit.csv");
      SCOPED_TRACE(std::string(c.tool) + " " + arguments.join(u' ').toStdString());
      const ToolRun refused = runTool(QString::fromUtf8(c.tool), arguments, dataFolder, inputs.path(), environment);
      EXPECT_EQ(refused.status, c.status) << refused.err;
      const std::string line = "the server certificate file \"" + path.string() + "\" is not a regular file";
      EXPECT_NE((c.onStandardOutput ? refused.out : refused.err).find(line), std::string::npos)
          << refused.out << refused.err;
      EXPECT_FALSE(unblocker.hadToUnblock());
    }
  }
}

TEST_F(CommandLineToolsProcessTest, ManPagesSayWhatHelpSays) {
  const fs::path manFolder = fs::path(std::getenv("QUORVANE_BIN_DIR")).parent_path() / "docs" / "man";
  for (const QString& tool : kTools) {
    SCOPED_TRACE(tool.toStdString());
    const fs::path page = manFolder / (tool.toStdString() + ".1");
    ASSERT_TRUE(fs::exists(page));
    EXPECT_EQ(quorvane::testing::readFileText(page), run(tool, {QStringLiteral("--man")}).out)
        << "the built page is the tool's own";

    QProcess groff;
    groff.start(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"),
                                          QStringLiteral("-rLL=300n"), QStringLiteral("-P-cbou"),
                                          QString::fromStdString(page.string())});
    ASSERT_TRUE(groff.waitForFinished(-1));
    EXPECT_EQ(groff.exitCode(), 0);
    EXPECT_TRUE(groff.readAllStandardError().isEmpty()) << "troff warns of nothing";
    const std::string shown = collapsedSpaces(groff.readAllStandardOutput().toStdString());

    const std::string help = run(tool, {QStringLiteral("--help")}).out;
    const auto terms = helpTerms(help);
    EXPECT_GT(terms.size(), 6u);
    for (const auto& [term, meaning] : terms) {
      EXPECT_NE(shown.find(" " + collapsedSpaces(term + " " + meaning + " ")), std::string::npos)
          << term << "  " << meaning;
    }
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT"}) {
      EXPECT_NE(shown.find(std::string(" ") + heading + " "), std::string::npos) << heading;
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
