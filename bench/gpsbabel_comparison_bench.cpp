// Our NMEA and GPX import against gpsbabel on the very same generated files (those of
// bench/logger_import_bench.cpp: 25 Hz, 10 minutes, 1 hour and 4 hours; the argument is minutes).
//
// gpsbabel runs as the tool is run: a fresh process per file (posix_spawnp, no shell, TZ=UTC), reading the
// file and writing its tracks as unicsv to /dev/null. Our side is the import worker's own work in this
// process: reading the file and handing it to the built-in parsers (format detection included). The two
// alternate, round by round, and each side's median wall time is reported with their ratio (`x_gpsbabel`,
// gpsbabel's time over ours), and the same for CPU time (`x_gpsbabel_cpu`). Before timing, gpsbabel's
// unicsv is read back once to check it saw every fix (`gpsbabel_rows`). The files are left in $GPSBABEL_BENCH_DIR (default /tmp/quorvane_gpsbabel_bench).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/generated_gpx.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"

extern char** environ;

using namespace quorvane::session_import;

namespace {

constexpr int kRowsPerMinute = 60 * 25;
constexpr int kRounds = 5;

std::filesystem::path benchDirectory() {
  const char* set = std::getenv("GPSBABEL_BENCH_DIR");
  std::filesystem::path directory = set != nullptr && *set != '\0' ? set : "/tmp/quorvane_gpsbabel_bench";
  std::filesystem::create_directories(directory);
  return directory;
}

std::filesystem::path writtenFile(const std::string& name, const std::string& text) {
  const auto path = benchDirectory() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return path;
}

double cpuMsOf(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000;
}

// CPU time of this thread in ms.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs gpsbabel on `input` in the format `format`, unicsv out to `output`; true when it exited with 0.
// `cpuMs`, when given, receives the CPU time (user and system) the process took.
bool runGpsbabel(const char* format, const std::filesystem::path& input, const std::filesystem::path& output,
                 double* cpuMs = nullptr) {
  std::string inputText = input.string();
  std::string outputText = output.string();
  // -t: tracks, which is what both formats hold (waypoints alone would write no fix at all).
  std::vector<char*> argv{const_cast<char*>("gpsbabel"), const_cast<char*>("-t"),     const_cast<char*>("-i"),
                          const_cast<char*>(format),     const_cast<char*>("-f"),     inputText.data(),
                          const_cast<char*>("-o"),       const_cast<char*>("unicsv"), const_cast<char*>("-F"),
                          outputText.data(),             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // With TZ unset, every time gpsbabel converts looks at /etc/localtime again (about 20 stat calls a fix,
  // two thirds of its time); a set zone is its fair best.
  std::vector<char*> environment{const_cast<char*>("TZ=UTC")};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).rfind("TZ=", 0) != 0) environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "gpsbabel", &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  if (cpuMs != nullptr) *cpuMs = cpuMsOf(usage.ru_utime) + cpuMsOf(usage.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Data lines of a unicsv file (all lines but the header).
long unicsvRows(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  long lines = 0;
  while (std::getline(in, line)) lines += line.empty() ? 0 : 1;
  return std::max(0L, lines - 1);
}

template <typename Work>
double wallMs(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void compareWithGpsbabel(benchmark::State& state, const char* gpsbabelFormat, const std::string& fileName,
                         std::string (*generate)(int)) {
  const int rows = static_cast<int>(state.range(0)) * kRowsPerMinute;
  const auto file = writtenFile(fileName, generate(rows));
  const auto readBack = benchDirectory() / (fileName + ".unicsv");
  if (!runGpsbabel(gpsbabelFormat, file, readBack)) {
    state.SkipWithError("gpsbabel is missing or refused the file");
    return;
  }
  const long gpsbabelRows = unicsvRows(readBack);
  std::filesystem::remove(readBack);
  const auto source = SessionImportFileSource::withBuiltInParsers();

  for (auto _ : state) {
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> oursCpu;
    std::vector<double> theirsCpu;
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
      double gpsbabelCpuMs = 0;
      theirs.push_back(wallMs([&] { failed = !runGpsbabel(gpsbabelFormat, file, "/dev/null", &gpsbabelCpuMs); }));
      theirsCpu.push_back(gpsbabelCpuMs);
      const double cpuBefore = threadCpuMs();
      ours.push_back(wallMs([&] {
        std::vector<PickedImportBytes> picked;
        picked.push_back(readImportFile(file));
        auto session = source.parseFiles(std::move(picked));
        failed = failed || !session;
        benchmark::DoNotOptimize(session);
      }));
      oursCpu.push_back(threadCpuMs() - cpuBefore);
    }
    if (failed) {
      state.SkipWithError("a run failed");
      return;
    }
    const double oursMs = median(ours);
    const double theirsMs = median(theirs);
    state.SetIterationTime(oursMs / 1000);
    state.counters["ours_ms"] = oursMs;
    state.counters["gpsbabel_ms"] = theirsMs;
    state.counters["x_gpsbabel"] = theirsMs / oursMs;
    // CPU time as well: on a loaded machine it moves less than wall time.
    state.counters["ours_cpu_ms"] = median(oursCpu);
    state.counters["gpsbabel_cpu_ms"] = median(theirsCpu);
    state.counters["x_gpsbabel_cpu"] = median(theirsCpu) / median(oursCpu);
    state.counters["ours_Mrows_s"] = rows / oursMs / 1000;
  }
  state.counters["rows"] = rows;
  state.counters["gpsbabel_rows"] = static_cast<double>(gpsbabelRows);
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
}

void lengths(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10)->Arg(60)->Arg(240)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_NmeaAgainstGpsbabel(benchmark::State& state) {
  compareWithGpsbabel(state, "nmea", "drive.nmea", testing::generatedNmea);
}
BENCHMARK(BM_NmeaAgainstGpsbabel)->Apply(lengths);

void BM_GpxAgainstGpsbabel(benchmark::State& state) {
  compareWithGpsbabel(state, "gpx", "track.gpx", quorvane::bench::generatedTimedGpx);
}
BENCHMARK(BM_GpxAgainstGpsbabel)->Apply(lengths);

}  // namespace
