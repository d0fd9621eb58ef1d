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
#include "bench/support/run_to_end.h"
#include "core/platform/preferences/preferences_store.h"

namespace {

using namespace quorvane;
using namespace quorvane::session_import;

constexpr std::int64_t kDurationMs = 3'600'000;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "imported_session_writer_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

using bench::runToEnd;

// GPS every 40 ms and OBD every 50 ms, merged into one time-ordered sample list as a parser gives it.
ParsedImportSession hourOfTelemetry() {
  ParsedImportSession session;
  session.source = ImportSourceApp::raceChrono;
  session.metadata.startedAt = DateTime::utc(2026, 4, 30, 9, 0, 0);
  session.metadata.gpsRateHz = 25;
  for (std::int64_t t = 0; t <= kDurationMs; t += 10) {
    const bool gps = t % 40 == 0;
    const bool obd = t % 50 == 0;
    if (!gps && !obd) continue;
    ParsedImportSample sample;
    sample.elapsedMs = t;
    if (gps) {
      const double angle = static_cast<double>(t) / 90'000.0 * 2 * M_PI;
      sample.latitude = 47.0 + 0.004 * std::sin(angle);
      sample.longitude = 8.5 + 0.006 * std::cos(angle);
      sample.speedKph = 120 + 40 * std::sin(angle * 3);
      sample.heading = std::fmod(angle * 180 / M_PI, 360);
      sample.satellites = 12;
    }
    if (obd) {
      sample.rpm = 3000 + static_cast<int>(t / 50 % 4000);
      sample.throttlePlate = static_cast<double>(t / 50 % 100);
      sample.coolant = 90;
      sample.gear = 3;
    }
    session.samples.push_back(std::move(sample));
  }
  for (int c = 0; c < 10; ++c) {
    ParsedImportExtraChannel channel;
    channel.id = "Channel " + std::to_string(c);
    channel.unit = "bar";
    for (std::int64_t t = 0; t <= kDurationMs; t += 100) {
      channel.elapsedMs.push_back(t);
      channel.values.push_back(static_cast<double>(c) + static_cast<double>(t % 1000) / 1000.0);
    }
    session.extraChannels.push_back(std::move(channel));
  }
  return session;
}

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
  ImportedSessionWriter writer(sink, [micros] { return DateTime::fromEpochMicroseconds((*micros)++, true); });

  ImportSessionRequest request;
  request.session = hourOfTelemetry();
  request.track.id = "bench";
  request.track.name = "Bench";
  std::int64_t rows = 0;
  for (auto _ : state) {
    const auto summary = runToEnd(writer.importSession(request));
    rows = summary.telemetrySampleCount;
  }
  state.counters["gps_plus_obd_rows"] = static_cast<double>(rows);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  runToEnd(database->close());
}
BENCHMARK(BM_WriteOneHourImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
