#pragma once

#include <QString>
#include <QWidget>

namespace quorvane::testing {

// The one shown widget of that name in `within`, or null.
template <typename W = QWidget>
W* shown(QWidget* within, const QString& key) {
  for (auto* widget : within->findChildren<W*>(key)) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

}  // namespace quorvane::testing
