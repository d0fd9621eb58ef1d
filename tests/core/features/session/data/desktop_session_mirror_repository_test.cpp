/*
 * Tests how the mirror deletes sessions from this computer, with a real database and real files in
 * a temporary folder and failures injected at single steps. A deletion at the user's request moves
 * the session folder into deleting_sessions, removes the rows and then the files. A cloud
 * tombstone has the telemetry payloads deleted first, then sets a folder that still holds files
 * aside under reclaimed_media and records it in the database. A separate startup pass clears what
 * earlier deletions left behind.
 */
#include "core/features/session/data/desktop_session_mirror_repository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/features/session/data/file_session_recording_repository.h"
#include "core/platform/storage/session_folder.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::session {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;

// The virtual clock's time in microseconds. It ends up whole in the name of a folder being deleted
// and, divided by 1000, as 1700000000123 ms in a tombstone record.
constexpr std::int64_t kNowMicros = 1'700'000'000'123'456;

// Real file operations, except the steps a test tells to fail.
class ScriptedFileOperations final : public SessionMirrorFileOperations {
 public:
  std::function<bool(const fs::path& from, const fs::path& to)> failRename = [](auto&, auto&) { return false; };
  std::function<bool(const fs::path&)> failRemove = [](auto&) { return false; };
  // A target is added just before the real rename runs. Refused renames are not listed.
  std::vector<fs::path> renamedTo;

  void rename(const fs::path& from, const fs::path& to, std::error_code& error) override {
    if (failRename(from, to)) {
      // The failure is reported through the error code, as std::filesystem does in this form, and
      // the disk is left untouched. The mirror therefore has to look at the code; nothing is
      // thrown here.
      error = std::make_error_code(std::errc::device_or_resource_busy);
      return;
    }
    renamedTo.push_back(to);
    SessionMirrorFileOperations::rename(from, to, error);
  }
  void removeAll(const fs::path& path, std::error_code& error) override {
    if (failRemove(path)) {
      error = std::make_error_code(std::errc::device_or_resource_busy);
      return;
    }
    SessionMirrorFileOperations::removeAll(path, error);
  }
};

class FakePayloadStore final : public session::SessionTelemetryPayloadStore {
 public:
  // The first number is logged by a tombstone as telemetry_files. A second number above zero, as
  // in {1, 1} below, stands for a payload that could not be deleted, and the tombstone then leaves
  // the session and its folder alone.
  session::SessionTelemetryPayloadDeletion result{2, 0};
  int calls = 0;
  QCoro::Task<session::SessionTelemetryPayloadDeletion> deleteTelemetryPayloads(SessionRecordingSummary) override {
    ++calls;
    co_return result;
  }
  QCoro::Task<std::optional<session::SessionTelemetryUpload>> prepareTelemetryUpload(
      SessionRecordingSummary, SessionTelemetryStreamSummary) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::unique_ptr<session::StagedTelemetryPayload>> stageTelemetryPayload(
      std::string, SessionTelemetryStreamSummary) override {
    co_return std::unique_ptr<session::StagedTelemetryPayload>();
  }
};

class DesktopSessionMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::install(std::make_shared<quorvane::testing::VirtualClock>(kNowMicros));
    root = home.path();
    db = session::SessionDatabase::open(root / "sessions.db");
    auto files = std::make_shared<session::FileSessionRecordingRepository>(root);
    sqlite = std::make_shared<session::SqliteSessionRecordingRepository>(db, files);
    // The mirror shares the payload store and file operations with the fixture, so a test can
    // script a failure after this point. The last but one argument supplies the owner that a
    // tombstone records.
    mirror = std::make_unique<DesktopSessionMirrorRepository>(
        sqlite, std::make_shared<session_media::ReclaimableSessionMediaStore>(db), payloads, root,
        [](const std::string& key) { return std::optional<std::string>("owner-of-" + key); }, fileOps);
  }
  void TearDown() override {
    // The mirror holds stores that work on the database, so it is released before the database
    // closes.
    mirror.reset();
    await(db->close());
    Clock::install(nullptr);
  }

  // A stored session with one lap, and a folder holding one file unless `withFolder` is false.
  SessionRecordingSummary stored(const std::string& key, bool withFolder = true) {
    SessionRecordingSummary summary;
    summary.id = "id-" + key;
    summary.localKey = key;
    summary.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
    summary.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
    SessionLapSummary lap;
    lap.number = 1;
    lap.endedAtMs = 90'000;
    lap.durationMs = 90'000;
    summary.laps = {lap};
    await(sqlite->saveSession(summary));
    if (withFolder) {
      fs::create_directories(folderOf(key));
      std::ofstream(folderOf(key) / "gps.csv") << "t\n1\n";
    }
    return summary;
  }
  fs::path folderOf(const std::string& key) const { return sessionFolderPath(root, key); }
  std::int64_t count(const std::string& table) {
    // The table name is joined into the text because SQL parameters can stand for values but not
    // for names.
    std::function<std::int64_t(const db::Statement&)> read = [](const db::Statement& s) { return s.int64(0); };
    return await(db->select<std::int64_t>("SELECT COUNT(*) FROM " + table, {}, read)).at(0);
  }
  std::vector<session::ReclaimableSessionMediaRow> recorded() {
    return await(db->selectRows<session::ReclaimableSessionMediaRow>());
  }
  std::size_t entriesIn(const fs::path& folder) const {
    // A directory iterator throws on a missing folder. The result 0 thus means absent or empty,
    // and tests that need the difference ask fs::exists.
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  // An empty data folder and database with fresh fakes, for the next case of a table.
  void startAfresh() {
    // Order matters: the database is closed before its file is deleted, and the fakes are replaced
    // before SetUp hands them to a new mirror. Triggers and scripted failures of one case so do
    // not reach the next.
    TearDown();
    fs::remove_all(root);
    fs::create_directories(root);
    payloads = std::make_shared<FakePayloadStore>();
    fileOps = std::make_shared<ScriptedFileOperations>();
    SetUp();
  }
  // Runs a CREATE TRIGGER statement whose RAISE(ABORT) makes SQLite fail a chosen step, so the
  // repository meets a genuine database error.
  void refuse(const std::string& trigger) { await(db->execute("custom", trigger)); }

  quorvane::testing::TempHome home;
  fs::path root;
  std::shared_ptr<session::SessionDatabase> db;
  std::shared_ptr<session::SqliteSessionRecordingRepository> sqlite;
  std::shared_ptr<FakePayloadStore> payloads = std::make_shared<FakePayloadStore>();
  std::shared_ptr<ScriptedFileOperations> fileOps = std::make_shared<ScriptedFileOperations>();
  std::unique_ptr<DesktopSessionMirrorRepository> mirror;
};

TEST_F(DesktopSessionMirrorTest, UserDeletionMovesTheFolderAsideThenRemovesRowsAndFiles) {
  const SessionRecordingSummary summary = stored("session 1");
  stored("other");
  await(mirror->deleteSessionAtUserRequest(summary));

  ASSERT_EQ(fileOps->renamedTo.size(), 1u);
  // The name is the encoded key, a hyphen and the clock's microseconds, so the space in the key
  // appears as %20.
  EXPECT_EQ(fileOps->renamedTo[0], root / "deleting_sessions" / "session%201-1700000000123456");
  EXPECT_FALSE(fs::exists(folderOf("session 1")));
  EXPECT_EQ(entriesIn(root / "deleting_sessions"), 0u);
  EXPECT_EQ(count("sessions"), 1);
  EXPECT_EQ(count("session_laps"), 1) << "only the other session's lap is left";
  EXPECT_TRUE(fs::exists(folderOf("other") / "gps.csv"));
}

TEST_F(DesktopSessionMirrorTest, UserDeletionFailuresLeaveWhatTheyShould) {
  enum class Step { Move, Rows, Removal };
  // A failed move or a refused row deletion is an error and must end with the session stored and
  // its folder in place, which for the rows case means that the folder is not left in
  // deleting_sessions. Once the rows are gone the deletion counts as done: files that cannot be
  // removed wait in deleting_sessions and nothing is thrown.
  const struct {
    Step failing;
    bool fails;
    std::int64_t sessionsLeft;
    bool folderInPlace;
    std::size_t waiting;
  } cases[] = {
      {Step::Move, true, 1, true, 0},
      {Step::Rows, true, 1, true, 0},
      {Step::Removal, false, 0, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failing));
    startAfresh();
    const SessionRecordingSummary summary = stored("s");
    if (c.failing == Step::Move) fileOps->failRename = [](auto&, auto&) { return true; };
    if (c.failing == Step::Rows) refuse("CREATE TRIGGER refuse BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'no'); END");
    if (c.failing == Step::Removal) fileOps->failRemove = [](auto&) { return true; };

    if (c.fails) {
      EXPECT_ANY_THROW(await(mirror->deleteSessionAtUserRequest(summary)));
    } else {
      EXPECT_NO_THROW(await(mirror->deleteSessionAtUserRequest(summary)));
    }
    EXPECT_EQ(count("sessions"), c.sessionsLeft);
    EXPECT_EQ(fs::exists(folderOf("s") / "gps.csv"), c.folderInPlace);
    EXPECT_EQ(entriesIn(root / "deleting_sessions"), c.waiting);
  }
}

TEST_F(DesktopSessionMirrorTest, UserDeletionWithoutAFolderRemovesOnlyTheRows) {
  const SessionRecordingSummary summary = stored("s", false);
  await(mirror->deleteSessionAtUserRequest(summary));
  EXPECT_EQ(count("sessions"), 0);
  EXPECT_TRUE(fileOps->renamedTo.empty());
  // With nothing to move, the holding folder is not even created.
  EXPECT_FALSE(fs::exists(root / "deleting_sessions"));
}

TEST_F(DesktopSessionMirrorTest, AKeyNamingNoFolderOfItsOwnNeverReachesTheFiles) {
  stored("s");
  // Empty and dot names would lead to the parent folders or the sessions folder itself, and
  // separators to a nested path. The last key is built with an explicit length, since a plain
  // literal would end at its null character.
  for (const std::string& key : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", std::string("a\0b", 3)}) {
    SessionRecordingSummary summary;
    summary.id = "x";
    summary.localKey = key;
    EXPECT_THROW(await(mirror->deleteSessionAtUserRequest(summary)), InvalidSessionStorageKey) << key;
    EXPECT_THROW(await(mirror->deleteSession(summary)), InvalidSessionStorageKey) << key;
  }
  // Both deletions check the key before they do anything else, so not even the payload store is
  // asked.
  EXPECT_EQ(payloads->calls, 0);
  EXPECT_EQ(count("sessions"), 1);
  EXPECT_TRUE(fs::exists(folderOf("s") / "gps.csv"));
  EXPECT_TRUE(fileOps->renamedTo.empty());
}

TEST_F(DesktopSessionMirrorTest, ALinkedSessionFolderIsRemovedAsALink) {
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.mp4") << "x";
  SessionRecordingSummary summary = stored("s", false);
  fs::create_directories(root / "sessions");
  fs::create_directory_symlink(outside, folderOf("s"));

  await(mirror->deleteSessionAtUserRequest(summary));
  // symlink_status looks at the link itself. A plain fs::exists follows it and would report on the
  // outside folder, which must survive with its file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folderOf("s"))));
  EXPECT_EQ(entriesIn(root / "deleting_sessions"), 0u);
  EXPECT_TRUE(fs::exists(outside / "keep.mp4"));
}

TEST_F(DesktopSessionMirrorTest, TombstoneSetsANonEmptyFolderAsideWithItsRecord) {
  const SessionRecordingSummary summary = stored("session 1");
  await(mirror->deleteSession(summary));
  EXPECT_EQ(count("sessions"), 0);
  EXPECT_FALSE(fs::exists(folderOf("session 1")));
  EXPECT_TRUE(fs::exists(root / "reclaimed_media" / "session%201" / "gps.csv"));
  const auto rows = recorded();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].localKey, "session 1");
  // The stored path is relative to the data folder and uses the encoded name, while the local key
  // beside it stays as it was given.
  EXPECT_EQ(rows[0].mediaRelativePath, "reclaimed_media/session%201");
  EXPECT_EQ(rows[0].ownerUid, "owner-of-session 1");
  EXPECT_EQ(rows[0].sessionId, "id-session 1");
  EXPECT_EQ(rows[0].tombstonedAtMs, kNowMicros / 1000);
}

TEST_F(DesktopSessionMirrorTest, TombstoneOutcomes) {
  enum class Setup { StuckPayload, ExistingTarget, EmptyFolder, MoveFails, InsertFails };
  // StuckPayload and MoveFails keep session and folder without an error. ExistingTarget removes
  // the rows and records the media but leaves the folder where it is, because the earlier files
  // must not be overwritten. EmptyFolder loses its folder and gets no record, as there is nothing
  // to keep. InsertFails throws and keeps the session, though the folder has left its place by
  // then.
  const struct {
    Setup setup;
    bool fails;
    std::int64_t sessionsLeft;
    bool folderInPlace;
    std::size_t recordedRows;
  } cases[] = {
      {Setup::StuckPayload, false, 1, true, 0},
      {Setup::ExistingTarget, false, 0, true, 1},
      {Setup::EmptyFolder, false, 0, false, 0},
      {Setup::MoveFails, false, 1, true, 0},
      {Setup::InsertFails, true, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.setup));
    startAfresh();
    const SessionRecordingSummary summary = stored("s");
    switch (c.setup) {
      case Setup::StuckPayload: payloads->result = {1, 1}; break;
      case Setup::ExistingTarget:
        fs::create_directories(root / "reclaimed_media" / "s");
        std::ofstream(root / "reclaimed_media" / "s" / "earlier.mp4") << "e";
        break;
      case Setup::EmptyFolder: fs::remove(folderOf("s") / "gps.csv"); break;
      case Setup::MoveFails: fileOps->failRename = [](auto&, auto&) { return true; }; break;
      case Setup::InsertFails:
        refuse("CREATE TRIGGER refuse BEFORE INSERT ON reclaimable_session_media BEGIN SELECT RAISE(ABORT, 'no'); END");
        break;
    }
    if (c.fails) {
      EXPECT_ANY_THROW(await(mirror->deleteSession(summary)));
    } else {
      EXPECT_NO_THROW(await(mirror->deleteSession(summary)));
    }
    EXPECT_EQ(count("sessions"), c.sessionsLeft);
    // Each stored session has one lap, so the lap count must equal the session count; a difference
    // would mean a half-finished deletion.
    EXPECT_EQ(count("session_laps"), c.sessionsLeft);
    EXPECT_EQ(fs::exists(folderOf("s")), c.folderInPlace);
    EXPECT_EQ(recorded().size(), c.recordedRows);
    if (c.setup == Setup::ExistingTarget) {
      EXPECT_TRUE(fs::exists(root / "reclaimed_media" / "s" / "earlier.mp4")) << "never overwritten";
      EXPECT_FALSE(fs::exists(root / "reclaimed_media" / "s" / "gps.csv"));
    }
  }
}

// What the logs carry for support: which session, the OS message of a failed step, and what the outcome kept.
TEST_F(DesktopSessionMirrorTest, LogsNameTheSessionTheFailureAndTheOutcome) {
  quorvane::testing::ScopedAppLogging logging;
  auto field = [](const DiagnosticLogEntry& entry, const std::string& key) {
    const LogValue* value = entry.fields ? entry.fields->find(key) : nullptr;
    return value ? *value : LogValue();
  };
  // This failure stays in force for the tombstone further down as well, which still reports its
  // media as retained. For the user's deletion it yields two records: the stuck files and the
  // completed removal with files_removed false.
  fileOps->failRemove = [](auto&) { return true; };
  await(mirror->deleteSessionAtUserRequest(stored("s")));
  const auto stuck = logging.recordsOf("desktop.sessions.store", "A deleted session's files could not all be removed yet.");
  ASSERT_EQ(stuck.size(), 1u);
  EXPECT_EQ(field(stuck[0], "session"), LogValue(std::string("id-s")));
  EXPECT_NE(field(stuck[0], "error"), LogValue(std::string()));
  const auto removed =
      logging.recordsOf("desktop.sessions.store", "Session removed from this computer at the member's request.");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(field(removed[0], "files_removed"), LogValue(false));

  await(mirror->deleteSession(stored("t")));
  const auto tombstone =
      logging.recordsOf("desktop.sessions.store", "Cloud tombstone removed the cached session and its telemetry.");
  ASSERT_EQ(tombstone.size(), 1u);
  EXPECT_EQ(field(tombstone[0], "telemetry_files"), LogValue(2));
  EXPECT_EQ(field(tombstone[0], "media_retained"), LogValue(true));
}

TEST(DesktopSessionMirrorStartup, AbandonedDeletionsAreClearedAndStuckOnesCounted) {
  quorvane::testing::TempHome home;
  ScriptedFileOperations files;
  // Without a deleting_sessions folder the pass finds nothing to do and reports zero.
  EXPECT_EQ(DesktopSessionMirrorRepository::clearAbandonedDeletions(home.path(), files).cleared, 0);
  fs::create_directories(home.path() / "deleting_sessions" / "a-1" / "inner");
  fs::create_directories(home.path() / "deleting_sessions" / "b-2");
  // Refuses b-2 and lets a-1 go, nested folder included. One stuck entry must not stop the pass,
  // and it stays on disk for another try.
  files.failRemove = [](const fs::path& p) { return p.filename() == "b-2"; };
  const auto result = DesktopSessionMirrorRepository::clearAbandonedDeletions(home.path(), files);
  EXPECT_EQ(result.cleared, 1);
  EXPECT_EQ(result.stuck, 1);
  EXPECT_FALSE(fs::exists(home.path() / "deleting_sessions" / "a-1"));
  EXPECT_TRUE(fs::exists(home.path() / "deleting_sessions" / "b-2"));
}

}  // namespace
}  // namespace quorvane::session
