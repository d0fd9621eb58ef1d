#pragma once

// What a scrolling lap table shows under its last whole row.

#include <QImage>
#include <QScrollBar>

#include <algorithm>

#include "desktop/features/session_review/session_lap_table.h"

namespace quorvane::testing {

// True when every pixel of the table's rows area below its last whole row, left of the scroll bar, is one
// colour: no part of a row is drawn there.
inline bool stripUnderTheWholeRowsIsEmpty(desktop::SessionLapTable& table) {
  using desktop::SessionLapTable;
  const QImage picture = table.grab().toImage();
  const int rowsBottom = SessionLapTable::kHeaderHeight + (table.height() - SessionLapTable::kHeaderHeight) /
                                                               SessionLapTable::kRowHeight * SessionLapTable::kRowHeight;
  if (rowsBottom >= table.height()) return true;
  const int scale = std::max(1, picture.height() / std::max(1, table.height()));
  const int right = (table.width() - static_cast<int>(desktop::SessionLapColumns::kScrollGutter)) * scale;
  const QRgb plain = picture.pixel(0, rowsBottom * scale);
  for (int y = rowsBottom * scale; y < picture.height(); ++y) {
    for (int x = 0; x < right; ++x) {
      if (picture.pixel(x, y) != plain) return false;
    }
  }
  return true;
}

// Scrolls the table, as the driver would, so that the row at `index` (in table order) is among its whole rows,
// and gives the y of that row's middle.
inline double shownRowMiddle(desktop::SessionLapTable& table, int index) {
  using desktop::SessionLapTable;
  int first = 0;
  if (auto* bar = table.findChild<QScrollBar*>(); bar && bar->maximum() > 0) {
    if (index < bar->value() || index >= bar->value() + bar->pageStep()) bar->setValue(index);
    first = bar->value();
  }
  return SessionLapTable::kHeaderHeight + (static_cast<double>(index - first) + 0.5) * SessionLapTable::kRowHeight;
}

}  // namespace quorvane::testing
