#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/async/worker_pool.h"
#include "desktop/tools/tool_description.h"

namespace quorvane::desktop {

// A command line the tool does not understand: "<tool>: <problem>; see --help", exit status 2.
class BadUsage : public std::runtime_error {
 public:
  explicit BadUsage(const std::string& problem) : std::runtime_error(problem) {}
};

// Input the tool refuses: printed as it stands, exit status 1.
class RefusedInput : public std::runtime_error {
 public:
  explicit RefusedInput(const std::string& message) : std::runtime_error(message) {}
};

// A command line read against a tool's option table (QCommandLineParser underneath): options anywhere, "--"
// ends them, a one-dash word is one option ("-x.csv" is unknown, not -x -. -c -s -v).
class ToolArguments {
 public:
  // `arguments` starts with the program. Throws BadUsage for an unknown option, a missing value or a value
  // given to a switch.
  static ToolArguments parse(const ToolDescription& tool, const QStringList& arguments);

  bool isSet(std::string_view name) const;
  // The option's value, none when it is not given; BadUsage when it is given more than once.
  std::optional<std::string> value(std::string_view name) const;
  const std::vector<std::string>& operands() const { return operands_; }
  // BadUsage when an option of another subcommand than `command` was given.
  void requireOptionsOf(std::string_view command) const;

 private:
  struct Given {
    ToolOption option;
    std::vector<std::string> values;
    bool set = false;
  };
  const Given* find(std::string_view name) const;

  std::vector<Given> given_;
  std::vector<std::string> operands_;
};

// Reads the command line of `tool` and hands it to `take`. Answers --help, --version and the man page (--man,
// for the build) on stdout with status 0, bad usage on stderr with 2 and refused input as it stands with 1;
// none when `take` took the arguments and the tool runs.
std::optional<int> readToolCommandLine(const ToolDescription& tool, const QStringList& arguments,
                                       const std::function<void(const ToolArguments&)>& take);

// Awaits a tool's body on the event loop and quits with its exit status. Refused input is printed as it stands;
// another failure prints "<tool>: <error>" with absolute paths redacted. Both quit with 1.
QCoro::Task<void> runToolAndQuit(std::string toolName, QCoro::Task<int> body);

// One line of a tool's output.
inline void printLine(std::FILE* stream, const std::string& text) { std::fprintf(stream, "%s\n", text.c_str()); }

// Takes the data folder's single-instance lock for the rest of the run. False, with the reason on stderr, when
// another copy holds it ("Quorvane is already running") or the folder cannot be written (which folder, and why).
bool lockDataFolderForTool(const std::filesystem::path& dataFolder);

// Makes the application a tool runs in. A tool that opens windows passes one making a widget application (it
// needs a display); the others run in a plain one, so that they link no widget library at all.
using ToolApplicationMaker = std::unique_ptr<QCoreApplication> (*)(int& argc, char** argv);

// The whole main of a tool: its command line read by `parse` (which throws BadUsage or RefusedInput), then
// `body` on the event loop, whose status (or 1 after a failure) is the process's, once every worker pool is
// finished (WorkerPool::finishAll). The application is made by
// `makeApplication`, a plain one when none is given.
template <typename Arguments>
int runCommandLineTool(int argc, char** argv, const ToolDescription& tool, Arguments (*parse)(const ToolArguments&),
                       QCoro::Task<int> (*body)(Arguments), ToolApplicationMaker makeApplication = nullptr) {
  const std::unique_ptr<QCoreApplication> application =
      makeApplication ? makeApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication& app = *application;
  std::optional<Arguments> arguments;
  const auto answered = readToolCommandLine(tool, QCoreApplication::arguments(),
                                            [&](const ToolArguments& read) { arguments.emplace(parse(read)); });
  if (answered) return *answered;
  QTimer::singleShot(0, [name = tool.name, body, arguments = std::move(*arguments)] {
    runToolAndQuit(name, body(arguments));
  });
  const int status = app.exec();
  // Every pool thread is back before the application and the statics go.
  WorkerPool::finishAll();
  return status;
}

}  // namespace quorvane::desktop
