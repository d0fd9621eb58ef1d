#include "desktop/tools/command_line_tool.h"

#include <exception>

#include "core/platform/async/settled.h"
#include "core/platform/logging/absolute_path_redaction.h"

// Apart from the command-line reading, which the application's host shares without the rest of the code base.

namespace quorvane::desktop {

QCoro::Task<void> runToolAndQuit(std::string toolName, QCoro::Task<int> body) {
  auto outcome = co_await settle(std::move(body));
  int status = 1;
  if (outcome.failed()) {
    std::string text = toolName + ": failed";
    try {
      std::rethrow_exception(outcome.error);
    } catch (const RefusedInput& refused) {
      text = refused.what();
    } catch (const std::exception& error) {
      text = toolName + ": " + redactAbsolutePaths(error.what());
    } catch (...) {
    }
    printLine(stderr, text);
  } else {
    status = std::move(outcome).get();
  }
  QCoreApplication::exit(status);
}

}  // namespace quorvane::desktop
