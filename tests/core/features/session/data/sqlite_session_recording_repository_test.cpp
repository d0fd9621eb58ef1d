/*
 * Exercises the SQLite session store and the row mapper that turns summaries into rows and back.
 * The repository tests use a database file and a session folder in a temporary home and drive each
 * asynchronous call to its end with await; some change rows with raw SQL to set up states that a
 * save alone would not give. The mapper tests need no database: they fill row structs by hand and
 * check what is decoded, or encode a summary and inspect the column slots. A common sample session
 * feeds the repository tests, which count on its four laps and two streams.
 */
#include "core/features/session/data/sqlite_session_recording_repository.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/features/session/data/db/session_row_mapper.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/platform/json/json_text.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::session {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;
using quorvane::testing::TempHome;

// Laps start at number × 100,000 ms, so lap 1 with a duration of 80,000 runs from 100,000 to
// 180,000. Durations under 100,000 keep consecutive laps from overlapping.
SessionLapSummary lapOf(std::int64_t number, std::int64_t duration, SessionLapType type = SessionLapType::timed) {
  SessionLapSummary lap;
  lap.number = number;
  lap.startedAtMs = number * 100'000;
  lap.endedAtMs = lap.startedAtMs + duration;
  lap.durationMs = duration;
  lap.type = type;
  return lap;
}

// The storage key becomes "local-" plus the id, and gpsDataPath names the folder of that same key.
// Tests that look a session up, edit it with SQL or check its files rely on this pattern, so a
// change here has to be carried into their literal keys.
SessionRecordingSummary sampleSummary(const std::string& id) {
  SessionRecordingSummary s;
  s.id = id;
  s.localKey = "local-" + id;
  s.carId = "car";
  s.carName = "Car";
  s.trackId = "track";
  s.trackName = "Track";
  s.layoutId = "gp";
  s.layoutName = "GP";
  s.weatherCondition = "dry";
  s.startedAt = DateTime::local(2026, 8, 1, 10, 0, 0);
  s.stoppedAt = DateTime::local(2026, 8, 1, 10, 30, 0);
  // The offset ties the wall-clock start to an instant, which puts the 08:00:01Z audio slate below
  // one second after it.
  s.recordedUtcOffsetMinutes = 120;
  s.telemetrySampleCount = 42;
  s.cameraName = "Front";
  s.cameraRemoteId = "cam-1";
  s.cameras = {{"Front", "cam-1", std::nullopt}, {"Rear", "cam-2", std::string("action")}};
  s.gpsName = "Logger";
  s.gpsRemoteId = "gps-1";
  s.gpsMountYawDegrees = 1.5;
  s.gpsMountAxisSignFactor = -1;
  s.gpsImuLongitudinalDistrusted = true;
  s.gpsDataPath = "sessions/local-" + id + "/gps.csv";
  s.gpsFileSizeBytes = 1234;
  s.gpsSampleRateResolved = true;
  s.audioSlates = {{"start", DateTime::utc(2026, 8, 1, 8, 0, 1)}};
  s.dataQualityIssues = {"gps-gap"};
  s.firebaseSaveState = SessionFirebaseSaveState::saved;
  s.firebaseSavedAt = DateTime::utc(2026, 8, 1, 9, 0, 0);
  s.videoTelemetryOffsetMs = 250;
  s.notes = "Good run";
  s.notesPendingPublish = true;
  SessionLapSummary out = lapOf(0, 90'000, SessionLapType::out);
  SessionLapSummary fast = lapOf(1, 80'000);
  // Set by hand to agree with SessionRowMapper::decodeLaps, which marks the fastest timed lap
  // itself: 80,000 ms beats 81,000. With the mark on another lap, a loaded session would not equal
  // the saved one.
  fast.isBest = true;
  // A list that is present but empty, unlike the out and in laps, which leave this optional field
  // untouched, and the slow lap, which names index 2. The round trip therefore meets the different
  // forms.
  fast.missedSectorIndexes = std::vector<std::int64_t>{};
  SessionLapSummary slow = lapOf(2, 81'000);
  slow.missedSectorIndexes = std::vector<std::int64_t>{2};
  s.laps = {out, fast, slow, lapOf(3, 95'000, SessionLapType::inLap)};
  // Counts the two timed laps, not the four entries in laps. The lap_count column is expected to
  // hold this 2.
  s.lapCount = 2;
  SessionTelemetryStreamSummary gps;
  gps.streamId = "gps";
  gps.deviceType = "gps";
  gps.format = "csv";
  gps.localPath = s.gpsDataPath;
  gps.sampleCount = 10;
  gps.gearSource = SessionGearSource::synthetic;
  gps.captureClock = SessionCaptureClock::device;
  GpsTimeCalibration calibration;
  calibration.startedAtAheadOfUtcMs = 12;
  calibration.uncertaintyMs = 3;
  gps.gpsTimeCalibration = calibration;
  gps.uploadedAt = DateTime::utc(2026, 8, 1, 9, 1, 0);
  SessionTelemetryStreamSummary obd;
  obd.streamId = "obd";
  obd.deviceType = "obd";
  obd.format = "csv";
  s.telemetryStreams = {gps, obd};
  return s;
}

// Every field a stored summary keeps: the JSON record plus the fields only this machine keeps.
void expectSameSession(const SessionRecordingSummary& a, const SessionRecordingSummary& b) {
  // Comparing the compact JSON text covers whatever the codec writes in one step, and a mismatch
  // prints both records whole.
  EXPECT_EQ(jsonCompactText(SessionRecordingCodec::encodeSession(a)),
            jsonCompactText(SessionRecordingCodec::encodeSession(b)));
  EXPECT_EQ(a.storageKey(), b.storageKey());
  EXPECT_EQ(a.laps, b.laps);
  EXPECT_EQ(a.telemetryStreams, b.telemetryStreams);
  EXPECT_EQ(a.startedAt, b.startedAt);
  EXPECT_EQ(a.cameras, b.cameras);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(a.notesPendingPublish, b.notesPendingPublish);
  EXPECT_EQ(a.gpsMountYawDegrees, b.gpsMountYawDegrees);
  EXPECT_EQ(a.cloudTelemetryPendingDownload, b.cloudTelemetryPendingDownload);
  EXPECT_EQ(a.videoAlignmentPendingPublish, b.videoAlignmentPendingPublish);
}

// Gives each test its own database and session folder. The database and the file repository are
// handed to the SQLite repository and also kept here, so that tests can run SQL or write sample
// files without going through it.
class SqliteSessionRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = home.path() / "store";
    db = SessionDatabase::open(home.path() / "sessions.db");
    files = std::make_shared<FileSessionRecordingRepository>(root);
    repository = std::make_unique<SqliteSessionRecordingRepository>(db, files);
  }
  // The repository is released first, so it no longer exists when the database it was given
  // closes. Closing is asynchronous and is awaited here, before the members and the temporary home
  // are destroyed.
  void TearDown() override {
    repository.reset();
    await(db->close());
  }
  // Reads the first column of the first row as an integer. It suits count(*) queries, which give
  // one row even when nothing matches, so at(0) has an element to return.
  std::int64_t count(const std::string& sql) {
    std::function<std::int64_t(const db::Statement&)> read = [](const db::Statement& s) { return s.int64(0); };
    return await(db->select<std::int64_t>(sql, {}, read)).at(0);
  }

  // Declared first and therefore destroyed last, after the objects that work with files inside it.
  TempHome home;
  fs::path root;
  std::shared_ptr<SessionDatabase> db;
  std::shared_ptr<FileSessionRecordingRepository> files;
  std::unique_ptr<SqliteSessionRecordingRepository> repository;
};

// The sample file is written through the file repository before the session is saved. File and row
// are joined by nothing but the storage key, and saving the row must leave the folder as it is.
TEST_F(SqliteSessionRepositoryTest, SavedSessionLoadsBackEqualWithItsSampleFiles) {
  const auto summary = sampleSummary("a");
  auto writer = await(files->openGpsSampleWriter(summary.storageKey()));
  samples::GpsSampleFields fix;
  fix.elapsedMs = 0;
  fix.timestamp = DateTime::utc(2026, 8, 1, 8, 0, 0);
  fix.latitude = 51.0;
  fix.longitude = -0.1;
  fix.isFreshPositionFix = true;
  await(writer->append(samples::SessionGpsSample(std::move(fix))));
  const auto written = await(writer->close());
  // The reported path is relative to the store root and equals the gpsDataPath in the sample
  // summary; the existence check further down finds the same file under root.
  EXPECT_EQ(written.relativePath, std::optional<std::string>("sessions/local-a/gps.csv"));
  await(repository->saveSession(summary));

  const auto byKey = await(repository->loadSessionByStorageKey("local-a"));
  ASSERT_TRUE(byKey);
  expectSameSession(summary, *byKey);
  const auto all = await(repository->loadSessions());
  ASSERT_EQ(all.size(), 1u);
  expectSameSession(summary, all[0]);
  EXPECT_TRUE(fs::exists(root / "sessions" / "local-a" / "gps.csv"));
  EXPECT_FALSE(await(repository->loadSessionByStorageKey("missing")));
}

// The raw update gives the row values that the summary in memory knows nothing of. A plain save
// then takes over the laps but leaves the stored notes, the sync columns, the owner and the
// pending-download flag as they were, so saving an older copy does not wipe them.
TEST_F(SqliteSessionRepositoryTest, ResaveReplacesLapsAndKeepsNotesAndSyncColumns) {
  auto summary = sampleSummary("a");
  await(repository->saveSession(summary));
  await(db->execute("update", "UPDATE sessions SET sync_revision = 7, sync_cloud_hash = 'h', owner_uid = 'u',"
                              " cloud_telemetry_pending_download = 1"));
  summary.notes = "Other";
  // Going from four laps to one shows that the old lap rows are removed. If the save just wrote
  // over matching rows, three stale laps would still load.
  summary.laps.resize(1);
  await(repository->saveSession(summary));
  auto back = await(repository->loadSessionByStorageKey("local-a"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->notes, std::optional<std::string>("Good run"));
  EXPECT_EQ(back->laps.size(), 1u);
  EXPECT_TRUE(back->cloudTelemetryPendingDownload);
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE sync_revision = 7 AND sync_cloud_hash = 'h' AND owner_uid = 'u'"),
            1);

  // Unlike the plain save above, this one takes the pending-download flag from the summary, so the
  // stored 1 gives way to false.
  summary.cloudTelemetryPendingDownload = false;
  await(repository->saveSessionAuthoringTelemetryPresence(summary));
  back = await(repository->loadSessionByStorageKey("local-a"));
  EXPECT_FALSE(back->cloudTelemetryPendingDownload);
}

TEST_F(SqliteSessionRepositoryTest, ListIsNewestInstantFirstAndSkipsARowOutOfDateRange) {
  auto east = sampleSummary("east");  // 10:00 at UTC+2 is 08:00Z
  auto west = sampleSummary("west");  // 07:00 at UTC-2 is 09:00Z: later, though its clock reads earlier
  west.startedAt = DateTime::local(2026, 8, 1, 7, 0, 0);
  west.recordedUtcOffsetMinutes = -120;
  await(repository->saveSession(east));
  await(repository->saveSession(west));
  await(repository->saveSession(sampleSummary("broken")));
  // The number fits a 64-bit integer but is far beyond the dates the store can represent. One such
  // row must drop out of the list without making the whole load fail.
  await(db->execute("update", "UPDATE sessions SET started_at_ms = 9000000000000000000 WHERE session_id = 'broken'"));

  const auto all = await(repository->loadSessions());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "west");
  EXPECT_EQ(all[1].id, "east");
}

// The list puts each session's laps and streams in their stored order (laps by ordinal, streams by ordinal
// then id) whatever order the table holds them in, and rows that share or differ in JSON columns each read
// their own: every listed session equals its own single read.
TEST_F(SqliteSessionRepositoryTest, ListGivesEachSessionItsOwnLapsStreamsAndColumnsInStoredOrder) {
  // A session without these values is saved among full ones, so a value decoded for one row and
  // wrongly reused for another would show up here.
  auto plain = sampleSummary("plain");
  plain.gpsName = std::nullopt;
  plain.audioSlates = {};
  plain.dataQualityIssues = {};
  for (const auto& summary : {sampleSummary("a"), plain, sampleSummary("b"), sampleSummary("c")}) {
    await(repository->saveSession(summary));
  }
  // Lap ordinals of one session reversed, so its table order runs against them; the streams of another lose
  // their ordinals, as rows from before ordinals were kept, and order by id.
  await(db->execute("update", "UPDATE session_laps SET ordinal = 10 - ordinal WHERE local_key = 'local-b'"));
  await(db->execute("update", "UPDATE telemetry_streams SET ordinal = 0 WHERE local_key = 'local-c'"));
  // With both ordinals at 0 the id decides, and "a-obd" sorts before "gps", so the stream saved
  // second comes first. Under its old id "obd" it would sort after "gps", and id order would look
  // the same as saved order.
  await(db->execute("update", "UPDATE telemetry_streams SET stream_id = 'a-obd' WHERE local_key = 'local-c' AND "
                              "stream_id = 'obd'"));

  const auto all = await(repository->loadSessions());
  ASSERT_EQ(all.size(), 4u);
  for (const auto& listed : all) {
    SCOPED_TRACE(listed.id);
    const auto single = await(repository->loadSessionByStorageKey(listed.storageKey()));
    ASSERT_TRUE(single);
    expectSameSession(*single, listed);
  }
  const auto b = std::find_if(all.begin(), all.end(), [](const auto& s) { return s.id == "b"; });
  ASSERT_NE(b, all.end());
  ASSERT_EQ(b->laps.size(), 4u);
  // Subtracting the ordinals from 10 turns their order round, so the in lap, saved last, is now
  // the first.
  EXPECT_EQ(b->laps.front().type, SessionLapType::inLap);
  const auto c = std::find_if(all.begin(), all.end(), [](const auto& s) { return s.id == "c"; });
  ASSERT_NE(c, all.end());
  ASSERT_EQ(c->telemetryStreams.size(), 2u);
  EXPECT_EQ(c->telemetryStreams.front().streamId, "a-obd");
  const auto p = std::find_if(all.begin(), all.end(), [](const auto& s) { return s.id == "plain"; });
  ASSERT_NE(p, all.end());
  EXPECT_FALSE(p->gpsName);
  EXPECT_TRUE(p->dataQualityIssues.empty());
}

// A save issued while a load is between its reads must not show through: the load gives the session as
// it was when it began, never its row with the laps and streams of the next version.
TEST_F(SqliteSessionRepositoryTest, ALoadReadsOneMomentWhenASaveLandsBetweenItsReads) {
  const auto first = sampleSummary("a");
  await(repository->saveSession(first));
  auto second = first;
  second.carName = "Other car";
  second.laps.resize(1);
  second.telemetryStreams.resize(1);
  // Both ways of reading are brought to one return type so that the loop can put each through the
  // same race. An empty list becomes nullopt, which fails the ASSERT_TRUE below instead of calling
  // front() on an empty container.
  const std::vector<std::function<QCoro::Task<std::optional<SessionRecordingSummary>>()>> loads = {
      [this]() -> QCoro::Task<std::optional<SessionRecordingSummary>> {
        auto all = co_await repository->loadSessions();
        if (all.empty()) co_return std::nullopt;
        co_return all.front();
      },
      [this]() { return repository->loadSessionByStorageKey("local-a"); },
  };
  for (std::size_t i = 0; i < loads.size(); ++i) {
    // Puts the first version back, because the previous round ended with the second one stored.
    await(repository->saveSession(first));
    // Both start at once, so the save's transaction is queued while the load has begun reading.
    auto loading = loads[i]();
    auto saving = repository->saveSession(second);
    const auto loaded = await(std::move(loading));
    await(std::move(saving));
    ASSERT_TRUE(loaded) << i;
    EXPECT_EQ(loaded->carName, "Car") << i;
    EXPECT_EQ(loaded->laps.size(), 4u) << i;
    EXPECT_EQ(loaded->telemetryStreams.size(), 2u) << i;
    // The save was held apart from the load, not lost: a read after both have finished finds the
    // single lap of the second version.
    EXPECT_EQ(await(repository->loadSessionByStorageKey("local-a"))->laps.size(), 1u) << i;
  }
}

TEST_F(SqliteSessionRepositoryTest, SessionCopyIsFoundByStorageKey) {
  const auto saved = sampleSummary("a");
  await(repository->saveSession(saved));
  SessionCatalogue& catalogue = *repository;
  auto lookup = saved;
  // This name exists in memory alone. Getting "Car" back shows that the copy comes from the store
  // and not from the argument, of which just the storage key matters.
  lookup.carName = "Changed here";
  EXPECT_EQ(await(loadSessionCopy(catalogue, lookup))->carName, "Car");
  // Without a local key the id serves as the storage key, and no row has this one, so the lookup
  // gives an empty result and not an error.
  SessionRecordingSummary unknown;
  unknown.id = "unknown";
  EXPECT_FALSE(await(loadSessionCopy(catalogue, unknown)));
}

TEST_F(SqliteSessionRepositoryTest, DeleteRemovesRowLapsStreamsAndOnlyItsFolder) {
  auto summary = sampleSummary("a");
  summary.localKey.reset();  // stored under its id
  auto other = sampleSummary("b");
  await(repository->saveSession(summary));
  await(repository->saveSession(other));
  // Folders are named by storage key: plain "a" for the session without a local key, "local-b" for
  // the other.
  for (const auto& key : {"a", "local-b"}) {
    fs::create_directories(root / "sessions" / key);
    std::ofstream(root / "sessions" / key / "gps.csv") << "x";
  }
  // A file whose name begins with the deleted key. Removing by name prefix instead of by the exact
  // folder would take it as well.
  std::ofstream(root / "sessions" / "a.txt") << "neighbour";

  await(repository->deleteSession(summary));
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE local_key = 'a'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM session_laps WHERE local_key = 'a'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM telemetry_streams WHERE local_key = 'a'"), 0);
  EXPECT_FALSE(fs::exists(root / "sessions" / "a"));
  EXPECT_TRUE(fs::exists(root / "sessions" / "a.txt"));
  EXPECT_TRUE(fs::exists(root / "sessions" / "local-b" / "gps.csv"));
  EXPECT_EQ(count("SELECT count(*) FROM session_laps WHERE local_key = 'local-b'"), 4);
}

// Appended to the sessions folder, an empty key or "." leads to that folder itself and ".." to its
// parent, the store root. Removing files by such a key would take other sessions along, so the
// delete has to stop at the row; the "keep" folder stands for those other sessions.
TEST_F(SqliteSessionRepositoryTest, DeleteWithADotKeyRemovesTheRowButNoFiles) {
  for (const std::string key : {"", ".", ".."}) {
    auto summary = sampleSummary("x");
    summary.localKey = key;
    await(repository->saveSession(summary));
    fs::create_directories(root / "sessions" / "keep");
    await(repository->deleteSession(summary));
    EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0) << key;
    EXPECT_TRUE(fs::exists(root / "sessions" / "keep")) << key;
  }
}

TEST_F(SqliteSessionRepositoryTest, NotesAreNormalisedAndOwingKeysListed) {
  await(repository->saveSession(sampleSummary("a")));
  auto b = sampleSummary("b");
  b.notesPendingPublish = false;
  await(repository->saveSession(b));
  // Notes made of spaces alone are stored as absent, so the read below gives an empty optional and
  // not blank text.
  await(repository->writeSessionNotes("local-b", std::string("   "), std::nullopt));
  // No row has this key. The write must neither fail nor create a row; since it passes true for
  // the pending flag, a created row would appear among the owing keys below.
  await(repository->writeSessionNotes("unknown", std::string("x"), true));
  const auto back = await(repository->loadSessionByStorageKey("local-b"));
  EXPECT_FALSE(back->notes);
  // local-a is listed because the sample summary sets notesPendingPublish; local-b was saved with
  // the flag off and stays out.
  EXPECT_EQ(await(repository->loadStorageKeysOwingSessionNotes()), std::vector<std::string>{"local-a"});
}

// NaN is unequal even to itself, so the test asks for absence: the field comes back as an empty
// optional, and the save as a whole still goes through.
TEST_F(SqliteSessionRepositoryTest, NonFiniteNumberIsSavedAsAbsent) {
  auto summary = sampleSummary("a");
  summary.gpsMountYawDegrees = std::numeric_limits<double>::quiet_NaN();
  await(repository->saveSession(summary));
  const auto back = await(repository->loadSessionByStorageKey("local-a"));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->gpsMountYawDegrees);
}

TEST_F(SqliteSessionRepositoryTest, FailedSaveKeepsTheStoredSessionWhole) {
  auto summary = sampleSummary("a");
  await(repository->saveSession(summary));
  auto broken = summary;
  broken.laps.resize(1);
  // The duplicate makes the save throw. The broken version also has one lap instead of four, so a
  // save that was not undone as a whole would show in the counts below.
  broken.telemetryStreams.push_back(broken.telemetryStreams.front());  // the same stream id twice
  EXPECT_ANY_THROW(await(repository->saveSession(broken)));
  const auto back = await(repository->loadSessionByStorageKey("local-a"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->laps.size(), 4u);
  EXPECT_EQ(back->telemetryStreams.size(), 2u);
}

// Damage is contained per field: a column that cannot be read costs its own value and leaves the
// rest of the session usable. Some fields fall back to a default, others become absent, and lists
// lose just their bad entries.
TEST(SessionRowMapperRead, DamagedColumnsFallBack) {
  SessionRow row;
  row.localKey = "k";
  row.sessionId = "id";
  // This phase text reads back as complete, and the unrecognised save state below it as notSaved.
  row.phase = "matchingVideo";
  row.firebaseSaveState = "weird";
  row.vehicleType = "kart";
  // Entries are judged one by one: "a" stays, while the empty string and the number 3 are dropped.
  row.dataQualityIssuesJson = "[\"a\", \"\", 3]";
  row.deviceIdentityJson = std::nullopt;
  // 1.0 is whole but written as a floating-point number, so it is not accepted as a byte count and
  // the field reads as absent. The integer 7 beside it is kept, so one bad member does not spoil
  // the object.
  row.telemetryFilesJson = "{\"gpsFileSizeBytes\": 1.0, \"obdFileSizeBytes\": 7}";
  // Text that does not parse gives a default VideoCaptureWindow, whereas the broken stream
  // calibration below becomes an empty optional.
  row.videoCaptureWindowJson = "not json";
  row.coastProfileJson = "{";
  SessionLapRow lap;
  lap.type = "timed";
  lap.durationMs = 10;
  // The lap keeps its list in spite of the bad entry: 1 and 3 remain and "x" goes.
  lap.missedSectorsJson = "[1, \"x\", 3]";
  TelemetryStreamRow stream;
  stream.streamId = "gps";
  stream.gearSource = "unknown";
  stream.gpsTimeCalibration = "{broken";
  const auto s = SessionRowMapper::toSummary(row, {lap}, {stream});
  EXPECT_EQ(s.phase, SessionRecordingPhase::complete);
  EXPECT_EQ(s.firebaseSaveState, SessionFirebaseSaveState::notSaved);
  EXPECT_EQ(s.vehicleType, VehicleType::kart);
  EXPECT_EQ(s.dataQualityIssues, std::vector<std::string>{"a"});
  EXPECT_FALSE(s.cameraRemoteId);
  EXPECT_TRUE(s.cameras.empty());
  EXPECT_FALSE(s.gpsFileSizeBytes);
  EXPECT_EQ(s.obdFileSizeBytes, std::optional<std::int64_t>(7));
  EXPECT_EQ(s.videoCaptureWindow, VideoCaptureWindow{});
  EXPECT_EQ(s.laps.at(0).missedSectorIndexes, (std::optional<std::vector<std::int64_t>>(std::vector<std::int64_t>{1, 3})));
  EXPECT_FALSE(s.telemetryStreams.at(0).gearSource);
  EXPECT_FALSE(s.telemetryStreams.at(0).gpsTimeCalibration);
  // Neither flag was set on the row, and an unset one reads as false.
  EXPECT_FALSE(s.cloudTelemetryPendingDownload);
  EXPECT_FALSE(s.notesPendingPublish);
}

// Stored numbers are held to the ranges the readers downstream rely on; an
// offset outside −840..840 minutes reads as absent rather than as another offset.
TEST(SessionRowMapperRead, StoredCarValuesAndOffsetsAreHeldToTheirRanges) {
  // Inputs are 64-bit, as the row holds them, while the expected gear count and offset are int.
  // The range check therefore has to come before the narrowing: 1 << 32 cut to 32 bits is 0, which
  // would pass for a valid offset, and 2,147,483,648 is one past the largest 32-bit int and must
  // give 10 gears, not a wrapped value.
  struct Case {
    const char* name;
    std::int64_t gears;
    std::int64_t maxRpm;
    std::optional<std::int64_t> offset;
    int expectedGears;
    std::int64_t expectedMaxRpm;
    std::optional<int> expectedOffset;
  };
  // Gear counts are clamped to 1..10, so -3 gives 1. RPM is capped at 100,000, but -1 gives 8,000,
  // a fallback and not the nearest bound. Offsets are not clamped: 840 is kept and 841 becomes
  // absent.
  const Case cases[] = {
      {"ordinary", 6, 7500, 120, 6, 7500, 120},
      {"edges", 10, 100'000, -840, 10, 100'000, -840},
      {"gear count past int", 2'147'483'648, 9000, 840, 10, 9000, 840},
      {"huge rpm and offset", 2'147'483'647, std::numeric_limits<std::int64_t>::max(), 841, 10, 100'000, std::nullopt},
      {"negative values", -3, -1, std::int64_t{1} << 32, 1, 8000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRow row;
    row.localKey = "k";
    row.sessionId = "id";
    row.phase = "complete";
    row.forwardGearCount = c.gears;
    row.carMaxRpm = c.maxRpm;
    row.recordedUtcOffsetMinutes = c.offset;
    const auto s = SessionRowMapper::toSummary(row, {}, {});
    EXPECT_EQ(s.forwardGearCount, c.expectedGears);
    EXPECT_EQ(s.carMaxRpm, c.expectedMaxRpm);
    EXPECT_EQ(s.recordedUtcOffsetMinutes, c.expectedOffset);
  }
}

// The best lap is one row: the fastest timed lap of at least 1 ms, the first of equals.
TEST(SessionRowMapperLaps, BestIsTheFastestTimedLapOfPositiveDuration) {
  const auto row = [](std::int64_t number, std::int64_t duration, const std::string& type) {
    SessionLapRow r;
    r.number = number;
    r.durationMs = duration;
    r.type = type;
    return r;
  };
  struct Case {
    std::string name;
    std::vector<SessionLapRow> rows;
    std::vector<bool> best;
  };
  // The mark belongs to a row, not to a lap number: where three rows share number 1, the timed one
  // at 80 ms gets it, although the in lap at 70 is faster. The stored text is compared exactly, so
  // "Timed" at 50 ms loses to "timed" at 90.
  const std::vector<Case> cases = {
      {"negative and zero never best", {row(1, -5, "timed"), row(2, 0, "timed"), row(3, 90, "timed")},
       {false, false, true}},
      {"tie keeps the first", {row(1, 90, "timed"), row(2, 90, "timed")}, {true, false}},
      {"other type sharing the number", {row(1, 90, "out"), row(1, 80, "timed"), row(1, 70, "inLap")},
       {false, true, false}},
      {"unknown type reads timed but is never best", {row(1, 50, "Timed"), row(2, 90, "timed")}, {false, true}},
      {"no timed lap", {row(0, 90, "out")}, {false}},
      {"a lap the clock left untimed is never best", {row(0, 50, "clockFault"), row(1, 90, "timed")}, {false, true}},
  };
  for (const auto& c : cases) {
    const auto laps = SessionRowMapper::decodeLaps(c.rows);
    // Has to end the test on a mismatch, because the loop indexes c.best by the number of decoded
    // laps and would run past its end if there were more.
    ASSERT_EQ(laps.size(), c.best.size()) << c.name;
    for (std::size_t i = 0; i < laps.size(); ++i) EXPECT_EQ(laps[i].isBest, c.best[i]) << c.name << " " << i;
  }
  // Being passed over as best changes nothing else: the negative duration comes back as stored,
  // and clockFault keeps its own type where an unknown text would read as timed.
  EXPECT_EQ(SessionRowMapper::decodeLaps({row(1, -5, "timed")})[0].durationMs, -5);
  EXPECT_EQ(SessionRowMapper::decodeLaps({row(0, 50, "clockFault")})[0].type, SessionLapType::clockFault);
}

TEST(SessionRowMapperColumns, JsonColumnsHaveTheirStoredForm) {
  auto summary = sampleSummary("a");
  // A single camera that says no more than cameraName and cameraRemoteId do. The column then
  // leaves out its "cameras" list, which a session with two cameras needs to load back equal.
  summary.cameras = {{"Front", "cam-1", std::nullopt}};
  const auto set = SessionRowMapper::toRowSet(summary, std::nullopt, "k");
  // Slot i holds the value for column i, so the shared index lets the checks go by column name and
  // not by position.
  for (std::size_t i = 0; i < SessionRow::table().columns().size(); ++i) {
    const auto& slot = set.session.slotValues()[i];
    const auto& column = SessionRow::table().columns()[i];
    if (column.name == "device_identity_json") {
      const std::string text = std::get<std::string>(*slot);
      EXPECT_EQ(text.find("\"cameras\""), std::string::npos);
      // rfind with start position 0 can match at the very beginning and nowhere else, which makes
      // this a prefix test. It fixes the order of the keys as well as their values.
      EXPECT_EQ(text.rfind("{\"cameraName\":\"Front\",\"cameraRemoteId\":\"cam-1\",\"gpsName\"", 0), 0u) << text;
    }
    // The column and the JSON record share one field group; they differ only where their forms do.
    if (column.name == "device_identity_json") {
      const std::string text = std::get<std::string>(*slot);
      // Absent values are written as explicit nulls and keep their place among the keys, whereas
      // the JSON record leaves canBusName out altogether.
      EXPECT_NE(text.find("\"obdRemoteId\":null,\"canBusName\":null,\"canBusRemoteId\":null,\"heartRateName\""),
                std::string::npos)
          << text;
      EXPECT_FALSE(SessionRecordingCodec::encodeSession(summary).contains("canBusName"));
    }
    if (column.name == "telemetry_files_json") {
      const std::string text = std::get<std::string>(*slot);
      // Here the difference runs the other way: the flag is in the JSON record but not in this
      // column. The round trip compares JSON records, so a loaded session has to get the flag by
      // another way than this text.
      EXPECT_EQ(text.find("gpsSampleRateResolved"), std::string::npos) << text;
      EXPECT_NE(text.find("\"gpsNominalSampleRateHz\":null,\"gpsDeviceStatusDataPath\":null"), std::string::npos)
          << text;
      EXPECT_TRUE(SessionRecordingCodec::encodeSession(summary).at("gpsSampleRateResolved").get<bool>());
    }
    if (column.name == "lap_count") {
      EXPECT_EQ(std::get<std::int64_t>(*slot), 2);
    }
    // These slots stay empty, in keeping with the resave test, where the stored values of both
    // columns outlast a plain save. Filling them here would put that at risk.
    if (column.name == "cloud_telemetry_pending_download" || column.name == "sync_revision") {
      EXPECT_FALSE(slot) << column.name;
    }
  }
  EXPECT_EQ(set.laps.size(), 4u);
  EXPECT_EQ(set.streams.size(), 2u);
}

}  // namespace
}  // namespace quorvane::session
