#pragma once

// Bars of the time a lap gained or lost against the base lap in each segment of the lap (a sector, or a
// stretch around one corner). `LapDeltaSegmentBars` shows one compared lap: green where it gained, red
// where it lost, grey under 0.05 s, with a signed figure on every bar that reaches 0.05 s.
// `LapDeltaSegmentGroupBars` shows several: per segment a cluster of thin bars in the laps' colours, a
// figure only on the largest of each cluster, and a readout beside the segment under the pointer.
// Horizontally positions are fractions of the chart's visible window; vertically seconds, time lost
// above the zero line. The views know nothing of laps beyond the values handed to them.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/features/lap_analysis/rows/lap_row_canvas.h"

class QPainter;

namespace quorvane::desktop {

// One bar of the single-lap view.
struct LapDeltaSegmentBar {
  QString label;                 // the segment's name, "S2"
  double start = 0;              // window fractions; outside 0..1 when zoomed
  double end = 0;
  double seconds = 0;            // positive: time lost
  std::optional<double> focus;   // window fraction to seek to when the bar is clicked

  bool operator==(const LapDeltaSegmentBar&) const = default;
};

struct LapDeltaSegmentLapValue {
  QString label;                  // the lap's display name
  QColor color;                   // the lap's identity colour
  std::optional<double> seconds;  // none: the lap has no delta here

  bool operator==(const LapDeltaSegmentLapValue&) const = default;
};

// One segment of the grouped view: a value per compared lap, in the laps' order.
struct LapDeltaSegmentGroup {
  QString label;
  std::optional<QString> shortLabel;  // used when the label does not fit
  double start = 0;
  double end = 0;
  std::vector<LapDeltaSegmentLapValue> values;
  std::optional<double> focus;

  bool operator==(const LapDeltaSegmentGroup&) const = default;
};

// The vertical plot band: the zero line always sits midway, so gains and losses get equal room.
struct LapDeltaSegmentPlotBands {
  double bottom = 0;
  double top = 0;
  double zero = 0;

  bool operator==(const LapDeltaSegmentPlotBands&) const = default;
};

// The band of a view of `height` with `topInset` left free above; with labels a line for the segment
// names (the height of "0" in `labelFont`, plus 4) is kept free below. The row's gutter labels use it too.
LapDeltaSegmentPlotBands lapDeltaSegmentPlotBands(const QFont& labelFont, double height, double topInset,
                                                  bool hasLabels = true);

// |s| with two decimals behind "+" for time lost and "-" otherwise: zero reads "-0.00"; "--" for a value
// beyond the microsecond range.
QString formatLapDeltaSegmentSeconds(double seconds);

// Neutral for non-finite values and differences under `neutralBelowSeconds`; lost for positive, gained
// for negative.
QColor lapDeltaSegmentBarColor(const QColor& gained, const QColor& lost, const QColor& neutral, double seconds,
                               double neutralBelowSeconds = 0.05);

// A figure waiting for its place: the bar it belongs to, its value and its text's size.
struct LapDeltaFigure {
  QRectF bar;
  double seconds = 0;
  QSizeF size;
};

// Places the figures without collisions, largest difference first: centred on its bar and kept inside
// the view (a figure wider than the view sits at x 0), above a loss and below a gain. A figure whose
// rectangle grown by 2 px overlaps a placed figure or a bar other than its own is dropped (none).
std::vector<std::optional<QRectF>> placeLapDeltaFigures(const std::vector<QRectF>& obstacles,
                                                        const std::vector<LapDeltaFigure>& figures, double width);

// Per group, the index of the value with the largest finite |seconds| reaching `threshold` (the first
// among equals), none when no value does.
std::vector<std::optional<int>> lapDeltaLargestInEachGroup(const std::vector<LapDeltaSegmentGroup>& groups,
                                                           double threshold = 0.05);

// The span holding the fraction x: the first with start ≤ x < end; the last span also takes x from its
// start up to 1 so that the finish is reachable.
std::optional<int> lapDeltaSegmentIndexAt(const std::vector<std::pair<double, double>>& spans, double x);

// The left edge of a readout `readoutWidth` wide beside the span [start, end] (window fractions) in an
// area `areaWidth` wide: right of a span in the left half and left of one in the right half when it fits
// there, else the other side, else centred on the span and kept inside the area.
double lapDeltaReadoutLeft(double start, double end, double areaWidth, double readoutWidth);

// What both views paint with.
struct LapDeltaSegmentStyle {
  QColor gainedColor{0x30, 0xD1, 0x58};
  QColor lostColor{0xE5, 0x48, 0x4D};
  QColor neutralColor;
  QColor zeroLineColor;
  QColor cursorColor;
  QFont valueFont;
  QColor valueColor;
  QFont labelFont;
  QColor labelColor;
  double neutralBelowSeconds = 0.05;
  double plotTop = 0;

  bool operator==(const LapDeltaSegmentStyle&) const = default;

  // The theme's colours and the segment strips' fonts (labels 10 px semi-bold, figures 10 px monospaced).
  static LapDeltaSegmentStyle fromTheme();
};

// One segment as the painter sees it: a single-lap bar becomes one value without a colour (a verdict),
// a group one value per lap with the lap's colour.
struct LapDeltaPaintedValue {
  std::optional<QColor> color;
  std::optional<double> seconds;
};

struct LapDeltaPaintedSegment {
  double start = 0;
  double end = 0;
  QString label;
  std::optional<QString> shortLabel;
  std::vector<LapDeltaPaintedValue> values;
};

// Paints everything but the cursor for a canvas of `size`: the neutral band, the hovered segment, the
// bars, the labels, the placed figures and the zero line. Verdict segments get figures when
// `figuresOnBars`; clusters on the slot named by `figureIndexes`.
void paintLapDeltaSegments(QPainter& painter, QSizeF size, const std::vector<LapDeltaPaintedSegment>& segments,
                           const LapDeltaSegmentStyle& style, std::optional<int> hoveredIndex, bool figuresOnBars,
                           const std::vector<std::optional<int>>& figureIndexes);

// The tint of a hovered segment: its span across the plot band, none when it has no width.
std::optional<QRectF> lapDeltaSegmentHoverRect(QSizeF size, const LapDeltaPaintedSegment& segment,
                                               const LapDeltaSegmentStyle& style, bool hasLabels);

// The single-lap view. Emits barClicked with the bar's index.
class LapDeltaSegmentBars : public LapRowCanvas {
  Q_OBJECT

 public:
  explicit LapDeltaSegmentBars(QWidget* parent = nullptr);

  void setBars(std::vector<LapDeltaSegmentBar> bars);
  const std::vector<LapDeltaSegmentBar>& bars() const { return bars_; }
  void setStyle(const LapDeltaSegmentStyle& style);
  const LapDeltaSegmentStyle& style() const { return style_; }

 signals:
  void barClicked(int index);

 protected:
  void paintLayer(QPainter& painter, QSizeF size) const override;
  std::pair<double, double> cursorSpan(QSizeF size) const override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<LapDeltaSegmentBar> bars_;
  std::vector<LapDeltaPaintedSegment> segments_;
  LapDeltaSegmentStyle style_;
};

// The grouped view. The readout of the hovered group is a child widget made by the readout builder,
// laid over the plot below `plotTop`, transparent to the mouse.
class LapDeltaSegmentGroupBars : public LapRowCanvas {
  Q_OBJECT

 public:
  using ReadoutBuilder = std::function<QWidget*(const LapDeltaSegmentGroup& group, QWidget* parent)>;

  explicit LapDeltaSegmentGroupBars(QWidget* parent = nullptr);

  void setGroups(std::vector<LapDeltaSegmentGroup> groups);
  const std::vector<LapDeltaSegmentGroup>& groups() const { return groups_; }
  void setStyle(const LapDeltaSegmentStyle& style);
  void setReadoutBuilder(ReadoutBuilder builder);

  std::optional<int> hoveredIndex() const { return hovered_; }
  // Sets the hovered group as the pointer would (none clears it); a repaint only when it changed.
  void setHoveredIndex(std::optional<int> index);
  QWidget* readout() const { return readout_; }

  // "S1: Lap 3 +0.12, Lap 5 --; S2: …", the text of the chart's accessibility node.
  static QString accessibleText(const std::vector<LapDeltaSegmentGroup>& groups);

 signals:
  void groupClicked(int index);

 protected:
  void paintLayer(QPainter& painter, QSizeF size) const override;
  void paintUnderLayer(QPainter& painter, QSizeF size) const override;
  std::pair<double, double> cursorSpan(QSizeF size) const override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<int> indexAtX(double x) const;
  void rebuildReadout();
  void placeReadout();

  std::vector<LapDeltaSegmentGroup> groups_;
  std::vector<LapDeltaPaintedSegment> segments_;
  std::vector<std::optional<int>> figureIndexes_;
  LapDeltaSegmentStyle style_;
  ReadoutBuilder readoutBuilder_;
  std::optional<int> hovered_;
  QPointer<QWidget> readout_;
  std::optional<std::pair<double, double>> readoutSpan_;
};

}  // namespace quorvane::desktop
