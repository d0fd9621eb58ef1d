#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <exception>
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

}  // namespace quorvane::desktop
