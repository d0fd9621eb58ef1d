/*
 * Checks the models behind three rows of the lap analysis: time by segment, delta and corner
 * rotation. Helpers build small laps and traces with round numbers, a row function turns the
 * inputs into an optional model, and the tests read its titles, labels, bars and positions; an
 * empty model means the row is not shown. Positions are fractions of the lap, projected onto the
 * visible window when the view is zoomed. Two widgets, the segment chart and the cut toggle, are
 * shown at a known size first and then driven through signals or mouse clicks.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "core/platform/logging/app_log.h"
#include "desktop/features/lap_analysis/rows/lap_delta_row.h"
#include "desktop/features/lap_analysis/rows/lap_rotation_row.h"
#include "desktop/features/lap_analysis/rows/lap_time_by_segment_row.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/desktop/features/lap_analysis/rows/lap_row_test_support.h"

namespace quorvane::desktop {
namespace {

using namespace lap_rows_testing;

// Sector number, start and end as fractions of the lap. Each sector starts where the one before it
// ends, and together they cover the lap from 0 to 1.
const std::vector<LapSectorStripBand> kSectors{{1, 0.0, 0.3}, {2, 0.3, 0.7}, {3, 0.7, 1.0}};

std::shared_ptr<const l10n::AppLocalizations> english() {
  return l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
}

// A 100 s lap starting at `start` whose delta runs through the given (seconds into the lap, delta) points;
// it is placed on the lap axis by time, and `placed` gives it a profile to cut sectors with.
LapSegmentRowLap lap(std::string key, QColor color, std::int64_t start,
                     std::vector<std::pair<std::int64_t, double>> delta, bool placed = true) {
  LapSegmentRowLap out;
  out.key = key;
  out.name = QString::fromStdString("Lap " + key);
  out.color = color;
  out.startMs = start;
  out.endMs = start + 100000;
  // An empty list leaves the delta pointer null, which is how a test makes a lap without a delta.
  if (!delta.empty()) {
    std::vector<lap_timing::LapDeltaTracePoint> points;
    // Points are given in seconds into the lap and stored as absolute milliseconds: 30 in a lap
    // that starts at 200000 becomes 230000.
    for (const auto& [at, seconds] : delta) points.push_back({start + at * 1000, seconds});
    out.delta = std::make_shared<const lap_timing::LapDeltaTrace>(std::move(points), start, std::nullopt, true, true);
  }
  // Not clamped, so an instant before the start gives a negative fraction and one after the end
  // gives more than 1. With a start of 200000, the instant 250000 gives 0.5.
  out.fractionAt = [start](std::int64_t t) -> std::optional<double> { return (t - start) / 100000.0; };
  // The inverse of fractionAt: 0.3 gives the start plus 30000 ms. Without it a sector's edges
  // cannot be turned into instants, so the lap can be cut by corners at most.
  if (placed) {
    out.timeAtFraction = [start](double f) -> std::optional<std::int64_t> {
      return start + static_cast<std::int64_t>(f * 100000);
    };
  }
  return out;
}

// Lost 0.2 s in S1, peaked at +0.5 s at 50 s and came back to +0.1 s by the end of S2, then gained.
const std::vector<std::pair<std::int64_t, double>> kSubjectDelta{{0, 0.0}, {30, 0.2}, {50, 0.5}, {70, 0.1}, {100, -0.1}};

// Lap A is the subject and lap B the base in the tests that use this. The requested cut and the
// window stay at their defaults, so a test sets just what it changes.
LapTimeBySegmentInputs inputsOf(std::vector<LapSegmentRowLap> laps) {
  LapTimeBySegmentInputs inputs;
  inputs.deltaLaps = std::move(laps);
  inputs.subjectKey = "A";
  inputs.baseKey = "B";
  inputs.baseName = QStringLiteral("Lap 4");
  inputs.sectors = kSectors;
  return inputs;
}

class LapTimeBySegmentRow : public ::testing::Test {
 protected:
  // Uses the theme's 10 px font with weight 600. A check that compares label bands has to ask for
  // the same font.
  std::optional<LapTimeBySegmentRowModel> build(const LapTimeBySegmentInputs& inputs) {
    return lapTimeBySegmentRow(inputs, *texts, desktopTheme().fontOfSize(10, 600));
  }
  std::shared_ptr<const l10n::AppLocalizations> texts = english();
};

// The base lap is listed first and starts 200 s later, so the bars cannot depend on the order of
// the laps or on a shared clock.
TEST_F(LapTimeBySegmentRow, OneComparedLapGivesSingleBarsThatSeekToWhereItsDeltaTurned) {
  const auto model = build(inputsOf({lap("B", kMagenta, 200000, {{0, 0.0}, {100, 0.0}}), lap("A", kBlue, 0, kSubjectDelta)}));
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->single);
  EXPECT_EQ(model->title, "Time gained & lost vs Lap 4");
  EXPECT_EQ(model->topLabel, "Slower");
  EXPECT_EQ(model->bottomLabel, "Faster");
  EXPECT_EQ(model->cut, LapSegmentCutKind::sectors);
  EXPECT_EQ(model->lapNames, (std::vector<QString>{"Lap A"})) << "the base lap never gets a bar";
  ASSERT_EQ(model->bars.size(), 3u);
  // A segment's focus is where the delta turned towards its result. S1 only climbs and S3 only
  // falls, so theirs is their own start, 0.0 and 0.7. S2 ends lower than it began but peaks at 50
  // s, so its focus is 0.5.
  const double focus[] = {0.0, 0.5, 0.7};
  // The delta at a segment's end minus the delta at its start: 0.2 − 0.0, then 0.1 − 0.2, then
  // −0.1 − 0.1. A positive figure is time lost, which matches the label Slower at the top.
  const double seconds[] = {0.2, -0.1, -0.2};
  const char* labels[] = {"S1", "S2", "S3"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(model->bars[i].label, labels[i]);
    EXPECT_NEAR(model->bars[i].seconds, seconds[i], 1e-9) << i;
    ASSERT_TRUE(model->bars[i].focus) << i;
    EXPECT_NEAR(*model->bars[i].focus, focus[i], 1e-9) << i;
  }
  EXPECT_DOUBLE_EQ(model->bars[1].start, 0.3);
  // The 132 px plot sits below a 22 px header, so the plot starts at 22 and the row is 154 high.
  // The chart is shown at that height further down.
  EXPECT_DOUBLE_EQ(model->height, 132 + 22);
  EXPECT_DOUBLE_EQ(model->plotTop, 22);
  EXPECT_EQ(model->labelBands, lapDeltaSegmentPlotBands(desktopTheme().fontOfSize(10, 600), 154, 22));

  // The chart seeks a clicked segment's focus.
  LapTimeBySegmentChart chart;
  chart.setModel(*model);
  showAt(chart, 400, 154);
  std::vector<double> seeks;
  QObject::connect(&chart, &LapTimeBySegmentChart::seekRequested, [&](double f) { seeks.push_back(f); });
  // Emits the inner bars' signal directly instead of clicking a pixel, so this checks just the
  // step from bar index to focus: index 1 is S2, hence 0.5.
  emit chart.singleBars()->barClicked(1);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_NEAR(seeks[0], 0.5, 1e-9);
  EXPECT_TRUE(chart.singleBars()->isVisible());
  EXPECT_FALSE(chart.groupBars()->isVisible());
}

TEST_F(LapTimeBySegmentRow, SeveralLapsGiveGroupsWithTheFilledLapFirstAndNoBarForTheBaseOrALapWithoutDelta) {
  // The laps are given out of order on purpose. The subject A moves to the front and the rest keep
  // their input order; B is left out as the base and D because it has no delta.
  auto inputs = inputsOf({lap("C", kRed, 300000, {{0, 0.0}, {100, 0.6}}), lap("B", kMagenta, 200000, {{0, 0.0}, {100, 0.0}}),
                          lap("A", kBlue, 0, kSubjectDelta), lap("D", kGreen, 400000, {})});
  const auto model = build(inputs);
  ASSERT_TRUE(model);
  EXPECT_FALSE(model->single);
  EXPECT_TRUE(model->bars.empty());
  EXPECT_EQ(model->lapNames, (std::vector<QString>{"Lap A", "Lap C"}));
  ASSERT_EQ(model->groups.size(), 3u);
  const auto& s2 = model->groups[1];
  ASSERT_EQ(s2.values.size(), 2u);
  EXPECT_EQ(s2.values[0].color, kBlue);
  EXPECT_NEAR(*s2.values[0].seconds, -0.1, 1e-9);
  // Lap C loses 0.6 s evenly over 100 s, so the 40 s of S2 cost it 0.4 × 0.6 = 0.24 s. Its trace
  // has no point inside S2, so the delta at the sector's edges is interpolated.
  EXPECT_NEAR(*s2.values[1].seconds, 0.24, 1e-9);
  EXPECT_NEAR(*s2.focus, 0.5, 1e-9) << "the first lap's turning point";
  // Works on a copy, so the group in the model stays whole. A lap without a figure keeps its place
  // in the readout as "--" and its name stays in the list.
  auto partial = s2;
  partial.values[1].seconds.reset();
  EXPECT_EQ(lapSegmentReadout(partial),
            (LapRowReadout{"S2", {{kBlue, "-0.10"}, {kRed, "--"}}, {QStringLiteral("Lap A"), QStringLiteral("Lap C")}}));

  // Zoomed onto the second half: segments keep their projected places, outside 0..1 included.
  inputs.windowStart = 0.5;
  const auto zoomed = build(inputs);
  ASSERT_TRUE(zoomed);
  EXPECT_NEAR(zoomed->groups[0].start, -1.0, 1e-9);
  EXPECT_NEAR(zoomed->groups[0].end, -0.4, 1e-9);
  EXPECT_NEAR(*zoomed->groups[1].focus, 0.0, 1e-9);

  // Without a base lap every drawn lap with a delta gets a bar, under the plain title.
  inputs.baseKey.reset();
  inputs.baseName.reset();
  const auto unbased = build(inputs);
  ASSERT_TRUE(unbased);
  EXPECT_EQ(unbased->title, "Time gained & lost");
  // Lap B now has a bar like the others, behind C as in the input. D still has none, since it has
  // no delta to measure.
  EXPECT_EQ(unbased->lapNames, (std::vector<QString>{"Lap A", "Lap C", "Lap B"}));
}

// The laps are built without timeAtFraction, so sectors cannot be cut. Corners need a lap with
// enough apexes inside it, and that lap, here the second, becomes the anchor whose corners all
// laps are cut at.
TEST_F(LapTimeBySegmentRow, WithoutPlacedLapsSectorsFallBackToCornersAndTheSectorsOptionIsOff) {
  auto first = lap("A", kBlue, 0, kSubjectDelta, false);
  first.apexMs = {95000};  // one corner inside the lap: no cut from it
  auto second = lap("C", kRed, 300000, {{0, 0.0}, {100, 0.3}}, false);
  // The lap runs from 300000 to 400000, so the apex at 500000 lies outside it and is dropped.
  // Three corners remain, at fractions 0.2, 0.45 and 0.8.
  second.apexMs = {320000, 345000, 380000, 500000};
  // The three lists run parallel to the corners, and an entry may be empty or the list too short.
  // Corner 2 has a name and a following straight, which are joined in its label, but no turn
  // label, so its short label is T2 from its position.
  second.stretchNames = {std::nullopt, QStringLiteral("Hairpin")};
  second.straightNames = {std::nullopt, QStringLiteral("Back straight")};
  second.turnLabels = {QStringLiteral("T1"), std::nullopt, QStringLiteral("T9")};
  const auto model = build(inputsOf({first, second}));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->cut, LapSegmentCutKind::corners);
  EXPECT_TRUE(model->cornersEnabled);
  EXPECT_FALSE(model->sectorsEnabled);
  ASSERT_EQ(model->groups.size(), 3u);
  EXPECT_EQ(model->groups[0].label, "T1");
  EXPECT_EQ(model->groups[1].label, "Hairpin, then Back straight");
  EXPECT_EQ(model->groups[1].shortLabel, QStringLiteral("T2"));
  EXPECT_EQ(model->groups[2].shortLabel, QStringLiteral("T9"));
  // (0.2 + 0.45) / 2 = 0.325 ends the first segment.
  EXPECT_NEAR(model->groups[0].end, 0.325, 1e-9) << "midway between the anchor lap's apexes";
  EXPECT_EQ(model->groups[0].values[0].seconds, std::nullopt) << "the first lap cannot be cut at the anchor's corners";
  EXPECT_TRUE(model->groups[0].values[1].seconds);

  // Corners asked for and available: corners, with sectors still off.
  auto inputs = inputsOf({first, second});
  inputs.requested = LapSegmentCutKind::corners;
  EXPECT_EQ(build(inputs)->cut, LapSegmentCutKind::corners);

  // With neither cut, and for a single lap that cannot be cut, there is no row.
  second.apexMs = {};
  EXPECT_FALSE(build(inputsOf({first, second})));
  EXPECT_FALSE(build(inputsOf({lap("A", kBlue, 0, kSubjectDelta, false)})));
  EXPECT_FALSE(build(inputsOf({lap("B", kMagenta, 0, kSubjectDelta)}))) << "only the base lap";
}

// The last two arguments of setState() enable corners and sectors. The first click lands on a
// disabled option and the second on the selected one, so neither reports a choice. Once sectors
// are enabled, the same click reports exactly one.
TEST_F(LapTimeBySegmentRow, TheToggleReactsOnlyToAnEnabledOptionThatIsNotSelected) {
  LapDeltaSegmentToggle toggle;
  toggle.setState(LapSegmentCutKind::corners, true, false);
  // Shown at its size hint before the clicks, because optionRect() gives places in the laid-out
  // widget.
  showAt(toggle, toggle.sizeHint().width(), toggle.sizeHint().height());
  std::vector<LapSegmentCutKind> chosen;
  QObject::connect(&toggle, &LapDeltaSegmentToggle::cutChosen, [&](LapSegmentCutKind k) { chosen.push_back(k); });
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.optionRect(LapSegmentCutKind::sectors).center());
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.optionRect(LapSegmentCutKind::corners).center());
  EXPECT_TRUE(chosen.empty());
  toggle.setState(LapSegmentCutKind::corners, true, true);
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.optionRect(LapSegmentCutKind::sectors).center());
  EXPECT_EQ(chosen, (std::vector<LapSegmentCutKind>{LapSegmentCutKind::sectors}));
}

// The bound is handed in and not worked out from the points, so a test can pair any points with
// any scale. A hold window, when given, limits how long a sample still counts after its own
// instant.
std::shared_ptr<const TelemetryTraceSeries> deltaSeries(std::vector<std::pair<std::int64_t, double>> points, double bound,
                                                        std::optional<std::chrono::milliseconds> hold = std::nullopt) {
  TracePointsBuilder builder;
  for (const auto& [t, v] : points) builder.add(t, v);
  TelemetryTraceSeriesOptions options;
  options.minValue = -bound;
  options.maxValue = bound;
  options.holdWindow = hold;
  return std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::delta, builder.build(), options);
}

// Maps the cursor's instant to the same instant in the trace, so a test can think in one clock. A
// test that needs an unplaced lap replaces this function afterwards.
LapDeltaRowTrace trace(std::string key, std::shared_ptr<const TelemetryTraceSeries> series) {
  return {std::move(key), kBlue, std::move(series), [](std::int64_t t) -> std::optional<std::int64_t> { return t; }};
}

// The scale is symmetric and reaches a little past the largest bound among the traces: 0.62 gives
// 0.67 at both edges, although the lap never lost more than 0.40 s. The base lap's bound of 0 does
// not narrow it.
TEST(LapDeltaRow, AxisLabelsNameTheScaleEdges) {
  const auto texts = english();
  LapDeltaRowInputs inputs;
  inputs.hasLapOutline = true;
  inputs.hasDeltaSeries = true;
  inputs.subjectKey = "A";
  inputs.base = LapDeltaRowBase{"B", 4, std::nullopt, false};
  // A lap from −0.62 s to +0.40 s has bounds of ±0.62; the base lap's own flat series has bounds 0.
  inputs.traces = {trace("A", deltaSeries({{0, -0.62}, {1000, 0.40}}, 0.62)), trace("B", deltaSeries({{0, 0}}, 0))};
  auto model = lapDeltaRow(inputs, *texts);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->topLabel, "+0.67");
  EXPECT_EQ(model->bottomLabel, "-0.67");
  EXPECT_EQ(model->title, "Δ vs Lap 4");
  // The index in the traces of the lap drawn filled, here the subject A.
  EXPECT_EQ(model->filled, 0u);
  EXPECT_DOUBLE_EQ(model->height, 132);
  EXPECT_FALSE(model->notice);

  // Within ±0.05 s the series keep their 0.1 s floor.
  inputs.traces = {trace("A", deltaSeries({{0, -0.05}, {1000, 0.05}}, 0.1))};
  EXPECT_EQ(lapDeltaRow(inputs, *texts)->topLabel, "+0.11");
  EXPECT_EQ(lapDeltaRow(inputs, *texts)->bottomLabel, "-0.11");
}

TEST(LapDeltaRow, TitlesAndNotices) {
  const auto texts = english();
  LapDeltaRowInputs inputs;
  inputs.hasLapOutline = true;
  inputs.hasDeltaSeries = true;
  inputs.subjectKey = "A";
  inputs.traces = {trace("A", deltaSeries({{0, 0.1}}, 0.1))};
  struct Case {
    const char* name;
    std::optional<LapDeltaRowBase> base;
    const char* title;
  };
  // The base holds a key, a lap number, an optional source label and a flag for an optimal lap. A
  // label is added after the number for an ordinary lap but replaces it for an optimal one.
  // Without a label an optimal lap falls back to its number.
  const Case cases[] = {
      {"another session's lap", LapDeltaRowBase{"B", 7, QStringLiteral("Friday"), false}, "Δ vs Lap 7 · Friday"},
      {"an optimal lap goes by its source", LapDeltaRowBase{"O", 0, QStringLiteral("Optimal lap"), true}, "Δ vs Optimal lap"},
      {"an optimal lap without a source label", LapDeltaRowBase{"O", 3, std::nullopt, true}, "Δ vs Lap 3"},
  };
  for (const auto& c : cases) {
    inputs.base = c.base;
    EXPECT_EQ(lapDeltaRow(inputs, *texts)->title, QString::fromUtf8(c.title)) << c.name;
  }

  // Without a base the row stays, but as a notice in a lower row of 96 px instead of 132, so the
  // user is told why there is no curve.
  inputs.base.reset();
  auto noBase = lapDeltaRow(inputs, *texts);
  ASSERT_TRUE(noBase);
  EXPECT_EQ(noBase->notice, QStringLiteral("No other timed lap to use as a baseline"));
  EXPECT_EQ(noBase->title, "Delta");
  EXPECT_DOUBLE_EQ(noBase->height, 96);

  inputs.base = LapDeltaRowBase{"B", 4, std::nullopt, false};
  inputs.hasDeltaSeries = false;
  EXPECT_EQ(lapDeltaRow(inputs, *texts)->notice, QStringLiteral("No GPS recorded during this lap"));
  // A missing series and an empty list of traces lead to the same notice. The flag is switched
  // back on first, so the second check rests on the empty list alone.
  inputs.hasDeltaSeries = true;
  inputs.traces.clear();
  EXPECT_EQ(lapDeltaRow(inputs, *texts)->notice, QStringLiteral("No GPS recorded during this lap"));

  // Without a lap outline the row goes away altogether instead of showing a notice.
  inputs.hasLapOutline = false;
  EXPECT_FALSE(lapDeltaRow(inputs, *texts));
}

TEST(LapDeltaRow, ReadoutAtTheCursor) {
  // The last sample is held for 500 ms, its end included, and not interpolated: at 1500 the value
  // is still 0.00 s and not halfway to 0.25, and at 1501 it has run out. Before the first sample,
  // at 999, there is nothing to show either.
  auto stale = trace("C", deltaSeries({{1000, 0.0}, {2000, 0.25}}, 0.25, std::chrono::milliseconds(500)));
  auto unplaced = trace("D", deltaSeries({{1000, 0.3}}, 0.3));
  // A lap that cannot place the cursor's instant still gets an entry, with "--" as its value, so
  // the legend keeps one entry per trace.
  unplaced.alignedInstant = [](std::int64_t) -> std::optional<std::int64_t> { return std::nullopt; };
  const std::vector<LapDeltaRowTrace> traces{stale, unplaced};
  const std::pair<std::int64_t, const char*> cases[] = {{1000, "0.00s"}, {1500, "0.00s"}, {1501, "--"},
                                                        {2100, "+0.25s"}, {2500, "+0.25s"}, {2501, "--"}, {999, "--"}};
  for (const auto& [t, text] : cases) {
    const auto entries = lapDeltaLegend(traces, t);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].value, QString::fromUtf8(text)) << t;
    EXPECT_EQ(entries[0].color, kBlue);
    EXPECT_EQ(entries[1].value, "--");
  }
  // No cursor, or no traces, gives an empty legend and not a row of dashes.
  EXPECT_TRUE(lapDeltaLegend(traces, std::nullopt).empty());
  EXPECT_TRUE(lapDeltaLegend({}, 1000).empty());
  auto negative = trace("E", deltaSeries({{0, -0.004}}, 0.1));
  EXPECT_EQ(lapDeltaLegend({negative}, 10).front().value, "-0.00s") << "a gain that rounds to zero keeps its sign";
}

// The figures can be followed by hand. The window runs from 0.5 to 1, so the corner from 0.5 to
// 0.75 is drawn from 0.0 to 0.5 and its apex at 0.6 lands on 0.2. The lap had turned 60 % of 90°
// at its apex and the base lap 50 %, which makes 9° more.
TEST(LapRotationRow, BarsInTheWindowTitleAndColours) {
  const auto texts = english();
  LapCornerRotationFacts corner;
  corner.index = 0;
  corner.startFraction = 0.5;
  corner.endFraction = 0.75;
  corner.apexFraction = 0.6;
  corner.totalRotationDegrees = 90;
  corner.apexPercent = 60;
  corner.referenceApexPercent = 50;
  LapRotationRowInputs inputs;
  inputs.rotations = {corner};
  inputs.windowStart = 0.5;
  inputs.lapColor = kBlue;
  EXPECT_FALSE(lapRotationRow(inputs, *texts)) << "no base lap, no row";
  inputs.baseName = QStringLiteral("Lap 4");
  const auto model = lapRotationRow(inputs, *texts);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->title, "Rotation by corner vs Lap 4");
  EXPECT_EQ(model->topLabel, "Turned more");
  EXPECT_EQ(model->bottomLabel, "Turned less");
  // The 22 px header stands above 96 px of bars.
  EXPECT_DOUBLE_EQ(model->height, 22 + 96);
  EXPECT_EQ(model->moreColor, kBlue);
  EXPECT_EQ(model->lessColor, lapRotationColors(std::nullopt, std::nullopt).first) << "the theme stands in for the base";
  ASSERT_EQ(model->bars.size(), 1u);
  EXPECT_DOUBLE_EQ(model->bars[0].start, 0.0);
  EXPECT_DOUBLE_EQ(model->bars[0].end, 0.5);
  EXPECT_NEAR(model->bars[0].apex, 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(model->bars[0].apexDeltaDegrees, 9);
  EXPECT_EQ(model->bars[0].description, "T1: 9° further round by the apex");
  // Without corners there is no row, even though the base lap is known.
  inputs.rotations.clear();
  EXPECT_FALSE(lapRotationRow(inputs, *texts));
  EXPECT_DOUBLE_EQ(lapSectorStripHeaderHeight(true), 22);
  EXPECT_DOUBLE_EQ(lapSectorStripHeaderHeight(false), 0);
}

}  // namespace
}  // namespace quorvane::desktop
