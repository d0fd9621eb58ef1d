// The session mirror of two installs of one member over a cloud server (quorvane-server on the test program's
// PostgreSQL cluster, on loopback), through the clients the application builds for a server: each install has
// its own data folder and sessions.db and its own sign-in. What runs here needs no watches: a session pushed by
// one install is pulled by the other, and notes and a video alignment saved on one reach the other's pull. A
// pull killed (SIGKILL) by the parent at a point that moves from run to run, in a child process (this test
// program, running only the child test), ends with every session once after the next pull.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/platform/desktop_cloud.h"
#include "desktop/platform/desktop_session_stores.h"
#include "tests/support/cloud_server_process.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/process_waits.h"
#include "tests/support/session_cloud_machine.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;

// One install signed in to the server as a member: the application's server clients over its own data folder.
class ServerInstall {
 public:
  // On a data folder of its own, or on `dataFolder`, which outlives it (another process may have used it).
  ServerInstall(const QUrl& server, const std::string& member, const std::string& password,
                std::optional<std::filesystem::path> dataFolder = std::nullopt)
      : folder(dataFolder.value_or(home.path())) {
    CloudServerChoice choice;
    choice.server = server;
    cloud = DesktopCloud::open(folder, choice);
    await(cloud.startAuth(std::make_shared<InMemorySecretStore>(), std::make_shared<InMemoryPreferencesStore>()));
    auto* remote = dynamic_cast<cloud::RemoteCloudAuthClient*>(cloud.auth.get());
    const auto user = await(remote->signInWithPassword(member, password));
    uid = user.uid;
    auto sessionCloud = std::make_shared<session::FirestoreSessionRecordingCloudStore>(cloud.documents, cloud.objects);
    stores = await(DesktopSessionStores::open(folder, std::make_shared<InMemoryPreferencesStore>(), auth,
                                              sessionCloud));
    this->sessionCloud = std::move(sessionCloud);
    repo = stores.sessions;
    auth->signIn(uid);
    settle();
  }
  ~ServerInstall() {
    await(repo->dispose());
    await(stores.database->close());
    await(cloud.documents->shutdown());
  }

  // Lets passes and their database writes finish (a loaded machine can keep one waiting on the server a while).
  void settle() {
    QElapsedTimer waited;
    waited.start();
    for (int round = 0; round < 6 || (repo->hasPassInFlight() && waited.elapsed() < 60'000); ++round) {
      testing::drainEvents();
      await(stores.catalogue->loadSessions());
    }
    testing::drainEvents();
  }
  void pull() {
    await(repo->refreshSessionsFromCloud());
    settle();
  }
  std::optional<SessionRecordingSummary> row(const std::string& key) {
    return await(stores.catalogue->loadSessionByStorageKey(key));
  }
  // An imported session whose GPS stream lies in its folder, as the import writes it.
  SessionRecordingSummary importedWithTelemetry(const std::string& id) {
    const auto file = folder / "sessions" / id / "gps.csv";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << testing::kGpsText;
    auto session = testing::importedSession(id);
    SessionTelemetryStreamSummary stream;
    stream.streamId = "gps";
    stream.deviceType = "gps";
    stream.format = "csv";
    stream.localPath = "sessions/" + id + "/gps.csv";
    stream.sampleCount = 2;
    session.telemetryStreams = {stream};
    return session;
  }

  testing::TempHome home;
  std::filesystem::path folder;
  DesktopCloud cloud;
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessionCloud;
  std::string uid;
  std::shared_ptr<testing::FakeAuthRepository> auth = std::make_shared<testing::FakeAuthRepository>();
  DesktopSessionStores stores;
  std::shared_ptr<SyncingSessionRecordingRepository> repo;
};

class SyncingSessionCloudServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    ASSERT_TRUE(server.running()) << server.failure();
    quorvane::testing::clearSharedCloudServer();
  }
  std::string addMember(const std::string& name) {
    const auto [status, output] = quorvane::testing::runCloudServerCommand(
        {"members", "add", QString::fromStdString(name), "--db",
         QString::fromStdString(PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()))});
    EXPECT_EQ(status, 0) << output;
    const auto at = output.find("One-time password: ");
    EXPECT_NE(at, std::string::npos) << output;
    return at == std::string::npos ? std::string() : output.substr(at + 19, 20);
  }

  CloudServerProcess& server = CloudServerProcess::shared();
};

TEST_F(SyncingSessionCloudServerTest, ASessionItsNotesAndItsAlignmentReachTheMembersOtherInstall) {
  const std::string password = addMember("alice");
  ServerInstall a(server.url(), "alice", password);
  await(a.repo->saveImportedSession(a.importedWithTelemetry("s1")));
  a.settle();
  ASSERT_EQ(a.row("s1")->firebaseSaveState, SessionFirebaseSaveState::saved);

  ServerInstall b(server.url(), "alice", password);
  ASSERT_EQ(b.uid, a.uid);
  b.pull();
  ASSERT_TRUE(b.row("s1").has_value());
  EXPECT_EQ(b.row("s1")->startedAt, a.row("s1")->startedAt);

  await(a.repo->saveSessionNotes(*a.row("s1"), std::string("Brake later into the hairpin")));
  a.settle();
  auto session = *a.row("s1");
  session.videoTelemetryOffsetMs = 140;
  await(a.repo->saveVideoSyncOffset(session, a.stores.videoOperations->issueMutationToken("s1")));
  a.settle();
  EXPECT_FALSE(a.row("s1")->notesPendingPublish);
  EXPECT_FALSE(a.row("s1")->videoAlignmentPendingPublish);

  b.pull();
  EXPECT_EQ(b.row("s1")->notes, "Brake later into the hairpin");
  EXPECT_EQ(b.row("s1")->videoTelemetryOffsetMs, 140);
  EXPECT_EQ(b.row("s1")->videoAlignmentId, a.row("s1")->videoAlignmentId);
  // Pulled once, not twice.
  EXPECT_EQ(await(b.stores.catalogue->loadSessions()).size(), 1u);
}

// Another member of the same server never sees the first one's sessions through the mirror.
TEST_F(SyncingSessionCloudServerTest, AnotherMembersInstallPullsNothingOfTheFirst) {
  const std::string alicePassword = addMember("alice");
  const std::string bobPassword = addMember("bob");
  ServerInstall alice(server.url(), "alice", alicePassword);
  await(alice.repo->saveImportedSession(alice.importedWithTelemetry("s1")));
  alice.settle();
  ServerInstall bob(server.url(), "bob", bobPassword);
  bob.pull();
  EXPECT_FALSE(bob.row("s1").has_value());
  EXPECT_TRUE(await(bob.stores.catalogue->loadSessions()).empty());
}

void tellParent(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// The child: pulls over the server into the data folder it is given, printing "started", a "progress" line for
// every change of the session list, and "done".
TEST(ServerSyncChildProcessTest, PullsIntoTheFolderItIsGiven) {
  const QByteArray folder = qgetenv("QUORVANE_SERVER_SYNC_CHILD_HOME");
  if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of the interrupted server sync test";
  ServerInstall install(QUrl(qEnvironmentVariable("QUORVANE_SERVER_SYNC_CHILD_URL")),
                        qgetenv("QUORVANE_SERVER_SYNC_CHILD_MEMBER").toStdString(),
                        qgetenv("QUORVANE_SERVER_SYNC_CHILD_PASSWORD").toStdString(),
                        std::filesystem::path(folder.toStdString()));
  QObject::connect(install.repo.get(), &SyncingSessionRecordingRepository::sessionsChanged,
                   [] { tellParent("progress"); });
  tellParent("started");
  install.pull();
  tellParent("done");
}

class ServerInterruptedSyncProcessTest : public SyncingSessionCloudServerTest {
 protected:
  // Starts the child and kills it once it has printed `progressLines` progress lines and then waited `afterMs`,
  // or lets it end when it finishes first. True when it was killed.
  bool runChildAndKill(const std::filesystem::path& folder, const std::string& password, int progressLines,
                       int afterMs) {
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVANE_SERVER_SYNC_CHILD_HOME", QString::fromStdString(folder.string()));
    environment.insert("QUORVANE_SERVER_SYNC_CHILD_URL", server.url().toString());
    environment.insert("QUORVANE_SERVER_SYNC_CHILD_MEMBER", "alice");
    environment.insert("QUORVANE_SERVER_SYNC_CHILD_PASSWORD", QString::fromStdString(password));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ServerSyncChildProcessTest.PullsIntoTheFolderItIsGiven", "--gtest_brief=1"});
    EXPECT_TRUE(child.waitForStarted(testing::kProcessWaitMs));
    bool started = false;
    int progress = 0;
    QByteArray pending;
    while (child.state() != QProcess::NotRunning) {
      if (!child.waitForReadyRead(testing::kProcessWaitMs)) break;
      pending += child.readAllStandardOutput();
      qsizetype end = 0;
      while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end).trimmed();
        pending.remove(0, end + 1);
        if (line == "started") started = true;
        if (line == "progress" && started) ++progress;
        if (line == "done") {
          child.waitForFinished(testing::kProcessWaitMs);
          return false;
        }
      }
      if (started && progress >= progressLines) {
        if (afterMs > 0) QThread::msleep(static_cast<unsigned long>(afterMs));
        child.kill();
        child.waitForFinished(testing::kProcessWaitMs);
        return true;
      }
    }
    child.waitForFinished(testing::kProcessWaitMs);
    return false;
  }
};

TEST_F(ServerInterruptedSyncProcessTest, APullKilledAnywhereEndsWithEverySessionOnceAfterTheNextPull) {
  constexpr int kSessions = 60;
  constexpr int kRuns = 5;
  const std::string password = addMember("alice");
  {
    // Sessions saved straight into the member's cloud copy, as another install would have left them.
    ServerInstall writer(server.url(), "alice", password);
    const DateTime savedAt = DateTime::utc(2026, 8, 2, 9, 0, 0);
    for (int i = 0; i < kSessions; ++i) {
      auto session = testing::importedSession("s" + std::to_string(i));
      session.carName = "car-" + std::to_string(i);
      await(writer.sessionCloud->saveSession(false, session, savedAt, writer.uid, {}));
    }
  }
  int killed = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    QTemporaryDir folder;
    const std::filesystem::path home(folder.path().toStdString());
    if (runChildAndKill(home, password, run * kSessions / kRuns, run % 3)) ++killed;
    ServerInstall restarted(server.url(), "alice", password, home);
    restarted.pull();
    std::map<std::string, int> copies;
    for (const auto& row : await(restarted.stores.catalogue->loadSessions())) {
      ++copies[row.id];
      EXPECT_EQ(row.storageKey(), row.id) << "a second copy under a minted key";
      EXPECT_EQ(row.carName, "car-" + row.id.substr(1));
      EXPECT_EQ(row.firebaseSaveState, SessionFirebaseSaveState::saved);
      EXPECT_EQ(restarted.stores.syncState->sessionOwnerUserId(row.storageKey()), restarted.uid);
    }
    EXPECT_EQ(copies.size(), static_cast<std::size_t>(kSessions));
    for (const auto& [id, count] : copies) EXPECT_EQ(count, 1) << id;
  }
  RecordProperty("interruptedRuns", killed);
}

}  // namespace
}  // namespace quorvane::desktop
