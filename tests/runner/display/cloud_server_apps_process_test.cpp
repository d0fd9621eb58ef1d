// Copies of the real program on one cloud server (quorvane-server on this program's PostgreSQL cluster, on
// loopback), each a process of its own with its own data folder (QUORVANE_HOME) and QUORVANE_CLOUD_URL set. Each
// copy is signed in through its sign-in page's device link: the code it shows is the server's one pending link,
// approved with quorvane-member as the member's phone would approve it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/cloud_server_process.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/process_waits.h"

namespace {

using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 100) {
    if (done()) return true;
    QThread::msleep(100);
  }
  return done();
}

std::string sql(const std::string& query) {
  return PostgresCluster::shared().scalar(quorvane::testing::sharedCloudDatabase(), query);
}

// One copy of the program on a data folder of its own, pointed at the server; ended when destroyed.
class ServerAppProcess {
 public:
  explicit ServerAppProcess(const QUrl& server) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_HOME"), home_.path());
    environment.insert(QStringLiteral("QUORVANE_CLOUD_URL"), server.toString());
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(qEnvironmentVariable("QUORVANE_BIN_DIR") + QStringLiteral("/quorvane"), {});
  }
  ~ServerAppProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(quorvane::testing::kProcessWaitMs)) {
      process_.kill();
      process_.waitForFinished(quorvane::testing::kProcessWaitMs);
    }
  }

  bool started() { return process_.waitForStarted(quorvane::testing::kProcessWaitMs); }
  bool running() const { return process_.state() == QProcess::Running; }
  QByteArray log() const {
    QFile file(QDir(home_.path()).filePath(QStringLiteral("diagnostics/diagnostic_log.ndjson")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  bool logs(const char* message) const { return log().contains(message); }

 private:
  QTemporaryDir home_;
  QProcess process_;
};

class CloudServerAppsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    ASSERT_TRUE(server.running()) << server.failure();
    quorvane::testing::clearSharedCloudServer();
  }

  // Starts a copy and signs it in as `member` through the device link its sign-in page started.
  void signIn(ServerAppProcess& app, const std::string& member, const std::string& password) {
    ASSERT_TRUE(app.started());
    std::string code;
    ASSERT_TRUE(waitUntil(
        [&] {
          code = sql("SELECT code FROM desktop_links WHERE state = 'pending'");
          return !code.empty() || !app.running();
        },
        quorvane::testing::kProcessWaitMs));
    ASSERT_FALSE(code.empty()) << "the copy ended before its sign-in page started a link:\n" << app.log().toStdString();
    const auto [status, output] = quorvane::testing::approveDeviceLink(server.url(), code, member, password);
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(waitUntil([&] { return app.logs("Desktop link sign-in accepted.") || !app.running(); },
                          quorvane::testing::kProcessWaitMs));
    ASSERT_TRUE(app.logs("Desktop link sign-in accepted.")) << app.log().toStdString();
    EXPECT_EQ(sql("SELECT uid FROM desktop_links WHERE code = '" + code + "' AND state = 'used'"),
              quorvane::testing::sharedServerMemberUid(member));
  }

  CloudServerProcess& server = CloudServerProcess::shared();
};

TEST_F(CloudServerAppsProcessTest, CopiesOfTheProgramSignInAsTheirMembersThroughTheDeviceLink) {
  const std::string alicePassword = quorvane::testing::addSharedServerMember("alice");
  const std::string bobPassword = quorvane::testing::addSharedServerMember("bob");
  ServerAppProcess alice(server.url());
  ASSERT_NO_FATAL_FAILURE(signIn(alice, "alice", alicePassword));
  ServerAppProcess bob(server.url());
  ASSERT_NO_FATAL_FAILURE(signIn(bob, "bob", bobPassword));
  // Alice's second computer.
  ServerAppProcess aliceAgain(server.url());
  ASSERT_NO_FATAL_FAILURE(signIn(aliceAgain, "alice", alicePassword));

  // Each copy's start-up line names the server by its origin, and every copy is still running.
  const QByteArray origin = "\"cloud\":\"" + server.url().toString().toUtf8() + "\"";
  for (const ServerAppProcess* app : {&alice, &bob, &aliceAgain}) {
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(app->log().contains(origin)) << app->log().toStdString();
  }
  // Three sign-ins of three device links, and none left pending.
  EXPECT_EQ(sql("SELECT count(*) FROM desktop_links WHERE state = 'used'"), "3");
  EXPECT_EQ(sql("SELECT count(*) FROM desktop_links WHERE state = 'pending'"), "0");
}

}  // namespace
