/*
 * Drives a recovery lease against an on-disk outbox and a clock that moves only when a test
 * advances it. Set-up takes one operation through enqueue, terminal failure and recovery claim,
 * then builds the lease from the claimed row. Tests advance the clock or call renew and stop, then
 * compare the lease's own copy of the operation, the stored row and the log records. Renewals
 * finish through the event loop, so the loop has to run after the clock moves and before results
 * are read.
 */
#include "core/platform/durable_operations/durable_operation_recovery_lease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/platform/database/state_error.h"
#include "core/platform/durable_operations/durable_operation_id.h"
#include "tests/support/durable_outbox_on_disk.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::durable {
namespace {

using namespace std::chrono_literals;
using testing::await;

constexpr std::int64_t kClaimMs = 600'000;

class DurableOperationRecoveryLeaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto now = disk.nowMs();
    const auto live =
        await(disk.outbox->enqueue("session.delete", "key-1", "op-1", "remote_pending", Json::object(), 1, now));
    // Recording the failure raises the revision by one, which is why the claim below names
    // live.revision + 1.
    ASSERT_TRUE(await(disk.outbox->recordTerminalFailure("op-1", live.revision, now, "E", true)));
    token = newDurableOperationId();
    auto claimed = await(disk.outbox->claimRecovery("op-1", live.revision + 1, token, now + kClaimMs, now));
    ASSERT_TRUE(claimed);
    lease = DurableOperationRecoveryLease::create(token, *claimed, disk.outbox, disk.clock);
  }

  // Lets the heartbeat's renewal (started inside advance) reach the database and come back.
  void advanceAndSettle(std::chrono::milliseconds by, std::int64_t expectRevision) {
    disk.clock->advance(by);
    ASSERT_TRUE(testing::runLoopUntil([&] { return lease->operation().revision == expectRevision; }));
  }

  std::vector<DiagnosticLogEntry> records(const std::string& message) {
    return logging.recordsOf("durable_operations", message);
  }

  // Members are destroyed in reverse order, so the fixture lets go of the lease before the outbox
  // and clock it was built on, and log capture outlasts both.
  testing::ScopedAppLogging logging;
  testing::DurableOutboxOnDisk disk;
  std::string token;
  std::shared_ptr<DurableOperationRecoveryLease> lease;
};

TEST_F(DurableOperationRecoveryLeaseTest, TheHeartbeatRenewsEvery200SecondsFor600SecondsAfterIt) {
  std::int64_t revision = lease->operation().revision;
  // With the claim made at T, the beats fall at T+200 s, T+400 s and T+600 s and move the expiry
  // to T+800 s, T+1000 s and T+1200 s. The third beat comes when the first claim would have run
  // out, so the lease lives on by its renewals alone.
  for (int beat = 1; beat <= 3; ++beat) {
    advanceAndSettle(200s, ++revision);
    const auto row = *disk.row("op-1");
    EXPECT_EQ(row.recoveryClaimExpiresAtMs, disk.nowMs() + kClaimMs) << beat;
    EXPECT_EQ(row.recoveryClaimToken, token);
    EXPECT_EQ(row.revision, revision);
  }
  EXPECT_TRUE(await(lease->stop()));
  EXPECT_EQ(disk.clock->pendingTimers(), 0u);
}

TEST_F(DurableOperationRecoveryLeaseTest, RenewalsQueueAndEachMovesTheExpiryStrictlyLater) {
  const auto start = lease->operation().revision;
  const auto expiry = *lease->operation().recoveryClaimExpiresAt;
  // Made at the instant of the claim: neither may reuse the expiry before it, so each adds a millisecond,
  // and the second names the revision the first made.
  auto first = lease->renew();
  auto second = lease->renew();
  EXPECT_TRUE(await(std::move(first)));
  EXPECT_TRUE(await(std::move(second)));
  EXPECT_EQ(lease->operation().revision, start + 2);
  EXPECT_EQ(lease->operation().recoveryClaimExpiresAt, expiry + 2);
  EXPECT_EQ(disk.row("op-1")->recoveryClaimExpiresAtMs, expiry + 2);
}

TEST_F(DurableOperationRecoveryLeaseTest, AClaimTakenByAnotherProcessIsWarnedAboutOnce) {
  // The other process sees the claim expired (its clock is ahead) and takes it over.
  auto otherDatabase = session::SessionDatabase::open(disk.database->file());
  session::DriftDurableOperationOutbox other(otherDatabase);
  const auto seen = *await(other.get("op-1"));
  // Passing the stored expiry as the current time is enough for the claim to count as expired, so
  // this test's own clock need not move.
  const std::int64_t later = *seen.recoveryClaimExpiresAt;
  ASSERT_TRUE(await(other.claimRecovery("op-1", seen.revision, newDurableOperationId(), later + kClaimMs, later)));
  await(otherDatabase->close());

  disk.clock->advance(200s);
  ASSERT_TRUE(
      testing::runLoopUntil([&] { return !records("Durable operation recovery heartbeat lost its claim.").empty(); }));
  // Five more heartbeat periods pass. A heartbeat still armed after the loss would warn again and
  // break the count of one below.
  disk.clock->advance(1000s);
  testing::drainEvents();
  const auto warnings = records("Durable operation recovery heartbeat lost its claim.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(*warnings[0].fields->find("operationId"), LogValue("op-1"));
  EXPECT_EQ(*warnings[0].fields->find("kind"), LogValue("session.delete"));
  EXPECT_FALSE(await(lease->renew()));
  EXPECT_FALSE(await(lease->stop()));
}

TEST_F(DurableOperationRecoveryLeaseTest, RenewAfterStopTouchesNothing) {
  EXPECT_TRUE(await(lease->stop()));
  const auto before = *disk.row("op-1");
  EXPECT_FALSE(await(lease->renew()));
  disk.clock->advance(1000s);
  testing::drainEvents();
  EXPECT_EQ(disk.row("op-1"), before);
}

TEST_F(DurableOperationRecoveryLeaseTest, AStorageErrorLosesTheLeaseAndReachesTheCaller) {
  await(disk.database->close());
  // The storage error is thrown to the first caller only. After it the lease counts as lost, so
  // later calls return false and do not throw.
  EXPECT_THROW(await(lease->renew()), db::StateError);
  EXPECT_FALSE(await(lease->renew()));
  EXPECT_FALSE(await(lease->stop()));
}

TEST_F(DurableOperationRecoveryLeaseTest, AHeartbeatThatFailsIsLoggedAndEndsTheLease) {
  await(disk.database->close());
  disk.clock->advance(200s);
  ASSERT_TRUE(testing::runLoopUntil([&] { return !records("Durable operation recovery heartbeat failed.").empty(); }));
  const auto failure = records("Durable operation recovery heartbeat failed.").front();
  EXPECT_EQ(*failure.fields->find("errorType"), LogValue("StateError"));
  // The failed beat must not arm another, so no timer is left even before stop is called.
  EXPECT_EQ(disk.clock->pendingTimers(), 0u);
  EXPECT_FALSE(await(lease->stop()));
}

}  // namespace
}  // namespace quorvane::durable
