// Linked into the test programs that drive widgets: Qt's misuse warnings fail the test they appear in.

#include <gtest/gtest.h>

#include "tests/support/qt_misuse_warnings.h"

namespace {

class QtMisuseWarningsAsFailures : public ::testing::Environment {
 public:
  void SetUp() override { quorvane::testing::failTestsOnQtMisuseWarnings(); }
};

[[maybe_unused]] ::testing::Environment* const installed =
    ::testing::AddGlobalTestEnvironment(new QtMisuseWarningsAsFailures());

}  // namespace
