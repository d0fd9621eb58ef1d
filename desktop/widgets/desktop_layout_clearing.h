#pragma once

#include <QLayout>
#include <QWidget>

namespace quorvane::desktop {

// Empties a layout. Its views are hidden now and deleted later: one of them may be the control whose
// click led here.
inline void clearLayoutLater(QLayout* layout) {
  while (auto* item = layout->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

// Shows now the views a layout of a shown widget has just taken. Qt shows them only on the next turn of the
// event loop, after a picture may have been painted without them; a view hidden on purpose stays hidden.
inline void showLaidOutNow(QLayout* layout) {
  if (!layout || !layout->parentWidget() || !layout->parentWidget()->isVisible()) return;
  for (int i = 0; i < layout->count(); ++i) {
    auto* item = layout->itemAt(i);
    if (auto* inner = item->layout()) showLaidOutNow(inner);
    auto* w = item->widget();
    if (w && w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
  }
}

}  // namespace quorvane::desktop
