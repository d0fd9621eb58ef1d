#include "runner/host_command_line.h"

#include <QString>
#include <QStringList>

#include "desktop/tools/command_line_tool.h"

namespace quorvane::host {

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
      .options = {},
      .afterDoubleDash = "left to the start of the application",
      .exitStatuses = {{"0", "the window was closed, or the copy running on the data folder was called to the front"},
                       {"1", "the application could not start"},
                       {"2", "bad usage"}},
      .environment = {desktop::kDataFolderVariable},
  };
  return description;
}

std::optional<int> answerHostCommandLine(int argc, char** argv) {
  QStringList arguments;
  bool answers = false;
  bool options = true;
  for (int i = 0; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    arguments << argument;
    if (i == 0 || !options) continue;
    if (argument == QStringLiteral("--")) {
      options = false;
      continue;
    }
    for (const char* asked : {"-h", "--help", "--version", "--man"}) {
      if (argument == QLatin1String(asked)) answers = true;
    }
  }
  if (!answers) return std::nullopt;
  // Every option was answered or refused above: nothing is left for a start.
  const auto answered = desktop::readToolCommandLine(hostToolDescription(), arguments, [](const auto&) {});
  return answered.value_or(0);
}

}  // namespace quorvane::host
