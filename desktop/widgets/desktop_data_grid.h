#pragma once

#include <QIcon>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "desktop/widgets/desktop_grid_rules.h"
#include "desktop/widgets/desktop_select_or_open.h"

class QAbstractTableModel;
class QTableView;

namespace quorvane::desktop {

// What a cell shows; the grid's delegate paints it.
struct DesktopGridCell {
  QString text;
  std::optional<QColor> color;             // the normal text colour when empty
  bool mono = false;                       // numbers in "JetBrainsMono"
  bool bold = false;
  QIcon icon;                              // 16 px, before the text
  std::optional<Qt::Alignment> alignment;  // else the column's start or end
};

struct DesktopGridMenuEntry {
  QString label;
  std::function<void()> action;
  bool enabled = true;
  bool separator = false;  // a line; label and action unused
};

// One column as the grid widget sees it: rows are addressed by entry index.
struct DesktopGridColumnSpec {
  QString name;  // used in keys
  QString label;
  DesktopGridColumnMeasure measure;
  bool alignEnd = false;
  bool opensRow = false;
  std::function<DesktopGridCell(int entry)> cell;
};

struct DesktopGridEntrySpec {
  bool heading = false;
  QString id;     // the row id, or the heading's identifier
  QString title;  // headings only
};

struct DesktopDataGridConfig {
  QString identifier;
  std::vector<DesktopGridColumnSpec> columns;
  std::vector<DesktopGridEntrySpec> entries;
  int sortColumn = -1;
  bool sortAscending = true;
  std::function<void(int column)> onSort;  // none: headings do not react
  QString selectedId;
  std::function<void(int entry)> onSelect;  // none: a tap opens the row
  std::function<void(int entry)> onOpen;
  QString disclosureTooltip;                                            // a chevron at each row's end
  std::function<QWidget*(int entry, QWidget* parent)> trailingBuilder;  // instead of the chevron
  double trailingWidth = 40;
  std::function<QString(int entry)> semanticLabel;
  std::function<std::vector<DesktopGridMenuEntry>(int entry)> contextMenu;
  QString scrollableKey;    // else "{grid}-table-scrollable"
  QString headerKeyPrefix;  // else the headings are keyed "{grid}-header-{column}"
  double compactWidth = 0;
  int blankColumn = -1;
  double rowHeight = 30;
  double headerHeight = 26;
  QMargins cellPadding{8, 0, 8, 0};
  std::function<std::int64_t()> nowMs;  // the clock of the double click; steady time when empty
};

class DesktopGridHeaderCell;
class DesktopGridTable;
class DesktopGridModel;

// The sortable table of the desktop pages: a header of clickable headings over
// a list of rows and group headings, all one row high, built by Qt's item views
// so that only the visible rows cost anything. A click selects a row, a second
// press within 300 ms opens it, a secondary click selects it and opens its
// menu; arrows, Home, End and Enter move and open. Narrow grids drop the
// columns marked to hide when compact. The grid does not sort: pages sort with
// sortDesktopGridRows and pass the sort to show.
class DesktopDataGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kKeyRole = Qt::UserRole + 1;

  explicit DesktopDataGrid(QWidget* parent = nullptr);
  ~DesktopDataGrid() override;

  // Takes new inputs; the scroll offset stays where it was.
  void configure(DesktopDataGridConfig config);
  const DesktopDataGridConfig& config() const { return config_; }
  // Shows another row as selected (the grid also does this itself on a select).
  void setSelectedId(const QString& id);
  const QString& selectedId() const { return config_.selectedId; }

  bool isCompact() const { return compact_; }
  // The entry index of the first row with the id, or −1.
  int entryOfRow(const QString& rowId) const;
  int selectedEntry() const { return entryOfRow(config_.selectedId); }
  int hoveredEntry() const { return hoveredEntry_; }

  QTableView* table() const;
  QWidget* header() const { return header_; }
  DesktopGridHeaderCell* headerCell(int column) const;
  QWidget* trailingWidget(int entry) const;
  QRect visualRectOfEntry(int entry) const;  // in the table's viewport
  QString keyOf(int entry, int column = -1) const;

  // For the table's events.
  void pointerPressed(int entry, int column, bool primary, bool secondary, DesktopPointerKind kind, QPoint globalPos);
  void pointerReleased(int entry, int column, DesktopPointerKind kind);
  void setHoveredEntry(int entry);
  bool keyPressed(class QKeyEvent* event);
  void visibleRowsChanged();

  void selectEntry(int entry);
  void openEntry(int entry);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class DesktopGridModel;
  void relayout();
  void rebuildHeader();
  void showMenu(int entry, QPoint globalPos);
  void dropTrailing(int entry, QPointer<QWidget> widget);
  std::vector<int> rowEntries() const;

  DesktopDataGridConfig config_;
  QWidget* header_;
  QWidget* headerTrailing_ = nullptr;
  std::vector<DesktopGridHeaderCell*> headerCells_;
  DesktopGridTable* table_;
  DesktopGridModel* model_;
  DesktopSelectOrOpen gesture_;
  int gestureEntry_ = -1;
  int pressedEntry_ = -1;
  int pressedColumn_ = -1;
  int hoveredEntry_ = -1;
  bool compact_ = false;
  std::map<int, QPointer<QWidget>> trailing_;
};

// One heading of the grid's header: the label in upper case and a 14-pixel
// slot for the sort arrow, before the label for end-aligned (number) columns.
class DesktopGridHeaderCell : public QWidget {
  Q_OBJECT

 public:
  DesktopGridHeaderCell(const QString& label, bool alignEnd, QWidget* parent = nullptr);

  void setState(bool active, bool ascending, std::function<void()> onSort, QMargins padding);
  bool isActive() const { return active_; }
  bool isAscending() const { return ascending_; }
  bool isSortable() const { return static_cast<bool>(onSort_); }
  const QString& label() const { return label_; }
  // The accessible value: the direction of an active heading, else empty.
  QString sortValue() const;
  // The tooltip and accessible name, in the language of the grid's window.
  QString sortByText() const;
  // The label and arrow boxes as painted, in this widget.
  QRect labelRect() const;
  QRect arrowRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void refreshTexts();

  QString label_;
  bool alignEnd_;
  bool active_ = false;
  bool ascending_ = true;
  std::function<void()> onSort_;
  QMargins padding_;
};

// ---- The typed front: pages speak in their column enumeration and row items.

template <class Column, class Item>
struct DesktopGridColumn {
  Column identifier{};
  QString label;
  int flex = 1;
  std::optional<double> width;
  std::optional<int> compactFlex;
  bool hideWhenCompact = false;
  std::function<DesktopGridCell(const Item&)> cell;
  bool alignEnd = false;
  bool opensRow = false;
};

// A column sized by flex: `compactFlex` 0 hides it in the compact layout.
template <class Column, class Item>
DesktopGridColumn<Column, Item> desktopFlexGridColumn(Column identifier, QString label, bool alignEnd, int flex,
                                                      int compactFlex) {
  DesktopGridColumn<Column, Item> c;
  c.identifier = identifier;
  c.label = std::move(label);
  c.flex = flex;
  if (compactFlex == 0) {
    c.hideWhenCompact = true;
  } else {
    c.compactFlex = compactFlex;
  }
  c.alignEnd = alignEnd;
  return c;
}

template <class Item>
struct DesktopGridRow {
  Item item;
};

struct DesktopGridHeading {
  QString identifier;
  QString title;
};

template <class Item>
using DesktopGridEntry = std::variant<DesktopGridRow<Item>, DesktopGridHeading>;

template <class Column, class Item>
struct DesktopGridInputs {
  QString identifier;
  std::function<QString(Column)> columnName;  // the column's name in keys
  std::vector<DesktopGridColumn<Column, Item>> columns;
  std::vector<DesktopGridEntry<Item>> entries;
  std::function<QString(const Item&)> rowId;
  DesktopGridSort<Column> sort;
  std::function<void(Column)> onSort;
  QString selectedId;
  std::function<void(const Item&)> onSelect;
  std::function<void(const Item&)> onOpen;
  QString disclosureTooltip;
  std::function<QWidget*(const Item&, QWidget* parent)> trailingBuilder;
  double trailingWidth = 40;
  std::function<QString(const Item&)> semanticLabel;
  std::function<std::vector<DesktopGridMenuEntry>(const Item&)> contextMenu;
  QString scrollableKey;
  QString headerKeyPrefix;
  double compactWidth = 0;
  std::optional<Column> blankColumn;
  double rowHeight = 30;
  double headerHeight = 26;
  QMargins cellPadding{8, 0, 8, 0};
  std::function<std::int64_t()> nowMs;
};

template <class Column, class Item>
void configureDesktopGrid(DesktopDataGrid& grid, DesktopGridInputs<Column, Item> in) {
  auto entries = std::make_shared<const std::vector<DesktopGridEntry<Item>>>(std::move(in.entries));
  const auto item = [entries](int entry) -> const Item& {
    return std::get<DesktopGridRow<Item>>((*entries)[static_cast<std::size_t>(entry)]).item;
  };
  const auto forItem = [item](auto f) {
    return f ? std::function<void(int)>([f, item](int e) { f(item(e)); }) : std::function<void(int)>();
  };
  DesktopDataGridConfig c;
  c.identifier = in.identifier;
  for (std::size_t i = 0; i < in.columns.size(); ++i) {
    const auto& col = in.columns[i];
    DesktopGridColumnSpec spec;
    spec.name = in.columnName(col.identifier);
    spec.label = col.label;
    spec.measure = {col.width, col.flex, col.compactFlex, col.hideWhenCompact};
    spec.alignEnd = col.alignEnd;
    spec.opensRow = col.opensRow;
    if (col.cell) spec.cell = [cell = col.cell, item](int e) { return cell(item(e)); };
    c.columns.push_back(std::move(spec));
    if (col.identifier == in.sort.column) c.sortColumn = static_cast<int>(i);
    if (in.blankColumn && col.identifier == *in.blankColumn) c.blankColumn = static_cast<int>(i);
  }
  if (in.onSort) {
    std::vector<Column> ids;
    for (const auto& col : in.columns) ids.push_back(col.identifier);
    c.onSort = [onSort = in.onSort, ids](int column) { onSort(ids[static_cast<std::size_t>(column)]); };
  }
  for (const auto& e : *entries) {
    if (const auto* row = std::get_if<DesktopGridRow<Item>>(&e)) {
      c.entries.push_back({false, in.rowId(row->item), {}});
    } else {
      const auto& heading = std::get<DesktopGridHeading>(e);
      c.entries.push_back({true, heading.identifier, heading.title});
    }
  }
  c.sortAscending = in.sort.ascending;
  c.selectedId = in.selectedId;
  c.onSelect = forItem(in.onSelect);
  c.onOpen = forItem(in.onOpen);
  c.disclosureTooltip = in.disclosureTooltip;
  if (in.trailingBuilder) {
    c.trailingBuilder = [b = in.trailingBuilder, item](int e, QWidget* parent) { return b(item(e), parent); };
  }
  c.trailingWidth = in.trailingWidth;
  if (in.semanticLabel) c.semanticLabel = [f = in.semanticLabel, item](int e) { return f(item(e)); };
  if (in.contextMenu) c.contextMenu = [f = in.contextMenu, item](int e) { return f(item(e)); };
  c.scrollableKey = in.scrollableKey;
  c.headerKeyPrefix = in.headerKeyPrefix;
  c.compactWidth = in.compactWidth;
  c.rowHeight = in.rowHeight;
  c.headerHeight = in.headerHeight;
  c.cellPadding = in.cellPadding;
  c.nowMs = in.nowMs;
  grid.configure(std::move(c));
}

}  // namespace quorvane::desktop
