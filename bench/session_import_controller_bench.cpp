// From pick to stored session through the import controller: an hour of 25 Hz RaceChrono CSV (about 90,000
// rows) is parsed on its worker, matched, fingerprinted, previewed and written into a fresh sessions.db.
// Goal: under 2 s.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <filesystem>

#include "bench/support/run_to_end.h"
#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/features/session_import/presentation/session_import_controller.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;
using namespace quorvane::session_import;

// QCoreApplication keeps references to argc and argv, so both must live as long as it does; that
// is why they are static too. Later calls return the same application, as a process may have only
// one.
QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "session_import_controller_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Built once, on the first call, from 48 default laps. The benchmark calls it before its loop, so
// generating the text is not measured.
const std::string& hourOfRaceChronoCsv() {
  static const std::string csv = [] {
    testing::SyntheticSessionOptions options;
    options.laps.clear();
    for (int i = 0; i < 48; ++i) options.laps.push_back({});
    return testing::raceChronoCsvOf(testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options));
  }();
  return csv;
}

void BM_PickToStoredSession(benchmark::State& state) {
  application();
  auto track = std::make_shared<TestTrack>();
  track->id = "bench";
  track->name = "Bench";
  // The same circuit the CSV is generated from, so the recorded route crosses this line.
  track->startFinishLine = testing::SyntheticTrack::circuit().startFinishLine();
  const TestTrackPtr shared = track;
  const std::string& csv = hourOfRaceChronoCsv();
  int imported = 0;
  for (auto _ : state) {
    // Setting up the folder, database, catalogue and controller stays out of the measured time.
    // Each pass starts with an empty folder, so no session from an earlier pass is there to meet
    // the import.
    state.PauseTiming();
    // Declared first and so destroyed last, after the objects that work inside the folder.
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    const auto database = session::SessionDatabase::open(root / "sessions.db");
    const auto files = std::make_shared<session::FileSessionRecordingRepository>(root);
    const auto catalogue = bench::runToEnd(session::SqliteSessionRecordingRepository::open(
        database, files, std::make_shared<InMemoryPreferencesStore>()));
    SessionImportControllerDeps deps;
    // The captured reference stays valid because the text is a static.
    deps.pick = [&csv]() -> QCoro::Task<std::optional<std::vector<PickedImportBytes>>> {
      std::vector<PickedImportBytes> picked;
      picked.push_back({"hour.csv", csv});
      co_return picked;
    };
    deps.loadTracks = [shared]() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return {shared}; };
    deps.loadCars = []() -> QCoro::Task<std::vector<settings::TrackCar>> { co_return {}; };
    deps.sink = std::make_shared<RepositoryImportedSessionSink>(catalogue, files, root);
    // A fixed time gives every pass the same input.
    deps.clock = [] { return DateTime::utc(2026, 5, 1, 10, 0, 0); };
    SessionImportController controller(std::move(deps));
    state.ResumeTiming();

    bench::runToEnd(controller.pickAndAnalyze());
    // The preview may still be running when the analysis task ends, so events are processed until
    // it is current; the import starts only after that. Waiting for events sleeps instead of
    // spinning. An empty item list ends the loop before the first item is read.
    while (!controller.items().empty() && !controller.items()[0]->lapPreviewIsCurrent()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    bench::runToEnd(controller.importAll());
    // Overwritten on each pass, so the counter reports the last import, not a sum.
    imported = controller.importedCount();

    state.PauseTiming();
    bench::runToEnd(database->close());
    state.ResumeTiming();
  }
  state.counters["imported"] = imported;
}
// Real time, because the main thread's CPU time would miss the parsing on the worker.
BENCHMARK(BM_PickToStoredSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
