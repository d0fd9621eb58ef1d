// The chase map's export pre-pass on tiles already on disk: 600 frames (one minute of video) at 640 × 360,
// painted into atlases and written as PNG files. The goal on the two-core CI machine: at most 15 ms a frame
// (the "ms_per_frame" counter).

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>

#include "bench/support/run_to_end.h"
#include "bench/support/widget_benchmark_main.h"
#include "desktop/features/chase_map/chase_map_tile_cache.h"
#include "desktop/features/chase_map/desktop_chase_frame_prerenderer.h"

namespace quorvane::desktop {
namespace {
namespace fs = std::filesystem;

constexpr int kFrames = 600;

samples::GpsSampleListPtr ovalRoute() {
  // A 2.4 km oval driven at about 40 m/s, ten fixes a second.
  std::vector<samples::SessionGpsSample> rows;
  for (int i = 0; i < 900; ++i) {
    const double a = i * 2 * M_PI / 600;
    samples::GpsSampleFields f;
    f.elapsedMs = i * 100;
    f.latitude = 50.33 + 0.004 * std::sin(a);
    f.longitude = 6.94 + 0.009 * std::cos(a);
    f.speedKph = 140;
    rows.emplace_back(f);
  }
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(rows));
}

QCoro::Task<QByteArray> jpegTile(QUrl) {
  static const QByteArray bytes = [] {
    QImage image(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) image.setPixel(x, y, qRgb(40 + (x ^ y) % 60, 90 + (x * y) % 50, 40));
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return out;
  }();
  co_return bytes;
}

QCoro::Task<QByteArray> noNetwork(QUrl) {
  throw ChaseTileFetchException(503);
  co_return QByteArray();
}

session_video::ChaseFramePrerenderRequest requestFor(const fs::path& folder, const samples::GpsSampleListPtr& route) {
  session_video::ChaseFramePrerenderRequest request;
  for (int i = 0; i < kFrames; ++i) request.frameTimesMs.push_back(10'000 + i * 100);
  request.caption = "MIN";
  request.sessionFolder = folder;
  request.route = route;
  request.mapSize = {640, 360};
  return request;
}

std::shared_ptr<ChaseMapTileCache> cacheOn(const fs::path& tiles, ChaseMapTileCache::Fetcher fetcher) {
  ChaseMapTileCache::Options options;
  options.fetcher = std::move(fetcher);
  return std::make_shared<ChaseMapTileCache>(tiles, ChaseMapImagery::forToken("http://127.0.0.1:1", ""), options);
}

void BM_ChasePrerenderFromDiskTiles(benchmark::State& state) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const auto route = ovalRoute();
  {
    // Fills the disk cache with every tile the frames need.
    DesktopChaseFramePrerenderer warm(cacheOn(root / "tiles", &jpegTile));
    bench::runToEnd(warm.render(requestFor(root / "warm", route)));
    fs::remove_all(root / "warm");
  }
  double totalMs = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    // A fresh cache each time: every tile is read and decoded from disk, none fetched.
    DesktopChaseFramePrerenderer prerenderer(cacheOn(root / "tiles", &noNetwork));
    const auto result = bench::runToEnd(prerenderer.render(requestFor(root / "out", route)));
    if (result.frames.size() != kFrames) state.SkipWithError("frames were dropped");
    totalMs += static_cast<double>(result.elapsedMs);
    ++runs;
    state.PauseTiming();
    fs::remove_all(root / "out");
    state.ResumeTiming();
  }
  state.counters["ms_per_frame"] = runs ? totalMs / static_cast<double>(runs * kFrames) : 0.0;
}
BENCHMARK(BM_ChasePrerenderFromDiskTiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace quorvane::desktop

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv); }
