// One paint of the sync tab's alignment ribbon at 1,920 × 170: the speed and revs traces of a 30-minute session
// (one peak per 200 ms), a 120 s sound window with engine pitch, 50 sync tone marks and the lap marks, at the
// closest and the widest clip zoom. Goal: under 2 ms a paint.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

#include "bench/support/widget_benchmark_main.h"
#include "desktop/features/session_video/session_video_alignment_ribbon.h"

namespace quorvane::desktop {
namespace {

constexpr int kWidth = 1920;
constexpr std::int64_t kSessionMs = 30 * 60'000;

std::vector<SessionVideoAlignmentPoint> trace(double base, double swing, double periodMs) {
  std::vector<SessionVideoAlignmentPoint> points;
  for (std::int64_t t = 100; t < kSessionMs; t += 200) {
    points.push_back({t, base + swing * std::sin(2 * M_PI * static_cast<double>(t) / periodMs)});
  }
  return points;
}

void BM_PaintAlignmentRibbon(benchmark::State& state) {
  const double msPerPx = static_cast<double>(state.range(0));
  const auto speed = trace(120, 80, 90'000);
  const auto revs = trace(5'000, 3'000, 30'000);
  std::vector<std::int64_t> slates;
  for (int i = 0; i < 50; ++i) slates.push_back(600'000 + i * 1'200);
  std::vector<std::int64_t> laps;
  for (std::int64_t t = 0; t < kSessionMs; t += 92'000) laps.push_back(t);
  SessionVideoAlignmentAudioEnvelope clip;
  clip.startMs = 560'000;
  clip.stepMs = 25;
  clip.requestedEndMs = 680'000;
  for (int i = 0; i < 4'800; ++i) {
    clip.levels.push_back(static_cast<float>(0.5 + 0.5 * std::sin(i / 13.0)));
    clip.pitches.push_back(static_cast<float>(200 + 150 * std::sin(i / 200.0)));
  }
  AlignmentRibbonPaintInputs in;
  in.width = kWidth;
  in.telemetryMs = 615'000;
  in.offsetMs = 1'500;
  in.msPerPx = msPerPx;
  in.speed = &speed;
  in.speedMax = maximumAlignmentValue(speed);
  in.revs = &revs;
  in.revsMax = maximumAlignmentValue(revs);
  in.slates = &slates;
  in.laps = &laps;
  in.clip = &clip;
  in.autoOffsetMs = 1'480;
  in.bothLabel = QStringLiteral("Both");
  in.videoLabel = QStringLiteral("Video · Clip audio");
  in.telemetryLabel = QStringLiteral("Telemetry · Speed");
  in.revsLabel = QStringLiteral("Revs");
  QImage image(kWidth, kAlignmentRibbonHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAlignmentRibbon(painter, in);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PaintAlignmentRibbon)->Arg(2)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::desktop

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv); }
