/*
 * Tests the stack of lap charts as a shown widget by sending it real mouse, wheel and gesture
 * events and reading the signals it emits. Rows are built around empty chart widgets, ShownStack
 * lays them out, and surfaceOf() finds the area of a row that takes the input. The stack asks for
 * zooms, seeks, resets and reorders through signals, which QSignalSpy records. Sizes and positions
 * are valid only after settle(), so a test calls it after a change of layout before it reads
 * geometry. The axis label breaking and the legend are tested on their own.
 */
#include "desktop/features/lap_analysis/charts/lap_chart_stack.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "desktop/features/lap_analysis/charts/lap_chart_fonts.h"

namespace quorvane::desktop {
namespace {

// The chart has no parent yet; the stack takes ownership when the row reaches setRows. The key
// also becomes the object name of the row's widget, by which the tests find it.
LapChartRow row(const QString& key, double height = 132) {
  LapChartRow r;
  r.title = key;
  r.key = key;
  r.height = height;
  r.chart = new QWidget();
  r.topLabel = QStringLiteral("200");
  r.bottomLabel = QStringLiteral("0");
  return r;
}

std::vector<LapChartRow> rows(std::initializer_list<const char*> keys) {
  std::vector<LapChartRow> out;
  for (const char* key : keys) out.push_back(row(QString::fromLatin1(key)));
  return out;
}

// Widgets released with deleteLater are removed first, because processEvents alone does not carry
// out deferred deletes. Layout and paint events then run on what is left.
void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

// Null when no row has this key or the row has no scrub surface, so callers assert before they use
// it.
ChartScrubSurface* surfaceOf(LapChartStack& stack, const QString& key) {
  auto* rowWidget = stack.findChild<QWidget*>(key);
  return rowWidget ? rowWidget->findChild<ChartScrubSurface*>() : nullptr;
}

// The size is set before showing and events are run afterwards, so row widths and positions are
// final when the constructor returns.
struct ShownStack {
  LapChartStack stack;
  ShownStack(std::vector<LapChartRow> rows, QSize size = {640, 600}) {
    stack.setRows(std::move(rows));
    stack.resize(size);
    stack.show();
    settle();
  }
};

// The accepted flag tells whether the event was used up or left for the scroll views.
void sendWheel(QWidget* target, QPointF pos, int angleY, Qt::KeyboardModifiers modifiers, bool* accepted = nullptr) {
  QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, angleY), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
  if (accepted) *accepted = wheel.isAccepted();
}

// For a zoom gesture the value is the change since the previous event and not the total scale.
void sendPinch(QWidget* target, Qt::NativeGestureType type, double value, QPointF pos) {
  QNativeGestureEvent gesture(type, QPointingDevice::primaryPointingDevice(), 2, pos, pos, target->mapToGlobal(pos),
                              value, QPointF());
  QApplication::sendEvent(target, &gesture);
}

// Only the first row's 132 counts; the second row's 50 plays no part. A header of height 22 adds
// 23 and the ruler 19, so the full sum is 2 + 23 + 19 + 132 = 176. An empty stack needs 0.
TEST(LapChartStack, MinimumPinnedHeightCountsHeaderRulerAndTheFirstRow) {
  LapChartStack stack;
  EXPECT_EQ(stack.minimumPinnedHeight(), 0);
  std::vector<LapChartRow> two = rows({"a"});
  two.push_back(row(QStringLiteral("b"), 50));
  stack.setRows(std::move(two));
  EXPECT_EQ(stack.minimumPinnedHeight(), 2 + 132);
  stack.setStripsHeader(new QWidget(), 22);
  stack.setTotalDistanceMetres(4000);
  EXPECT_EQ(stack.minimumPinnedHeight(), 2 + 23 + 19 + 132);
  stack.setTotalDistanceMetres(0.0);  // no distance, no ruler
  EXPECT_EQ(stack.minimumPinnedHeight(), 2 + 23 + 132);
}

// The limit is inclusive: at 175 the first row does not fit under header and ruler, at 176 it
// does. Pinning also needs row scrolling to be on, whatever the height.
TEST(LapChartStack, ScrollingRowsPinHeaderAndRulerOnlyWhenTheFirstRowFits) {
  ShownStack shown(rows({"a", "b", "c"}), {640, 175});
  LapChartStack& stack = shown.stack;
  stack.setStripsHeader(new QWidget(), 22);
  stack.setTotalDistanceMetres(4000);
  stack.setScrollRows(true);
  ASSERT_EQ(stack.minimumPinnedHeight(), 176);
  settle();
  EXPECT_FALSE(stack.isPinned());  // just below: the whole stack scrolls
  stack.resize(640, 176);
  settle();
  EXPECT_TRUE(stack.isPinned());
  stack.setScrollRows(false);
  settle();
  EXPECT_FALSE(stack.isPinned());
}

TEST(LapChartStack, ControlScrollZoomsAroundTheLapAxisPointUnderThePointer) {
  ShownStack shown(rows({"a", "b"}));
  LapChartStack& stack = shown.stack;
  stack.setWindow({0.2, 0.6});
  QSignalSpy zooms(&stack, &LapChartStack::zoomRequested);
  auto* surface = surfaceOf(stack, QStringLiteral("b"));
  ASSERT_NE(surface, nullptr);
  // At 0.3 of the width in the window 0.2 to 0.6 the pointer stands at 0.2 + 0.3 * 0.4 = 0.32 of
  // the lap, the focus expected below.
  const QPointF at(surface->width() * 0.3, 20);

  bool accepted = true;
  sendWheel(surface, at, 120, Qt::NoModifier, &accepted);
  EXPECT_EQ(zooms.count(), 0);
  EXPECT_FALSE(accepted);  // left to the scroll views

  sendWheel(surface, at, -120, Qt::ControlModifier, &accepted);  // the wheel moves down
  ASSERT_EQ(zooms.count(), 1);
  EXPECT_TRUE(accepted);
  // A factor above 1 widens the window, so wheel down zooms out by 1.2 and wheel up zooms in by 1
  // / 1.2.
  EXPECT_DOUBLE_EQ(zooms[0][0].toDouble(), 1.2);
  EXPECT_NEAR(zooms[0][1].toDouble(), 0.32, 1e-9);

  // The Meta key serves as well as Control.
  sendWheel(surface, at, 120, Qt::MetaModifier);
  ASSERT_EQ(zooms.count(), 2);
  EXPECT_NEAR(zooms[1][0].toDouble(), 1 / 1.2, 1e-12);
}

// A step that is too small is not reported but still counts: 1.01 followed by 1.25 / 1.01 makes a
// scale of 1.25. The factor is its inverse, 0.8, since spreading the fingers narrows the window.
TEST(LapChartStack, PinchReportsStepsOfAtLeastTwoPercent) {
  ShownStack shown(rows({"a"}));
  QSignalSpy zooms(&shown.stack, &LapChartStack::zoomRequested);
  auto* surface = surfaceOf(shown.stack, QStringLiteral("a"));
  ASSERT_NE(surface, nullptr);
  const QPointF mid(surface->width() / 2.0, 20);
  sendPinch(surface, Qt::BeginNativeGesture, 0, mid);
  sendPinch(surface, Qt::ZoomNativeGesture, 0.01, mid);  // scale 1.01
  EXPECT_EQ(zooms.count(), 0);
  sendPinch(surface, Qt::ZoomNativeGesture, 1.25 / 1.01 - 1, mid);  // scale 1.25
  ASSERT_EQ(zooms.count(), 1);
  EXPECT_NEAR(zooms[0][0].toDouble(), 0.8, 1e-9);
  EXPECT_NEAR(zooms[0][1].toDouble(), 0.5, 0.01);
}

// The press at a quarter of the width seeks to 0.25, and the drag 50 pixels past the right edge is
// held at 1.0. The release must not seek again, hence two signals.
TEST(LapChartStack, PressingAndDraggingSeeksByTheFractionOfTheWidthInEitherDirection) {
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    ShownStack shown(rows({"a"}));
    shown.stack.setLayoutDirection(direction);
    settle();
    QSignalSpy seeks(&shown.stack, &LapChartStack::seekRequested);
    auto* surface = surfaceOf(shown.stack, QStringLiteral("a"));
    ASSERT_NE(surface, nullptr);
    const int w = surface->width();
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(w / 4, 30));
    // The event names no changed button but has the left one held, which is what makes it a drag
    // and not a hover.
    QMouseEvent drag(QEvent::MouseMove, QPointF(w + 50, 30), surface->mapToGlobal(QPointF(w + 50, 30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &drag);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(w / 4, 30));
    ASSERT_EQ(seeks.count(), 2) << direction;
    // Distance grows to the right in both directions, so the rows line up with the ruler.
    EXPECT_NEAR(seeks[0][0].toDouble(), 0.25, 0.01) << direction;
    EXPECT_DOUBLE_EQ(seeks[1][0].toDouble(), 1.0) << direction;

    // The chrome mirrors: the gutter is at the start side.
    auto* rowWidget = shown.stack.findChild<QWidget*>(QStringLiteral("a"));
    const QWidget* gutter = rowWidget->childAt(direction == Qt::LeftToRight ? 5 : rowWidget->width() - 5, 60);
    ASSERT_NE(gutter, nullptr);
    EXPECT_EQ(gutter->width(), LapChartStack::kGutterWidth);
  }
}

// The window 0.25 to 0.5 of 4000 m reads as 1000 to 2000 m; without a distance the same window
// reads in percent.
TEST(LapChartStack, ZoomChipShowsTheRangeAndResetsTheWindow) {
  ShownStack shown(rows({"a"}));
  auto* chip = shown.stack.findChild<QAbstractButton*>(QStringLiteral("lap-analysis-zoom-reset"));
  ASSERT_NE(chip, nullptr);
  EXPECT_FALSE(chip->isVisible());  // the whole lap
  shown.stack.setTotalDistanceMetres(4000);
  shown.stack.setWindow({0.25, 0.5});
  settle();
  EXPECT_TRUE(chip->isVisible());
  EXPECT_EQ(chip->text(), QStringLiteral("1000\u20132000 m"));
  QSignalSpy resets(&shown.stack, &LapChartStack::zoomResetRequested);
  // The click only emits a request. The chip still shows the range afterwards, so whoever listens
  // has to set the full window.
  QTest::mouseClick(chip, Qt::LeftButton);
  EXPECT_EQ(resets.count(), 1);
  shown.stack.setTotalDistanceMetres(std::nullopt);
  settle();
  EXPECT_EQ(chip->text(), QStringLiteral("25\u201350 %"));
}

// The second number is the index the row has after the move. Row 0 dropped on the last of three
// gives 2, not the insertion slot 3.
TEST(LapChartStack, DraggingAGutterReordersByTheRowsFinalPlace) {
  ShownStack shown(rows({"a", "b", "c"}), {640, 600});
  QSignalSpy reorders(&shown.stack, &LapChartStack::reorderRequested);
  auto* first = shown.stack.findChild<QWidget*>(QStringLiteral("a"));
  auto* last = shown.stack.findChild<QWidget*>(QStringLiteral("c"));
  ASSERT_TRUE(first && last);
  // The point lies 5 pixels from the left edge, inside the gutter, so the drag starts on the
  // gutter and not on the chart.
  QWidget* gutter = first->childAt(5, 60);
  ASSERT_NE(gutter, nullptr);
  const QPoint press(10, 60);
  QMouseEvent down(QEvent::MouseButtonPress, press, gutter->mapToGlobal(QPointF(press)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(gutter, &down);
  const QPointF below = last->mapToGlobal(QPointF(10, last->height() - 5));
  // The pressed widget goes on receiving the moves, so a point in the last row has to be expressed
  // in the first gutter's coordinates.
  const QPointF local = gutter->mapFromGlobal(below);
  QMouseEvent move(QEvent::MouseMove, local, below, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(gutter, &move);
  QMouseEvent up(QEvent::MouseButtonRelease, local, below, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(gutter, &up);
  ASSERT_EQ(reorders.count(), 1);
  EXPECT_EQ(reorders[0][0].toInt(), 0);
  EXPECT_EQ(reorders[0][1].toInt(), 2);

  // Dropping a row where it was asks for nothing.
  QApplication::sendEvent(gutter, &down);
  QMouseEvent release(QEvent::MouseButtonRelease, press, gutter->mapToGlobal(QPointF(press)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(gutter, &release);
  EXPECT_EQ(reorders.count(), 1);
}

// Charts are matched by pointer, not by key. A chart handed in again must survive the change of
// rows, and one that is not is deleted by the stack; the QPointers turn null when that happens.
TEST(LapChartStack, NewRowsKeepTheChartsHandedAgainAndDeleteTheRest) {
  std::vector<LapChartRow> first = rows({"a", "b"});
  QPointer<QWidget> kept = first[0].chart;
  QPointer<QWidget> dropped = first[1].chart;
  ShownStack shown(std::move(first));
  LapChartRow again = row(QStringLiteral("a"));
  // row() made a chart of its own, which has to go before the kept one takes its place, or nobody
  // would own it.
  delete again.chart;
  again.chart = kept;
  std::vector<LapChartRow> second;
  second.push_back(again);
  shown.stack.setRows(std::move(second));
  settle();
  EXPECT_TRUE(kept);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(shown.stack.rowKeys(), (std::vector<QString>{QStringLiteral("a")}));
  // With no rows the last chart is deleted too and the stack asks for no space.
  shown.stack.setRows({});
  settle();
  EXPECT_FALSE(kept);
  EXPECT_EQ(shown.stack.sizeHint(), QSize(0, 0));
}

// Two words too wide for the gutter stand on two lines at full size rather than shrink out of reading.
TEST(LapChartStack, AxisLabelsTooWideForTheGutterBreakBetweenWords) {
  const QFont font = lapChartMonoFont(9);
  const double room = 34;
  struct Case {
    QString text;
    QStringList lines;
  };
  // A text that fits stays whole and a wide one breaks at the space. A single word is never split,
  // even when it is wider than the room.
  const Case cases[] = {
      {QStringLiteral("Slower"), {QStringLiteral("Slower")}},
      {QStringLiteral("Turned more"), {QStringLiteral("Turned"), QStringLiteral("more")}},
      {QStringLiteral("Turned less"), {QStringLiteral("Turned"), QStringLiteral("less")}},
      {QString::fromUtf8("\u062f\u0648\u0631\u0627\u0646 \u0623\u0643\u062b\u0631"),
       {QString::fromUtf8("\u062f\u0648\u0631\u0627\u0646"), QString::fromUtf8("\u0623\u0643\u062b\u0631")}},
      {QStringLiteral("Underrotated"), {QStringLiteral("Underrotated")}},  // one word: scaled when painted
      {QStringLiteral("+0.47"), {QStringLiteral("+0.47")}},
  };
  for (const auto& c : cases) EXPECT_EQ(lapChartAxisLabelLines(c.text, font, room), c.lines) << c.text.toStdString();
  // Breaking helps only if each part then fits, so the width of each line is measured in the same
  // font.
  for (const auto& line : lapChartAxisLabelLines(QStringLiteral("Turned more"), font, room)) {
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), room) << line.toStdString();
  }
}

TEST(LapChartLegend, DrawsNothingWithoutEntries) {
  LapChartLegend legend;
  EXPECT_EQ(legend.sizeHint(), QSize(0, 0));
  legend.setEntries({{QColor(Qt::red), QStringLiteral("124 km/h")}, {QColor(Qt::blue), QStringLiteral("--")},
                     {QColor(Qt::green), QStringLiteral("98 km/h")}});
  const QSize three = legend.sizeHint();
  EXPECT_GT(three.height(), 0);
  // Fewer labels than entries are allowed. Labels make the legend wider but must leave its height
  // as it was.
  legend.setLabels({QStringLiteral("Lap 3"), QStringLiteral("Lap 5")});
  EXPECT_GT(legend.sizeHint().width(), three.width());
  EXPECT_EQ(legend.sizeHint().height(), three.height());
}

}  // namespace
}  // namespace quorvane::desktop
