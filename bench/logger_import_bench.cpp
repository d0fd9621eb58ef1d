// Parse speed of the logger-file parsers on an hour of 25 Hz rows (90,000 rows); items are rows.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/features/session_import/data/parsers/gpx_parser.h"
#include "core/features/session_import/data/parsers/harrys_lap_timer_parser.h"
#include "core/features/session_import/data/parsers/race_chrono_csv_parser.h"
#include "core/features/session_import/data/parsers/track_addict_parser.h"
#include "core/features/session_import/data/parsers/vbo_parser.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"

using namespace quorvane::session_import;

namespace {

constexpr int kOneHourRows = 3'600 * 25;

void parseRows(benchmark::State& state, const SessionImportParser& parser, const ImportSourceFile& file) {
  for (auto _ : state) {
    auto session = parser.parse({file});
    benchmark::DoNotOptimize(session);
  }
  state.SetItemsProcessed(state.iterations() * kOneHourRows);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.text.size()));
}

// An hour of 25 Hz track points, each written by `point` (given its index).
template <typename Point>
std::string gpxOf(Point point) {
  std::string text = "<gpx version=\"1.1\"><trk><trkseg>\n";
  for (int i = 0; i < kOneHourRows; ++i) text += point(i);
  return text + "</trkseg></trk></gpx>\n";
}

std::string latitudeOf(int i) { return std::to_string(52.0 + i * 1e-6); }

// Row i of a 25 Hz log starting at 10:00:00 UTC.
std::string timeOf(int i) {
  char text[32];
  const int seconds = i / 25;
  std::snprintf(text, sizeof text, "2024-06-01T%02d:%02d:%02d.%03dZ", 10 + seconds / 3600, seconds / 60 % 60,
                seconds % 60, i % 25 * 40);
  return text;
}

}  // namespace

static void BM_RaceChronoCsv(benchmark::State& state) {
  const ImportSourceFile file{"session.csv", testing::generatedRaceChronoCsv(kOneHourRows)};
  parseRows(state, RaceChronoV3Parser(), file);
}
BENCHMARK(BM_RaceChronoCsv)->Unit(benchmark::kMillisecond);

static void BM_Vbo(benchmark::State& state) {
  const ImportSourceFile file{"run.vbo", testing::generatedVbo(kOneHourRows)};
  parseRows(state, VboParser(), file);
}
BENCHMARK(BM_Vbo)->Unit(benchmark::kMillisecond);

static void BM_TrackAddict(benchmark::State& state) {
  const ImportSourceFile file{"drive.csv", testing::generatedTrackAddictCsv(kOneHourRows)};
  parseRows(state, TrackAddictParser(), file);
}
BENCHMARK(BM_TrackAddict)->Unit(benchmark::kMillisecond);

static void BM_HarrysLapTimer(benchmark::State& state) {
  const ImportSourceFile file{"Run LapTimerGPSRecDB.csv", testing::generatedHarrysLog(kOneHourRows)};
  parseRows(state, HarrysLapTimerParser(), file);
}
BENCHMARK(BM_HarrysLapTimer)->Unit(benchmark::kMillisecond);

// Points with times and elevations, self-closing points, and points whose closing tags are missing: the
// scanner stays linear in each.
static void BM_GpxTimedPoints(benchmark::State& state) {
  const ImportSourceFile file{"track.gpx", gpxOf([](int i) {
                                return "<trkpt lat=\"" + latitudeOf(i) + "\" lon=\"-1.0\"><ele>100</ele><time>" + timeOf(i) +
                                       "</time></trkpt>\n";
                              })};
  parseRows(state, GpxParser(), file);
}
BENCHMARK(BM_GpxTimedPoints)->Unit(benchmark::kMillisecond);

static void BM_GpxSelfClosingPoints(benchmark::State& state) {
  const ImportSourceFile file{"track.gpx",
                              gpxOf([](int i) { return "<trkpt lat=\"" + latitudeOf(i) + "\" lon=\"-1.0\"/>\n"; })};
  parseRows(state, GpxParser(), file);
}
BENCHMARK(BM_GpxSelfClosingPoints)->Unit(benchmark::kMillisecond);

static void BM_GpxPointsWithoutClosingTags(benchmark::State& state) {
  const ImportSourceFile file{"track.gpx", gpxOf([](int i) {
                                return "<trkpt lat=\"" + latitudeOf(i) + "\" lon=\"-1.0\"><ele>100</ele>\n";
                              })};
  parseRows(state, GpxParser(), file);
}
BENCHMARK(BM_GpxPointsWithoutClosingTags)->Unit(benchmark::kMillisecond);
