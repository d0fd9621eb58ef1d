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

}  // namespace quorvane::desktop
