// The lap map's drawing layer at one cursor frame: six laps with 2,500-point driven lines on the synthetic
// circuit, their cars (one with a ring), the closed outline for the markers, a highlighted stretch, two
// sector ticks, the start line and eight rotation arrows, painted into a 560 × 560 map at the whole-lap view
// and zoomed in. Goal, one core: ≤ 1.5 ms per cursor frame (the camera still, as while playing). Times are
// the process's CPU time, so the raster engine's helper threads count too. A frame while panning, with a new
// camera every time, is measured beside it.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "desktop/features/track_map/lap_track_map_painter.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/support/synthetic_track.cpp"
#include "bench/support/widget_benchmark_main.h"

namespace quorvane::desktop {
namespace {

constexpr int kLaps = 6;
constexpr int kTrailPoints = 2500;

TrackOutlinePoint at(const testing::SyntheticTrack& track, double distance, double lateral = 0) {
  const auto p = track.pointBeside(distance, lateral);
  return {p.latitude, p.longitude};
}

TrackOutline line(const testing::SyntheticTrack& track, int points, double lateral) {
  auto outline = std::make_shared<std::vector<TrackOutlinePoint>>();
  outline->reserve(points + 1);
  for (int i = 0; i < points; ++i) outline->push_back(at(track, track.lengthMetres() * i / points, lateral));
  outline->push_back(outline->front());
  return outline;
}

struct Frame {
  LapTrackMapScene scene;
  MapProjection whole;
  MapProjection zoomed;
};

const Frame& frame() {
  static const Frame f = [] {
    const auto track = testing::SyntheticTrack::circuit();
    Frame f;
    auto& s = f.scene;
    s.outline = line(track, 400, 0);
    const QColor colours[] = {Qt::cyan, Qt::yellow, Qt::magenta, Qt::green, Qt::red, Qt::white};
    for (int i = 0; i < kLaps; ++i) {
      s.cars.push_back({at(track, 900 + 6 * i), colours[i], i == 1, line(track, kTrailPoints, (i - 2.5) * 1.2)});
    }
    s.markerColour = Qt::white;
    s.ringColour = Qt::black;
    s.windowColour = QColor(45, 212, 191, 140);
    s.startPosition = at(track, 150);
    s.sectorPositions = {at(track, 800), at(track, 1900)};
    s.windowStart = at(track, 700);
    s.windowEnd = at(track, 1750);
    auto arrows = std::make_shared<std::vector<LapTrackRotationArrow>>();
    for (double d : {300.0, 900.0, 1320.0, 1905.0}) {
      const auto p = track.pointAt(d);
      arrows->push_back({p.latitude, p.longitude, p.headingDegrees - 4, Qt::yellow});
      arrows->push_back({p.latitude, p.longitude, p.headingDegrees + 6, Qt::cyan});
    }
    s.arrows = arrows;
    const QSizeF view(560, 560);
    const auto camera = fitMapCamera(*mapBoundsOf(*s.outline), view, 18, -30);
    f.whole = MapProjection(camera, view);
    auto closer = camera;
    closer.zoom += 2;
    closer.centre = at(track, 900);
    f.zoomed = MapProjection(closer, view);
    return f;
  }();
  return f;
}

void paintFrames(benchmark::State& state, const MapProjection& projection) {
  const auto& f = frame();
  QImage image(560, 560, QImage::Format_ARGB32_Premultiplied);
  // As in the map panel, the driven lines' world positions are kept between frames.
  LapTrackMapCache cache;
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintLapTrackMap(painter, f.scene, projection, &cache);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_LapMapFrameWholeLap(benchmark::State& state) { paintFrames(state, frame().whole); }
BENCHMARK(BM_LapMapFrameWholeLap)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_LapMapFrameZoomedIn(benchmark::State& state) { paintFrames(state, frame().zoomed); }
BENCHMARK(BM_LapMapFrameZoomedIn)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A frame while the map is dragged: every frame has a new camera, so nothing projected is reused.
void BM_LapMapFrameWhilePanning(benchmark::State& state) {
  const auto& f = frame();
  QImage image(560, 560, QImage::Format_ARGB32_Premultiplied);
  LapTrackMapCache cache;
  auto camera = f.whole.camera();
  int step = 0;
  for (auto _ : state) {
    camera.centre.longitude += (++step % 2 ? 1 : -1) * 1e-5;
    const MapProjection projection(camera, f.whole.viewSize());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintLapTrackMap(painter, f.scene, projection, &cache);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_LapMapFrameWhilePanning)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace quorvane::desktop

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv); }
