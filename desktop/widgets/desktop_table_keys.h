#pragma once

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QKeyEvent;

// The keyboard of the desktop tables: arrows move the selection, Home and End
// jump to the ends, Enter opens. Pages that own a selection call these.
namespace quorvane::desktop {

enum class DesktopTableKey { arrowUp, arrowDown, home, end, enter, other };
enum class DesktopKeyPhase { press, repeat, release };

// Handles one key for a table of rowCount rows with selectedIndex selected
// (−1 for none); answers whether it was handled. Only presses and repeats
// count, and nothing at all with no rows.
bool handleDesktopTableKey(DesktopKeyPhase phase, DesktopTableKey key, int selectedIndex,
                           const std::function<void(int)>& selectRow, const std::function<void()>& openSelected,
                           int rowCount);
bool handleDesktopTableKey(const QKeyEvent& event, int selectedIndex, const std::function<void(int)>& selectRow,
                           const std::function<void()>& openSelected, int rowCount);

// Whether handleDesktopTableKey would take the event, so that pages work out
// their sorted rows and selected index only for keys that matter.
bool isDesktopTableKey(const QKeyEvent& event);

DesktopTableKey desktopTableKeyOf(const QKeyEvent& event);

// The scroll offset that shows row index of rowHeight fully, or nothing when it
// already is (or the index is negative). The result lies in 0..maxOffset.
std::optional<double> desktopRevealOffset(double offset, double viewportExtent, double maxOffset, int index,
                                          double rowHeight);

// Scrolls a list of fixed-height rows at once so that the row is fully
// visible; with no list or a negative index it does nothing.
void revealDesktopTableRow(QAbstractScrollArea* list, int index, double rowHeight);

}  // namespace quorvane::desktop
