#include "desktop/features/session_review/session_lap_table.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <chrono>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/widgets/signed_duration_text.h"
#include "core/features/settings/domain/display_units.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/features/export/desktop_export_texts.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_table_keys.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace session_lap_table {
namespace {

constexpr double kRowInset = 12;
const QString kDash = QStringLiteral("—");

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont monoFont(double size, int weight = 400) {
  return desktopTheme().fontOfSize(size, weight, QStringLiteral("JetBrainsMono"));
}

void paintCamera(QPainter& p, QRectF box, const QColor& colour, bool crossed) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 1.3));
  p.setBrush(Qt::NoBrush);
  const QRectF body(box.x() + 1, box.y() + 3.5, 8.5, 7);
  p.drawRoundedRect(body, 1.5, 1.5);
  QPainterPath lens;
  lens.moveTo(body.right() + 0.5, box.y() + 6);
  lens.lineTo(box.right() - 0.5, box.y() + 4);
  lens.lineTo(box.right() - 0.5, box.y() + 10);
  lens.lineTo(body.right() + 0.5, box.y() + 8);
  p.drawPath(lens);
  if (crossed) p.drawLine(QPointF(box.x() + 1, box.y() + 1), QPointF(box.right() - 1, box.bottom() - 1));
  p.restore();
}

void paintStar(QPainter& p, QPointF centre, double radius, const QColor& colour) {
  QPainterPath star;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? radius : radius * 0.45;
    const double a = -M_PI / 2 + i * M_PI / 5;
    const QPointF at(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    if (i == 0) {
      star.moveTo(at);
    } else {
      star.lineTo(at);
    }
  }
  star.closeSubpath();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(star, colour);
  p.restore();
}

}  // namespace
}  // namespace session_lap_table

using namespace session_lap_table;

QColor sessionLapAccentColour(SessionLapAccent accent, bool allTimeBestSession) {
  const auto& c = desktopTheme().colors();
  switch (accent) {
    case SessionLapAccent::normal: return c.text;
    case SessionLapAccent::muted: return c.mutedText;
    case SessionLapAccent::allTimeBest: return kAllTimeBestAccent;
    case SessionLapAccent::sessionBest: return allTimeBestSession ? kAllTimeBestAccent : kSessionBestAccent;
    case SessionLapAccent::offTarget: return kOffTargetAccent;
  }
  return c.text;
}

QFont sessionLapHeaderFont(const QString& title, double width) {
  QFont font = desktopTheme().font(DesktopTextRole::labelMedium);
  if (QFontMetricsF(font).horizontalAdvance(title) <= width) return font;
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  const double needed = QFontMetricsF(font).horizontalAdvance(title);
  if (needed > width) font.setPointSizeF(font.pointSizeF() * std::max(0.7, width / needed));
  return font;
}

std::string sessionLapFootageNoSingleCameraText(const l10n::AppLocalizations& texts,
                                                const session::SessionReviewLapRow& row, const SessionReviewModel& model) {
  std::string text(texts.desktopSessionVideoCoverageNoSingleCamera());
  if (row.handovers.empty()) return text;
  auto handovers = row.handovers;
  for (auto& handover : handovers) {
    handover.fromEndMs -= row.lap.startedAtMs;
    handover.toStartMs -= row.lap.startedAtMs;
  }
  return text + " " + desktopCameraHandoversText(texts, handovers, model.videoSegments(), model.clipOrder());
}

SessionLapRowCells describeSessionLapRow(const session::SessionReviewLapRow& row, const SessionReviewModel& model,
                                         const SessionLapColumns& columns, const l10n::AppLocalizations& texts) {
  SessionLapRowCells cells;
  const auto& lap = row.lap;
  const bool best = lap.isBest;
  const bool regular = lap.type == SessionLapType::timed && !row.isOutlier;
  // The best lap's accent: the all-time one when the session holds it (sessionLapAccentColour decides).
  const SessionLapAccent bestAccent = model.ownsAllTimeBest() ? SessionLapAccent::allTimeBest : SessionLapAccent::sessionBest;
  cells.baseAccent = regular ? SessionLapAccent::normal : SessionLapAccent::muted;
  cells.lapLabel = lap.type == SessionLapType::timed ? QString::number(lap.number)
                                                     : qs(l10n::sessionLapTypeLabel(texts, lap.type));
  cells.outlier = row.isOutlier;
  cells.missedSectors = !row.isOutlier && lap.hasMissedSectors();
  cells.time = qs(formatLapDurationMs(lap.durationMs));
  cells.timeAccent = best ? bestAccent : (regular ? SessionLapAccent::offTarget : SessionLapAccent::muted);
  cells.bestStar = best;
  if (columns.showGap) {
    if (!row.gapMs) {
      cells.gap = best ? kDash : QString();
    } else {
      cells.gap = signedDurationText(std::chrono::milliseconds(*row.gapMs), texts.isRightToLeft());
    }
    cells.gapAccent = best ? bestAccent : SessionLapAccent::muted;
  }
  const auto statuses = lap.type == SessionLapType::timed ? model.sectorStatusesFor(lap) : std::nullopt;
  for (int i = 0; i < columns.sectorCount; ++i) {
    std::optional<std::int64_t> micros;
    if (row.sectorMicros && static_cast<std::size_t>(i) < row.sectorMicros->size()) micros = (*row.sectorMicros)[i];
    QString text;
    SessionLapAccent accent = cells.baseAccent;
    if (row.sectorMicros) {
      if (micros && *micros >= 1) {
        text = qs(formatLiveShareSectorSeconds(std::chrono::microseconds(*micros)));
        if (statuses && static_cast<std::size_t>(i) < statuses->size()) {
          switch ((*statuses)[static_cast<std::size_t>(i)]) {
            case session_video::SessionVideoSectorStatus::allTimeBest: accent = SessionLapAccent::allTimeBest; break;
            case session_video::SessionVideoSectorStatus::sessionBest: accent = SessionLapAccent::sessionBest; break;
            case session_video::SessionVideoSectorStatus::offTarget: accent = SessionLapAccent::offTarget; break;
            case session_video::SessionVideoSectorStatus::pending: break;
          }
        }
      } else {
        text = kDash;
      }
    }
    cells.sectors.push_back(text);
    cells.sectorAccents.push_back(accent);
  }
  if (columns.showTopSpeed) {
    const auto& data = model.analysedData();
    cells.topSpeed = row.topSpeedKph && data ? qs(formatSpeed(data->speedUnit, row.topSpeedKph)) : kDash;
  }
  if (columns.showFootage) cells.footage = row.coverage;
  return cells;
}

SessionLapTable::SessionLapTable(SessionReviewModel* model, std::function<void(const SessionLapSummary&)> openLap,
                                 bool scrollable, QWidget* parent)
    : QWidget(parent),
      model_(model),
      openLap_(std::move(openLap)),
      scrollable_(scrollable),
      selectOrOpen_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  setObjectName(QStringLiteral("session-lap-table"));
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(false);
  setCursor(Qt::PointingHandCursor);
  empty_ = new QLabel(this);
  empty_->setObjectName(QStringLiteral("session-lap-table-empty"));
  empty_->setWordWrap(true);
  empty_->setFont(desktopTheme().font(DesktopTextRole::bodyMedium));
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(desktopTheme().colors().mutedText.name()));
  empty_->hide();
  if (scrollable_) {
    // The bar counts rows: its value is the first row shown, so every row shown is whole.
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setSingleStep(1);
    connect(scroll_, &QScrollBar::valueChanged, this, [this] { update(); });
  }
  if (model_) connect(model_, &SessionReviewModel::changed, this, [this] { refresh(); });
  refresh();
}

SessionLapColumns SessionLapTable::columns() const {
  if (!model_) return {};
  const double available = width() - SessionLapColumns::kInsets - gutter();
  return SessionLapColumns::fit(model_->hasFootage(), static_cast<int>(model_->sectorCount()),
                                model_->report().has_value(), sessionLapTimeWidth(desktopTheme().textScale()),
                                available);
}

std::vector<session::SessionReviewLapRow> SessionLapTable::sortedRows() const {
  return model_ ? sortedSessionLapRows(sort_, model_->rows()) : std::vector<session::SessionReviewLapRow>{};
}

void SessionLapTable::clickHeader(SessionLapColumn column) {
  sort_ = toggledSessionLapSort(sort_, column);
  update();
}

QSize SessionLapTable::sizeHint() const {
  const int rows = model_ ? static_cast<int>(model_->rows().size()) : 0;
  if (showsNoLaps()) return {640, kRowHeight * 2};
  return {640, scrollable_ ? 320 : kHeaderHeight + rows * kRowHeight};
}

int SessionLapTable::shownRowCount() const {
  const int room = std::max(0, height() - kHeaderHeight);
  return scrollable_ ? room / kRowHeight : (room + kRowHeight - 1) / kRowHeight;
}

int SessionLapTable::rowsHeight() const {
  // A scrolling table shows only whole rows; the strip under the last stays empty.
  return scrollable_ ? shownRowCount() * kRowHeight : std::max(0, height() - kHeaderHeight);
}

bool SessionLapTable::showsNoLaps() const { return model_ && model_->rows().empty(); }

QString SessionLapTable::toolTipAt(QPointF position) const {
  const auto* texts = l10n::appLocalizationsOf(this);
  if (!texts || !model_) return {};
  const QString hint = openLap_ ? qs(texts->desktopSessionLapTableHint()) : QString();
  const int index = rowAt(position);
  if (index < 0) return hint;
  const auto c = columns();
  const Layout l = layoutFor(c);
  const auto row = sortedRows()[static_cast<std::size_t>(index)];
  const auto cells = describeSessionLapRow(row, *model_, c, *texts);
  const auto over = [&](Cell cell) {
    return cell.width > 0 && mirrored(QRectF(cell.x, 0, cell.width, height())).contains(position.x(), 1);
  };
  if (over(l.remarks)) {
    if (cells.outlier) return qs(texts->desktopSessionLapOutlierTooltip());
    if (cells.missedSectors) return qs(texts->analysisLapMissedSectorsTooltip());
  }
  if (cells.footage && over(l.footage)) {
    // A lap the cameras film only together says so, and where each stops: an export needs one camera for all of it.
    if (*cells.footage == session::SessionLapFootageCoverage::noSingleCamera) {
      return qs(sessionLapFootageNoSingleCameraText(*texts, row, *model_));
    }
    const bool covered = *cells.footage == session::SessionLapFootageCoverage::full ||
                         *cells.footage == session::SessionLapFootageCoverage::partial;
    return qs(covered ? texts->desktopSessionLapFootageCovered() : texts->desktopSessionLapFootageMissing());
  }
  return hint;
}

bool SessionLapTable::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = toolTipAt(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}

void SessionLapTable::refresh() {
  if (const auto* texts = l10n::appLocalizationsOf(this)) empty_->setText(qs(texts->desktopSessionNoLaps()));
  empty_->setVisible(showsNoLaps());
  if (!scrollable_) {
    setMinimumHeight(sizeHint().height());
  } else if (model_) {
    const int shown = shownRowCount();
    scroll_->setRange(0, std::max(0, static_cast<int>(model_->rows().size()) - shown));
    scroll_->setVisible(scroll_->maximum() > 0);
    scroll_->setPageStep(std::max(1, shown));
  }
  updateGeometry();
  update();
}

SessionLapTable::Layout SessionLapTable::layoutFor(const SessionLapColumns& c) const {
  Layout l;
  double right = width() - kRowInset - gutter();
  const auto takeRight = [&right](double w) {
    right -= w;
    return Cell{right, w};
  };
  if (c.showFootage) l.footage = takeRight(SessionLapColumns::kFootageWidth);
  if (c.showTopSpeed) l.topSpeed = takeRight(SessionLapColumns::kTopSpeedWidth);
  std::vector<Cell> sectors;
  for (int i = 0; i < c.sectorCount; ++i) sectors.push_back(takeRight(SessionLapColumns::kSectorWidth));
  l.sectors.assign(sectors.rbegin(), sectors.rend());
  if (c.showGap) l.gap = takeRight(SessionLapColumns::kGapWidth);
  l.time = takeRight(c.timeWidth);
  l.lap = {kRowInset, SessionLapColumns::kLapWidth};
  l.remarks = {kRowInset + SessionLapColumns::kLapWidth, std::max(0.0, right - kRowInset - SessionLapColumns::kLapWidth)};
  return l;
}

// Cells are laid out left to right and mirrored as a whole in right-to-left layouts.
QRectF SessionLapTable::mirrored(QRectF rect) const {
  if (layoutDirection() != Qt::RightToLeft) return rect;
  return {width() - rect.right(), rect.y(), rect.width(), rect.height()};
}

void SessionLapTable::paintEvent(QPaintEvent*) {
  if (!model_) return;
  const auto* texts = l10n::appLocalizationsOf(this);
  if (!texts) return;
  QPainter p(this);
  const auto& colours = desktopTheme().colors();
  const auto c = columns();
  const Layout l = layoutFor(c);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Cells are mirrored by hand, so their alignments are absolute: the painter would flip them once more.
  const Qt::Alignment endAlign = Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
  const Qt::Alignment startAlign = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  const bool allTime = model_->ownsAllTimeBest();

  // Without laps the empty text stands alone, without a header.
  if (showsNoLaps()) return;

  // Header.
  const auto header = [&](Cell cell, const QString& text, std::optional<SessionLapColumn> column, bool end) {
    if (cell.width <= 0) return;
    QRectF box = mirrored(QRectF(cell.x, 0, cell.width, kHeaderHeight));
    const bool sorting = column && *column == sort_.column;
    p.setPen(sorting ? colours.text : colours.mutedText);
    QString label = text;
    if (sorting) label += sort_.ascending ? QStringLiteral(" ↑") : QStringLiteral(" ↓");
    const QFont font = sessionLapHeaderFont(label, box.width());
    p.setFont(font);
    p.drawText(box, end ? endAlign : startAlign, QFontMetricsF(font).elidedText(label, Qt::ElideRight, box.width()));
  };
  header(l.lap, qs(l10n::sessionLapTypeLabel(*texts, SessionLapType::timed)), SessionLapColumn::lap, false);
  header(l.time, qs(texts->analysisLapTableTime()), SessionLapColumn::time, true);
  if (c.showGap) header(l.gap, qs(texts->desktopLapAnalysisGap()), SessionLapColumn::gap, true);
  for (std::size_t i = 0; i < l.sectors.size(); ++i) {
    header(l.sectors[i], QStringLiteral("S%1").arg(i + 1), std::nullopt, true);
  }
  if (c.showTopSpeed) {
    QString top = qs(texts->desktopSessionLapTableTopSpeed());
    if (const auto& data = model_->analysedData()) {
      top += QStringLiteral(" · ") + qs(l10n::localizedSpeedUnitLabel(*texts, data->speedUnit));
    }
    header(l.topSpeed, top, SessionLapColumn::topSpeed, true);
  }
  p.setPen(colours.outline);
  p.drawLine(QPointF(0, kHeaderHeight - 0.5), QPointF(width(), kHeaderHeight - 0.5));

  // Rows.
  p.setClipRect(QRect(0, kHeaderHeight, width(), rowsHeight()));
  const double offset = scroll_ ? scroll_->value() * kRowHeight : 0;
  const auto rows = sortedRows();
  const QFont base = monoFont(13);
  const QFont timeFont = monoFont(16);
  const QFont timeBold = monoFont(16, 700);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double top = kHeaderHeight + static_cast<double>(i) * kRowHeight - offset;
    if (top + kRowHeight < kHeaderHeight || top > height()) continue;
    const auto& row = rows[i];
    const auto cells = describeSessionLapRow(row, *model_, c, *texts);
    const bool selected = model_->selectedLapKey() == session::sessionLapKey(row.lap);
    const QRectF rowBox(0, top, width() - gutter(), kRowHeight);
    if (selected) {
      QColor fill = colours.primary;
      fill.setAlphaF(0.10f);
      p.fillRect(rowBox, fill);
      p.fillRect(mirrored(QRectF(0, top, 2, kRowHeight)), colours.primary);
    }
    p.setPen(colours.outline);
    p.drawLine(QPointF(0, top + kRowHeight - 0.5), QPointF(rowBox.right(), top + kRowHeight - 0.5));
    const auto cellBox = [&](Cell cell) { return mirrored(QRectF(cell.x, top, cell.width, kRowHeight)); };
    const auto text = [&](Cell cell, const QString& value, const QFont& font, SessionLapAccent accent, bool end) {
      if (cell.width <= 0 || value.isEmpty()) return;
      p.setFont(font);
      p.setPen(sessionLapAccentColour(accent, allTime));
      const QRectF box = cellBox(cell);
      p.drawText(box, end ? endAlign : startAlign,
                 QFontMetricsF(font).elidedText(value, Qt::ElideRight, box.width()));
    };
    // A lap's name takes the free room after it when no remark stands there ("Not timed (clock)" is wider than a
    // lap number).
    const bool remark = cells.outlier || cells.missedSectors;
    text(remark ? l.lap : Cell{l.lap.x, l.lap.width + l.remarks.width}, cells.lapLabel, base, SessionLapAccent::muted,
         false);
    if (cells.outlier) {
      QFont small = desktopTheme().fontOfSize(11);
      text(l.remarks, qs(texts->desktopSessionLapOutlierLabel()), small, SessionLapAccent::muted, false);
    } else if (cells.missedSectors) {
      const QRectF box = cellBox(l.remarks);
      const double x = rtl ? box.right() - 14 : box.x();
      paintDesktopIcon(p, QRectF(x, top + (kRowHeight - 14) / 2, 14, 14), DesktopIconName::error, false,
                       colours.tertiary);
    }
    {
      Cell timeCell = l.time;
      if (cells.bestStar) {
        // The star closes the cell at its end; the time stands before it (both mirrored together).
        const QRectF star = cellBox({l.time.x + l.time.width - 14, 14});
        paintStar(p, QPointF(star.center().x(), top + kRowHeight / 2), 7,
                  sessionLapAccentColour(cells.timeAccent, allTime));
        timeCell.width -= 18;
      }
      // Scaled down to fit the column when the text is wider.
      QFont font = cells.bestStar ? timeBold : timeFont;
      const double needed = QFontMetricsF(font).horizontalAdvance(cells.time);
      if (needed > timeCell.width && needed > 0) font.setPointSizeF(font.pointSizeF() * timeCell.width / needed);
      text(timeCell, cells.time, font, cells.timeAccent, true);
    }
    if (c.showGap) text(l.gap, cells.gap, base, cells.gapAccent, true);
    for (std::size_t s = 0; s < l.sectors.size(); ++s) {
      text(l.sectors[s], cells.sectors[s], base, cells.sectorAccents[s], true);
    }
    if (c.showTopSpeed) text(l.topSpeed, cells.topSpeed, base, cells.baseAccent, true);
    if (cells.footage) {
      const auto coverage = *cells.footage;
      QColor colour = colours.outline;
      if (coverage == session::SessionLapFootageCoverage::full) colour = colours.primary;
      if (coverage == session::SessionLapFootageCoverage::partial ||
          coverage == session::SessionLapFootageCoverage::noSingleCamera) {
        colour = colours.primary;
        colour.setAlphaF(0.55f);
      }
      const QRectF box = cellBox(l.footage);
      const bool covered = coverage != session::SessionLapFootageCoverage::none &&
                           coverage != session::SessionLapFootageCoverage::unknown;
      paintCamera(p, QRectF(box.center().x() - 7, top + (kRowHeight - 14) / 2, 14, 14), colour, !covered);
    }
  }
}

int SessionLapTable::rowAt(QPointF position) const {
  if (position.y() < kHeaderHeight || position.y() >= kHeaderHeight + rowsHeight() || !model_) return -1;
  const double offset = scroll_ ? scroll_->value() * kRowHeight : 0;
  const int index = static_cast<int>((position.y() - kHeaderHeight + offset) / kRowHeight);
  return index >= 0 && index < static_cast<int>(model_->rows().size()) ? index : -1;
}

void SessionLapTable::selectRow(const session::SessionReviewLapRow& row) {
  setFocus(Qt::MouseFocusReason);
  if (model_) model_->selectLap(row.lap);
}

void SessionLapTable::mousePressEvent(QMouseEvent* event) {
  if (!model_) return;
  if (event->position().y() < kHeaderHeight) {
    const auto c = columns();
    const Layout l = layoutFor(c);
    const auto hit = [&](Cell cell) { return cell.width > 0 && mirrored(QRectF(cell.x, 0, cell.width, kHeaderHeight)).contains(event->position()); };
    if (hit(l.lap)) clickHeader(SessionLapColumn::lap);
    else if (hit(l.time)) clickHeader(SessionLapColumn::time);
    else if (c.showGap && hit(l.gap)) clickHeader(SessionLapColumn::gap);
    else if (c.showTopSpeed && hit(l.topSpeed)) clickHeader(SessionLapColumn::topSpeed);
    return;
  }
  const int index = rowAt(event->position());
  if (index < 0) return;
  const auto row = sortedRows()[static_cast<std::size_t>(index)];
  if (index != pressedRow_) selectOrOpen_.cancel();
  pressedRow_ = index;
  selectOrOpen_.setActions({[this, row] { selectRow(row); },
                            openLap_ ? std::function<void()>([this, row] { openLap_(row.lap); }) : nullptr, nullptr});
  selectOrOpen_.press(event->button() == Qt::LeftButton, event->button() == Qt::RightButton, desktopPointerKindOf(*event));
}

void SessionLapTable::mouseReleaseEvent(QMouseEvent* event) {
  if (pressedRow_ >= 0 && rowAt(event->position()) == pressedRow_) selectOrOpen_.tapRelease(desktopPointerKindOf(*event));
}

void SessionLapTable::keyPressEvent(QKeyEvent* event) {
  if (!model_) return QWidget::keyPressEvent(event);
  const auto rows = sortedRows();
  int current = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (model_->selectedLapKey() == session::sessionLapKey(rows[i].lap)) current = static_cast<int>(i);
  }
  if (desktopTableKeyOf(*event) == DesktopTableKey::enter) {
    const auto* selected = model_->selectedRow();
    if (!openLap_ || !selected || rows.empty()) return QWidget::keyPressEvent(event);
    openLap_(selected->lap);
    event->accept();
    return;
  }
  const bool handled = handleDesktopTableKey(
      *event, current,
      [this, &rows](int index) {
        model_->selectLap(rows[static_cast<std::size_t>(index)].lap);
        if (scroll_) {
          const int shown = std::max(1, shownRowCount());
          if (index < scroll_->value()) scroll_->setValue(index);
          else if (index >= scroll_->value() + shown) scroll_->setValue(index - shown + 1);
        }
      },
      nullptr, static_cast<int>(rows.size()));
  if (handled) {
    event->accept();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void SessionLapTable::wheelEvent(QWheelEvent* event) {
  if (!scroll_) return QWidget::wheelEvent(event);
  scroll_->setValue(scroll_->value() - event->angleDelta().y() / 120 * 3);
  event->accept();
}

void SessionLapTable::resizeEvent(QResizeEvent*) {
  empty_->setGeometry(static_cast<int>(kRowInset), 0, std::max(0, width() - 2 * static_cast<int>(kRowInset)),
                      kRowHeight * 2);
  if (scroll_) {
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - static_cast<int>(SessionLapColumns::kScrollGutter);
    scroll_->setGeometry(x, kHeaderHeight, static_cast<int>(SessionLapColumns::kScrollGutter), rowsHeight());
  }
  refresh();
}

}  // namespace quorvane::desktop
