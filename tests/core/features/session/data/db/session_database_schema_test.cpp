/*
 * Pins the stored format of the session database at schema version 25, and what opening does to
 * new, older, newer and damaged files. Opening is lazy: SessionDatabase::open leaves the disk
 * alone and the first statement does the work, so a failed open shows up as an error of that
 * statement. The helpers flatten result rows to text, which lets whole tables be compared with
 * literals. Tests on existing files first write one through a raw db::Database in its own block,
 * so that connection is gone before the session database opens the path. Where the file is
 * inspected afterwards, the session database is closed and dropped first.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "core/features/session/data/db/session_database.h"
#include "core/platform/database/sqlite_exception.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::session {
namespace {

using testing::await;
using testing::TempHome;

// "name TYPE notnull default pk" for every column, as PRAGMA table_info reports it.
std::vector<std::string> tableInfo(SessionDatabase& database, const std::string& table) {
  std::function<std::string(const db::Statement&)> read = [](const db::Statement& s) {
    return s.text("name") + " " + s.text("type") + " " + std::to_string(s.int64("notnull")) + " " +
           (s.isNull("dflt_value") ? std::string("-") : s.text("dflt_value")) + " " + std::to_string(s.int64("pk"));
  };
  return await(database.select<std::string>("PRAGMA table_info(" + table + ")", {}, read));
}

// Runs a query without arguments and returns one string per row, in result order. A failure of the
// statement, or of the opening it triggers, is thrown from here, which the refusal tests rely on.
std::vector<std::string> strings(SessionDatabase& database, const std::string& sql) {
  std::function<std::string(const db::Statement&)> read = [](const db::Statement& s) {
    std::string line;
    for (int i = 0; i < s.columnCount(); ++i) {
      // The bar goes between columns, so a one-column row stays bare ("25") while three columns
      // give "table|sessions|sessions".
      if (i > 0) line += "|";
      // SQL NULL becomes the word null, so it differs from an empty text. Numbers come out as
      // their decimal text.
      line += s.isNull(i) ? "null" : s.text(i);
    }
    return line;
  };
  return await(database.select<std::string>(sql, {}, read));
}

// The sinks drop what they receive. The callbacks are still all set, so logging has something to
// call while the tests run.
SessionDatabase::Options quietOptions() {
  SessionDatabase::Options options;
  SessionDatabaseLogSink quiet;
  // Reports each level as enabled, so the discarding happens in write and not by switching levels
  // off.
  quiet.isEnabled = [](LogLevel) { return true; };
  quiet.verbosityIsTrace = [] { return false; };
  quiet.write = [](LogLevel, std::string_view, const nlohmann::ordered_json&) {};
  options.log = quiet;
  options.sqlLog = quiet;
  return options;
}

// The first statement on a database whose open was refused for a newer schema fails with that reason.
void expectRefusedAsVersion26(SessionDatabase& db) {
  // FAIL returns from the enclosing function, which works only in a function returning void; that
  // is why the check is a void helper. An exception of another type is not caught here and fails
  // the calling test.
  try {
    strings(db, "SELECT 1");
    FAIL() << "no error";
  } catch (const db::StateError& e) {
    // Matches a fragment, so the rest of the wording may change as long as the refused version
    // number stays in the message.
    EXPECT_NE(std::string(e.what()).find("schema version 26"), std::string::npos) << e.what();
  }
}

// Gives each test its own temporary home and one slot for the database under test. A test that
// needs the file released before its end closes the database and resets the slot itself.
class SessionDatabaseSchemaTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the database is closed while the temporary folder
  // still exists. An empty slot means that the test has already closed it or never opened one.
  void TearDown() override {
    if (database) await(database->close());
  }
  // Keeps the database in the fixture as well as returning it. Tests bind a reference to the
  // dereferenced result, and that reference stays valid only because the member still owns the
  // object; it dangles after database.reset().
  std::shared_ptr<SessionDatabase> openDatabase(const std::filesystem::path& file) {
    database = SessionDatabase::open(file, quietOptions());
    return database;
  }

  // The order of these members matters: file is initialised from home, so home must come first,
  // and destruction in reverse order drops the database before the folder.
  TempHome home;
  std::filesystem::path file = home.path() / "sessions.db";
  std::shared_ptr<SessionDatabase> database;
};

// The first query below triggers the creation of the schema; the later ones read the result
// through the same connection.
TEST_F(SessionDatabaseSchemaTest, ANewFileGetsEveryTableAndIndexInOrderAtVersion25) {
  auto& db = *openDatabase(file);
  // The LIKE filter hides SQLite's own entries, such as the automatic indexes behind primary and
  // unique keys. Ordering by rowid lists the entries in the order they were created, so moving a
  // CREATE statement fails this check.
  EXPECT_EQ(strings(db, "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
            (std::vector<std::string>{
                "table|sessions|sessions",
                "table|session_laps|session_laps",
                "table|telemetry_streams|telemetry_streams",
                "table|session_scopes|session_scopes",
                "table|data_layer_meta|data_layer_meta",
                "table|durable_operations|durable_operations",
                "table|reclaimable_session_media|reclaimable_session_media",
                "index|idx_sessions_owner_started|sessions",
                "index|idx_sessions_owner_track_started|sessions",
                "index|idx_sessions_owner_pending|sessions",
                "index|idx_laps_duration|session_laps",
                "index|idx_durable_operations_ready|durable_operations",
            }));
  // Automatic indexes have a NULL sql column and are left out. SQLite stores the text of a CREATE
  // INDEX statement as it was written after the leading keywords, so a change of spacing or column
  // order shows up here too.
  EXPECT_EQ(strings(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid"),
            (std::vector<std::string>{
                "CREATE INDEX idx_sessions_owner_started ON sessions (owner_uid, started_at_ms)",
                "CREATE INDEX idx_sessions_owner_track_started ON sessions (owner_uid, track_id, started_at_ms)",
                "CREATE INDEX idx_sessions_owner_pending ON sessions (owner_uid, sync_pending)",
                "CREATE INDEX idx_laps_duration ON session_laps (local_key, duration_ms)",
                "CREATE INDEX idx_durable_operations_ready ON durable_operations (dead_lettered_at_ms, "
                "next_attempt_at_ms, created_at_ms)",
            }));
  // The version is stored in the file header and decides on a later open whether the file is
  // current, older or too new.
  EXPECT_EQ(strings(db, "PRAGMA user_version"), std::vector<std::string>{"25"});
  // Write-ahead logging is a property of the file and persists once it is set.
  EXPECT_EQ(strings(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // Foreign key enforcement belongs to the connection and not to the file, so the value 1 shows
  // that opening switched it on.
  EXPECT_EQ(strings(db, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  // Ordinary rowid tables: none is WITHOUT ROWID or STRICT.
  EXPECT_EQ(strings(db, "SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND (wr OR strict)"),
            std::vector<std::string>{"0"});
}

// Compares the columns in declaration order, so a column that is added, moved, retyped or given
// another default fails the test.
TEST_F(SessionDatabaseSchemaTest, SessionsColumnsMatchTheStoredFormat) {
  auto& db = *openDatabase(file);
  // For example, "video_telemetry_offset_ms INTEGER 1 0 0" means NOT NULL, default 0, not in the
  // key, whereas "notes TEXT 0 - 0" is nullable without a default. A NOT NULL column without a
  // default must be given a value by each insert.
  EXPECT_EQ(tableInfo(db, "sessions"), (std::vector<std::string>{
                                           "local_key TEXT 1 - 1",
                                           "session_id TEXT 1 - 0",
                                           "owner_uid TEXT 0 - 0",
                                           "car_id TEXT 1 - 0",
                                           "track_id TEXT 1 - 0",
                                           "layout_id TEXT 0 - 0",
                                           "started_at_ms INTEGER 1 - 0",
                                           "stopped_at_ms INTEGER 1 - 0",
                                           "recorded_utc_offset_minutes INTEGER 0 - 0",
                                           "phase TEXT 1 - 0",
                                           "best_lap_ms INTEGER 0 - 0",
                                           "best_eligible_lap_ms INTEGER 0 - 0",
                                           "lap_count INTEGER 0 - 0",
                                           "firebase_save_state TEXT 1 - 0",
                                           "firebase_saved_at_ms INTEGER 0 - 0",
                                           "car_name TEXT 1 - 0",
                                           "track_name TEXT 1 - 0",
                                           "layout_name TEXT 0 - 0",
                                           "weather_condition TEXT 1 - 0",
                                           "car_max_rpm INTEGER 1 - 0",
                                           "forward_gear_count INTEGER 1 - 0",
                                           "telemetry_sample_count INTEGER 1 - 0",
                                           "video_telemetry_offset_ms INTEGER 1 0 0",
                                           "video_alignment_id TEXT 0 - 0",
                                           "video_alignment_pending_publish INTEGER 1 0 0",
                                           "video_alignment_footage_id TEXT 0 - 0",
                                           "error_message TEXT 0 - 0",
                                           "import_source TEXT 0 - 0",
                                           "import_fingerprint TEXT 0 - 0",
                                           "vehicle_type TEXT 0 - 0",
                                           "video_capture_window_json TEXT 0 - 0",
                                           "audio_slates_json TEXT 0 - 0",
                                           "synthetic_gear_profile_json TEXT 0 - 0",
                                           "coast_profile_json TEXT 0 - 0",
                                           "data_quality_issues_json TEXT 1 '[]' 0",
                                           "device_identity_json TEXT 0 - 0",
                                           "telemetry_files_json TEXT 0 - 0",
                                           "gps_sample_rate_resolved INTEGER 0 - 0",
                                           "cloud_telemetry_pending_download INTEGER 0 - 0",
                                           "sync_revision INTEGER 1 0 0",
                                           "sync_pending INTEGER 1 0 0",
                                           "sync_cloud_hash TEXT 0 - 0",
                                           "sync_authored_locally INTEGER 0 - 0",
                                           "notes TEXT 0 - 0",
                                           "notes_pending_publish INTEGER 0 - 0",
                                       }));
  // The one unique key, (owner_uid, session_id), besides the primary key.
  EXPECT_EQ(strings(db,
                    "SELECT l.origin, group_concat(i.name, ',') FROM pragma_index_list('sessions') l, "
                    "pragma_index_info(l.name) i WHERE l.\"unique\" GROUP BY l.name ORDER BY l.origin"),
            (std::vector<std::string>{"pk|local_key", "u|owner_uid,session_id"}));
  // The sessions table refers to no other table. Laps and streams point to it, so a session row
  // has to exist before its children.
  EXPECT_EQ(strings(db, "SELECT count(*) FROM pragma_foreign_key_list('sessions')"), std::vector<std::string>{"0"});
}

// Both child tables have a two-column primary key that starts with local_key, so their rows are
// unique within a session and not across sessions.
TEST_F(SessionDatabaseSchemaTest, LapAndStreamColumnsMatchTheStoredFormat) {
  auto& db = *openDatabase(file);
  // The trailing 1 and 2 spell the primary key (local_key, ordinal): two laps of one session
  // cannot share an ordinal, while number is free to repeat.
  EXPECT_EQ(tableInfo(db, "session_laps"), (std::vector<std::string>{
                                               "local_key TEXT 1 - 1",
                                               "ordinal INTEGER 1 - 2",
                                               "number INTEGER 1 - 0",
                                               "started_at_ms INTEGER 1 - 0",
                                               "ended_at_ms INTEGER 1 - 0",
                                               "duration_ms INTEGER 1 - 0",
                                               "type TEXT 1 - 0",
                                               "missed_sectors_json TEXT 0 - 0",
                                           }));
  // Here the key is (local_key, stream_id). The ordinal is an ordinary column with default 0, so
  // unlike in session_laps it may repeat within a session.
  EXPECT_EQ(tableInfo(db, "telemetry_streams"), (std::vector<std::string>{
                                                    "local_key TEXT 1 - 1",
                                                    "stream_id TEXT 1 - 2",
                                                    "ordinal INTEGER 1 0 0",
                                                    "device_type TEXT 1 - 0",
                                                    "format TEXT 1 - 0",
                                                    "schema_version INTEGER 1 - 0",
                                                    "local_path TEXT 0 - 0",
                                                    "storage_path TEXT 0 - 0",
                                                    "content_type TEXT 0 - 0",
                                                    "encoding TEXT 0 - 0",
                                                    "sample_count INTEGER 0 - 0",
                                                    "file_size_bytes INTEGER 0 - 0",
                                                    "storage_size_bytes INTEGER 0 - 0",
                                                    "nominal_sample_rate_hz INTEGER 0 - 0",
                                                    "gear_source TEXT 0 - 0",
                                                    "capture_clock TEXT 0 - 0",
                                                    "gps_time_calibration TEXT 0 - 0",
                                                    "checksum_sha256 TEXT 0 - 0",
                                                    "uploaded_at_ms INTEGER 0 - 0",
                                                }));
  // Naming std::string as the element type turns each literal into a string, which the
  // concatenation below needs.
  for (const std::string table : {"session_laps", "telemetry_streams"}) {
    // One expected row means exactly one foreign key column. CASCADE makes deleting a sessions row
    // delete its laps and streams as well, which takes effect only on connections with
    // foreign_keys on.
    EXPECT_EQ(
        strings(db, "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('" + table + "')"),
        std::vector<std::string>{"local_key|sessions|local_key|CASCADE"})
        << table;
  }
}

// Covers the tables besides sessions, laps and streams.
TEST_F(SessionDatabaseSchemaTest, BookkeepingColumnsMatchTheStoredFormat) {
  auto& db = *openDatabase(file);
  // The primary key is (owner_uid, scope_key), so an owner has at most one hash per scope key.
  EXPECT_EQ(tableInfo(db, "session_scopes"),
            (std::vector<std::string>{"owner_uid TEXT 1 - 1", "scope_key TEXT 1 - 2", "scope_hash TEXT 1 - 0"}));
  // A key can be stored without a value, which lets other tests insert bare keys into this table.
  EXPECT_EQ(tableInfo(db, "data_layer_meta"), (std::vector<std::string>{"key TEXT 1 - 1", "value TEXT 0 - 0"}));
  // The counters and requires_resolution default to 0, so an insert may leave them out. The
  // nullable columns start as NULL; among them are dead_lettered_at_ms and next_attempt_at_ms,
  // which the ready index covers.
  EXPECT_EQ(tableInfo(db, "durable_operations"), (std::vector<std::string>{
                                                     "id TEXT 1 - 1",
                                                     "kind TEXT 1 - 0",
                                                     "deduplication_key TEXT 1 - 0",
                                                     "payload_version INTEGER 1 - 0",
                                                     "payload_json TEXT 1 - 0",
                                                     "phase TEXT 1 - 0",
                                                     "revision INTEGER 1 0 0",
                                                     "attempt_count INTEGER 1 0 0",
                                                     "created_at_ms INTEGER 1 - 0",
                                                     "updated_at_ms INTEGER 1 - 0",
                                                     "last_attempt_at_ms INTEGER 0 - 0",
                                                     "next_attempt_at_ms INTEGER 0 - 0",
                                                     "scheduling_disposition TEXT 0 - 0",
                                                     "last_error_code TEXT 0 - 0",
                                                     "dead_lettered_at_ms INTEGER 0 - 0",
                                                     "requires_resolution INTEGER 1 0 0",
                                                     "recovery_attempt_count INTEGER 1 0 0",
                                                     "recovery_exhausted_at_ms INTEGER 0 - 0",
                                                     "recovery_last_error_code TEXT 0 - 0",
                                                     "recovery_claim_token TEXT 0 - 0",
                                                     "recovery_claim_expires_at_ms INTEGER 0 - 0",
                                                 }));
  // Origin "pk" marks the primary key's index and "u" one made by a UNIQUE constraint. The plain
  // ready index is not unique and is filtered out. The pair means that a second operation of the
  // same kind with the same deduplication key is rejected, while another kind may reuse that key.
  EXPECT_EQ(strings(db,
                    "SELECT l.origin, group_concat(i.name, ',') FROM pragma_index_list('durable_operations') l, "
                    "pragma_index_info(l.name) i WHERE l.\"unique\" GROUP BY l.name ORDER BY l.origin"),
            (std::vector<std::string>{"pk|id", "u|kind,deduplication_key"}));
  // Apart from the key, only the tombstone time is required; a row may lack its owner, session id
  // and media path.
  EXPECT_EQ(tableInfo(db, "reclaimable_session_media"), (std::vector<std::string>{
                                                            "local_key TEXT 1 - 1",
                                                            "owner_uid TEXT 0 - 0",
                                                            "session_id TEXT 0 - 0",
                                                            "media_relative_path TEXT 0 - 0",
                                                            "tombstoned_at_ms INTEGER 1 - 0",
                                                        }));
}

// The order of the checks is the point: the folder is looked for after open but before any
// statement, then again once a statement has run.
TEST_F(SessionDatabaseSchemaTest, TheParentFolderIsCreatedAtTheFirstStatementNotAtOpen) {
  // Two folder levels do not exist yet, so creating just the last one would not be enough.
  const auto nested = home.path() / "a" / "b" / "sessions.db";
  auto& db = *openDatabase(nested);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "a"));
  // This statement triggers the opening, and with it the creation of a, b and the database file.
  EXPECT_EQ(strings(db, "PRAGMA user_version"), std::vector<std::string>{"25"});
  EXPECT_TRUE(std::filesystem::exists(nested));
}

TEST_F(SessionDatabaseSchemaTest, ReopeningAVersion25FileKeepsItAndRunsThePragmas) {
  {
    // Held in a local and not in the fixture, so it has to be closed by hand before the same file
    // is opened again.
    auto first = SessionDatabase::open(file, quietOptions());
    await(first->execute("insert", "INSERT INTO data_layer_meta (key, value) VALUES (?, ?)",
                         {std::string("k"), std::string("v")}));
    await(first->close());
  }
  auto& db = *openDatabase(file);
  // The row written by the first connection proves that the tables were kept and not created
  // afresh.
  EXPECT_EQ(strings(db, "SELECT key, value FROM data_layer_meta"), std::vector<std::string>{"k|v"});
  EXPECT_EQ(strings(db, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  EXPECT_EQ(strings(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST_F(SessionDatabaseSchemaTest, AFileOfANewerVersionIsRefusedAndLeftUnchanged) {
  {
    // The block ends the raw connection, so nothing holds the file when its size is taken.
    db::Database raw(file);
    // 26 is one above the version this code stores, the smallest version that must be refused.
    raw.executeScript("CREATE TABLE future (x); PRAGMA user_version = 26;");
  }
  const auto sizeBefore = std::filesystem::file_size(file);
  auto& db = *openDatabase(file);
  expectRefusedAsVersion26(db);
  // Every later statement fails with the same error.
  EXPECT_THROW(strings(db, "SELECT 2"), db::StateError);
  // The database must let go of the file before it is read below. The reset then keeps TearDown
  // from closing it a second time.
  await(db.close());
  database.reset();
  db::Database raw(file);
  EXPECT_EQ(raw.userVersion(), 26);
  auto mode = raw.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.text(0), "delete");
  EXPECT_EQ(std::filesystem::file_size(file), sizeBefore);
}

// A newer build's file whose last commits still sit in its write-ahead log: the refusal must not
// checkpoint them into sessions.db on the way out (only a read-only connection ever looks at it).
TEST_F(SessionDatabaseSchemaTest, ANewerFileWithAWriteAheadLogIsLeftUnchanged) {
  {
    db::Database raw(file);
    raw.executeScript("PRAGMA journal_mode = WAL;");
    // Normally the last connection to close copies the log into the main file and deletes it.
    // Turning that off leaves the commits below in the -wal file.
    sqlite3_db_config(raw.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The version is committed after the switch to write-ahead logging, so 26 is found only by a
    // reader that takes the log into account. One that looks at the main file's header alone would
    // miss it.
    raw.executeScript("CREATE TABLE future (x); INSERT INTO future VALUES (1); PRAGMA user_version = 26;");
  }
  const auto wal = std::filesystem::path(file.string() + "-wal");
  // Asserts the precondition: with an empty log there would be nothing to checkpoint and the
  // comparisons below would prove nothing.
  ASSERT_GT(std::filesystem::file_size(wal), 0u);
  // Compares contents and not sizes, since a checkpoint can rewrite pages without changing the
  // length of the file.
  const auto bytesOf = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string mainBefore = bytesOf(file);
  const std::string walBefore = bytesOf(wal);
  auto& db = *openDatabase(file);
  expectRefusedAsVersion26(db);
  // A checkpoint would come when the last connection closes, so the files are compared after the
  // close.
  await(db.close());
  database.reset();
  EXPECT_EQ(bytesOf(file), mainBefore);
  EXPECT_EQ(bytesOf(wal), walBefore);
}

TEST_F(SessionDatabaseSchemaTest, AnOlderFileGoesThroughTheUpgradeStepsBeforeVersion25IsStored) {
  {
    db::Database raw(file);
    raw.executeScript("CREATE TABLE old (x); PRAGMA user_version = 24;");
  }
  // The upgrade hook stands in for the real steps and records its arguments, the stored version
  // first and the target second.
  auto options = quietOptions();
  std::vector<std::pair<int, int>> calls;
  options.upgrade = [&calls](SessionDatabaseConnection& c, int from, int to) {
    calls.emplace_back(from, to);
    // Works on the table made by the raw connection, so the step succeeds only if it runs on this
    // very file with its old contents in place.
    c.execute("custom", "ALTER TABLE old ADD COLUMN y");
  };
  database = SessionDatabase::open(file, options);
  // This first statement runs the upgrade. Were the step to throw, the statement would throw too.
  EXPECT_EQ(strings(*database, "PRAGMA user_version"), std::vector<std::string>{"25"});
  // One call covers the whole distance, here from 24 to 25.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{24, 25}}));
}

TEST_F(SessionDatabaseSchemaTest, AFailedUpgradeKeepsTheStoredVersion) {
  {
    db::Database raw(file);
    raw.executeScript("PRAGMA user_version = 20;");
  }
  auto options = quietOptions();
  // No table of that name exists, so SQLite rejects the statement and the hook throws in the
  // middle of the upgrade.
  options.upgrade = [](SessionDatabaseConnection& c, int, int) { c.execute("custom", "ALTER TABLE missing ADD y"); };
  database = SessionDatabase::open(file, options);
  EXPECT_THROW(strings(*database, "SELECT 1"), db::SqliteException);
  await(database->close());
  database.reset();
  // Read through a fresh raw connection after the close. Had 25 been stored despite the failure,
  // the next open would take the file for current and its changes would never be made.
  EXPECT_EQ(db::Database(file).userVersion(), 20);
}

TEST_F(SessionDatabaseSchemaTest, AFileThatIsNotADatabaseFailsWithTheClassifiedSqliteError) {
  {
    std::ofstream out(file, std::ios::binary);
    // Two pages' worth of one letter: the file has a plausible size but not the header that SQLite
    // looks for.
    out << std::string(8192, 'q');
  }
  auto& db = *openDatabase(file);
  // The second round shows that the failure is not used up by the first statement but comes back
  // with the same error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      strings(db, "SELECT 1");
      FAIL() << "no error";
    } catch (const db::SqliteException& e) {
      // This 26 is SQLite's result code SQLITE_NOTADB and has nothing to do with schema version 26
      // in the tests above.
      EXPECT_EQ(e.code(), 26);
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix and leaves SQLite's own message open.
      EXPECT_EQ(std::string(e.what()).rfind("SqliteException(26): ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace quorvane::session
