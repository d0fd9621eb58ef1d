// Parse speed of the logger-file parsers on 25 Hz files of 10 minutes, 1 hour and 4 hours (15,000, 90,000 and
// 360,000 rows; the argument is minutes); items are rows. The time of each length divided by its minutes
// shows whether a parse stays linear: a 4-hour file should take at most 4.5 times the hour.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/generated_gpx.h"
#include "core/features/session_import/data/parsers/gpx_parser.h"
#include "core/features/session_import/data/parsers/harrys_lap_timer_parser.h"
#include "core/features/session_import/data/parsers/nmea_parser.h"
#include "core/features/session_import/data/parsers/race_chrono_csv_parser.h"
#include "core/features/session_import/data/parsers/track_addict_parser.h"
#include "core/features/session_import/data/parsers/vbo_parser.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"

using namespace quorvane::session_import;
using quorvane::bench::generatedGpx;
using quorvane::bench::generatedLatitude;
using quorvane::bench::generatedTimedGpx;

namespace {

constexpr int kRowsPerMinute = 60 * 25;

int rowsOf(const benchmark::State& state) { return static_cast<int>(state.range(0)) * kRowsPerMinute; }

std::string generatedFile(int rows, auto make) { return make(rows); }

// The file list is built once: the application hands the parser the very buffer it read, so a copy of the
// text per parse would time the copy (and, past the allocator's threshold, its fresh pages) as parsing.
void parseRows(benchmark::State& state, const SessionImportParser& parser, const ImportSourceFile& file) {
  const std::vector<ImportSourceFile> files{file};
  for (auto _ : state) {
    auto session = parser.parse(files);
    benchmark::DoNotOptimize(session);
  }
  state.SetItemsProcessed(state.iterations() * rowsOf(state));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.text.size()));
  state.counters["file_MiB"] = static_cast<double>(file.text.size()) / (1 << 20);
}

void lengths(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10)->Arg(60)->Arg(240)->Unit(benchmark::kMillisecond);
}

}  // namespace

static void BM_RaceChronoCsv(benchmark::State& state) {
  const ImportSourceFile file{"session.csv", generatedFile(rowsOf(state), testing::generatedRaceChronoCsv)};
  parseRows(state, RaceChronoV3Parser(), file);
}
BENCHMARK(BM_RaceChronoCsv)->Apply(lengths);

// The same file with its clock set back 3 s half-way through, so finishing walks the clock and asks the rows'
// positions which fault it is: the walk should keep the parse linear and close to the steady file's time.
static void BM_RaceChronoCsvClockSetBack(benchmark::State& state) {
  const int rows = rowsOf(state);
  const auto setBack = [rows](int index) { return index * 0.04 - (index >= rows / 2 ? 3.0 : 0.0); };
  const ImportSourceFile file{"session.csv", testing::generatedRaceChronoCsvClocked(rows, setBack)};
  parseRows(state, RaceChronoV3Parser(), file);
}
BENCHMARK(BM_RaceChronoCsvClockSetBack)->Apply(lengths);

static void BM_Vbo(benchmark::State& state) {
  const ImportSourceFile file{"run.vbo", generatedFile(rowsOf(state), testing::generatedVbo)};
  parseRows(state, VboParser(), file);
}
BENCHMARK(BM_Vbo)->Apply(lengths);

static void BM_TrackAddict(benchmark::State& state) {
  const ImportSourceFile file{"drive.csv", generatedFile(rowsOf(state), testing::generatedTrackAddictCsv)};
  parseRows(state, TrackAddictParser(), file);
}
BENCHMARK(BM_TrackAddict)->Apply(lengths);

static void BM_HarrysLapTimer(benchmark::State& state) {
  const ImportSourceFile file{"Run LapTimerGPSRecDB.csv", generatedFile(rowsOf(state), testing::generatedHarrysLog)};
  parseRows(state, HarrysLapTimerParser(), file);
}
BENCHMARK(BM_HarrysLapTimer)->Apply(lengths);

static void BM_Nmea(benchmark::State& state) {
  const ImportSourceFile file{"drive.nmea", generatedFile(rowsOf(state), testing::generatedNmea)};
  parseRows(state, NmeaParser(), file);
}
BENCHMARK(BM_Nmea)->Apply(lengths);

// Points with times and elevations, self-closing points, and points whose closing tags are missing: the
// scanner stays linear in each.
static void BM_GpxTimedPoints(benchmark::State& state) {
  const ImportSourceFile file{"track.gpx", generatedFile(rowsOf(state), generatedTimedGpx)};
  parseRows(state, GpxParser(), file);
}
BENCHMARK(BM_GpxTimedPoints)->Apply(lengths);

static void BM_GpxSelfClosingPoints(benchmark::State& state) {
  const ImportSourceFile file{"track.gpx", generatedFile(rowsOf(state), [](int rows) {
                                return generatedGpx(rows, [](int i) { return "<trkpt lat=\"" + generatedLatitude(i) + "\" lon=\"-1.0\"/>\n"; });
                              })};
  parseRows(state, GpxParser(), file);
}
BENCHMARK(BM_GpxSelfClosingPoints)->Arg(60)->Unit(benchmark::kMillisecond);

static void BM_GpxPointsWithoutClosingTags(benchmark::State& state) {
  const ImportSourceFile file{"track.gpx", generatedFile(rowsOf(state), [](int rows) {
                                return generatedGpx(rows, [](int i) {
                                  return "<trkpt lat=\"" + generatedLatitude(i) + "\" lon=\"-1.0\"><ele>100</ele>\n";
                                });
                              })};
  parseRows(state, GpxParser(), file);
}
BENCHMARK(BM_GpxPointsWithoutClosingTags)->Arg(60)->Unit(benchmark::kMillisecond);

namespace {

// The hour of RaceChrono rows with its line ends rewritten: 0 keeps "\n", 1 writes "\r\n", 2 writes "\r".
std::string withLineEnds(const std::string& text, std::int64_t kind) {
  if (kind == 0) return text;
  std::string out;
  out.reserve(text.size() + (kind == 1 ? text.size() / 16 : 0));
  for (const char c : text) {
    if (c != '\n') {
      out.push_back(c);
    } else if (kind == 1) {
      out.append("\r\n");
    } else {
      out.push_back('\r');
    }
  }
  return out;
}

}  // namespace

// Detection and parse of one hour of rows whose lines end in "\n", "\r\n" or "\r" alone (argument 0, 1, 2):
// the three should take about the same time, the line walk looking at every byte a bounded number of times.
static void BM_RaceChronoCsvLineEnds(benchmark::State& state) {
  const std::string lf = testing::generatedRaceChronoCsv(60 * kRowsPerMinute);
  const std::vector<ImportSourceFile> files{{"session.csv", withLineEnds(lf, state.range(0))}};
  const RaceChronoV3Parser parser;
  for (auto _ : state) {
    auto detection = parser.detect(files);
    benchmark::DoNotOptimize(detection);
    auto session = parser.parse(files);
    benchmark::DoNotOptimize(session);
  }
  state.SetItemsProcessed(state.iterations() * 60 * kRowsPerMinute);
  state.SetLabel(state.range(0) == 0 ? "LF" : state.range(0) == 1 ? "CRLF" : "CR");
}
BENCHMARK(BM_RaceChronoCsvLineEnds)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
