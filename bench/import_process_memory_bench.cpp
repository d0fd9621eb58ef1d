// Peak memory of a whole `quorvane-import --track T --import FILE` as a driver runs it: a fresh process that
// opens the data folder, reads and parses the file, times its laps at the track's line and writes the session. The
// figure is the process's peak resident size (as GNU time reports it) above that of the same run on a ten-second file of the
// same layout, which holds the program, its libraries, the catalogue and the stores; `x_file` is that over
// the file's size (goal: at most 3). The two runs alternate, three rounds, each into a fresh data folder
// removed after it; medians are reported.
//
// Files: 25 Hz RaceChrono CSV of the tests' layout (GPS, engine speed from the OBD reader, oil temperature),
// and the same with two extra channels of the car (oil pressure, lambda), of 1 hour, 4 hours and 48 hours
// (the argument is minutes). They are written to $TMPDIR and removed at the end. QUORVANE_IMPORT_PROGRAM
// runs another build's quorvane-import instead of the one next to this program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/spawned_process.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"

namespace {

using namespace quorvane::session_import::testing;
using quorvane::bench::ProcessRun;

constexpr int kRowsPerMinute = 60 * 25;
constexpr int kRounds = 3;
// The generated circle lies at Brands Hatch but misses its line, so no track matches by itself: the track is
// named, and the laps are timed at its line.
constexpr const char* kTrack = "brands-hatch/indy";

// The tests' layout with two more channels of the car, which the import keeps as extra channels.
std::string raceChronoCsvWithChannels(int rows) {
  std::string out =
      "This file is created using RaceChrono v7.0.9\nFormat,3\nSession title,Generated\n\n"
      "timestamp,lap_number,latitude,longitude,speed,altitude,bearing,lateral_acc,longitudinal_acc,satellites,"
      "device_update_rate,rpm,oil_temp,oil_pressure,lambda\n"
      "unix time,,deg,deg,m/s,m,deg,G,G,sats,Hz,rpm,.C,bar,\n"
      ",,100: gps,100: gps,100: gps,100: gps,100: gps,calc,calc,100: gps,100: gps,200: obd,200: obd,200: obd,"
      "200: obd\n";
  out.reserve(out.size() + static_cast<size_t>(rows) * 125);
  for (int i = 0; i < rows; ++i) {
    const auto r = generatedRow(i);
    appendFormatted(out, "%.3f,%d,%.7f,%.7f,%.3f,%.1f,%.2f,%.3f,%.3f,%d,25,%d,%d,%.2f,%.3f\n",
                    1'700'000'000 + r.seconds, r.lap, r.latitude, r.longitude, r.speedKph / 3.6, 100.0, r.heading, 0.1,
                    0.2, 12, 4000 + i % 1000, 90 + i % 5, 3.5 + (i % 20) * 0.05, 0.85 + (i % 30) * 0.01);
  }
  return out;
}

std::filesystem::path benchFolder() {
  const auto folder = std::filesystem::temp_directory_path() / "quorvane_import_process_memory_bench";
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path written(const std::string& name, const std::string& text) {
  const auto path = benchFolder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return path;
}

// One `--import` of `file` into a data folder of its own, removed after.
ProcessRun importOnce(const std::filesystem::path& file, int run) {
  const auto home = benchFolder() / ("home-" + std::to_string(run));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const std::string program = quorvane::bench::siblingProgram("quorvane-import", "QUORVANE_IMPORT_PROGRAM");
  ProcessRun result = quorvane::bench::runProcessWeighed({program, "--track", kTrack, "--import", file.string()},
                                                         benchFolder() / "peak.txt", {"QUORVANE_HOME=" + home.string()});
  std::filesystem::remove_all(home);
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void measure(benchmark::State& state, std::string (*generate)(int), const char* name) {
  const int rows = static_cast<int>(state.range(0)) * kRowsPerMinute;
  const auto base = written(std::string("base-") + name, generate(250));
  const auto file = written(std::string(name) + "-" + std::to_string(state.range(0)), generate(rows));
  const double fileMiB = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
  int run = 0;
  for (auto _ : state) {
    std::vector<double> basePeaks;
    std::vector<double> peaks;
    std::vector<double> seconds;
    for (int round = 0; round < kRounds; ++round) {
      const ProcessRun baseRun = importOnce(base, run++);
      const ProcessRun fileRun = importOnce(file, run++);
      if (!baseRun.succeeded || !fileRun.succeeded) {
        state.SkipWithError("quorvane-import --import failed");
        break;
      }
      basePeaks.push_back(static_cast<double>(baseRun.peakKib) / 1024);
      peaks.push_back(static_cast<double>(fileRun.peakKib) / 1024);
      seconds.push_back(fileRun.wallMs / 1000);
    }
    if (peaks.size() < kRounds) break;
    const double above = median(peaks) - median(basePeaks);
    state.counters["base_MiB"] = median(basePeaks);
    state.counters["peak_MiB"] = median(peaks);
    state.counters["above_base_MiB"] = above;
    state.counters["x_file"] = above / fileMiB;
    state.counters["max_x_file"] = (*std::max_element(peaks.begin(), peaks.end()) -
                                    *std::min_element(basePeaks.begin(), basePeaks.end())) / fileMiB;
    state.counters["import_s"] = median(seconds);
  }
  state.counters["file_MiB"] = fileMiB;
  std::filesystem::remove(file);
  std::filesystem::remove(base);
}

void lengths(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(60)->Arg(240)->Arg(2880)->Iterations(1)->Unit(benchmark::kSecond);
}

void BM_ImportProcessRaceChronoObd(benchmark::State& state) {
  measure(state, generatedRaceChronoCsv, "racechrono-obd.csv");
}
BENCHMARK(BM_ImportProcessRaceChronoObd)->Apply(lengths);

void BM_ImportProcessRaceChronoObdAndChannels(benchmark::State& state) {
  measure(state, raceChronoCsvWithChannels, "racechrono-channels.csv");
}
BENCHMARK(BM_ImportProcessRaceChronoObdAndChannels)->Apply(lengths);

}  // namespace
