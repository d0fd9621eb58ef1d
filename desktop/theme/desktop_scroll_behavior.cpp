/*
 * Sets scroll bar policies and bar styles on scroll areas, and keeps its per-widget marks as
 * dynamic properties, so plain Qt widgets can carry them without subclassing. applyVertical styles
 * a bar at once and checks it again whenever its range changes. An area marked by
 * ReservesItsOwnScrollGutter is passed over, so the mark has to come first.
 */
#include "desktop/theme/desktop_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace {

// The bar stays in its gutter; while there is nothing to scroll its thumb is not drawn.
void restyle(QScrollBar* bar) {
  const bool idle = bar->maximum() <= bar->minimum();
  // Unset and false both read as false, so isValid is what lets the first call through for a bar
  // that can scroll. Later calls return unless the state flipped, which spares a new style sheet
  // on each range change.
  if (bar->property("idle").toBool() == idle && bar->property("idle").isValid()) return;
  bar->setProperty("idle", idle);
  const auto& c = desktopTheme().colors();
  // The thumb turns transparent rather than the bar hiding, so the viewport keeps its width. The
  // 13-pixel width less two 2-pixel margins leaves the 9-pixel bar.
  bar->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: %1px; margin: 0 2px; background: transparent; }"
                     "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 24px; }"
                     "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %3; }")
          .arg(DesktopScrollBehavior::kGutter)
          .arg(idle ? QStringLiteral("transparent") : cssColor(c.outline))
          .arg(idle ? QStringLiteral("transparent") : cssColor(c.mutedText)));
}

}  // namespace

void DesktopScrollBehavior::applyVertical(QAbstractScrollArea* area) {
  if (ReservesItsOwnScrollGutter::isReserving(area)) return;
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* bar = area->verticalScrollBar();
  restyle(bar);
  // With bar as the context object, the connection ends with the bar.
  QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar] { restyle(bar); });
}

void DesktopScrollBehavior::applyHorizontal(QAbstractScrollArea* area) {
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ReservesItsOwnScrollGutter::apply(QAbstractScrollArea* area) {
  area->setProperty("reservesItsOwnScrollGutter", true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const auto& c = desktopTheme().colors();
  area->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: %1px; margin: 0; background: transparent; }"
                     "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 24px; }"
                     "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %3; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }")
          .arg(kBarThickness)
          .arg(cssColor(c.outline), cssColor(c.mutedText)));
}

bool ReservesItsOwnScrollGutter::isReserving(const QAbstractScrollArea* area) {
  return area != nullptr && area->property("reservesItsOwnScrollGutter").toBool();
}

void DenseRegion::mark(QWidget* region) { region->setProperty("denseRegion", true); }

bool DenseRegion::isDense(const QWidget* widget) {
  // Starts at widget itself; an unset property reads as false, and a null widget is not dense.
  for (auto* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w->property("denseRegion").toBool()) return true;
  }
  return false;
}

}  // namespace quorvane::desktop
