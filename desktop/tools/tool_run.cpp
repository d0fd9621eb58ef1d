/*
 * Start and end of a tool's run: one function checks whether the data folder can be locked, the
 * other awaits the tool's task and turns its outcome into the process's exit status. Both report
 * failures on stderr.
 */
#include "desktop/tools/command_line_tool.h"

#include <exception>

#include "core/platform/async/settled.h"
#include "core/platform/logging/absolute_path_redaction.h"
#include "desktop/platform/single_instance_lock.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/data_folder_labels.h"

// Apart from the command-line reading, which the application's host shares without the rest of the code base.

namespace quorvane::desktop {

bool lockDataFolderForTool(const std::filesystem::path& dataFolder) {
  // The tools speak English, in the window's words.
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  try {
    // A null result means the lock was not obtained, and control falls through to the
    // already-running message.
    if (SingleInstanceLock::tryAcquire(dataFolder) != nullptr) return true;
  } catch (const DataFolderNotWritableError& refused) {
    printLine(stderr, std::string(texts->desktopDataFolderNotWritableTitle()));
    printLine(stderr, l10n::dataFolderNotWritableBody(*texts, refused.folder().string(), refused.code()));
    return false;
  }
  printLine(stderr, std::string(texts->desktopAlreadyRunningTitle()));
  printLine(stderr, std::string(texts->desktopAlreadyRunningBody()));
  return false;
}

QCoro::Task<void> runToolAndQuit(std::string toolName, QCoro::Task<int> body) {
  auto outcome = co_await settle(std::move(body));
  int status = 1;
  if (outcome.failed()) {
    // Stays as the message when the exception is not one of the types caught below.
    std::string text = toolName + ": failed";
    try {
      std::rethrow_exception(outcome.error);
    } catch (const RefusedInput& refused) {
      // A refusal is printed as worded, without the tool's name or path redaction.
      text = refused.what();
    } catch (const std::exception& error) {
      text = toolName + ": " + redactAbsolutePaths(error.what());
    } catch (...) {
    }
    printLine(stderr, text);
  } else {
    status = std::move(outcome).get();
  }
  // Reached on success and failure alike, with status 1 after an exception; exit has an effect
  // only while the event loop is running.
  QCoreApplication::exit(status);
}

}  // namespace quorvane::desktop
