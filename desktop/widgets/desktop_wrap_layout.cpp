/*
 * A height-for-width layout whose measuring and placing share one routine, arrange. Called with
 * apply off it only computes the height or line count for a width; setGeometry calls it with apply
 * on to move the items. Because both use the same line breaks, the height promised for a width
 * matches what is later placed at that width.
 */
#include "desktop/widgets/desktop_wrap_layout.h"

#include <QStyle>
#include <QWidget>

namespace quorvane::desktop {

DesktopWrapLayout::DesktopWrapLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

DesktopWrapLayout::~DesktopWrapLayout() {
  // The layout owns its items until takeAt hands one over.
  for (auto* item : items_) delete item;
}

void DesktopWrapLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* DesktopWrapLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership of the returned item passes to the caller; later items shift down by one index.
QLayoutItem* DesktopWrapLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  auto* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int DesktopWrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

int DesktopWrapLayout::lineCountFor(int width) const {
  int lines = 0;
  arrange(QRect(0, 0, width, 0), false, &lines);
  return lines;
}

// The preferred size is that of a single line holding every non-empty item.
QSize DesktopWrapLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (auto* item : items_) {
    if (item->isEmpty()) continue;
    if (width > 0) width += horizontalSpacing_;
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const auto m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

// Items can wrap down to one per line, so the minimum is the largest single item rather than a
// sum.
QSize DesktopWrapLayout::minimumSize() const {
  QSize size;
  for (auto* item : items_) size = size.expandedTo(item->minimumSize());
  const auto m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void DesktopWrapLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int DesktopWrapLayout::arrange(const QRect& rect, bool apply, int* lineCount) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const bool rtl = parentWidget() != nullptr && parentWidget()->layoutDirection() == Qt::RightToLeft;
  struct Line {
    std::vector<QLayoutItem*> items;
    int height = 0;
  };
  std::vector<Line> lines(1);
  int x = 0;
  for (auto* item : items_) {
    if (item->isEmpty()) continue;
    const int w = item->sizeHint().width();
    // An item is never moved off an empty line, so one wider than the area gets a line to itself.
    // With width 100 and spacing 8, items of 40, 40 and 30 reach 88, then 126, so the third wraps.
    if (!lines.back().items.empty() && x + horizontalSpacing_ + w > area.width()) {
      lines.emplace_back();
      x = 0;
    }
    x += (lines.back().items.empty() ? 0 : horizontalSpacing_) + w;
    lines.back().items.push_back(item);
    lines.back().height = std::max(lines.back().height, item->sizeHint().height());
  }
  // The list starts with one empty line, which remains only if no item was visible.
  if (lines.back().items.empty()) lines.pop_back();
  int y = area.y();
  for (const auto& line : lines) {
    int lx = area.x();
    for (auto* item : line.items) {
      const QSize s = item->sizeHint();
      // An item too wide for the area is narrowed to it.
      const int w = std::min(s.width(), area.width());
      if (apply) {
        const QRect box(lx, y + (line.height - s.height()) / 2, w, s.height());
        // Positions are computed left to right, then mirrored within the area for right-to-left.
        item->setGeometry(rtl ? QStyle::visualRect(Qt::RightToLeft, area, box) : box);
      }
      lx += w + horizontalSpacing_;
    }
    y += line.height + verticalSpacing_;
  }
  if (lineCount != nullptr) *lineCount = static_cast<int>(lines.size());
  // Takes off the spacing added after the last line: heights 20 and 30 with spacing 8 give 58.
  const int used = lines.empty() ? 0 : y - verticalSpacing_ - area.y();
  const auto m = contentsMargins();
  return used + m.top() + m.bottom();
}

}  // namespace quorvane::desktop
