/*
 * Runs SessionDataLayerImporter against a SQLite database, session folders and a preferences
 * store. The import reads manifest.json files and sessions.sync keys, writes rows and bookkeeping,
 * removes the manifests and keys, and sets the migratedVersion marker to 2. A run that fails on a
 * session or on bookkeeping leaves the marker out and the old state in place, so that the next run
 * can finish. The fixture owns the stores and makes a new importer per run, so repeated runs share
 * nothing but those stores.
 */
#include "core/features/session/data/session_data_layer_importer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/features/session/data/db/session_sync_state_store.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/platform/async/main_thread.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane::session {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;
using quorvane::testing::writeFileText;

// Tests with several sessions give them different hours, because the old list comes newest start
// first. The name is made from the id, so a database row shows which manifest it came from.
SessionRecordingSummary legacySession(const std::string& id, int hour = 10) {
  SessionRecordingSummary s;
  s.id = id;
  s.carName = "Car " + id;
  s.startedAt = DateTime::utc(2024, 5, 1, hour);
  s.stoppedAt = DateTime::utc(2024, 5, 1, hour, 30);
  return s;
}

// The storage path marks the stream as uploaded. Whether its file is also here depends on
// localPath and the disk, and that decides the pending-download flag.
SessionTelemetryStreamSummary uploadedStream(std::optional<std::string> localPath) {
  SessionTelemetryStreamSummary stream;
  stream.streamId = "gps";
  stream.deviceType = "gps";
  stream.format = "csv";
  stream.localPath = std::move(localPath);
  stream.storagePath = "users/u/sessions/x/gps.csv";
  return stream;
}

class SessionDataLayerImporterTest : public ::testing::Test {
 protected:
  void SetUp() override { openDatabase(); }
  // The stopwatch counts into timerReadings, which is destroyed before db because members go in
  // reverse order. Closing here ends the database's work while the counter still exists.
  void TearDown() override { await(db->close()); }

  void openDatabase() {
    SessionDatabase::Options options;
    // Counts the statement timer's readings on this loop: every statement takes the same number.
    options.stopwatchMicros = [this] {
      // Readings taken on other threads are left out, so the count depends on the statements timed
      // on this thread alone.
      if (isMainThread()) ++timerReadings;
      return std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
    db = SessionDatabase::open(home.path() / "sessions.db", std::move(options));
  }
  void reopenDatabase() {
    await(db->close());
    openDatabase();
  }

  fs::path folder(const std::string& key) const { return home.path() / "sessions" / key; }
  // The folder is named by storageKey, the local key where one is set and the id otherwise. The
  // encoded session does not carry the local key, so the folder name has to tell it: id delta in
  // folder delta-local becomes the row delta-local.
  void writeManifest(const SessionRecordingSummary& s) {
    writeFileText(folder(s.storageKey()) / "manifest.json", SessionRecordingCodec::encodeSession(s).dump());
  }
  SessionImportResult run() {
    SessionDataLayerImporter importer(db, files, prefs);
    return await(importer.runIfNeeded());
  }
  // Gives each row as its columns joined by |, with the word null for NULL, as in alpha|90000.
  // Rows come in the order SQLite returns them, so a query for several needs ORDER BY.
  std::vector<std::string> strings(const std::string& sql, std::vector<db::SqlValue> args = {}) {
    std::function<std::string(const db::Statement&)> read = [](const db::Statement& s) {
      std::string out;
      for (int i = 0; i < s.columnCount(); ++i) out += (i ? "|" : "") + (s.isNull(i) ? "null" : s.text(i));
      return out;
    };
    return await(db->select<std::string>(sql, std::move(args), read));
  }
  // None means that the marker has no row, which is how an unfinished import looks.
  std::optional<std::string> marker() {
    auto rows = strings("SELECT value FROM data_layer_meta WHERE key = 'migratedVersion'");
    if (rows.empty()) return std::nullopt;
    return rows.front();
  }
  std::string completionLine() {
    const auto lines = observed.recordsOf("sessions_db_import", "Session data-layer import complete");
    return lines.empty() ? std::string() : lines.back().message;
  }
  // The trigger aborts an insert with an error when the SQL condition holds; the default 1 holds
  // for every row. Other tables still take inserts, so a test can fail one step of the import. The
  // trigger is named after the table, so a table can have one at a time, and allowInsertsInto must
  // drop it before a run that should succeed.
  void failInsertsInto(const std::string& table, const std::string& when = "1") {
    await(db->execute("custom", "CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table + " WHEN " + when +
                                    " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  void allowInsertsInto(const std::string& table) {
    await(db->execute("custom", "DROP TRIGGER refuse_" + table));
  }

  // Declared first and so destroyed last, after the database and the repository that work inside
  // this folder.
  testing::TempHome home;
  testing::RecordingObservability observed;
  std::shared_ptr<SessionDatabase> db;
  std::shared_ptr<FileSessionRecordingRepository> files = std::make_shared<FileSessionRecordingRepository>(home.path());
  std::shared_ptr<InMemoryPreferencesStore> prefs = std::make_shared<InMemoryPreferencesStore>();
  std::atomic<int> timerReadings{0};
};

TEST_F(SessionDataLayerImporterTest, WithTheMarkerInPlaceOnlyTheMarkerIsRead) {
  await(db->execute("insert", "INSERT INTO data_layer_meta (key, value) VALUES ('migratedVersion', '2')"));
  writeManifest(legacySession("s1"));
  prefs->setString("sessions.sync.activeUserId", "A");
  // One plain statement, to learn what one statement costs the timer.
  const int before = timerReadings;
  strings("SELECT 1");
  const int oneStatement = timerReadings - before;
  observed.clear();

  const int start = timerReadings;
  const SessionImportResult result = run();
  // The run costs the timer exactly what SELECT 1 cost, so a single statement was timed: the
  // marker lookup. A further query on this path would raise the count.
  EXPECT_EQ(timerReadings - start, oneStatement);
  EXPECT_FALSE(result.ran);
  EXPECT_TRUE(observed.recordsOf("sessions_db_import").empty());
  EXPECT_TRUE(fs::exists(folder("s1") / "manifest.json"));
  EXPECT_TRUE(prefs->contains("sessions.sync.activeUserId"));
  EXPECT_TRUE(strings("SELECT local_key FROM sessions").empty());
}

TEST_F(SessionDataLayerImporterTest, AnyOtherMarkerValueRunsTheImport) {
  await(db->execute("insert", "INSERT INTO data_layer_meta (key, value) VALUES ('migratedVersion', '1')"));
  writeManifest(legacySession("s1"));
  EXPECT_TRUE(run().ran);
  EXPECT_EQ(strings("SELECT local_key FROM sessions"), std::vector<std::string>{"s1"});
  EXPECT_EQ(marker(), "2");
}

TEST_F(SessionDataLayerImporterTest, AnEmptyRunStillWritesTheMarker) {
  const SessionImportResult result = run();
  EXPECT_TRUE(result.ran);
  EXPECT_EQ(marker(), "2");
  EXPECT_EQ(completionLine(),
            "Session data-layer import complete: imported=0 skipped=0 failed=0 repairedPendingDownloads=0 "
            "deletedManifests=0 deletedPrefs=0 cleanupFailed=false repairFailed=false.");
  EXPECT_EQ(observed.recordsOf("sessions_db_import", "Starting session data-layer import.").size(), 1u);
}

TEST_F(SessionDataLayerImporterTest, MovesSessionsAndTheirBookkeepingInOnce) {
  SessionRecordingSummary alpha = legacySession("alpha", 10);
  SessionLapSummary lap;
  lap.number = 1;
  lap.durationMs = 90'000;
  lap.endedAtMs = 90'000;
  alpha.laps = {lap};
  alpha.telemetryStreams = {uploadedStream("sessions/alpha/gps.csv")};
  writeFileText(folder("alpha") / "gps.csv", "t\n");
  writeManifest(alpha);
  writeFileText(folder("alpha") / "manifest.json.tmp", "{}");
  writeManifest(legacySession("beta", 11));
  SessionRecordingSummary delta = legacySession("delta", 12);
  // Id and storage key differ for this session, while the preferences below name it by id. Both
  // the owner A and the pending mark must still reach the row delta-local.
  delta.localKey = "delta-local";
  writeManifest(delta);
  // Already in the database under its key: skipped, its row untouched, its manifest still removed.
  SessionRecordingSummary gamma = legacySession("gamma", 13);
  SqliteSessionRecordingRepository repository(db, files);
  SessionRecordingSummary gammaInDb = gamma;
  gammaInDb.carName = "Kept";
  await(repository.saveSession(gammaInDb));
  prefs->setString("sessions.sync.userId.gamma", "A");
  writeManifest(gamma);

  prefs->setString("sessions.sync.activeUserId", "A");
  prefs->setStringList("sessions.sync.pendingIds", {"alpha", "delta"});
  prefs->setString("sessions.sync.userId.alpha", "A");
  prefs->setString("sessions.sync.userId.beta", "B");
  prefs->setString("sessions.sync.userId.delta", "A");
  prefs->setInt("sessions.sync.revision.alpha", 3);
  prefs->setString("sessions.sync.revision.beta", "7");  // not the kind the older layer wrote: ignored
  // A cloud hash counts only when its user owns the session. Alpha belongs to A and takes hash-a;
  // B's hash for alpha and A's hash for beta, which B owns, are ignored.
  prefs->setString("sessions.sync.cloudHash.A.alpha", "hash-a");
  prefs->setString("sessions.sync.cloudHash.B.alpha", "hash-of-b");
  prefs->setString("sessions.sync.cloudHash.A.beta", "not-betas-owner");
  prefs->setString("sessions.sync.scopeHash.A.cars.v2", "sa");
  prefs->setString("sessions.sync.scopeHash.B.tracks", "sb");
  // With no dot, or nothing on one side of it, a key has no user and scope to store. It gives no
  // row but is still removed with the rest.
  for (const char* bad : {"nodot", ".lead", "trail."}) prefs->setString(std::string("sessions.sync.scopeHash.") + bad, "x");
  prefs->setString("desktop.shell.sidebarWidth", "kept");

  const SessionImportResult result = run();
  EXPECT_EQ(result.imported, 3);
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(result.failed, 0);

  // Gamma was skipped, so its owner stays null although the preferences name A. Alpha's
  // pending-download flag is 0 because its file is on disk, and beta's revision is 0 because its
  // value was a text.
  EXPECT_EQ(strings("SELECT local_key, session_id, owner_uid, sync_revision, sync_pending, sync_cloud_hash, "
                    "sync_authored_locally, cloud_telemetry_pending_download, car_name FROM sessions ORDER BY local_key"),
            (std::vector<std::string>{"alpha|alpha|A|3|1|hash-a|null|0|Car alpha", "beta|beta|B|0|0|null|null|0|Car beta",
                                      "delta-local|delta|A|0|1|null|null|0|Car delta",
                                      "gamma|gamma|null|0|0|null|null|null|Kept"}));
  EXPECT_EQ(strings("SELECT local_key, duration_ms FROM session_laps"), std::vector<std::string>{"alpha|90000"});
  EXPECT_EQ(strings("SELECT local_key, local_path FROM telemetry_streams"),
            std::vector<std::string>{"alpha|sessions/alpha/gps.csv"});
  EXPECT_EQ(strings("SELECT owner_uid, scope_key, scope_hash FROM session_scopes ORDER BY owner_uid"),
            (std::vector<std::string>{"A|cars.v2|sa", "B|tracks|sb"}));
  EXPECT_EQ(strings("SELECT key, value FROM data_layer_meta ORDER BY key"),
            (std::vector<std::string>{"activeUserId|A", "migratedVersion|2"}));

  for (const char* key : {"alpha", "beta", "delta-local", "gamma"}) {
    EXPECT_FALSE(fs::exists(folder(key) / "manifest.json")) << key;
  }
  EXPECT_FALSE(fs::exists(folder("alpha") / "manifest.json.tmp"));
  EXPECT_TRUE(fs::exists(folder("alpha") / "gps.csv"));
  EXPECT_EQ(prefs->keys(), std::vector<std::string>{"desktop.shell.sidebarWidth"});
  // Four manifests and alpha's leftover manifest.json.tmp. The 16 deleted preferences below
  // likewise include the ignored ones; sidebarWidth lies outside sessions.sync and stays.
  EXPECT_EQ(result.deletedManifests, 5);
  EXPECT_EQ(completionLine(),
            "Session data-layer import complete: imported=3 skipped=1 failed=0 repairedPendingDownloads=0 "
            "deletedManifests=5 deletedPrefs=16 cleanupFailed=false repairFailed=false.");

  // The sync state store opened after the catalogue sees what was moved in.
  const auto store = await(SessionSyncStateStore::open(db));
  auto pending = store->pendingSessionIdsForUser("A");
  // Sorted because the check concerns which sessions are pending, not their order. They come as
  // local keys, so delta appears as delta-local.
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, (std::vector<std::string>{"alpha", "delta-local"}));
  EXPECT_EQ(store->sessionCloudHashForUser("A", "alpha"), "hash-a");
  EXPECT_EQ(store->activeUserId(), "A");
  EXPECT_EQ(store->scopeHashes().at("A").at("cars.v2"), "sa");
}

TEST_F(SessionDataLayerImporterTest, AFailedSessionKeepsTheOldStateAndTheNextOpenSkipsWhatLanded) {
  writeManifest(legacySession("ok-1", 10));
  writeManifest(legacySession("s-fail-12345", 11));
  writeManifest(legacySession("fail8chr", 12));
  prefs->setString("sessions.sync.userId.ok-1", "A");
  failInsertsInto("sessions", "NEW.session_id LIKE '%fail%'");

  SessionImportResult result = run();
  EXPECT_EQ(result.imported, 1);
  EXPECT_EQ(result.failed, 2);
  EXPECT_EQ(marker(), std::nullopt);
  // A failure holds back the cleanup even for the session that landed: its manifest and owner key
  // stay for the next run.
  EXPECT_TRUE(fs::exists(folder("ok-1") / "manifest.json"));
  EXPECT_TRUE(prefs->contains("sessions.sync.userId.ok-1"));
  // The reported ids are shortened: s-fail-12345 has 12 characters and keeps its last eight after
  // three dots, while fail8chr has just eight and stays whole.
  std::vector<std::string> described;
  for (const auto& event : observed.events()) {
    if (event.name == "import_session_failed") described.push_back(*event.parameters.find("session")->asString());
  }
  // Newest start first, as the legacy list comes.
  EXPECT_EQ(described, (std::vector<std::string>{"fail8chr", "...il-12345"}));

  allowInsertsInto("sessions");
  observed.clear();
  result = run();
  EXPECT_EQ(result.imported, 2);
  // ok-1 already has its row and is skipped, so its owner A, checked below, was stored in the
  // first run.
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(marker(), "2");
  EXPECT_EQ(strings("SELECT owner_uid FROM sessions WHERE local_key = 'ok-1'"), std::vector<std::string>{"A"});
}

// The older layer's scope hashes and active user exist nowhere else: a failed write of them keeps the keys
// and the manifests, and leaves the marker out for the next open.
TEST_F(SessionDataLayerImporterTest, AFailedBookkeepingWriteKeepsTheKeysAndLeavesTheMarkerOut) {
  writeManifest(legacySession("s1"));
  prefs->setString("sessions.sync.scopeHash.A.cars", "sa");
  prefs->setString("sessions.sync.activeUserId", "A");
  failInsertsInto("session_scopes");

  SessionImportResult result = run();
  EXPECT_TRUE(result.bookkeepingFailed);
  // The session itself landed, so the second run skips it and has just the scope hash and the
  // active user left to move.
  EXPECT_EQ(result.imported, 1);
  EXPECT_EQ(observed.reasons(), std::vector<std::string>{"import_bookkeeping_failed"});
  EXPECT_EQ(marker(), std::nullopt);
  EXPECT_TRUE(prefs->contains("sessions.sync.scopeHash.A.cars"));
  EXPECT_TRUE(prefs->contains("sessions.sync.activeUserId"));
  EXPECT_TRUE(fs::exists(folder("s1") / "manifest.json"));

  allowInsertsInto("session_scopes");
  result = run();
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(marker(), "2");
  EXPECT_EQ(strings("SELECT owner_uid, scope_key FROM session_scopes"), std::vector<std::string>{"A|cars"});
  EXPECT_TRUE(prefs->keys().empty());
}

TEST_F(SessionDataLayerImporterTest, PendingDownloadFollowsTheFilesOnDisk) {
  // Imported: uploaded streams whose file is missing here, or whose path leads outside the data folder.
  writeFileText(home.path() / "outside.csv", "t\n");
  // The path of escapes names a file that exists, so its raised flag comes from leaving the data
  // folder, not from an absent file.
  const std::vector<std::pair<std::string, std::optional<std::string>>> imported = {
      {"present", "sessions/present/gps.csv"}, {"missing", "sessions/missing/gps.csv"},
      {"no-path", std::nullopt},               {"escapes", "../outside.csv"},
      {"remote", "https://example.invalid/gps.csv"}};
  writeFileText(folder("present") / "gps.csv", "t\n");
  int hour = 1;
  for (const auto& [id, path] : imported) {
    SessionRecordingSummary s = legacySession(id, hour++);
    s.telemetryStreams = {uploadedStream(path)};
    writeManifest(s);
  }
  // Already in the database: the repair re-raises the flag of a row whose file went missing and counts only
  // rows whose flag was down.
  SqliteSessionRecordingRepository repository(db, files);
  // Neither file exists. db-lost has its flag down, so it is raised and counted; db-raised has it
  // up already and is not counted, which gives a repair count of 1.
  for (const auto& [id, raised] : std::vector<std::pair<std::string, bool>>{{"db-lost", false}, {"db-raised", true}}) {
    SessionRecordingSummary s = legacySession(id, hour++);
    s.telemetryStreams = {uploadedStream("sessions/" + id + "/gps.csv")};
    s.cloudTelemetryPendingDownload = raised;
    await(repository.saveSessionAuthoringTelemetryPresence(s));
  }

  const SessionImportResult result = run();
  EXPECT_EQ(result.repairedPendingDownloads, 1);
  EXPECT_EQ(strings("SELECT local_key, cloud_telemetry_pending_download FROM sessions ORDER BY local_key"),
            (std::vector<std::string>{"db-lost|1", "db-raised|1", "escapes|1", "missing|1", "no-path|1",
                                      "present|0", "remote|1"}));
  const auto repaired = observed.recordsOf("sessions_db_import", "Re-raised the pending-download marker");
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_EQ(*repaired.front().payload->fields->find("sessions"), LogValue(1));
  EXPECT_TRUE(fs::exists(home.path() / "outside.csv"));
}

TEST(LegacyStreamFile, OnlyRegularFilesUnderTheRootCount) {
  testing::TempHome home;
  // The root lies one level below the home, so ../outside.csv names a real file. It must be
  // refused for where it is, not for being absent.
  const fs::path root = home.path() / "data";
  writeFileText(root / "sessions/a/gps.csv", "t\n");
  writeFileText(home.path() / "outside.csv", "t\n");
  fs::create_symlink(home.path() / "outside.csv", root / "sessions/a/link.csv");
  struct Case {
    std::string path;
    bool present;
  };
  // A relative path, an absolute one and a file URL can each name the file. A path with a .. step
  // is refused even where it leads back inside, also when written as %2e%2e, and so are a link to
  // a file outside, a folder and a web address.
  const Case cases[] = {
      {"sessions/a/gps.csv", true},
      {(root / "sessions/a/gps.csv").string(), true},
      {"file://" + (root / "sessions/a/gps.csv").string(), true},
      {"sessions/a/missing.csv", false},
      {"sessions/a/../a/gps.csv", false},
      {"sessions/a/%2e%2e/a/gps.csv", false},
      {"../outside.csv", false},
      {(home.path() / "outside.csv").string(), false},
      {"sessions/a/link.csv", false},
      {"sessions/a", false},
      {"https://example.invalid/sessions/a/gps.csv", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionDataLayerImporter::legacyStreamFilePresent(root, c.path), c.present) << c.path;
  }
}

TEST(SessionDataLayerImporterText, IdsAndScopedKeys) {
  EXPECT_EQ(SessionDataLayerImporter::describeId("abcdefgh"), "abcdefgh");
  EXPECT_EQ(SessionDataLayerImporter::describeId("abcdefghijkl"), "...efghijkl");
  using Split = std::optional<std::pair<std::string, std::string>>;
  // The split is at the first dot: the user is uid, and the later dots stay in the scope name.
  EXPECT_EQ(SessionDataLayerImporter::splitUserScopedKey("uid.scope.with.dots"), (Split{{"uid", "scope.with.dots"}}));
  for (const char* bad : {"nodot", ".lead", "trail.", ""}) {
    EXPECT_EQ(SessionDataLayerImporter::splitUserScopedKey(bad), std::nullopt) << bad;
  }
}

// Manifests go only from the direct children of sessions/, never through a link.
TEST_F(SessionDataLayerImporterTest, ManifestDeletionStaysInTheSessionFolders) {
  writeManifest(legacySession("s1"));
  writeFileText(home.path() / "elsewhere/manifest.json", "{}");
  writeFileText(folder("s1") / "nested/manifest.json", "{}");
  // sessions/linked looks like a session folder, but deleting through it would remove a file
  // outside sessions. The two other manifests that must stay lie one level too deep and one too
  // high.
  fs::create_symlink(home.path() / "elsewhere", folder("linked"));
  writeFileText(home.path() / "sessions/manifest.json", "{}");
  run();
  EXPECT_FALSE(fs::exists(folder("s1") / "manifest.json"));
  EXPECT_TRUE(fs::exists(home.path() / "elsewhere/manifest.json"));
  EXPECT_TRUE(fs::exists(folder("s1") / "nested/manifest.json"));
  EXPECT_TRUE(fs::exists(home.path() / "sessions/manifest.json"));
  EXPECT_EQ(marker(), "2");
}

TEST_F(SessionDataLayerImporterTest, TheCatalogueOpensOnlyAfterTheImport) {
  writeManifest(legacySession("s1"));
  // There is no call to run here: open carries the import through itself, so the first
  // loadSessions already finds s1.
  const auto repository = await(SqliteSessionRecordingRepository::open(db, files, prefs));
  const auto sessions = await(repository->loadSessions());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions.front().id, "s1");
  EXPECT_EQ(marker(), "2");
}

}  // namespace
}  // namespace quorvane::session
