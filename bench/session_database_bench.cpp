// Writing and listing the session library through the session database's worker:
// 1,000 sessions with 30 laps and 4 streams each, one transaction per session as
// an import writes them, and the full library list read back as rows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "bench/support/run_to_end.h"
#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/db/session_sync_state_store.h"
#include "core/features/session/data/session_data_layer_importer.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"

using namespace quorvane;
using namespace quorvane::session;

namespace {

using quorvane::bench::runToEnd;

constexpr int kSessions = 1000;
constexpr int kLapsPerSession = 30;
const char* const kStreams[] = {"gps", "obd", "heart_rate", "motion"};

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "session_database_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

SessionDatabase::Options quiet() {
  SessionDatabase::Options options;
  SessionDatabaseLogSink sink;
  sink.isEnabled = [](LogLevel level) { return level >= LogLevel::Warning; };
  sink.verbosityIsTrace = [] { return false; };
  sink.write = [](LogLevel, std::string_view, const nlohmann::ordered_json&) {};
  options.log = sink;
  options.sqlLog = sink;
  return options;
}

// The sessions row of the index-th session of the library.
SessionRow sessionRowAt(int index) {
  const std::string key = "session-" + std::to_string(index);
  SessionRow row;
  row.localKey = key;
  row.sessionId = "id-" + std::to_string(index);
  row.carId = "car";
  row.trackId = "track-" + std::to_string(index % 20);
  row.startedAtMs = 1'700'000'000'000 + index * 3'600'000LL;
  row.stoppedAtMs = row.startedAtMs + 1'800'000;
  row.phase = "complete";
  row.firebaseSaveState = "notSaved";
  row.carName = "Car";
  row.trackName = "Track";
  row.weatherCondition = "dry";
  row.carMaxRpm = 7500;
  row.forwardGearCount = 6;
  row.telemetrySampleCount = 36'000;
  row.bestLapMs = 90'000;
  row.lapCount = kLapsPerSession;
  row.deviceIdentityJson = R"({"gpsName":"GPS","gpsRemoteId":"PHONE_INTERNAL"})";
  return row;
}

// One session's rows, written whole in one transaction.
std::function<int(SessionDatabaseConnection&)> writeSession(int index) {
  return [index](SessionDatabaseConnection& c) {
    const std::string key = "session-" + std::to_string(index);
    const SessionRow row = sessionRowAt(index);
    c.insert(SessionRow::table().wholeRow(row));
    for (int lap = 0; lap < kLapsPerSession; ++lap) {
      const SessionLapRow lapRow{key,    lap,     lap + 1,     lap * 90'000LL, lap * 90'000LL + 90'000,
                                 90'000, "timed", std::nullopt};
      c.insert(SessionLapRow::table().wholeRow(lapRow));
    }
    for (const char* streamId : kStreams) {
      TelemetryStreamRow stream;
      stream.localKey = key;
      stream.streamId = streamId;
      stream.deviceType = "phone";
      stream.format = "csv";
      stream.schemaVersion = 1;
      stream.localPath = "sessions/" + key + "/" + streamId + ".csv";
      stream.sampleCount = 36'000;
      c.insert(TelemetryStreamRow::table().wholeRow(stream));
    }
    return kLapsPerSession;
  };
}

// Writes the library with `perTransaction` sessions in each transaction.
void fill(SessionDatabase& db, int perTransaction = 1) {
  for (int first = 0; first < kSessions; first += perTransaction) {
    std::function<int(SessionDatabaseConnection&)> group = [first, perTransaction](SessionDatabaseConnection& c) {
      int laps = 0;
      for (int i = first; i < std::min(kSessions, first + perTransaction); ++i) laps += writeSession(i)(c);
      return laps;
    };
    runToEnd(db.transaction<int>(group));
  }
}

}  // namespace

static void BM_InsertSessionsThroughWorker(benchmark::State& state) {
  application();
  std::int64_t laps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    auto db = SessionDatabase::open(dir.filePath("sessions.db").toStdString(), quiet());
    runToEnd(db->select<int>("SELECT 1", {},
                          std::function<int(const db::Statement&)>([](const db::Statement&) { return 1; })));
    state.ResumeTiming();
    fill(*db, static_cast<int>(state.range(0)));
    laps += static_cast<std::int64_t>(kSessions) * kLapsPerSession;
    state.PauseTiming();
    runToEnd(db->close());
    state.ResumeTiming();
  }
  state.counters["lap_rows_per_second"] = benchmark::Counter(static_cast<double>(laps), benchmark::Counter::kIsRate);
}
// Arg: sessions per transaction. One per transaction is how an import writes and
// pays one durable commit (an fsync) per session; a larger group shows the cost of
// the layer and the worker alone.
BENCHMARK(BM_InsertSessionsThroughWorker)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_ListLibraryOf1000Sessions(benchmark::State& state) {
  application();
  QTemporaryDir dir;
  auto db = SessionDatabase::open(dir.filePath("sessions.db").toStdString(), quiet());
  fill(*db);
  for (auto _ : state) {
    auto rows = runToEnd(db->selectRows<SessionRow>("ORDER BY started_at_ms DESC"));
    if (rows.size() != kSessions) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows);
  }
  runToEnd(db->close());
}
BENCHMARK(BM_ListLibraryOf1000Sessions)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole library as summaries through the catalogue: its three reads in one read transaction, then the
// mapping of every row set.
static void BM_LoadSessionsOf1000Sessions(benchmark::State& state) {
  application();
  QTemporaryDir dir;
  auto db = SessionDatabase::open(dir.filePath("sessions.db").toStdString(), quiet());
  fill(*db);
  auto files = std::make_shared<FileSessionRecordingRepository>(dir.path().toStdString());
  SqliteSessionRecordingRepository catalogue(db, files);
  for (auto _ : state) {
    auto sessions = runToEnd(catalogue.loadSessions());
    if (sessions.size() != kSessions) state.SkipWithError("wrong session count");
    benchmark::DoNotOptimize(sessions);
  }
  runToEnd(db->close());
}
BENCHMARK(BM_LoadSessionsOf1000Sessions)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the sync state over a library of 5,000 sessions, a fifth of them with an owner, a revision and a
// cloud hash: one read of the sync columns and the map building. Goal: 50 ms on a 2-core machine.
static void BM_HydrateSyncStateOf5000Rows(benchmark::State& state) {
  application();
  QTemporaryDir dir;
  auto db = SessionDatabase::open(dir.filePath("sessions.db").toStdString(), quiet());
  std::function<int(SessionDatabaseConnection&)> fillRows = [](SessionDatabaseConnection& c) {
    for (int i = 0; i < 5000; ++i) {
      SessionRow row = sessionRowAt(i);
      if (i % 5 == 0) {
        row.ownerUid = "owner-" + std::to_string(i % 3);
        row.syncRevision = i % 7;
        row.syncPending = i % 2 == 0;
        row.syncCloudHash = "hash-" + std::to_string(i);
      }
      c.insert(SessionRow::table().wholeRow(row));
    }
    return 5000;
  };
  runToEnd(db->transaction<int>(fillRows));
  for (auto _ : state) {
    auto store = runToEnd(SessionSyncStateStore::open(db));
    if (store->entryCount() != 5000) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(store);
  }
  runToEnd(db->close());
}
BENCHMARK(BM_HydrateSyncStateOf5000Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every open after the first: the import reads its marker and stops. Goal: 1 ms on a 2-core machine.
static void BM_ImportRunIfNeededWithTheMarker(benchmark::State& state) {
  application();
  QTemporaryDir dir;
  auto db = SessionDatabase::open(dir.filePath("sessions.db").toStdString(), quiet());
  runToEnd(db->execute("insert", "INSERT INTO data_layer_meta (key, value) VALUES ('migratedVersion', '2')"));
  auto files = std::make_shared<FileSessionRecordingRepository>(dir.path().toStdString());
  SessionDataLayerImporter importer(db, files, std::make_shared<InMemoryPreferencesStore>());
  for (auto _ : state) {
    const SessionImportResult result = runToEnd(importer.runIfNeeded());
    if (result.ran) state.SkipWithError("the import ran again");
  }
  runToEnd(db->close());
}
BENCHMARK(BM_ImportRunIfNeededWithTheMarker)->Unit(benchmark::kMicrosecond)->UseRealTime();
