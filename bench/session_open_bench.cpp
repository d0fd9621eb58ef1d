// Opening a one-hour 25 Hz session (GPS, OBD and heart rate) from its folder on disk, as the session page
// does: the three loads start together and each decodes its file on a worker.
// Memory counters: peak_rss_MiB is the process's peak since it started (the fixture's generation included);
// open_peak_rss_MiB the peak resident size while the benchmark opened sessions, counted from a reset made
// after the fixture was written and its freed memory handed back, as a running application that opens a
// session has no generated files of text behind it.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/gps_speed_lag_cache.h"
#include "core/features/session/data/recorded_gps_stream_codec.h"
#include "core/features/session/data/sample_csv_rows.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/features/session/domain/session_gps_time_placement.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/storage/mapped_file.h"
#include "bench/support/hour_session_files.h"
#include "bench/support/process_status.h"
#include "bench/support/qt_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "tests/support/synthetic_gps_stream.h"

namespace {

using namespace quorvane;
using namespace quorvane::session;
using namespace quorvane::samples;

struct Fixture {
  QTemporaryDir dir;
  std::filesystem::path root{dir.path().toStdString()};
  SessionRecordingSummary summary;

  Fixture() {
    SessionRecordingSummary bare;
    bare.id = "bench";
    summary = bench::writeHourSessionFiles(root, std::move(bare));
  }
};

// Made once for the run and removed with its folder when the run ends.
std::unique_ptr<Fixture>& fixtureSlot() {
  static std::unique_ptr<Fixture> f;
  return f;
}

Fixture& fixture() {
  auto& f = fixtureSlot();
  if (!f) {
    f = std::make_unique<Fixture>();
    malloc_trim(0);
  }
  return *f;
}

using bench::runToEnd;

struct Opened {
  std::size_t gps = 0;
  std::size_t obd = 0;
  std::size_t heartRate = 0;
};

QCoro::Task<Opened> openSession(FileSessionRecordingRepository* repository, SessionRecordingSummary summary) {
  auto gps = repository->loadGpsSamples(summary);
  auto obd = repository->loadObdSamples(summary);
  auto heartRate = repository->loadHeartRateSamples(summary);
  Opened opened;
  opened.gps = (co_await std::move(gps))->size();
  opened.obd = (co_await std::move(obd))->size();
  opened.heartRate = (co_await std::move(heartRate))->size();
  co_return opened;
}

// The processor time of the whole process so far, every thread's, in milliseconds.
double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Starts counting the peak resident size afresh from what is resident now.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

void reportMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["open_peak_rss_MiB"] = static_cast<double>(bench::statusKib("VmHWM:")) / 1024.0;
}

void openOneHour(benchmark::State& state, bool keepSpeedLag) {
  Fixture& f = fixture();
  FileSessionRecordingRepository repository(f.root);
  Opened opened;
  resetPeakMemory();
  const double cpuBefore = processCpuMs();
  for (auto _ : state) {
    if (!keepSpeedLag) GpsSpeedLagCache::shared().clear();
    opened = runToEnd(openSession(&repository, f.summary));
  }
  // The processor time of every thread per open: against the real time, how busy the cores were.
  state.counters["process_cpu_ms"] =
      benchmark::Counter(processCpuMs() - cpuBefore, benchmark::Counter::kAvgIterations);
  state.counters["gps_rows"] = static_cast<double>(opened.gps);
  state.counters["obd_rows"] = static_cast<double>(opened.obd);
  state.counters["heart_rate_rows"] = static_cast<double>(opened.heartRate);
  reportMemory(state);
}

// First open of the file: the GPS speed lag is measured.
void BM_OpenOneHourSession(benchmark::State& state) { openOneHour(state, false); }
BENCHMARK(BM_OpenOneHourSession)->Unit(benchmark::kMillisecond)->UseRealTime();

// Later opens of the unchanged file reuse the speed lag measured before.
void BM_ReopenOneHourSession(benchmark::State& state) { openOneHour(state, true); }
BENCHMARK(BM_ReopenOneHourSession)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps of the GPS load one by one, on this thread: where the open spends its time.
void BM_StepDecodeGpsFile(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeRecordedGpsStreamCsvFile(f.root / "sessions/bench/gps.csv", std::nullopt));
  }
}
BENCHMARK(BM_StepDecodeGpsFile)->Unit(benchmark::kMillisecond);

// The same file cut into one piece per worker of the shared pool, the pieces decoded at once on the pool and
// joined in order, as a session without a motion file is opened.
void BM_StepDecodeGpsFileInPieces(benchmark::State& state) {
  Fixture& f = fixture();
  const auto file = MappedFile::open(f.root / "sessions/bench/gps.csv");
  const std::string_view bytes = file->bytes();
  const CsvPieces cut =
      cutCsvLinesEvenly(std::span<const char>(bytes.data(), bytes.size()), static_cast<std::size_t>(WorkerPool::shared().maxThreads()));
  for (auto _ : state) {
    std::vector<QCoro::Task<DecodedGpsStream>> jobs;
    for (std::size_t i = 0; i < cut.pieces.size(); ++i) {
      jobs.push_back(WorkerPool::shared().run([&cut, i] { return decodeGpsCsvPiece(cut, i); }));
    }
    std::vector<DecodedGpsStream> pieces;
    for (auto& job : jobs) pieces.push_back(runToEnd(std::move(job)));
    benchmark::DoNotOptimize(joinDecodedGpsPieces(pieces));
  }
  state.counters["pieces"] = static_cast<double>(cut.pieces.size());
}
BENCHMARK(BM_StepDecodeGpsFileInPieces)->Unit(benchmark::kMillisecond)->UseRealTime();

// The join alone: the pieces' tables appended in order to one builder.
void BM_StepJoinGpsPieces(benchmark::State& state) {
  Fixture& f = fixture();
  const auto file = MappedFile::open(f.root / "sessions/bench/gps.csv");
  const std::string_view bytes = file->bytes();
  const CsvPieces cut = cutCsvLinesEvenly(std::span<const char>(bytes.data(), bytes.size()), 4);
  std::vector<DecodedGpsStream> pieces;
  for (std::size_t i = 0; i < cut.pieces.size(); ++i) pieces.push_back(decodeGpsCsvPiece(cut, i));
  for (auto _ : state) benchmark::DoNotOptimize(joinDecodedGpsPieces(pieces));
}
BENCHMARK(BM_StepJoinGpsPieces)->Unit(benchmark::kMillisecond);

// Decode and load chain together: each decode makes a new row list, so nothing the chain keeps per list
// carries over between iterations.
void BM_StepDecodeAndJoinGps(benchmark::State& state) {
  Fixture& f = fixture();
  const auto placement = session::gpsTimePlacementInputFor(f.summary);
  for (auto _ : state) {
    const auto decoded = decodeRecordedGpsStreamCsvFile(f.root / "sessions/bench/gps.csv", std::nullopt);
    benchmark::DoNotOptimize(decodeJoinedGpsStream(decoded, placement));
  }
}
BENCHMARK(BM_StepDecodeAndJoinGps)->Unit(benchmark::kMillisecond);

void BM_StepDecodeObdFile(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(decodeObdSamplesCsvFile(f.root / "sessions/bench/obd.csv"));
}
BENCHMARK(BM_StepDecodeObdFile)->Unit(benchmark::kMillisecond);

// obd.csv cut into one piece per worker of the shared pool, decoded at once on the pool and joined in order, as
// a session without raw vehicle records is opened.
void BM_StepDecodeObdFileInPieces(benchmark::State& state) {
  Fixture& f = fixture();
  const auto file = MappedFile::open(f.root / "sessions/bench/obd.csv");
  const std::string_view bytes = file->bytes();
  const CsvPieces cut =
      cutCsvLinesEvenly(std::span<const char>(bytes.data(), bytes.size()), static_cast<std::size_t>(WorkerPool::shared().maxThreads()));
  const bool onPool = state.range(0) != 0;
  for (auto _ : state) {
    std::vector<samples::TelemetrySampleListPtr> pieces;
    if (onPool) {
      std::vector<QCoro::Task<samples::TelemetrySampleListPtr>> jobs;
      for (std::size_t i = 0; i < cut.pieces.size(); ++i) {
        jobs.push_back(WorkerPool::shared().run([&cut, i] { return decodeObdCsvPiece(cut, i); }));
      }
      for (auto& job : jobs) pieces.push_back(runToEnd(std::move(job)));
    } else {
      for (std::size_t i = 0; i < cut.pieces.size(); ++i) pieces.push_back(decodeObdCsvPiece(cut, i));
    }
    benchmark::DoNotOptimize(joinDecodedObdPieces(std::move(pieces)));
  }
  state.counters["pieces"] = static_cast<double>(cut.pieces.size());
}
BENCHMARK(BM_StepDecodeObdFileInPieces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A computation over the whole loaded session (the file store decodes everything on one worker).
void BM_ComputeOverOneHourSession(benchmark::State& state) {
  Fixture& f = fixture();
  FileSessionRecordingRepository repository(f.root);
  resetPeakMemory();
  for (auto _ : state) {
    auto rows = runToEnd(repository.computeOver<std::size_t>(
        f.summary, [](const LoadedSession& s) { return s.gpsRows->size() + s.obdSamples->size(); }));
    benchmark::DoNotOptimize(rows);
  }
  reportMemory(state);
}
BENCHMARK(BM_ComputeOverOneHourSession)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int status = quorvane::bench::runBenchmarksInQtApplication(argc, argv, [] { fixture(); });
  fixtureSlot().reset();
  return status;
}
