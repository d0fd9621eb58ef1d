// Pictures of the lap charts: a zoomed stack of a delta row and three channel rows of three laps, with the
// ruler, the zoom chip, the estimated-sectors mark and the legends, beside the channel picker; in English
// and Arabic. It runs only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display (Xvfb):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='LapChartsScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QScreen>
#include <cmath>

#include "desktop/features/lap_analysis/charts/lap_channel_chart_row.h"
#include "desktop/features/lap_analysis/lap_channel_picker.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// Length of the subject lap, lap 0. Each later lap is 700 ms longer, so lap 2 ends at 91,400 ms.
constexpr std::int64_t kLapMs = 90'000;

// A lap's channel at 25 Hz: nine corners a lap, each lap a little off the first.
std::shared_ptr<const TelemetryTraceSeries> lapChannel(TelemetryTraceKind kind, int lap, double base, double swing,
                                                       bool clampPercent, double min, double max) {
  TracePointsBuilder points;
  for (std::int64_t t = 0; t <= kLapMs + lap * 700; t += 40) {
    // The phase is scaled by the lap's own length, so every lap has nine full waves whatever its
    // duration; only the lap * 0.12 shift moves the waves apart.
    const double phase = static_cast<double>(t) / static_cast<double>(kLapMs + lap * 700) * 6.283 * 9;
    double v = base + swing * std::sin(phase + lap * 0.12) + swing * 0.2 * std::sin(phase * 3.1);
    // The percent channels swing past their scale on purpose of shape: a base of -40 with a swing
    // of 70 is negative for much of each wave, and clamping turns that into flat stretches at 0
    // between peaks.
    if (clampPercent) v = std::clamp(v, 0.0, 100.0);
    points.add(t, v);
  }
  TelemetryTraceSeriesOptions options;
  options.minValue = min;
  options.maxValue = max;
  return std::make_shared<const TelemetryTraceSeries>(false, kind, points.build(), options);
}

TEST(LapChartsScreenshot, ZoomedStackAndPicker) {
  // Without a folder the test is skipped before it touches the theme or the motion setting, both
  // of which apply to the whole process.
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);
  // Indexed by lap: 0 is the subject, and the delta row uses 1 and 2 for the laps compared with
  // it.
  const QColor lapColors[] = {QColor(0x2D, 0xD4, 0xBF), QColor(0xF5, 0xA6, 0x23), QColor(0x8B, 0x9C, 0xFF)};
  const LapChartWindow window{0.25, 0.5};
  // Must lie inside the window to be visible: (0.41 - 0.25) / 0.25 puts it at 64% of the chart
  // width.
  const double cursor = 0.41;

  for (const char* language : {"en", "ar"}) {
    std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    // A new page for each language. It lives on the stack and deletes its child widgets at the end
    // of the pass, so nothing carries over from English to Arabic.
    QWidget page;
    l10n::LocalizationScope::install(&page, texts);
    page.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // A style sheet without a selector also reaches the child widgets, which is why the strip
    // further down sets a background of its own.
    page.setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(desktopTheme().colors().surface)));
    auto* row = new QHBoxLayout(&page);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);

    auto* stack = new LapChartStack(&page);
    std::vector<LapChartRow> rows;

    // The delta of the two other laps against the subject.
    TracePointsBuilder delta;
    TracePointsBuilder otherDelta;
    for (std::int64_t t = 0; t <= kLapMs; t += 40) {
      const double f = static_cast<double>(t) / kLapMs;
      // The bounds of this curve are 0.45 and -0.45 - 0.1 = -0.55. The row's two labels repeat
      // them as fixed text, so a change to the formula needs a change there too.
      delta.add(t, 0.45 * std::sin(f * 6.283 * 2.3) - 0.1 * f);
      otherDelta.add(t, 0.25 * std::sin(f * 6.283 * 1.7 + 1));
    }
    auto* deltaChart = new LapDeltaTraceChart();
    LapDeltaTraceInputs deltaInputs;
    // With no mapping, a point's place is its time as a fraction of the span from 0 to kLapMs.
    deltaInputs.primary = {std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::delta, delta.build()),
                           lapColors[1], 0, kLapMs, nullptr, 1.0};
    deltaInputs.others = {{std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::delta,
                                                                        otherDelta.build()),
                           lapColors[2], 0, kLapMs, nullptr, 1.0}};
    deltaInputs.cursorFraction = cursor;
    deltaInputs.zeroLineColor = LapLineTraceChart::themeGridColor();
    deltaInputs.cursorColor = LapLineTraceChart::themeCursorColor();
    deltaInputs.window = window;
    deltaChart->setInputs(deltaInputs);
    LapChartRow deltaRow;
    deltaRow.title = QString::fromUtf8(texts->delta());
    deltaRow.height = 90;
    deltaRow.chart = deltaChart;
    deltaRow.topLabel = QStringLiteral("+0.45");
    deltaRow.bottomLabel = QStringLiteral("-0.55");
    deltaRow.key = lapChartRowKey("delta");
    rows.push_back(deltaRow);

    // The base and swing shape the wave, min and max fix the scale of the row, and percent turns
    // on the clamp to 0 to 100.
    struct Channel {
      TelemetryTraceKind kind;
      double base, swing, min, max;
      bool percent;
    };
    DisplayUnitPreferences units;
    units.speedUnit = SpeedUnit::kmh;
    for (const Channel c : {Channel{TelemetryTraceKind::speed, 130, 60, 62, 205, false},
                            Channel{TelemetryTraceKind::throttle, 60, 70, 0, 100, true},
                            Channel{TelemetryTraceKind::brake, -40, 70, 0, 100, true}}) {
      LapLineTraceInputs inputs;
      std::vector<LapLegendLap> legendLaps;
      for (int lap = 0; lap < 3; ++lap) {
        const auto s = lapChannel(c.kind, lap, c.base, c.swing, c.percent, c.min, c.max);
        // Each trace spans its own lap's length, so laps of 90,000 and 91,400 ms both fill the
        // full width. Lap 0 goes in first because the painter takes the first trace as the
        // subject, and it alone gets the wider stroke.
        inputs.traces.push_back({s, lapColors[lap], 0, kLapMs + lap * 700, nullptr,
                                 lap == 0 ? LapChartTrace::kSubjectStrokeWidth : 1.0});
        // The legend reads each lap at its own time: 0.41 * 90,000 = 36,900 ms for the subject,
        // then 37,150 and 37,400 ms for the others.
        legendLaps.push_back({lapColors[lap], s, static_cast<std::int64_t>(cursor * kLapMs) + lap * 250});
      }
      inputs.cursorFraction = cursor;
      inputs.gridColor = LapLineTraceChart::themeGridColor();
      inputs.cursorColor = LapLineTraceChart::themeCursorColor();
      inputs.window = window;
      const auto descriptor = describeLapChannel(inputs.traces[0].series, units, false, *texts);
      auto made = makeLapChannelChartRow(descriptor, inputs);
      made.legend->setEntries(lapChannelLegendEntries(descriptor, legendLaps, static_cast<std::int64_t>(cursor * kLapMs)));
      rows.push_back(made.row);
    }
    stack->setRows(std::move(rows));
    stack->setTotalDistanceMetres(4000);
    // The same window already went into the inputs of each chart; the two must agree for the stack
    // and its rows to show one range. On a 4,000 m lap it covers 1,000 to 2,000 m.
    stack->setWindow(window);
    auto* strip = new QWidget();
    strip->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(desktopTheme().colors().containerSurface)));
    stack->setStripsHeader(strip, 22);
    stack->setNotice(LapChartStack::makeEstimatedSectorsNotice(QString::fromUtf8(texts->desktopLapAnalysisSectorsEstimated())));
    // The stretch of 1 gives the stack all the width that the fixed picker leaves, and the top
    // alignment keeps it from being stretched to the page height.
    row->addWidget(stack, 1, Qt::AlignTop);

    auto* picker = new LapChannelPicker(&page);
    picker->setFixedWidth(260);
    std::vector<LapGraphToggle> graphs{{"delta", std::string(texts->delta()), "s", true, nullptr},
                                       {"timeGainedLost", std::string(texts->analysisTimeGainedLostTitle()), "s", false, nullptr},
                                       {"rotationByCorner", std::string(texts->analysisRotationByCornerTitle()), "\u00B0", true, nullptr}};
    std::vector<LapChannelDescriptor> channels;
    for (const auto kind : {TelemetryTraceKind::speed, TelemetryTraceKind::throttle, TelemetryTraceKind::brake,
                            TelemetryTraceKind::rpm}) {
      channels.push_back(describeLapChannel(lapChannel(kind, 0, 1, 1, false, 0, 2), units, false, *texts));
    }
    // The selected keys match the three channel rows of the stack; rpm is offered but not
    // selected, so the picture shows both states.
    picker->setContent(std::move(graphs), std::move(channels), {"speed", "throttle", "brake"});
    auto* side = new QVBoxLayout();
    side->addWidget(picker);
    side->addStretch(1);
    row->addLayout(side);

    page.resize(1180, 640);
    page.show();
    // The condition is never true, so this is a fixed wait of 300 ms in which the event loop can
    // show and paint the page before it is captured.
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    QPixmap shot = page.screen()->grabWindow(page.winId());
    // Some platforms cannot capture a window from the screen and return a null pixmap; the page is
    // then rendered directly.
    if (shot.isNull()) shot = page.grab();
    const QString path = folder + QStringLiteral("/lap_charts_%1.png").arg(QString::fromLatin1(language));
    // A failed save ends the whole test, so a failure in English leaves no Arabic picture.
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
