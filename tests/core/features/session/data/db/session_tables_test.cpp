/*
 * Exercises the session database against a real SQLite file in a temporary home and checks that
 * row types, companions and schema agree. A companion holds the columns a caller has set; the
 * write check compares them with the table's column list and throws InvalidDataException on a
 * mismatch. Values that pass go on to SQLite, whose own constraints surface as SqliteException.
 * Sessions must be inserted before their laps and streams, which refer to them by local key.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "core/features/session/data/db/session_database.h"
#include "core/platform/database/invalid_data_exception.h"
#include "core/platform/database/sqlite_exception.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::session {
namespace {

using db::InvalidDataException;
using db::SqliteException;
using testing::await;
using testing::TempHome;

// Sets the fourteen columns an insert must supply and leaves the rest out. Tests start from this
// valid row and change one thing, so a refusal can be traced to that change.
SessionsCompanion minimalSession(const std::string& localKey, const std::string& sessionId) {
  SessionsCompanion values;
  values.set(&SessionRow::localKey, localKey)
      .set(&SessionRow::sessionId, sessionId)
      .set(&SessionRow::carId, "car")
      .set(&SessionRow::trackId, "track")
      .set(&SessionRow::startedAtMs, std::int64_t{1'700'000'000'000})
      .set(&SessionRow::stoppedAtMs, std::int64_t{1'700'000'600'000})
      .set(&SessionRow::phase, "complete")
      .set(&SessionRow::firebaseSaveState, "notSaved")
      .set(&SessionRow::carName, "Car")
      .set(&SessionRow::trackName, "Track")
      .set(&SessionRow::weatherCondition, "dry")
      .set(&SessionRow::carMaxRpm, std::int64_t{7000})
      .set(&SessionRow::forwardGearCount, std::int64_t{6})
      .set(&SessionRow::telemetrySampleCount, std::int64_t{0});
  return values;
}

// Laps follow each other without a gap, 90 seconds apiece: ordinal 2 gives number 3, from 180000
// to 270000 ms. The ordinal counts from 0, the number from 1.
SessionLapsCompanion lap(const std::string& localKey, std::int64_t ordinal) {
  SessionLapsCompanion values;
  values.set(&SessionLapRow::localKey, localKey)
      .set(&SessionLapRow::ordinal, ordinal)
      .set(&SessionLapRow::number, ordinal + 1)
      .set(&SessionLapRow::startedAtMs, ordinal * 90'000)
      .set(&SessionLapRow::endedAtMs, ordinal * 90'000 + 90'000)
      .set(&SessionLapRow::durationMs, std::int64_t{90'000})
      .set(&SessionLapRow::type, "timed");
  return values;
}

TelemetryStreamsCompanion stream(const std::string& localKey, const std::string& streamId) {
  TelemetryStreamsCompanion values;
  values.set(&TelemetryStreamRow::localKey, localKey)
      .set(&TelemetryStreamRow::streamId, streamId)
      .set(&TelemetryStreamRow::deviceType, "phone")
      .set(&TelemetryStreamRow::format, "csv")
      .set(&TelemetryStreamRow::schemaVersion, std::int64_t{1});
  return values;
}

SessionDatabase::Options quietOptions() {
  SessionDatabase::Options options;
  SessionDatabaseLogSink quiet;
  // Reports each level as enabled while write drops the entry, so code behind an enabled check
  // still runs, without output.
  quiet.isEnabled = [](LogLevel) { return true; };
  quiet.verbosityIsTrace = [] { return false; };
  quiet.write = [](LogLevel, std::string_view, const nlohmann::ordered_json&) {};
  options.log = quiet;
  options.sqlLog = quiet;
  return options;
}

class SessionTablesTest : public ::testing::Test {
 protected:
  void TearDown() override { await(database->close()); }

  // The argument is the SQL tail, such as a WHERE or ORDER BY clause. SQLite promises no row order
  // without ORDER BY, so tests that expect several rows pass one.
  template <typename Row>
  std::vector<Row> rows(const std::string& rest = {}) {
    return await(database->selectRows<Row>(rest));
  }
  template <typename Row>
  std::int64_t insert(const db::Companion<Row>& values, db::InsertMode mode = db::InsertMode::Plain) {
    return await(database->insert(values, mode));
  }
  // Returns 0 when the action succeeds. The numbers compared are SQLite's extended result codes:
  // 275 for CHECK, 787 for a foreign key, 1555 for a primary key and 2067 for another unique key.
  // Just SqliteException is caught, so a different exception leaves the helper and fails the test.
  int sqliteCodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const SqliteException& e) {
      return e.code();
    }
    return 0;
  }

  // Must stay declared before database: members are initialised in declaration order and the
  // database path is built from this folder. Destruction runs the other way round.
  TempHome home;
  std::shared_ptr<SessionDatabase> database = SessionDatabase::open(home.path() / "sessions.db", quietOptions());
};

TEST_F(SessionTablesTest, TheWriteCheckNamesEveryOffendingFieldBeforeAnySqlRuns) {
  struct Case {
    const char* name;
    SessionsCompanion values;
    bool isInsert;
    std::vector<std::string> problems;
  };
  // setColumn takes the SQL name and a raw value, which lets a case put null in sync_pending or
  // text in lap_count. The expected messages use the field name instead, so sync_pending is
  // reported as syncPending.
  auto withoutPhase = minimalSession("k", "s").unset(&SessionRow::phase);
  auto nullSyncPending = minimalSession("k", "s").setColumn("sync_pending", db::SqlNull{});
  auto nullCarAndWrongType =
      minimalSession("k", "s").setColumn("car_id", db::SqlNull{}).setColumn("lap_count", std::string("3"));
  // Problems are compared as an ordered list, so the check must go on after the first one and keep
  // a stable order. An update may leave out a required column, since the stored value stays, but
  // may not set it to null.
  const std::vector<Case> cases = {
      {"insert without phase", withoutPhase, true, {"phase: required and missing"}},
      {"empty insert",
       SessionsCompanion(),
       true,
       {"localKey: required and missing", "sessionId: required and missing", "carId: required and missing",
        "trackId: required and missing", "startedAtMs: required and missing", "stoppedAtMs: required and missing",
        "phase: required and missing", "firebaseSaveState: required and missing", "carName: required and missing",
        "trackName: required and missing", "weatherCondition: required and missing", "carMaxRpm: required and missing",
        "forwardGearCount: required and missing", "telemetrySampleCount: required and missing"}},
      {"null for a column with a default", nullSyncPending, true, {"syncPending: does not accept null"}},
      {"null and a wrong type",
       nullCarAndWrongType,
       true,
       {"carId: does not accept null", "lapCount: expects INTEGER, got text"}},
      {"update without phase", SessionsCompanion().set(&SessionRow::notes, std::string("n")), false, {}},
      {"null on update", SessionsCompanion().setColumn("phase", db::SqlNull{}), false, {"phase: does not accept null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SessionRow::table().problems(c.values, c.isInsert), c.problems);
  }

  try {
    insert(withoutPhase);
    FAIL() << "no error";
  } catch (const InvalidDataException& e) {
    EXPECT_EQ(e.problems(), std::vector<std::string>{"phase: required and missing"});
    // rfind with start 0 can match at the first position alone, which makes this a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("InvalidDataException: ", 0), 0u);
  }
  EXPECT_THROW(insert(nullSyncPending), InvalidDataException);
  EXPECT_TRUE(rows<SessionRow>().empty());

  // The required counts of the other two session tables.
  auto required = [](const auto& table) {
    int count = 0;
    for (const auto& column : table.columns()) count += column.requiredOnInsert() ? 1 : 0;
    return count;
  };
  // These are the counts that minimalSession, lap and stream fill. When a column becomes required,
  // its helper must set it too, or inserts built from that helper are refused before SQLite sees
  // them.
  EXPECT_EQ(required(SessionRow::table()), 14);
  EXPECT_EQ(required(SessionLapRow::table()), 7);
  EXPECT_EQ(required(TelemetryStreamRow::table()), 5);
}

TEST_F(SessionTablesTest, LeftOutColumnsTakeTheirSqlDefaults) {
  insert(minimalSession("k", "s"));
  insert(stream("k", "gps"));
  insert(stream("k", "obd"));
  const auto sessions = rows<SessionRow>();
  ASSERT_EQ(sessions.size(), 1u);
  // Left-out columns with an SQL default read back as 0, false or an empty JSON list, while the
  // nullable owner and sample rate flag read back as no value. For that flag, unknown is thus
  // distinct from false.
  EXPECT_EQ(sessions[0].syncRevision, 0);
  EXPECT_FALSE(sessions[0].syncPending);
  EXPECT_EQ(sessions[0].videoTelemetryOffsetMs, 0);
  EXPECT_FALSE(sessions[0].videoAlignmentPendingPublish);
  EXPECT_EQ(sessions[0].dataQualityIssuesJson, "[]");
  EXPECT_EQ(sessions[0].ownerUid, std::nullopt);
  EXPECT_EQ(sessions[0].gpsSampleRateResolved, std::nullopt);
  // Sorting by stream id puts gps before obd. Both carry ordinal 0, so the ordinal need not be
  // unique within a session.
  const auto streams = rows<TelemetryStreamRow>("ORDER BY stream_id");
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].ordinal, 0);
  EXPECT_EQ(streams[1].ordinal, 0);
}

TEST_F(SessionTablesTest, KeysChecksAndForeignKeysAreEnforcedBySqlite) {
  // The unique key covers owner and session id together, so the owner is set here. The next insert
  // has a new local key, which leaves that pair as its one conflict.
  insert(minimalSession("a", "s1").set(&SessionRow::ownerUid, std::string("u")));
  // Same owner and session id: unique key. Null owners are distinct.
  EXPECT_EQ(sqliteCodeOf([&] { insert(minimalSession("b", "s1").set(&SessionRow::ownerUid, std::string("u"))); }),
            2067);
  insert(minimalSession("c", "s2"));
  insert(minimalSession("d", "s2"));
  // The session id is new and the owner is null, so the repeated local key is the sole cause and
  // the primary key code is expected.
  EXPECT_EQ(sqliteCodeOf([&] { insert(minimalSession("a", "other")); }), 1555);

  insert(lap("a", 0));
  EXPECT_EQ(sqliteCodeOf([&] { insert(lap("a", 0)); }), 1555);
  insert(lap("c", 0));
  insert(stream("a", "gps"));
  insert(stream("c", "gps"));
  EXPECT_EQ(sqliteCodeOf([&] { insert(stream("a", "gps")); }), 1555);
  // No session has this local key. SQLite can run with foreign keys switched off, so these two
  // failures also show that enforcement is on for this connection.
  EXPECT_EQ(sqliteCodeOf([&] { insert(lap("nobody", 0)); }), 787);
  EXPECT_EQ(sqliteCodeOf([&] { insert(stream("nobody", "gps")); }), 787);

  for (const char* column : {"video_alignment_pending_publish", "sync_pending", "gps_sample_rate_resolved",
                             "cloud_telemetry_pending_download", "sync_authored_locally", "notes_pending_publish"}) {
    SCOPED_TRACE(column);
    // The value 2 is an integer and passes the write check, so the column's CHECK is what refuses
    // it. Key x can be used in each round because a failed insert stores nothing.
    EXPECT_EQ(sqliteCodeOf([&] { insert(minimalSession("x", "x").setColumn(column, std::int64_t{2})); }), 275);
  }
  for (const char* column : {"gps_sample_rate_resolved", "cloud_telemetry_pending_download", "sync_authored_locally",
                             "notes_pending_publish"}) {
    // These inserts succeed and stay, so each round needs its own key. Null gets through because a
    // CHECK refuses a row just when its expression is false, and a comparison with null yields
    // null.
    const std::string key = std::string("null-") + column;
    insert(minimalSession(key, key).setColumn(column, db::SqlNull{}));
  }
  EXPECT_EQ(sqliteCodeOf([&] {
              insert(DurableOperationsCompanion::insert("op2", "k", "d", 1, "{}", "p", 0, 0)
                         .setColumn("requires_resolution", std::int64_t{2}));
            }),
            275);
}

TEST_F(SessionTablesTest, DeletingASessionCascadesToItsLapsAndStreams) {
  insert(minimalSession("a", "s1"));
  insert(minimalSession("b", "s2"));
  for (int i = 0; i < 3; ++i) insert(lap("a", i));
  insert(lap("b", 0));
  insert(stream("a", "gps"));
  insert(stream("b", "gps"));
  // The count covers the session row alone. SQLite leaves out rows removed by a foreign key
  // cascade, so the result is 1 although three laps and a stream go too.
  EXPECT_EQ(await(database->deleteWhere<SessionRow>("local_key = ?", {std::string("a")})), 1);
  const auto laps = rows<SessionLapRow>();
  ASSERT_EQ(laps.size(), 1u);
  EXPECT_EQ(laps[0].localKey, "b");
  const auto streams = rows<TelemetryStreamRow>();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].localKey, "b");
}

TEST_F(SessionTablesTest, AWholeRowWrittenAndReadBackIsEqualWithTheSameHash) {
  SessionRow row;
  row.localKey = "key";
  row.sessionId = "id";
  row.ownerUid = "owner";
  row.carId = "car";
  row.trackId = "track";
  row.layoutId = "layout";
  row.startedAtMs = -5;  // before 1970
  // The largest 64-bit value would come back changed if it passed through a double or a 32-bit
  // integer.
  row.stoppedAtMs = std::numeric_limits<std::int64_t>::max();
  row.recordedUtcOffsetMinutes = -330;
  row.phase = "complete";
  row.bestLapMs = 88'123;
  row.firebaseSaveState = "saved";
  row.carName = "Caf\xC3\xA9 \"racer\"";
  row.trackName = "Track";
  row.weatherCondition = "wet";
  row.carMaxRpm = 9000;
  row.forwardGearCount = 5;
  row.telemetrySampleCount = 123;
  row.videoAlignmentPendingPublish = true;
  row.dataQualityIssuesJson = R"(["gap"])";
  row.gpsSampleRateResolved = false;
  row.syncRevision = 3;
  row.syncPending = true;
  row.notes = "";
  insert(SessionRow::table().wholeRow(row));
  const auto read = rows<SessionRow>();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], row);
  EXPECT_EQ(std::hash<SessionRow>{}(read[0]), std::hash<SessionRow>{}(row));
  SessionRow other = row;
  other.notes = std::nullopt;
  EXPECT_NE(other, row);
  // Unequal rows may share a hash in general. This pair is expected not to, so the hash has to
  // tell an empty text from an absent one.
  EXPECT_NE(std::hash<SessionRow>{}(other), std::hash<SessionRow>{}(row));
}

TEST_F(SessionTablesTest, RowsHaveTextJsonAndColumnMapForms) {
  DataLayerMetaRow meta{"migratedVersion", std::nullopt};
  EXPECT_EQ(meta.toString(), "DataLayerMetaRow(key: migratedVersion, value: null)");
  EXPECT_EQ(meta.toJson().dump(), R"({"key":"migratedVersion","value":null})");
  // The column map drops a column without a value, whereas the JSON form keeps it as null. A
  // reader of the map must take an absent column as null.
  EXPECT_TRUE(DataLayerMetaRow::table().columnMap(meta) ==
              (std::vector<std::pair<std::string, db::SqlValue>>{{"key", std::string("migratedVersion")}}));

  SessionLapRow lapRow{"k", 0, 1, 0, 90'000, 90'000, "timed", "[2]"};
  EXPECT_EQ(lapRow.toString(),
            "SessionLapRow(localKey: k, ordinal: 0, number: 1, startedAtMs: 0, endedAtMs: 90000, durationMs: 90000, "
            "type: timed, missedSectorsJson: [2])");
  DurableOperationRow op;
  op.id = "op";
  op.requiresResolution = true;
  EXPECT_EQ(op.toJson()["requiresResolution"], true);
  EXPECT_EQ(op.toJson()["lastAttemptAtMs"], nullptr);
  std::unordered_set<DurableOperationRow> set{op, op};
  EXPECT_EQ(set.size(), 1u);
}

TEST_F(SessionTablesTest, ADurableOperationFromItsEightValuesTakesEveryDefault) {
  const auto values = DurableOperationsCompanion::insert("op-1", "session.delete", "key-1", 1, R"({"a":1})",
                                                         "remote_pending", 1000, 1000);
  insert(values);
  const auto ops = rows<DurableOperationRow>();
  ASSERT_EQ(ops.size(), 1u);
  // Starts from the C++ member defaults and sets the eight supplied values. Equality with the
  // stored row shows that those defaults agree with what SQLite fills in for the columns left out.
  DurableOperationRow expected;
  expected.id = "op-1";
  expected.kind = "session.delete";
  expected.deduplicationKey = "key-1";
  expected.payloadVersion = 1;
  expected.payloadJson = R"({"a":1})";
  expected.phase = "remote_pending";
  expected.createdAtMs = 1000;
  expected.updatedAtMs = 1000;
  EXPECT_EQ(ops[0], expected);

  // Same key under the same kind conflicts; under another kind it does not.
  EXPECT_EQ(sqliteCodeOf([&] {
              insert(DurableOperationsCompanion::insert("op-2", "session.delete", "key-1", 1, "{}", "p", 1, 1));
            }),
            2067);
  insert(DurableOperationsCompanion::insert("op-3", "session.video.offset.reconcile", "key-1", 1, "{}", "p", 1, 1));

  // Without phase: refused on insert, accepted on update (phase unchanged).
  auto withoutPhase = DurableOperationsCompanion::insert("op-4", "k", "d", 1, "{}", "p", 1, 1);
  withoutPhase.unset(&DurableOperationRow::phase);
  EXPECT_THROW(insert(withoutPhase), InvalidDataException);
  // An update writes the columns that are set and leaves the others as stored, so a single field
  // is enough here.
  DurableOperationsCompanion bump;
  bump.set(&DurableOperationRow::attemptCount, std::int64_t{1});
  EXPECT_EQ(await(database->update(db::Companion<DurableOperationRow>(bump), "id = ?", {std::string("op-1")})), 1);
  const auto updated = rows<DurableOperationRow>("WHERE id = 'op-1'");
  EXPECT_EQ(updated.at(0).phase, "remote_pending");
  EXPECT_EQ(updated.at(0).attemptCount, 1);
}

TEST_F(SessionTablesTest, MetaAndMediaUpsertsReplaceAndScopesKeepTheLastHash) {
  insert(DataLayerMetaCompanion()
             .set(&DataLayerMetaRow::key, "activeUserId")
             .set(&DataLayerMetaRow::value, std::optional<std::string>()),
         db::InsertMode::UpsertOnPrimaryKey);
  insert(DataLayerMetaCompanion()
             .set(&DataLayerMetaRow::key, "activeUserId")
             .set(&DataLayerMetaRow::value, std::optional<std::string>("u1")),
         db::InsertMode::UpsertOnPrimaryKey);
  EXPECT_EQ(rows<DataLayerMetaRow>(), (std::vector<DataLayerMetaRow>{{"activeUserId", "u1"}}));

  insert(ReclaimableSessionMediaCompanion::insert("k", 10, std::nullopt, std::nullopt, "reclaimed_media/k"),
         db::InsertMode::UpsertOnPrimaryKey);
  insert(ReclaimableSessionMediaCompanion::insert("k", 20, "owner", "sid", "reclaimed_media/k"),
         db::InsertMode::UpsertOnPrimaryKey);
  // The row's fields come in a different order from the arguments of insert: the time is second
  // there and last here. The upsert also overwrites the owner and session id, which were null
  // after the first write.
  EXPECT_EQ(rows<ReclaimableSessionMediaRow>(),
            (std::vector<ReclaimableSessionMediaRow>{{"k", "owner", "sid", "reclaimed_media/k", 20}}));

  for (const auto* hash : {"h1", "h2"}) {
    insert(SessionScopesCompanion()
               .set(&SessionScopeRow::ownerUid, "u")
               .set(&SessionScopeRow::scopeKey, "tracks")
               .set(&SessionScopeRow::scopeHash, hash),
           db::InsertMode::OrReplace);
  }
  insert(SessionScopesCompanion()
             .set(&SessionScopeRow::ownerUid, "u")
             .set(&SessionScopeRow::scopeKey, "cars")
             .set(&SessionScopeRow::scopeHash, "h3"));
  EXPECT_EQ(rows<SessionScopeRow>("ORDER BY scope_key"),
            (std::vector<SessionScopeRow>{{"u", "cars", "h3"}, {"u", "tracks", "h2"}}));
}

TEST_F(SessionTablesTest, TheRowReaderFindsPrefixedColumnsAndRefusesNullInANotNullColumn) {
  insert(minimalSession("a", "s"));
  insert(lap("a", 0));
  // Aliases each lap column with the prefix the reader is given, for example l.ordinal AS
  // "l.ordinal", so that names found in both tables, such as local_key, stay apart. The comma
  // after the last lap column is followed by s.car_name.
  std::string sql = "SELECT ";
  for (const auto& column : SessionLapRow::table().columns())
    sql += "l." + column.name + " AS \"l." + column.name + "\", ";
  sql += "s.car_name FROM session_laps l JOIN sessions s USING (local_key)";
  std::function<SessionLapRow(const db::Statement&)> read = [](const db::Statement& s) {
    return SessionLapRow::table().read(s, "l");
  };
  const auto laps = await(database->select<SessionLapRow>(sql, {}, read));
  ASSERT_EQ(laps.size(), 1u);
  EXPECT_EQ(laps[0].durationMs, 90'000);

  std::function<SessionScopeRow(const db::Statement&)> readScope = [](const db::Statement& s) {
    return SessionScopeRow::table().read(s);
  };
  // The select uses literals and no table, so no NOT NULL constraint can step in and the reader
  // itself must refuse the null.
  EXPECT_THROW(await(database->select<SessionScopeRow>("SELECT 'u' AS owner_uid, NULL AS scope_key, 'h' AS scope_hash",
                                                       {}, readScope)),
               InvalidDataException);
}

}  // namespace
}  // namespace quorvane::session
