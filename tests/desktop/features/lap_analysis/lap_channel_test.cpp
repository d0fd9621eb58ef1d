/*
 * These tests cover the way a telemetry series becomes a chart channel on the lap analysis page,
 * from its description to its row. A series is turned into a descriptor with a label, a unit and
 * formatted values; the selection decides which descriptors are visible and saves that choice in
 * the layout store; the picker shows them as checkable rows, and the chart row gives them a title,
 * axis labels and a legend. The tests share small two-point series, and the selection tests create
 * a new selection on the same store to stand for a later start.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include "core/platform/logging/app_log_capture.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/lap_analysis/charts/lap_channel_chart_row.h"
#include "desktop/features/lap_analysis/lap_channel_descriptor.h"
#include "desktop/features/lap_analysis/lap_channel_picker.h"
#include "desktop/features/lap_analysis/lap_channel_selection.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/domain_labels.h"

namespace quorvane::desktop {
namespace {

// The static keeps the catalogue alive for the whole run, so the returned reference stays valid in
// every test.
const l10n::AppLocalizations& english() {
  static const auto l10n = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  return *l10n;
}

// Each series has two samples, 10 at 0 ms and 30 at 1000 ms, which is where the chart row's labels
// "10 km/h" and "30 km/h" come from. An empty id is not passed on, and the series then goes by its
// kind, for example "speed".
std::shared_ptr<const TelemetryTraceSeries> seriesOf(TelemetryTraceKind kind, std::string id = {},
                                                     std::optional<std::string> unit = std::nullopt,
                                                     bool estimated = false,
                                                     std::optional<std::string> label = std::nullopt) {
  TelemetryTraceSeriesOptions options;
  if (!id.empty()) options.id = id;
  options.customUnit = std::move(unit);
  options.customLabel = std::move(label);
  return std::make_shared<const TelemetryTraceSeries>(estimated, kind, TracePoints({0, 1000}, {10, 30}), options);
}

DisplayUnitPreferences units(SpeedUnit speed) {
  DisplayUnitPreferences u;
  u.speedUnit = speed;
  return u;
}

TEST(LapChannelDescriptor, NamesUnitsAndValuesFollowTheKindAndTheDisplayUnits) {
  struct Case {
    std::shared_ptr<const TelemetryTraceSeries> series;
    SpeedUnit speed;
    bool gearCalibrating;
    const char* label;
    const char* unit;
    double value;
    const char* text;
  };
  using K = TelemetryTraceKind;
  // Values are given in the series' own unit and converted for display: 123.6 km/h / 1.609344 is
  // about 76.8, shown as "77 mph". A null label means that the row's label is not compared. A
  // delta names its unit but leaves it out of the value, and °C follows the number without a
  // space.
  const Case cases[] = {
      {seriesOf(K::speed), SpeedUnit::kmh, false, "Speed", "km/h", 123.6, "124 km/h"},
      {seriesOf(K::speed), SpeedUnit::mph, false, "Speed", "mph", 123.6, "77 mph"},
      {seriesOf(K::throttle, {}, {}, true), SpeedUnit::kph, false, "Throttle est.", "%", 37.4, "37 %"},
      {seriesOf(K::throttle), SpeedUnit::kph, false, "Throttle", "%", 99.6, "100 %"},
      {seriesOf(K::brake, {}, {}, true), SpeedUnit::kph, false, "Brake est.", "%", 12, "12 %"},
      {seriesOf(K::rpm), SpeedUnit::kph, false, "RPM", "", 6543.5, "6544"},
      {seriesOf(K::heartRate), SpeedUnit::kph, false, "Heart rate", "bpm", 151.2, "151 bpm"},
      {seriesOf(K::delta), SpeedUnit::kph, false, "Delta", "s", -0.456, "-0.46"},
      {seriesOf(K::delta), SpeedUnit::kph, false, "Delta", "s", -1.005, "-1.01"},  // a half, away from zero
      {seriesOf(K::custom, "oil_temp", "\u00B0C", false, "Oil temp"), SpeedUnit::kph, false, "Oil temp", "\u00B0C", 21.6,
       "22\u00B0C"},
      {seriesOf(K::custom, "battery", "V", false, "Battery"), SpeedUnit::kph, false, "Battery", "V", 13.77, "13.8 V"},
      {seriesOf(K::custom, "lateral_g", "g"), SpeedUnit::kph, false, nullptr, "g", 1.234, "1.23 g"},
      {seriesOf(K::custom, "gear"), SpeedUnit::kph, true, "Gear (calibrating)", "", 3.4, "3"},
      {seriesOf(K::custom, "mystery"), SpeedUnit::kph, false, "mystery", "", 2.25, "2.3"},
  };
  for (const auto& c : cases) {
    const auto descriptor = describeLapChannel(c.series, units(c.speed), c.gearCalibrating, english());
    SCOPED_TRACE(c.series->id());
    EXPECT_EQ(descriptor.id, c.series->id());
    if (c.label) EXPECT_EQ(descriptor.label, c.label);
    EXPECT_EQ(descriptor.unit, c.unit);
    // Halves go away from zero, which plain formatting would not give: 2.25 must read "2.3" and
    // not "2.2", and -1.005, held in binary as slightly less than that in size, must still read
    // "-1.01".
    EXPECT_EQ(descriptor.formatValue(c.value), c.text);
    // A missing value and a NaN read the same, so a caller may pass on a gap in the data without
    // testing for it.
    EXPECT_EQ(descriptor.formatValue(std::nullopt), "--");
    EXPECT_EQ(descriptor.formatValue(std::nan("")), "--");
  }
  // A known trace id takes the application's own name for it over the series' label.
  const auto lateral = describeLapChannel(seriesOf(K::custom, "lateral_g", "g", false, "latG"), {}, false, english());
  EXPECT_NE(lateral.label, "latG");
  EXPECT_EQ(describeLapChannel(seriesOf(K::custom, "gear"), {}, false, english()).label,
            *l10n::canonicalTraceChannelLabel(english(), "gear"));
  EXPECT_EQ(describeLapChannel(seriesOf(K::speed), units(SpeedUnit::kph), false, english()).chartTitle(),
            "Speed \u2014 kph");
  EXPECT_EQ(describeLapChannel(seriesOf(K::rpm), {}, false, english()).chartTitle(), "RPM");
  // In Arabic the speed's name and unit are the language's, in the title and in the values.
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  const auto speed = describeLapChannel(seriesOf(K::speed), units(SpeedUnit::kmh), false, *arabic);
  EXPECT_EQ(speed.chartTitle(), std::string(arabic->speed()) + " \u2014 \u0643\u0645/\u0633");
  EXPECT_EQ(speed.formatValue(123.6), "124 \u0643\u0645/\u0633");
}

// The store works on the preferences, so prefs is declared first: it is built before the store and
// destroyed after it.
class LapChannelSelectionTest : public ::testing::Test {
 protected:
  InMemoryPreferencesStore prefs;
  DesktopShellLayoutStore store{prefs};
};

TEST_F(LapChannelSelectionTest, FirstStartShowsSpeedThrottleAndBrakeAndAnEmptyChoiceStaysEmpty) {
  {
    // The block ends this selection's life before the next one is made, so what the second one
    // knows can only have come from the store.
    LapChannelSelection selection(store);
    EXPECT_EQ(selection.visibleChannelIds(), (std::set<std::string>{"speed", "throttle", "brake"}));
    EXPECT_TRUE(selection.hiddenComparisonIds().empty());
    selection.setVisibleChannelIds({}, "session-1");
  }
  // An empty list is stored, which differs from nothing stored. The defaults apply in the second
  // case only, otherwise a user who hid every channel would get three of them back.
  EXPECT_EQ(store.readLapChannels(), std::vector<std::string>{});
  LapChannelSelection next(store);
  EXPECT_TRUE(next.visibleChannelIds().empty());  // not the default three

  const std::vector<LapChannelDescriptor> channels{
      describeLapChannel(seriesOf(TelemetryTraceKind::rpm), {}, false, english()),
      describeLapChannel(seriesOf(TelemetryTraceKind::speed), {}, false, english())};
  next.setVisibleChannelIds({"speed", "rpm", "oil_temp"}, "session-1");  // an id the session lacks stays
  const auto selected = next.selectedChannels(channels);
  ASSERT_EQ(selected.size(), 2U);
  EXPECT_EQ(selected[0].id, "rpm");  // in the channels' order
  // All three ids are saved, though just two of them matched a channel above, so "oil_temp" is
  // there again for a session that has it.
  EXPECT_EQ(LapChannelSelection(store).visibleChannelIds().size(), 3U);
}

TEST_F(LapChannelSelectionTest, ShowingTheRotationGraphBringsTheDialBack) {
  // The dial has an id of its own among the hidden graphs. Showing "rotationByCorner" must remove
  // both ids, which leaves "delta" alone out of the three.
  store.writeHiddenComparisonGraphs({"rotationByCorner", "rotationByCornerDial", "delta"});
  LapChannelSelection selection(store);
  EXPECT_FALSE(selection.comparisonShown("rotationByCorner"));
  EXPECT_TRUE(selection.comparisonShown("timeGainedLost"));
  // The capture starts after the selection has been created, so the first line it holds belongs to
  // the toggle.
  AppLogLineCapture capture;
  selection.setComparisonShown("rotationByCorner", true);
  EXPECT_EQ(selection.hiddenComparisonIds(), std::set<std::string>{"delta"});
  EXPECT_EQ(store.readHiddenComparisonGraphs(), std::vector<std::string>{"delta"});
  selection.setComparisonShown("timeGainedLost", false);
  EXPECT_EQ(store.readHiddenComparisonGraphs(), (std::vector<std::string>{"delta", "timeGainedLost"}));
  const auto lines = capture.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().scope, "desktop.lap_analysis");
  EXPECT_EQ(lines.front().message, "Lap analysis comparison graph toggled.");
}

TEST_F(LapChannelSelectionTest, GraphTogglesComeInTheirOrderOnlyWithALapOutline) {
  LapChannelSelection selection(store);
  int changes = 0;
  // Without a lap outline the list is empty, and the callback passed in has nothing to be attached
  // to.
  EXPECT_TRUE(selection.comparisonToggles(english(), false, [&] { ++changes; }).empty());
  auto toggles = selection.comparisonToggles(english(), true, [&] { ++changes; });
  ASSERT_EQ(toggles.size(), 3U);
  EXPECT_EQ(toggles[0].id, "delta");
  EXPECT_EQ(toggles[1].label, "Time gained & lost");
  EXPECT_EQ(toggles[2].label, "Rotation by corner");
  EXPECT_EQ(toggles[2].unit, "\u00B0");
  // The toggle both changes the selection and calls the callback, once. The callback only tells
  // the page that something changed; the new state is read from the selection.
  toggles[1].onChanged(false);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(selection.comparisonShown("timeGainedLost"));
  // The toggles are built anew with the current state, so the list made earlier does not show the
  // change by itself. An empty callback is accepted here because no toggle is operated.
  EXPECT_FALSE(selection.comparisonToggles(english(), true, nullptr)[1].shown);
}

TEST(LapChannelPicker, RowsReportTheNewSetAndReadAsOneCheckbox) {
  LapChannelPicker picker;
  std::vector<std::set<std::string>> reported;
  std::vector<bool> deltaChanges;
  picker.setOnChanged([&](std::set<std::string> ids) { reported.push_back(std::move(ids)); });
  const std::vector<LapChannelDescriptor> channels{
      describeLapChannel(seriesOf(TelemetryTraceKind::speed), {}, false, english()),
      describeLapChannel(seriesOf(TelemetryTraceKind::throttle), {}, false, english())};
  // The picker starts with "speed" checked and "throttle" unchecked, and with the delta graph
  // shown. The delta row has its own callback and is not part of the reported id set.
  picker.setContent({LapGraphToggle{"delta", "Delta", "s", true, [&](bool shown) { deltaChanges.push_back(shown); }}},
                    channels, {"speed"});
  picker.resize(280, 200);
  picker.show();
  QApplication::processEvents();

  auto* throttle = picker.findChild<QAbstractButton*>(QStringLiteral("lap-analysis-channel-throttle"));
  auto* speed = picker.findChild<QAbstractButton*>(QStringLiteral("lap-analysis-channel-speed"));
  auto* delta = picker.findChild<QAbstractButton*>(QStringLiteral("lap-analysis-channel-delta"));
  ASSERT_TRUE(throttle && speed && delta);
  // The whole row is the target, the far end as much as the box.
  QTest::mouseClick(throttle, Qt::LeftButton, {}, QPoint(throttle->width() - 4, throttle->height() / 2));
  ASSERT_EQ(reported.size(), 1U);
  EXPECT_EQ(reported[0], (std::set<std::string>{"speed", "throttle"}));
  // The content is not set again between the clicks, so the picker must remember the set itself:
  // {speed, throttle} without speed leaves {throttle}.
  QTest::mouseClick(speed, Qt::LeftButton);
  ASSERT_EQ(reported.size(), 2U);
  EXPECT_EQ(reported[1], (std::set<std::string>{"throttle"}));
  QTest::mouseClick(delta, Qt::LeftButton);
  EXPECT_EQ(deltaChanges, std::vector<bool>{false});

  // The row is a button to Qt but has to present itself as one checkbox. Its checked state is read
  // after the click above, so it also shows that the accessible state follows the change.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(throttle);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Throttle"));
  EXPECT_TRUE(accessible->state().checked);
}

}  // namespace
}  // namespace quorvane::desktop

namespace quorvane::desktop {
namespace {

TEST(LapChannelChartRow, RowCarriesTitleKeyAxisLabelsAndALegendOfTwoOrMoreLaps) {
  const auto speed = describeLapChannel(seriesOf(TelemetryTraceKind::speed), units(SpeedUnit::kmh), false, english());
  const auto made = makeLapChannelChartRow(speed, {});
  EXPECT_EQ(made.row.key, QStringLiteral("lap-analysis-chart-speed"));
  EXPECT_EQ(made.row.title, QStringLiteral("Speed \u2014 km/h"));
  EXPECT_EQ(made.row.topLabel, QStringLiteral("30 km/h"));
  EXPECT_EQ(made.row.bottomLabel, QStringLiteral("10 km/h"));
  EXPECT_EQ(made.row.height, 132);
  // The row has not been placed in a parent widget, so the test deletes the chart and the legend
  // itself.
  delete made.chart;
  delete made.legend;

  const auto subject = seriesOf(TelemetryTraceKind::speed);
  const LapLegendLap first{QColor(Qt::red), subject, 500};
  // One lap gets no legend, since there is nothing to tell apart.
  EXPECT_TRUE(lapChannelLegendEntries(speed, {first}, 500).empty());  // only the subject lap
  // The second lap has no series for this channel. It keeps its entry with "--", so the entries
  // still match the laps one for one.
  const auto two = lapChannelLegendEntries(speed, {first, {QColor(Qt::blue), nullptr, 500}}, 500);
  ASSERT_EQ(two.size(), 2U);
  EXPECT_EQ(two[0], (LapChartLegendEntry{QColor(Qt::red), QStringLiteral("10 km/h")}));
  EXPECT_EQ(two[1], (LapChartLegendEntry{QColor(Qt::blue), QStringLiteral("--")}));  // lacks the channel
  // With no cursor position there is no value to read, so even two laps give an empty legend.
  EXPECT_TRUE(lapChannelLegendEntries(speed, {first, first}, std::nullopt).empty());
}

}  // namespace
}  // namespace quorvane::desktop
