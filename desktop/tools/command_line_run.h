#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/platform/async/settled.h"
#include "core/platform/logging/absolute_path_redaction.h"

namespace quorvane::desktop {

// Awaits a command-line tool's body on the event loop and quits with its exit status. A failure prints
// "<tool>: <error>" with absolute paths redacted, and quits with 1.
inline QCoro::Task<void> runToolAndQuit(std::string toolName, QCoro::Task<int> body) {
  auto outcome = co_await settle(std::move(body));
  int status = 1;
  if (outcome.failed()) {
    std::string text = toolName + ": failed";
    try {
      std::rethrow_exception(outcome.error);
    } catch (const std::exception& error) {
      text = toolName + ": " + redactAbsolutePaths(error.what());
    } catch (...) {
    }
    std::fprintf(stderr, "%s\n", text.c_str());
  } else {
    status = std::move(outcome).get();
  }
  QCoreApplication::exit(status);
}

// One line of a tool's output.
inline void printLine(std::FILE* stream, const std::string& text) { std::fprintf(stream, "%s\n", text.c_str()); }

// The whole main of a tool whose command line `parse` reads: the usage line and status 2 when it does not
// parse, else `body` runs on the event loop and its status (or 1 after a failure) is the process's.
template <typename Arguments>
int runCommandLineTool(int argc, char** argv, std::string toolName, const char* usage,
                       std::optional<Arguments> (*parse)(const QStringList&), QCoro::Task<int> (*body)(Arguments)) {
  QCoreApplication app(argc, argv);
  const auto arguments = parse(QCoreApplication::arguments());
  if (!arguments) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  QTimer::singleShot(0, [toolName = std::move(toolName), body, arguments = *arguments] {
    runToolAndQuit(toolName, body(arguments));
  });
  return app.exec();
}

}  // namespace quorvane::desktop
