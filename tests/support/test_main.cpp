#include <QApplication>
#include <gmock/gmock.h>

#include <cstdlib>

#include "core/platform/async/worker_pool.h"
#include "core/platform/http/qt_http_post_client.h"

// Every test binary runs with an application object, so Qt event loops,
// timers and widgets work; screens use the offscreen platform unless told otherwise.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Tests find fixtures and the built programs through these; a caller's own values win.
  ::setenv("QUORVANE_SOURCE_DIR", QUORVANE_TEST_SOURCE_DIR, 0);
  ::setenv("QUORVANE_BIN_DIR", QUORVANE_TEST_BIN_DIR, 0);
  // No test reaches the user's session bus (its notifications, keyring or screen saver): a bus address that
  // leads nowhere, also keeping libdbus from launching one. Tests that need a bus start their own, or run a
  // child under a private session that says so with QUORVANE_TEST_OWN_SESSION_BUS=1.
  if (qEnvironmentVariable("QUORVANE_TEST_OWN_SESSION_BUS") != QLatin1String("1")) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-tests-have-no-session-bus", 1);
  }
  // No test reaches a host beyond this machine.
  quorvane::QtHttpPostClient::refuseNonLoopbackHostsInThisProcess();
  ::testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  const int status = RUN_ALL_TESTS();
  // No pool thread may still be handing back a result as the application and the statics go.
  quorvane::WorkerPool::finishAll();
  return status;
}
