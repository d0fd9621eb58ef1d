#pragma once

// Qt's warnings on misuse of its objects (a connect it refused, a timer or a parent across threads, a second
// layout) fail the test in which they appear. The test programs that drive widgets link
// qt_misuse_warnings_as_failures.cpp, which installs the handler for every test; the messages still reach the
// handler that was there before.

#include <string_view>
#include <vector>

namespace quorvane::testing {

// The beginnings of the messages counted as misuse; a message containing one fails the test.
const std::vector<std::string_view>& qtMisuseWarningPatterns();
bool isQtMisuseWarning(std::string_view message);

// Installs the failing handler (once; later calls do nothing).
void failTestsOnQtMisuseWarnings();

}  // namespace quorvane::testing
