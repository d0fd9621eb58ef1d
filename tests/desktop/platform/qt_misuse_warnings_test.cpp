// The desktop test program fails a test on Qt's warnings about misuse of its objects.

#include "tests/support/qt_misuse_warnings.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

namespace quorvane::testing {
namespace {

// Qt refuses Qt::UniqueConnection for a lambda, which is no pointer to a member function, and
// prints a warning. EXPECT_NONFATAL_FAILURE passes only when its block records exactly one
// non-fatal failure containing the quoted text, so the warning has to become a test failure while
// the block still runs.
TEST(QtMisuseWarningsTest, ARefusedUniqueLambdaConnectionFailsTheTestThatMadeIt) {
  EXPECT_NONFATAL_FAILURE(
      {
        QObject sender;
        QObject receiver;
        QObject::connect(&sender, &QObject::objectNameChanged, &receiver, [] {}, Qt::UniqueConnection);
      },
      "unique connections require a pointer to member function");
}

TEST(QtMisuseWarningsTest, OnlyMisuseMessagesCount) {
  struct Case {
    const char* message;
    bool misuse;
  };
  // The last two rows keep the rule from growing into "whatever Qt prints": the QFont row has the
  // same Class::method form as the QWidget row, yet must not count.
  const std::vector<Case> cases{
      {"QObject::connect: unique connections require a pointer to member function of a QObject subclass", true},
      {"QObject::connect: No such signal QTimer::nothing()", true},
      {"QObject::startTimer: Timers cannot be started from another thread", true},
      {"QObject: Cannot create children for a parent that is in a different thread.", true},
      {"QWidget::setLayout: Attempting to set QLayout \"\" on QWidget \"\", which already has a layout", true},
      {"QFont::setPointSizeF: Point size <= 0 (0.000000), must be greater than 0", false},
      {"This plugin does not support propagateSizeHints()", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(isQtMisuseWarning(c.message), c.misuse);
  }
}

}  // namespace
}  // namespace quorvane::testing
