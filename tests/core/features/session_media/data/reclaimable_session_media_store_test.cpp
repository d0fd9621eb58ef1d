/*
 * Runs ReclaimableSessionMediaStore against a session database in a temporary home, seeded with
 * one session of one lap. removeSessionAndRecord deletes the session's rows and, when it is given
 * a media path, records that media in the same step, so a failure on either side leaves the
 * session in place. The tests read both sides back through count() and recorded(). Times go in as
 * microseconds and are stored as milliseconds, rounded down.
 */
#include "core/features/session_media/data/reclaimable_session_media_store.h"

#include <gtest/gtest.h>

#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::session_media {
namespace {

using quorvane::testing::await;

class ReclaimableSessionMediaStoreTest : public ::testing::Test {
 protected:
  // The lap puts one row in session_laps, so a test can tell whether the dependent rows go or stay
  // together with the session.
  void SetUp() override {
    db = session::SessionDatabase::open(home.path() / "sessions.db");
    auto files = std::make_shared<session::FileSessionRecordingRepository>(home.path());
    repository = std::make_shared<session::SqliteSessionRecordingRepository>(db, files);
    SessionRecordingSummary summary;
    summary.id = "s-1";
    summary.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
    summary.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
    SessionLapSummary lap;
    lap.number = 1;
    lap.startedAtMs = 0;
    lap.endedAtMs = 90'000;
    lap.durationMs = 90'000;
    summary.laps = {lap};
    await(repository->saveSession(summary));
  }
  void TearDown() override { await(db->close()); }

  // The table name is pasted into the SQL, so pass fixed names only. COUNT(*) yields one row even
  // for an empty table, which is why at(0) holds.
  std::int64_t count(const std::string& table) {
    std::function<std::int64_t(const db::Statement&)> read = [](const db::Statement& s) { return s.int64(0); };
    return await(db->select<std::int64_t>("SELECT COUNT(*) FROM " + table, {}, read)).at(0);
  }
  std::vector<session::ReclaimableSessionMediaRow> recorded() {
    return await(db->selectRows<session::ReclaimableSessionMediaRow>());
  }

  // Declared first so that it is destroyed last, after the repository and database that work
  // inside it.
  quorvane::testing::TempHome home;
  std::shared_ptr<session::SessionDatabase> db;
  std::shared_ptr<session::SqliteSessionRecordingRepository> repository;
};

TEST_F(ReclaimableSessionMediaStoreTest, WithoutMediaOnlyTheRowsGo) {
  ReclaimableSessionMediaStore store(db);
  await(store.removeSessionAndRecord("s-1", std::nullopt, "uid", "s-1", 1'000));
  EXPECT_EQ(count("sessions"), 0);
  EXPECT_EQ(count("session_laps"), 0);
  EXPECT_TRUE(recorded().empty());
}

TEST_F(ReclaimableSessionMediaStoreTest, RecordsTheKeptMediaAndUpdatesItOnASecondCall) {
  ReclaimableSessionMediaStore store(db);
  await(store.removeSessionAndRecord("s-1", "reclaimed_media/s-1", "uid", "s-1", -1));
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_EQ(recorded()[0].tombstonedAtMs, -1) << "1 µs before the epoch rounds down";
  EXPECT_EQ(count("sessions"), 0);

  // The session is already gone, yet the call succeeds and overwrites the one record: the missing
  // owner replaces "uid", and 2,999,999 µs becomes 2,999 ms.
  await(store.removeSessionAndRecord("s-1", "reclaimed_media/s-1b", std::nullopt, std::nullopt, 2'999'999));
  const auto rows = recorded();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mediaRelativePath, "reclaimed_media/s-1b");
  EXPECT_EQ(rows[0].ownerUid, std::nullopt);
  EXPECT_EQ(rows[0].tombstonedAtMs, 2'999);
}

TEST_F(ReclaimableSessionMediaStoreTest, AFailingRecordKeepsTheSession) {
  // The trigger makes the media insert fail, so the row deletions of the same call have to be
  // rolled back with it.
  await(db->execute("custom",
                    "CREATE TRIGGER refuse_media BEFORE INSERT ON reclaimable_session_media "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  ReclaimableSessionMediaStore store(db);
  EXPECT_ANY_THROW(await(store.removeSessionAndRecord("s-1", "reclaimed_media/s-1", "uid", "s-1", 0)));
  EXPECT_EQ(count("sessions"), 1);
  EXPECT_EQ(count("session_laps"), 1);
}

TEST(ReclaimableSessionMediaStoreTime, FloorMillis) {
  // Plain integer division truncates toward zero and would give 0 for -1 and -1 for -1001. The
  // exact multiple -1000 must stay at -1.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {999, 0}, {1000, 1}, {-1, -1}, {-1000, -1}, {-1001, -2}};
  for (const auto& [micros, ms] : cases) EXPECT_EQ(ReclaimableSessionMediaStore::floorMillis(micros), ms) << micros;
}

}  // namespace
}  // namespace quorvane::session_media
