/*
 * Shows one export dialog for either a single session or a whole day, each driven by its own view
 * model; exactly one of `session_` and `day_` is set. The frame is built once, while the body is
 * built anew from the view model's state whenever it signals `changed`. Clicks go straight to the
 * view model's setters, so the widgets hold no choice of their own that a rebuild could lose. The
 * export button runs a coroutine that hands the file choosers to the view model and closes the
 * dialog once it gets an entry id. Coroutines that outlast the dialog check a shared `alive_` flag
 * before touching it.
 */
#include "desktop/features/export/desktop_video_export_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/features/lap_timing/domain/lap_driven_clock.h"
#include "core/features/session/domain/lap_time_format.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/export/desktop_day_export_view_model.h"
#include "desktop/features/export/desktop_day_optimal_info_dialog.h"
#include "desktop/features/export/desktop_export_texts.h"
#include "desktop/features/export/desktop_export_log.h"
#include "desktop/features/export/desktop_export_widgets.h"
#include "desktop/features/export/desktop_session_export_view_model.h"
#include "desktop/features/export/video_export_option_checkboxes.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_layout_clearing.h"
#include "desktop/widgets/desktop_scroll_keeper.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/video_export_labels.h"
#include "l10n/labels/video_overlay_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {


// One line of the export dialogs: a marker and the text, in the error colour for an error note.
constexpr const char* kExportNoteProperty = "exportNote";

// The returned row has no parent yet; the layout it is added to takes ownership. `busy` picks the
// spinner's arc over the information sign, and `key` becomes the object name by which the note can
// be found.
QWidget* exportNote(const QString& text, bool isError, bool busy, const QString& key) {
  auto* row = new QWidget;
  row->setObjectName(key);
  // The mark `lastNoteOf` searches for. A note built without it would not be kept in sight across
  // rebuilds.
  row->setProperty(kExportNoteProperty, true);
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(0, 4, 0, 0);
  box->setSpacing(8);
  const auto& colors = desktopTheme().colors();
  const QColor colour = isError ? colors.error : colors.mutedText;
  auto* marker = new QLabel;
  marker->setPixmap(desktopPaintedIcon(16, [colour, busy](QPainter& painter) {
                      painter.setPen(QPen(colour, 1.6));
                      if (busy) {
                        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three
                        // o'clock: this starts at 90 degrees, the top, and sweeps 270, leaving the
                        // upper right quarter open.
                        painter.drawArc(QRectF(2, 2, 12, 12), 90 * 16, 270 * 16);  // a spinner's arc
                        return;
                      }
                      painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
                      painter.drawLine(QPointF(8, 7), QPointF(8, 11.5));
                      painter.drawPoint(QPointF(8, 4.8));
                    }).pixmap(16, 16));
  marker->setAlignment(Qt::AlignTop);
  box->addWidget(marker);
  auto* label = exportTextLabel(text, DesktopTextRole::bodySmall);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colour)));
  box->addWidget(label, 1);
  return row;
}

// The body's last note, the one under "Save to"; none when the body has no note.
QWidget* lastNoteOf(QWidget* body) {
  // Compares positions, since the search returns widgets in the order of the object tree and notes
  // may sit inside nested rows.
  if (!body) return nullptr;
  QWidget* last = nullptr;
  for (auto* widget : body->findChildren<QWidget*>()) {
    if (!widget->property(kExportNoteProperty).toBool()) continue;
    // Both positions are mapped into the body, so notes with different parents compare correctly.
    // `>=` lets the one found later win a tie, as can happen among widgets that have not been laid
    // out.
    if (!last || widget->mapTo(body, QPoint(0, 0)).y() >= last->mapTo(body, QPoint(0, 0)).y()) last = widget;
  }
  return last;
}

QLabel* heading(const QString& text) {
  auto* label = exportTextLabel(text, DesktopTextRole::titleSmall);
  return label;
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  return line;
}

// The body's column under the heading "What to export".
QVBoxLayout* bodyColumn(QWidget* body, const l10n::AppLocalizations& t) {
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(6);
  column->addWidget(heading(exportText(t.dayVideoExportWhatToExport())));
  return column;
}

// Used for scopes and destinations alike. Callers connect to `clicked`, which `setChecked` does
// not emit, so showing the model's choice during a rebuild does not send it back as a new one.
QRadioButton* scopeRow(const QString& title, const QString& key, bool checked, QButtonGroup* group) {
  auto* radio = new QRadioButton(title);
  radio->setObjectName(key);
  radio->setChecked(checked);
  // The group makes the rows exclusive even when they have different parents, as a row wrapped by
  // `rowWithInfo` does; Qt's own radio exclusivity covers siblings alone.
  group->addButton(radio);
  return radio;
}

// A small line under a scope row, in line with the row's text.
QLabel* scopeSubtitle(const QString& text, const QString& key = {}) {
  auto* label = exportTextLabel(text, DesktopTextRole::bodySmall, key);
  label->setContentsMargins(28, 0, 0, 0);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  return label;
}

// A scope row with an information button at its end.
QWidget* rowWithInfo(QRadioButton* radio, const QString& tooltip, const QString& key, std::function<void()> open) {
  // The radio button moves into a small row of its own, so it is no sibling of the plain rows and
  // depends on its button group for exclusivity.
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(radio, 1);
  auto* info = new QPushButton;
  info->setObjectName(key);
  info->setFlat(true);
  info->setToolTip(tooltip);
  // The button shows just a painted icon, so the tooltip text also serves as its name for screen
  // readers.
  info->setAccessibleName(tooltip);
  const QColor colour = desktopTheme().colors().mutedText;
  info->setIcon(desktopPaintedIcon(18, [colour](QPainter& painter) {
    painter.setPen(QPen(colour, 1.6));
    painter.drawEllipse(QRectF(1.5, 1.5, 15, 15));
    painter.drawLine(QPointF(9, 8), QPointF(9, 13));
    painter.drawPoint(QPointF(9, 5.5));
  }));
  info->setFixedSize(28, 28);
  // The button is sender and context at once: the callback goes when the body that holds the
  // button is deleted.
  QObject::connect(info, &QPushButton::clicked, info, std::move(open));
  line->addWidget(info);
  return row;
}

// The note of a day optimal lap that takes some sectors from slower filmed passes; none without such sectors.
std::optional<QString> partlyFilmedNote(const l10n::AppLocalizations& t,
                                        const std::optional<video_export::DayOptimalVideoExportPreparation>& preparation) {
  // Needs a preparation that ended without an issue, has a plan and replaced at least one sector;
  // an unfinished or refused preparation therefore gets no note.
  if (!preparation || preparation->issue || !preparation->plan || preparation->substitutions.empty()) {
    return std::nullopt;
  }
  const auto count = static_cast<std::int64_t>(preparation->substitutions.size());
  // The lost time may be unknown. Two replaced sectors with a known loss give the text with the
  // count 2 and the time, otherwise the text with the count alone.
  const auto lost = preparation->lostToUnfilmedSectors();
  return exportText(lost ? t.dayVideoExportDayOptimalPartlyFilmed(count, video_export::formatDayOptimalLostTime(*lost))
                         : t.dayVideoExportDayOptimalPartlyFilmedUnknown(count));
}

}  // namespace

// Order matters: the view model must exist before `buildFrame`, whose `rebuild` reads it, and the
// frame must exist before `start`. QCoro tasks begin running at the call, so a `changed` signal
// may arrive before `start` returns, and `rebuild` needs the body box and the export button by
// then.
DesktopVideoExportDialog::DesktopVideoExportDialog(std::shared_ptr<DesktopVideoExport> videoExport,
                                                   SessionRecordingSummary session,
                                                   DesktopExportLayoutSnapshotFn layoutSnapshot, QWidget* parent)
    : QDialog(parent), export_(std::move(videoExport)) {
  session_ = new DesktopSessionExportViewModel(std::move(session), export_, std::move(layoutSnapshot), this);
  connect(session_, &DesktopSessionExportViewModel::changed, this, &DesktopVideoExportDialog::rebuild);
  buildFrame();
  auto starting = session_->start(true);
  // The task handles are dropped on purpose of not waiting; both coroutines run on and report
  // through signals or through the badge.
  auto asking = askFastExport();
}

// The day variant follows the same order: view model, connection, frame, and then the load.
DesktopVideoExportDialog::DesktopVideoExportDialog(std::shared_ptr<DesktopVideoExport> videoExport,
                                                   std::vector<SessionRecordingSummary> daySessions, QWidget* parent)
    : QDialog(parent), export_(std::move(videoExport)) {
  day_ = new DesktopDayExportViewModel(std::move(daySessions), export_, this);
  connect(day_, &DesktopDayExportViewModel::changed, this, &DesktopVideoExportDialog::rebuild);
  buildFrame();
  auto loading = day_->load();
  auto asking = askFastExport();
}

// Clears the flag shared with suspended coroutines first, so that one resumed later leaves the
// dialog alone. The view models are children of the dialog and are deleted after this body by
// QObject, so they are told to stop while they still exist.
DesktopVideoExportDialog::~DesktopVideoExportDialog() {
  *alive_ = false;
  if (session_) session_->dispose();
  if (day_) day_->dispose();
}

// Replaces the choosers `buildFrame` installed. `enqueue` reads the members when it runs, so a
// replacement holds from the next press of the export button.
void DesktopVideoExportDialog::setChoosers(DesktopSaveChooser file, DesktopFolderChooser folder) {
  chooseFile_ = std::move(file);
  chooseFolder_ = std::move(folder);
}

// Builds what lasts for the dialog's life: title, badge, body box, footer and the default
// choosers. The export button and the body box must be in place before the closing `rebuild`,
// which uses both.
void DesktopVideoExportDialog::buildFrame() {
  setObjectName(QStringLiteral("desktop-video-export-dialog"));
  const auto texts = l10n::appLocalizationsOrSystem(parentWidget());
  const auto& t = *texts;
  // Set before any body is built, as the arrow between the lap pickers is chosen from the dialog's
  // direction.
  setLayoutDirection(t.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  setWindowTitle(exportText(t.videoExport()));
  setMaximumWidth(kMaxWidth);
  setMinimumWidth(440);
  const auto& theme = desktopTheme().colors();
  // The scope rows read as choices also while unchosen.
  setStyleSheet(QStringLiteral("QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px; border: 2px solid %1; }"
                               "QRadioButton::indicator:checked { background: %2; border-color: %2; }"
                               "QRadioButton::indicator:disabled { border-color: %3; }")
                    .arg(cssColor(theme.mutedText), cssColor(theme.primary), cssColor(theme.outline)));
  // The choosers are handed out of the dialog, so they carry a QPointer, which turns null when the
  // dialog goes, and their own share of the claim store instead of `this`.
  QPointer<QWidget> owner = this;
  std::shared_ptr<DesktopExportDestinationStore> claims = export_ ? export_->destinations() : nullptr;
  chooseFile_ = [owner, claims](std::string name) {
    return chooseDesktopSaveDestination(owner, claims, std::move(name), "video/mp4");
  };
  chooseFolder_ = [owner] { return chooseDesktopSaveFolder(owner); };

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->addWidget(exportTextLabel(exportText(t.videoExport()), DesktopTextRole::titleLarge, QStringLiteral("desktop-export-title")));
  badge_ = new QPushButton(exportText(t.desktopFastExportBadge()));
  badge_->setObjectName(QStringLiteral("desktop-fast-export-badge"));
  badge_->setToolTip(exportText(t.desktopFastExportTooltip()));
  badge_->setAccessibleName(exportText(t.desktopFastExportTooltip()));
  badge_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 1px 8px; }")
                            .arg(cssColor(desktopTheme().colors().outline)));
  connect(badge_, &QPushButton::clicked, this, [this] { showDesktopFastExportExplanation(this, "export_dialog"); });
  // Hidden until `askFastExport` has a positive answer; a host without fast export, or a failed
  // read, leaves it hidden.
  badge_->hide();
  header->addWidget(badge_);
  header->addStretch(1);
  column->addLayout(header);

  bodyBox_ = new QVBoxLayout;
  // The stretch gives the body all spare height, while header and footer keep theirs.
  column->addLayout(bodyBox_, 1);

  auto* footer = new QHBoxLayout;
  footer->setSpacing(12);
  footer->addStretch(1);
  auto* close = new QPushButton(exportText(t.close()));
  close->setObjectName(QStringLiteral("desktop-export-close"));
  close->setFlat(true);
  // Closing ends the dialog as rejected. A queued export ends it as accepted, so a listener can
  // tell the two apart.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  footer->addWidget(close);
  const auto& colors = desktopTheme().colors();
  exportButton_ = new QPushButton(exportText(t.desktopVideoExportAction()));
  exportButton_->setObjectName(QStringLiteral("desktop-export-enqueue"));
  exportButton_->setIcon(desktopIcon(DesktopIconName::movie, true, colors.onPrimary, 18));
  exportButton_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px; padding: 7px 18px; }"
                     "QPushButton:disabled { background: %3; color: %4; }")
          .arg(cssColor(colors.primary), cssColor(colors.onPrimary), cssColor(colors.text, 0.12),
               cssColor(colors.text, 0.38)));
  // Enter triggers the export unless another push button has the focus.
  exportButton_->setDefault(true);
  connect(exportButton_, &QPushButton::clicked, this, &DesktopVideoExportDialog::runEnqueue);
  footer->addWidget(exportButton_);
  column->addLayout(footer);
  rebuild();
}

// The flag and the export object are copied into the coroutine, as the dialog may be destroyed
// while the capability is read. `*alive` is tested first, since `badge_` is a member and may not
// be read once the dialog is gone.
QCoro::Task<void> DesktopVideoExportDialog::askFastExport() {
  auto alive = alive_;
  auto videoExport = export_;
  auto asking = videoExport->fastExportAvailable();
  const bool fast = co_await std::move(asking);
  if (*alive && fast && badge_) badge_->show();
}

// Runs on each `changed` signal, in a fixed order: see whether the old body's last note is in
// sight, clear the old body, build and show the new one, pick the note to follow, and then refresh
// the export button. Looking at the note after the clearing would be too late, as it would already
// be hidden.
void DesktopVideoExportDialog::rebuild() {
  // One scroll view and one holder for the dialog's life, the body rebuilt inside the holder (a lap picked, a
  // check ended): the view stays where the driver scrolled it, with the notes under "Save to" in sight. A new
  // content widget would take the view back to its top.
  if (!body_) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("desktop-export-scope-list"));
    // The holder takes the viewport's width, so long notes wrap instead of widening the content.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(260);
    auto* holder = new QWidget;
    bodyHolder_ = new QVBoxLayout(holder);
    bodyHolder_->setContentsMargins(0, 0, 0, 0);
    bodyHolder_->setSpacing(0);
    scroll->setWidget(holder);
    keepScrollPositionThroughRelayouts(scroll);
    // Connected after the keeper: a note followed is shown once the kept position is back.
    QScrollBar* bar = scroll->verticalScrollBar();
    // A new body changes the scroll range once its height is known, and that is the moment its
    // note can be brought into view.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { showFollowedNote(); });
    // Qt emits this for actions on the bar, not for `setValue`. A driver who scrolls thus ends the
    // following, while a position restored in code does not.
    connect(bar, &QScrollBar::actionTriggered, this, [this] {
      followLastNote_ = false;
      followedNote_ = nullptr;
    });
    body_ = scroll;
    bodyBox_->addWidget(scroll);
  }
  // A note the driver sees (a picked lap's refusal) may say more after the next pick, or come back after a
  // check in between: it stays wholly in sight, its last line never below the fold.
  QWidget* shownBody = bodyHolder_->count() > 0 ? bodyHolder_->itemAt(0)->widget() : nullptr;
  // A body without a note skips this block and leaves `followLastNote_` as it was. That is how a
  // note can vanish during a check and still be followed when it comes back.
  if (QWidget* note = lastNoteOf(shownBody); note && note->isVisible()) {
    const QRect at(note->mapTo(body_->viewport(), QPoint(0, 0)), note->size());
    // Partly in sight is enough. In a viewport 260 high, a note 30 high at y 250 still shows its
    // first lines and is followed; at y 270 it lies below the view and is not.
    followLastNote_ = body_->viewport()->rect().intersects(at);
  }
  // The old body is out of sight at once and stands until the loop deletes it (a press inside it may be what
  // asked for the new one); the new one shows at once in its place.
  clearLayoutLater(bodyHolder_);
  // The one place that chooses between the two modes. Both builders return a parentless body,
  // which the holder's layout adopts.
  auto* next = session_ ? buildSessionBody() : buildDayBody();
  bodyHolder_->addWidget(next);
  next->show();
  // The new body is measured on a later turn: the note is shown as the range follows its height.
  followedNote_ = followLastNote_ ? lastNoteOf(next) : nullptr;
  // The button follows the view model alone, so a state that forbids the export has to show in
  // `canExport()`; the notes in the body do not disable anything.
  if (session_) {
    exportButton_->setEnabled(session_->canExport());
  } else if (day_) {
    exportButton_->setEnabled(day_->canExport());
  }
}

// Called for each change of the scroll range, so it must cost nothing when the note is already in
// place or none is followed.
void DesktopVideoExportDialog::showFollowedNote() {
  if (!followedNote_ || !body_ || !followedNote_->isVisible()) return;
  // Viewport coordinates move with the scrolling: a note above the visible part has a negative y,
  // one below it a y past the viewport's height.
  const QRect at(followedNote_->mapTo(body_->viewport(), QPoint(0, 0)), followedNote_->size());
  // Asks for the whole note, unlike the intersection test in `rebuild`. A note at y 250 and 30
  // high fails this in a viewport of 260, and the view scrolls just far enough to show it.
  if (!body_->viewport()->rect().contains(at)) body_->ensureWidgetVisible(followedNote_, 0, 0);
}

// Lays out the scope rows, the options, the destinations and then the notes, reading everything
// from the view model at this moment. Each handler passes its choice to the model and changes no
// other widget; the next `changed` signal redraws the result.
QWidget* DesktopVideoExportDialog::buildSessionBody() {
  const auto texts = l10n::appLocalizationsOrSystem(parentWidget());
  const auto& t = *texts;
  auto* vm = session_.data();
  auto* body = new QWidget;
  auto* column = bodyColumn(body, t);

  // Owned by the body, so each rebuild starts with a fresh group and the old one goes with its
  // rows.
  auto* group = new QButtonGroup(body);
  // The building code uses the plain pointer, which is valid throughout this call. Handlers run
  // later and hold this guarded one, which is null once the view model is deleted.
  QPointer<DesktopSessionExportViewModel> model = vm;
  auto* whole = scopeRow(exportText(t.backgroundTaskWholeVideo()), QStringLiteral("desktop-export-scope-whole"),
                         vm->isWholeVideo(), group);
  connect(whole, &QRadioButton::clicked, this, [model] {
    if (model) model->selectWholeVideo();
  });
  column->addWidget(whole);

  // Three states: a finished plan gives a row that can be chosen, a plan still being worked out
  // gives a placeholder, and no plan at all gives nothing.
  if (const auto& plan = vm->optimalLapPlan()) {
    auto* optimal = scopeRow(exportText(desktopUnitWithTime(t.analysisOptimalLap(), plan->lapDurationMs())),
                             QStringLiteral("desktop-export-scope-optimal"),
                             vm->selectedOptimal() == DesktopOptimalExportScope::sessionOptimal, group);
    connect(optimal, &QRadioButton::clicked, this, [model] {
      if (model) model->selectOptimalLap();
    });
    column->addWidget(optimal);
    // A plan that consists of a single lap needs no remark about camera tiles.
    if (!plan->isSingleLap()) column->addWidget(scopeSubtitle(exportText(t.videoOptimalLapNoCameraTiles())));
  } else if (vm->isResolvingOptimalLaps()) {
    // Not a radio button, so the optimal lap cannot be picked before its plan exists.
    auto* resolving = new QWidget;
    resolving->setObjectName(QStringLiteral("desktop-export-scope-optimal-resolving"));
    auto* line = new QVBoxLayout(resolving);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* title = exportNote(exportText(t.analysisOptimalLap()), false, true, {});
    title->setEnabled(false);
    line->addWidget(title);
    line->addWidget(scopeSubtitle(exportText(t.referenceLapOptimalCalculating())));
    column->addWidget(resolving);
  }
  if (vm->offersDayOptimal()) {
    const auto& composite = vm->dayOptimalComposite();
    // True when some sectors come from other passes than those of the day's best. The row then
    // goes by the video optimal's name, because the film no longer shows the day optimal lap
    // itself.
    const bool substituted = composite && !composite->substitutions.empty();
    const std::string name(substituted ? t.videoOptimalUnitTitle() : t.dayVideoExportUnitDayOptimal());
    const auto& lapMs = vm->dayOptimalLapMs();
    // The time is added once it is known; until then the row shows the bare name and can already
    // be chosen.
    auto* dayOptimal = scopeRow(exportText(lapMs ? desktopUnitWithTime(name, *lapMs) : name),
                                QStringLiteral("desktop-export-scope-day-optimal"),
                                vm->selectedOptimal() == DesktopOptimalExportScope::dayOptimal, group);
    connect(dayOptimal, &QRadioButton::clicked, this, [model] {
      if (model) model->selectDayOptimal();
    });
    QPointer<QWidget> owner = this;
    column->addWidget(rowWithInfo(dayOptimal, exportText(name), QStringLiteral("desktop-export-day-optimal-info"),
                                  [owner, model] {
                                    // The composite is read when the button is pressed, so the
                                    // information reflects the model's state then and not the one
                                    // this body was built from.
                                    if (owner && model) showDayOptimalInfoDialog(owner, model->dayOptimalComposite());
                                  }));
    // `substituted` implies a composite, which makes the dereference below valid. The subtitle
    // gives the time of the day optimal lap that could not be filmed as it is.
    if (substituted) {
      column->addWidget(scopeSubtitle(exportText(
          t.videoOptimalDayOptimalUnexportable(formatLapDurationMs(composite->dayOptimalLapDurationMs)))));
    }
  }

  // The model may offer a range without having all its parts, so the row needs the offer, the
  // range and both end laps.
  const auto range = vm->lapRange();
  const auto from = vm->lapRangeFrom();
  const auto to = vm->lapRangeTo();
  if (vm->offersLapRange() && range && from && to) {
    // The row's time is the driven time between the range's start and end, worked out from the
    // session's laps.
    auto* rangeRow = scopeRow(exportText(desktopUnitWithTime(l10n::lapRangeLabel(t, from->number, to->number),
                                                             lap_timing::drivenMsBetween(vm->session().laps, range->startedAtMs,
                                                                                         range->endedAtMs))),
                              QStringLiteral("desktop-export-scope-lap-range"), vm->lapRangeChosen(), group);
    connect(rangeRow, &QRadioButton::clicked, this, [model] {
      if (model) model->selectLapRange();
    });
    column->addWidget(rangeRow);
    auto* pickers = new QHBoxLayout;
    pickers->setContentsMargins(28, 0, 0, 0);
    auto* first = new QComboBox;
    first->setObjectName(QStringLiteral("desktop-export-lap-range-from"));
    auto* last = new QComboBox;
    last->setObjectName(QStringLiteral("desktop-export-lap-range-to"));
    const auto& laps = vm->lapRangeLaps();
    std::size_t fromIndex = 0;
    // Offers each lap but the last as the start, since the end has to come later. With laps 1 to 5
    // and the range 2 to 4, this list holds 1, 2, 3 and 4. If no lap matches `from`, the first one
    // stands.
    for (std::size_t i = 0; i < laps.size(); ++i) {
      if (laps[i] == *from) fromIndex = i;
      if (i + 1 < laps.size()) first->addItem(exportText(desktopExportLapName(t, laps[i])), static_cast<int>(i));
    }
    // The end list begins one lap after the start: in the same example it holds 3, 4 and 5. Lap 4
    // is then the second entry (index 1), although its index in `laps` is 3, which is why each
    // item carries its own index as data.
    for (std::size_t i = fromIndex + 1; i < laps.size(); ++i) {
      last->addItem(exportText(desktopExportLapName(t, laps[i])), static_cast<int>(i));
      if (laps[i] == *to) last->setCurrentIndex(last->count() - 1);
    }
    // Here the position can be used directly, because the start list begins with the first lap and
    // skips none before `from`.
    first->setCurrentIndex(static_cast<int>(fromIndex));
    first->setEnabled(!vm->isEnqueuing());
    last->setEnabled(!vm->isEnqueuing());
    // `activated` fires for a choice by the user and not for the `setCurrentIndex` calls above.
    // The captured `laps` is a copy, so the stored indexes keep their meaning even if the model's
    // list changes before the handler runs.
    connect(first, &QComboBox::activated, this, [model, first, laps](int) {
      if (model) model->setLapRangeFrom(laps[static_cast<std::size_t>(first->currentData().toInt())]);
    });
    connect(last, &QComboBox::activated, this, [model, last, laps](int) {
      if (model) model->setLapRangeTo(laps[static_cast<std::size_t>(last->currentData().toInt())]);
    });
    pickers->addWidget(first);
    // The arrow points in reading direction, from the start picker to the end picker, also when
    // the layout is mirrored.
    pickers->addWidget(new QLabel(layoutDirection() == Qt::RightToLeft ? QStringLiteral("←") : QStringLiteral("→")));
    pickers->addWidget(last);
    pickers->addStretch(1);
    column->addLayout(pickers);
  }
  // One row for each lap of the session. The lap number decides which row is checked and also ends
  // the object name, so it has to be unique within the session.
  for (const auto& lap : vm->session().laps) {
    auto* row = scopeRow(exportText(desktopUnitWithTime(desktopExportLapName(t, lap), lap.durationMs)),
                         QStringLiteral("desktop-export-scope-lap-%1").arg(lap.number),
                         vm->selectedLap() && vm->selectedLap()->number == lap.number, group);
    // The lap is captured by value; a reference into the session's list could dangle by the time
    // the row is clicked.
    connect(row, &QRadioButton::clicked, this, [model, lap] {
      if (model) model->selectLap(lap);
    });
    column->addWidget(row);
  }

  column->addWidget(divider());
  if (vm->hasTimedLaps()) {
    // Stays empty unless the whole video is chosen and nothing is being queued, so no change can
    // reach the model in the other cases. The hint below explains the scope to the driver.
    std::function<void(bool)> onInOut;
    if (vm->isWholeVideo() && !vm->isEnqueuing()) {
      onInOut = [model](bool on) {
        if (model) model->setIncludeInAndOutLaps(on);
      };
    }
    std::optional<QString> inOutHint;
    if (!vm->isWholeVideo()) inOutHint = exportText(t.videoExportIncludeInAndOutLapsWholeVideoOnlyHint());
    auto* inOut = new IncludeInAndOutLapsCheckbox(t, vm->includeInAndOutLaps(), onInOut, inOutHint);
    inOut->box()->setObjectName(QStringLiteral("desktop-export-include-in-out-laps"));
    column->addWidget(inOut);
  }
  std::function<void(std::optional<bool>)> onIntro;
  if (!vm->isEnqueuing()) {
    // A check box without a definite state counts as off here, because a single session takes a
    // plain yes or no. The day body passes the open state on instead.
    onIntro = [model](std::optional<bool> on) {
      if (model) model->setStartWithIntroTitle(on.value_or(false));
    };
  }
  // The closing `false` stands where the day body passes whether the title follows each session's
  // layout; a single session has one layout to follow.
  auto* intro = new StartWithIntroTitleCheckbox(t, vm->startWithIntroTitle(), onIntro, vm->layoutIntroSeconds(), false);
  intro->box()->setObjectName(QStringLiteral("desktop-export-start-with-intro-title"));
  column->addWidget(intro);

  // Where the finished video goes: a file the save panel asks for, or the videos folder.
  column->addWidget(divider());
  column->addWidget(exportTextLabel(exportText(t.desktopVideoExportSaveTo()), DesktopTextRole::titleSmall,
                                    QStringLiteral("desktop-export-destination-title")));
  // A second group, apart from the scopes: with one shared group, choosing a destination would
  // uncheck the scope.
  auto* destinations = new QButtonGroup(body);
  using session_video::SessionVideoExportDestination;
  // The helper captures the locals by reference and is used just within this call. The click
  // handler inside it outlives the call, so it copies the guarded model and the destination.
  const auto destinationRow = [&](const QString& title, const char* key, SessionVideoExportDestination destination) {
    auto* row = scopeRow(title, QString::fromLatin1(key), vm->destination() == destination, destinations);
    row->setEnabled(!vm->isEnqueuing());
    connect(row, &QRadioButton::clicked, this, [model, destination] {
      if (model) model->setDestination(destination);
    });
    column->addWidget(row);
  };
  destinationRow(exportText(t.desktopVideoExportToChosenFile()), "desktop-export-destination-file",
                 SessionVideoExportDestination::file);
  // The shared enumerator is called `photos`; in this dialog it stands for the videos folder.
  destinationRow(exportText(t.desktopVideoExportToVideosFolder()), "desktop-export-destination-videos-folder",
                 SessionVideoExportDestination::photos);
  const bool dayOptimalChosen = vm->selectedOptimal() == DesktopOptimalExportScope::dayOptimal;
  // While the check runs the busy note takes the place of the partly-filmed note, which would
  // describe the result of an earlier preparation.
  if (dayOptimalChosen && vm->isChecking()) {
    column->addWidget(exportNote(exportText(t.dayVideoExportDayOptimalPreparing()), false, true,
                                 QStringLiteral("desktop-export-day-optimal-preparing")));
  }
  if (dayOptimalChosen && !vm->isChecking()) {
    if (auto note = partlyFilmedNote(t, vm->preparation())) column->addWidget(exportNote(*note, false, false,
                                                                        QStringLiteral("desktop-export-day-optimal-partly-filmed")));
  }
  if (vm->blocker()) {
    // The same blocker reads differently for a lap, a range or an optimal lap, so the text
    // function receives the chosen scope along with the unfilmed spans, camera handovers and clips
    // the check found.
    DesktopBlockerContext context;
    context.optimalScope = vm->selectedOptimal();
    context.lapSelected = vm->selectedLap().has_value();
    context.lapRangeSelected = vm->lapRangeChosen();
    context.timedLapsOnly = vm->timedLapsUnfilmed();
    context.unfilmed = vm->unfilmedSpans();
    context.handovers = vm->cameraHandovers();
    context.segments = vm->checkedSegments();
    context.clipOrder = vm->clipOrder();
    // The details of a missing file go along just for the blocker that is about one; any other
    // blocker gets an empty value, so a file noted earlier cannot slip into its text.
    const auto missing = vm->blocker() == DesktopVideoExportBlocker::sourceFileMissing
                             ? vm->missingSource()
                             : std::optional<LinkedFootageUnavailability>{};
    column->addWidget(exportNote(exportText(desktopVideoExportBlockerText(t, *vm->blocker(), missing, context)), true, false,
                                 QStringLiteral("desktop-export-blocked")));
  } else if (const auto& standIn = vm->standInClipGroupId(); standIn && !vm->isChecking()) {
    // Reached without a blocker and after the check: the export can go ahead, with another
    // camera's clip standing in, so this is a plain note and no error.
    column->addWidget(exportNote(
        exportText(desktopVideoExportOtherCameraText(t, vm->checkedSegments(), *standIn, vm->clipOrder(),
                                                     vm->standInSound().ownSound, vm->standInSound().backgroundHeard,
                                                     vm->selectedLap().has_value())),
        false, false,
        QStringLiteral("desktop-export-stand-in-camera")));
  }
  // From here on the notes do not depend on the blocker. They tell how the last attempt to queue
  // went and can stand below a blocker's note.
  if (vm->enqueueFailed()) {
    column->addWidget(exportNote(exportText(t.backgroundTaskActionFailed()), true, false,
                                 QStringLiteral("desktop-export-enqueue-failed")));
  }
  // The text names the file and its partial neighbour, because either of them can be what keeps
  // the name occupied.
  if (const auto& taken = vm->takenName()) {
    column->addWidget(exportNote(exportText(t.desktopExportNameTaken(
                                     taken->filename().string(), exportPartialOf(*taken).filename().string())),
                                 true, false, QStringLiteral("desktop-export-name-taken")));
  }
  if (const auto& tooLong = vm->nameTooLong()) {
    column->addWidget(exportNote(exportText(desktopExportNameTooLongText(t, *tooLong)), true, false,
                                 QStringLiteral("desktop-export-name-too-long")));
  }
  // Takes up the height left over, so a short body keeps its rows together at the top.
  column->addStretch(1);
  return body;
}

// Offers three scopes: day optimal, video optimal and all sessions. The first two need at least
// one group and share the pickers and the check's notes; the third has its own notes on progress
// and outcome. `hasGroups` and `optimal` steer nearly every branch below.
QWidget* DesktopVideoExportDialog::buildDayBody() {
  const auto texts = l10n::appLocalizationsOrSystem(parentWidget());
  const auto& t = *texts;
  auto* vm = day_.data();
  QPointer<DesktopDayExportViewModel> model = vm;
  QPointer<QWidget> owner = this;
  auto* body = new QWidget;
  auto* column = bodyColumn(body, t);
  auto* group = new QButtonGroup(body);
  const bool hasGroups = !vm->groups().empty();
  const bool optimal = vm->isOptimalScope();
  const auto preparation = vm->preparation();
  // Appends the time when it is known and falls back to the bare name, so the rows exist before a
  // preparation has finished.
  const auto timed = [](std::string_view unit, const std::optional<std::int64_t>& ms) {
    return exportText(ms ? desktopUnitWithTime(unit, *ms) : std::string(unit));
  };
  const auto chooseScope = [this, model](QRadioButton* row, DesktopDayExportScope scope) {
    connect(row, &QRadioButton::clicked, this, [model, scope] {
      if (model) model->selectScope(scope);
    });
  };

  auto* dayOptimal = scopeRow(timed(t.dayVideoExportUnitDayOptimal(),
                                    preparation ? preparation->dayOptimalLapDurationMs : std::nullopt),
                              QStringLiteral("desktop-day-export-scope-day-optimal"),
                              vm->scope() == DesktopDayExportScope::dayOptimal, group);
  // Without a group the row stays visible but disabled, with a subtitle that says why, so the
  // driver sees that the scope exists.
  dayOptimal->setEnabled(hasGroups);
  chooseScope(dayOptimal, DesktopDayExportScope::dayOptimal);
  column->addWidget(dayOptimal);
  if (!hasGroups) column->addWidget(scopeSubtitle(exportText(t.dayVideoExportDayOptimalUnavailable())));

  auto* videoOptimal = scopeRow(timed(t.videoOptimalUnitTitle(), preparation ? preparation->optimalLapTimeMs() : std::nullopt),
                                QStringLiteral("desktop-day-export-scope-video-optimal"),
                                vm->scope() == DesktopDayExportScope::videoOptimal, group);
  videoOptimal->setEnabled(hasGroups);
  chooseScope(videoOptimal, DesktopDayExportScope::videoOptimal);
  // The information button comes with the groups; without them the plain row is added, as there is
  // no composite to explain.
  if (hasGroups) {
    column->addWidget(rowWithInfo(videoOptimal, exportText(t.videoOptimalUnitTitle()),
                                  QStringLiteral("desktop-day-export-video-optimal-info"), [owner, model] {
                                    if (!owner || !model) return;
                                    // Asked for again at the press, since a newer preparation may
                                    // have replaced the one this body shows. Without a preparation
                                    // the dialog opens with no composite.
                                    const auto prepared = model->preparation();
                                    showDayOptimalInfoDialog(owner, prepared ? prepared->composite() : std::nullopt);
                                  }));
  } else {
    column->addWidget(videoOptimal);
  }

  // Not tied to the groups, so a day without any optimal lap can still export its sessions.
  auto* all = scopeRow(exportText(t.desktopDayExportAllSessions()), QStringLiteral("desktop-day-export-scope-all-sessions"),
                       !optimal, group);
  chooseScope(all, DesktopDayExportScope::allSessions);
  column->addWidget(all);
  // Shown once the sessions have been checked. With three sessions checked and two of them
  // exportable, the text receives 2 and 3.
  if (const auto& checked = vm->checkedSessions()) {
    column->addWidget(scopeSubtitle(exportText(t.desktopDayExportSessionsWithVideo(vm->exportableSessionCount(),
                                                                          static_cast<std::int64_t>(checked->size()))),
                                    QStringLiteral("desktop-day-export-sessions-with-video")));
  }
  column->addWidget(divider());
  std::function<void(bool)> onInOut;
  std::function<void(std::optional<bool>)> onIntro;
  if (!vm->isEnqueuing()) {
    // In and out laps can be changed for whole sessions alone; for an optimal lap the callback
    // stays empty and the hint gives the reason. The intro title can be changed in every scope
    // until queuing starts.
    if (!optimal) {
      onInOut = [model](bool on) {
        if (model) model->setIncludeInAndOutLaps(on);
      };
    }
    onIntro = [model](std::optional<bool> on) {
      // The open state is passed on unchanged, as for a day it can mean that each session's own
      // layout decides.
      if (model) model->setStartWithIntroTitle(on);
    };
  }
  std::optional<QString> inOutHint;
  if (optimal) inOutHint = exportText(t.videoExportIncludeInAndOutLapsWholeVideoOnlyHint());
  auto* inOut = new IncludeInAndOutLapsCheckbox(t, vm->includeInAndOutLaps(), onInOut, inOutHint);
  inOut->box()->setObjectName(QStringLiteral("desktop-day-export-include-in-out-laps"));
  column->addWidget(inOut);
  auto* intro = new StartWithIntroTitleCheckbox(t, vm->startWithIntroTitle(), onIntro, vm->layoutIntroSeconds(),
                                                vm->introTitleFollowsEachSessionLayout());
  intro->box()->setObjectName(QStringLiteral("desktop-day-export-start-with-intro-title"));
  column->addWidget(intro);

  if (optimal && hasGroups) {
    const auto choice = [column](const QString& label, QComboBox* box) {
      auto* row = new QHBoxLayout;
      row->addWidget(exportTextLabel(label, DesktopTextRole::bodyMedium));
      row->addWidget(box, 1);
      column->addLayout(row);
    };
    // With a single group there is nothing to choose, so the car picker is left out and the
    // model's selected group applies.
    if (vm->groups().size() >= 2) {
      auto* cars = new QComboBox;
      cars->setObjectName(QStringLiteral("desktop-day-export-car"));
      for (const auto& each : vm->groups()) cars->addItem(exportText(each.label));
      cars->setCurrentIndex(vm->selectedGroupIndex());
      cars->setEnabled(!vm->isEnqueuing());
      // The items are added in the order of `groups()`, so the picker's index is the group's index
      // and needs no translation.
      connect(cars, &QComboBox::activated, this, [model](int index) {
        if (model) model->selectGroup(index);
      });
      choice(exportText(t.dayVideoExportGroupCar()), cars);
    }
    auto* layouts = new QComboBox;
    layouts->setObjectName(QStringLiteral("desktop-day-export-layout"));
    // Kept as a copy that the handler below captures too. Items and documents thus stay in step,
    // even if the model's list changes while this body is still up.
    const auto choices = vm->layoutChoices();
    const auto selected = vm->selectedLayout();
    for (const auto& layout : choices) {
      std::string name = layout->name;
      // The default layout and the built-ins get their names from the translations; any other
      // layout shows the name stored in it.
      if (layout->id == "default") {
        name = t.videoLayoutDefaultPreset();
      } else if (auto builtIn = l10n::builtInVideoLayoutName(t, layout->id)) {
        name = *builtIn;
      }
      layouts->addItem(exportText(name), QString::fromStdString(layout->id));
      // Compared by id and not by pointer, as the selected document may be another copy of the
      // listed one.
      if (selected && layout->id == selected->id) layouts->setCurrentIndex(layouts->count() - 1);
    }
    // Disabled while the model has no layout selected, and while an export is being queued, when a
    // change would come too late for it.
    layouts->setEnabled(selected != nullptr && !vm->isEnqueuing());
    connect(layouts, &QComboBox::activated, this, [model, choices](int index) {
      if (model && index >= 0 && index < static_cast<int>(choices.size())) {
        model->selectLayout(choices[static_cast<std::size_t>(index)]);
      }
    });
    choice(exportText(t.videoLayoutOverlayLayout()), layouts);
  }

  if (!optimal) {
    column->addWidget(exportNote(exportText(t.desktopDayExportAllSessionsHint()), false, false,
                                 QStringLiteral("desktop-day-export-hint")));
    // This note and the next wait for the check. Before it a count of zero says nothing, and the
    // dialog would claim that the day has no video.
    if (vm->checkedSessions() && vm->timedLapsUnfilmedCount() > 0) {
      column->addWidget(exportNote(exportText(t.videoExportTimedLapsUnavailable()), false, false,
                                   QStringLiteral("desktop-day-export-timed-laps-unfilmed")));
    }
    if (vm->checkedSessions() && vm->exportableSessionCount() == 0) {
      column->addWidget(exportNote(exportText(t.dayVideoExportNoVideo()), true, false, QStringLiteral("desktop-export-blocked")));
    }
    if (const auto& progress = vm->progress()) {
      // The index counts from zero: index 0 of 3 gives the text 1 and 3.
      column->addWidget(exportNote(exportText(t.dayVideoExportPreparing(progress->index + 1, progress->total)), false, true,
                                   QStringLiteral("desktop-day-export-progress")));
    }
    // The three results are independent. A day that queued two sessions, skipped a clip and failed
    // on one session shows three notes, just the first of them in the plain colour.
    if (const auto& outcome = vm->outcome()) {
      if (outcome->queued > 0) {
        column->addWidget(exportNote(exportText(t.dayVideoExportQueuedSnack(outcome->queued)), false, false,
                                     QStringLiteral("desktop-day-export-queued")));
      }
      if (outcome->skipped > 0) {
        column->addWidget(exportNote(exportText(t.dayVideoExportClipsSkipped(outcome->skipped)), true, false,
                                     QStringLiteral("desktop-day-export-skipped")));
      }
      if (!outcome->failures.empty()) {
        column->addWidget(exportNote(exportText(t.dayVideoExportSomeFailed(static_cast<std::int64_t>(outcome->failures.size()))),
                                     true, false, QStringLiteral("desktop-day-export-failed")));
      }
    }
  } else if (hasGroups) {
    // The first matching branch wins: a running check hides the verdict of the one before it, and
    // a blocker hides the remarks that assume an export is possible.
    if (vm->isChecking()) {
      column->addWidget(exportNote(exportText(t.dayVideoExportDayOptimalPreparing()), false, true,
                                   QStringLiteral("desktop-export-day-optimal-preparing")));
    } else if (const auto blocker = vm->blocker()) {
      DesktopBlockerContext context;
      // Both optimal scopes use the day optimal wording for a blocker; the lap, range and clip
      // details of the context keep their defaults.
      context.optimalScope = DesktopOptimalExportScope::dayOptimal;
      column->addWidget(exportNote(exportText(desktopVideoExportBlockerText(t, *blocker, vm->missingSource(), context)),
                                   true, false, QStringLiteral("desktop-export-blocked")));
    } else if (vm->scope() == DesktopDayExportScope::dayOptimal) {
      // No blocker, yet the day's best passes were not all filmed. This concerns the day optimal
      // scope alone, because the video optimal can put other passes in their place.
      if (vm->isDayOptimalUnfilmed()) {
        column->addWidget(exportNote(exportText(t.dayVideoExportDayOptimalNoFootage()), true, false,
                                     QStringLiteral("desktop-export-blocked")));
      }
    } else if (preparation && !preparation->issue && preparation->plan) {
      // Without replaced sectors the video optimal is the day optimal lap, and the note says so.
      // Otherwise `partlyFilmedNote` is sure to return a text: its conditions are the ones already
      // tested here, so the dereference below is valid.
      const auto note = preparation->substitutions.empty() ? std::optional<QString>(exportText(t.desktopDayExportVideoOptimalIsDayOptimal()))
                                                           : partlyFilmedNote(t, preparation);
      column->addWidget(exportNote(*note, false, false, QStringLiteral("desktop-export-day-optimal-partly-filmed")));
    }
    // Stands apart from the chain above, so a failed attempt shows together with its remarks; a
    // new check hides it.
    if (!vm->isChecking() && vm->enqueueFailed()) {
      column->addWidget(exportNote(exportText(t.backgroundTaskActionFailed()), true, false,
                                   QStringLiteral("desktop-export-enqueue-failed")));
    }
    if (const auto tooLong = vm->nameTooLong(); tooLong && !vm->isChecking()) {
      column->addWidget(exportNote(exportText(desktopExportNameTooLongText(t, *tooLong)), true, false,
                                   QStringLiteral("desktop-export-name-too-long")));
    }
  }
  column->addStretch(1);
  return body;
}

// The plain slot for the button. It drops the task's handle, and the coroutine goes on by itself.
void DesktopVideoExportDialog::runEnqueue() { auto running = enqueue(); }

// Everything that needs the dialog, such as the texts found through its parent widget, is gathered
// before the first suspension. Afterwards the dialog may be gone, so the code touches locals alone
// until `*alive` has been tested.
QCoro::Task<void> DesktopVideoExportDialog::enqueue() {
  auto alive = alive_;
  const auto texts = l10n::appLocalizationsOrSystem(parentWidget());
  // Built here and moved into the view model, so the queued job carries the language the dialog
  // was shown in.
  auto labels = l10n::buildVideoOverlayLabels(*texts, l10n::VideoOverlayLabelContext::ofSystem());
  auto jobText = l10n::buildVideoExportJobText(*texts);
  std::optional<std::string> entryId;
  if (session_) {
    auto enqueueing = session_->enqueue(chooseFile_, std::move(labels), std::move(jobText));
    entryId = co_await std::move(enqueueing);
  } else if (day_) {
    // A day gets both choosers, the file one and the folder one, whereas a session gets just the
    // file chooser.
    auto enqueueing = day_->enqueue(chooseFile_, chooseFolder_, std::move(labels), std::move(jobText));
    entryId = co_await std::move(enqueueing);
  }
  // Without an entry id the dialog stays open, so the driver can read the notes and try again.
  if (*alive && entryId) accept();
}

// `surface` goes to the log alone and tells from where the explanation was opened. The dialog
// deletes itself on closing, so the returned pointer must not be kept beyond that.
QDialog* showDesktopFastExportExplanation(QWidget* context, const std::string& surface) {
  videoExportLog().debug("Fast export explanation opened.", {{"surface", surface}});
  const auto texts = l10n::appLocalizationsOrSystem(context);
  const auto& t = *texts;
  auto* dialog = new QDialog(context);
  dialog->setObjectName(QStringLiteral("desktop-fast-export-explanation"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setLayoutDirection(t.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  dialog->setWindowTitle(exportText(t.desktopFastExportTitle()));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->addWidget(exportTextLabel(exportText(t.desktopFastExportTitle()), DesktopTextRole::titleLarge));
  auto* text = exportTextLabel(exportText(t.desktopFastExportExplanation()), DesktopTextRole::bodyMedium);
  text->setMaximumWidth(420);
  column->addWidget(text);
  auto* close = new QPushButton(exportText(t.close()));
  close->setObjectName(QStringLiteral("desktop-fast-export-close"));
  close->setFlat(true);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(close);
  column->addLayout(row);
  // `open` shows the dialog window-modal and returns at once, unlike `exec`, which would run a
  // nested event loop.
  dialog->open();
  return dialog;
}

// Returns while the dialog is still open, so the caller can connect to it or replace its choosers.
// `context` is the parent: it owns the dialog and is where the texts' language is looked up. After
// closing, the pointer is no longer valid.
DesktopVideoExportDialog* showDesktopVideoExportDialog(QWidget* context, std::shared_ptr<DesktopVideoExport> videoExport,
                                                       SessionRecordingSummary session,
                                                       DesktopExportLayoutSnapshotFn layoutSnapshot) {
  auto* dialog = new DesktopVideoExportDialog(std::move(videoExport), std::move(session), std::move(layoutSnapshot),
                                              context);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

// Picks the day constructor by passing a list of sessions; lifetime and return are the same as for
// a single session.
DesktopVideoExportDialog* showDesktopDayVideoExportDialog(QWidget* context,
                                                          std::shared_ptr<DesktopVideoExport> videoExport,
                                                          std::vector<SessionRecordingSummary> daySessions) {
  auto* dialog = new DesktopVideoExportDialog(std::move(videoExport), std::move(daySessions), context);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

}  // namespace quorvane::desktop
