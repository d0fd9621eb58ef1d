/*
 * Exercises the guard that keeps cleanups and video edits of one session apart, then the check of
 * storage keys and the sum of cleanup counters. Reservations belong to a session and an operation
 * and line cleanups up by time, while the tryAcquire calls hand out leases that hold the session
 * until release(). A reserved cleanup therefore ends in two steps: release the lease, then drop
 * the reservation so that the next operation can start.
 */
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"

#include <gtest/gtest.h>

#include "core/features/session_media/domain/session_storage_cleanup_result.h"
#include "core/features/session_media/domain/session_video_storage_key.h"
#include "core/platform/durable_operations/durable_operation.h"

namespace quorvane::session_media {
namespace {

// Reservation times are in microseconds: 3,600 s times 1,000,000.
constexpr std::int64_t kHourMicros = 3'600'000'000;

TEST(SessionVideoCleanupExportGuardReservations, BlankIdsAreRefused) {
  // Whitespace alone counts as blank for session and operation ids alike. The calls answer false
  // instead of throwing, and no entry is left behind.
  SessionVideoCleanupExportGuard guard;
  EXPECT_FALSE(guard.reserveCleanup("  ", "op", 0));
  EXPECT_FALSE(guard.reserveCleanup("s", "\t", 0));
  EXPECT_TRUE(guard.cleanupReservationIds().empty());
  EXPECT_FALSE(guard.isCleanupActive("  "));
  EXPECT_FALSE(guard.tryAcquireCleanup(" "));
  EXPECT_FALSE(guard.tryAcquireVideoMutation(""));
  EXPECT_FALSE(guard.hasAnyCleanupReservation("unknown"));
}

TEST(SessionVideoCleanupExportGuardReservations, ReservedCleanupsRunOldestFirst) {
  SessionVideoCleanupExportGuard guard;
  // Operation b is reserved first but for 10 h, so a at 9 h goes ahead of it. Reserving a again
  // for 11 h reports success without moving it; if it did move, b would become the oldest and a
  // would be refused below.
  ASSERT_TRUE(guard.reserveCleanup("s", "b", 10 * kHourMicros));
  ASSERT_TRUE(guard.reserveCleanup("s", "a", 9 * kHourMicros));
  ASSERT_TRUE(guard.reserveCleanup("s", "a", 11 * kHourMicros)) << "the first time stays";
  EXPECT_FALSE(guard.tryAcquireReservedCleanup("s", "b"));
  EXPECT_FALSE(guard.tryAcquireCleanup("s")) << "a reservation blocks an unreserved cleanup";

  auto lease = guard.tryAcquireReservedCleanup("s", "a");
  ASSERT_TRUE(lease);
  EXPECT_FALSE(guard.tryAcquireReservedCleanup("s", "a")) << "one cleanup holds a session at a time";
  lease->release();
  EXPECT_TRUE(guard.isCleanupActive("s")) << "the reservation outlives its lease";
  EXPECT_FALSE(guard.tryAcquireReservedCleanup("s", "b"));
  guard.releaseCleanupReservation("s", "a");
  EXPECT_TRUE(guard.tryAcquireReservedCleanup("s", "b"));

  SessionVideoCleanupExportGuard ties;
  ties.reserveCleanup("t", "y", 5);
  ties.reserveCleanup("t", "x", 5);
  EXPECT_FALSE(ties.tryAcquireReservedCleanup("t", "y"));
  EXPECT_TRUE(ties.tryAcquireReservedCleanup("t", "x")) << "equal times order by operation id";
}

TEST(SessionVideoCleanupExportGuardReservations, ReconcileReleasesKnownOperationsNoLongerLive) {
  SessionVideoCleanupExportGuard guard;
  guard.reserveCleanup("s1", "a", 1);
  guard.reserveCleanup("s1", "b", 2);
  guard.reserveCleanup("s2", "b", 1);
  guard.reserveCleanup("s3", "c", 1);
  // The first set holds the live operations, the second the known ones. Operation b is known but
  // not live, so it goes from both s1 and s2; c is in neither set and is left alone.
  guard.reconcileCleanupReservations({"a"}, {"a", "b"});
  EXPECT_EQ(guard.cleanupReservationIds(), (std::set<std::string>{"a", "c"}));
  EXPECT_FALSE(guard.hasAnyCleanupReservation("s2")) << "a session's last reservation takes its entry";
  EXPECT_TRUE(guard.hasAnyCleanupReservation("s1"));
}

TEST(SessionVideoCleanupExportGuardLeases, EditsAndCleanupsExcludeEachOther) {
  SessionVideoCleanupExportGuard guard;
  // Edits share a session with each other, but a cleanup needs all of them closed.
  auto first = guard.tryAcquireVideoMutation("s");
  auto second = guard.tryAcquireVideoMutation("s");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(guard.tryAcquireCleanup("s"));
  // If the repeated release were counted, the two open edits would drop to zero and the cleanup
  // would get in beside the second one.
  first->release();
  first->release();  // counted once
  EXPECT_FALSE(guard.tryAcquireCleanup("s")) << "the second edit is still open";
  second->release();

  auto cleanup = guard.tryAcquireCleanup("s");
  ASSERT_TRUE(cleanup);
  EXPECT_TRUE(guard.isCleanupActive("s"));
  EXPECT_FALSE(guard.tryAcquireVideoMutation("s"));
  EXPECT_TRUE(guard.tryAcquireVideoMutation("other"));
  cleanup->release();
  EXPECT_FALSE(guard.isCleanupActive("s"));
  EXPECT_TRUE(guard.tryAcquireVideoMutation("s"));

  guard.reserveCleanup("r", "op", 1);
  EXPECT_FALSE(guard.tryAcquireVideoMutation("r")) << "a waiting reservation blocks edits";
}

TEST(SessionVideoStorageKey, OnlyOnePlainComponentPasses) {
  // The explicit length 3 keeps the zero byte inside the string; built from the bare literal it
  // would end after "a" and be a valid key. The bytes C3 A9 are one UTF-8 letter and pass, unlike
  // the tab and 7F.
  const struct {
    std::string key;
    bool accepted;
  } cases[] = {
      {"session 1", true}, {"k-\xC3\xA9", true}, {"", false}, {".", false},  {"..", false},
      {"a/b", false},      {"a\\b", false},      {"a\tb", false}, {"a\x7F", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    if (c.accepted) {
      EXPECT_EQ(decodeSessionVideoStorageKey(c.key), c.key);
      continue;
    }
    // Caught by hand because the failure's code and its resolution flag are checked too. Without
    // the ADD_FAILURE an accepted key would go unnoticed.
    try {
      decodeSessionVideoStorageKey(c.key);
      ADD_FAILURE() << "accepted " << c.key;
    } catch (const durable::DurableOperationPermanentFailure& failure) {
      EXPECT_EQ(failure.code(), "session_video_delete_identity_invalid");
      EXPECT_FALSE(failure.requiresResolution());
    }
  }
}

TEST(SessionStorageCleanupResult, AddsEachCounter) {
  // The fields all differ, so a swapped or forgotten counter changes the sum: 1 + 10 = 11 up to 5
  // + 50 = 55. Adding a default result also shows that its counters start at zero.
  const SessionStorageCleanupResult a{1, 2, 3, 4, 5};
  EXPECT_EQ(a + SessionStorageCleanupResult{}, a);
  const SessionStorageCleanupResult b{10, 20, 30, 40, 50};
  EXPECT_EQ(a + b, (SessionStorageCleanupResult{11, 22, 33, 44, 55}));
}

}  // namespace
}  // namespace quorvane::session_media
