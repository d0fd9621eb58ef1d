/*
 * Turns Qt's warnings about misused objects into failures of the running googletest test. A
 * message handler put in front of the earlier one passes each message on, then looks in warnings
 * and criticals for the listed patterns. A match goes to ADD_FAILURE, so the test runs on but ends
 * as failed.
 */
#include "tests/support/qt_misuse_warnings.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <string>

namespace quorvane::testing {
namespace {

QtMessageHandler previousHandler = nullptr;

void failOnMisuse(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previousHandler != nullptr) previousHandler(type, context, message);
  if (type != QtWarningMsg && type != QtCriticalMsg) return;
  const std::string text = message.toStdString();
  if (isQtMisuseWarning(text)) ADD_FAILURE() << "Qt refused a use of its objects: " << text;
}

}  // namespace

const std::vector<std::string_view>& qtMisuseWarningPatterns() {
  static const std::vector<std::string_view> patterns = {
      "QObject::connect",  // a refused connection: unique lambda, missing signal, null sender, unknown argument type
      "QObject::disconnect",
      "QObject::setParent: Cannot set parent",
      "QObject: Cannot create children for a parent that is in a different thread",
      "QObject::moveToThread: ",
      "QObject::startTimer: ",
      "QObject::killTimer: ",
      "QBasicTimer::start: ",
      "QBasicTimer::stop: ",
      "QMetaObject::invokeMethod: No such method",
      "QSocketNotifier: Socket notifiers cannot be enabled or disabled from another thread",
      "QCoreApplication::sendPostedEvents: Cannot send posted events for objects in another thread",
      "QWidget::setLayout: Attempting to set QLayout",
      "QLayout: Attempting to add QLayout",
  };
  return patterns;
}

bool isQtMisuseWarning(std::string_view message) {
  const auto& patterns = qtMisuseWarningPatterns();
  // A pattern may stand anywhere in the message, and case counts.
  return std::any_of(patterns.begin(), patterns.end(),
                     [message](std::string_view pattern) { return message.find(pattern) != std::string_view::npos; });
}

void failTestsOnQtMisuseWarnings() {
  static std::atomic<bool> installed{false};
  // exchange answers the old value, so the first caller alone gets past this line. A second
  // installation would store failOnMisuse as its own previous handler, and the next message would
  // then recurse without end.
  if (installed.exchange(true)) return;
  previousHandler = qInstallMessageHandler(&failOnMisuse);
}

}  // namespace quorvane::testing
