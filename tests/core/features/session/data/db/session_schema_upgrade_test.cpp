/*
 * Checks that opening a session database of an older schema version brings it to the current
 * schema, repairs certain rows and keeps the rest. Each test writes a file with plain SQL and a
 * stored user_version, closes it, opens it again through SessionDatabase with the upgrade function
 * set, and then compares columns and reads rows back. The old tables come from today's row
 * descriptions minus named columns, so a column added later also appears in them unless it is
 * named in those lists.
 */
#include "core/features/session/data/db/session_schema_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/features/session/data/db/session_database.h"
#include "core/platform/database/database.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::session {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;
using quorvane::testing::TempHome;

// The CREATE TABLE of Row's current table without some columns, as an older release wrote it.
// A primary key over a left-out column is left out too.
template <typename Row>
std::string olderTable(const std::set<std::string>& without) {
  const auto& table = Row::table();
  std::string sql = "CREATE TABLE " + db::quoteIdentifier(table.name()) + " (";
  bool first = true;
  for (const auto& column : table.columns()) {
    // A name in `without` that matches no column is ignored without notice. A misspelt or renamed
    // one leaves the column in the old table, and the test then no longer covers the step that
    // adds it.
    if (without.count(column.name)) continue;
    if (!first) sql += ", ";
    first = false;
    sql += table.columnDefinition(column);
  }
  bool keyKept = true;
  // One left-out key column drops the whole key, because SQL cannot declare a key over a column
  // that is not there. The old table then accepts rows that the current key would refuse.
  for (const auto& key : table.primaryKey()) keyKept = keyKept && !without.count(key);
  if (keyKept) {
    sql += ", PRIMARY KEY (";
    for (std::size_t i = 0; i < table.primaryKey().size(); ++i) sql += (i ? ", " : "") + table.primaryKey()[i];
    sql += ")";
  }
  return sql + ")";
}

// Left out of the version 1 sessions table. The set is const, so that test copies it before adding
// best_eligible_lap_ms.
const std::set<std::string> kSessionColumnsOfStep7 = {
    "audio_slates_json", "import_source", "vehicle_type", "gps_sample_rate_resolved",
    "cloud_telemetry_pending_download", "video_alignment_id", "video_alignment_pending_publish",
    "video_alignment_footage_id", "recorded_utc_offset_minutes", "import_fingerprint", "sync_authored_locally",
    "notes", "notes_pending_publish"};

// Builds the INSERT for a finished, saved session whose session_id equals its local key and which
// stops one second after it starts: a start of 1000 gives a stop of 2000. The extra text is pasted
// in as raw SQL, so both parts must begin with a comma, hold the same number of items and bring
// their own quotes. The fixed columns have to exist in each old table the tests build.
std::string insertSession(const std::string& key, std::int64_t startedAtMs, const std::string& extraColumns = {},
                          const std::string& extraValues = {}) {
  return "INSERT INTO sessions (local_key, session_id, car_id, track_id, started_at_ms, stopped_at_ms, phase,"
         " firebase_save_state, car_name, track_name, weather_condition, car_max_rpm, forward_gear_count,"
         " telemetry_sample_count" +
         extraColumns + ") VALUES ('" + key + "', '" + key + "', 'c', 't', " + std::to_string(startedAtMs) + ", " +
         std::to_string(startedAtMs + 1000) + ", 'complete', 'saved', 'C', 'T', 'dry', 8000, 6, 0" + extraValues +
         ")";
}

class SessionSchemaUpgradeTest : public ::testing::Test {
 protected:
  fs::path file() const { return home.path() / "sessions.db"; }

  void build(int version, const std::vector<std::string>& statements) {
    db::Database raw(file());
    for (const auto& sql : statements) raw.run(sql);
    raw.run("PRAGMA user_version = " + std::to_string(version));
  }

  // Also keeps the database in `opened`, so that TearDown closes it when a test does not.
  std::shared_ptr<SessionDatabase> openUpgraded() {
    SessionDatabase::Options options;
    options.upgrade = upgradeSessionSchema;
    auto database = SessionDatabase::open(file(), options);
    opened.push_back(database);
    return database;
  }

  // Reads only the first field of each row, so checks on several values join them into one string
  // in SQL. For strings a NULL comes back as the word NULL; the integer branch does not tell NULL
  // apart.
  template <typename T>
  std::vector<T> rows(SessionDatabase& database, const std::string& sql) {
    std::function<T(const db::Statement&)> read = [](const db::Statement& s) {
      // The choice is made at compile time because an int64 cannot be returned as a string, so the
      // unused branch would not compile.
      if constexpr (std::is_same_v<T, std::string>) {
        return s.isNull(0) ? std::string("NULL") : s.text(0);
      } else {
        return s.int64(0);
      }
    };
    return await(database.select<T>(sql, {}, read));
  }

  std::set<std::string> columnsOf(SessionDatabase& database, const std::string& table) {
    std::function<std::string(const db::Statement&)> read = [](const db::Statement& s) { return s.text(1); };
    const auto names = await(database.select<std::string>("PRAGMA table_info(" + table + ")", {}, read));
    return {names.begin(), names.end()};
  }

  template <typename Row>
  std::set<std::string> currentColumns() {
    std::set<std::string> names;
    for (const auto& column : Row::table().columns()) names.insert(column.name);
    return names;
  }

  // Comparing whole sets catches a column the upgrade did not add as well as one it should have
  // removed. Types, keys and defaults are not compared. The 25 is the version an upgrade has to
  // end at, so a further schema step must raise it here.
  void expectCurrentSchema(SessionDatabase& database) {
    EXPECT_EQ(rows<std::int64_t>(database, "PRAGMA user_version"), std::vector<std::int64_t>{25});
    EXPECT_EQ(columnsOf(database, "sessions"), currentColumns<SessionRow>());
    EXPECT_EQ(columnsOf(database, "session_laps"), currentColumns<SessionLapRow>());
    EXPECT_EQ(columnsOf(database, "telemetry_streams"), currentColumns<TelemetryStreamRow>());
    EXPECT_EQ(columnsOf(database, "durable_operations"), currentColumns<DurableOperationRow>());
    EXPECT_EQ(columnsOf(database, "reclaimable_session_media"), currentColumns<ReclaimableSessionMediaRow>());
    EXPECT_EQ(rows<std::int64_t>(database,
                                 "SELECT count(*) FROM sqlite_master WHERE name = 'idx_durable_operations_ready'"),
              std::vector<std::int64_t>{1});
  }

  // A test may already have closed a database that is still in the list, so close() has to accept
  // a second call.
  void TearDown() override {
    for (auto& database : opened) await(database->close());
  }

  // Declared before `opened` and therefore destroyed after it, so the directory outlives the
  // database handles.
  TempHome home;
  std::vector<std::shared_ptr<SessionDatabase>> opened;
};

// The old file has no durable_operations and no reclaimable_session_media table, so the upgrade
// must create both. Its laps have no ordinal, and 'stuck' holds two laps with number 0, which the
// number alone cannot tell apart.
TEST_F(SessionSchemaUpgradeTest, FromVersionOneWithTwoOutLapsInOneSession) {
  std::set<std::string> sessionsV1 = kSessionColumnsOfStep7;
  sessionsV1.insert("best_eligible_lap_ms");
  // The order of the statements matters: the first UPDATE has no WHERE and must run while 'stuck'
  // is the only session, or it would change 'plain' as well.
  build(1, {
               olderTable<SessionRow>(sessionsV1),
               olderTable<SessionLapRow>({"ordinal", "missed_sectors_json"}),
               olderTable<TelemetryStreamRow>({"ordinal", "capture_clock", "gps_time_calibration"}),
               SessionScopeRow::table().createSql(),
               DataLayerMetaRow::table().createSql(),
               idxLapsDuration().createSql(),
               insertSession("stuck", 1000),
               "UPDATE sessions SET phase = 'matchingVideo', sync_cloud_hash = 'h'",
               insertSession("plain", 2000),
               "UPDATE sessions SET firebase_save_state = 'pending', video_capture_window_json = '{}'"
               " WHERE local_key = 'plain'",
               // Written out of order: lap 1, the second out lap, lap 2, the first out lap.
               "INSERT INTO session_laps (local_key, number, started_at_ms, ended_at_ms, duration_ms, type) VALUES"
               " ('stuck', 1, 0, 0, 90, 'timed'), ('stuck', 0, 0, 0, 50, 'out'), ('stuck', 2, 0, 0, 91, 'timed'),"
               " ('stuck', 0, 0, 0, 60, 'out'), ('plain', 1, 0, 0, 80, 'timed'), ('plain', 2, 0, 0, 81, 'timed')",
               "INSERT INTO telemetry_streams (local_key, stream_id, device_type, format, schema_version,"
               " storage_path) VALUES ('plain', 'gps', 'gps', 'csv', 1, 'remote/gps.csv')",
           });
  auto database = openUpgraded();
  expectCurrentSchema(*database);
  // The session went in with phase 'matchingVideo', save state 'saved' and hash 'h'. The upgrade
  // has to end that phase, take back the saved state and drop the hash.
  EXPECT_EQ(rows<std::string>(*database, "SELECT phase || '/' || firebase_save_state || '/' ||"
                                         " coalesce(sync_cloud_hash, 'none') FROM sessions WHERE local_key = 'stuck'"),
            std::vector<std::string>{"complete/notSaved/none"});
  // Laps are ordered by number and then counted from 0: the two out laps (50 and 60) get 0 and 1,
  // so lap 1 moves to ordinal 2 and lap 2 to ordinal 3.
  EXPECT_EQ(rows<std::string>(*database, "SELECT ordinal || ':' || number || ':' || duration_ms FROM session_laps"
                                         " WHERE local_key = 'stuck' ORDER BY ordinal"),
            (std::vector<std::string>{"0:0:50", "1:0:60", "2:1:90", "3:2:91"}));
  // No number repeats in this session, so each ordinal equals its lap number and the count starts
  // at 1, not 0.
  EXPECT_EQ(rows<std::string>(*database, "SELECT ordinal || ':' || number FROM session_laps"
                                         " WHERE local_key = 'plain' ORDER BY ordinal"),
            (std::vector<std::string>{"1:1", "2:2"}));
  // The version 1 table lacked this column, so the 1 comes from the upgrade. The session was built
  // with a pending save state and a stream that has a remote path.
  EXPECT_EQ(rows<std::int64_t>(*database, "SELECT cloud_telemetry_pending_download FROM sessions"
                                          " WHERE local_key = 'plain'"),
            std::vector<std::int64_t>{1});
  EXPECT_EQ(rows<std::string>(*database, "SELECT video_capture_window_json FROM sessions WHERE local_key = 'plain'"),
            std::vector<std::string>{"{}"});
  // An attempt that never stored its version runs every step again and ends the same.
  await(database->close());
  { db::Database(file()).run("PRAGMA user_version = 1"); }
  // The file now has current tables under an old version number, so the steps meet their own
  // results: columns that exist and laps that are already numbered. A step that adds or renumbers
  // blindly would fail or shift the ordinals checked below.
  database = openUpgraded();
  expectCurrentSchema(*database);
  EXPECT_EQ(rows<std::string>(*database, "SELECT ordinal || ':' || number || ':' || duration_ms FROM session_laps"
                                         " WHERE local_key = 'stuck' ORDER BY ordinal"),
            (std::vector<std::string>{"0:0:50", "1:0:60", "2:1:90", "3:2:91"}));
  // The cascade from laps to sessions still holds after the rebuilds.
  await(database->execute("delete", "DELETE FROM sessions WHERE local_key = 'stuck'"));
  // Zero needs two things: the rebuilt laps table still declares the foreign key, and this
  // connection enforces it, which SQLite does not do by default.
  EXPECT_EQ(rows<std::int64_t>(*database, "SELECT count(*) FROM session_laps WHERE local_key = 'stuck'"),
            std::vector<std::int64_t>{0});
}

// Laps already have their current form here. The outbox table exists but lacks its newer columns,
// and its index has the right name with an old definition.
TEST_F(SessionSchemaUpgradeTest, FromVersionTwelveAddsTheOutboxColumnsAndKeepsRows) {
  build(12, {
                olderTable<SessionRow>({"cloud_telemetry_pending_download", "video_alignment_id",
                                        "video_alignment_pending_publish", "video_alignment_footage_id",
                                        "recorded_utc_offset_minutes", "import_fingerprint", "sync_authored_locally",
                                        "notes", "notes_pending_publish"}),
                SessionLapRow::table().createSql(),
                olderTable<TelemetryStreamRow>({"capture_clock", "gps_time_calibration"}),
                SessionScopeRow::table().createSql(),
                DataLayerMetaRow::table().createSql(),
                olderTable<DurableOperationRow>({"dead_lettered_at_ms", "requires_resolution",
                                                 "recovery_attempt_count", "recovery_exhausted_at_ms",
                                                 "recovery_last_error_code", "revision", "scheduling_disposition",
                                                 "recovery_claim_token", "recovery_claim_expires_at_ms"}),
                "CREATE INDEX idx_durable_operations_ready ON durable_operations (next_attempt_at_ms)",
                insertSession("s", 1000),
                "UPDATE sessions SET sync_cloud_hash = 'h'",
            });
  auto database = openUpgraded();
  expectCurrentSchema(*database);
  // The single 'none' shows two things: the hash 'h' was cleared and the row itself survived. A
  // lost row would give an empty list.
  EXPECT_EQ(rows<std::string>(*database, "SELECT coalesce(sync_cloud_hash, 'none') FROM sessions"),
            std::vector<std::string>{"none"});
  // Compares the stored SQL text, because checking the name would also pass for the old index. An
  // upgrade that merely created the index if absent would keep the old definition.
  EXPECT_EQ(rows<std::string>(*database, "SELECT sql FROM sqlite_master WHERE name = 'idx_durable_operations_ready'"),
            std::vector<std::string>{idxDurableOperationsReady().createSql()});
}

// Builds the full current schema and stamps it 24, so the tables need no change and the test is
// about the repair of rows.
TEST_F(SessionSchemaUpgradeTest, FromVersionTwentyFourForgetsHashesOfRecentGpsSessionsWithoutCalibration) {
  std::vector<std::string> statements;
  for (const auto& entity : allSchemaEntities()) statements.push_back(entity.createSql);
  // The first millisecond of the era counts as recent; 'older' starts one millisecond earlier and
  // has to keep its hash.
  const std::int64_t recent = kGpsTimeCalibrationEraStartMs;
  const auto session = [&](const std::string& key, std::int64_t started, const std::string& identity) {
    statements.push_back(insertSession(key, started, ", sync_cloud_hash, device_identity_json",
                                       ", 'h', " + identity));
  };
  // `calibration` is raw SQL, either NULL or a quoted JSON text.
  const auto gps = [&](const std::string& key, const std::string& calibration) {
    statements.push_back("INSERT INTO telemetry_streams (local_key, stream_id, ordinal, device_type, format,"
                         " schema_version, gps_time_calibration) VALUES ('" + key + "', 'gps', 0, 'gps', 'csv', 1, " +
                         calibration + ")");
  };
  // Meets each condition for losing the hash. The sessions after it each change one: the phone's
  // own receiver, a stored calibration, no GPS stream, or a start before the era.
  session("loses", recent, "NULL");
  gps("loses", "NULL");
  session("phone", recent, "'{\"gpsRemoteId\":\"phone_Internal\"}'");
  gps("phone", "NULL");
  session("calibrated", recent, "NULL");
  gps("calibrated", "'{}'");
  session("no-gps", recent, "NULL");
  session("older", recent - 1, "NULL");
  gps("older", "NULL");
  build(24, statements);

  auto database = openUpgraded();
  expectCurrentSchema(*database);
  // Each session went in with hash 'h', so a NULL marks one that the upgrade cleared.
  EXPECT_EQ(rows<std::string>(*database, "SELECT local_key FROM sessions WHERE sync_cloud_hash IS NULL"),
            std::vector<std::string>{"loses"});
}

TEST_F(SessionSchemaUpgradeTest, CameraSessionsMissingTheirListLoseTheirHash) {
  std::vector<std::string> statements;
  for (const auto& entity : allSchemaEntities()) statements.push_back(entity.createSql);
  const std::int64_t era = kMultiCameraEraStartMs;
  // Only an object with a non-empty camera id and no `cameras` key loses its hash. A `cameras` key
  // that holds null counts as present. An array, a NULL and text that is not JSON must be passed
  // over without stopping the upgrade.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"loses", "'{\"cameraRemoteId\":\"c1\"}'"},      {"list", "'{\"cameraRemoteId\":\"c1\",\"cameras\":null}'"},
      {"empty", "'{\"cameraRemoteId\":\"\"}'"},         {"array", "'[1]'"},
      {"null", "NULL"},                                  {"broken", "'{not json'"},
  };
  for (const auto& [key, identity] : cases)
    statements.push_back(insertSession(key, era, ", sync_cloud_hash, device_identity_json", ", 'h', " + identity));
  statements.push_back(insertSession("before", era - 1, ", sync_cloud_hash, device_identity_json",
                                     ", 'h', '{\"cameraRemoteId\":\"c1\"}'"));
  // Version 20 runs the camera repair (21) and not the blanket hash clears (17, 20).
  build(20, statements);
  auto database = openUpgraded();
  expectCurrentSchema(*database);
  // The GPS repair of the last step runs here too, but these sessions have no telemetry stream, so
  // it leaves their hashes alone.
  EXPECT_EQ(rows<std::string>(*database, "SELECT local_key FROM sessions WHERE sync_cloud_hash IS NULL"),
            std::vector<std::string>{"loses"});
}

}  // namespace
}  // namespace quorvane::session
