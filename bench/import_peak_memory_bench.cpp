// Peak memory of importing one logger file: reading it, decoding its text and parsing it, as the import
// worker does. Each run happens in a child process whose peak resident size is reset once the file exists,
// so only the import is counted. Counters: the file's size, the peak above the child's start and their
// ratio (goal: at most 3 times the file, 2 times for files over 50 MB). Every format is measured on 25 Hz
// files of 10 minutes, 1 hour and 4 hours (the argument is minutes). The blank-line case is a valid file followed by a long run of empty lines; the child runs under
// an address-space cap so a run-away reservation fails there instead of swamping the machine.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/generated_gpx.h"
#include "bench/support/process_status.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"

using namespace quorvane::session_import;

namespace {

constexpr std::uint64_t kAddressSpaceCap = 4ull << 30;

using quorvane::bench::statusKib;

std::filesystem::path writeFixture(const std::string& name, int rows, std::size_t blankLines,
                                   std::string (*generate)(int) = testing::generatedRaceChronoCsv) {
  const auto path = std::filesystem::temp_directory_path() / name;
  {
    std::string text = generate(rows);
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    const std::string blanks(1 << 20, '\n');
    for (std::size_t left = blankLines; left > 0;) {
      const std::size_t n = std::min(left, blanks.size());
      out.write(blanks.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  malloc_trim(0);
  return path;
}

// Runs the import in a child; the peak above its start in KiB, or -1 when it failed (out of memory).
long importPeakKib(const std::filesystem::path& file) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    rlimit cap{kAddressSpaceCap, kAddressSpaceCap};
    setrlimit(RLIMIT_AS, &cap);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
    const long start = statusKib("VmRSS:");
    long peak = -1;
    try {
      std::vector<PickedImportBytes> picked;
      picked.push_back(readImportFile(file));  // an initializer list would copy the bytes
      const auto source = SessionImportFileSource::withBuiltInParsers();
      auto session = source.parseFiles(std::move(picked));
      benchmark::DoNotOptimize(session);
      if (session) peak = statusKib("VmHWM:") - start;
    } catch (...) {
    }
    [[maybe_unused]] const auto written = write(pipeFds[1], &peak, sizeof peak);
    _exit(0);
  }
  close(pipeFds[1]);
  long peak = -1;
  if (read(pipeFds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return peak;
}

void measure(benchmark::State& state, const std::filesystem::path& file) {
  const double fileMiB = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
  long peak = -1;
  for (auto _ : state) peak = importPeakKib(file);
  if (peak < 0) state.SkipWithError("the import failed");
  state.counters["file_MiB"] = fileMiB;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["peak_per_file_byte"] = static_cast<double>(peak) / 1024 / fileMiB;
}

constexpr int kRowsPerMinute = 60 * 25;

// One logger format: the name its files carry (detection reads it) and its generator.
struct GeneratedFormat {
  const char* fileName;
  std::string (*generate)(int rows);
};

// Imports a small file of the format here, in the parent, so that the child starts with the import's code
// already loaded, as a running application has it: the peak then counts the file's memory, not the first
// touch of the parser's code pages (about 2 MiB, which alone is more than a 10-minute file's goal). The heap
// it leaves is handed back before the child starts (writeFixture).
void warmUp(const GeneratedFormat& format) {
  const auto file = writeFixture(std::string("quorvane_import_peak_warm_up_") + format.fileName, 100, 0,
                                 format.generate);
  std::vector<PickedImportBytes> picked;
  picked.push_back(readImportFile(file));
  benchmark::DoNotOptimize(SessionImportFileSource::withBuiltInParsers().parseFiles(std::move(picked)));
  std::filesystem::remove(file);
}

void measureFormat(benchmark::State& state, const GeneratedFormat& format) {
  const int minutes = static_cast<int>(state.range(0));
  warmUp(format);
  const auto file = writeFixture("quorvane_import_peak_" + std::to_string(minutes) + "min_" + format.fileName,
                                 minutes * kRowsPerMinute, 0, format.generate);
  measure(state, file);
  std::filesystem::remove(file);
}

void lengths(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10)->Arg(60)->Arg(240)->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

static void BM_ImportPeakRaceChronoCsv(benchmark::State& state) {
  measureFormat(state, {"session.csv", testing::generatedRaceChronoCsv});
}
BENCHMARK(BM_ImportPeakRaceChronoCsv)->Apply(lengths);

static void BM_ImportPeakVbo(benchmark::State& state) { measureFormat(state, {"run.vbo", testing::generatedVbo}); }
BENCHMARK(BM_ImportPeakVbo)->Apply(lengths);

static void BM_ImportPeakTrackAddict(benchmark::State& state) {
  measureFormat(state, {"drive.csv", testing::generatedTrackAddictCsv});
}
BENCHMARK(BM_ImportPeakTrackAddict)->Apply(lengths);

static void BM_ImportPeakHarrysLapTimer(benchmark::State& state) {
  measureFormat(state, {"Run LapTimerGPSRecDB.csv", testing::generatedHarrysLog});
}
BENCHMARK(BM_ImportPeakHarrysLapTimer)->Apply(lengths);

static void BM_ImportPeakNmea(benchmark::State& state) { measureFormat(state, {"drive.nmea", testing::generatedNmea}); }
BENCHMARK(BM_ImportPeakNmea)->Apply(lengths);

static void BM_ImportPeakGpx(benchmark::State& state) {
  measureFormat(state, {"track.gpx", quorvane::bench::generatedTimedGpx});
}
BENCHMARK(BM_ImportPeakGpx)->Apply(lengths);

// About 100 MB of valid 25 Hz rows.
static void BM_ImportPeakMemoryRaceChrono100MB(benchmark::State& state) {
  static const auto file = writeFixture("quorvane_import_peak_100mb.csv", 1'250'000, 0);
  measure(state, file);
}
BENCHMARK(BM_ImportPeakMemoryRaceChrono100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// A small valid file followed by 100 MiB of empty lines.
static void BM_ImportPeakMemoryBlankLines(benchmark::State& state) {
  static const auto file = writeFixture("quorvane_import_peak_blank_lines.csv", 1'000, 100u << 20);
  measure(state, file);
}
BENCHMARK(BM_ImportPeakMemoryBlankLines)->Iterations(1)->Unit(benchmark::kMillisecond);
