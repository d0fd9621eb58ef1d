/*
 * Shows one day at a venue in one of two forms: a workspace with a sortable table and an
 * inspector, or a scrolling page with a summary card and a row per session. SessionDayLevelView
 * picks the form by width and text scale when it is shown or resized, and passes new inputs on to
 * the form that exists. Both forms draw the same inputs through shared helpers, so dates, times,
 * lap colours and commands agree. The selection belongs to the owner: a key press only reports
 * through onSelectSession, and the views change when setInputs() brings the new id. The workspace
 * itself remembers the sort order and the footage answers.
 */
#include "desktop/features/session_library/session_day_workspace.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/features/session_cards/session_day_track_hero.h"
#include "desktop/features/session_library/domain/session_day_rows.h"
#include "desktop/features/session_library/domain/session_day_timeline_rules.h"
#include "desktop/features/session_library/session_day_views.h"
#include "desktop/shell/desktop_workbench.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_scroll_behavior.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "desktop/widgets/desktop_page_back_button.h"
#include "desktop/widgets/desktop_table_keys.h"
#include "desktop/widgets/desktop_wrap_layout.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

constexpr int kDayWsOpenWidth = 104;
constexpr int kDayWsMarker = 18;

// An unmarked lap gives no colour, which leaves the choice to the caller's default. The switch has
// no default label, so compilers that warn about unhandled enum values point here when a mark is
// added.
std::optional<QColor> dayWsMarkColour(DayBestLapMark mark) {
  switch (mark) {
    case DayBestLapMark::allTimeBest: return kAllTimeBestAccent;
    case DayBestLapMark::dayBest: return kDayBestAccent;
    case DayBestLapMark::none: break;
  }
  return std::nullopt;
}

QString dayWsDate(const SessionDayVenueGroup& group, const l10n::AppLocalizations& t) {
  return sessionLibraryText(l10n::formatSessionHistoryDate(group.day, t.localeName()));
}

QString dayWsTime(const SessionRecordingSummary& s) {
  return sessionLibraryText(l10n::formatSessionHistoryTime(s.startedAt));
}

// Gives a dash when no lap counts. Callers that colour the text test bestCountingLap() again, as
// the dash alone does not tell them.
QString dayWsBestLapText(const SessionRecordingSummary& s) {
  const auto* best = bestCountingLap(s);
  return best ? sessionLibraryText(formatLapDurationMs(best->durationMs)) : QStringLiteral("\u2014");
}

QFont dayWsMono(double size, int weight) { return desktopTheme().fontOfSize(size, weight, QStringLiteral("JetBrainsMono")); }

// Sets both roles because labels draw their text with WindowText and buttons with ButtonText.
void dayWsColour(QWidget* w, const QColor& c) {
  QPalette palette = w->palette();
  palette.setColor(QPalette::WindowText, c);
  palette.setColor(QPalette::ButtonText, c);
  w->setPalette(palette);
}

// A small page of lines: the notes marker.
QIcon dayWsNotesIcon(const QColor& colour, int size) {
  // Everything is drawn in fractions of the size: at 18 pixels the page reaches from 3.6 to 14.4
  // across and from 2.16 to 15.84 down, with lines at 6.3, 9 and 11.7. Colour and size are
  // captured by value, so the painter function does not depend on this call's arguments.
  return desktopPaintedIcon(size, [colour, size](QPainter& p) {
    const double s = size;
    p.setPen(QPen(colour, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.2, s * 0.12, s * 0.6, s * 0.76), 1.5, 1.5);
    for (double y : {0.35, 0.5, 0.65}) p.drawLine(QPointF(s * 0.32, s * y), QPointF(s * 0.68, s * y));
  });
}

// The Open button of a session: a compact text button with a chevron after the word, 104 pixels wide. The
// chevron points the way reading goes (left in right-to-left text); the button takes the direction of where it
// stands whenever it is placed, shown or that direction changes, as its own direction is set to put the chevron
// after the word.
class DayWsOpenButton : public QPushButton {
 public:
  DayWsOpenButton(const QString& text, const QString& key, std::function<void()> onOpen, QWidget* parent)
      : QPushButton(parent) {
    setObjectName(key);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kDayWsOpenWidth, 34);
    const QFontMetrics metrics(font());
    // The icon and the padding keep 40 of the 104 pixels, so the word gets 64; a longer
    // translation is shortened here and stays readable in full in the tooltip.
    setText(elideToWidth(metrics, text, kDayWsOpenWidth - 40));
    setToolTip(text);
    // The button sets its own layout direction, and Qt then stops passing the parent's direction
    // down to it. Watching the parent is the way to hear of a later change.
    watched_ = parentWidget();
    if (watched_) watched_->installEventFilter(this);
    followDirection();
    QObject::connect(this, &QPushButton::clicked, this, [onOpen = std::move(onOpen)] {
      if (onOpen) onOpen();
    });
  }

 protected:
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    // Placing the button in a layout can give it a new parent. The filter has to move along, or
    // the button would go on following the old parent's direction.
    if (event->type() == QEvent::ParentChange) {
      if (watched_) watched_->removeEventFilter(this);
      watched_ = parentWidget();
      if (watched_) watched_->installEventFilter(this);
      followDirection();
    }
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only listens: the event goes on to the parent as usual.
    if (watched == watched_ && event->type() == QEvent::LayoutDirectionChange) followDirection();
    return QPushButton::eventFilter(watched, event);
  }
  void showEvent(QShowEvent* event) override {
    followDirection();
    QPushButton::showEvent(event);
  }

 private:
  void followDirection() {
    // Asks the parent, not the button, whose own direction is the reverse of the reading
    // direction. Without a parent the application's direction counts.
    const bool rtl = (parentWidget() ? parentWidget()->layoutDirection() : QGuiApplication::layoutDirection()) ==
                     Qt::RightToLeft;
    // The stored value is empty at first, so the first call gets through even for left-to-right
    // text. After that, repeated calls from placing and showing do no work unless the direction
    // has changed.
    if (shownRightToLeft_ == rtl) return;
    shownRightToLeft_ = rtl;
    setIcon(desktopIcon(DesktopIconName::chevronRight, false, desktopTheme().colors().primary, 16, rtl));
    // A push button puts its icon on the leading side. In left-to-right text the button is
    // therefore set right to left, which moves the chevron to the right of the word; in
    // right-to-left text the reverse puts it on the left.
    setLayoutDirection(rtl ? Qt::LeftToRight : Qt::RightToLeft);  // the chevron after the word
  }

  std::optional<bool> shownRightToLeft_;
  QPointer<QWidget> watched_;
};

QPushButton* dayWsOpenButton(const QString& text, const QString& key, std::function<void()> onOpen, QWidget* parent) {
  return new DayWsOpenButton(text, key, std::move(onOpen), parent);
}

// The footage marker: empty until the session's answer comes back yes.
QWidget* dayWsVideoMarker(const SessionDayLevelInputs& in, const SessionRecordingPtr& session,
                          const l10n::AppLocalizations& t) {
  auto* marker = new QLabel;
  marker->setObjectName(QStringLiteral("session-day-video-") + sessionLibraryText(session->id));
  // The label keeps its 18 pixels even while empty, so the text beside it does not shift when the
  // answer arrives.
  marker->setFixedSize(kDayWsMarker, kDayWsMarker);
  if (!in.hasLocalVideo) return marker;
  // The answer may come after the page has been rebuilt and this label deleted, hence the guarded
  // pointer. The tooltip text is copied now because t need not outlive this call.
  in.hasLocalVideo(session, [marker = QPointer<QLabel>(marker), label = sessionLibraryText(t.videoLabel())](bool yes) {
    if (!marker || !yes) return;
    marker->setPixmap(desktopIcon(DesktopIconName::movie, false, desktopTheme().colors().mutedText, kDayWsMarker)
                          .pixmap(kDayWsMarker, kDayWsMarker));
    marker->setToolTip(label);
    marker->setAccessibleName(label);
  });
  return marker;
}

QWidget* dayWsNotesMarker(const SessionRecordingSummary& session, const l10n::AppLocalizations& t) {
  auto* marker = new QLabel;
  marker->setObjectName(QStringLiteral("session-day-notes-") + sessionLibraryText(session.id));
  marker->setFixedSize(kDayWsMarker, kDayWsMarker);
  if (session.notes) {
    marker->setPixmap(dayWsNotesIcon(desktopTheme().colors().mutedText, kDayWsMarker).pixmap(kDayWsMarker, kDayWsMarker));
    marker->setToolTip(sessionLibraryText(t.sessionNotesLabel()));
    marker->setAccessibleName(marker->toolTip());
  }
  return marker;
}

// The day's commands in their order: import footage, export videos, export data; each only when given.
std::vector<QWidget*> dayWsCommands(const SessionDayLevelInputs& in, const l10n::AppLocalizations& t) {
  // The commands are created without a parent, and the caller has to place them. An empty list is
  // normal and means that no callback was given.
  std::vector<QWidget*> commands;
  // The object name given here is also how the workspace's setInputs() finds this command to
  // change its busy state; the two strings must stay the same.
  if (in.onImportDayVideos) {
    commands.push_back(new DesktopWorkbenchCommand({sessionLibraryText(t.sessionImportVideosAction()), DesktopIconName::movie,
                                                    in.onImportDayVideos, QStringLiteral("session-day-import-videos"),
                                                    false, in.dayImportBusy}));
  }
  if (in.onExportDayVideos) {
    commands.push_back(new DesktopWorkbenchCommand({sessionLibraryText(t.desktopDayVideoExportAction()),
                                                    DesktopIconName::movie, in.onExportDayVideos,
                                                    QStringLiteral("session-day-export-videos")}));
  }
  if (in.onExportDay) {
    commands.push_back(new DesktopWorkbenchCommand({sessionLibraryText(t.sessionBulkExportDayAction()),
                                                    DesktopIconName::download, in.onExportDay,
                                                    QStringLiteral("session-day-export-data")}));
  }
  return commands;
}

// The table, the inspector and the page all take their mark from here, so one lap cannot be
// coloured differently in different places.
DayBestLapMark dayWsMark(const SessionDayLevelInputs& in, const SessionRecordingSummary& s) {
  return dayBestLapMark(s, in.group.bestLap(), in.allTimeBestSessionIds);
}

// The day inspector: title, the day's facts, the venue's track card (side by
// side only), the inspected session's four fields and the Open action.
QWidget* dayWsInspector(const SessionDayLevelInputs& in, const SessionRecordingPtr& selected, bool stacked,
                        QWidget* parent) {
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  const auto& t = *texts;
  auto* box = new QWidget(parent);
  const QString side = stacked ? QStringLiteral("stacked") : QStringLiteral("side");
  box->setObjectName(QStringLiteral("session-day-workspace-inspector-") + side);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  const auto summary = DaySessionSummary::fromSessions(in.group.sessions);
  column->addWidget(new DesktopInspectorTitle(
      sessionLibraryText(t.desktopInspectorDay()) + QStringLiteral(" \u00B7 ") + dayWsDate(in.group, t),
      sessionLibraryText(t.dayInsightsCars(summary.carCount))));
  column->addWidget(new DesktopInspectorRule);
  // Stays empty for a day without a best lap, which the fact fields show as a dash.
  std::optional<std::int64_t> bestMs;
  if (const auto* best = in.group.bestLap()) bestMs = best->durationMs;
  column->addWidget(new SessionDayFactFields({summary, bestMs, in.dayOwnsAllTimeBestLap, stacked}, box));
  if (!stacked) {
    column->addWidget(new DesktopInspectorSectionHeader(sessionLibraryText(in.group.displayName())));
    auto* hero = new SessionDayTrackHero(box);
    hero->setFixedHeight(176);
    hero->setTrackOutline(in.trackOutline);
    column->addWidget(hero);
  }
  // A null session leaves out the session part and its Open action; the facts of the day remain.
  if (selected) {
    auto* time = new QLabel(dayWsTime(*selected));
    time->setFont(dayWsMono(12, QFont::Bold));
    column->addWidget(new DesktopInspectorSectionHeader(sessionLibraryText(t.desktopSessionPanelTitle()), time));
    const auto mark = dayWsMark(in, *selected);
    // The best lap field has three outcomes: a muted dash when no lap counts, the accent for a
    // marked lap, and no colour of its own for a lap without a mark.
    std::vector<QWidget*> fields{
        new DesktopInspectorField({sessionLibraryText(t.carLabel()),
                                   sessionLibraryText(l10n::sessionCarLabel(t, selected->carId, selected->carName))}),
        new DesktopInspectorField({sessionLibraryText(t.analysisWeather()),
                                   sessionLibraryText(l10n::weatherConditionFieldText(t, selected->weatherCondition))}),
        new DesktopInspectorField({sessionLibraryText(t.desktopSessionTimedLaps()),
                                   QString::number(sessionTimedLapCount(*selected)), std::nullopt, {}, true}),
        new DesktopInspectorField({sessionLibraryText(t.analysisBestLap()), dayWsBestLapText(*selected),
                                   bestCountingLap(*selected) ? dayWsMarkColour(mark)
                                                              : std::optional<QColor>(desktopTheme().colors().mutedText),
                                   {}, true}),
    };
    column->addWidget(sessionInspectorFields(fields, stacked, box));
    if (!stacked) column->addWidget(new DesktopInspectorRule);
    // Holds its own copies of the callback and the session pointer, so the action does not depend
    // on the inputs it was built from.
    auto* open = new DesktopWorkbenchCommand({sessionLibraryText(t.desktopOpen()), DesktopIconName::chevronRight,
                                              [open = in.onOpenSession, selected] {
                                                if (open) open(selected);
                                              },
                                              QStringLiteral("session-day-workspace-open-") + side, true});
    column->addWidget(new DesktopInspectorActions({open}));
  }
  column->addStretch(1);
  return box;
}

// Swaps the content of an inspector box, deleting the old one later (a press inside it may be what asked).
void dayWsReplace(QWidget* box, QWidget* content) {
  // takeAt() hands over only the layout item, so the widget and the item are disposed of
  // separately. Hiding comes first because deleteLater() waits for the event loop, and until then
  // the old content would still be visible along with the new.
  while (auto* item = box->layout()->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // Null content leaves the box empty.
  if (content) box->layout()->addWidget(content);
}

// The box stays in place for the life of the workspace while dayWsReplace() changes what is in it.
// It adds no margins, as the inspector inside brings its own 16 pixels.
QWidget* dayWsBox(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  return box;
}

QLabel* dayWsHeading(const QString& text) {
  auto* heading = new QLabel(text.toUpper());
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(desktopTheme().font(DesktopTextRole::labelMedium, QFont::DemiBold));
  dayWsColour(heading, desktopTheme().colors().mutedText);
  return heading;
}

}  // namespace

// ---- The workspace.

DesktopSessionDayWorkspace::DesktopSessionDayWorkspace(SessionDayLevelInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("session-day-workspace"));
  const auto texts = l10n::appLocalizationsOrSystem(parent ? parent : this);
  const auto& t = *texts;
  DesktopWorkbench::Parts parts;
  parts.header = new DesktopWorkbenchHeader(sessionLibraryText(inputs_.group.displayName()), dayWsDate(inputs_.group, t),
                                            inputs_.onBack, sessionLibraryText(t.back()), dayWsCommands(inputs_, t));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(dayWsHeading(sessionLibraryText(t.desktopColumnSessions())));
  grid_ = new DesktopDataGrid(body);
  column->addWidget(grid_, 1);
  parts.body = body;
  inspector_ = dayWsBox(nullptr);
  stackedInspector_ = dayWsBox(nullptr);
  parts.inspector = inspector_;
  parts.stackedInspector = stackedInspector_;
  // Grows with the text scale: 556 pixels at scale 1, 834 at 1.5.
  parts.minimumBenchWidth = 556 * desktopTheme().textScale();
  parts.benchKey = QStringLiteral("session-day-workspace-bench");
  parts.inspectorKey = QStringLiteral("session-day-workspace-inspector");
  bench_ = new DesktopWorkbench(parts, inputs_.layoutStore, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bench_);
  // Lets eventFilter() see the table's key presses before the table does.
  grid_->table()->installEventFilter(this);
  rebuild();
  // The call only queues the scrolling, so it can be made here, before the workspace is on screen.
  if (const auto selected = selectedSession()) ensureSessionVisible(selected->id);
}

void DesktopSessionDayWorkspace::setInputs(SessionDayLevelInputs inputs) {
  // Both comparisons need the old inputs and so must stand before the move below. Only another day
  // or another selection scrolls the table; a refresh of the same day leaves the user's scroll
  // position alone.
  const bool reveal = inputs.group.key() != inputs_.group.key() || inputs.selectedSessionId != inputs_.selectedSessionId;
  const bool busyChanged = inputs.dayImportBusy != inputs_.dayImportBusy;
  inputs_ = std::move(inputs);
  if (busyChanged) {
    // The command exists only if an import callback was given when the header was built, so a null
    // result is normal.
    if (auto* command = bench_->findChild<DesktopWorkbenchCommand*>(QStringLiteral("session-day-import-videos"))) {
      command->setBusy(inputs_.dayImportBusy);
    }
  }
  rebuild();
  if (reveal) {
    if (const auto selected = selectedSession()) ensureSessionVisible(selected->id);
  }
}

// The table rows, the arrow keys and ensureSessionVisible() all use this order, which is what
// makes an index found in it a valid row number. Sorting by weather compares the translated
// labels, so that order depends on the language.
std::vector<SessionRecordingPtr> DesktopSessionDayWorkspace::sortedSessions() const {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  return sortDaySessions(inputs_.group.sessions, sort_, [texts](const SessionRecordingSummary& s) {
    return l10n::localizedWeatherConditionLabel(*texts, s.weatherCondition);
  });
}

// Picks from the newest-first order whatever the table's sort is, so pressing a header cannot
// change which session is selected.
SessionRecordingPtr DesktopSessionDayWorkspace::selectedSession() const {
  return selectedDaySession(daySessionsNewestFirst(inputs_.group.sessions), inputs_.selectedSessionId);
}

// Fills both inspector boxes each time, so either one can be shown without another build. The
// boxes themselves stay; only their content is replaced.
void DesktopSessionDayWorkspace::rebuild() {
  configureTable();
  const auto selected = selectedSession();
  dayWsReplace(inspector_, dayWsInspector(inputs_, selected, false, inspector_));
  dayWsReplace(stackedInspector_, dayWsInspector(inputs_, selected, true, stackedInspector_));
}

// Also runs without rebuild(), after a header press or a footage answer, because the inspectors
// show neither the sort order nor the footage marker.
void DesktopSessionDayWorkspace::configureTable() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto& colors = desktopTheme().colors();
  using Item = SessionRecordingPtr;
  using Column = DesktopGridColumn<SessionDayColumn, Item>;
  std::vector<Column> columns;

  // The footage answers arrive once per session; a yes shows the marker from then on.
  if (inputs_.hasLocalVideo) {
    for (const auto& s : inputs_.group.sessions) {
      // The id is recorded before the question is asked. An answer that comes back at once runs
      // configureTable() again from inside this loop, and that inner run must not ask for the same
      // session a second time.
      if (!videoAsked_.insert(s->id).second) continue;
      // The answer can arrive after the workspace is gone, as when the window has become narrow,
      // so it is checked first. A no changes nothing, and the session is not asked about again by
      // this workspace.
      inputs_.hasLocalVideo(s, [self = QPointer<DesktopSessionDayWorkspace>(this), id = s->id](bool yes) {
        if (!self || !yes) return;
        self->withVideo_.insert(id);
        self->configureTable();
      });
    }
  }
  // A column of a fixed width (none: it takes the rest of the row).
  const auto column = [](SessionDayColumn id, QString label, std::optional<double> width, bool alignEnd,
                         std::function<DesktopGridCell(const Item&)> cell) {
    Column c;
    c.identifier = id;
    c.label = std::move(label);
    c.width = width;
    c.alignEnd = alignEnd;
    c.cell = std::move(cell);
    return c;
  };
  // Works on a copy of the set taken now. A later yes reaches the cells only because the answer
  // configures the table again.
  columns.push_back(column(SessionDayColumn::time, sessionLibraryText(t.sessionTime()), 176, false,
                           [withVideo = withVideo_](const Item& s) {
                             DesktopGridCell cell{dayWsTime(*s)};
                             cell.bold = true;
                             // The markers ride with the time; the grid cell holds one icon, footage first.
                             const QColor muted = desktopTheme().colors().mutedText;
                             if (withVideo.count(s->id)) {
                               cell.icon = desktopIcon(DesktopIconName::movie, false, muted, 16);
                             } else if (s->notes) {
                               cell.icon = dayWsNotesIcon(muted, 16);
                             }
                             return cell;
                           }));
  columns.back().opensRow = true;
  columns.push_back(column(SessionDayColumn::car, sessionLibraryText(t.carLabel()), std::nullopt, false,
                           [texts](const Item& s) {
                             return DesktopGridCell{sessionLibraryText(l10n::sessionCarLabel(*texts, s->carId, s->carName))};
                           }));
  columns.push_back(column(SessionDayColumn::laps, sessionLibraryText(t.sessionImportLapsLabel()), 64, true,
                           [](const Item& s) {
                             DesktopGridCell cell{QString::number(sessionTimedLapCount(*s))};
                             cell.mono = true;
                             return cell;
                           }));
  columns.push_back(column(SessionDayColumn::weather, sessionLibraryText(t.analysisWeather()), 124, false,
                           [texts](const Item& s) {
                             return DesktopGridCell{
                                 sessionLibraryText(l10n::weatherConditionFieldText(*texts, s->weatherCondition))};
                           }));
  // As given here the fixed columns take 176 + 64 + 124 + 112 = 476 pixels, and 352 without the
  // weather; the car column gets what is left beside them and the Open cell.
  columns.back().hideWhenCompact = true;
  // Copies the inputs, so the marks are judged against the day this table was built for even after
  // inputs_ has been replaced.
  columns.push_back(column(SessionDayColumn::bestLap, sessionLibraryText(t.analysisBestLap()), 112, true,
                           [in = inputs_, muted = colors.mutedText](const Item& s) {
                             DesktopGridCell cell{dayWsBestLapText(*s)};
                             cell.mono = true;
                             // A session without a counting lap ends here with a muted dash,
                             // neither bold nor marked.
                             if (!bestCountingLap(*s)) {
                               cell.color = muted;
                               return cell;
                             }
                             cell.bold = true;
                             cell.color = dayWsMarkColour(dayWsMark(in, *s));
                             return cell;
                           }));

  DesktopGridInputs<SessionDayColumn, Item> grid;
  grid.identifier = QStringLiteral("session-day-workspace");
  grid.columnName = [](SessionDayColumn c) { return QString::fromLatin1(sessionDayColumnName(c)); };
  grid.columns = std::move(columns);
  for (const auto& s : sortedSessions()) grid.entries.emplace_back(DesktopGridRow<Item>{s});
  grid.rowId = [](const Item& s) { return sessionLibraryText(s->id); };
  grid.sort = sort_;
  // The sort is kept by the workspace and not changed by the grid: a header press goes to
  // pressHeader(), which configures the table with the new order.
  grid.onSort = [self = QPointer<DesktopSessionDayWorkspace>(this)](SessionDayColumn column) {
    if (self) self->pressHeader(column);
  };
  // Without a selected session the id stays empty and no row is highlighted.
  if (const auto selected = selectedSession()) grid.selectedId = sessionLibraryText(selected->id);
  // No pointer selection here: a click on a row opens its session.
  grid.onOpen = inputs_.onOpenSession;
  grid.trailingBuilder = [open = inputs_.onOpenSession, label = sessionLibraryText(t.desktopOpen())](const Item& s,
                                                                                                   QWidget* parent) {
    // Each row's button has the session id in its object name and keeps its own session pointer,
    // so sorting cannot make it open another row's session.
    return dayWsOpenButton(label, QStringLiteral("session-day-workspace-open-") + sessionLibraryText(s->id),
                           [open, s] {
                             if (open) open(s);
                           },
                           parent);
  };
  grid.trailingWidth = kOpenCellWidth;
  grid.semanticLabel = [texts](const Item& s) {
    return dayWsTime(*s) + QStringLiteral(", ") + sessionLibraryText(l10n::sessionCarLabel(*texts, s->carId, s->carName)) +
           QStringLiteral(", ") +
           sessionLibraryText(texts->lapCount(sessionTimedLapCount(*s)));
  };
  grid.compactWidth = kCompactWidth;
  grid.rowHeight = kRowHeight;
  grid.headerHeight = 28;
  configureDesktopGrid(*grid_, std::move(grid));
}

// A new order moves the rows, so the selected one may have left the visible part and is brought
// back into view.
void DesktopSessionDayWorkspace::pressHeader(SessionDayColumn column) {
  sort_ = sort_.toggled(column);
  configureTable();
  if (const auto selected = selectedSession()) ensureSessionVisible(selected->id);
}

void DesktopSessionDayWorkspace::ensureSessionVisible(const std::string& sessionId) {
  // Waits for the event loop, so that a table configured just before has its new rows and
  // geometry. The order is read when the timer fires and not when it is set, so the index fits
  // what is shown by then.
  QTimer::singleShot(0, this, [self = QPointer<DesktopSessionDayWorkspace>(this), sessionId] {
    // A workspace that is hidden or gone by now is left alone.
    if (!self || !self->isVisible()) return;
    const auto rows = self->sortedSessions();
    // Remains −1 when the id is no longer among the day's sessions.
    int index = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i]->id == sessionId) index = static_cast<int>(i);
    }
    revealDesktopTableRow(self->grid_->table(), index, kRowHeight);
  });
}

// Gets the table's keys by way of the filter installed in the constructor. The handler works out
// the target row from the current index and the row count, then calls one of the two functions
// below; its result tells Qt whether the key was used up.
bool DesktopSessionDayWorkspace::eventFilter(QObject* watched, QEvent* event) {
  if (watched != grid_->table() || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Returning false lets the table handle other keys itself.
  if (!isDesktopTableKey(*key)) return false;
  const auto rows = sortedSessions();
  const auto selected = selectedSession();
  // −1 tells the key handler that no row is selected yet.
  int current = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (selected && rows[i]->id == selected->id) current = static_cast<int>(i);
  }
  return handleDesktopTableKey(
      *key, current,
      [&](int i) {
        // rows is a local copy, so s stays valid even if onSelectSession leads straight back into
        // setInputs() and replaces the inputs.
        const auto& s = rows[static_cast<std::size_t>(i)];
        if (inputs_.onSelectSession) inputs_.onSelectSession(s);
        ensureSessionVisible(s->id);
      },
      [&] {
        // Opens the session that was selected when the key was pressed.
        if (selected && inputs_.onOpenSession) inputs_.onOpenSession(selected);
      },
      static_cast<int>(rows.size()));
}

// ---- The day page.

namespace {

// One metric of the summary card: a small label over its value.
QWidget* dayWsMetric(const QString& label, const QString& value, std::optional<QColor> colour) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(2);
  auto* caption = new DesktopElidedLabel(label);
  caption->setMaxLines(2);
  caption->setColor(desktopTheme().colors().mutedText);
  caption->setFont(desktopTheme().font(DesktopTextRole::labelSmall));
  column->addWidget(caption);
  auto* figure = new DesktopElidedLabel(value);
  figure->setFont(dayWsMono(16, QFont::DemiBold));
  if (colour) figure->setColor(*colour);
  column->addWidget(figure);
  // Keeps the caption and the value at the top when a neighbouring caption takes two lines and
  // makes the whole row taller.
  column->addStretch(1);
  return box;
}

QWidget* dayWsSummaryPanel(const SessionDayLevelInputs& in, const l10n::AppLocalizations& t, bool wide) {
  const auto& colors = desktopTheme().colors();
  const auto summary = DaySessionSummary::fromSessions(in.group.sessions);
  QString best = QStringLiteral("\u2014");
  std::optional<QColor> bestColour;
  // An all-time best takes precedence over the day's accent. Unlike in the session rows, the
  // missing lap gets an explicit muted colour, so bestColour is set in both branches.
  if (const auto* lap = in.group.bestLap()) {
    best = sessionLibraryText(formatLapDurationMs(lap->durationMs));
    bestColour = in.dayOwnsAllTimeBestLap ? kAllTimeBestAccent : kDayBestAccent;
  } else {
    bestColour = colors.mutedText;
  }
  std::vector<QWidget*> metrics{
      dayWsMetric(sessionLibraryText(t.dayInsightsTotalLaps()), QString::number(summary.timedLaps), std::nullopt),
      dayWsMetric(sessionLibraryText(t.dayInsightsTimeOnTrack()),
                  sessionLibraryText(formatSessionDuration(summary.timeOnTrack)), std::nullopt),
      dayWsMetric(sessionLibraryText(t.analysisBestLap()), best, bestColour),
      dayWsMetric(sessionLibraryText(t.carLabel()), sessionLibraryText(t.dayInsightsCars(summary.carCount)),
                  std::nullopt),
  };
  auto* panel = new QWidget;
  panel->setObjectName(wide ? QStringLiteral("session-day-summary-wide") : QStringLiteral("session-day-summary-narrow"));
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("session-day-summary-card"));
  // The name selector limits the border to the card. Without it the rule would pass down to the
  // frames and labels inside, and each would draw a border.
  card->setStyleSheet(QStringLiteral("#session-day-summary-card { border: 1px solid %1; border-radius: 10px; }")
                          .arg(cssColor(colors.outline)));
  auto* hero = new SessionDayTrackHero;
  hero->setTrackOutline(in.trackOutline);
  if (wide) {
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    panel->setFixedHeight(84);
    auto* cells = new QHBoxLayout(card);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    // Dividers go between the cells only, so four metrics get three. The equal stretch makes the
    // cells share the width evenly.
    for (std::size_t i = 0; i < metrics.size(); ++i) {
      if (i > 0) {
        auto* divider = new QFrame;
        divider->setFixedWidth(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(colors.outline)));
        cells->addWidget(divider);
      }
      cells->addWidget(metrics[i], 1);
    }
    row->addWidget(card, 1);
    hero->setFixedWidth(224);
    row->addWidget(hero);
  } else {
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* wrap = new QGridLayout(card);
    wrap->setContentsMargins(8, 8, 8, 8);
    wrap->setHorizontalSpacing(16);
    wrap->setVerticalSpacing(8);
    for (std::size_t i = 0; i < metrics.size(); ++i) {
      // Fills two columns row by row: the third metric, i = 2, goes to row 1, column 0, and the
      // fourth to row 1, column 1.
      wrap->addWidget(metrics[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    wrap->setColumnStretch(0, 1);
    wrap->setColumnStretch(1, 1);
    column->addWidget(card);
    hero->setFixedHeight(96);
    column->addWidget(hero);
  }
  return panel;
}

// A row of the day page: time and markers, car over weather, best lap and Open.
class SessionDayPageRow : public QWidget {
 public:
  // The click on the row and the Open button share one function, which holds copies of the
  // callback and the session pointer and does nothing if no callback was given.
  SessionDayPageRow(const SessionDayLevelInputs& in, const SessionRecordingPtr& session, const l10n::AppLocalizations& t)
      : open_([open = in.onOpenSession, session] {
          if (open) open(session);
        }) {
    setObjectName(QStringLiteral("session-day-page-row-") + sessionLibraryText(session->id));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(0);
    auto* time = new QLabel(dayWsTime(*session));
    time->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, QFont::Bold));
    row->addWidget(time);
    row->addSpacing(4);
    row->addWidget(dayWsVideoMarker(in, session, t));
    row->addSpacing(4);
    row->addWidget(dayWsNotesMarker(*session, t));
    row->addSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* car = new DesktopElidedLabel(sessionLibraryText(l10n::sessionCarLabel(t, session->carId, session->carName)));
    texts->addWidget(car);
    auto* weather =
        new DesktopElidedLabel(sessionLibraryText(l10n::localizedWeatherConditionLabel(t, session->weatherCondition)));
    weather->setColor(desktopTheme().colors().mutedText);
    weather->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
    texts->addWidget(weather);
    row->addLayout(texts, 1);
    // A session without a counting lap leaves this place out instead of showing a dash, and the
    // car and weather texts take the space.
    if (bestCountingLap(*session)) {
      auto* best = new QLabel(dayWsBestLapText(*session));
      best->setObjectName(QStringLiteral("session-day-page-best"));
      best->setFont(dayWsMono(17, QFont::Bold));
      if (auto colour = dayWsMarkColour(dayWsMark(in, *session))) dayWsColour(best, *colour);
      row->addWidget(best);
    }
    row->addSpacing(8);
    row->addWidget(dayWsOpenButton(sessionLibraryText(t.desktopOpen()),
                                   QStringLiteral("session-day-page-open-") + sessionLibraryText(session->id), open_,
                                   this));
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must still be inside the row, so dragging off it before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open_();
  }

 private:
  std::function<void()> open_;
};

}  // namespace

SessionDayPage::SessionDayPage(SessionDayLevelInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), scroll_(new QScrollArea(this)) {
  setObjectName(QStringLiteral("session-day-page"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DesktopScrollBehavior::applyVertical(scroll_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
  // The 48 pixels are the left and right margins of 24 that rebuild() gives the content: a page of
  // 800 leaves 752 for the panel. This number, the one in resizeEvent() and those margins have to
  // change together.
  summaryWide_ = daySummaryPanelIsWide(width() - 48, desktopTheme().textScale());
  rebuild();
}

void SessionDayPage::setInputs(SessionDayLevelInputs inputs) {
  inputs_ = std::move(inputs);
  rebuild();
}

void SessionDayPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The summary panel's arrangement follows its own width (the page less its margins).
  const bool wide = daySummaryPanelIsWide(width() - 48, desktopTheme().textScale());
  // Resize events come in quick succession while a window is dragged. The content is rebuilt only
  // when the panel changes its arrangement; otherwise the layouts adapt by themselves.
  if (wide != summaryWide_) {
    summaryWide_ = wide;
    rebuild();
  }
}

void SessionDayPage::rebuild() {
  const auto texts = l10n::appLocalizationsOrSystem(parentWidget() ? parentWidget() : this);
  const auto& t = *texts;
  // Read before the old content goes, as the scroll bar loses its position along with it. The
  // first build has no content and starts at the top.
  const int offset = scroll_->widget() ? scroll_->verticalScrollBar()->value() : 0;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 16, 24, 24);
  column->setSpacing(0);

  // Header: back, venue over date, then the commands wrapped at the end.
  auto* header = new QWidget;
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(0, 0, 0, 0);
  headerColumn->setSpacing(8);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  if (inputs_.onBack) titleRow->addWidget(new DesktopPageBackButton(inputs_.onBack, sessionLibraryText(t.back())));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* venue = new DesktopElidedLabel(sessionLibraryText(inputs_.group.displayName()));
  venue->setObjectName(QStringLiteral("session-day-page-title"));
  venue->setFont(desktopTheme().font(DesktopTextRole::headlineSmall, QFont::Bold));
  titles->addWidget(venue);
  auto* date = new DesktopElidedLabel(dayWsDate(inputs_.group, t));
  date->setColor(desktopTheme().colors().mutedText);
  titles->addWidget(date);
  titleRow->addLayout(titles, 1);
  headerColumn->addLayout(titleRow);
  const auto commands = dayWsCommands(inputs_, t);
  // Without commands the row is left out entirely, so no empty gap remains under the title.
  if (!commands.empty()) {
    auto* commandBox = new QWidget;
    auto* wrap = new DesktopWrapLayout(12, 8, commandBox);
    wrap->setContentsMargins(0, 0, 0, 0);
    for (auto* c : commands) wrap->addWidget(c);
    // At the end edge; they wrap once they fill the line.
    auto* commandRow = new QHBoxLayout;
    commandRow->addStretch(1);
    commandRow->addWidget(commandBox);
    headerColumn->addLayout(commandRow);
  }
  column->addWidget(header);
  column->addSpacing(20);
  column->addWidget(dayWsSummaryPanel(inputs_, t, summaryWide_));
  column->addSpacing(20);
  column->addWidget(dayWsHeading(sessionLibraryText(t.desktopColumnSessions())));
  column->addSpacing(8);
  // Puts a divider before every row but the first, so none stands above the list or below it.
  bool first = true;
  for (const auto& session : daySessionsNewestFirst(inputs_.group.sessions)) {
    if (!first) {
      auto* divider = new QFrame;
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(desktopTheme().colors().outline)));
      column->addWidget(divider);
    }
    first = false;
    column->addWidget(new SessionDayPageRow(inputs_, session, t));
  }
  column->addStretch(1);
  content->setAutoFillBackground(false);
  // takeWidget() passes ownership of the old content to this code, which therefore deletes it. On
  // the first build it returns null, and deleting null does nothing.
  delete scroll_->takeWidget();
  scroll_->setWidget(content);
  // The scroll bar learns its range only when the new content has been laid out, so setting the
  // position now could cut it short. The bar limits the value to its range: if the new content is
  // shorter, the page ends up at its bottom.
  QTimer::singleShot(0, scroll_, [scroll = QPointer<QScrollArea>(scroll_), offset] {
    if (scroll) scroll->verticalScrollBar()->setValue(offset);
  });
}

// ---- The choice between the two.

SessionDayLevelView::SessionDayLevelView(SessionDayLevelInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("session-day-level"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The screen is built once the view is placed: its texts come from the window it is in.
}

void SessionDayLevelView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first showing builds the screen. A later one checks the width again, since resizing while
  // hidden does not.
  choose();
}

// At most one of the two forms exists. Before the first showing there is neither, and the stored
// inputs wait for choose() to build from them.
void SessionDayLevelView::setInputs(SessionDayLevelInputs inputs) {
  inputs_ = std::move(inputs);
  if (workspace_) workspace_->setInputs(inputs_);
  if (page_) page_->setInputs(inputs_);
}

void SessionDayLevelView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isVisible()) choose();
}

// Leaves exactly one form in place. While the width stays on the same side of the limit the
// existing form is kept, and with it its scroll position and, in the workspace, its sort and
// footage answers.
void SessionDayLevelView::choose() {
  const bool wantWorkspace = dayLevelUsesWorkspace(width(), desktopTheme().textScale());
  if (wantWorkspace && workspace_) return;
  if (!wantWorkspace && page_) return;
  // A new workspace starts newest first: its sort lives only as long as it is shown.
  if (workspace_) {
    // Hidden at once and deleted later, since this runs inside event handling; the old form must
    // not be seen beside the new one in the meantime. Clearing the pointer keeps setInputs() from
    // reaching a form that is about to go.
    workspace_->hide();
    workspace_->deleteLater();
    workspace_ = nullptr;
  }
  if (page_) {
    page_->hide();
    page_->deleteLater();
    page_ = nullptr;
  }
  if (wantWorkspace) {
    // The view is passed as the parent at construction because the constructor already looks up
    // its texts through it.
    workspace_ = new DesktopSessionDayWorkspace(inputs_, this);
    layout()->addWidget(workspace_);
  } else {
    page_ = new SessionDayPage(inputs_, this);
    layout()->addWidget(page_);
  }
}

}  // namespace quorvane::desktop
