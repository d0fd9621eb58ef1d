/*
 * Brings an existing sessions.db from one schema version to another by running the numbered steps
 * above the old version in ascending order. Steps add missing columns, rebuild a table, create
 * later tables or repair stored data. Column steps check the table first, so an upgrade that
 * stopped halfway can be repeated. Apart from one column spelled out by hand, added and rebuilt
 * columns take their shape from the current row definitions, not from those of the step's own
 * version. A repair must come after the step that adds the column it reads or writes.
 */
#include "core/features/session/data/db/session_schema_upgrade.h"

#include <map>
#include <string>
#include <vector>

#include "core/features/session/data/db/durable_operation_row.h"
#include "core/features/session/data/db/reclaimable_session_media_row.h"
#include "core/features/session/data/db/session_lap_row.h"
#include "core/features/session/data/db/session_row.h"
#include "core/features/session/data/db/session_schema.h"
#include "core/features/session/data/db/telemetry_stream_row.h"
#include "core/platform/database/transaction.h"
#include "core/platform/json/json_text.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session {
namespace session_schema_upgrade {
namespace {

const AppLogger& migrationLog() { return AppLog::of("session_db_migration"); }

std::vector<std::string> columnNamesOf(SessionDatabaseConnection& c, const std::string& table) {
  std::function<std::string(const db::Statement&)> read = [](const db::Statement& s) {
    return s.text(s.requireColumn("name"));
  };
  return c.query<std::string>("custom", "PRAGMA table_info(" + db::quoteIdentifier(table) + ")", {}, read);
}

bool hasColumn(SessionDatabaseConnection& c, const std::string& table, const std::string& column) {
  for (const auto& name : columnNamesOf(c, table))
    if (name == column) return true;
  return false;
}

void addColumnDefinition(SessionDatabaseConnection& c, const std::string& table, const std::string& column,
                                const std::string& definition) {
  // SQLite refuses to add a column that exists, so without this check a repeated upgrade would
  // fail here.
  if (hasColumn(c, table, column)) {
    migrationLog().info("Skipped a column an earlier upgrade attempt had already added.",
                      {{"table", table}, {"column", column}});
    return;
  }
  c.execute("custom", "ALTER TABLE " + db::quoteIdentifier(table) + " ADD COLUMN " + definition);
}

// Adds one column of Row's current table definition unless the table has it already.
template <typename Row>
void addColumnIfMissing(SessionDatabaseConnection& c, const std::string& column) {
  const auto& table = Row::table();
  const auto& declared = table.columns()[static_cast<std::size_t>(table.requireIndex(column))];
  addColumnDefinition(c, table.name(), column, table.columnDefinition(declared));
}

// Rebuilds a table at its current definition, SQLite's way for changes ALTER TABLE cannot make:
// copy into a new table, drop the old, rename, restore indices and triggers. Columns the old
// table lacks take their defaults; `transformed` maps a column to an expression over the old row.
template <typename Row>
void rebuildTable(SessionDatabaseConnection& c, const std::map<std::string, std::string>& transformed) {
  const auto& table = Row::table();
  db::Database& database = c.database();
  std::function<std::int64_t(const db::Statement&)> firstInt = [](const db::Statement& s) { return s.int64(0); };
  // Reads the present setting so that it is restored rather than switched on for a connection that
  // had it off.
  const auto fk = c.query<std::int64_t>("custom", "PRAGMA foreign_keys", {}, firstInt);
  const bool foreignKeysOn = !fk.empty() && fk.front() != 0;
  // Dropping the old table with foreign keys on would cascade into its child tables.
  if (foreignKeysOn) c.execute("custom", "PRAGMA foreign_keys = OFF");
  try {
    const auto oldColumns = columnNamesOf(c, table.name());
    db::Transaction rebuild(database);
    std::function<std::string(const db::Statement&)> readSql = [](const db::Statement& s) { return s.text(0); };
    // Dropping a table drops its indices and triggers too, so their statements are saved first.
    // Entries with null sql are SQLite's automatic indices, which the new table gets from its own
    // definition.
    const auto attached = c.query<std::string>(
        "select", "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger') AND sql IS NOT NULL",
        {table.name()}, readSql);
    const std::string temporary = table.name() + "_upgrade_new";
    c.execute("custom", "DROP TABLE IF EXISTS " + db::quoteIdentifier(temporary));
    std::string create = table.createSql(false);
    // Changes the first quoted occurrence only, so a column that has the table's name further on
    // keeps it.
    create.replace(create.find(db::quoteIdentifier(table.name())), db::quoteIdentifier(table.name()).size(),
                   db::quoteIdentifier(temporary));
    c.execute("custom", create);
    std::string names;
    std::string values;
    // A column is added to both lists or to neither, so names and values stay paired. An
    // expression wins over copying, even where the old table has the column. Old columns that the
    // current definition lacks are not copied and are gone after the rebuild.
    for (const auto& column : table.columns()) {
      std::string value;
      if (const auto t = transformed.find(column.name); t != transformed.end()) {
        value = t->second;
      } else {
        bool present = false;
        for (const auto& old : oldColumns) present = present || old == column.name;
        if (!present) continue;
        value = db::quoteIdentifier(column.name);
      }
      if (!names.empty()) {
        names += ", ";
        values += ", ";
      }
      names += db::quoteIdentifier(column.name);
      values += value;
    }
    c.execute("custom", "INSERT INTO " + db::quoteIdentifier(temporary) + " (" + names + ") SELECT " + values +
                            " FROM " + db::quoteIdentifier(table.name()));
    c.execute("custom", "DROP TABLE " + db::quoteIdentifier(table.name()));
    c.execute("custom", "ALTER TABLE " + db::quoteIdentifier(temporary) + " RENAME TO " +
                            db::quoteIdentifier(table.name()));
    // Run after the rename, as these statements refer to the table by its final name.
    for (const auto& sql : attached) c.execute("custom", sql);
    rebuild.commit();
  } catch (...) {
    if (foreignKeysOn) c.execute("custom", "PRAGMA foreign_keys = ON");
    throw;
  }
  if (foreignKeysOn) c.execute("custom", "PRAGMA foreign_keys = ON");
}

void repairStuckMatchingVideo(SessionDatabaseConnection& c) {
  const auto changed = c.execute("update",
                                 "UPDATE sessions SET phase = ?, firebase_save_state = ? WHERE phase = ?",
                                 {std::string("complete"), std::string("notSaved"), std::string("matchingVideo")});
  if (changed > 0) {
    migrationLog().info(
        "Rescued sessions stuck in the removed matchingVideo phase; normalised to complete and re-queued for upload.",
        {{"rescuedCount", changed}});
  }
}

// Marks a session that has no saved time, is not notSaved, and has at least one stream with a
// storage path. A stream with a local file but no storage path rules it out: a session with one
// cloud-only stream is marked, but not if a second stream exists only as a local file.
void repairPendingDownload(SessionDatabaseConnection& c) {
  const auto changed = c.execute(
      "update",
      "UPDATE sessions SET cloud_telemetry_pending_download = 1 WHERE firebase_saved_at_ms IS NULL"
      " AND firebase_save_state <> ?"
      " AND EXISTS (SELECT 1 FROM telemetry_streams t WHERE t.local_key = sessions.local_key"
      " AND t.storage_path IS NOT NULL)"
      " AND NOT EXISTS (SELECT 1 FROM telemetry_streams t WHERE t.local_key = sessions.local_key"
      " AND t.local_path IS NOT NULL AND t.storage_path IS NULL)",
      {std::string("notSaved")});
  migrationLog().info("Migrated undownloaded-cloud-telemetry detection to its own column.",
                    {{"pendingDownloadCount", changed}});
}

void repairClearCloudHashes(SessionDatabaseConnection& c, const char* message) {
  const auto changed =
      c.execute("update", "UPDATE sessions SET sync_cloud_hash = NULL WHERE sync_cloud_hash IS NOT NULL");
  if (changed > 0) migrationLog().info(message, {{"clearedCount", changed}});
}

// Out laps are all numbered 0, so a lap's number cannot be its position where numbers repeat;
// there the laps are placed by number, then by the order they were written.
const char* const kLapOrdinalFromNumber =
    "CASE WHEN EXISTS (SELECT 1 FROM session_laps o WHERE o.local_key = session_laps.local_key"
    " GROUP BY o.number HAVING count(*) > 1)"
    " THEN (SELECT count(*) FROM session_laps o WHERE o.local_key = session_laps.local_key"
    " AND (o.number < session_laps.number OR (o.number = session_laps.number AND o.rowid < session_laps.rowid)))"
" ELSE number END";

}  // namespace
}  // namespace session_schema_upgrade

// Clears the hash of sessions started at or after kMultiCameraEraStartMs whose device identity
// names a camera but has no cameras member. The candidates are read into a list first, so the
// updates do not run against an open cursor.
std::int64_t forgetCloudHashesOfRowsMissingCameras(SessionDatabaseConnection& c) {
  using namespace session_schema_upgrade;
  struct Candidate {
    std::string key;
    std::optional<std::string> identity;
  };
  std::function<Candidate(const db::Statement&)> read = [](const db::Statement& s) {
    return Candidate{s.text(0), s.isNull(1) ? std::nullopt : std::optional<std::string>(s.text(1))};
  };
  const auto rows = c.select<Candidate>(
      "SELECT local_key, device_identity_json FROM sessions WHERE sync_cloud_hash IS NOT NULL AND started_at_ms >= ?",
      {kMultiCameraEraStartMs}, read);
  std::int64_t total = 0;
  for (const auto& row : rows) {
    const auto parsed = parseJsonText(row.identity ? *row.identity : std::string("{}"));
    if (!parsed || !parsed->is_object()) continue;
    if (!jsonNonEmptyText(jsonMemberOrNull(*parsed, "cameraRemoteId"))) continue;
    // Presence is what counts: a cameras member of any value, null included, keeps the hash.
    if (parsed->contains("cameras")) continue;
    total += c.execute("update", "UPDATE sessions SET sync_cloud_hash = NULL WHERE local_key = ?", {row.key});
  }
  return total;
}

// Does its work in one statement. The null test on the identity is needed because NULL NOT LIKE
// yields null, which would leave such rows out. The pattern has no space after the colon, so it
// matches the compact form in which the mapper stores this JSON.
std::int64_t forgetCloudHashesOfRowsMissingGpsTimeCalibration(SessionDatabaseConnection& c) {
  using namespace session_schema_upgrade;
  return c.execute("update",
                   "UPDATE sessions SET sync_cloud_hash = NULL WHERE sync_cloud_hash IS NOT NULL"
                   " AND started_at_ms >= ?"
                   " AND (device_identity_json IS NULL OR device_identity_json NOT LIKE ?)"
                   " AND EXISTS (SELECT 1 FROM telemetry_streams t WHERE t.local_key = sessions.local_key"
                   " AND t.stream_id = 'gps' AND t.gps_time_calibration IS NULL)",
                   {kGpsTimeCalibrationEraStartMs, std::string("%\"gpsRemoteId\":\"PHONE_INTERNAL\"%")});
}

void upgradeSessionSchema(SessionDatabaseConnection& c, int from, int to) {
  using namespace session_schema_upgrade;
  // A step runs when it is above the old version and, from step 5 on, not above the target. From
  // 12 to 20, steps 13 to 20 pass and 21 does not; steps 2 to 4 ignore the target.
  const auto runs = [from, to](int step) { return from < step && (step < 5 || to >= step); };
  if (runs(2)) addColumnIfMissing<TelemetryStreamRow>(c, "ordinal");
  if (runs(3)) {
    addColumnIfMissing<SessionRow>(c, "best_eligible_lap_ms");
    addColumnIfMissing<SessionLapRow>(c, "missed_sectors_json");
  }
  if (runs(4)) repairStuckMatchingVideo(c);
  if (runs(5)) {
    addColumnDefinition(c, "sessions", "video_capture_windows_json", "\"video_capture_windows_json\" TEXT NULL");
    // Wraps the single window in an array by text: {"a":1} becomes [{"a":1}].
    c.execute("update",
              "UPDATE sessions SET video_capture_windows_json = '[' || video_capture_window_json || ']'"
              " WHERE video_capture_window_json IS NOT NULL");
  }
  // Numbers 0, 1, 2, 0 in written order contain a repeat, so the laps get ordinals 0, 2, 3, 1.
  // Numbers 1, 2, 3 do not repeat and are kept as ordinals.
  if (runs(6)) rebuildTable<SessionLapRow>(c, {{"ordinal", kLapOrdinalFromNumber}});
  // Stores older than 7 get the current set of session columns here, which is why many later
  // session steps ask for from >= 7.
  if (runs(7)) rebuildTable<SessionRow>(c, {});
  if (from == 7 && to >= 8) addColumnIfMissing<SessionRow>(c, "audio_slates_json");
  if (from >= 7 && runs(9)) addColumnIfMissing<SessionRow>(c, "import_source");
  if (from >= 7 && runs(10)) addColumnIfMissing<SessionRow>(c, "vehicle_type");
  if (from >= 7 && runs(11)) addColumnIfMissing<SessionRow>(c, "gps_sample_rate_resolved");
  if (runs(12)) {
    c.execute("custom", DurableOperationRow::table().createSql(true));
    c.execute("custom", idxDurableOperationsReady().createSql(true));
  }
  // Applies to a store at exactly 12: a lower one has just had the table created at its current
  // definition by step 12.
  if (from == 12 && to >= 13) {
    for (const char* column : {"dead_lettered_at_ms", "requires_resolution", "recovery_attempt_count",
                               "recovery_exhausted_at_ms", "recovery_last_error_code", "revision",
                               "scheduling_disposition", "recovery_claim_token", "recovery_claim_expires_at_ms"}) {
      addColumnIfMissing<DurableOperationRow>(c, column);
    }
    // The index is dropped and created again after the columns, since it covers
    // dead_lettered_at_ms, which has to exist by then.
    c.execute("custom", "DROP INDEX IF EXISTS " + db::quoteIdentifier(idxDurableOperationsReady().name));
    c.execute("custom", idxDurableOperationsReady().createSql(false));
  }
  if (runs(14)) {
    if (from >= 7) addColumnIfMissing<SessionRow>(c, "cloud_telemetry_pending_download");
    repairPendingDownload(c);
  }
  if (runs(15)) c.execute("custom", ReclaimableSessionMediaRow::table().createSql(true));
  if (runs(16)) addColumnIfMissing<TelemetryStreamRow>(c, "capture_clock");
  if (runs(17)) {
    repairClearCloudHashes(c, "Cleared stored cloud summary hashes so upgraded decoders re-read each session document once.");
  }
  if (from >= 7 && runs(18)) {
    addColumnIfMissing<SessionRow>(c, "video_alignment_id");
    addColumnIfMissing<SessionRow>(c, "video_alignment_pending_publish");
  }
  if (from >= 7 && runs(19)) addColumnIfMissing<SessionRow>(c, "video_alignment_footage_id");
  if (runs(20)) {
    if (from >= 7) addColumnIfMissing<SessionRow>(c, "recorded_utc_offset_minutes");
    repairClearCloudHashes(
        c, "Cleared stored cloud summary hashes so each session document is re-read once for its recorded time zone.");
  }
  if (runs(21)) {
    const auto cleared = forgetCloudHashesOfRowsMissingCameras(c);
    if (cleared > 0) {
      migrationLog().info(
          "Cleared stored cloud summary hashes of camera sessions so an upgraded store re-reads any second camera it "
          "dropped.",
          {{"clearedCount", cleared}});
    }
  }
  if (from >= 7 && runs(22)) {
    addColumnIfMissing<SessionRow>(c, "import_fingerprint");
    addColumnIfMissing<SessionRow>(c, "sync_authored_locally");
  }
  if (from >= 7 && runs(23)) {
    addColumnIfMissing<SessionRow>(c, "notes");
    addColumnIfMissing<SessionRow>(c, "notes_pending_publish");
  }
  if (runs(24)) {
    addColumnIfMissing<TelemetryStreamRow>(c, "gps_time_calibration");
    // Asks again for the columns of step 23; a store that has them is left unchanged.
    addColumnIfMissing<SessionRow>(c, "notes");
    addColumnIfMissing<SessionRow>(c, "notes_pending_publish");
  }
  if (runs(25)) {
    addColumnIfMissing<SessionRow>(c, "notes");
    addColumnIfMissing<SessionRow>(c, "notes_pending_publish");
    // Runs after step 24 has added gps_time_calibration, which this query tests.
    const auto cleared = forgetCloudHashesOfRowsMissingGpsTimeCalibration(c);
    if (cleared > 0) {
      migrationLog().info(
          "Cleared stored cloud summary hashes of recent GPS sessions so an upgraded store re-reads any GPS time "
          "calibration it dropped.",
          {{"clearedCount", cleared}});
    }
  }
}

}  // namespace quorvane::session
