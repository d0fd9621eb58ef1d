#pragma once

#include <optional>

#include "desktop/tools/tool_description.h"

namespace quorvane::host {

// The application as its --help and man page describe it.
const desktop::ToolDescription& hostToolDescription();

// Answers --help (-h), --version and --man as the command-line tools do, on standard output with status 0, and
// refuses bad usage (an option that is neither these nor one of Qt's) in one line on standard error with 2,
// before any window or data folder is touched, so none of it needs a display. None for every other command
// line: the application starts, and Qt reads its own options (-platform, -style …) as before.
std::optional<int> answerHostCommandLine(int argc, char** argv);

}  // namespace quorvane::host
