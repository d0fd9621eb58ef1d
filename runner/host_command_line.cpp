#include "runner/host_command_line.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "desktop/tools/command_line_tool.h"

namespace quorvane::host {
namespace {

// The options QApplication and its platform plugins read and take out of the command line: those with a value
// ("-style fusion" or "-style=fusion"), then the switches, each also with two dashes.
constexpr std::array<std::string_view, 16> kQtValueOptions{
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qmljsdebugger", "qwindowgeometry",
    "geometry", "qwindowicon",        "icon",          "qwindowtitle", "title",     "session",
    "display",  "name",               "style",         "stylesheet"};
constexpr std::array<std::string_view, 6> kQtSwitches{"reverse", "widgetcount", "testability", "sync", "nograb", "dograb"};

// How many arguments a Qt option at `argument` takes up (itself and its value); none for anything else.
std::optional<int> qtOptionLength(const QString& argument) {
  if (!argument.startsWith(u'-') || argument == QStringLiteral("-")) return std::nullopt;
  const QString written = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
  const qsizetype equals = written.indexOf(u'=');
  const std::string name = (equals < 0 ? written : written.left(equals)).toStdString();
  const auto among = [&name](const auto& names) { return std::find(names.begin(), names.end(), name) != names.end(); };
  if (among(kQtValueOptions)) return equals < 0 ? 2 : 1;
  if (among(kQtSwitches) && equals < 0) return 1;
  return std::nullopt;
}

}  // namespace

const desktop::ToolDescription& hostToolDescription() {
  static const desktop::ToolDescription description{
      .name = "quorvane",
      .summary = "record, review and share track day sessions with their laps, telemetry and camera footage",
      .synopsis = {"[Qt options]"},
      .description =
          {"quorvane opens the application's window on the data folder: the session library, the layouts, the",
           "community, the background tasks and the settings. One copy runs per data folder. Qt's own options",
           "(-platform, -style, -reverse and the rest) are read as Qt documents them."},
      .commands = {},
      .options = {{{"man"}, "", "print the man page and exit", ""}},
      .afterDoubleDash = "left to the start of the application",
      .exitStatuses = {{"0", "the window was closed, or the copy running on the data folder was called to the front"},
                       {"1", "the application could not start"},
                       {"2", "bad usage"}},
      .environment = {desktop::kDataFolderVariable},
  };
  return description;
}

std::optional<int> answerHostCommandLine(int argc, char** argv) {
  // Qt's own options are Qt's to read once the application is made; the rest is read as the tools read theirs.
  QStringList arguments;
  bool options = true;
  for (int i = 0; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (i > 0 && options) {
      if (argument == QStringLiteral("--")) {
        options = false;
      } else if (const auto taken = qtOptionLength(argument)) {
        i += *taken - 1;
        continue;
      }
    }
    arguments << argument;
  }
  // Every option left was answered or refused here: a start has only Qt's options and operands.
  return desktop::readToolCommandLine(hostToolDescription(), arguments, [](const auto&) {});
}

}  // namespace quorvane::host
