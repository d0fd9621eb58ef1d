/*
 * Turns key events into selection moves for a table and works out how far to scroll to bring a row
 * into sight. A QKeyEvent is reduced to a phase and a key, and one switch then decides what
 * happens through the caller's callbacks. Nothing is stored here: the caller owns the selected
 * index and passes it in each time. Scrolling is a separate call, which handling a key does not
 * make.
 */
#include "desktop/widgets/desktop_table_keys.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace quorvane::desktop {

bool handleDesktopTableKey(DesktopKeyPhase phase, DesktopTableKey key, int selectedIndex,
                           const std::function<void(int)>& selectRow, const std::function<void()>& openSelected,
                           int rowCount) {
  if (phase == DesktopKeyPhase::release || rowCount <= 0) return false;
  const int last = rowCount - 1;
  const auto select = [&](int index) {
    // Clamping keeps the index on a real row: with 5 rows and row 4 selected, Down asks for 5 and
    // selects 4 again. The key still counts as handled at either end.
    if (selectRow) selectRow(std::clamp(index, 0, last));
    return true;
  };
  switch (key) {
    case DesktopTableKey::arrowDown:
      // With nothing selected both arrows land on the first row.
      return select(selectedIndex < 0 ? 0 : selectedIndex + 1);
    case DesktopTableKey::arrowUp:
      return select(selectedIndex < 0 ? 0 : selectedIndex - 1);
    case DesktopTableKey::home:
      return select(0);
    case DesktopTableKey::end:
      return select(last);
    case DesktopTableKey::enter:
      if (openSelected) openSelected();
      return true;
    case DesktopTableKey::other:
      return false;
  }
  return false;
}

DesktopTableKey desktopTableKeyOf(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Down:
      return DesktopTableKey::arrowDown;
    case Qt::Key_Up:
      return DesktopTableKey::arrowUp;
    case Qt::Key_Home:
      return DesktopTableKey::home;
    case Qt::Key_End:
      return DesktopTableKey::end;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return DesktopTableKey::enter;
    default:
      return DesktopTableKey::other;
  }
}

namespace {

DesktopKeyPhase phaseOf(const QKeyEvent& event) {
  // ShortcutOverride counts like KeyPress, so isDesktopTableKey gives the same answer for both.
  if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride) return DesktopKeyPhase::release;
  return event.isAutoRepeat() ? DesktopKeyPhase::repeat : DesktopKeyPhase::press;
}

}  // namespace

bool handleDesktopTableKey(const QKeyEvent& event, int selectedIndex, const std::function<void(int)>& selectRow,
                           const std::function<void()>& openSelected, int rowCount) {
  return handleDesktopTableKey(phaseOf(event), desktopTableKeyOf(event), selectedIndex, selectRow, openSelected,
                               rowCount);
}

// A dry run: empty callbacks are skipped, and one pretend row gets past the check for an empty
// table.
bool isDesktopTableKey(const QKeyEvent& event) { return handleDesktopTableKey(event, 0, {}, {}, 1); }

std::optional<double> desktopRevealOffset(double offset, double viewportExtent, double maxOffset, int index,
                                          double rowHeight) {
  if (index < 0) return std::nullopt;
  const double top = index * rowHeight;
  double target;
  if (top < offset) {
    target = top;
  } else if (top + rowHeight > offset + viewportExtent) {
    // Aligns the row's bottom with the viewport's: at offset 0 with a viewport of 100, row 4 of
    // height 30 ends at 150, giving 50.
    target = top + rowHeight - viewportExtent;
  } else {
    return std::nullopt;
  }
  // std::clamp needs its upper bound no lower than its lower one, hence the inner max.
  return std::clamp(target, 0.0, std::max(0.0, maxOffset));
}

void revealDesktopTableRow(QAbstractScrollArea* list, int index, double rowHeight) {
  if (list == nullptr) return;
  auto* bar = list->verticalScrollBar();
  const auto target = desktopRevealOffset(bar->value(), list->viewport()->height(), bar->maximum(), index, rowHeight);
  if (target) bar->setValue(static_cast<int>(std::lround(*target)));
}

}  // namespace quorvane::desktop
