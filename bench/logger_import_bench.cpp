// Parse speed of the logger-file parsers on an hour of 25 Hz rows (90,000 rows); items are rows.
#include <benchmark/benchmark.h>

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
