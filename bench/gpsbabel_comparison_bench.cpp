// Our NMEA and GPX import against gpsbabel on the very same generated files (25 Hz around the tests'
// generated circuit: 10 minutes, 1 hour and 4 hours; the argument is minutes). The NMEA file is that of
// bench/logger_import_bench.cpp (RMC and GGA a fix); the GPX file is one as a logger program writes it
// (indented, each point with its elevation, time, geoid height, fix, satellites and HDOP).
//
// Both sides run as a driver runs them, a fresh process per file (posix_spawnp, no shell): gpsbabel reading
// the file and writing its tracks as unicsv to /dev/null (TZ=UTC), and `quorvane-import --track T FILE`,
// which opens the data folder, loads the track catalogue, parses the file, matches its track and times its
// laps at the line of the track it names (review only, into a data folder of the benchmark's own, removed at
// the end). The two alternate, round by round, so the machine's load drift falls on both; each side's
// median wall time is reported with their
// ratio (`x_gpsbabel`, gpsbabel's time over ours), and the same for CPU time (`x_gpsbabel_cpu`). Each round
// also parses the file in this process as the import worker does (reading it and handing it to the
// built-in parsers, detection included): `parse_Mrows_s`. Before timing, gpsbabel's unicsv is read back
// once to check it saw every fix (`gpsbabel_rows`). The files are left in $GPSBABEL_BENCH_DIR (default
// /tmp/quorvane_gpsbabel_bench). QUORVANE_IMPORT_PROGRAM runs another build's quorvane-import instead of the
// one next to this program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/generated_gpx.h"
#include "bench/support/spawned_process.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"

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

// Runs gpsbabel on `input` in the format `format`, unicsv out to `output`.
quorvane::bench::ProcessRun runGpsbabel(const char* format, const std::filesystem::path& input,
                                        const std::filesystem::path& output) {
  // -t: tracks, which is what both formats hold (waypoints alone would write no fix at all). With TZ unset,
  // every time gpsbabel converts looks at /etc/localtime again (about 20 stat calls a fix, two thirds of its
  // time); a set zone is its fair best.
  return quorvane::bench::runProcess(
      {"gpsbabel", "-t", "-i", format, "-f", input.string(), "-o", "unicsv", "-F", output.string()}, {"TZ=UTC"});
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
  if (!runGpsbabel(gpsbabelFormat, file, readBack).succeeded) {
    state.SkipWithError("gpsbabel is missing or refused the file");
    return;
  }
  const long gpsbabelRows = unicsvRows(readBack);
  std::filesystem::remove(readBack);
  const auto source = SessionImportFileSource::withBuiltInParsers();
  // The tool's data folder, made by a first run outside the timing, as a driver's is there before.
  const auto home = benchDirectory() / "home";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  // The generated circle lies at Brands Hatch but misses its line: the track is named, so the laps are timed.
  const std::vector<std::string> tool{quorvane::bench::siblingProgram("quorvane-import", "QUORVANE_IMPORT_PROGRAM"), "--track",
                                      "brands-hatch/indy", file.string()};
  const std::vector<std::string> toolEnvironment{"QUORVANE_HOME=" + home.string()};
  if (!quorvane::bench::runProcess(tool, toolEnvironment).succeeded) {
    state.SkipWithError("quorvane-import failed");
    return;
  }

  for (auto _ : state) {
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> oursCpu;
    std::vector<double> theirsCpu;
    std::vector<double> parse;
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
      const auto gpsbabel = runGpsbabel(gpsbabelFormat, file, "/dev/null");
      theirs.push_back(gpsbabel.wallMs);
      theirsCpu.push_back(gpsbabel.cpuMs);
      const auto ourRun = quorvane::bench::runProcess(tool, toolEnvironment);
      ours.push_back(ourRun.wallMs);
      oursCpu.push_back(ourRun.cpuMs);
      failed = !gpsbabel.succeeded || !ourRun.succeeded;
      parse.push_back(wallMs([&] {
        std::vector<PickedImportBytes> picked;
        picked.push_back(readImportFile(file));
        auto session = source.parseFiles(std::move(picked));
        failed = failed || !session;
        benchmark::DoNotOptimize(session);
      }));
    }
    if (failed) {
      state.SkipWithError("a run failed");
      break;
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
    state.counters["parse_ms"] = median(parse);
    state.counters["parse_Mrows_s"] = rows / median(parse) / 1000;
  }
  std::filesystem::remove_all(home);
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
  compareWithGpsbabel(state, "gpx", "track.gpx", [](int rows) {
    return quorvane::bench::generatedLoggerGpx(
        rows, [](int i) { return testing::generatedRow(i).latitude; },
        [](int i) { return testing::generatedRow(i).longitude; });
  });
}
BENCHMARK(BM_GpxAgainstGpsbabel)->Apply(lengths);

}  // namespace
