#include "desktop/features/lap_analysis/rows/lap_sector_strip.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace lap_sector_strip {
namespace {

constexpr double kResolution = 10000;
constexpr std::int64_t kMaximumWeight = std::int64_t{1} << 30;
constexpr double kSeekInto = 0.01;

QColor tinted(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

}  // namespace
}  // namespace lap_sector_strip

using namespace lap_sector_strip;

std::int64_t lapSectorStripWeight(double length) {
  if (!std::isfinite(length)) return 1;
  const double w = std::round(length * kResolution);
  if (w < 1) return 1;
  if (w > static_cast<double>(kMaximumWeight)) return kMaximumWeight;
  return static_cast<std::int64_t>(w);
}

bool lapSectorStripHoldsCursor(const LapSectorStripBand& band, std::optional<double> cursor) {
  if (!cursor || *cursor < band.startFraction) return false;
  return *cursor < band.endFraction || (band.endFraction >= 1 && *cursor <= 1);
}

std::vector<LapSectorStripCell> lapSectorStripCells(const std::vector<LapSectorStripBand>& bands, double windowStart,
                                                    double windowEnd, std::optional<double> cursor) {
  std::vector<LapSectorStripCell> cells;
  double running = windowStart;
  int visible = 0;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const auto& band = bands[i];
    if (!(band.endFraction > windowStart && band.startFraction < windowEnd)) continue;
    const double begin = std::max(band.startFraction, windowStart);
    const double end = std::min(band.endFraction, windowEnd);
    if (begin > running) cells.push_back({lapSectorStripWeight(begin - running), std::nullopt, false, false, false});
    cells.push_back({lapSectorStripWeight(end - begin), static_cast<int>(i), lapSectorStripHoldsCursor(band, cursor),
                     visible % 2 == 0, false});
    ++visible;
    running = end;
  }
  if (visible == 0) return {};
  if (windowEnd > running) cells.push_back({lapSectorStripWeight(windowEnd - running), std::nullopt, false, false, false});
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    if (it->band) {
      it->last = true;
      break;
    }
  }
  return cells;
}

std::vector<int> lapSectorStripEdges(const std::vector<LapSectorStripCell>& cells, int width) {
  std::int64_t total = 0;
  for (const auto& cell : cells) total += cell.weight;
  std::vector<int> edges{0};
  edges.reserve(cells.size() + 1);
  std::int64_t running = 0;
  for (const auto& cell : cells) {
    running += cell.weight;
    edges.push_back(total > 0 ? static_cast<int>(std::llround(static_cast<double>(width) * static_cast<double>(running) /
                                                              static_cast<double>(total)))
                              : 0);
  }
  return edges;
}

LapSectorStrip::LapSectorStrip(QWidget* parent)
    : QWidget(parent),
      gestures_(std::make_unique<DesktopSelectOrOpen>([] { return QDateTime::currentMSecsSinceEpoch(); })) {
  setLayoutDirection(Qt::LeftToRight);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LapSectorStrip::setClock(std::function<std::int64_t()> nowMs) {
  gestures_ = std::make_unique<DesktopSelectOrOpen>(std::move(nowMs));
}

void LapSectorStrip::setBands(std::vector<LapSectorStripBand> bands) {
  if (bands == bands_) return;
  bands_ = std::move(bands);
  hovered_.reset();
  pressed_.reset();
  gestures_->cancel();
  relayout();
}

void LapSectorStrip::setWindow(double start, double end) {
  if (start == windowStart_ && end == windowEnd_) return;
  windowStart_ = start;
  windowEnd_ = end;
  relayout();
}

void LapSectorStrip::setCursorFraction(std::optional<double> fraction) {
  if (fraction == cursor_) return;
  cursor_ = fraction;
  auto cells = lapSectorStripCells(bands_, windowStart_, windowEnd_, cursor_);
  // The cursor moves every tick while playing; the strip repaints only when another block lights up.
  if (cells == cells_) return;
  cells_ = std::move(cells);
  ++repaintRequests_;
  update();
}

void LapSectorStrip::setLabelPrefix(const QString& prefix) {
  if (prefix == labelPrefix_) return;
  labelPrefix_ = prefix;
  ++repaintRequests_;
  update();
}

void LapSectorStrip::setKeyKind(const QString& kind) { keyKind_ = kind; }

QString LapSectorStrip::blockKey(const LapSectorStripBand& band) const {
  return QStringLiteral("lap-analysis-") + keyKind_ + QLatin1Char('-') + QString::number(band.number);
}

QString LapSectorStrip::blockLabel(const LapSectorStripBand& band) const { return labelPrefix_ + QString::number(band.number); }

QRect LapSectorStrip::blockRect(int sectorNumber) const {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const auto& cell = cells_[i];
    if (cell.band && bands_[static_cast<std::size_t>(*cell.band)].number == sectorNumber && i + 1 < edges_.size()) {
      return QRect(edges_[i], 0, edges_[i + 1] - edges_[i], height());
    }
  }
  return {};
}

QSize LapSectorStrip::sizeHint() const { return cells_.empty() ? QSize(0, 0) : QSize(200, kHeight); }
QSize LapSectorStrip::minimumSizeHint() const { return cells_.empty() ? QSize(0, 0) : QSize(0, kHeight); }

void LapSectorStrip::relayout() {
  cells_ = lapSectorStripCells(bands_, windowStart_, windowEnd_, cursor_);
  edges_ = lapSectorStripEdges(cells_, width());
  setFixedHeight(cells_.empty() ? 0 : kHeight);
  updateGeometry();
  ++repaintRequests_;
  update();
}

void LapSectorStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  edges_ = lapSectorStripEdges(cells_, width());
}

std::optional<int> LapSectorStrip::bandIndexAt(double x) const {
  for (std::size_t i = 0; i < cells_.size() && i + 1 < edges_.size(); ++i) {
    if (x >= edges_[i] && x < edges_[i + 1]) return cells_[i].band;
  }
  return std::nullopt;
}

void LapSectorStrip::setHovered(std::optional<int> bandIndex) {
  if (bandIndex == hovered_) return;
  hovered_ = bandIndex;
  setCursor(hovered_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  emit hoveredSectorChanged(hovered_ ? bands_[static_cast<std::size_t>(*hovered_)].number : 0);
}

void LapSectorStrip::mouseMoveEvent(QMouseEvent* event) {
  setHovered(bandIndexAt(event->position().x()));
  QWidget::mouseMoveEvent(event);
}

void LapSectorStrip::leaveEvent(QEvent* event) {
  setHovered(std::nullopt);
  QWidget::leaveEvent(event);
}

void LapSectorStrip::mousePressEvent(QMouseEvent* event) {
  const auto index = bandIndexAt(event->position().x());
  if (!index) return;
  // A press on another block starts afresh: a double click belongs to one sector.
  if (pressed_ != index) gestures_->cancel();
  pressed_ = index;
  const LapSectorStripBand band = bands_[static_cast<std::size_t>(*index)];
  gestures_->setActions({
      [this, band] { emit seekRequested(band.startFraction + kSeekInto * (band.endFraction - band.startFraction)); },
      [this, band] { emit zoomRequested(band.number, band.startFraction, band.endFraction); },
      {},
  });
  gestures_->press(event->button() == Qt::LeftButton, event->button() == Qt::RightButton, desktopPointerKindOf(*event));
}

void LapSectorStrip::mouseReleaseEvent(QMouseEvent* event) {
  if (pressed_ && bandIndexAt(event->position().x()) == pressed_) gestures_->tapRelease(desktopPointerKindOf(*event));
}

void LapSectorStrip::paintEvent(QPaintEvent*) {
  if (cells_.empty() || width() <= 0) return;
  const auto& theme = desktopTheme();
  const auto& c = theme.colors();
  QPainter painter(this);
  const QFont regular = theme.fontOfSize(10, 400, QStringLiteral("JetBrainsMono"));
  const QFont bold = theme.fontOfSize(10, 700, QStringLiteral("JetBrainsMono"));
  for (std::size_t i = 0; i < cells_.size() && i + 1 < edges_.size(); ++i) {
    const auto& cell = cells_[i];
    if (!cell.band) continue;
    const QRect rect(edges_[i], 0, edges_[i + 1] - edges_[i], height());
    if (rect.width() <= 0) continue;
    const auto& band = bands_[static_cast<std::size_t>(*cell.band)];
    if (cell.active) painter.fillRect(rect, tinted(c.primary, 0.22));
    else painter.fillRect(rect, tinted(c.text, cell.shaded ? 0.08 : 0.04));
    if (!cell.last) painter.fillRect(QRect(rect.right(), 0, 1, height()), c.outline);
    painter.setFont(cell.active ? bold : regular);
    painter.setPen(cell.active ? c.primary : c.mutedText);
    painter.save();
    painter.setClipRect(rect);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextForceLeftToRight, blockLabel(band));
    painter.restore();
  }
}

}  // namespace quorvane::desktop
