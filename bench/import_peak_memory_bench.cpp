// Peak memory of importing one logger file: reading it, decoding its text and parsing it, as the import
// worker does. Each run happens in a child process whose peak resident size is reset once the file exists,
// so only the import is counted. Counters: the file's size, the peak above the child's start and their
// ratio. The blank-line case is a valid file followed by a long run of empty lines; the child runs under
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

#include "bench/support/process_status.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"

using namespace quorvane::session_import;

namespace {

constexpr std::uint64_t kAddressSpaceCap = 4ull << 30;

using quorvane::bench::statusKib;

std::filesystem::path writeFixture(const std::string& name, int rows, std::size_t blankLines) {
  const auto path = std::filesystem::temp_directory_path() / name;
  {
    std::string text = testing::generatedRaceChronoCsv(rows);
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

}  // namespace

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
