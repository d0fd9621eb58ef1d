/*
 * Lists fastest laps in a five-column grid and builds the panel of details for one chosen record.
 * The table is refilled by setInputs, which describes its columns, rows and callbacks from scratch
 * on each call and hands them to the grid in one final step. The inspector is filled once, in its
 * constructor, so another record needs another inspector. Both take their texts from the
 * localization scope at build time and use the same car label, date text and all-time-best accent,
 * so a record reads alike in both.
 */
#include "desktop/features/session_library/fastest_lap_views.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/widgets/signed_duration_text.h"
#include "desktop/features/session_library/session_day_views.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

// The record's session pointer is followed without a check, here and in the cells below, so a
// record must carry its session.
QString recordDateText(const SessionTrackRecord& record, const l10n::AppLocalizations& t) {
  return sessionLibraryText(l10n::formatSessionHistoryDate(record.session->startedAt, t.localeName()));
}

}  // namespace

FastestLapsTable::FastestLapsTable(QWidget* parent) : QWidget(parent), grid_(new DesktopDataGrid(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
}

// The inputs come by value because the entries are moved out of them further down. Nothing is kept
// from an earlier call: a callback left empty this time is passed on empty.
void FastestLapsTable::setInputs(FastestLapsTableInputs in) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const QColor secondary = desktopTheme().colors().mutedText;
  const QColor main = desktopTheme().colors().text;

  using Column = DesktopGridColumn<FastestLapColumn, SessionTrackRecord>;
  // Each column gets two flex values, the ordinary one and the compact one, so both must be
  // defined for a new column id.
  const auto column = [](FastestLapColumn id, QString label, bool alignEnd) {
    return desktopFlexGridColumn<FastestLapColumn, SessionTrackRecord>(id, std::move(label), alignEnd, fastestLapColumnFlex(id, false),
                                                fastestLapColumnFlex(id, true));
  };
  std::vector<Column> columns;
  auto track = column(FastestLapColumn::track, sessionLibraryText(t.desktopColumnTrack()), false);
  track.cell = [](const SessionTrackRecord& r) { return DesktopGridCell{sessionLibraryText(r.displayName())}; };
  track.opensRow = true;
  columns.push_back(std::move(track));
  auto car = column(FastestLapColumn::car, sessionLibraryText(t.fastestLapsColumnCar()), false);
  // The cell captures the texts handle and the colour by value, not the local reference t, because
  // the grid may call it after setInputs has returned.
  car.cell = [texts, secondary](const SessionTrackRecord& r) {
    return DesktopGridCell{sessionLibraryText(l10n::sessionCarLabel(*texts, r.session->carId, r.session->carName)),
                           secondary};
  };
  columns.push_back(std::move(car));
  auto date = column(FastestLapColumn::date, sessionLibraryText(t.dateLabel()), false);
  date.cell = [texts, secondary](const SessionTrackRecord& r) {
    return DesktopGridCell{recordDateText(r, *texts), secondary, true};
  };
  columns.push_back(std::move(date));
  auto lap = column(FastestLapColumn::lap, sessionLibraryText(t.desktopColumnLap()), true);
  lap.cell = [secondary](const SessionTrackRecord& r) {
    return DesktopGridCell{QString::number(r.lap.number), secondary, true};
  };
  columns.push_back(std::move(lap));
  auto time = column(FastestLapColumn::time, sessionLibraryText(t.desktopColumnBestLap()), true);
  time.cell = [main](const SessionTrackRecord& r) {
    DesktopGridCell cell{sessionLibraryText(formatLapDurationMs(r.lap.durationMs)),
                         r.isAllTimeBest() ? kAllTimeBestAccent : main, true};
    cell.bold = true;
    return cell;
  };
  columns.push_back(std::move(time));

  DesktopGridInputs<FastestLapColumn, SessionTrackRecord> grid;
  grid.identifier = QStringLiteral("fastest-lap");
  grid.columnName = [](FastestLapColumn c) { return QString::fromLatin1(fastestLapColumnName(c)); };
  grid.columns = std::move(columns);
  // Entries go to the grid in the order they came, so a heading stays in front of the rows that
  // followed it. Nothing is sorted here; the sort below is only passed along.
  for (auto& entry : in.entries) {
    if (auto* heading = std::get_if<FastestLapHeadingEntry>(&entry)) {
      // The car group of imports made without a garage car reads in the current language.
      const std::string title =
          heading->key == "id:imported" ? l10n::sessionCarLabel(t, "imported", heading->title) : heading->title;
      // Only the title is translated. The key stays as it came, so a group keeps its identity when
      // the language changes.
      grid.entries.emplace_back(DesktopGridHeading{sessionLibraryText(heading->key), sessionLibraryText(title)});
    } else {
      // The record is taken from a moved entry, so in.entries must not be read after this loop.
      // std::get throws if the entry is neither heading nor row, so a new kind of entry needs its
      // own branch.
      grid.entries.emplace_back(DesktopGridRow<SessionTrackRecord>{std::get<FastestLapRowEntry>(std::move(entry)).record});
    }
  }
  // Row ids are record keys, the same form selectedKey must have for a row to show as selected.
  grid.rowId = [](const SessionTrackRecord& r) { return sessionLibraryText(r.key()); };
  grid.sort = in.sort;
  grid.onSort = in.onSort;
  grid.selectedId = in.selectedKey ? sessionLibraryText(*in.selectedKey) : QString();
  grid.onSelect = in.onSelect;
  grid.onOpen = in.onOpen;
  grid.disclosureTooltip = sessionLibraryText(t.desktopFastestLapsOpenSession());
  grid.trailingWidth = 40;
  grid.semanticLabel = [texts](const SessionTrackRecord& r) {
    return sessionLibraryText(texts->desktopFastestLapRowSemanticLabel(
        r.displayName(), l10n::sessionCarLabel(*texts, r.session->carId, r.session->carName),
                                                                       recordDateText(r, *texts).toStdString()));
  };
  // Without onOpen no context menu is set, so there is no menu entry that would call an empty
  // function.
  if (in.onOpen) {
    grid.contextMenu = [onOpen = in.onOpen, label = sessionLibraryText(t.desktopFastestLapsOpenSession())](
                           const SessionTrackRecord& r) {
      // The action holds its own copies of the callback and the record, so it does not depend on
      // the row still being there when it is chosen.
      return std::vector<DesktopGridMenuEntry>{{label, [onOpen, r] { onOpen(r); }}};
    };
  }
  grid.blankColumn = fastestLapGroupedColumn(in.grouping);
  grid.compactWidth = kCompactWidth;
  grid.rowHeight = 30;
  grid.headerHeight = 26;
  grid.nowMs = in.nowMs;
  configureDesktopGrid(*grid_, std::move(grid));
}

// The inputs are read only during construction. Without a record the panel holds just the prompt
// and returns early, so everything after that branch may rely on in.record.
FastestLapInspector::FastestLapInspector(const FastestLapInspectorInputs& in, QWidget* parent) : QWidget(parent) {
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  const auto& t = *texts;
  const QString side = in.stacked ? QStringLiteral("stacked") : QStringLiteral("side");
  setObjectName(QStringLiteral("fastest-lap-inspector-") + side);
  auto* column = new QVBoxLayout(this);
  if (!in.record) {
    column->setContentsMargins(12, 12, 12, 12);
    column->addWidget(sessionInspectorPrompt(sessionLibraryText(t.desktopFastestLapsNoSelection()), this));
    column->addStretch(1);
    return;
  }
  // The pane has no padding of its own: the inspector keeps its content off the edges.
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  const auto& r = *in.record;
  // Stays null without a callback, and the title is then built without a button.
  QPushButton* open = nullptr;
  if (in.onOpen) {
    open = sessionInspectorOpenButton(sessionLibraryText(t.desktopFastestLapsOpenSession()),
                                      QStringLiteral("fastest-lap-inspector-open-") + side, in.onOpen);
  }
  column->addWidget(
      new DesktopInspectorTitle(sessionLibraryText(r.displayName()),
                                sessionLibraryText(l10n::sessionCarLabel(t, r.session->carId, r.session->carName)), open));
  column->addWidget(new DesktopInspectorRule);

  const bool best = r.isAllTimeBest();
  const std::optional<QColor> accent = best ? std::optional<QColor>(kAllTimeBestAccent) : std::nullopt;
  // The gap is this lap minus the all-time best, so a slower lap gives a positive value: 92,500 ms
  // against 91,800 ms is a gap of 700 ms. For the best lap itself the difference would say
  // nothing, so a text stands in its place.
  const QString gap = best ? sessionLibraryText(t.allTimeBest())
                           : signedDurationText(r.lap.duration() - r.allTimeBest, t.isRightToLeft());
  // The last flag is set for values made of figures and cleared for words. That is why the gap
  // field uses !best: it shows words when the lap is the best.
  const std::vector<QWidget*> fields{
      new DesktopInspectorField({sessionLibraryText(t.analysisBestLap()),
                                 sessionLibraryText(formatLapDurationMs(r.lap.durationMs)), accent, {}, true}),
      new DesktopInspectorField({sessionLibraryText(t.desktopSessionVsAllTime()), gap, accent, {}, !best}),
      new DesktopInspectorField({sessionLibraryText(t.dateLabel()),
                                 recordDateText(r, t) + QLatin1Char(' ') +
                                     sessionLibraryText(l10n::formatSessionHistoryTime(r.session->startedAt)),
                                 std::nullopt, {}, true}),
      new DesktopInspectorField(
          {sessionLibraryText(t.desktopColumnLap()), QString::number(r.lap.number), std::nullopt, {}, true}),
      new DesktopInspectorField({sessionLibraryText(t.analysisWeather()),
                                 sessionLibraryText(l10n::weatherConditionFieldText(t, r.session->weatherCondition)),
                                 std::nullopt, {}, false}),
  };
  column->addWidget(sessionInspectorFields(fields, in.stacked, this));
  if (!in.stacked) column->addSpacing(16);
  // The stretch takes the spare height, which keeps the fields at the top of a tall pane.
  column->addStretch(1);
}

}  // namespace quorvane::desktop
