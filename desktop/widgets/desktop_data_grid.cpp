/*
 * Shows a table of headings and rows from one config object, with its own header strip, selection,
 * hover, row menu and trailing controls. The grid holds the config; the model and the delegate
 * read it through the grid on each call, so entries and columns are swapped inside a model reset,
 * in configure. The table view turns mouse, key and scroll events into entry numbers for the grid,
 * which answers through the config's callbacks. Those may send a new config at once, so a press, a
 * gesture and the hover are carried over by row id.
 */
#include "desktop/widgets/desktop_data_grid.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <chrono>
#include <cmath>

#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_scroll_behavior.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_table_keys.h"
#include "desktop/widgets/mnemonic_text.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace desktop_data_grid {

// Side of the square kept for the sort arrow beside a title: configure adds it to the least column
// width, and labelRect and arrowRect lay out with it.
constexpr int kArrowSlot = 14;
constexpr int kIconSize = 16;

// The catalogue of the grid's window, or English for a grid shown on its own.
const l10n::AppLocalizations& textsOf(const QObject* context) {
  // The English fallback below is built on first need and then kept until the program ends, so the
  // returned reference stays valid.
  if (const auto* found = l10n::appLocalizationsOf(context)) return *found;
  static const auto english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  return *english;
}

// A string_view need not end in a null character, so its length is passed along.
QString str(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Mirrors a box of a row of the given width for right-to-left layouts.
QRect mirrored(const QRect& r, int width, bool rtl) {
  if (!rtl) return r;
  // The width stays and the distances to the two edges change places: a box at x 8, 40 wide, in a
  // row of 100 moves to 100 - 8 - 40 = 52.
  return {width - r.x() - r.width(), r.y(), r.width(), r.height()};
}

class HeaderCellAccessible : public QAccessibleWidget {
 public:
  // Presents a header cell to screen readers as a button. Name, value and state are asked from the
  // cell at each query, so nothing here goes stale when setState runs.
  explicit HeaderCellAccessible(DesktopGridHeaderCell* cell) : QAccessibleWidget(cell, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    auto* cell = static_cast<DesktopGridHeaderCell*>(widget());
    if (t == QAccessible::Value) return cell->sortValue();
    if (t == QAccessible::Name) return cell->sortByText();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    auto s = QAccessibleWidget::state();
    auto* cell = static_cast<DesktopGridHeaderCell*>(widget());
    // The sorted column is reported as the selected one, and a column that cannot be sorted as
    // disabled, whatever the widget's own enabled flag says.
    s.selectable = true;
    s.selected = cell->isActive();
    s.disabled = !cell->isSortable();
    return s;
  }
};

// Null tells Qt that this factory does not know the object, so that it can look elsewhere.
QAccessibleInterface* headerCellAccessibleFactory(const QString&, QObject* object) {
  if (auto* cell = qobject_cast<DesktopGridHeaderCell*>(object)) return new HeaderCellAccessible(cell);
  return nullptr;
}

}  // namespace desktop_data_grid

// ---- model

class DesktopGridModel : public QAbstractTableModel {
 public:
  explicit DesktopGridModel(DesktopDataGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

  // Wraps a change of the grid's config in a model reset. The model keeps no copy of the rows, so
  // its counts change the moment config_ does; without the two calls around it, the view would go
  // on using indexes into rows that are gone.
  void reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(grid_->config_.entries.size());
  }
  // The columns, then the trailing box (hidden when the grid has none).
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(grid_->config_.columns.size()) + 1;
  }
  // Equals the number of real columns: with three of them this is 3, so 0 to 2 may index
  // config_.columns and this one may not.
  int trailingColumn() const { return static_cast<int>(grid_->config_.columns.size()); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const auto& c = grid_->config_;
    const auto& entry = c.entries[static_cast<std::size_t>(index.row())];
    switch (role) {
      case DesktopDataGrid::kKeyRole:
        return grid_->keyOf(index.row(), index.column());
      case Qt::DisplayRole:
        // A heading spans its row, so the title answers for whichever column is asked.
        if (entry.heading) return entry.title;
        if (index.column() < trailingColumn() && index.column() != c.blankColumn) {
          const auto& column = c.columns[static_cast<std::size_t>(index.column())];
          return column.cell ? column.cell(index.row()).text : QString();
        }
        return {};
      case Qt::AccessibleTextRole:
        // The label describes the entire row and is returned for each of its cells; without one,
        // the cell's own text is read.
        if (!entry.heading && c.semanticLabel) return c.semanticLabel(index.row());
        return data(index, Qt::DisplayRole);
      case Qt::ToolTipRole:
        if (!entry.heading && index.column() == trailingColumn() && !c.trailingBuilder) return c.disclosureTooltip;
        return {};
      default:
        return {};
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Not selectable, because the selection lives in the config's selectedId and is painted by the
    // delegate, not kept by Qt.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
  }

 private:
  DesktopDataGrid* grid_;
};

// ---- delegate

class DesktopGridDelegate : public QStyledItemDelegate {
 public:
  explicit DesktopGridDelegate(DesktopDataGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  // Paints one cell: a heading's title, or the row's tint and then the cell's content. Each early
  // return has to call restore first to match the save, or the painter's state would leak into the
  // next cell.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& c = grid_->config();
    const auto& theme = desktopTheme();
    const auto& colors = theme.colors();
    const int entry = index.row();
    const auto& e = c.entries[static_cast<std::size_t>(entry)];
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect r = option.rect;
    p->save();
    if (e.heading) {
      QFont f = theme.font(DesktopTextRole::labelLarge, 700);
      p->setFont(f);
      p->setPen(colors.text);
      // The left padding means the start side, so the two change places in right-to-left layouts.
      const QRect text = r.adjusted(rtl ? c.cellPadding.right() : c.cellPadding.left(), 0,
                                    -(rtl ? c.cellPadding.left() : c.cellPadding.right()), 0);
      p->drawText(text, QStyle::visualAlignment(option.direction, Qt::AlignLeft | Qt::AlignVCenter),
                  elideToWidth(QFontMetrics(f), e.title, text.width()));
      p->restore();
      return;
    }
    // Selection wins over hover. The tint comes before the returns for trailing, blank and empty
    // cells, so that it runs through the whole row without holes.
    if (entry == grid_->selectedEntry()) {
      QColor bg = colors.primary;
      bg.setAlphaF(0.15);
      p->fillRect(r, bg);
    } else if (entry == grid_->hoveredEntry()) {
      QColor bg = colors.text;
      bg.setAlphaF(0.04);
      p->fillRect(r, bg);
    }
    const int column = index.column();
    const int trailing = static_cast<int>(c.columns.size());
    if (column == trailing) {
      if (!c.trailingBuilder && !c.disclosureTooltip.isEmpty()) {
        const QRectF icon(r.center().x() - desktop_data_grid::kIconSize / 2.0 + 0.5,
                          r.center().y() - desktop_data_grid::kIconSize / 2.0 + 0.5, desktop_data_grid::kIconSize,
                          desktop_data_grid::kIconSize);
        // Flips the chevron about its own centre, as x becomes 2c - x: with the centre at 50, a
        // point at 45 lands on 55.
        if (rtl) {
          p->translate(icon.center().x() * 2, 0);
          p->scale(-1, 1);
        }
        paintDesktopIcon(*p, icon, DesktopIconName::chevronRight, false, colors.mutedText);
      }
      p->restore();
      return;
    }
    if (column == c.blankColumn) {
      p->restore();
      return;
    }
    const auto& spec = c.columns[static_cast<std::size_t>(column)];
    if (!spec.cell) {
      p->restore();
      return;
    }
    const DesktopGridCell cell = spec.cell(entry);
    const QMargins pad = c.cellPadding;
    QRect box = r.adjusted(rtl ? pad.right() : pad.left(), pad.top(), -(rtl ? pad.left() : pad.right()), -pad.bottom());
    // The cell's own alignment beats the column's. Left and right mean start and end here, until
    // visualAlignment turns them into real sides for the layout direction.
    const Qt::Alignment horizontal = cell.alignment ? (*cell.alignment & Qt::AlignHorizontal_Mask)
                                                    : (spec.alignEnd ? Qt::AlignRight : Qt::AlignLeft);
    const Qt::Alignment align = QStyle::visualAlignment(option.direction, horizontal | Qt::AlignVCenter);
    if (!cell.icon.isNull()) {
      // Text that is not aligned right, centred text included, has its icon on the left. The text
      // box then gives up 16 pixels for the icon and 6 for the gap.
      const bool atLeft = !(align & Qt::AlignRight);
      // QRect's right edge is the last pixel inside, hence the + 1: with right at 99 the icon
      // covers 84 to 99.
      const QRect iconBox(atLeft ? box.left() : box.right() - desktop_data_grid::kIconSize + 1,
                          box.center().y() - desktop_data_grid::kIconSize / 2 + 1, desktop_data_grid::kIconSize,
                          desktop_data_grid::kIconSize);
      cell.icon.paint(p, iconBox);
      box = atLeft ? box.adjusted(desktop_data_grid::kIconSize + 6, 0, 0, 0)
                   : box.adjusted(0, 0, -desktop_data_grid::kIconSize - 6, 0);
    }
    // A copy, so making it bold leaves the cached font as it was.
    QFont f = cell.mono ? monoFont() : bodyFont();
    if (cell.bold) f.setWeight(QFont::Bold);
    p->setFont(f);
    p->setPen(cell.color.value_or(colors.text));
    p->drawText(box, align | Qt::TextSingleLine, elideToWidth(QFontMetrics(f), cell.text, box.width()));
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {0, static_cast<int>(grid_->config().rowHeight)};
  }

 private:
  // Looked up on first use and then kept, so that painting a cell does not ask the theme for a
  // font each time.
  const QFont& bodyFont() const {
    if (!body_) body_ = desktopTheme().font(DesktopTextRole::bodySmall);
    return *body_;
  }
  const QFont& monoFont() const {
    if (!mono_) mono_ = desktopTheme().fontOfSize(12.5, 400, QStringLiteral("JetBrainsMono"));
    return *mono_;
  }

  DesktopDataGrid* grid_;
  mutable std::optional<QFont> body_;
  mutable std::optional<QFont> mono_;
};

// ---- table

class DesktopGridTable : public QTableView {
 public:
  explicit DesktopGridTable(DesktopDataGrid* grid) : QTableView(grid), grid_(grid) {}

  using QTableView::updateGeometries;

 protected:
  // The base class is not called, which keeps Qt's own selecting and current cell out of play. The
  // grid gets the row number, or -1 where no row lies. A right press counts only while the left
  // button is up.
  void mousePressEvent(QMouseEvent* e) override {
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(e->position().toPoint());
    pressOpen_ = true;
    grid_->pointerPressed(index.isValid() ? index.row() : -1, index.column(), e->button() == Qt::LeftButton,
                          e->button() == Qt::RightButton && !(e->buttons() & Qt::LeftButton), desktopPointerKindOf(*e),
                          e->globalPosition().toPoint());
  }
  // The second press of a double click arrives as a double-click event.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // Passed on as a press only when none is open, so that one press is not reported twice.
    if (!pressOpen_) mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    pressOpen_ = false;
    const QModelIndex index = indexAt(e->position().toPoint());
    grid_->pointerReleased(index.isValid() ? index.row() : -1, index.column(), desktopPointerKindOf(*e));
  }
  // Moves arrive without a button held because the constructor turns mouse tracking on; the hover
  // depends on that.
  void mouseMoveEvent(QMouseEvent* e) override {
    const QModelIndex index = indexAt(e->position().toPoint());
    grid_->setHoveredEntry(index.isValid() ? index.row() : -1);
  }
  void leaveEvent(QEvent* e) override {
    grid_->setHoveredEntry(-1);
    QTableView::leaveEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (grid_->keyPressed(e)) {
      e->accept();
      return;
    }
    QTableView::keyPressEvent(e);
  }
  void scrollContentsBy(int dx, int dy) override {
    // The base class scrolls first, since visibleRowsChanged asks rowAt, which has to answer for
    // the new position.
    QTableView::scrollContentsBy(dx, dy);
    grid_->visibleRowsChanged();
  }

 private:
  DesktopDataGrid* grid_;
  bool pressOpen_ = false;
};

// ---- grid

DesktopDataGrid::DesktopDataGrid(QWidget* parent)
    : QWidget(parent), gesture_([this]() -> std::int64_t {
        // Looked up at each call, so a clock that comes with a later config takes over. The steady
        // clock does not jump when the system time is changed.
        if (config_.nowMs) return config_.nowMs();
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
      }) {
  DenseRegion::mark(this);
  header_ = new QWidget(this);
  table_ = new DesktopGridTable(this);
  model_ = new DesktopGridModel(this);
  table_->setModel(model_);
  table_->setItemDelegate(new DesktopGridDelegate(this));
  table_->horizontalHeader()->hide();
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The widths come from relayout; a minimum of 0 keeps the style's own minimum from widening a
  // narrow column.
  table_->horizontalHeader()->setMinimumSectionSize(0);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setFocusPolicy(Qt::StrongFocus);
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->setFrameShape(QFrame::NoFrame);
  table_->setMouseTracking(true);
  table_->setCornerButtonEnabled(false);
  table_->viewport()->setCursor(Qt::PointingHandCursor);
  // The viewport can change size while the grid keeps its own, for instance when a scroll bar
  // comes or goes; eventFilter catches that.
  table_->viewport()->installEventFilter(this);
  // The rows end where the bar begins, so the list keeps its own gutter.
  ReservesItsOwnScrollGutter::apply(table_);
  // The empty config gives the names, row height and header their first values before a page sends
  // anything.
  configure({});
}

DesktopDataGrid::~DesktopDataGrid() = default;

// Defined here because turning the pointer into a QTableView needs the full type of
// DesktopGridTable, which only this file has.
QTableView* DesktopDataGrid::table() const { return table_; }

// Replaces the inputs but keeps what the user was doing. The order matters: row ids and scroll
// offset are read from the old state, the reset swaps the config, the header is rebuilt for the
// new columns and relayout places it. Only then can the offset be restored and the trailing
// controls be built for the rows in view.
void DesktopDataGrid::configure(DesktopDataGridConfig config) {
  if (config.identifier.isEmpty()) config.identifier = QStringLiteral("desktop-grid");
  const int offset = table_->verticalScrollBar()->value();
  // Dropped before the reset, while the entry numbers still name the old rows.
  for (auto& [entry, widget] : trailing_) dropTrailing(entry, widget);
  trailing_.clear();
  // Pages often answer a select with new inputs; a press under way, a pending
  // double click and the hover stay with their row wherever it moved.
  const auto rowIdOf = [this](int entry) {
    // An entry out of range, -1 included, gives an empty id, which entryOfRow turns back into -1.
    return entry >= 0 && entry < static_cast<int>(config_.entries.size())
               ? config_.entries[static_cast<std::size_t>(entry)].id
               : QString();
  };
  const QString gestureRow = rowIdOf(gestureEntry_);
  const QString pressedRow = rowIdOf(pressedEntry_);
  const QString hoveredRow = rowIdOf(hoveredEntry_);
  // A column of fixed width is never narrower than its title in the window's language, with its padding and
  // the sort arrow's place (Arabic "اللفات" over a 64-pixel count).
  const QFontMetrics titles(desktopTheme().font(DesktopTextRole::labelSmall));
  for (auto& column : config.columns) {
    if (!column.measure.width) continue;
    // Measured in upper case, as the header paints it. A title of 50 with paddings of 8 and 8
    // needs 50 + 16 + 14 = 80, so a column of 64 grows to 80 while one of 120 stays.
    const double title = titles.horizontalAdvance(column.label.toUpper()) + config.cellPadding.left() +
                         config.cellPadding.right() + desktop_data_grid::kArrowSlot;
    column.measure.width = std::max(*column.measure.width, title);
  }
  model_->reset([&] { config_ = std::move(config); });
  // A row that moved from entry 2 to entry 5 goes on as 5. One that is gone gives -1, and a
  // gesture pending on it is dropped. With repeated ids, the first row with the id takes over.
  gestureEntry_ = entryOfRow(gestureRow);
  if (gestureEntry_ < 0) gesture_.cancel();
  pressedEntry_ = entryOfRow(pressedRow);
  hoveredEntry_ = entryOfRow(hoveredRow);
  setObjectName(config_.identifier);
  table_->setObjectName(config_.scrollableKey.isEmpty() ? config_.identifier + QStringLiteral("-table-scrollable")
                                                        : config_.scrollableKey);
  table_->verticalHeader()->setDefaultSectionSize(static_cast<int>(std::lround(config_.rowHeight)));
  table_->verticalHeader()->setMinimumSectionSize(1);
  // A span is tied to a row number, so the old ones have to go before the new headings get theirs.
  table_->clearSpans();
  for (int i = 0; i < static_cast<int>(config_.entries.size()); ++i) {
    if (config_.entries[static_cast<std::size_t>(i)].heading) table_->setSpan(i, 0, 1, model_->columnCount());
  }
  rebuildHeader();
  relayout();
  // Brings the scroll range up to date first: setValue clamps to the range, so with a stale one
  // the old offset could be lost.
  table_->updateGeometries();
  table_->verticalScrollBar()->setValue(offset);
  visibleRowsChanged();
}

void DesktopDataGrid::rebuildHeader() {
  qDeleteAll(header_->children());
  headerCells_.clear();
  headerTrailing_ = nullptr;
  header_->setObjectName(config_.identifier + QStringLiteral("-header"));
  for (int i = 0; i < static_cast<int>(config_.columns.size()); ++i) {
    const auto& column = config_.columns[static_cast<std::size_t>(i)];
    const QString gridKey = config_.identifier + QStringLiteral("-header-") + column.name;
    QWidget* slot = header_;
    // With a key prefix the header has two names per column, but a widget holds one, so a wrapper
    // carries the grid's. For identifier g, column size and prefix p, the wrapper is g-header-size
    // and the cell inside it p-size.
    if (!config_.headerKeyPrefix.isEmpty()) {
      slot = new QWidget(header_);
      slot->setObjectName(gridKey);
    }
    auto* cell = new DesktopGridHeaderCell(column.label, column.alignEnd, slot);
    cell->setObjectName(config_.headerKeyPrefix.isEmpty() ? gridKey
                                                          : config_.headerKeyPrefix + QLatin1Char('-') + column.name);
    std::function<void()> onSort;
    // Without a handler the function stays empty, which the cell takes as not sortable. The lambda
    // holds the column's index, so it fits only the config this header was built for.
    if (config_.onSort) onSort = [this, i] { config_.onSort(i); };
    cell->setState(i == config_.sortColumn, config_.sortAscending, std::move(onSort), config_.cellPadding);
    headerCells_.push_back(cell);
  }
  if (config_.trailingBuilder || !config_.disclosureTooltip.isEmpty()) {
    headerTrailing_ = new QWidget(header_);
    headerTrailing_->setObjectName(config_.identifier + QStringLiteral("-header-trailing"));
  }
  // Widgets added to a parent already on screen stay hidden until they are shown. A cell inside a
  // wrapper appears along with it, and relayout later hides the columns that have no room.
  for (auto* child : header_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->show();
}

DesktopGridHeaderCell* DesktopDataGrid::headerCell(int column) const {
  if (column < 0 || column >= static_cast<int>(headerCells_.size())) return nullptr;
  return headerCells_[static_cast<std::size_t>(column)];
}

// Moves the highlight without calling onSelect, so a page can set the selection without hearing
// its own change back. selectEntry is the way that reports it.
void DesktopDataGrid::setSelectedId(const QString& id) {
  if (id == config_.selectedId) return;
  config_.selectedId = id;
  table_->viewport()->update();
}

// Finds the current entry of a row id. A heading is passed over even if it carries the same id,
// and an empty or unknown id gives -1.
int DesktopDataGrid::entryOfRow(const QString& rowId) const {
  if (rowId.isEmpty()) return -1;
  // Repeated ids: the first row with the id is the one selected and moved from.
  for (std::size_t i = 0; i < config_.entries.size(); ++i) {
    if (!config_.entries[i].heading && config_.entries[i].id == rowId) return static_cast<int>(i);
  }
  return -1;
}

QString DesktopDataGrid::keyOf(int entry, int column) const {
  if (entry < 0 || entry >= static_cast<int>(config_.entries.size())) return {};
  const auto& e = config_.entries[static_cast<std::size_t>(entry)];
  const QString& grid = config_.identifier;
  // Tested before the column, since a heading spans them all. For grid g and row 7 with two
  // columns, column -1 gives g-row-7 and column 2 gives g-disclosure-7.
  if (e.heading) return grid + QStringLiteral("-group-") + e.id;
  if (column < 0) return grid + QStringLiteral("-row-") + e.id;
  if (column >= static_cast<int>(config_.columns.size())) return grid + QStringLiteral("-disclosure-") + e.id;
  return grid + QStringLiteral("-cell-") + e.id + QLatin1Char('-') +
         config_.columns[static_cast<std::size_t>(column)].name;
}

QRect DesktopDataGrid::visualRectOfEntry(int entry) const {
  // One cell is enough for the vertical place; the sides come from the viewport, so the result
  // covers the full width of the row.
  const QRect first = table_->visualRect(model_->index(entry, 0));
  return {0, first.y(), table_->viewport()->width(), first.height()};
}

// Null is an ordinary answer: visibleRowsChanged keeps controls just for the rows in view, and the
// QPointer turns null when a control is deleted elsewhere.
QWidget* DesktopDataGrid::trailingWidget(int entry) const {
  const auto it = trailing_.find(entry);
  return it == trailing_.end() ? nullptr : it->second.data();
}

// Lists the entries that are rows: heading, row, row, heading, row gives 1, 2, 4. keyPressed
// counts positions in this list, so the keys step over headings.
std::vector<int> DesktopDataGrid::rowEntries() const {
  std::vector<int> rows;
  rows.reserve(config_.entries.size());
  for (std::size_t i = 0; i < config_.entries.size(); ++i) {
    if (!config_.entries[i].heading) rows.push_back(static_cast<int>(i));
  }
  return rows;
}

void DesktopDataGrid::selectEntry(int entry) {
  // The gesture may hold -1 once its row has left the grid; the check turns a late select into
  // nothing.
  if (entry < 0 || entry >= static_cast<int>(config_.entries.size())) return;
  // The highlight moves before the callback, because the callback may replace config_, after which
  // the same number can name another row.
  setSelectedId(config_.entries[static_cast<std::size_t>(entry)].id);
  if (config_.onSelect) config_.onSelect(entry);
}

void DesktopDataGrid::openEntry(int entry) {
  if (entry < 0 || entry >= static_cast<int>(config_.entries.size())) return;
  if (config_.onOpen) config_.onOpen(entry);
}

// First half of a click: notes where the press fell and passes it to gesture_, while
// pointerReleased does the rest. A press on a heading, on empty space or with some other button
// leaves pressedEntry_ at -1, so the release after it is ignored.
void DesktopDataGrid::pointerPressed(int entry, int column, bool primary, bool secondary, DesktopPointerKind kind,
                                     QPoint globalPos) {
  pressedEntry_ = -1;
  if (entry < 0 || config_.entries[static_cast<std::size_t>(entry)].heading) return;
  if (!primary && !secondary) return;
  pressedEntry_ = entry;
  // A right press stores -1, by which pointerReleased tells it from a left one.
  pressedColumn_ = primary ? column : -1;
  // With no select callback there is no select to tell from an open, so the gesture is left out: a
  // right press shows the menu now, and a left one opens the row on release.
  if (!config_.onSelect) {
    if (secondary) showMenu(entry, globalPos);
    return;
  }
  // A press on another row starts afresh, so that two quick presses on different rows are not
  // taken for a double click.
  if (entry != gestureEntry_) {
    gesture_.cancel();
    gestureEntry_ = entry;
  }
  // The actions read the row's entry when they run: a select may bring new inputs that move it.
  DesktopSelectOrOpen::Actions actions;
  actions.select = [this] { selectEntry(gestureEntry_); };
  actions.open = [this] { openEntry(gestureEntry_); };
  if (config_.contextMenu) actions.secondaryPress = [this, entry, globalPos] { showMenu(entry, globalPos); };
  gesture_.setActions(std::move(actions));
  gesture_.press(primary, secondary, kind);
}

void DesktopDataGrid::pointerReleased(int entry, int column, DesktopPointerKind kind) {
  // Read and cleared in one step, so a press is used up by its first release. Let go over another
  // row, it comes to nothing.
  const int pressed = std::exchange(pressedEntry_, -1);
  if (pressed < 0 || entry != pressed) return;
  const bool primary = pressedColumn_ >= 0;
  const int trailing = static_cast<int>(config_.columns.size());
  // Press and release have to share the column, and it must be one marked to open its row, or the
  // disclosure box when no builder fills it. A press in column 1 let go in column 2 of the same
  // row falls through to the row's own handling.
  const bool opensHere = primary && column == pressedColumn_ &&
                         ((column < trailing && config_.columns[static_cast<std::size_t>(column)].opensRow) ||
                          (column == trailing && !config_.trailingBuilder && !config_.disclosureTooltip.isEmpty()));
  if (opensHere) {
    // The cell's own tap wins over the row's: the row was selected on the press.
    gesture_.cancel();
    openEntry(entry);
    return;
  }
  if (!config_.onSelect) {
    if (primary) openEntry(entry);
    return;
  }
  gesture_.tapRelease(kind);
}

void DesktopDataGrid::setHoveredEntry(int entry) {
  // Takes -1 or a valid entry; a heading counts as no hover. The comparison below spares a repaint
  // for moves within one row.
  if (entry >= 0 && config_.entries[static_cast<std::size_t>(entry)].heading) entry = -1;
  if (entry == hoveredEntry_) return;
  hoveredEntry_ = entry;
  table_->viewport()->update();
}

// Returns whether the key was used; on false the table handles it in its usual way. The key helper
// works with positions among the rows, not with entries: for rows 1, 2, 4 with entry 4 selected it
// gets position 2, and -1 when nothing is selected.
bool DesktopDataGrid::keyPressed(QKeyEvent* event) {
  if (!config_.onSelect || !isDesktopTableKey(*event)) return false;
  const auto rows = rowEntries();
  const int selected = selectedEntry();
  int selectedIndex = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == selected) selectedIndex = static_cast<int>(i);
  }
  return handleDesktopTableKey(
      *event, selectedIndex,
      [&](int i) {
        const int entry = rows[static_cast<std::size_t>(i)];
        selectEntry(entry);
        revealDesktopTableRow(table_, entry, config_.rowHeight);
      },
      [&] {
        if (selected >= 0) openEntry(selected);
      },
      static_cast<int>(rows.size()));
}

void DesktopDataGrid::showMenu(int entry, QPoint globalPos) {
  if (!config_.contextMenu) return;
  const auto entries = config_.contextMenu(entry);
  if (entries.empty()) return;
  auto* menu = new QMenu(this);
  menu->setObjectName(config_.identifier + QStringLiteral("-menu"));
  // popup returns at once, so the menu has to outlive this method. Closing deletes it; otherwise
  // each one would stay behind as a child of the grid.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& item : entries) {
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    auto* action = menu->addAction(literalMnemonicText(item.label));
    action->setEnabled(item.enabled);
    if (item.action) connect(action, &QAction::triggered, menu, item.action);
  }
  menu->popup(globalPos);
}

void DesktopDataGrid::dropTrailing(int entry, QPointer<QWidget> widget) {
  // Empty when the control has already been deleted elsewhere.
  if (!widget) return;
  // Hidden now, deleted by the view once the event loop comes round: the control
  // may be the very button whose click made the page send new inputs.
  widget->hide();
  table_->setIndexWidget(model_->index(entry, model_->trailingColumn()), nullptr);
}

// Brings the trailing controls in line with the rows on screen, after a scroll, a viewport resize
// or a new config. Controls still in range are kept, so a repeated call builds none twice.
void DesktopDataGrid::visibleRowsChanged() {
  if (!config_.trailingBuilder || config_.entries.empty()) return;
  const int column = model_->trailingColumn();
  // rowAt gives -1 where no row lies. Five rows of 30 in a viewport of 300 leave the bottom empty,
  // so last becomes entry 4.
  const int first = std::max(0, table_->rowAt(0));
  int last = table_->rowAt(table_->viewport()->height() - 1);
  if (last < 0) last = static_cast<int>(config_.entries.size()) - 1;
  // Only the rows in view carry a control; the rest are dropped as they scroll away.
  for (auto it = trailing_.begin(); it != trailing_.end();) {
    if (it->first < first || it->first > last) {
      dropTrailing(it->first, it->second);
      // erase returns the next element, so the iterator moves on only in the other branch.
      it = trailing_.erase(it);
    } else {
      ++it;
    }
  }
  for (int entry = first; entry <= last; ++entry) {
    if (config_.entries[static_cast<std::size_t>(entry)].heading || trailing_.count(entry) != 0) continue;
    QWidget* widget = config_.trailingBuilder(entry, table_->viewport());
    // A null from the builder is not noted down, so the row is asked again on the next call.
    if (widget == nullptr) continue;
    table_->setIndexWidget(model_->index(entry, column), widget);
    trailing_[entry] = widget;
  }
}

void DesktopDataGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void DesktopDataGrid::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A change of direction need not come with a resize, yet the header places have to be mirrored
  // anew.
  if (event->type() == QEvent::LayoutDirectionChange) relayout();
}

bool DesktopDataGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_->viewport() && event->type() == QEvent::Resize) {
    relayout();
    visibleRowsChanged();
  }
  // The resize is only watched here; the viewport still gets it.
  return QWidget::eventFilter(watched, event);
}

// Works out one set of column slots and applies it to both header cells and table columns, which
// keeps them lined up. It indexes headerCells_ by column, so the header must have been built for
// the current config. Setting the table's geometry can resize the viewport and so lead back here
// through eventFilter.
void DesktopDataGrid::relayout() {
  const int headerHeight = static_cast<int>(std::lround(config_.headerHeight));
  header_->setGeometry(0, 0, width(), headerHeight);
  table_->setGeometry(0, headerHeight, width(), std::max(0, height() - headerHeight));

  compact_ = isDesktopGridCompact(width(), desktopTheme().textScale(), config_.compactWidth);
  // The same condition as in rebuildHeader, so headerTrailing_ exists whenever this is true.
  const bool hasTrailing = config_.trailingBuilder || !config_.disclosureTooltip.isEmpty();
  const int trailingWidth = hasTrailing ? static_cast<int>(std::lround(config_.trailingWidth)) : 0;
  // The columns share out the viewport, not the grid, which can be wider by the scroll bar's
  // gutter.
  const int viewportWidth = table_->viewport()->width();
  std::vector<DesktopGridColumnMeasure> measures;
  for (const auto& column : config_.columns) measures.push_back(column.measure);
  const auto columnSlots = desktopGridColumnSlots(measures, compact_, std::max(0, viewportWidth - trailingWidth));

  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The viewport need not start at 0, as Qt puts the vertical bar on the left in right-to-left
  // layouts. Boxes are therefore mirrored within the viewport first and then moved by its offset.
  const int viewportX = table_->viewport()->mapTo(this, QPoint(0, 0)).x();
  const auto place = [&](QWidget* w, int x, int width) {
    w->setGeometry(
        desktop_data_grid::mirrored(QRect(x, 0, width, headerHeight), viewportWidth, rtl).translated(viewportX, 0));
  };
  for (std::size_t i = 0; i < columnSlots.size(); ++i) {
    const auto& slot = columnSlots[i];
    const int left = static_cast<int>(std::lround(slot.start));
    // Rounds both edges instead of the width, so that neighbours meet without a gap: three slots
    // of 33.4 have edges at 0, 33, 67 and 100, and widths of 33, 34 and 33.
    const int w = static_cast<int>(std::lround(slot.start + slot.width)) - left;
    table_->setColumnHidden(static_cast<int>(i), !slot.shown);
    if (slot.shown) table_->setColumnWidth(static_cast<int>(i), w);
    // The widget to place is the wrapper where rebuildHeader made one; the cell then fills it from
    // its own corner.
    QWidget* headerSlot =
        headerCells_[i]->parentWidget() == header_ ? headerCells_[i] : headerCells_[i]->parentWidget();
    headerSlot->setVisible(slot.shown);
    place(headerSlot, left, w);
    if (headerSlot != headerCells_[i]) headerCells_[i]->setGeometry(0, 0, w, headerHeight);
  }
  const int trailingColumn = model_->trailingColumn();
  table_->setColumnHidden(trailingColumn, !hasTrailing);
  if (hasTrailing) {
    table_->setColumnWidth(trailingColumn, trailingWidth);
    place(headerTrailing_, viewportWidth - trailingWidth, trailingWidth);
  }
}

// ---- heading cell

DesktopGridHeaderCell::DesktopGridHeaderCell(const QString& label, bool alignEnd, QWidget* parent)
    : QWidget(parent), label_(label), alignEnd_(alignEnd) {
  // A static is initialised once, so the factory is installed with the first header cell, however
  // many follow.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(desktop_data_grid::headerCellAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  setFont(desktopTheme().font(DesktopTextRole::labelSmall));
  refreshTexts();
}

void DesktopGridHeaderCell::setState(bool active, bool ascending, std::function<void()> onSort, QMargins padding) {
  active_ = active;
  ascending_ = ascending;
  onSort_ = std::move(onSort);
  padding_ = padding;
  setCursor(onSort_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // The accessible description holds the sort direction, so it has to follow each new state.
  refreshTexts();
  update();
}

QString DesktopGridHeaderCell::sortValue() const {
  if (!active_) return {};
  const auto& texts = desktop_data_grid::textsOf(this);
  return desktop_data_grid::str(ascending_ ? texts.desktopSortAscending() : texts.desktopSortDescending());
}

QString DesktopGridHeaderCell::sortByText() const {
  return QString::fromStdString(desktop_data_grid::textsOf(this).desktopSortBy(label_.toStdString()));
}

void DesktopGridHeaderCell::refreshTexts() {
  const QString sortBy = sortByText();
  setToolTip(sortBy);
  setAccessibleName(sortBy);
  setAccessibleDescription(sortValue());
}

bool DesktopGridHeaderCell::event(QEvent* event) {
  // A grid is often filled before it joins its window: the texts follow the window's language once shown.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange ||
      event->type() == QEvent::LanguageChange) {
    refreshTexts();
  }
  return QWidget::event(event);
}

// Worked out left to right, then mirrored. In a cell of 100 with paddings of 8, a title of 40
// starts at 8, or at 52 when aligned to the end; right-to-left layouts turn these into 52 and 8.
// The title gets at most 84 - 14 = 70, which keeps the arrow's place free even while the column is
// not sorted.
QRect DesktopGridHeaderCell::labelRect() const {
  const QRect inner(padding_.left(), 0, std::max(0, width() - padding_.left() - padding_.right()), height());
  const int textWidth = std::min(fontMetrics().horizontalAdvance(label_.toUpper()),
                                 std::max(0, inner.width() - desktop_data_grid::kArrowSlot));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int x = alignEnd_ ? inner.right() + 1 - textWidth : inner.left();
  return desktop_data_grid::mirrored(QRect(x, 0, textWidth, height()), width(), rtl);
}

// Has to use the same inner box and title width as labelRect, or arrow and title would overlap.
// The arrow follows the title, or stands before it when aligned to the end: with the numbers
// there, x is 48 or 38.
QRect DesktopGridHeaderCell::arrowRect() const {
  const QRect inner(padding_.left(), 0, std::max(0, width() - padding_.left() - padding_.right()), height());
  const int textWidth = std::min(fontMetrics().horizontalAdvance(label_.toUpper()),
                                 std::max(0, inner.width() - desktop_data_grid::kArrowSlot));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int x = alignEnd_ ? inner.right() + 1 - textWidth - desktop_data_grid::kArrowSlot : inner.left() + textWidth;
  return desktop_data_grid::mirrored(QRect(x, (height() - desktop_data_grid::kArrowSlot) / 2,
                                           desktop_data_grid::kArrowSlot, desktop_data_grid::kArrowSlot),
                                     width(), rtl);
}

void DesktopGridHeaderCell::paintEvent(QPaintEvent*) {
  const auto& colors = desktopTheme().colors();
  QPainter p(this);
  p.setFont(font());
  p.setPen(active_ ? colors.text : colors.mutedText);
  const QRect text = labelRect();
  // The rectangle is already as wide as the title or its cap, so the text is shortened only when
  // the cap applied.
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             elideToWidth(fontMetrics(), label_.toUpper(), text.width()));
  if (active_) {
    paintDesktopIcon(p, arrowRect(), ascending_ ? DesktopIconName::arrowUpward : DesktopIconName::arrowDownward, false,
                     colors.primary);
  }
}

void DesktopGridHeaderCell::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged out of the cell and let go elsewhere sorts nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onSort_) {
    // The action may rebuild the header and so delete this cell: call a copy.
    auto action = onSort_;
    action();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace quorvane::desktop
