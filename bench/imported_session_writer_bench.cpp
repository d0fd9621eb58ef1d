// Storing an hour-long imported recording: 25 Hz GPS, 20 Hz OBD and ten extra channels at 10 Hz written
// through the imported-session writer into session files, with the summary saved in sessions.db.
// Goal: under 1 s.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <optional>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "bench/support/hour_of_import.h"
#include "bench/support/run_to_end.h"
#include "core/platform/preferences/preferences_store.h"

namespace {

using namespace quorvane;
using namespace quorvane::session_import;

// QCoreApplication keeps referring to argc and argv, so they are static like the application and
// declared before it: they must stay valid for as long as it lives.
QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "imported_session_writer_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

using bench::runToEnd;

void BM_WriteOneHourImport(benchmark::State& state) {
  application();
  QTemporaryDir dir;
  const std::filesystem::path root(dir.path().toStdString());
  const auto database = session::SessionDatabase::open(root / "sessions.db");
  const auto files = std::make_shared<session::FileSessionRecordingRepository>(root);
  const auto catalogue = runToEnd(session::SqliteSessionRecordingRepository::open(
      database, files, std::make_shared<InMemoryPreferencesStore>()));
  const auto sink = std::make_shared<RepositoryImportedSessionSink>(catalogue, files, root);
  auto micros = std::make_shared<std::int64_t>(DateTime::utc(2026, 5, 1).microsecondsSinceEpoch());
  // The writer's clock advances one microsecond per call from a fixed date, so no two calls return
  // the same time and the stored times do not depend on the wall clock.
  ImportedSessionWriter writer(sink, [micros] { return DateTime::fromEpochMicroseconds((*micros)++, true); });

  ImportSessionRequest request;
  request.session = bench::hourOfImportedTelemetry(10);
  request.track.id = "bench";
  request.track.name = "Bench";
  std::int64_t rows = 0;
  for (auto _ : state) {
    // The same request is stored again in each of the three iterations, into the same database and
    // folder, while the clock moves on between them.
    const auto summary = runToEnd(writer.importSession(request));
    rows = summary.telemetrySampleCount;
  }
  state.counters["gps_plus_obd_rows"] = static_cast<double>(rows);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB. It is the peak since the process
  // started, so building the hour of telemetry counts as well as writing it.
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // The database is closed while its folder still exists: dir was declared before it and removes
  // the folder when destroyed at the end of the function.
  runToEnd(database->close());
}
BENCHMARK(BM_WriteOneHourImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
