/*
 * Draws the lap charts and the card that frames them. A chart widget hands new inputs or a cursor
 * position to its renderer and schedules an update only if the renderer reports a visible change.
 * On paint, the renderer redraws its trace image if size, pixel ratio or trace inputs differ from
 * those it was drawn with, then copies the image out and paints the cursor on top. The card lays
 * out a title row above its child and cuts the title again whenever its width or text changes.
 */
#include "desktop/features/lap_analysis/charts/lap_trace_charts.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace lap_trace_charts {
namespace {

// These overloads let the renderer template call one name and have the input type choose the
// painter. The delta cursor takes the cache only to match that call, as it looks up no point.
void paintLayer(QPainter& painter, QSizeF size, const LapLineTraceInputs& inputs, LapTraceThinningCache& cache) {
  paintLapLineTraceLayer(painter, size, inputs, cache);
}
void paintLayer(QPainter& painter, QSizeF size, const LapDeltaTraceInputs& inputs, LapTraceThinningCache& cache) {
  paintLapDeltaTraceLayer(painter, size, inputs, cache);
}
void paintCursor(QPainter& painter, QSizeF size, const LapLineTraceInputs& inputs, LapTraceThinningCache& cache) {
  paintLapLineCursorLayer(painter, size, inputs, cache);
}
void paintCursor(QPainter& painter, QSizeF size, const LapDeltaTraceInputs& inputs, LapTraceThinningCache&) {
  paintLapDeltaCursorLayer(painter, size, inputs);
}

}  // namespace
}  // namespace lap_trace_charts

using namespace lap_trace_charts;

template <typename Inputs>
bool LapTraceRenderer<Inputs>::setInputs(Inputs inputs) {
  // Compared before the move, since both sets are needed. The new inputs are kept even when
  // nothing visible changed, so inputs() returns the latest ones.
  const bool changed = inputs.needsRepaint(inputs_);
  inputs_ = std::move(inputs);
  return changed;
}

template <typename Inputs>
bool LapTraceRenderer<Inputs>::setCursorFraction(std::optional<double> cursorFraction) {
  if (cursorFraction == inputs_.cursorFraction) return false;
  inputs_.cursorFraction = cursorFraction;
  return true;
}

template <typename Inputs>
void LapTraceRenderer<Inputs>::paint(QPainter& painter, QSize size, double devicePixelRatio) {
  if (size.isEmpty()) return;
  const QSizeF logical(size);
  // The ratio is part of the key because moving a window to another screen can change it while the
  // logical size stays the same.
  const bool layerValid = layerInputs_ && layerSize_ == size && layerRatio_ == devicePixelRatio &&
                          inputs_.sameTraceLayer(*layerInputs_);
  if (!layerValid) {
    // Rounded up so that a fractional ratio doesn't cut the last pixels: 333 at 1.5 gives 499.5,
    // so 500.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                       static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
    if (layer_.size() != pixels) layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(devicePixelRatio);
    // The image is reused while its pixel size stays the same, so the earlier traces have to be
    // cleared first.
    layer_.fill(Qt::transparent);
    QPainter layerPainter(&layer_);
    paintLayer(layerPainter, logical, inputs_, cache_);
    layerPainter.end();
    // Must follow the drawing, which marks the thinned points it used. Point mappings marked by
    // cursor paints since the last layer drawing survive too.
    cache_.retainUsed();
    layerInputs_ = inputs_;
    layerSize_ = size;
    layerRatio_ = devicePixelRatio;
    ++traceLayerRenders_;
  }
  painter.drawImage(QPointF(0, 0), layer_);
  paintCursor(painter, logical, inputs_, cache_);
}

// The member templates are defined in this source file, so another input type needs its own line
// here to link.
template class LapTraceRenderer<LapLineTraceInputs>;
template class LapTraceRenderer<LapDeltaTraceInputs>;

LapLineTraceChart::LapLineTraceChart(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The trace image is transparent between the lines, so Qt has to keep painting the background
  // behind it.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void LapLineTraceChart::setInputs(LapLineTraceInputs inputs) {
  if (renderer_.setInputs(std::move(inputs))) update();
}

void LapLineTraceChart::setCursorFraction(std::optional<double> cursorFraction) {
  if (renderer_.setCursorFraction(cursorFraction)) update();
}

// Reads the theme at the time of the call; after a theme change the chart needs new inputs to show
// the new colour.
QColor LapLineTraceChart::themeGridColor() {
  QColor c = desktopTheme().colors().outline;
  c.setAlphaF(0.5f);
  return c;
}

QColor LapLineTraceChart::themeCursorColor() {
  QColor c = desktopTheme().colors().text;
  c.setAlphaF(0.65f);
  return c;
}

void LapLineTraceChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  renderer_.paint(painter, size(), devicePixelRatioF());
}

LapDeltaTraceChart::LapDeltaTraceChart(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LapDeltaTraceChart::setInputs(LapDeltaTraceInputs inputs) {
  if (renderer_.setInputs(std::move(inputs))) update();
}

void LapDeltaTraceChart::setCursorFraction(std::optional<double> cursorFraction) {
  if (renderer_.setCursorFraction(cursorFraction)) update();
}

void LapDeltaTraceChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  renderer_.paint(painter, size(), devicePixelRatioF());
}

LapTraceChartPanel::LapTraceChartPanel(const QString& title, QWidget* child, std::optional<double> height,
                                       QWidget* trailing, QWidget* parent)
    : QFrame(parent), title_(title), child_(child) {
  const auto& colors = desktopTheme().colors();
  setObjectName(QStringLiteral("lapTraceChartPanel"));
  // The object name in the selector keeps the border and background off the child widgets, which
  // would otherwise inherit a bare rule.
  setStyleSheet(QStringLiteral("#lapTraceChartPanel { background: %1; border: 1px solid %2; border-radius: 10px; }")
                    .arg(cssColor(colors.containerSurface), cssColor(colors.outline)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(8);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  titleLabel_ = new QLabel(this);
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setFont(desktopTheme().fontOfSize(11, 700));
  // Ignoring the size hint lets the card get narrower than its title; otherwise a long title would
  // set the minimum width.
  titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header->addWidget(titleLabel_, 1);
  if (trailing) header->addWidget(trailing);
  column->addLayout(header);
  if (child_) {
    // The card becomes the Qt parent, so the child is deleted with it. A null child leaves just
    // the header.
    child_->setParent(this);
    if (height) {
      child_->setFixedHeight(static_cast<int>(std::lround(*height)));
      column->addWidget(child_);
    } else {
      column->addWidget(child_, 1);
    }
  }
  elideTitle();
}

void LapTraceChartPanel::setTitle(const QString& title) {
  title_ = title;
  elideTitle();
}

void LapTraceChartPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  elideTitle();
}

void LapTraceChartPanel::elideTitle() {
  const QString upper = title_.toUpper();
  // Cuts the kept full title, not the label's text, so a card that grows again can show the
  // letters cut earlier.
  const int width = std::max(0, titleLabel_->width());
  titleLabel_->setText(width > 0 ? QFontMetricsF(titleLabel_->font()).elidedText(upper, Qt::ElideRight, width)
                                 : upper);
  titleLabel_->setToolTip(upper.toHtmlEscaped());
}

}  // namespace quorvane::desktop
