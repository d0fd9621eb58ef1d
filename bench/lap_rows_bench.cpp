// The lap comparison rows on one core. Goals: a hover frame of the grouped time-by-segment bars (20
// segments, six laps: the cached layer painted anew with the hovered segment, the readout built and the
// row drawn) ≤ 1 ms; a delta-row cursor frame (the readout of six laps over 2,500-point delta series at a
// new cursor time) ≤ 0.5 ms. Also measured: a cursor frame of the grouped bars, which repaints only the
// old and the new cursor columns from the cached layer.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <cmath>

#include "desktop/features/lap_analysis/rows/lap_delta_row.h"
#include "desktop/features/lap_analysis/rows/lap_delta_segment_bars.h"
#include "desktop/features/lap_analysis/rows/lap_time_by_segment_row.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace {

constexpr int kSegments = 20;
constexpr int kLaps = 6;
constexpr int kWidth = 1200;
constexpr int kHeight = 154;
constexpr int kDeltaPoints = 2500;
constexpr std::int64_t kLapMs = 100'000;

const QColor kLapColours[kLaps] = {{0x2D, 0xD4, 0xBF}, {0x4A, 0xDE, 0x80}, {0xF5, 0xA6, 0x23},
                                   {0xA7, 0x8B, 0xFA}, {0xF4, 0x72, 0xB6}, {0x60, 0xA5, 0xFA}};

std::vector<LapDeltaSegmentGroup> twentySegmentsOfSixLaps() {
  std::vector<LapDeltaSegmentGroup> groups;
  for (int s = 0; s < kSegments; ++s) {
    LapDeltaSegmentGroup group;
    group.label = QStringLiteral("T%1").arg(s + 1);
    group.shortLabel = group.label;
    group.start = static_cast<double>(s) / kSegments;
    group.end = static_cast<double>(s + 1) / kSegments;
    for (int l = 0; l < kLaps; ++l) {
      group.values.push_back({QStringLiteral("Lap %1").arg(l + 2), kLapColours[l], std::sin(s * 1.7 + l * 0.9) * 0.3});
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

void configureGroupedBars(LapDeltaSegmentGroupBars& bars) {
  auto style = LapDeltaSegmentStyle::fromTheme();
  style.plotTop = 22;
  bars.setStyle(style);
  bars.setReadoutBuilder([](const LapDeltaSegmentGroup& group, QWidget* parent) {
    const auto readout = lapSegmentReadout(group);
    QStringList lines{readout.title};
    for (std::size_t i = 0; i < readout.entries.size(); ++i) lines << readout.labels[i] + QLatin1Char(' ') + readout.entries[i].value;
    auto* label = new QLabel(lines.join(QLatin1Char('\n')), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
  });
  bars.setGroups(twentySegmentsOfSixLaps());
  bars.resize(kWidth, kHeight);
}

void BM_GroupedBarsHoverFrame(benchmark::State& state) {
  LapDeltaSegmentGroupBars bars;
  configureGroupedBars(bars);
  QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int hovered = 0;
  for (auto _ : state) {
    hovered = (hovered + 7) % kSegments;
    bars.setHoveredIndex(hovered);
    frame.fill(Qt::transparent);
    bars.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
  }
  QApplication::processEvents();  // the replaced readouts go
}
BENCHMARK(BM_GroupedBarsHoverFrame)->Unit(benchmark::kMicrosecond);

void BM_GroupedBarsCursorFrame(benchmark::State& state) {
  LapDeltaSegmentGroupBars bars;
  configureGroupedBars(bars);
  QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  bars.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
  double cursor = 0;
  for (auto _ : state) {
    const double before = cursor * kWidth;
    cursor = std::fmod(cursor + 0.0013, 1.0);
    bars.setCursorFraction(cursor);
    // What the window system asks for after a cursor move: the old and the new line's columns.
    QRegion dirty(static_cast<int>(std::floor(before)) - 1, 0, 3, kHeight);
    dirty += QRect(static_cast<int>(std::floor(cursor * kWidth)) - 1, 0, 3, kHeight);
    bars.render(&frame, QPoint(), dirty, QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_GroupedBarsCursorFrame)->Unit(benchmark::kMicrosecond);

std::vector<LapDeltaRowTrace> sixDeltaTraces() {
  std::vector<LapDeltaRowTrace> traces;
  for (int l = 0; l < kLaps; ++l) {
    TracePointsBuilder builder(kDeltaPoints);
    for (int i = 0; i < kDeltaPoints; ++i) {
      builder.add(i * kLapMs / kDeltaPoints, std::sin(i * 0.01 + l) * 0.4);
    }
    TelemetryTraceSeriesOptions options;
    options.holdWindow = std::chrono::milliseconds(600);
    auto series = std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::delta, builder.build(), options);
    // Each lap reached the analysed lap's distance a little sooner or later.
    const std::int64_t offset = (l - 2) * 150;
    traces.push_back({"lap-" + std::to_string(l), kLapColours[l], std::move(series),
                      [offset](std::int64_t t) -> std::optional<std::int64_t> { return t + offset; }});
  }
  return traces;
}

void BM_DeltaRowCursorFrame(benchmark::State& state) {
  const auto traces = sixDeltaTraces();
  std::int64_t cursor = 0;
  for (auto _ : state) {
    cursor = (cursor + 100) % kLapMs;
    auto entries = lapDeltaLegend(traces, cursor);
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_DeltaRowCursorFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane::desktop

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quorvane::desktop::desktopTheme().applyTo(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
