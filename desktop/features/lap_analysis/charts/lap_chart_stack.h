#pragma once

// The stack of lap chart rows: a framed column of rows sharing one window on the lap axis, each with a
// 38-pixel gutter (axis labels, and the handle that drags the row to a new place) and a chart surface that
// seeks the cursor when pressed or dragged and zooms on Control-scroll or a pinch; an optional header row
// (the sector strip), a distance ruler under the rows, and a chip that shows and resets the zoom.
//
// The stack owns no lap data: the page hands it rows and a window, and hears back through the signals.
// Right to left, the chrome mirrors (gutter, badge, legend, chip) while the lap axis keeps distance growing
// to the right, so every row lines up with the strips and the ruler.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/features/lap_analysis/charts/lap_chart_window.h"

class QScrollArea;
class QVBoxLayout;
class QFrame;
class QLabel;

namespace quorvane::desktop {

// Offsets of a plotted band inside a row: its top, its zero line and its bottom.
struct LapPlotBands {
  double top = 0;
  double zeroLine = 0;
  double bottom = 0;
};

// One row of the stack. The stack takes the widgets over (and deletes those a later set of rows drops).
struct LapChartRow {
  QString title;        // shown upper-cased as a badge at the top start
  double height = 132;  // logical pixels
  QWidget* chart = nullptr;
  std::optional<QString> topLabel;
  std::optional<QString> bottomLabel;
  std::optional<LapPlotBands> labelBands;  // centres the labels above and below the zero line
  QWidget* legend = nullptr;         // top end; pointer events pass through it
  QWidget* segmentToggle = nullptr;  // top end, above the surface; takes pointer events
  QString key;                       // "lap-analysis-chart-…": the row's identity in the stored order

  static constexpr double kChannelRowHeight = 132;
};

// Seeks the cursor: a press, the start of a drag and every drag move report clamp(x / width, 0, 1).
// An axis label of a row's gutter in lines: whole when it fits `room`, else broken at the blank nearest its
// middle ("Turned more" as "Turned" over "more"); a single word stays whole (the painter then scales it down).
QStringList lapChartAxisLabelLines(const QString& text, const QFont& font, double room);

class ChartScrubSurface : public QWidget {
  Q_OBJECT

 public:
  explicit ChartScrubSurface(QWidget* parent = nullptr);

  void setOnSeek(std::function<void(double)> onSeek) { onSeek_ = std::move(onSeek); }
  // The pointer resting over the surface without a button, as a width fraction; none once it leaves.
  void setOnHover(std::function<void(std::optional<double>)> onHover);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void seekAt(double x);

  std::function<void(double)> onSeek_;
  std::function<void(std::optional<double>)> onHover_;
};

struct LapChartLegendEntry {
  QColor color;
  QString value;

  bool operator==(const LapChartLegendEntry&) const = default;
};

// Per-lap read-out at a row's top end: a swatch and the value of each lap, labels where given.
class LapChartLegend : public QWidget {
  Q_OBJECT

 public:
  explicit LapChartLegend(QWidget* parent = nullptr);

  // Repaints only on a change; with no entries the legend draws nothing.
  void setEntries(std::vector<LapChartLegendEntry> entries);
  void setTitle(std::optional<QString> title);
  void setLabels(std::vector<QString> labels);
  const std::vector<LapChartLegendEntry>& entries() const { return entries_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void relayout();

  std::vector<LapChartLegendEntry> entries_;
  std::optional<QString> title_;
  std::vector<QString> labels_;
};

class LapChartStack : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGutterWidth = 38;
  static constexpr int kRulerHeight = 18;

  explicit LapChartStack(QWidget* parent = nullptr);
  ~LapChartStack() override;

  // In display order. Widgets of earlier rows that are not handed again are deleted.
  void setRows(std::vector<LapChartRow> rows);
  void setWindow(LapChartWindow window);
  // The subject lap's distance: enables the ruler and the chip's metres.
  void setTotalDistanceMetres(std::optional<double> metres);
  // The header row (the sector strip) and its height; none removes it.
  void setStripsHeader(QWidget* header, double height);
  // Shown at the top end (the estimated-sectors mark); none removes it.
  void setNotice(QWidget* notice);
  // With scrolling rows the header and ruler stay while the list scrolls, as long as the stack is at least
  // minimumPinnedHeight tall; below that the whole stack scrolls.
  void setScrollRows(bool scrollRows);

  const LapChartWindow& window() const { return window_; }
  std::vector<QString> rowKeys() const;
  // The least height at which header, ruler and the first row fit with the list scrolling alone.
  double minimumPinnedHeight() const;
  bool isPinned() const { return pinned_; }
  QSize sizeHint() const override;

  // The estimated-sectors mark: a 12-pixel sparkle with a tooltip.
  static QWidget* makeEstimatedSectorsNotice(const QString& tooltip, QWidget* parent = nullptr);

 signals:
  // A fraction of the visible width, 0 … 1.
  void seekRequested(double widthFraction);
  // The pointer over a row's chart without a button (a width fraction), none once it left the charts.
  void hoverChanged(std::optional<double> widthFraction);
  // A factor (above 1 widens) and the focus as a lap-axis fraction.
  void zoomRequested(double factor, double focus);
  void zoomResetRequested();
  // The row's old index and its final index.
  void reorderRequested(int from, int to);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class LapChartStackRowGutter;
  void rebuild();
  void updatePinning();
  void placeOverlay();
  void refreshOverlay();
  void beginRowDrag(int index, QPoint globalPos);
  void moveRowDrag(QPoint globalPos);
  void endRowDrag(QPoint globalPos);
  int dropIndexAt(QPoint globalPos) const;
  void applyRowZoom(const LapChartZoom& rowZoom);

  std::vector<LapChartRow> rows_;
  std::vector<QWidget*> rowWidgets_;
  LapChartWindow window_;
  std::optional<double> totalMetres_;
  QPointer<QWidget> stripsHeader_;
  double stripsHeight_ = 0;
  QPointer<QWidget> notice_;
  bool scrollRows_ = false;
  bool pinned_ = false;

  QScrollArea* outer_ = nullptr;
  QFrame* pane_ = nullptr;
  QScrollArea* listScroll_ = nullptr;
  QWidget* list_ = nullptr;
  QWidget* headerRow_ = nullptr;
  QWidget* rulerRow_ = nullptr;
  class LapDistanceRuler* ruler_ = nullptr;
  QWidget* overlay_ = nullptr;
  class LapZoomChip* chip_ = nullptr;

  int dragIndex_ = -1;
  QLabel* dragGhost_ = nullptr;
  QWidget* dropMarker_ = nullptr;
  int dragOffsetY_ = 0;
};

}  // namespace quorvane::desktop
