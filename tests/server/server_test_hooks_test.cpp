#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// The hooks only tests need are read by the server's test build alone. The installed server once read them from
// whatever environment it was started in: a stray QUORVANE_SERVER_DROP_CATCH_UP_READS made a server that operators
// run end its own database connections, and a stray QUORVANE_SERVER_CHANGE_LOG_KEEP_MS pruned its change log within
// milliseconds. A program that never names a variable cannot read it.

namespace quorvane::cloud_server {
namespace {

QByteArray programBytes(const char* name) {
  QFile program(qEnvironmentVariable("QUORVANE_BIN_DIR") + QLatin1Char('/') + QLatin1String(name));
  if (!program.open(QIODevice::ReadOnly)) return {};
  return program.readAll();
}

TEST(ServerTestHooksTest, OnlyTheServersTestBuildReadsTheHooksOfTests) {
  const QByteArray installed = programBytes("quorvane-server");
  const QByteArray testBuild = programBytes("quorvane-server-test-hooks");
  ASSERT_FALSE(installed.isEmpty()) << "quorvane-server was not found";
  ASSERT_FALSE(testBuild.isEmpty()) << "quorvane-server-test-hooks was not found";
  const char* const hooks[] = {
      "QUORVANE_SERVER_WATCH_COUNTS_FILE",
      "QUORVANE_SERVER_CHANGE_LOG_KEEP_MS",
      "QUORVANE_SERVER_DROP_CATCH_UP_READS",
  };
  for (const char* hook : hooks) {
    SCOPED_TRACE(hook);
    EXPECT_FALSE(installed.contains(hook)) << "the installed server reads it";
    // The tests that set it still reach it.
    EXPECT_TRUE(testBuild.contains(hook));
  }
}

}  // namespace
}  // namespace quorvane::cloud_server
