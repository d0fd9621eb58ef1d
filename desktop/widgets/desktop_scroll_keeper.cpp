#include "desktop/widgets/desktop_scroll_keeper.h"

#include <QAbstractScrollArea>
#include <QObject>
#include <QScrollBar>
#include <memory>

namespace quorvane::desktop {

void keepScrollPositionThroughRelayouts(QAbstractScrollArea* area) {
  if (!area) return;
  QScrollBar* bar = area->verticalScrollBar();
  auto kept = std::make_shared<int>(bar->value());
  // A position cut to a shrunken end is not the driver's: every other one is.
  QObject::connect(bar, &QScrollBar::valueChanged, area, [bar, kept](int value) {
    if (value == bar->maximum() && value < *kept) return;
    *kept = value;
  });
  // The driver's own scroll, to the end too: the slider already stands where the action puts it.
  QObject::connect(bar, &QScrollBar::actionTriggered, area, [bar, kept](int) { *kept = bar->sliderPosition(); });
  QObject::connect(bar, &QScrollBar::rangeChanged, area, [bar, kept](int, int maximum) {
    if (*kept > bar->value() && *kept <= maximum) bar->setValue(*kept);
  });
}

}  // namespace quorvane::desktop
