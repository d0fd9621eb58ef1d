// Sync work ended by kill -9. A child process (this test program, running only the child test below) opens
// an install's data folder over a shared embedded cloud and runs one step: a cloud pull, a notes push or the
// recovery of a half-deleted session. The parent kills it at a point that moves from run to run, then a fresh
// install over the same folder runs the step to its end. Wherever the kill landed, nothing may be lost, half
// written or duplicated; the assertions hold for any kill point, so no run depends on timing to pass.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "desktop/platform/syncing_session_recording_repository.h"
#include "tests/support/killed_child_process.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_cloud_machine.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using Machine = quorvane::testing::SessionCloudMachine;

constexpr const char* kUid = "driver-A";
constexpr int kRuns = 10;

std::filesystem::path pathOf(const QTemporaryDir& dir) { return std::filesystem::path(dir.path().toStdString()); }

// The child: runs the step named by QUORVANE_SYNC_CHILD_ROLE over the folders it is given, printing
// "started", a "progress" line for every change of the session list, and "done".
TEST(InterruptedSyncChildProcessTest, RunsTheStepItIsGiven) {
  const QByteArray role = qgetenv("QUORVANE_SYNC_CHILD_ROLE");
  if (role.isEmpty()) GTEST_SKIP() << "runs only as the child of the interrupted sync tests";
  Machine machine(qgetenv("QUORVANE_SYNC_CHILD_CLOUD").toStdString(),
                  std::filesystem::path(qgetenv("QUORVANE_SYNC_CHILD_HOME").toStdString()));
  QObject::connect(machine.repo.get(), &SyncingSessionRecordingRepository::sessionsChanged,
                   [] { testing::tellParent("progress"); });
  machine.signIn(kUid);
  testing::tellParent("started");
  if (role == "pull") await(machine.repo->refreshSessionsFromCloud());
  if (role == "notes") await(machine.repo->synchronize(false));
  if (role == "repair") await(machine.repo->drainSessionDeleteDeadLetterRecovery());
  machine.settle();
  testing::tellParent("done");
}

class InterruptedSyncProcessTest : public ::testing::Test {
 protected:
  // Starts the child on the folders and kills it (SIGKILL) once it has printed `progressLines` progress
  // lines and then waited `afterMs`, or lets it end when it finishes first. True when it was killed.
  bool runChildAndKill(const char* role, const std::filesystem::path& home, int progressLines, int afterMs) {
    return testing::runChildAndKill("InterruptedSyncChildProcessTest.RunsTheStepItIsGiven",
                                    {{"QUORVANE_SYNC_CHILD_ROLE", role},
                                     {"QUORVANE_SYNC_CHILD_CLOUD", QString::fromStdString(pathOf(cloudDir_).string())},
                                     {"QUORVANE_SYNC_CHILD_HOME", QString::fromStdString(home.string())}},
                                    progressLines, afterMs);
  }

  // Sessions saved straight into the account's cloud copy, as another install would have left them.
  void cloudSessions(int count) {
    Machine writer(pathOf(cloudDir_));
    writer.signIn(kUid);
    const DateTime savedAt = DateTime::utc(2026, 8, 2, 9, 0, 0);
    for (int i = 0; i < count; ++i) {
      auto session = testing::importedSession("s" + std::to_string(i));
      session.carName = "car-" + std::to_string(i);
      await(writer.sessionCloud->saveSession(false, session, savedAt, kUid, {}));
    }
  }

  QTemporaryDir cloudDir_;
};

TEST_F(InterruptedSyncProcessTest, APullKilledAnywhereEndsWithEverySessionOnceAfterTheNextPull) {
  constexpr int kSessions = 200;
  cloudSessions(kSessions);
  int killed = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    QTemporaryDir home;
    if (runChildAndKill("pull", pathOf(home), run * kSessions / kRuns, run % 3)) ++killed;
    Machine restarted(pathOf(cloudDir_), pathOf(home));
    restarted.signIn(kUid);
    await(restarted.repo->refreshSessionsFromCloud());
    restarted.settle();
    const auto rows = await(restarted.stores.catalogue->loadSessions());
    std::map<std::string, int> copies;
    for (const auto& row : rows) {
      ++copies[row.id];
      EXPECT_EQ(row.storageKey(), row.id) << "a second copy under a minted key";
      EXPECT_EQ(row.carName, "car-" + row.id.substr(1));
      EXPECT_EQ(row.firebaseSaveState, SessionFirebaseSaveState::saved);
      EXPECT_EQ(restarted.stores.syncState->sessionOwnerUserId(row.storageKey()), kUid);
      EXPECT_TRUE(restarted.stores.syncState->hasCloudCopy(row.storageKey())) << row.id;
    }
    EXPECT_EQ(copies.size(), static_cast<std::size_t>(kSessions));
    for (const auto& [id, count] : copies) EXPECT_EQ(count, 1) << id;
    EXPECT_TRUE(restarted.repo->lastCompleteCloudPullAt().has_value());
  }
  RecordProperty("interruptedRuns", killed);
}

TEST_F(InterruptedSyncProcessTest, ANotesPushKilledAnywhereEndsWithTheSameNotesOnBothInstalls) {
  constexpr int kSessions = 30;
  cloudSessions(kSessions);
  int killed = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    QTemporaryDir home;
    {
      Machine owing(pathOf(cloudDir_), pathOf(home));
      owing.signIn(kUid);
      await(owing.repo->refreshSessionsFromCloud());
      owing.settle();
      // Notes owed for every session, written without a pass so that the child is the one to push them.
      for (int i = 0; i < kSessions; ++i) {
        await(owing.stores.mirror->writeSessionNotes("s" + std::to_string(i),
                                                     "run " + std::to_string(run) + " note " + std::to_string(i), true));
      }
    }
    if (runChildAndKill("notes", pathOf(home), 0, run * 12)) ++killed;
    Machine restarted(pathOf(cloudDir_), pathOf(home));
    restarted.signIn(kUid);
    await(restarted.repo->synchronize(false));
    restarted.settle();
    Machine other(pathOf(cloudDir_));
    other.signIn(kUid);
    await(other.repo->refreshSessionsFromCloud());
    other.settle();
    for (int i = 0; i < kSessions; ++i) {
      const std::string id = "s" + std::to_string(i);
      const auto mine = restarted.row(id);
      const auto theirs = other.row(id);
      ASSERT_TRUE(mine && theirs) << id;
      EXPECT_FALSE(mine->notesPendingPublish) << id;
      EXPECT_EQ(mine->notes, "run " + std::to_string(run) + " note " + std::to_string(i));
      EXPECT_EQ(theirs->notes, mine->notes) << id;
    }
  }
  RecordProperty("interruptedRuns", killed);
}

TEST_F(InterruptedSyncProcessTest, ARepairKilledAnywhereLeavesTheSessionWholeOrFullyDeleted) {
  int killed = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const std::string id = "r" + std::to_string(run);
    QTemporaryDir home;
    {
      Machine owner(pathOf(cloudDir_), pathOf(home));
      owner.signIn(kUid);
      await(owner.repo->saveImportedSession(testing::importedWithTelemetry(owner, id)));
      owner.settle();
      // The cloud refuses the documents while the member deletes the session: the telemetry objects go, the
      // document stays, and the deletion is dead-lettered half done.
      bool refusing = true;
      owner.cloud->setAccessRule([&refusing](const std::optional<std::string>& uid,
                                             const std::vector<std::string>& segments, cloud::CloudAccess access) {
        const bool object = std::find(segments.begin(), segments.end(), "telemetry") != segments.end();
        return (object || !refusing) && cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
      });
      await(owner.repo->deleteSession(*owner.row(id)));
      owner.settle();
      refusing = false;
      ASSERT_EQ(await(owner.stores.durableOperations->deadLetters({"session.delete"})).size(), 1u);
      ASSERT_EQ(await(owner.sessionCloud->probeSessionDeletion(id, kUid)),
                session::CloudSessionDeletionState::presentWithMissingTelemetry);
    }
    if (runChildAndKill("repair", pathOf(home), 0, run * 15)) ++killed;
    {
      // The killed child's recovery claim runs out after 600 s: the restart comes later than that.
      auto clock = std::make_shared<testing::VirtualClock>(Clock::current().nowMicros() + 700'000'000);
      Clock::install(clock);
      Machine restarted(pathOf(cloudDir_), pathOf(home));
      restarted.signIn(kUid);
      await(restarted.repo->drainSessionDeleteDeadLetterRecovery());
      restarted.settle();
      const auto state = await(restarted.sessionCloud->probeSessionDeletion(id, kUid));
      EXPECT_TRUE(state == session::CloudSessionDeletionState::present ||
                  state == session::CloudSessionDeletionState::deleted)
          << "half deleted: " << static_cast<int>(state);
      EXPECT_TRUE(await(restarted.stores.durableOperations->deadLetters({"session.delete"})).empty());
      EXPECT_EQ(restarted.row(id).has_value(), state == session::CloudSessionDeletionState::present);
    }
    Clock::install(nullptr);
  }
  RecordProperty("interruptedRuns", killed);
}

}  // namespace
}  // namespace quorvane::desktop
