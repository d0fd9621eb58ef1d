/*
 * Shows a column of checkable rows and keeps the set of visible channel ids behind them.
 * setContent rebuilds the column, graph toggles first and channels after. A click on a graph row
 * goes straight to that graph's own callback, while a click on a channel row updates the kept set
 * and passes a copy on. Each row paints itself, with the same fonts and spacings it is measured
 * with.
 */
#include "desktop/features/lap_analysis/lap_channel_picker.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/features/lap_analysis/charts/lap_chart_fonts.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace lap_channel_picker {
namespace {

// Shared by the size hints and the painting, so a change moves both together. The label starts at
// 6 + 16 + 8 = 30.
constexpr int kBox = 16;
constexpr int kGap = 8;
constexpr int kPadding = 6;

QFont labelFont() { return desktopTheme().fontOfSize(13); }
QFont unitFont() { return lapChartMonoFont(11); }

}  // namespace
}  // namespace lap_channel_picker

using namespace lap_channel_picker;

LapChannelRow::LapChannelRow(const QString& label, const QString& unit, bool checked,
                             std::function<void(bool)> onChanged, QWidget* parent)
    : QAbstractButton(parent), unit_(unit) {
  setText(label);
  setCheckable(true);
  setChecked(checked);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // clicked fires for the user's mouse or keyboard action but not for setChecked, so setting the
  // state from code does not call back. The button has already changed its state when the signal
  // arrives.
  connect(this, &QAbstractButton::clicked, this, [onChanged = std::move(onChanged)](bool nowChecked) {
    if (onChanged) onChanged(nowChecked);
  });
}

QSize LapChannelRow::sizeHint() const {
  const double label = QFontMetricsF(labelFont()).horizontalAdvance(text());
  const double unit = unit_.isEmpty() ? 0 : kGap + QFontMetricsF(unitFont()).horizontalAdvance(unit_);
  // At least 28, growing with the font: a label font 19.2 high gives 20 + 10 = 30.
  const int height = std::max(28, static_cast<int>(std::ceil(QFontMetricsF(labelFont()).height())) + 10);
  return {static_cast<int>(std::ceil(kPadding + kBox + kGap + label + unit + kPadding)), height};
}

// 6 + 16 + 8 + 24 = 54 wide whatever the text, which lets a narrow inspector squeeze the row;
// paintEvent then elides the label.
QSize LapChannelRow::minimumSizeHint() const { return {kPadding + kBox + kGap + 24, sizeHint().height()}; }

void LapChannelRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void LapChannelRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void LapChannelRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const auto& colors = desktopTheme().colors();
  const bool rtl = isRightToLeft();
  if (hovered_ || hasFocus()) {
    QColor tint = colors.text;
    // Focus takes the stronger tint, also when the pointer is over the row.
    tint.setAlphaF(hasFocus() ? 0.10f : 0.06f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  const double w = width();
  const double h = height();
  // Positions are worked out left to right and flipped here for right-to-left layouts: in a row
  // 200 wide, the box at 6 with width 16 moves to 200 - 6 - 16 = 178.
  const auto mirrored = [&](double left, double width) { return rtl ? w - left - width : left; };

  // The compact checkbox.
  const QRectF box(mirrored(kPadding, kBox), (h - kBox) / 2, kBox, kBox);
  if (isChecked()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.primary);
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
    // The points are offsets from the box, so the tick moves with it but is not itself mirrored.
    QPainterPath tick;
    tick.moveTo(box.left() + 4, box.center().y());
    tick.lineTo(box.left() + 7, box.center().y() + 3);
    tick.lineTo(box.right() - 4, box.top() + 5);
    painter.setPen(QPen(colors.onPrimary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
  } else {
    painter.setPen(QPen(colors.mutedText, 1.4));
    painter.setBrush(Qt::NoBrush);
    // The inset keeps the 1.4 wide stroke inside the box.
    painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
  }

  // The unit keeps its natural width at the end; the label takes the rest and elides.
  const QFontMetricsF unitMetrics(unitFont());
  const double unitWidth = unit_.isEmpty() ? 0 : unitMetrics.horizontalAdvance(unit_);
  const double labelLeft = kPadding + kBox + kGap;
  // A row 200 wide with a unit of 30 leaves 200 - 30 - 6 - 38 = 126. Very narrow rows would go
  // negative, hence the floor of 0.
  const double labelRoom = std::max(0.0, w - labelLeft - kPadding - (unitWidth > 0 ? unitWidth + kGap : 0));
  const QFontMetricsF labelMetrics(labelFont());
  const QString label = labelMetrics.elidedText(text(), Qt::ElideRight, labelRoom);
  const double labelWidth = std::min(labelRoom, labelMetrics.horizontalAdvance(label));
  painter.setFont(labelFont());
  painter.setPen(colors.text);
  // The extra 1 keeps fractional text widths from being clipped at the rectangle's edge.
  painter.drawText(QRectF(mirrored(labelLeft, labelWidth + 1), 0, labelWidth + 1, h),
                   Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), label);
  if (unitWidth > 0) {
    painter.setFont(unitFont());
    painter.setPen(colors.mutedText);
    // The unit follows the drawn label directly: a label 60 wide puts it at 30 + 60 + 8 = 98.
    const double unitLeft = labelLeft + labelWidth + kGap;
    painter.drawText(QRectF(mirrored(unitLeft, unitWidth + 1), 0, unitWidth + 1, h), Qt::AlignVCenter | Qt::AlignLeft,
                     unit_);
  }
}

LapChannelPicker::LapChannelPicker(QWidget* parent) : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

void LapChannelPicker::setContent(std::vector<LapGraphToggle> graphs, std::vector<LapChannelDescriptor> channels,
                                  std::set<std::string> visibleIds) {
  // Replaced before the rows are built, since their check marks are read from it.
  visibleIds_ = std::move(visibleIds);
  // A row may be the sender of the change that brought these contents: it goes once its click returns.
  while (auto* item = column_->takeAt(0)) {
    if (auto* w = item->widget()) {
      // Deletion waits for the event loop, so the old row is hidden now or it would stay on screen
      // beside the new ones.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands the layout item to the caller; deleting it leaves the widget alone.
    delete item;
  }
  for (auto& graph : graphs) {
    auto* row = new LapChannelRow(QString::fromStdString(graph.label), QString::fromStdString(graph.unit), graph.shown,
                                  std::move(graph.onChanged), this);
    row->setObjectName(QString::fromStdString("lap-analysis-channel-" + graph.id));
    column_->addWidget(row);
  }
  for (const auto& channel : channels) {
    // Copied because the row's callback outlives the channel list.
    const std::string id = channel.id;
    auto* row = new LapChannelRow(
        QString::fromStdString(channel.label), QString::fromStdString(channel.unit), visibleIds_.contains(id),
        [this, id](bool checked) {
          // With {speed} visible, checking throttle makes {speed, throttle}; unchecking speed next
          // leaves {throttle}.
          std::set<std::string> next = visibleIds_;
          if (checked) {
            next.insert(id);
          } else {
            next.erase(id);
          }
          // Kept until the page hands the set back, so a second click before that builds on this one.
          visibleIds_ = next;
          // Called after the set is stored: the callback may come back through setContent, and
          // storing afterwards would overwrite the set it brought.
          if (onChanged_) onChanged_(std::move(next));
        },
        this);
    // Graph rows use the same prefix, so an id present in both lists would give two rows one
    // object name.
    row->setObjectName(QString::fromStdString("lap-analysis-channel-" + id));
    column_->addWidget(row);
  }
}

}  // namespace quorvane::desktop
