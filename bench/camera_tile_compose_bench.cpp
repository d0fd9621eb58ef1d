// The camera tiles' CPU path: three 1920 × 1080 camera frames composed into their layout boxes (0.31 of the
// stage each) over a 1080p stage, one plain, one mirrored and turned, one zoomed and panned
// (goal: under 8 ms per frame).

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <vector>

#include "bench/support/widget_benchmark_main.h"
#include "desktop/features/session_video/session_video_camera_tile_layer.h"

namespace quorvane::desktop {
namespace {

// Paints synthetic camera pictures, a gradient with white vertical lines, and measures drawing
// three of them onto one stage. The seed shifts the hue by 70° a step, so the frames differ.
// Frames and tiles are prepared once and paired by index; each iteration then blacks out the stage
// and draws the tiles in list order through paintCameraTilePicture.
QImage cameraFrame(int seed) {
  QImage frame(1920, 1080, QImage::Format_RGB32);
  QPainter p(&frame);
  QLinearGradient gradient(0, 0, 1920, 1080);
  gradient.setColorAt(0, QColor::fromHsv((seed * 70) % 360, 200, 220));
  gradient.setColorAt(1, QColor::fromHsv((seed * 70 + 120) % 360, 180, 90));
  p.fillRect(frame.rect(), gradient);
  p.setPen(QPen(Qt::white, 6));
  for (int x = 0; x < 1920; x += 120) p.drawLine(x, 0, x, 1080);
  return frame;
}

void BM_ComposeThreeTilesOnA1080pStage(benchmark::State& state) {
  const std::vector<QImage> frames = {cameraFrame(1), cameraFrame(2), cameraFrame(3)};
  struct Tile {
    QRectF box;
    overlay_layouts::CameraOverlayFit fit;
    bool mirror;
    int turns;
    CameraTileFraming framing;
  };
  // Each box is 595.2 × 334.8 pixels and sits 24 pixels from the stage's edges, so the three do
  // not overlap.
  const double w = 1920 * 0.31;
  const double h = 1080 * 0.31;
  const std::vector<Tile> tiles = {
      {{24, 24, w, h}, overlay_layouts::CameraOverlayFit::cover, false, 0, {}},
      {{1920 - w - 24, 24, w, h}, overlay_layouts::CameraOverlayFit::contain, true, 1, {}},
      {{24, 1080 - h - 24, w, h}, overlay_layouts::CameraOverlayFit::cover, false, 0, {0.1, -0.05, 2.0}},
  };
  QImage stage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    stage.fill(Qt::black);
    QPainter painter(&stage);
    // The index also picks the frame, so there must be at least as many frames as tiles.
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const auto& tile = tiles[i];
      paintCameraTilePicture(painter, tile.box, frames[i], tile.fit, tile.mirror, tile.turns, tile.framing);
    }
    // Ended before the pixels are touched, so that the drawing is complete and the image is no
    // longer being painted on.
    painter.end();
    benchmark::DoNotOptimize(stage.bits());
  }
}
BENCHMARK(BM_ComposeThreeTilesOnA1080pStage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::desktop

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv); }
