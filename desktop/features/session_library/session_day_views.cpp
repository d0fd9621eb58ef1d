/*
 * Turns the rows of track days into Qt widgets: a sortable table, a block of fact fields and an
 * inspector, with three helpers for building inspector content. Data goes in through the input
 * structs and choices come out through the callbacks they carry; the selection and the sort order
 * are handed in too. The table keeps one grid and describes it anew in each setInputs(), while the
 * fact fields and the inspector read their inputs once in the constructor, so a change there takes
 * a new widget.
 */
#include "desktop/features/session_library/session_day_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "desktop/widgets/desktop_wrap_layout.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

// The date column, the row's semantic label and the inspector title share this text, so they name
// a day alike.
QString dayDateText(const SessionDayRow& row, const l10n::AppLocalizations& t) {
  return sessionLibraryText(l10n::formatSessionHistoryDate(row.group.day, t.localeName()));
}

}  // namespace

// Takes over the fields: adding them to a layout reparents them to the box or to a cell, so
// callers create them without a parent and never delete them. An empty list gives an empty box.
QWidget* sessionInspectorFields(const std::vector<QWidget*>& fields, bool stacked, QWidget* parent) {
  auto* box = new QWidget(parent);
  if (stacked) {
    auto* wrap = new DesktopWrapLayout(0, 8, box);
    wrap->setContentsMargins(0, 0, 0, 0);
    for (auto* field : fields) {
      // The field lays its value out to its own edge: the gap to the next cell is the cell's.
      auto* cell = new QWidget(box);
      // The right margin below comes out of this width, so a field gets 240 − 16 = 224 pixels. A
      // box 700 pixels wide holds two cells in a line and wraps the third, as three need at least
      // 720.
      cell->setFixedWidth(SessionDayFactFields::kStackedCellWidth);
      auto* row = new QHBoxLayout(cell);
      row->setContentsMargins(0, 0, 16, 0);
      row->addWidget(field);
      wrap->addWidget(cell);
    }
  } else {
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (auto* field : fields) column->addWidget(field);
  }
  return box;
}

QWidget* sessionInspectorPrompt(const QString& text, QWidget* parent) {
  auto* prompt = new QLabel(text, parent);
  // Plain text keeps characters such as < in a translation from being read as markup.
  prompt->setTextFormat(Qt::PlainText);
  prompt->setWordWrap(true);
  prompt->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  QPalette palette = prompt->palette();
  palette.setColor(QPalette::WindowText, desktopTheme().colors().mutedText);
  prompt->setPalette(palette);
  return prompt;
}

// The button comes back without a parent, so the caller has to place it. The click calls onOpen
// without testing it, so it must be set; the day inspector makes the button only when it has a
// callback.
QPushButton* sessionInspectorOpenButton(const QString& text, const QString& key, std::function<void()> onOpen) {
  auto* open = new QPushButton(text);
  open->setObjectName(key);
  open->setFlat(true);
  open->setMinimumHeight(30);
  open->setCursor(Qt::PointingHandCursor);
  QObject::connect(open, &QPushButton::clicked, open, [onOpen = std::move(onOpen)] { onOpen(); });
  return open;
}

// The grid has no columns until the first setInputs().
SessionDayTable::SessionDayTable(QWidget* parent) : QWidget(parent), grid_(new DesktopDataGrid(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
}

// Describes the whole grid afresh instead of patching it. The inputs come by value so that the
// rows can be moved out of them.
void SessionDayTable::setInputs(SessionDayTableInputs in) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const QColor secondary = desktopTheme().colors().mutedText;

  using Column = DesktopGridColumn<SessionTableColumn, SessionDayRow>;
  // Each column carries two flex values, the first for the normal table and the second for the
  // compact one.
  const auto column = [](SessionTableColumn id, QString label, bool alignEnd) {
    return desktopFlexGridColumn<SessionTableColumn, SessionDayRow>(id, std::move(label), alignEnd, sessionDayColumnFlex(id, false),
                                                sessionDayColumnFlex(id, true));
  };
  std::vector<Column> columns;
  auto track = column(SessionTableColumn::track, sessionLibraryText(t.desktopColumnTrack()), false);
  track.cell = [](const SessionDayRow& row) { return DesktopGridCell{sessionLibraryText(row.displayName())}; };
  track.opensRow = true;
  columns.push_back(std::move(track));
  auto date = column(SessionTableColumn::date, sessionLibraryText(t.dateLabel()), false);
  // The grid calls the cell functions after setInputs() has returned, so they hold texts itself; t
  // is only a reference local to this call.
  date.cell = [texts, secondary](const SessionDayRow& row) {
    return DesktopGridCell{dayDateText(row, *texts), secondary, true};
  };
  columns.push_back(std::move(date));
  auto sessions = column(SessionTableColumn::sessions, sessionLibraryText(t.desktopColumnSessions()), true);
  sessions.cell = [secondary](const SessionDayRow& row) {
    return DesktopGridCell{QString::number(row.summary.sessionCount), secondary, true};
  };
  columns.push_back(std::move(sessions));
  auto laps = column(SessionTableColumn::laps, sessionLibraryText(t.sessionImportLapsLabel()), true);
  laps.cell = [secondary](const SessionDayRow& row) {
    return DesktopGridCell{QString::number(row.summary.timedLaps), secondary, true};
  };
  columns.push_back(std::move(laps));
  auto best = column(SessionTableColumn::bestLap, sessionLibraryText(t.desktopColumnBestLap()), true);
  best.cell = [secondary](const SessionDayRow& row) {
    const auto ms = row.bestLapMs();
    // Tests whether there is a best lap at all, not its value; a day without one shows a muted
    // dash and skips the accent and the bold type.
    if (!ms) return DesktopGridCell{QStringLiteral("—"), secondary, true};
    DesktopGridCell cell{sessionLibraryText(formatLapDurationMs(*ms)),
                         row.dayOwnsAllTimeBestLap ? kAllTimeBestAccent : kDayBestAccent, true};
    cell.bold = true;
    return cell;
  };
  columns.push_back(std::move(best));

  DesktopGridInputs<SessionTableColumn, SessionDayRow> grid;
  grid.identifier = QStringLiteral("session-day");
  grid.columnName = [](SessionTableColumn c) { return QString::fromLatin1(sessionTableColumnName(c)); };
  grid.columns = std::move(columns);
  // Moves each row out, so in.entries must not be read below this line.
  for (auto& entry : in.entries) grid.entries.emplace_back(DesktopGridRow<SessionDayRow>{std::move(entry.row)});
  grid.rowId = [](const SessionDayRow& row) { return sessionLibraryText(row.key()); };
  grid.sort = in.sort;
  grid.onSort = in.onSort;
  // Has to use the same conversion as rowId, or the selected key matches no row. An empty text
  // stands for no selection.
  grid.selectedId = in.selectedKey ? sessionLibraryText(*in.selectedKey) : QString();
  grid.onSelect = in.onSelect;
  grid.onOpen = in.onOpen;
  grid.disclosureTooltip = sessionLibraryText(t.desktopInspectorOpenDay());
  grid.trailingWidth = 40;
  grid.semanticLabel = [texts](const SessionDayRow& row) {
    return sessionLibraryText(
        texts->desktopSessionRowSemanticLabel(row.displayName(), dayDateText(row, *texts).toStdString()));
  };
  grid.contextMenu = in.rowMenu;
  grid.compactWidth = kCompactWidth;
  grid.rowHeight = 30;
  grid.headerHeight = 26;
  grid.nowMs = in.nowMs;
  configureDesktopGrid(*grid_, std::move(grid));
}

SessionDayFactFields::SessionDayFactFields(const SessionDayFactFieldsInputs& in, QWidget* parent) : QWidget(parent) {
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  const auto& t = *texts;
  const auto mono = [](QString label, QString value, std::optional<QColor> color = std::nullopt) {
    return new DesktopInspectorField({std::move(label), std::move(value), color, {}, true});
  };
  // Stays empty without a best lap, so the field with the dash is given no colour of its own.
  std::optional<QColor> bestColor;
  QString bestText = QStringLiteral("—");
  if (in.bestLapMs) {
    bestText = sessionLibraryText(formatLapDurationMs(*in.bestLapMs));
    bestColor = in.dayOwnsAllTimeBestLap ? kAllTimeBestAccent : kDayBestAccent;
  }
  const std::vector<QWidget*> fields{
      mono(sessionLibraryText(t.desktopColumnSessions()), QString::number(in.summary.sessionCount)),
      mono(sessionLibraryText(t.dayInsightsTotalLaps()), QString::number(in.summary.timedLaps)),
      mono(sessionLibraryText(t.dayInsightsTimeOnTrack()),
           sessionLibraryText(formatSessionDuration(in.summary.timeOnTrack))),
      mono(sessionLibraryText(t.analysisBestLap()), bestText, bestColor),
      mono(sessionLibraryText(t.cars()), QString::number(in.summary.carCount)),
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sessionInspectorFields(fields, in.stacked, this));
}

SessionDayInspector::SessionDayInspector(const SessionDayInspectorInputs& in, QWidget* parent) : QWidget(parent) {
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  const auto& t = *texts;
  const QString side = in.stacked ? QStringLiteral("stacked") : QStringLiteral("side");
  // The suffix gives the side and stacked forms different object names, and the Open button below
  // takes the same suffix.
  setObjectName(QStringLiteral("session-day-inspector-") + side);
  auto* column = new QVBoxLayout(this);
  // Without a row the prompt is the whole content; everything below may rely on in.row being set.
  if (!in.row) {
    column->setContentsMargins(12, 12, 12, 12);
    column->addWidget(sessionInspectorPrompt(sessionLibraryText(t.desktopInspectorNoSelection()), this));
    column->addStretch(1);
    return;
  }
  // The pane has no padding of its own: the inspector keeps its content off the edges.
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  const auto& row = *in.row;
  QPushButton* open = nullptr;
  // Without a callback open stays null and the title is built without a button.
  if (in.onOpen) {
    open = sessionInspectorOpenButton(sessionLibraryText(t.desktopOpen()),
                                      QStringLiteral("session-day-inspector-open-") + side, in.onOpen);
  }
  column->addWidget(new DesktopInspectorTitle(sessionLibraryText(row.displayName()), dayDateText(row, t), open));
  if (in.stacked) column->addWidget(new DesktopInspectorRule);
  else column->addWidget(new DesktopInspectorSectionHeader(sessionLibraryText(t.desktopInspectorDay())));
  column->addWidget(new SessionDayFactFields({row.summary, row.bestLapMs(), row.dayOwnsAllTimeBestLap, in.stacked}, this));
  if (!in.stacked) column->addSpacing(16);
  // Takes up the spare height, so the content stays at the top of a tall pane.
  column->addStretch(1);
}

}  // namespace quorvane::desktop
