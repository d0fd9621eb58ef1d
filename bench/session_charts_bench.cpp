// The small session pictures over one hour on the synthetic circuit at 25 Hz (90,000 GPS rows): the
// closed outline of one lap and the whole route's open trace, and painting the day's track card
// (400 × 176) and a 200-lap trend. Goals: outline and trace ≤ 15 ms; each painting ≤ 2 ms.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "core/features/tracks/domain/track_outline.h"
#include "desktop/features/session_cards/session_lap_trend.h"
#include "desktop/features/session_cards/track_outline_painting.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/support/synthetic_track.cpp"
#include "bench/support/widget_benchmark_main.h"

namespace quorvane::desktop {
namespace {

// One hour at 25 rows a second: 25 × 3,600 = 90,000.
constexpr std::size_t kHourGpsRows = 90'000;

struct HourRoute {
  samples::GpsSampleListPtr rows;
  std::int64_t lapStartMs = 0;
  std::int64_t lapEndMs = 0;
  std::int64_t durationMs = 0;
};

// Generated on the first call and kept for the rest of the run, so the benchmarks share one route.
// Each of them calls this before its loop, which keeps the generation out of the measured time.
const HourRoute& hourRoute() {
  static const HourRoute route = [] {
    testing::SyntheticSessionOptions options;
    options.rateHz = 25;
    options.laps.assign(50, {});
    const auto session = testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options);
    HourRoute r;
    // Cuts the fifty laps down to the first hour; the minimum keeps the slice inside a table that
    // turns out shorter.
    r.rows = session.table->slice(0, std::min(kHourGpsRows, session.table->rowCount()))->rows();
    // The span between two neighbouring crossings is one whole lap. This needs at least three
    // crossings, and the casts drop any fraction of a millisecond.
    const auto crossings = session.startFinishCrossingsMs();
    r.lapStartMs = static_cast<std::int64_t>(crossings[1]);
    r.lapEndMs = static_cast<std::int64_t>(crossings[2]);
    r.durationMs = (*r.rows)[r.rows->size() - 1].elapsedMs();
    return r;
  }();
  return route;
}

void BM_LapOutline(benchmark::State& state) {
  const auto& route = hourRoute();
  for (auto _ : state) {
    benchmark::DoNotOptimize(TrackOutlineBuilder::build(*route.rows, route.lapStartMs, route.lapEndMs));
  }
  state.counters["rows"] = static_cast<double>(route.rows->size());
}
BENCHMARK(BM_LapOutline)->Unit(benchmark::kMillisecond);

void BM_OpenRouteTrace(benchmark::State& state) {
  const auto& route = hourRoute();
  for (auto _ : state) {
    // The decimation is timed together with the trace it thins.
    benchmark::DoNotOptimize(decimateRouteTrace(TrackOutlineBuilder::buildOpenRouteTrace(*route.rows, route.durationMs)));
  }
}
BENCHMARK(BM_OpenRouteTrace)->Unit(benchmark::kMillisecond);

void BM_PaintDayTrackCard(benchmark::State& state) {
  const auto& route = hourRoute();
  const auto outline = TrackOutlineBuilder::build(*route.rows, route.lapStartMs, route.lapEndMs);
  std::vector<TrackNamedCorner> corners(4);
  for (std::size_t i = 0; i < corners.size(); ++i) {
    // Spreads the four corners evenly along the outline: with 200 points they sit at 0, 50, 100
    // and 150. The outline must exist and hold points.
    const auto& p = (*outline)[i * outline->size() / corners.size()];
    corners[i].name = "Corner " + std::to_string(i);
    corners[i].turn = std::to_string(i + 1);
    corners[i].latitude = p.latitude;
    corners[i].longitude = p.longitude;
  }
  QImage image(400, 176, QImage::Format_ARGB32_Premultiplied);
  const auto colours = TrackOutlinePaintColours::fromTheme();
  for (auto _ : state) {
    // Every pass repaints from plain black, so nothing builds up under the antialiased edges; the
    // fill is part of the measured time.
    image.fill(Qt::black);
    QPainter painter(&image);
    paintTrackOutline(painter, image.size(), *outline, corners, colours);
  }
}
BENCHMARK(BM_PaintDayTrackCard)->Unit(benchmark::kMillisecond);

void BM_PaintLapTrend(benchmark::State& state) {
  std::vector<SessionLapTrendRow> rows(200);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].lap.number = static_cast<std::int64_t>(i + 1);
    // Repeatable, uneven lap times from 90,000 to 92,999 ms: row 1 gets 7,919 mod 3,000 = 1,919,
    // so 91,919 ms, and row 2 gets 90,838 ms.
    rows[i].lap.durationMs = 90'000 + static_cast<std::int64_t>((i * 7919) % 3000);
    // Flagged by position, not by time: row 17 is lap 18.
    rows[i].lap.isBest = i == 17;
    // Marks rows 49, 99, 149 and 199, which are laps 50, 100, 150 and 200.
    rows[i].isOutlier = i % 50 == 49;
  }
  QImage image(400, 120, QImage::Format_ARGB32_Premultiplied);
  const auto colours = SessionLapTrendColours::fromTheme(false);
  for (auto _ : state) {
    image.fill(Qt::black);
    QPainter painter(&image);
    paintSessionLapTrend(painter, image.size(), rows, std::string("18-0"), colours, QStringLiteral("L1"),
                         QStringLiteral("L200"));
  }
}
BENCHMARK(BM_PaintLapTrend)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::desktop

// Fonts and text drawing in Qt need a GUI application object, so the benchmarks run inside one.
int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv); }
