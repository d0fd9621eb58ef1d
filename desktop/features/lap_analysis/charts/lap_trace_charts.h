#pragma once

// The chart widgets of the lap rows. Each keeps its traces in an image keyed by everything it paints
// except the cursor, so a tick, a scrub or a hover redraws only the cursor (and the dot) over that image.
// Pointer events pass through to the scrub surface under them.

#include <QFrame>
#include <QImage>
#include <QWidget>
#include <optional>

#include "desktop/features/lap_analysis/charts/lap_trace_painters.h"

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace quorvane::desktop {

// Paints a chart's two layers into any painter, keeping the trace layer between paints.
template <typename Inputs>
class LapTraceRenderer {
 public:
  // False when nothing painted would change.
  bool setInputs(Inputs inputs);
  bool setCursorFraction(std::optional<double> cursorFraction);
  const Inputs& inputs() const { return inputs_; }
  void paint(QPainter& painter, QSize size, double devicePixelRatio);
  // How often the trace layer was drawn; a cursor move leaves it alone.
  int traceLayerRenders() const { return traceLayerRenders_; }
  LapTraceThinningCache& cache() { return cache_; }

 private:
  Inputs inputs_{};
  std::optional<Inputs> layerInputs_;
  QSize layerSize_;
  double layerRatio_ = 0;
  QImage layer_;
  LapTraceThinningCache cache_;
  int traceLayerRenders_ = 0;
};

using LapLineTraceRenderer = LapTraceRenderer<LapLineTraceInputs>;
using LapDeltaTraceRenderer = LapTraceRenderer<LapDeltaTraceInputs>;

// One channel of every drawn lap (the channel rows).
class LapLineTraceChart : public QWidget {
  Q_OBJECT

 public:
  explicit LapLineTraceChart(QWidget* parent = nullptr);

  void setInputs(LapLineTraceInputs inputs);
  void setCursorFraction(std::optional<double> cursorFraction);
  const LapLineTraceInputs& inputs() const { return renderer_.inputs(); }
  int traceLayerRenders() const { return renderer_.traceLayerRenders(); }
  // The grid (outline at half opacity) and cursor (text at 65 %) colours of the theme.
  static QColor themeGridColor();
  static QColor themeCursorColor();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LapLineTraceRenderer renderer_;
};

// The subject lap's delta filled, further laps' deltas as lines (the delta row).
class LapDeltaTraceChart : public QWidget {
  Q_OBJECT

 public:
  explicit LapDeltaTraceChart(QWidget* parent = nullptr);

  void setInputs(LapDeltaTraceInputs inputs);
  void setCursorFraction(std::optional<double> cursorFraction);
  const LapDeltaTraceInputs& inputs() const { return renderer_.inputs(); }
  int traceLayerRenders() const { return renderer_.traceLayerRenders(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LapDeltaTraceRenderer renderer_;
};

// A framed card: a one-line upper-cased title with an optional control at its end, 8 px, then the child
// at full width; exactly `height` tall when given, else filling what the card gets.
class LapTraceChartPanel : public QFrame {
  Q_OBJECT

 public:
  LapTraceChartPanel(const QString& title, QWidget* child, std::optional<double> height = std::nullopt,
                     QWidget* trailing = nullptr, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QWidget* child() const { return child_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elideTitle();

  QString title_;
  QLabel* titleLabel_ = nullptr;
  QWidget* child_ = nullptr;
};

}  // namespace quorvane::desktop
