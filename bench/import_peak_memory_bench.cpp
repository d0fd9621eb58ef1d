// Peak memory of importing one logger file: reading it, decoding its text and parsing it, as the import
// worker does. Each run happens in a child process whose peak resident size is reset once the file exists,
// so only the import is counted. Counters: the file's size, the peak above the child's start and their
// ratio (goal: at most 3 times the file, 2 times for files over 50 MB). Every format is measured on 25 Hz
// files of 10 minutes, 1 hour and 4 hours (the argument is minutes). The blank-line case is a valid file
// followed by a long run of empty lines; the child runs under an address-space cap so a run-away reservation
// fails there instead of swamping the machine.
//
// The child imports a small file of the same format before its peak is reset, as a running application
// has imported before: a forked child shares none of its parent's mappings of the program's code (the
// kernel copies no page-table entries of a file mapping on fork), so without it the child faults in about
// 2.2 MiB of code pages (the parsers and the C++ and maths libraries) whatever the file's size, which alone
// is twice a 10-minute file. `file_backed_MiB` counts the file-backed pages the measured import faults in:
// the text of a file large enough to be mapped, and any code page the warm-up did not reach.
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

// What a child measured, in KiB; -1 when the import failed (out of memory).
struct ChildPeak {
  long peakKib = -1;
  long fileBackedKib = 0;
};

std::vector<PickedImportBytes> picked(const std::filesystem::path& file) {
  std::vector<PickedImportBytes> files;
  files.push_back(readImportFile(file));  // an initializer list would copy the bytes
  return files;
}

// Runs the import of `file` in a child, after one of `warmUpFile`.
ChildPeak importPeak(const std::filesystem::path& file, const std::filesystem::path& warmUpFile) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    rlimit cap{kAddressSpaceCap, kAddressSpaceCap};
    setrlimit(RLIMIT_AS, &cap);
    ChildPeak measured;
    try {
      benchmark::DoNotOptimize(SessionImportFileSource::withBuiltInParsers().parseFiles(picked(warmUpFile)));
      malloc_trim(0);  // the heap the warm-up left is handed back
      std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
      const long start = statusKib("VmRSS:");
      const long fileBackedStart = statusKib("RssFile:");
      const auto source = SessionImportFileSource::withBuiltInParsers();
      auto session = source.parseFiles(picked(file));
      benchmark::DoNotOptimize(session);
      if (session) {
        measured.peakKib = statusKib("VmHWM:") - start;
        measured.fileBackedKib = statusKib("RssFile:") - fileBackedStart;
      }
    } catch (...) {
    }
    [[maybe_unused]] const auto written = write(pipeFds[1], &measured, sizeof measured);
    _exit(0);
  }
  close(pipeFds[1]);
  ChildPeak measured;
  if (read(pipeFds[0], &measured, sizeof measured) != sizeof measured) measured = {};
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return measured;
}

constexpr int kRowsPerMinute = 60 * 25;

// One logger format: the name its files carry (detection reads it) and its generator.
struct GeneratedFormat {
  const char* fileName;
  std::string (*generate)(int rows);
};

constexpr GeneratedFormat kRaceChronoCsv{"session.csv", testing::generatedRaceChronoCsv};

// A small file of the format for the child's warm-up.
std::filesystem::path writeWarmUpFile(const GeneratedFormat& format) {
  return writeFixture(std::string("quorvane_import_peak_warm_up_") + format.fileName, 100, 0, format.generate);
}

void measure(benchmark::State& state, const std::filesystem::path& file, const GeneratedFormat& format) {
  const auto warmUpFile = writeWarmUpFile(format);
  const double fileMiB = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
  ChildPeak measured;
  for (auto _ : state) measured = importPeak(file, warmUpFile);
  std::filesystem::remove(warmUpFile);
  if (measured.peakKib < 0) state.SkipWithError("the import failed");
  state.counters["file_MiB"] = fileMiB;
  state.counters["peak_MiB"] = static_cast<double>(measured.peakKib) / 1024;
  state.counters["peak_per_file_byte"] = static_cast<double>(measured.peakKib) / 1024 / fileMiB;
  state.counters["file_backed_MiB"] = static_cast<double>(measured.fileBackedKib) / 1024;
}

void measureFormat(benchmark::State& state, const GeneratedFormat& format) {
  const int minutes = static_cast<int>(state.range(0));
  const auto file = writeFixture("quorvane_import_peak_" + std::to_string(minutes) + "min_" + format.fileName,
                                 minutes * kRowsPerMinute, 0, format.generate);
  measure(state, file, format);
  std::filesystem::remove(file);
}

void lengths(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10)->Arg(60)->Arg(240)->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

static void BM_ImportPeakRaceChronoCsv(benchmark::State& state) {
  measureFormat(state, kRaceChronoCsv);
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
  measure(state, file, kRaceChronoCsv);
}
BENCHMARK(BM_ImportPeakMemoryRaceChrono100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// A small valid file followed by 100 MiB of empty lines.
static void BM_ImportPeakMemoryBlankLines(benchmark::State& state) {
  static const auto file = writeFixture("quorvane_import_peak_blank_lines.csv", 1'000, 100u << 20);
  measure(state, file, kRaceChronoCsv);
}
BENCHMARK(BM_ImportPeakMemoryBlankLines)->Iterations(1)->Unit(benchmark::kMillisecond);
