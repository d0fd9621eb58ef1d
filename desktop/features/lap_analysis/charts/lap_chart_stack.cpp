/*
 * Lays out chart rows in one framed pane, with an optional strip above, a distance ruler below and
 * an overlay for the zoom chip and a notice. Each row pairs a gutter, which shows the axis labels
 * and starts a reorder drag, with an area that turns mouse, wheel and pinch input into seek, hover
 * and zoom. The stack only asks: it emits signals, and the order or window changes when the owner
 * calls setRows or setWindow. Structural setters go through rebuild, which makes fresh row widgets
 * and moves the owner's charts into them. Header, rows and ruler must reserve the same gutters, or
 * their distance axes no longer line up.
 */
#include "desktop/features/lap_analysis/charts/lap_chart_stack.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "desktop/features/lap_analysis/charts/lap_chart_fonts.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_scroll_behavior.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_chart_stack {
namespace {

constexpr int kScrollGutter = DesktopScrollBehavior::kGutter;
constexpr int kOverlayMargin = 6;

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, desktopTheme().colors().outline);
  line->setPalette(palette);
  return line;
}

// An empty spacer of fixed width. The header and the ruler use it to keep the columns of the row
// gutter and the scroll bar free, so their content spans the same width as the charts.
QWidget* blank(QWidget* parent, int width) {
  auto* w = new QWidget(parent);
  w->setFixedWidth(width);
  return w;
}

// Six dots in two columns: the row's grip.
void paintGrip(QPainter& painter, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  // In the 14-pixel box the gutter passes, the dots have a radius of 1.4 and stand at x 5.04 and
  // 8.96 and at y 3.08, 7 and 10.92, which centres the grip in its box.
  const double r = box.width() / 12;
  for (int column = 0; column < 2; ++column) {
    for (int row = 0; row < 3; ++row) {
      painter.drawEllipse(QPointF(box.left() + box.width() * (column == 0 ? 0.36 : 0.64),
                                  box.top() + box.height() * (0.22 + 0.28 * row)),
                          r * 1.2, r * 1.2);
    }
  }
  painter.restore();
}

// One axis label drawn into `box` at `vertical` (top, bottom or centre) in its lines, scaled down (never up)
// only when a line is still wider than the gutter.
void paintAxisLabel(QPainter& painter, const QRectF& box, const QString& text, const QColor& color,
                    Qt::Alignment vertical) {
  if (text.isEmpty() || box.height() <= 0) return;
  QFont font = lapChartMonoFont(9);
  // Leaves 2 pixels free on each side of the label.
  const double room = box.width() - 4;
  const QStringList lines = lapChartAxisLabelLines(text, font, room);
  double widest = 0;
  for (const auto& line : lines) widest = std::max(widest, QFontMetricsF(font).horizontalAdvance(line));
  // The font shrinks by the ratio of room to the widest line: a line of 60 in a room of 48 brings
  // it to 0.8 of its size. The check on room keeps a very narrow box from asking for a size of
  // zero or less.
  if (widest > room && room > 0) font.setPointSizeF(font.pointSizeF() * room / widest);
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(box, Qt::AlignHCenter | vertical, lines.join(QLatin1Char('\n')));
  painter.restore();
}

}  // namespace
}  // namespace lap_chart_stack

using namespace lap_chart_stack;

// Splits a label that is too wide at the space nearest its middle, once at most. "200.5 km/h" has
// 10 characters and its only inner space at index 5, so it becomes "200.5" and "km/h". A part may
// still be wider than the room; paintAxisLabel then scales the font.
QStringList lapChartAxisLabelLines(const QString& text, const QFont& font, double room) {
  const QFontMetricsF metrics(font);
  if (metrics.horizontalAdvance(text) <= room) return {text};
  int best = -1;
  const auto fromMiddle = [&](int i) { return std::abs(i - static_cast<int>(text.size()) / 2); };
  // The first and last characters are not tried, so neither part can be empty. Of two spaces
  // equally far from the middle the earlier one wins, because a later one must be strictly nearer.
  for (int i = 1; i + 1 < text.size(); ++i) {
    if (text.at(i) == QLatin1Char(' ') && (best < 0 || fromMiddle(i) < fromMiddle(best))) best = i;
  }
  if (best < 0) return {text};
  return {text.left(best), text.mid(best + 1)};
}

// ----- Seeking ---------------------------------------------------------------------------------------------

ChartScrubSurface::ChartScrubSurface(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

// Reports the place as a fraction of the width, so the receiver needs no pixel sizes. The clamp
// matters during a drag, when the pointer may leave the widget while its moves still arrive here:
// x 250 on a width of 200 gives 1.0.
void ChartScrubSurface::seekAt(double x) {
  if (width() <= 0 || !onSeek_) return;
  onSeek_(std::clamp(x / width(), 0.0, 1.0));
}

void ChartScrubSurface::mousePressEvent(QMouseEvent* event) {
  // The base class ignores the press, so other buttons travel on to the parent widget.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  seekAt(event->position().x());
  event->accept();
}

void ChartScrubSurface::mouseMoveEvent(QMouseEvent* event) {
  // A move without the left button is a hover, one with it a continued seek; the two are never
  // reported for the same move. Hover moves arrive only while mouse tracking is on, which
  // setOnHover controls.
  if (!(event->buttons() & Qt::LeftButton)) {
    if (onHover_ && width() > 0) onHover_(std::clamp(event->position().x() / width(), 0.0, 1.0));
    return QWidget::mouseMoveEvent(event);
  }
  seekAt(event->position().x());
  event->accept();
}

void ChartScrubSurface::setOnHover(std::function<void(std::optional<double>)> onHover) {
  onHover_ = std::move(onHover);
  // The stored callback is tested, since the parameter has been moved from. An empty callback
  // switches tracking off again.
  setMouseTracking(static_cast<bool>(onHover_));
}

void ChartScrubSurface::leaveEvent(QEvent* event) {
  // No value tells the receiver that the pointer is gone, as distinct from fraction 0 at the left
  // edge.
  if (onHover_) onHover_(std::nullopt);
  QWidget::leaveEvent(event);
}

// The chart area of one row: seeks, and zooms on Control/Meta-scroll or a pinch.
class LapChartStackRowArea : public ChartScrubSurface {
 public:
  LapChartStackRowArea(QWidget* parent, std::function<void(const LapChartZoom&)> onZoom)
      : ChartScrubSurface(parent), onZoom_(std::move(onZoom)) {}

  QLabel* badge = nullptr;
  QPointer<QWidget> chart;
  QPointer<QWidget> legend;
  QPointer<QWidget> segmentToggle;

  // Positions the children by hand, since badge, toggle and legend lie over the chart instead of
  // beside it. The chart fills the area and the others are raised above it. It runs once when
  // rebuild has filled the row and again on each resize.
  void place() {
    const QRect area = rect();
    if (chart) chart->setGeometry(area);
    const bool rtl = isRightToLeft();
    if (badge) {
      const QSize hint = badge->sizeHint();
      // QRect::right() is the last pixel inside the area, one less than its width, hence the + 1
      // in the mirrored case.
      badge->setGeometry(rtl ? area.right() - 4 - hint.width() + 1 : 4, 4, hint.width(), hint.height());
      badge->raise();
    }
    // The toggle takes the end corner and pushes the legend inwards. In an area 600 wide, a toggle
    // of 50 starts at 546 and raises the inset to 60, so a legend of 100 starts at 440. Without a
    // toggle the legend itself stands 4 pixels from the edge.
    int endInset = 4;
    if (segmentToggle) {
      const QSize hint = segmentToggle->sizeHint();
      segmentToggle->setGeometry(rtl ? endInset : area.width() - endInset - hint.width(), 4, hint.width(),
                                 hint.height());
      segmentToggle->raise();
      endInset += hint.width() + 6;
    }
    if (legend) {
      const QSize hint = legend->sizeHint();
      legend->setGeometry(rtl ? endInset : area.width() - endInset - hint.width(), 4, hint.width(), hint.height());
      legend->raise();
    }
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    ChartScrubSurface::resizeEvent(event);
    place();
  }

  void wheelEvent(QWheelEvent* event) override {
    const bool modifier = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Some devices fill in only one of the two deltas. They have different units, but just the
    // sign is used here, so either will do.
    const int dy = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
    // Qt counts a wheel turned towards the user (content moving down) as negative.
    const auto zoom = dy != 0 ? lapChartScrollZoom(modifier, dy < 0, event->position().x(), width()) : std::nullopt;
    // An ignored wheel event goes on to the enclosing scroll area. Accepting it here would stop
    // plain scrolling over the charts.
    if (!zoom) {
      event->ignore();
      return;
    }
    event->accept();
    onZoom_(*zoom);
  }

  bool event(QEvent* event) override {
    if (event->type() == QEvent::NativeGesture) {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
          // The pinch works with the total scale since the gesture began, so both start afresh
          // here. Two steps of 0.1 then make 1.1 * 1.1 = 1.21.
          pinch_.begin();
          scale_ = 1.0;
          break;
        case Qt::ZoomNativeGesture: {
          // Each event carries the change since the previous one.
          scale_ *= 1.0 + gesture->value();
          if (const auto zoom = pinch_.update(scale_, gesture->position().x(), width())) onZoom_(*zoom);
          break;
        }
        default:
          break;
      }
      event->accept();
      return true;
    }
    return ChartScrubSurface::event(event);
  }

 private:
  std::function<void(const LapChartZoom&)> onZoom_;
  LapChartPinch pinch_;
  double scale_ = 1.0;
};

// ----- Gutter ----------------------------------------------------------------------------------------------

class LapChartStackRowGutter : public QWidget {
 public:
  // The labels and bands are copied, and the index is the row's place at the time of building.
  // Both stay right because a new set of rows gets new gutters.
  LapChartStackRowGutter(LapChartStack* stack, int index, const LapChartRow& row, QWidget* parent)
      : QWidget(parent), stack_(stack), index_(index), top_(row.topLabel), bottom_(row.bottomLabel),
        bands_(row.labelBands) {
    setFixedWidth(LapChartStack::kGutterWidth);
    setCursor(Qt::OpenHandCursor);
    setMouseTracking(false);
    fade_.setDuration(desktopPrefersReducedMotion() ? 0 : 120);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    // The animation drives the opacity of the grip alone; the hover tint in paintEvent switches at
    // once.
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      iconOpacity_ = v.toDouble();
      update();
    });
  }

  bool hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent*) override { setHovered(true); }
  void leaveEvent(QEvent*) override { setHovered(false); }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    setCursor(Qt::ClosedHandCursor);
    // Having taken the press, the gutter keeps receiving moves and the release even when the
    // pointer is far outside it. Positions go to the stack in global coordinates, because the
    // stack compares them with other rows.
    stack_->beginRowDrag(index_, event->globalPosition().toPoint());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (event->buttons() & Qt::LeftButton) stack_->moveRowDrag(event->globalPosition().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    setCursor(Qt::OpenHandCursor);
    stack_->endRowDrag(event->globalPosition().toPoint());
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const auto& colors = desktopTheme().colors();
    if (hovered_) painter.fillRect(rect(), withAlpha(colors.primary, 0.10));
    const double h = height();
    const double w = width();
    const QColor labelColor = colors.mutedText;
    // With bands, each label is centred in its own part of the plot, above or below the zero line.
    // Bands of top 10, zero 50 and bottom 70 give boxes 40 and 20 high; a part without height gets
    // no label.
    if (bands_) {
      const double top = bands_->top;
      const double zero = bands_->zeroLine;
      const double bottom = bands_->bottom;
      if (top_) {
        paintAxisLabel(painter, QRectF(0, top, w, std::max(0.0, zero - top)), *top_, labelColor, Qt::AlignVCenter);
      }
      if (bottom_) {
        paintAxisLabel(painter, QRectF(0, zero, w, std::max(0.0, bottom - zero)), *bottom_, labelColor,
                       Qt::AlignVCenter);
      }
    } else {
      // The top label hangs from the top edge, the bottom one stands on the bottom edge.
      const double half = std::max(0.0, h / 2 - 2);
      // The two boxes meet in the middle without overlapping: at a height of 100, half is 48, so
      // the top box covers 2 to 50 and the bottom one 50 to 98.
      if (top_) paintAxisLabel(painter, QRectF(0, 2, w, half), *top_, labelColor, Qt::AlignTop);
      if (bottom_) paintAxisLabel(painter, QRectF(0, h - 2 - half, w, half), *bottom_, labelColor, Qt::AlignBottom);
    }
    // Painted last, since the opacity set here would also fade anything drawn after it.
    if (iconOpacity_ > 0) {
      painter.setOpacity(iconOpacity_);
      paintGrip(painter, QRectF((w - 14) / 2, (h - 14) / 2, 14, 14), colors.primary);
    }
  }

 private:
  void setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    // A fade that is interrupted starts from the opacity reached so far, so quick passes over the
    // gutter do not make the grip jump. With a duration of 0 the end value arrives immediately.
    fade_.stop();
    fade_.setStartValue(iconOpacity_);
    fade_.setEndValue(hovered ? 1.0 : 0.0);
    fade_.start();
    update();
  }

  LapChartStack* stack_;
  int index_;
  std::optional<QString> top_;
  std::optional<QString> bottom_;
  std::optional<LapPlotBands> bands_;
  bool hovered_ = false;
  double iconOpacity_ = 0;
  QVariantAnimation fade_;
};

// ----- Zoom chip -------------------------------------------------------------------------------------------

class LapZoomChip : public QAbstractButton {
 public:
  explicit LapZoomChip(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("lap-analysis-zoom-reset"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }

  // The sum is padding, text, gap, icon box and padding, and paintEvent places its parts by the
  // same numbers. A text of 60 gives a width of 90, with the icon box from 72 to 82.
  QSize sizeHint() const override {
    const double text = QFontMetricsF(lapChartMonoFont(9.5)).horizontalAdvance(text_);
    return {static_cast<int>(std::ceil(8 + text + 4 + 10 + 8)), 20};
  }

  void setLabel(const QString& label) {
    if (label == text_) return;
    text_ = label;
    // Painting reads text_; the button's own text is set as well so that assistive tools can name
    // the chip.
    setText(label);
    updateGeometry();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto& colors = desktopTheme().colors();
    // Inset by half a pixel so that the 1-pixel pen falls on whole pixels and is not cut off at
    // the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withAlpha(colors.primary, 0.45), 1));
    painter.setBrush(withAlpha(colors.primary, underMouse() ? 0.24 : 0.14));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const bool rtl = isRightToLeft();
    const double textWidth = QFontMetricsF(lapChartMonoFont(9.5)).horizontalAdvance(text_);
    const double textLeft = rtl ? width() - 8 - textWidth : 8;
    const double iconLeft = rtl ? 8 : 8 + textWidth + 4;
    painter.setFont(lapChartMonoFont(9.5));
    painter.setPen(colors.primary);
    // The range reads left to right in every language, like the axis it names.
    painter.drawText(QRectF(textLeft, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    // The cross is 7 pixels wide and centred in the 10-pixel box that sizeHint reserves.
    const QRectF icon(iconLeft + 1.5, (height() - 7) / 2.0, 7, 7);
    painter.setPen(QPen(colors.primary, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(icon.topLeft(), icon.bottomRight());
    painter.drawLine(icon.topRight(), icon.bottomLeft());
  }

 private:
  QString text_;
};

// ----- Distance ruler --------------------------------------------------------------------------------------

class LapDistanceRuler : public QWidget {
 public:
  explicit LapDistanceRuler(QWidget* parent) : QWidget(parent) {
    setFixedHeight(LapChartStack::kRulerHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  void setInputs(double totalMetres, const LapChartWindow& window) {
    const QColor tick = withAlpha(desktopTheme().colors().mutedText, 0.6);
    const QColor label = desktopTheme().colors().mutedText;
    // The colours are part of the comparison so that a theme change repaints the ruler even when
    // distance and window are unchanged. They are read here, so such a change shows only at the
    // next call.
    if (totalMetres == total_ && window == window_ && tick == tickColor_ && label == labelColor_) return;
    total_ = totalMetres;
    window_ = window;
    tickColor_ = tick;
    labelColor_ = label;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Zero is what the stack passes when there is no distance. It would also be a divisor below.
    if (!(total_ > 0)) return;
    QPainter painter(this);
    const QFont font = lapChartMonoFont(9);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double w = width();
    const double span = window_.span();
    for (const double tick : lapChartRulerTicks(total_, window_)) {
      // Metres become a fraction of the lap and then a place in the visible window. With a total
      // of 4000, a window from 0.25 to 0.75 and a width of 800, the tick at 2000 lands at (0.5 -
      // 0.25) / 0.5 * 800 = 400.
      const double x = span > 0 ? ((tick / total_ - window_.start) / span) * w : 0.0;
      painter.fillRect(QRectF(std::floor(x), 0, 1, 4), tickColor_);
      const QString text = QString::number(std::llround(tick));
      const double textWidth = metrics.horizontalAdvance(text);
      // Labels are centred on their tick but kept inside the ruler: one of width 30 at x 800 of
      // 800 moves from 785 to 770. The inner max keeps the upper bound from falling below 0 on a
      // ruler narrower than the label.
      const double left = std::clamp(x - textWidth / 2, 0.0, std::max(0.0, w - textWidth));
      painter.setPen(labelColor_);
      painter.drawText(QPointF(left, 5 + metrics.ascent()), text);
    }
  }

 private:
  double total_ = 0;
  LapChartWindow window_;
  QColor tickColor_;
  QColor labelColor_;
};

// ----- Legend ----------------------------------------------------------------------------------------------

LapChartLegend::LapChartLegend(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LapChartLegend::setEntries(std::vector<LapChartLegendEntry> entries) {
  // Entries may come with each cursor move, so equal ones cost nothing and changed values only a
  // repaint. Layout is redone only when the number of lines changes.
  if (entries == entries_) return;
  const bool resize = entries.size() != entries_.size();
  entries_ = std::move(entries);
  if (resize) relayout();
  update();
}

void LapChartLegend::setTitle(std::optional<QString> title) {
  title_ = std::move(title);
  relayout();
}

void LapChartLegend::setLabels(std::vector<QString> labels) {
  labels_ = std::move(labels);
  relayout();
}

void LapChartLegend::relayout() {
  updateGeometry();
  // The row places the legend by its hint; a new hint needs a new place.
  if (parentWidget()) resize(sizeHint());
  update();
}

// The width is that of the widest line, made of swatch, optional label and value, plus 6 pixels on
// each side. The height is 4 + lines + 4, so two lines of 15 need 38, or 53 with a title of 15.
// paintEvent relies on the same gaps, so the two must change together.
QSize LapChartLegend::sizeHint() const {
  if (entries_.empty()) return {0, 0};
  const QFontMetricsF mono(lapChartMonoFont(11));
  const QFontMetricsF text(desktopTheme().fontOfSize(11));
  double width = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    double line = 8 + 6;
    if (i < labels_.size()) line += text.horizontalAdvance(labels_[i]) + 6;
    // Room for values that grow as the cursor moves, so the plate does not twitch.
    line += std::max(mono.horizontalAdvance(entries_[i].value), mono.horizontalAdvance(QStringLiteral("000.00 km/h")));
    width = std::max(width, line);
  }
  double height = 4 + entries_.size() * std::ceil(mono.height()) + 4;
  if (title_) {
    const QFontMetricsF titleMetrics(desktopTheme().fontOfSize(11, 600));
    width = std::max(width, titleMetrics.horizontalAdvance(*title_));
    height += std::ceil(titleMetrics.height());
  }
  return {static_cast<int>(std::ceil(width + 12)), static_cast<int>(height)};
}

void LapChartLegend::paintEvent(QPaintEvent*) {
  if (entries_.empty()) return;
  QPainter painter(this);
  const auto& colors = desktopTheme().colors();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withAlpha(colors.surface, 0.78));
  painter.drawRoundedRect(QRectF(rect()), 6, 6);
  const bool rtl = isRightToLeft();
  const QFont mono = lapChartMonoFont(11);
  const QFont textFont = desktopTheme().fontOfSize(11);
  const QFontMetricsF monoMetrics(mono);
  const QFontMetricsF textMetrics(textFont);
  const double inner = width() - 6;
  double y = 4;
  if (title_) {
    const QFont titleFont = desktopTheme().fontOfSize(11, 600);
    const QFontMetricsF titleMetrics(titleFont);
    painter.setFont(titleFont);
    painter.setPen(colors.text);
    painter.drawText(QRectF(6, y, width() - 12, titleMetrics.height()),
                     (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, *title_);
    y += std::ceil(titleMetrics.height());
  }
  const double lineHeight = std::ceil(monoMetrics.height());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& entry = entries_[i];
    // Laid out from the end edge inwards: value, label, swatch.
    double edge = rtl ? 6 : inner;
    // Hands out the left edge for a part of width w and moves the edge past it and a gap of 6. At
    // a legend width of 120 the edge starts at 114: a value of 60 gets 54, a label of 20 gets 28
    // and the swatch of 8 gets 14. Right to left, the edge starts at 6 and grows.
    const auto place = [&](double w) {
      const double left = rtl ? edge : edge - w;
      edge = rtl ? edge + w + 6 : edge - w - 6;
      return left;
    };
    const double valueWidth = monoMetrics.horizontalAdvance(entry.value);
    const double valueLeft = place(valueWidth);
    painter.setFont(mono);
    painter.setPen(colors.text);
    painter.drawText(QRectF(valueLeft, y, valueWidth + 1, lineHeight), Qt::AlignVCenter | Qt::AlignLeft, entry.value);
    if (i < labels_.size()) {
      const double labelWidth = textMetrics.horizontalAdvance(labels_[i]);
      const double labelLeft = place(labelWidth);
      painter.setFont(textFont);
      painter.setPen(colors.mutedText);
      painter.drawText(QRectF(labelLeft, y, labelWidth + 1, lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                       labels_[i]);
    }
    const double swatchLeft = place(8);
    painter.fillRect(QRectF(swatchLeft, y + lineHeight / 2 - 1, 8, 2), entry.color);
    y += lineHeight;
  }
}

// ----- Stack -----------------------------------------------------------------------------------------------

// The framed pane: its rounded outline also clips the rows, so no chart paints over the corners.
class LapChartStackPane : public QFrame {
 public:
  static constexpr double kRadius = 10;

 protected:
  // A mask keeps its old shape when the widget changes size, so it is cut anew each time.
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
  }

  // The 1-pixel outline around the rows, which stand 1 pixel inside it.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(desktopTheme().colors().outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  }
};

// Two scroll areas are nested. The inner one scrolls the rows while header and ruler stay put; the
// outer one scrolls the whole pane when the stack is too low for that. updatePinning decides which
// of them is active.
LapChartStack::LapChartStack(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  outer_ = new QScrollArea(this);
  outer_->setFrameShape(QFrame::NoFrame);
  outer_->setWidgetResizable(true);
  outer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ReservesItsOwnScrollGutter::apply(outer_);
  layout->addWidget(outer_);

  pane_ = new LapChartStackPane();
  pane_->setObjectName(QStringLiteral("lap-analysis-chart-stack"));
  auto* column = new QVBoxLayout(pane_);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);

  headerRow_ = new QWidget(pane_);
  column->addWidget(headerRow_);

  listScroll_ = new QScrollArea(pane_);
  listScroll_->setFrameShape(QFrame::NoFrame);
  listScroll_->setWidgetResizable(true);
  listScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ReservesItsOwnScrollGutter::apply(listScroll_);
  list_ = new QWidget();
  new QVBoxLayout(list_);
  list_->layout()->setContentsMargins(0, 0, 0, 0);
  list_->layout()->setSpacing(0);
  listScroll_->setWidget(list_);
  column->addWidget(listScroll_, 1);

  rulerRow_ = new QWidget(pane_);
  auto* rulerColumn = new QVBoxLayout(rulerRow_);
  rulerColumn->setContentsMargins(0, 0, 0, 0);
  rulerColumn->setSpacing(0);
  rulerColumn->addWidget(divider(rulerRow_));
  auto* rulerLine = new QHBoxLayout();
  rulerLine->setContentsMargins(0, 0, 0, 0);
  rulerLine->setSpacing(0);
  rulerLine->addWidget(blank(rulerRow_, kGutterWidth));
  ruler_ = new LapDistanceRuler(rulerRow_);
  rulerLine->addWidget(ruler_, 1);
  // Stands in for the scroll gutter at the end of the ruler. rebuild finds it by position, as item
  // 2 of this line, which is item 1 of the ruler column, and sets its width; a changed order of
  // items here must be followed there.
  rulerLine->addWidget(blank(rulerRow_, 0));
  rulerColumn->addLayout(rulerLine);
  column->addWidget(rulerRow_);

  outer_->setWidget(pane_);

  // A child of the stack and not of the pane, so chip and notice stay in their corner while the
  // rows or the pane scroll.
  overlay_ = new QWidget(this);
  auto* overlayRow = new QHBoxLayout(overlay_);
  overlayRow->setContentsMargins(0, 0, 0, 0);
  overlayRow->setSpacing(6);
  chip_ = new LapZoomChip(overlay_);
  connect(chip_, &QAbstractButton::clicked, this, &LapChartStack::zoomResetRequested);
  overlayRow->addWidget(chip_);

  rebuild();
}

LapChartStack::~LapChartStack() = default;

// Takes over the widgets in the rows. Those handed in again survive; a chart, legend or toggle
// left out this time is destroyed with its old row.
void LapChartStack::setRows(std::vector<LapChartRow> rows) {
  // Widgets handed again move to their new rows before the old rows (and what only they held) go.
  for (auto& row : rows) {
    for (QWidget* w : {row.chart, row.legend, row.segmentToggle}) {
      if (w) w->setParent(this);
    }
  }
  rows_ = std::move(rows);
  rebuild();
}

void LapChartStack::setWindow(LapChartWindow window) {
  if (window == window_) return;
  window_ = window;
  ruler_->setInputs(totalMetres_.value_or(0), window_);
  refreshOverlay();
}

void LapChartStack::setTotalDistanceMetres(std::optional<double> metres) {
  // NaN, infinite, zero and negative distances all count as no distance, so the rest of the class
  // needs to test only whether there is a value.
  if (metres && !(std::isfinite(*metres) && *metres > 0)) metres.reset();
  if (metres == totalMetres_) return;
  totalMetres_ = metres;
  rebuild();
}

// The stack owns the header from here on and deletes the one it replaces. Passing the same widget
// again keeps it and just applies the height; null removes the strip.
void LapChartStack::setStripsHeader(QWidget* header, double height) {
  if (stripsHeader_ && stripsHeader_ != header) stripsHeader_->deleteLater();
  stripsHeader_ = header;
  stripsHeight_ = header ? std::max(0.0, height) : 0.0;
  if (header) header->setParent(this);
  rebuild();
}

void LapChartStack::setNotice(QWidget* notice) {
  if (notice_ && notice_ != notice) notice_->deleteLater();
  notice_ = notice;
  if (notice) {
    notice->setParent(overlay_);
    // Inserted at the front, so the notice stands before the zoom chip in reading direction.
    static_cast<QHBoxLayout*>(overlay_->layout())->insertWidget(0, notice);
  }
  refreshOverlay();
}

void LapChartStack::setScrollRows(bool scrollRows) {
  if (scrollRows == scrollRows_) return;
  scrollRows_ = scrollRows;
  rebuild();
}

std::vector<QString> LapChartStack::rowKeys() const {
  std::vector<QString> keys;
  for (const auto& row : rows_) keys.push_back(row.key);
  return keys;
}

// The least height at which the rows can scroll on their own with at least the first one fully in
// view. It counts 2 for the outline and 1 for the divider of strip and ruler each: a strip of 24
// and a first row of 90 without a ruler need 2 + 25 + 90 = 117.
double LapChartStack::minimumPinnedHeight() const {
  if (rows_.empty()) return 0;
  double height = 2;
  if (stripsHeader_) height += stripsHeight_ + 1;
  if (totalMetres_) height += 1 + kRulerHeight;
  return height + rows_.front().height;
}

QSize LapChartStack::sizeHint() const {
  if (rows_.empty()) return {0, 0};
  // Leaves the fixed parts alone, to which all rows and the dividers between them are added. Three
  // rows of 90 come to 272, and with fixed parts of 27 the hint is 299.
  double height = minimumPinnedHeight() - rows_.front().height;
  for (std::size_t i = 0; i < rows_.size(); ++i) height += rows_[i].height + (i > 0 ? 1 : 0);
  return {400, static_cast<int>(std::ceil(height))};
}

// Makes header content and row widgets anew from the current fields. The owner's widgets are moved
// over, never copied, so they keep their state and the pointers the owner holds stay valid.
void LapChartStack::rebuild() {
  const bool empty = rows_.empty();
  outer_->setVisible(!empty);
  const int gutter = scrollRows_ ? kScrollGutter : 0;

  // Header row: a blank under the gutters, the strip, the scroll gutter; then a divider.
  delete headerRow_->layout();
  // Deleting the layout leaves its widgets behind, so the old blanks and divider are removed here
  // while the strip is spared. deleteLater does not alter the list of children during the loop, as
  // a direct delete would.
  for (QObject* child : headerRow_->children()) {
    if (child != stripsHeader_.data() && child->isWidgetType()) static_cast<QWidget*>(child)->deleteLater();
  }
  if (stripsHeader_) {
    auto* column = new QVBoxLayout(headerRow_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(blank(headerRow_, kGutterWidth));
    stripsHeader_->setParent(headerRow_);
    stripsHeader_->setFixedHeight(static_cast<int>(std::lround(stripsHeight_)));
    line->addWidget(stripsHeader_, 1);
    line->addWidget(blank(headerRow_, gutter));
    column->addLayout(line);
    column->addWidget(divider(headerRow_));
    stripsHeader_->show();
  }
  headerRow_->setVisible(stripsHeader_ != nullptr);

  // Rows.
  std::vector<QWidget*> old = std::move(rowWidgets_);
  // A vector that has been moved from has no specified content, so it is cleared before it is
  // filled again.
  rowWidgets_.clear();
  auto* listLayout = static_cast<QVBoxLayout*>(list_->layout());
  listLayout->setContentsMargins(0, 0, 0, 0);
  // Contents margins are not mirrored for right-to-left layouts, unlike the order of items in a
  // horizontal box, so the side of the scroll bar is chosen by hand.
  if (isRightToLeft()) {
    listLayout->setContentsMargins(gutter, 0, 0, 0);
  } else {
    listLayout->setContentsMargins(0, 0, gutter, 0);
  }
  while (auto* item = listLayout->takeAt(0)) delete item;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const LapChartRow& row = rows_[i];
    auto* rowWidget = new QWidget(list_);
    // The row's key doubles as its object name.
    rowWidget->setObjectName(row.key);
    auto* column = new QVBoxLayout(rowWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (i > 0) column->addWidget(divider(rowWidget));
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(new LapChartStackRowGutter(this, static_cast<int>(i), row, rowWidget));
    // The callbacks capture the stack itself, which holds the area as a descendant and so outlives
    // it.
    auto* area = new LapChartStackRowArea(rowWidget, [this](const LapChartZoom& zoom) { applyRowZoom(zoom); });
    area->setOnSeek([this](double f) { emit seekRequested(f); });
    area->setOnHover([this](std::optional<double> f) { emit hoverChanged(f); });
    area->setFixedHeight(static_cast<int>(std::lround(row.height)));
    if (row.chart) {
      row.chart->setParent(area);
      // The chart lets mouse events through to the area below it, which does the seeking, hovering
      // and zooming.
      row.chart->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Giving a widget a new parent hides it, so each reused widget has to be shown again.
      row.chart->show();
      area->chart = row.chart;
    }
    if (!row.title.isEmpty()) {
      auto* badge = new QLabel(row.title.toUpper(), area);
      // A title containing markup characters is shown as written.
      badge->setTextFormat(Qt::PlainText);
      badge->setAttribute(Qt::WA_TransparentForMouseEvents);
      badge->setFont(desktopTheme().fontOfSize(10, 700));
      badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 1px 5px;")
                               .arg(cssColor(desktopTheme().colors().surface, 0.72),
                                    cssColor(desktopTheme().colors().mutedText)));
      area->badge = badge;
    }
    if (row.legend) {
      row.legend->setParent(area);
      row.legend->setAttribute(Qt::WA_TransparentForMouseEvents);
      row.legend->show();
      area->legend = row.legend;
    }
    if (row.segmentToggle) {
      // Unlike chart and legend, the toggle keeps its mouse events, so it can be clicked without
      // causing a seek.
      row.segmentToggle->setParent(area);
      row.segmentToggle->show();
      area->segmentToggle = row.segmentToggle;
    }
    line->addWidget(area, 1);
    column->addLayout(line);
    listLayout->addWidget(rowWidget);
    area->place();
    rowWidgets_.push_back(rowWidget);
  }
  // Takes up the spare height below the last row, so the rows are not pulled apart.
  listLayout->addStretch(1);
  // The old rows go only after the loop above has moved the charts out of them; on a rebuild that
  // did not come from setRows they were still inside. The deletion is deferred because a reorder
  // can lead here from the release event of a gutter in one of these rows.
  for (QWidget* w : old) w->deleteLater();
  // Widgets parked on the stack by setRows and not placed in a row belong to nobody now.
  for (QObject* child : children()) {
    // Any other widget placed directly on the stack is deleted by the next rebuild, so a new
    // permanent child must be added to this list. The ghost and the marker are on it so that a
    // rebuild during a drag does not delete them.
    if (!child->isWidgetType() || child == outer_ || child == overlay_ || child == dragGhost_ || child == dropMarker_) {
      continue;
    }
    static_cast<QWidget*>(child)->deleteLater();
  }

  // Ruler.
  rulerRow_->setVisible(totalMetres_.has_value() && !empty);
  if (auto* rulerLine = rulerRow_->layout()->itemAt(1)->layout()) {
    if (auto* end = rulerLine->itemAt(2)->widget()) end->setFixedWidth(gutter);
  }
  ruler_->setInputs(totalMetres_.value_or(0), window_);

  // Rows that do not scroll take their natural height; the column they stand in scrolls instead.
  setSizePolicy(QSizePolicy::Preferred, scrollRows_ ? QSizePolicy::Expanding : QSizePolicy::Maximum);
  updatePinning();
  refreshOverlay();
  updateGeometry();
}

void LapChartStack::updatePinning() {
  double listHeight = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) listHeight += rows_[i].height + (i > 0 ? 1 : 0);
  // Pinning starts exactly at the minimum: where that is 117, a height of 117 pins and 116 does
  // not. A stack whose rows are not to scroll is never pinned.
  pinned_ = scrollRows_ && !rows_.empty() && height() >= minimumPinnedHeight();
  if (pinned_) {
    // Lifts the fixed height that the other branch may have set earlier; otherwise the list could
    // not follow the height of the pane.
    listScroll_->setMinimumHeight(0);
    listScroll_->setMaximumHeight(QWIDGETSIZE_MAX);
    listScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    // The list is held at its full height, so only the outer area has anything to scroll. When
    // scrollRows_ is off neither area shows a bar.
    const int natural = static_cast<int>(std::ceil(listHeight));
    listScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll_->setFixedHeight(natural);
    outer_->setVerticalScrollBarPolicy(scrollRows_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  }
}

void LapChartStack::refreshOverlay() {
  const bool zoomed = window_.isZoomed();
  chip_->setVisible(zoomed);
  if (zoomed) {
    chip_->setLabel(QString::fromStdString(lapChartZoomLabel(window_, totalMetres_)));
    if (const auto l10n = l10n::appLocalizationsOrSystem(this)) {
      chip_->setToolTip(QString::fromUtf8(l10n->desktopLapAnalysisZoomReset()));
    }
  }
  // Shown for a zoom or a notice, but not over an empty stack. Placement comes last because it
  // measures the content just set.
  overlay_->setVisible(!rows_.empty() && (zoomed || notice_));
  placeOverlay();
}

void LapChartStack::placeOverlay() {
  // Asks whether the overlay would be visible if the stack were, so it is already placed before
  // the stack is first shown. isVisible() would be false until then.
  if (!overlay_->isVisibleTo(this)) return;
  overlay_->adjustSize();
  const QSize hint = overlay_->sizeHint();
  const int x = isRightToLeft() ? kOverlayMargin : width() - kOverlayMargin - hint.width() -
                                                       (scrollRows_ ? kScrollGutter : 0);
  overlay_->setGeometry(x, kOverlayMargin, hint.width(), hint.height());
  overlay_->raise();
}

void LapChartStack::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Pinning depends on the stack's own height, so each resize may switch between the two scroll
  // areas.
  updatePinning();
  placeOverlay();
}

void LapChartStack::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The margin for the scroll bar and the positions of badge, toggle and legend were chosen for
  // one direction when the rows were built.
  if (event->type() == QEvent::LayoutDirectionChange) rebuild();
  // The chip's tooltip comes from the localizations found through this widget, so a new parent or
  // language calls for looking them up again.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) refreshOverlay();
}

void LapChartStack::applyRowZoom(const LapChartZoom& rowZoom) {
  // The row knows only its visible width, so the focus is converted to the whole axis using the
  // current window. The window itself stays as it is until setWindow is called.
  const LapChartZoom zoom = lapChartZoomOnAxis(rowZoom, window_);
  emit zoomRequested(zoom.factor, zoom.focus);
}

// ----- Reordering by dragging a gutter -------------------------------------------------------------------

void LapChartStack::beginRowDrag(int index, QPoint globalPos) {
  // An index outside the current rows starts no drag, and the later move and release calls then
  // return early as well.
  if (index < 0 || index >= static_cast<int>(rowWidgets_.size())) return;
  dragIndex_ = index;
  QWidget* row = rowWidgets_[static_cast<std::size_t>(index)];
  dragGhost_ = new QLabel(this);
  // The ghost is a picture of the row. The row itself stays in the list until the owner sets a new
  // order.
  dragGhost_->setPixmap(row->grab());
  dragGhost_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The lifted row rises to its shadow over 200 ms.
  auto* shadow = new QGraphicsDropShadowEffect(dragGhost_);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 150));
  dragGhost_->setGraphicsEffect(shadow);
  // The animation ends with its ghost, its parent, when the drag is over before the shadow has
  // fully grown.
  auto* lift = new QPropertyAnimation(shadow, "blurRadius", dragGhost_);
  lift->setDuration(desktopPrefersReducedMotion() ? 0 : 200);
  lift->setStartValue(0.0);
  lift->setEndValue(12.0);
  lift->start(QAbstractAnimation::DeleteWhenStopped);
  const QPoint rowTop = row->mapTo(this, QPoint(0, 0));
  // Remembers where in the row it was gripped, so the ghost does not jump to the pointer. A press
  // at y 130 on a row starting at 100 keeps 30; at pointer 180 the ghost is then at 150.
  dragOffsetY_ = mapFromGlobal(globalPos).y() - rowTop.y();
  dragGhost_->setGeometry(QRect(rowTop, row->size()));
  dragGhost_->show();
  dragGhost_->raise();
  dropMarker_ = new QWidget(this);
  dropMarker_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dropMarker_->setAutoFillBackground(true);
  QPalette palette = dropMarker_->palette();
  palette.setColor(QPalette::Window, desktopTheme().colors().primary);
  dropMarker_->setPalette(palette);
  // Places and shows the marker at once, before the first mouse move.
  moveRowDrag(globalPos);
}

// Counts the other rows whose centre lies above the pointer, which is the row's index once it has
// been taken out of the list. Dragging the first of A, B, C to a point between the centres of B
// and C gives 1, hence B, A, C. Mapping into the list takes its scroll position into account.
int LapChartStack::dropIndexAt(QPoint globalPos) const {
  const int y = list_->mapFromGlobal(globalPos).y();
  int index = 0;
  for (std::size_t i = 0; i < rowWidgets_.size(); ++i) {
    if (static_cast<int>(i) == dragIndex_) continue;
    const QRect g = rowWidgets_[i]->geometry();
    if (g.center().y() < y) ++index;
  }
  return index;
}

void LapChartStack::moveRowDrag(QPoint globalPos) {
  // The gutter may send moves although no drag was begun, or after it has ended.
  if (dragIndex_ < 0 || !dragGhost_) return;
  const int y = mapFromGlobal(globalPos).y() - dragOffsetY_;
  dragGhost_->move(dragGhost_->x(), y);
  // The marker sits where the row would land: above the row now at that place among the others.
  const int target = dropIndexAt(globalPos);
  std::vector<QWidget*> others;
  // Built without the dragged row, so that the index from dropIndexAt, which skips that row too,
  // fits this list.
  for (std::size_t i = 0; i < rowWidgets_.size(); ++i) {
    if (static_cast<int>(i) != dragIndex_) others.push_back(rowWidgets_[i]);
  }
  int markerY = 0;
  // A single row has no others to stand between, so the marker stays at its top.
  if (others.empty()) {
    markerY = rowWidgets_.front()->mapTo(this, QPoint(0, 0)).y();
  } else if (target < static_cast<int>(others.size())) {
    markerY = others[static_cast<std::size_t>(target)]->mapTo(this, QPoint(0, 0)).y();
  } else {
    // Past the last of the others there is no row below to mark, so the lower edge of the last one
    // is used.
    QWidget* last = others.back();
    markerY = last->mapTo(this, QPoint(0, last->height())).y();
  }
  const QPoint listLeft = list_->mapTo(this, QPoint(0, 0));
  // The 2-pixel marker straddles the boundary, one pixel on each side.
  dropMarker_->setGeometry(listLeft.x(), markerY - 1, list_->width(), 2);
  dropMarker_->show();
  dropMarker_->raise();
  // The ghost is raised again, as the marker has just been put on top of it.
  dragGhost_->raise();
}

void LapChartStack::endRowDrag(QPoint globalPos) {
  if (dragIndex_ < 0) return;
  const int from = dragIndex_;
  // Must come before dragIndex_ is reset, since dropIndexAt uses it to leave out the dragged row.
  const int to = dropIndexAt(globalPos);
  dragIndex_ = -1;
  delete dragGhost_;
  dragGhost_ = nullptr;
  delete dropMarker_;
  dropMarker_ = nullptr;
  // Emitted last, with the drag state already cleared, because a receiver may call setRows and so
  // rebuild right away. The target index counts the list without the moved row: remove at from,
  // then insert at to. A drop in the old place emits nothing.
  if (to != from) emit reorderRequested(from, to);
}

// ----- The estimated-sectors mark --------------------------------------------------------------------------

QWidget* LapChartStack::makeEstimatedSectorsNotice(const QString& tooltip, QWidget* parent) {
  auto* mark = new QLabel(parent);
  const QColor color = desktopTheme().colors().mutedText;
  // 24 device pixels at a ratio of 2 make a 12 by 12 mark that stays sharp on dense screens; the
  // coordinates below are in those 12 units.
  QPixmap pixmap(24, 24);
  pixmap.setDevicePixelRatio(2.0);
  pixmap.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the pixmap before the label
    // takes it.
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // A four-pointed sparkle and a small one beside it.
    const auto star = [&painter](QPointF c, double r) {
      // Each side is a curve pulled towards the centre, which is its control point; that gives the
      // star its hollow edges. A radius of 5 around (5, 7) reaches from 0 to 10 across and from 2
      // to 12 down.
      QPainterPath path;
      path.moveTo(c.x(), c.y() - r);
      path.quadTo(c, QPointF(c.x() + r, c.y()));
      path.quadTo(c, QPointF(c.x(), c.y() + r));
      path.quadTo(c, QPointF(c.x() - r, c.y()));
      path.quadTo(c, QPointF(c.x(), c.y() - r));
      painter.drawPath(path);
    };
    star(QPointF(5, 7), 5);
    star(QPointF(10, 2.5), 2.2);
  }
  mark->setPixmap(pixmap);
  mark->setFixedSize(12, 12);
  // Tooltips can interpret rich text, so characters such as < in the text are escaped.
  mark->setToolTip(tooltip.toHtmlEscaped());
  return mark;
}

}  // namespace quorvane::desktop
