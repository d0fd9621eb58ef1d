// Encoding an hour-long session for other tools: 25 Hz GPS, 20 Hz OBD, four 10 Hz CAN-bus channels and 1 Hz
// heart rate, stored through the session files and loaded back as the export loads it, then encoded as GPX,
// VBO and RaceRender CSV. Goal: each format within 150 ms on a 2-core CI machine.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>

#include "bench/support/hour_of_import.h"
#include "bench/support/run_to_end.h"
#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/features/session_export/data/session_data_exporter.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "core/platform/preferences/preferences_store.h"

namespace {

using namespace quorvane;
using bench::runToEnd;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "interop_export_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// The hour with altitude and accelerations on every fix, four CAN-bus channels and heart rate once a second.
session_import::ImportSessionRequest hourOfTelemetry() {
  session_import::ImportSessionRequest request;
  request.session = bench::hourOfImportedTelemetry(4);
  auto& samples = request.session.samples;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto sample = samples[i];
    if (!sample.latitude) continue;
    const double angle = static_cast<double>(sample.elapsedMs) / 90'000.0 * 2 * M_PI;
    sample.altitude = 420 + std::sin(angle);
    sample.accelX = std::sin(angle * 5);
    sample.accelY = std::cos(angle * 5);
  }
  session_import::ParsedImportExtraChannel heartRate{"heart_rate", "bpm", {}, {}};
  for (std::int64_t t = 0; t <= bench::kHourMs; t += 1000) {
    heartRate.elapsedMs.push_back(t);
    heartRate.values.push_back(120.0 + static_cast<double>(t / 1000 % 40));
  }
  request.session.canonicalSeries.push_back(std::move(heartRate));
  request.track.id = "bench";
  request.track.name = "Bench";
  return request;
}

// The hour stored once and loaded as each export loads it.
struct StoredHour {
  QTemporaryDir dir;
  std::shared_ptr<session::SessionDatabase> database;
  std::shared_ptr<session::FileSessionRecordingRepository> files;
  SessionRecordingSummary summary;
};

StoredHour& storedHour() {
  static StoredHour* hour = [] {
    application();
    auto* stored = new StoredHour;
    const std::filesystem::path root(stored->dir.path().toStdString());
    stored->database = session::SessionDatabase::open(root / "sessions.db");
    stored->files = std::make_shared<session::FileSessionRecordingRepository>(root);
    const auto catalogue = runToEnd(session::SqliteSessionRecordingRepository::open(
        stored->database, stored->files, std::make_shared<InMemoryPreferencesStore>()));
    const auto sink = std::make_shared<session_import::RepositoryImportedSessionSink>(catalogue, stored->files, root);
    session_import::ImportedSessionWriter writer(sink, [] { return DateTime::utc(2026, 5, 1); });
    stored->summary = runToEnd(writer.importSession(hourOfTelemetry()));
    return stored;
  }();
  return *hour;
}

void BM_EncodeOneHour(benchmark::State& state) {
  const auto format = static_cast<session_export::InteropExportFormat>(state.range(0));
  StoredHour& hour = storedHour();
  const auto streams = runToEnd(session_export::loadSessionInteropStreams(hour.files, hour.summary, format));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto text = session_export::SessionDataExporter::encodeInterop(format, hour.summary, streams);
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel(std::string(session_export::labelOf(format)));
  state.counters["gps_rows"] = static_cast<double>(streams.gpsSamples->size());
  state.counters["obd_rows"] = static_cast<double>(streams.obdSamples->size());
  state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EncodeOneHour)
    ->Arg(static_cast<int>(session_export::InteropExportFormat::gpx))
    ->Arg(static_cast<int>(session_export::InteropExportFormat::vbo))
    ->Arg(static_cast<int>(session_export::InteropExportFormat::raceRenderCsv))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
