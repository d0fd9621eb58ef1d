// A member's application killed (SIGKILL) right after it saved a session, before its backend functions ran:
// the next application to open the shared cloud runs what was left, and the session's event and entry
// exist exactly once. The child kills itself at that one point, so no run depends on timing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <set>
#include <cstdio>
#include <unistd.h>

#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/community/backend/community_backend_functions.h"
#include "tests/support/community_instance.h"
#include "tests/support/main_loop.h"
#include "tests/support/process_waits.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::CommunityInstance;

constexpr int kRuns = 10;

std::filesystem::path pathOf(const QTemporaryDir& dir) { return std::filesystem::path(dir.path().toStdString()); }

SessionRecordingSummary recorded(const std::string& id, std::int64_t lapMs) {
  SessionRecordingSummary session;
  session.id = id;
  session.trackId = "spa";
  session.layoutId = "gp";
  session.startedAt = DateTime::utc(2026, 7, 1, 9);
  session.stoppedAt = DateTime::utc(2026, 7, 1, 10);
  session.recordedUtcOffsetMinutes = 0;
  SessionLapSummary lap;
  lap.number = 1;
  lap.durationMs = lapMs;
  session.laps.push_back(lap);
  return session;
}

QCoro::Task<void> saveThenMark(std::shared_ptr<session::FirestoreSessionRecordingCloudStore> store,
                               SessionRecordingSummary session, std::string uid, bool* saved) {
  co_await store->saveSession(false, std::move(session), DateTime::utc(2026, 7, 2), std::move(uid), nullptr);
  *saved = true;
}

// The child: saves the session it is given as alice, says how many backend jobs are queued, and dies.
TEST(CommunityBackendChildProcessTest, SavesASessionAndDies) {
  const QByteArray session = qgetenv("QUORVANE_COMMUNITY_CHILD_SESSION");
  if (session.isEmpty()) GTEST_SKIP() << "runs only as the child of the interrupted backend test";
  auto alice = CommunityInstance::open(qgetenv("QUORVANE_COMMUNITY_CHILD_CLOUD").toStdString(),
                                       qgetenv("QUORVANE_COMMUNITY_CHILD_HOME").toStdString(), "alice");
  const std::int64_t lapMs = qgetenv("QUORVANE_COMMUNITY_CHILD_LAP").toLongLong();
  // The embedded store commits before the save's task first waits, so this returns with the job queued
  // and the loop not yet turned to run it. Were the save to wait, the loop turns until it is done.
  bool saved = false;
  auto saving = saveThenMark(alice->sessions, recorded(session.toStdString(), lapMs), alice->uid(), &saved);
  if (!saved) quorvane::testing::runLoopUntil([&] { return saved; });
  auto jobs = alice->opened.cloud.embedded->database().prepare("SELECT count(*) FROM cloud_jobs");
  jobs.step();
  std::printf("queued %lld\n", static_cast<long long>(jobs.int64(0)));
  std::fflush(stdout);
  ::kill(::getpid(), SIGKILL);
}

class CommunityBackendInterruptedTest : public ::testing::Test {
 protected:
  QTemporaryDir cloudHome, aliceHome, readerHome;

  // Runs the child to its death; the number of jobs it left queued.
  int runChild(const std::string& session, std::int64_t lapMs) {
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVANE_COMMUNITY_CHILD_SESSION", QString::fromStdString(session));
    environment.insert("QUORVANE_COMMUNITY_CHILD_LAP", QString::number(lapMs));
    environment.insert("QUORVANE_COMMUNITY_CHILD_CLOUD", QString::fromStdString(pathOf(cloudHome).string()));
    environment.insert("QUORVANE_COMMUNITY_CHILD_HOME", QString::fromStdString(pathOf(aliceHome).string()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=CommunityBackendChildProcessTest.SavesASessionAndDies", "--gtest_brief=1"});
    EXPECT_TRUE(child.waitForStarted(testing::kProcessWaitMs));
    EXPECT_TRUE(child.waitForFinished(testing::kProcessWaitMs));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QByteArray output = child.readAllStandardOutput();
    const auto at = output.indexOf("queued ");
    EXPECT_GE(at, 0) << output.toStdString();
    return at < 0 ? 0 : output.mid(at + 7).trimmed().split('\n').front().toInt();
  }
};

TEST_F(CommunityBackendInterruptedTest, WorkLeftByAKilledSaveIsDoneOnceAtTheNextOpen) {
  {
    auto alice = CommunityInstance::open(pathOf(cloudHome), pathOf(aliceHome), "alice");
    await(alice->profiles->saveProfile("Alice", "alice", true, true));
    quorvane::testing::runLoopUntil([&] { return alice->backendIdle(); });
  }
  int leftQueued = 0;
  std::int64_t best = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const std::string id = "s" + std::to_string(run);
    // Every other session is the fastest so far, so the entry moves on some runs and stays on others.
    const std::int64_t lapMs = run % 2 == 0 ? 100'000 - run * 1'000 : 120'000;
    best = run == 0 ? lapMs : std::min(best, lapMs);
    if (runChild(id, lapMs) > 0) ++leftQueued;

    auto reader = CommunityInstance::open(pathOf(cloudHome), pathOf(readerHome), "bob");
    ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return reader->backendIdle(); }));
    cloud::EmbeddedDocumentStore backend(reader->opened.cloud.embedded, cloud::EmbeddedDocumentStore::Access::backend);
    const auto events = await(backend.getCollection("activityEvents")).documents;
    ASSERT_EQ(events.size(), static_cast<std::size_t>(run + 1));
    std::set<std::string> sessions;
    for (const auto& event : events) sessions.insert(*event.data.find("sessionId")->asString());
    EXPECT_TRUE(sessions.contains(id));
    const auto entries = await(backend.getCollection("leaderboardEntries")).documents;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(*entries[0].data.find("bestLapMs")->asInt(), best);
    auto jobs = reader->opened.cloud.embedded->database().prepare("SELECT count(*) FROM cloud_jobs");
    jobs.step();
    EXPECT_EQ(jobs.int64(0), 0);
  }
  EXPECT_GT(leftQueued, 0) << "no child died with its work still queued";
  RecordProperty("leftQueued", leftQueued);
}

}  // namespace
}  // namespace quorvane::desktop
