// The session mirror of two installs of one member over a cloud server (quorvane-server on the test program's
// PostgreSQL cluster, on loopback), through the clients the application builds for a server: each install has
// its own data folder and sessions.db and its own sign-in. What runs here needs no watches: a session pushed by
// one install is pulled by the other, and notes and a video alignment saved on one reach the other's pull. A
// pull or a notes push killed (SIGKILL) by the parent at a point that moves from run to run, in a child process
// (this test program, running only the child test), ends after the restart with every session once and every
// note on both installs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <map>

#include "tests/support/cloud_server_process.h"
#include "tests/support/killed_child_process.h"
#include "tests/support/main_loop.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/server_session_install.h"
#include "tests/support/session_cloud_machine.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;

using ServerInstall = quorvane::testing::ServerSessionInstall;

class SyncingSessionCloudServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    ASSERT_TRUE(server.running()) << server.failure();
    quorvane::testing::clearSharedCloudServer();
  }
  static std::string addMember(const std::string& name) { return quorvane::testing::addSharedServerMember(name); }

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

// The child: runs the step named by QUORVANE_SERVER_SYNC_CHILD_ROLE ("pull", or "notes": a push of the notes
// owed) over the server in the data folder it is given, printing "started", a "progress" line for every change
// of the session list, and "done".
TEST(ServerSyncChildProcessTest, RunsTheStepItIsGiven) {
  const QByteArray folder = qgetenv("QUORVANE_SERVER_SYNC_CHILD_HOME");
  if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of the interrupted server sync tests";
  ServerInstall install(QUrl(qEnvironmentVariable("QUORVANE_SERVER_SYNC_CHILD_URL")),
                        qgetenv("QUORVANE_SERVER_SYNC_CHILD_MEMBER").toStdString(),
                        qgetenv("QUORVANE_SERVER_SYNC_CHILD_PASSWORD").toStdString(),
                        std::filesystem::path(folder.toStdString()));
  QObject::connect(install.repo.get(), &SyncingSessionRecordingRepository::sessionsChanged,
                   [] { testing::tellParent("progress"); });
  testing::tellParent("started");
  const QByteArray role = qgetenv("QUORVANE_SERVER_SYNC_CHILD_ROLE");
  if (role == "pull") install.pull();
  if (role == "notes") await(install.repo->synchronize(false));
  install.settle();
  testing::tellParent("done");
}

class ServerInterruptedSyncProcessTest : public SyncingSessionCloudServerTest {
 protected:
  // Starts the child on `folder` running `role`, and kills it once it has printed `progressLines` progress lines
  // and then waited `afterMs`, or lets it end when it finishes first. True when it was killed.
  bool runChildAndKill(const char* role, const std::filesystem::path& folder, const std::string& password,
                       int progressLines, int afterMs) {
    return testing::runChildAndKill("ServerSyncChildProcessTest.RunsTheStepItIsGiven",
                                    {{"QUORVANE_SERVER_SYNC_CHILD_ROLE", role},
                                     {"QUORVANE_SERVER_SYNC_CHILD_HOME", QString::fromStdString(folder.string())},
                                     {"QUORVANE_SERVER_SYNC_CHILD_URL", server.url().toString()},
                                     {"QUORVANE_SERVER_SYNC_CHILD_MEMBER", "alice"},
                                     {"QUORVANE_SERVER_SYNC_CHILD_PASSWORD", QString::fromStdString(password)}},
                                    progressLines, afterMs);
  }

  // Sessions saved straight into the member's cloud copy, as another install would have left them.
  void cloudSessions(const std::string& password, int count) {
    ServerInstall writer(server.url(), "alice", password);
    const DateTime savedAt = DateTime::utc(2026, 8, 2, 9, 0, 0);
    for (int i = 0; i < count; ++i) {
      auto session = testing::importedSession("s" + std::to_string(i));
      session.carName = "car-" + std::to_string(i);
      await(writer.sessionCloud->saveSession(false, session, savedAt, writer.uid, {}));
    }
  }
};

TEST_F(ServerInterruptedSyncProcessTest, APullKilledAnywhereEndsWithEverySessionOnceAfterTheNextPull) {
  constexpr int kSessions = 60;
  constexpr int kRuns = 5;
  const std::string password = addMember("alice");
  cloudSessions(password, kSessions);
  int killed = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    QTemporaryDir folder;
    const std::filesystem::path home(folder.path().toStdString());
    if (runChildAndKill("pull", home, password, run * kSessions / kRuns, run % 3)) ++killed;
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

// Notes owed for every session, pushed by a child killed at a point that moves from run to run: after the
// restart's push, the member's other install reads each session's notes as written, and nothing stays owed.
TEST_F(ServerInterruptedSyncProcessTest, ANotesPushKilledAnywhereEndsWithTheSameNotesOnBothInstalls) {
  constexpr int kSessions = 20;
  constexpr int kRuns = 5;
  const std::string password = addMember("alice");
  cloudSessions(password, kSessions);
  int killed = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    QTemporaryDir folder;
    const std::filesystem::path home(folder.path().toStdString());
    {
      ServerInstall owing(server.url(), "alice", password, home);
      owing.pull();
      // Written without a pass, so that the child is the one to push them.
      for (int i = 0; i < kSessions; ++i) {
        await(owing.stores.mirror->writeSessionNotes("s" + std::to_string(i),
                                                     "run " + std::to_string(run) + " note " + std::to_string(i), true));
      }
    }
    if (runChildAndKill("notes", home, password, 0, run * 12)) ++killed;
    ServerInstall restarted(server.url(), "alice", password, home);
    await(restarted.repo->synchronize(false));
    restarted.settle();
    ServerInstall other(server.url(), "alice", password);
    other.pull();
    for (int i = 0; i < kSessions; ++i) {
      const std::string id = "s" + std::to_string(i);
      const auto mine = restarted.row(id);
      const auto theirs = other.row(id);
      ASSERT_TRUE(mine && theirs) << id;
      EXPECT_FALSE(mine->notesPendingPublish) << id;
      EXPECT_EQ(mine->notes, "run " + std::to_string(run) + " note " + std::to_string(i));
      EXPECT_EQ(theirs->notes, mine->notes) << id;
    }
    EXPECT_EQ(await(other.stores.catalogue->loadSessions()).size(), static_cast<std::size_t>(kSessions));
  }
  RecordProperty("interruptedRuns", killed);
}

}  // namespace
}  // namespace quorvane::desktop
