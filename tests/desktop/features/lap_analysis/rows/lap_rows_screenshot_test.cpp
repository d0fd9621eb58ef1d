// Pictures of the comparison rows in a small stand-in for the chart stack: the sector strip, the delta
// row's notice, the time-by-segment row with one lap and with three (one cluster hovered, its readout
// shown) and the rotation row, in English and Arabic. It runs only when QUORVANE_SCREENSHOT_DIR names a
// folder, under a real display (Xvfb):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots
//     build/bin/desktop_tests --gtest_filter='LapRowsScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/features/lap_analysis/rows/lap_corner_rotation_bars.h"
#include "desktop/features/lap_analysis/rows/lap_delta_row.h"
#include "desktop/features/lap_analysis/rows/lap_rotation_row.h"
#include "desktop/features/lap_analysis/rows/lap_sector_strip.h"
#include "desktop/features/lap_analysis/rows/lap_time_by_segment_row.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/lap_analysis/rows/lap_row_test_support.h"

namespace quorvane::desktop {
namespace {

// Every lap here lasts 96 s, which makes time and lap fraction proportional. It is an integer, so
// one side of a division must be a double to get a fraction.
constexpr std::int64_t kLapMs = 96000;
// Teal is the subject lap, green the base, amber and purple the two further laps of the grouped
// row.
const QColor kTeal{0x2D, 0xD4, 0xBF};
const QColor kGreenLap{0x4A, 0xDE, 0x80};
const QColor kAmber{0xF5, 0xA6, 0x23};
const QColor kPurple{0xA7, 0x8B, 0xFA};

// A lap whose delta against the base wanders by a few tenths around eight corners.
LapSegmentRowLap drivenLap(std::string key, QString name, QColor color, std::int64_t start, double phase, double scale) {
  LapSegmentRowLap lap;
  lap.key = std::move(key);
  lap.name = std::move(name);
  lap.color = color;
  // Laps live on one absolute clock with separate ranges, for example 100000 to 196000 for the
  // subject and 400000 to 496000 for the base.
  lap.startMs = start;
  lap.endMs = start + kLapMs;
  std::vector<lap_timing::LapDeltaTracePoint> points;
  // Includes both ends, so a lap gets 96000 / 250 + 1 = 385 points.
  for (std::int64_t t = 0; t <= kLapMs; t += 250) {
    const double x = static_cast<double>(t) / kLapMs;
    // The sine swings by at most 0.18 s and the second term drifts to 0.35 * cos(phase) at the
    // finish, both times scale. Phase 0.4 drifts to about +0.32 s, a loss, while 2.1 and 4.0 drift
    // the other way. Scale 0 gives the flat trace of the base lap.
    points.push_back({start + t, scale * (std::sin(x * 17 + phase) * 0.18 + x * 0.35 * std::cos(phase))});
  }
  lap.delta = std::make_shared<const lap_timing::LapDeltaTrace>(std::move(points), start, std::nullopt, true, true);
  // The lambdas outlive this call, so they capture start by value. The two are inverses of each
  // other, up to the cut to whole milliseconds: with start 100000, time 148000 is fraction 0.5.
  // Neither limits its input to the lap.
  lap.fractionAt = [start](std::int64_t t) -> std::optional<double> { return static_cast<double>(t - start) / kLapMs; };
  lap.timeAtFraction = [start](double f) -> std::optional<std::int64_t> { return start + static_cast<std::int64_t>(f * kLapMs); };
  // The apexes are absolute times too: 0.06 of a lap starting at 100000 is 105760. They must stay
  // in ascending order to follow the track.
  for (const double f : {0.06, 0.17, 0.29, 0.41, 0.55, 0.66, 0.79, 0.9}) lap.apexMs.push_back(start + static_cast<std::int64_t>(f * kLapMs));
  // The list is shorter than the eight apexes and has a hole, so only two corners reach the row
  // with a name.
  lap.stretchNames = {QStringLiteral("Turn 1"), std::nullopt, QStringLiteral("Hairpin")};
  lap.straightNames = {std::nullopt, std::nullopt, QStringLiteral("Back straight")};
  return lap;
}

// The chart stack's row frame, roughly: a gutter with the axis labels, the title badge and the chart.
QWidget* framedRow(const QString& title, const QString& top, const QString& bottom, QWidget* chart, double height,
                   QWidget* topRight = nullptr) {
  // Has no parent yet; the layout the caller adds it to takes ownership, and with it everything
  // built below.
  auto* row = new QWidget;
  auto* outer = new QHBoxLayout(row);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* gutter = new QWidget;
  // The same 38 px are left blank beside the sector strip, so that fractions line up vertically
  // across all rows.
  gutter->setFixedWidth(38);
  auto* gutterColumn = new QVBoxLayout(gutter);
  gutterColumn->setContentsMargins(2, 22, 2, 18);
  for (const QString* text : {&top, &bottom}) {
    auto* label = new QLabel(*text);
    label->setFont(desktopTheme().fontOfSize(9, 400, QStringLiteral("JetBrainsMono")));
    label->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(desktopTheme().colors().mutedText)));
    label->setAlignment(Qt::AlignCenter);
    gutterColumn->addWidget(label);
  }
  outer->addWidget(gutter);
  auto* area = new QWidget;
  area->setFixedHeight(static_cast<int>(height));
  // The chart is placed by hand and not by a layout, because the badge and the control have to lie
  // over it. Being parented first, it also starts at the bottom of the stack.
  chart->setParent(area);
  auto* badge = new QLabel(title.toUpper(), area);
  // Keeps Qt from reading a title that contains markup characters as rich text.
  badge->setTextFormat(Qt::PlainText);
  badge->setFont(desktopTheme().fontOfSize(10, 700));
  badge->move(6, 3);
  // A local class cannot carry Q_OBJECT, and needs none here: overriding the virtual eventFilter
  // is enough to follow the size of the area.
  struct Fill : QObject {
    QWidget* chart;
    QWidget* topRight;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Resize) {
        // The cast holds because the filter is installed on the area alone. Qt has already stored
        // the new geometry when the resize event arrives, so rect() is current.
        auto* area = static_cast<QWidget*>(watched);
        chart->setGeometry(area->rect());
        if (topRight) {
          // The width is used for the position right after this, so the control must have its
          // final size first.
          topRight->adjustSize();
          // The axis grows to the right in both reading directions; the control sits at the top right.
          topRight->move(area->width() - topRight->width() - 6, 3);
          topRight->raise();
        }
      }
      // Returning false lets the area go on to handle the event itself.
      return false;
    }
  };
  auto* fill = new Fill;
  // The pointers have no default, so both are set before the filter is installed.
  fill->chart = chart;
  fill->topRight = topRight;
  // Owned by the area, like the chart and the control it points to, so it needs no separate
  // cleanup.
  fill->setParent(area);
  area->installEventFilter(fill);
  if (topRight) topRight->setParent(area);
  badge->raise();
  outer->addWidget(area, 1);
  return row;
}

QWidget* readoutOf(const LapDeltaSegmentGroup& group, QWidget* parent) {
  // Entries and labels are parallel lists: the loop uses one index for both.
  const auto readout = lapSegmentReadout(group);
  auto* plate = new QLabel(parent);
  plate->setTextFormat(Qt::RichText);
  // The plate is rich text, so the title and the labels are escaped before they go into the
  // markup.
  QString html = QStringLiteral("<b>%1</b>").arg(readout.title.toHtmlEscaped());
  for (std::size_t i = 0; i < readout.entries.size(); ++i) {
    html += QStringLiteral("<br><span style='color:%1'>▬</span> %2 <span style='font-family:JetBrainsMono'>%3</span>")
                .arg(readout.entries[i].color.name(), readout.labels[i].toHtmlEscaped(), readout.entries[i].value);
  }
  plate->setText(html);
  plate->setStyleSheet(QStringLiteral("background: %1; padding: 4px; border-radius: 4px;")
                           .arg(cssColor(desktopTheme().colors().containerSurface, 0.9)));
  // A readout is placed by its width, so the label takes the size of its text before it is
  // returned.
  plate->adjustSize();
  return plate;
}

TEST(LapRowsScreenshot, StripDeltaNoticeSegmentsAndRotation) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // Ordinary test runs end here, without needing a display or leaving files behind.
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  // Set before any row is built: the picture is taken after two short rounds of event processing,
  // which would not wait for an animation to finish.
  setDesktopPrefersReducedMotion(true);

  for (const char* language : {"en", "ar"}) {
    // Declared before the window, so the texts are destroyed after it and outlive each widget that
    // may use them.
    std::shared_ptr<const l10n::AppLocalizations> texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    QWidget window;
    l10n::LocalizationScope::install(&window, texts);
    // Children inherit the direction and layouts mirror with it, so in Arabic the gutter moves to
    // the right. What framedRow places by hand inside the area keeps its side.
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(1);

    const std::vector<LapSectorStripBand> sectors{{1, 0.0, 0.31}, {2, 0.31, 0.64}, {3, 0.64, 1.0}};
    auto* stripRow = new QWidget;
    auto* stripLine = new QHBoxLayout(stripRow);
    stripLine->setContentsMargins(0, 0, 0, 0);
    stripLine->setSpacing(0);
    auto* blank = new QWidget;
    blank->setFixedWidth(38);
    stripLine->addWidget(blank);
    auto* strip = new LapSectorStrip;
    strip->setBands(sectors);
    // The same fraction goes to each chart below, so the cursor should appear as one vertical line
    // through the picture.
    strip->setCursorFraction(0.42);
    stripLine->addWidget(strip);
    column->addWidget(stripRow);

    // The delta row without a base lap shows its notice.
    LapDeltaRowInputs deltaInputs;
    // No laps are given, only the outline, which is what leads to the notice.
    deltaInputs.hasLapOutline = true;
    const auto deltaRow = lapDeltaRow(deltaInputs, *texts);
    // The notice gets no parent here because framedRow gives it one.
    column->addWidget(framedRow(deltaRow->title, {}, {}, makeLapRowNotice(*deltaRow->notice, nullptr), deltaRow->height));

    const auto base = drivenLap("base", QStringLiteral("Lap 4"), kGreenLap, 400000, 0, 0);
    LapTimeBySegmentInputs single;
    single.deltaLaps = {drivenLap("subject", QStringLiteral("Lap 7"), kTeal, 100000, 0.4, 1.0), base};
    single.subjectKey = "subject";
    single.baseKey = "base";
    single.baseName = QStringLiteral("Lap 4");
    single.sectors = sectors;
    const QFont labelFont = LapDeltaSegmentStyle::fromTheme().labelFont;
    const auto singleModel = lapTimeBySegmentRow(single, *texts, labelFont);
    ASSERT_TRUE(singleModel);
    auto* singleChart = new LapTimeBySegmentChart;
    singleChart->setModel(*singleModel);
    singleChart->setCursorFraction(0.42);
    auto* singleToggle = new LapDeltaSegmentToggle;
    // The toggle shows the cut the model settled on, which need not be the requested one.
    singleToggle->setState(singleModel->cut, singleModel->cornersEnabled, singleModel->sectorsEnabled);
    column->addWidget(framedRow(singleModel->title, singleModel->topLabel, singleModel->bottomLabel, singleChart,
                                singleModel->height, singleToggle));

    // Starts from the single-lap inputs, so the base is still in the list; with the two added laps
    // each cluster has three bars.
    auto grouped = single;
    grouped.deltaLaps.push_back(drivenLap("third", QStringLiteral("Lap 9 · Friday"), kAmber, 700000, 2.1, 0.8));
    grouped.deltaLaps.push_back(drivenLap("fourth", QStringLiteral("Lap 2"), kPurple, 900000, 4.0, 1.3));
    grouped.requested = LapSegmentCutKind::corners;
    const auto groupModel = lapTimeBySegmentRow(grouped, *texts, labelFont);
    ASSERT_TRUE(groupModel);
    auto* groupChart = new LapTimeBySegmentChart;
    groupChart->setReadoutBuilder(readoutOf);
    groupChart->setModel(*groupModel);
    groupChart->setCursorFraction(0.42);
    auto* groupToggle = new LapDeltaSegmentToggle;
    groupToggle->setState(groupModel->cut, groupModel->cornersEnabled, groupModel->sectorsEnabled);
    column->addWidget(framedRow(groupModel->title, groupModel->topLabel, groupModel->bottomLabel, groupChart,
                                groupModel->height, groupToggle));

    std::vector<LapCornerRotationFacts> rotations;
    // Differences from the reference of 50 percent at the apex: 1.6 becomes 51.6. Both signs, a
    // zero and a wide range of sizes are present.
    const double deltas[] = {1.6, -2.4, 6.0, -8.5, 3.2, 0.0, -4.1, 11.0};
    for (int i = 0; i < 8; ++i) {
      LapCornerRotationFacts facts;
      facts.index = i;
      // Corners are 0.08 wide with gaps of 0.04 and the apex in the middle. The last runs from
      // 0.86 to 0.94, so all stay within the lap.
      facts.startFraction = 0.02 + i * 0.12;
      facts.endFraction = facts.startFraction + 0.08;
      facts.apexFraction = facts.startFraction + 0.04;
      facts.totalRotationDegrees = 100;
      facts.referenceApexPercent = 50;
      facts.apexPercent = 50 + deltas[i];
      if (i == 2) facts.name = QStringLiteral("Hairpin");
      rotations.push_back(facts);
    }
    const auto rotationModel =
        lapRotationRow({rotations, QStringLiteral("Lap 4"), kTeal, kGreenLap, 0.0, 1.0}, *texts);
    ASSERT_TRUE(rotationModel);
    auto* rotationBars = new LapCornerRotationBars;
    rotationBars->setStyle(LapCornerRotationStyle::fromTheme(rotationModel->moreColor, rotationModel->lessColor));
    // The theme style does not know this row's inset, so it is read back, given the model's
    // plotTop and set again.
    auto style = rotationBars->style();
    style.plotTop = rotationModel->plotTop;
    rotationBars->setStyle(style);
    rotationBars->setBars(rotationModel->bars);
    rotationBars->setCursorFraction(0.42);
    column->addWidget(framedRow(rotationModel->title, rotationModel->topLabel, rotationModel->bottomLabel, rotationBars,
                                rotationModel->height));
    // Takes up the spare height, so the rows are not spread apart.
    column->addStretch();

    window.resize(1000, 720);
    window.show();
    QApplication::processEvents();
    // Hover the fourth cluster, as the pointer would.
    lap_rows_testing::hoverAt(*groupChart->groupBars(), QPoint(static_cast<int>(groupChart->groupBars()->width() * 0.4), 80));
    QApplication::processEvents();
    // Without a hovered cluster the picture would lack its readout and still be saved, so this
    // stops the test first.
    ASSERT_TRUE(groupChart->groupBars()->hoveredIndex());

    const QString file = QDir(folder).filePath(QStringLiteral("lap_rows_%1.png").arg(QString::fromLatin1(language)));
    // Saving reports false when the folder could not be created or written, which makes this the
    // check for mkpath as well.
    ASSERT_TRUE(window.grab().save(file)) << file.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
