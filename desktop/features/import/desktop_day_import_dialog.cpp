/*
 * Shows the day import as a modal dialog and runs the steps around it, from the choice of the
 * source to the clean-up after closing. The importer owns the plan, and the dialog only draws it:
 * edits go to the importer, whose changed signal brings them back as a redraw. A change of the
 * plan rebuilds the whole content, while mere progress swaps just the progress widgets.
 * importDesktopDayVideos starts the scan before it creates the dialog, so the first drawing
 * already finds a day. The coroutines check their guarded pointers after each wait, since the
 * dialog or the importer may be gone by then.
 */
#include "desktop/features/import/desktop_day_import_dialog.h"

#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "core/platform/logging/app_log.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/features/import/desktop_import_controls.h"
#include "desktop/features/import/desktop_import_dialogs.h"
#include "desktop/features/import/desktop_import_texts.h"
#include "desktop/features/import/desktop_match_picker_dialog.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_dialog_fit.h"
#include "desktop/widgets/desktop_layout_clearing.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

using namespace session_video;
using Entry = SessionVideoBatchEntry;

const AppLogger& dayDialogLog() { return AppLog::of("desktop.import"); }

// Builds an object name for one session's widget: "desktop-day-import-row-" and the id "s1" give
// "desktop-day-import-row-s1".
QString idKey(const char* prefix, const std::string& id) {
  return QString::fromLatin1(prefix) + QString::fromStdString(id);
}

QFrame* dayDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().outline)));
  return line;
}

// A session with nothing but a phone recording does not count as linked here unless the scan
// marked its footage as linked.
bool alreadyLinked(const Entry& entry) {
  return entry.linkedVideo == SessionLinkedVideo::imported || entry.footageAlreadyLinked;
}

// Where each of `some` stands in `all` (the picker preselects by position).
template <typename Match>
std::vector<int> indicesOf(const std::vector<Match>& all, const std::vector<Match>& some) {
  // Found by equality, so a match that is missing from the full list is left out. With A, B and C
  // in the full list, the choice C, A gives 2, 0.
  std::vector<int> indices;
  for (const auto& match : some) {
    const auto found = std::find(all.begin(), all.end(), match);
    if (found != all.end()) indices.push_back(static_cast<int>(found - all.begin()));
  }
  return indices;
}

}  // namespace

// Both services are held as guarded pointers, because the import can outlive this dialog and the
// dialog must notice when a service goes away.
DesktopDayImportDialog::DesktopDayImportDialog(QPointer<DesktopFootageImportCoordinator> importer,
                                               QPointer<DesktopImportedVideoAutoSync> autoSync, QWidget* parent)
    : QDialog(parent), importer_(std::move(importer)), autoSync_(std::move(autoSync)) {
  setObjectName(QStringLiteral("desktop-day-import-dialog"));
  setWindowModality(Qt::WindowModal);
  const auto texts = l10n::appLocalizationsOrSystem(parent ? parent : this);
  const auto& colors = desktopTheme().colors();
  setWindowTitle(importText(texts->sessionImportVideosAction()));
  // Takes the parent's screen so the limits fit the monitor on which the dialog opens. Without any
  // screen a size of 1280 by 800 is assumed, which gives a width of 640 and a plan at most 560
  // high.
  QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  const QSize screenSize = screen ? screen->availableGeometry().size() : QSize(1280, 800);
  setFixedWidth(std::min(screenSize.width(), 640));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  column->addWidget(importLabel(importText(texts->sessionImportVideosAction()), DesktopTextRole::titleLarge, colors.text, this));
  // The plan grows as it arrives; the dialog grows with it (fitDesktopDialog after every redraw).
  auto* scroll = new DesktopFittingScrollArea(this);
  scroll->setMaximumHeight(static_cast<int>(0.7 * screenSize.height()));
  auto* body = new QWidget(scroll);
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(0, 0, 8, 0);
  content_->setSpacing(0);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  buttons_ = new QHBoxLayout();
  buttons_->setSpacing(8);
  column->addLayout(buttons_);
  // The dialog is the context object of both connections, so they end with it and no redraw
  // reaches a destroyed dialog.
  if (importer_) connect(importer_.data(), &DesktopFootageImportCoordinator::changed, this, [this] { onImporterChanged(); });
  if (autoSync_) connect(autoSync_.data(), &DesktopImportedVideoAutoSync::changed, this, [this] { redraw(); });
  redraw();
}

// Collects what the layout depends on apart from the sync state, which redraws through its own
// signal. Progress is left out on purpose: including it would rebuild every row on each report.
// The queue position is filled in only while the job waits, so 0 is not mistaken for a place in
// the queue.
DesktopDayImportDialog::Drawn DesktopDayImportDialog::current() const {
  Drawn now;
  if (!importer_) return now;
  now.dayRevision = importer_->dayRevision();
  now.cancelRequested = importer_->dayCancelRequested();
  now.canStart = importer_->canStartDay();
  if (importer_->dayQueued()) now.queuePosition = importer_->dayQueuePosition();
  return now;
}

// The importer has one signal for everything, so the comparison decides here between a full
// rebuild and new progress widgets.
void DesktopDayImportDialog::onImporterChanged() {
  if (current() != drawn_) {
    redraw();
  } else {
    refreshProgress();
  }
}

// Builds everything anew from the importer's state; nothing the member chose may live in the
// widgets alone. Ticks and picks are in the plan, and the location is in mode_.
void DesktopDayImportDialog::redraw() {
  drawn_ = current();
  ++redraws_;
  // This can run inside a signal of a widget in these layouts: ticking a session changes the plan,
  // which redraws before the checkbox has finished its own signal. The old widgets must therefore
  // outlive this call.
  clearLayoutLater(content_);
  clearLayoutLater(buttons_);
  // The old holders go away with the cleared content. The pointers are reset here and set again by
  // status() and outcome() if the new drawing has progress to show.
  statusProgress_ = nullptr;
  rowProgress_ = nullptr;
  // After clearDay there is nothing left to draw, and the dialog stays empty until it is closed.
  if (!importer_ || !importer_->day()) return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  const SessionVideoBatchState& day = *importer_->day();
  auto* holder = new QWidget(this);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(status());
  // The list of cut-short clips belongs to a finished scan, so it is not shown while one is still
  // loading.
  if (day.status != SessionVideoBatchStatus::loadingMatches) {
    if (auto* cut = cutShortClipsNotice(importer_->dayCutShortClips(), QStringLiteral("desktop-day-import-cut-short"),
                                        holder)) {
      column->addSpacing(8);
      column->addWidget(cut);
    }
  }
  // Speaks only of the status. A job that waits in the queue leaves the status as it was, which is
  // why the rows also look at the scan and the job before they become editable.
  const bool canStart = day.status != SessionVideoBatchStatus::loadingMatches &&
                        day.status != SessionVideoBatchStatus::downloading;
  // The choice between copying and using files in place makes sense for a folder only, and only if
  // something would be imported.
  if (canStart && !day.pendingImports().empty() && importer_->daySource() == DesktopImportSource::folder) {
    column->addSpacing(12);
    column->addWidget(importLabel(importText(texts->desktopDayImportLocationTitle()), DesktopTextRole::titleSmall,
                                  colors.text, holder));
    // The widget is built again with every redraw, so the choice is written to mode_ at once and
    // handed back in from there.
    column->addWidget(new DesktopVideoLocationChoice(
        mode_, [this](DesktopVideoImportMode mode) { mode_ = mode; }, holder));
  }
  if (day.status != SessionVideoBatchStatus::loadingMatches && !day.entries.empty()) {
    column->addSpacing(8);
    column->addWidget(dayDivider(holder));
    // Follows the importer's own condition for edits. Without it the controls would look usable
    // while the importer ignores them.
    const bool editable = canStart && !importer_->dayScanning() && !importer_->dayJobExists();
    for (std::size_t i = 0; i < day.entries.size(); ++i) {
      if (i > 0) column->addWidget(dayDivider(holder));
      column->addWidget(row(day.entries[i], static_cast<int>(i + 1), editable));
    }
  }
  content_->addWidget(holder);
  content_->addStretch(1);
  // Shown at once, not on the layout's later turn: the dialog is measured with them, and no frame paints it
  // without its plan or its buttons.
  holder->show();
  addButtons();
  fitDesktopDialog(*this);
}

// Names the file being copied, with its number and the total. It returns nothing outside a running
// import or for an entry without files.
std::optional<std::string> DesktopDayImportDialog::currentFileLine(
    const std::optional<VideoImportProgress>& progress) const {
  const SessionVideoBatchState& day = *importer_->day();
  if (day.status != SessionVideoBatchStatus::downloading || !day.currentSessionId) return std::nullopt;
  const auto entry = std::find_if(day.entries.begin(), day.entries.end(),
                                  [&](const Entry& e) { return e.session.id == *day.currentSessionId; });
  if (entry == day.entries.end()) return std::nullopt;
  const auto names = dayEntryFileNames(*entry);
  if (names.empty()) return std::nullopt;
  // The import counts the files it copies; before its first report the first of the entry's files is meant.
  const std::int64_t total =
      progress && progress->fileCount > 0 ? progress->fileCount : static_cast<std::int64_t>(names.size());
  // Kept between 1 and the total, so a report that still says 0 shows the first file. The total is
  // at least 1, because an entry without names has returned above.
  const std::int64_t index = std::clamp<std::int64_t>(progress ? progress->fileIndex : 1, 1, total);
  // The reported count may be larger than the list of names. With 3 names and a report of file 5
  // of 5, the line keeps "5 of 5" and shows the third name.
  const auto& name = names[static_cast<std::size_t>(std::min<std::int64_t>(index, names.size()) - 1)];
  const auto texts = l10n::appLocalizationsOrSystem(this);
  // In right-to-left text the Latin file name is isolated, so the line reads (and aligns) as the language does.
  return texts->desktopImportFileProgress(texts->isRightToLeft() ? firstStrongIsolate(name) : name, index, total);
}

// Replaces the contents of the two progress holders and leaves the rest of the dialog as it is, so
// scroll position, focus and open controls survive the frequent reports.
void DesktopDayImportDialog::refreshProgress() {
  if (!importer_ || !importer_->day()) return;
  const auto& day = *importer_->day();
  // A replacement of another height (the copied bytes' line comes with the first total) fits the dialog again.
  bool resized = false;
  // Swaps the only content of a holder and notes whether its height changed. A missing holder is
  // skipped, but the new widget has then been created already, so the callers test the holder
  // first.
  const auto replaceIn = [&resized](QWidget* place, QWidget* with) {
    if (!place) return;
    const int before = place->sizeHint().height();
    clearLayoutLater(place->layout());
    place->layout()->addWidget(with);
    with->show();
    // Recalculates the layout now; the size hint read next would otherwise still be the old one.
    place->layout()->activate();
    if (place->sizeHint().height() != before) resized = true;
  };
  if (statusProgress_) {
    // While importing, the progress is that of the current session; in the other states it is the
    // scan's. Between two sessions there may be no current one, and the line is then drawn without
    // numbers.
    const auto progress = day.status == SessionVideoBatchStatus::downloading
                              ? (day.currentSessionId ? importer_->progressFor(*day.currentSessionId) : std::nullopt)
                              : importer_->dayScanProgress();
    replaceIn(statusProgress_,
              new DesktopImportProgress(progress, importer_->daySource(), this, currentFileLine(progress)));
  }
  if (rowProgress_ && day.currentSessionId) {
    const auto progress = importer_->progressFor(*day.currentSessionId);
    const auto texts = l10n::appLocalizationsOrSystem(this);
    replaceIn(rowProgress_,
              workingLine(progress ? progress->fraction() : std::nullopt,
                          importText(desktopImportStageLabel(*texts, progress ? progress->stage : VideoImportStage::idle,
                                                             importer_->daySource())),
                          rowProgress_));
  }
  if (resized) fitDesktopDialog(*this);
}

// Builds the headline above the rows, and for a scan or a running import also the progress holder
// that refreshProgress fills later. It needs a day, which redraw has checked.
QWidget* DesktopDayImportDialog::status() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  const SessionVideoBatchState& day = *importer_->day();
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("desktop-day-import-status"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // Returns the label so that a caller can give it an object name; without a valid colour it uses
  // the normal text colour.
  const auto headline = [&](const std::string& text, const QColor& color = {}) {
    auto* label = importLabel(importText(text), DesktopTextRole::titleMedium, color.isValid() ? color : colors.text, box);
    label->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 600));
    column->addWidget(label);
    return label;
  };
  // The outer widget stays and keeps its object name, while refreshProgress exchanges only what is
  // inside it.
  const auto progressHolder = [&](std::optional<VideoImportProgress> progress, const char* key) {
    statusProgress_ = new QWidget(box);
    statusProgress_->setObjectName(QString::fromLatin1(key));
    auto* layout = new QVBoxLayout(statusProgress_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopImportProgress(progress, importer_->daySource(), this, currentFileLine(progress)));
    column->addWidget(statusProgress_);
  };
  // Has to come before the switch: a waiting job has not touched the day's status yet, so the
  // switch would still show the selection headline of a ready plan.
  if (importer_->dayQueued()) {
    headline(texts->desktopImportQueued(importer_->dayQueuePosition()))
        ->setObjectName(QStringLiteral("desktop-day-import-queued"));
    return box;
  }
  const bool folder = importer_->daySource() == DesktopImportSource::folder;
  switch (day.status) {
    case SessionVideoBatchStatus::idle:
    case SessionVideoBatchStatus::loadingMatches:
      progressHolder(importer_->dayScanProgress(), "desktop-day-import-scanning");
      break;
    case SessionVideoBatchStatus::ready:
      if (day.hasImportableSessions()) {
        headline(l10n::localizedVideoBatchSelection(*texts, day));
      } else if (std::all_of(day.entries.begin(), day.entries.end(), alreadyLinked)) {
        headline(std::string(texts->goProVideoImportAlreadyLinked()));
      } else {
        headline(std::string(folder ? texts->folderVideoImportNoEligibleMatches()
                                    : texts->goProVideoImportNoEligibleMatches()));
      }
      break;
    case SessionVideoBatchStatus::downloading:
      // The counters come from runDay, which numbers sessions from 1, so the third of five reads
      // as 3 and 5.
      headline(texts->goProVideoImportBatchProgress(day.currentIndex, day.selectedTotal));
      progressHolder(day.currentSessionId ? importer_->progressFor(*day.currentSessionId) : std::nullopt,
                     "desktop-day-import-progress");
      break;
    case SessionVideoBatchStatus::complete: headline(std::string(texts->goProVideoImportComplete())); break;
    case SessionVideoBatchStatus::cancelled:
      headline(std::string(texts->goProVideoImportCancelled()));
      // The status can say cancelled while the scan or the job is still winding down. The bar
      // shows that, and its range of 0 to 0 makes it run without a percentage.
      if (importer_->dayScanning() || importer_->dayJobExists()) {
        auto* bar = new QProgressBar(box);
        bar->setObjectName(QStringLiteral("desktop-day-import-stopping"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedSize(320, 4);
        column->addWidget(bar);
      }
      break;
    case SessionVideoBatchStatus::failed:
      headline(std::string(texts->goProVideoImportFailed()));
      // A day can fail without an error of its own, when no session was imported but none of the
      // errors stopped it. The headline then stands alone and the rows tell the reasons.
      if (const auto error = importer_->dayError()) {
        column->addWidget(importLabel(importText(desktopImportErrorMessage(*texts, *error)), DesktopTextRole::bodyMedium,
                                      colors.error, box));
      }
      break;
  }
  return box;
}

// Shows a ring for a known fraction and a busy indicator otherwise, both 14 wide, so the text does
// not jump when the first fraction arrives.
QWidget* DesktopDayImportDialog::workingLine(std::optional<double> fraction, const QString& text, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (fraction) {
    row->addWidget(new DesktopImportProgressRing(*fraction, 14, line));
  } else {
    row->addWidget(new DesktopBusyIndicator(14, line));
  }
  row->addWidget(importLabel(text, DesktopTextRole::bodySmall, desktopTheme().colors().mutedText, line), 1);
  return line;
}

// The result line of one session. For a session being imported it also sets rowProgress_; runDay
// works on one session at a time, so one pointer is enough.
QWidget* DesktopDayImportDialog::outcome(const Entry& entry, QWidget* parent) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  const DesktopImportSource source = importer_->daySource();
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  switch (entry.result) {
    case SessionVideoBatchEntryResult::imported: {
      column->addWidget(importLabel(importText(texts->goProVideoImportComplete()), DesktopTextRole::bodySmall,
                                    colors.primary, box));
      // The sync follows the import on its own, so an imported session may have no sync status yet
      // or at all. Then only the line about the finished import is shown.
      const auto sync = autoSync_ ? autoSync_->statusFor(entry.session.id) : std::nullopt;
      if (!sync) break;
      if (sync->phase != DesktopImportedVideoSyncPhase::done) {
        column->addWidget(workingLine(std::nullopt, importText(texts->videoImportAutoSyncing()), box));
      } else if (sync->result && sync->result->searched) {
        if (!sync->result->appliedSource) {
          column->addWidget(importLabel(importText(texts->videoSyncAutoNotFound()), DesktopTextRole::bodySmall,
                                        colors.mutedText, box));
        } else {
          column->addWidget(importLabel(importText(texts->videoSyncAutoDetected()), DesktopTextRole::bodySmall,
                                        isEstimatedSyncSource(*sync->result->appliedSource) ? colors.tertiary
                                                                                            : colors.primary,
                                        box));
        }
      }
      break;
    }
    case SessionVideoBatchEntryResult::failed: {
      // An unclassified failure has no stored error and falls back to the general text.
      const auto error = importer_->dayErrorFor(entry.session.id);
      column->addWidget(importLabel(importText(error ? desktopImportErrorMessage(*texts, *error)
                                                     : std::string(texts->goProVideoImportFailed())),
                                    DesktopTextRole::bodySmall, colors.error, box));
      break;
    }
    case SessionVideoBatchEntryResult::importing: {
      // The holder is kept in a member so that refreshProgress can renew the working line without
      // a redraw of all rows.
      rowProgress_ = new QWidget(box);
      rowProgress_->setObjectName(idKey("desktop-day-import-working-", entry.session.id));
      auto* layout = new QVBoxLayout(rowProgress_);
      layout->setContentsMargins(0, 0, 0, 0);
      const auto progress = importer_->progressFor(entry.session.id);
      layout->addWidget(workingLine(progress ? progress->fraction() : std::nullopt,
                                    importText(desktopImportStageLabel(
                                        *texts, progress ? progress->stage : VideoImportStage::idle, source)),
                                    rowProgress_));
      column->addWidget(rowProgress_);
      break;
    }
    case SessionVideoBatchEntryResult::pending:
    // Reached for sessions that are not open in row(), such as one whose footage is linked already
    // or one that got no candidate.
    case SessionVideoBatchEntryResult::skipped:
      column->addWidget(importLabel(
          importText(alreadyLinked(entry) ? texts->goProVideoImportAlreadyLinked()
                                          : (source == DesktopImportSource::folder ? texts->videoImportNoMatch()
                                                                                   : texts->goProVideoImportNoMatch())),
          DesktopTextRole::bodySmall, colors.mutedText, box));
      break;
  }
  return box;
}

// Lays out one session: the tick box, the header with its number, time and car, the chosen files,
// and the button to pick others. The number is the position in the plan, counted from 1.
QWidget* DesktopDayImportDialog::row(const Entry& entry, int order, bool editable) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  const std::string& id = entry.session.id;
  const std::string& locale = texts->localeName();
  auto* box = new QWidget(this);
  box->setObjectName(idKey("desktop-day-import-row-", id));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(8);
  // A failed session stays open like a pending one, so the member can choose other files and try
  // it again. Imported, running and skipped sessions show their outcome instead.
  const bool open = entry.isEligible() && (entry.result == SessionVideoBatchEntryResult::pending ||
                                           entry.result == SessionVideoBatchEntryResult::failed);
  // The fixed width is kept even without a tick box, so the texts of all rows start at the same
  // place.
  auto* slot = new QWidget(box);
  slot->setFixedWidth(40);
  auto* slotLayout = new QVBoxLayout(slot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  if (open && (entry.hasMatch() || entry.hasAudioMatch())) {
    auto* check = new QCheckBox(slot);
    check->setObjectName(idKey("desktop-day-import-check-", id));
    // Set before the signal is connected; otherwise drawing the row would count as an edit and
    // cause the next redraw.
    check->setChecked(entry.willImport());
    check->setEnabled(editable);
    // The id is copied into the handler. The entry belongs to the plan, and the edit made here
    // replaces that plan.
    connect(check, &QCheckBox::toggled, this, [importer = importer_, id](bool checked) {
      if (importer) importer->setDaySessionChecked(id, checked);
    });
    slotLayout->addWidget(check, 0, Qt::AlignTop);
  }
  slotLayout->addStretch(1);
  row->addWidget(slot);
  auto* text = new QVBoxLayout();
  text->setSpacing(4);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* label = importLabel(importText(texts->dayCoachSessionLabel(order)), DesktopTextRole::bodyMedium, colors.text, box);
  label->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, 700));
  label->setWordWrap(false);
  header->addWidget(label);
  auto* time = importLabel(importText(l10n::formatSessionHistoryTime(entry.session.startedAt)), DesktopTextRole::bodyMedium,
                           colors.text, box);
  time->setFont(importMonoFont(13, 700));
  time->setWordWrap(false);
  header->addWidget(time);
  auto* car = importLabel(importText(l10n::sessionCarLabel(*texts, entry.session.carId, entry.session.carName)),
                          DesktopTextRole::bodyMedium, colors.text, box);
  car->setObjectName(idKey("desktop-day-import-car-", entry.session.id));
  car->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, 600));
  header->addWidget(car, 1);
  text->addLayout(header);
  if (open) {
    for (const auto& match : entry.selectedMatches) {
      // Only the first chapter's file name is shown for a recording; a match without chapters gets
      // an empty line instead of reading past the end.
      auto* name = importLabel(match.segments.empty() ? QString() : importText(match.segments.front().file.name),
                               DesktopTextRole::bodySmall, colors.mutedText, box);
      name->setFont(importMonoFont(12));
      text->addWidget(name);
      text->addWidget(importLabel(importText(desktopMatchSummary(match, *texts, locale, order)), DesktopTextRole::bodySmall,
                                  colors.mutedText, box));
    }
    // Told only if there are candidates but none was chosen and the session has no video yet.
    if (entry.selectedMatches.empty() && entry.linkedVideo == SessionLinkedVideo::none && !entry.matches.empty()) {
      text->addWidget(importLabel(importText(texts->goProVideoImportNoAutoMatch()), DesktopTextRole::bodySmall,
                                  colors.mutedText, box));
    }
    for (std::size_t i = 0; i < entry.selectedAudioMatches.size(); ++i) {
      const auto& audio = entry.selectedAudioMatches[i];
      auto* line = importLabel(importText(desktopAudioMatchName(*texts, audio) + " · " +
                                          l10n::localizedAudioImportCoverage(*texts, audio)),
                               DesktopTextRole::bodySmall, colors.mutedText, box);
      // The position is added to the name because a session can have several sound files: for "s1"
      // they end in "s1-0", "s1-1" and so on.
      line->setObjectName(idKey("desktop-day-import-audio-", id) + QStringLiteral("-%1").arg(i));
      text->addWidget(line);
    }
    // Asked with the current selection, so the hint follows the member's picks. It takes the place
    // of the general hint that the video is added to linked footage, because here unavailable
    // footage is repaired or replaced.
    const auto recovery = importer_->dayFootageRecovery(id, entry.selectedMatches);
    if (recovery) {
      auto* hint = importLabel(importText(*recovery == DesktopFootageRecoveryKind::replace
                                              ? texts->desktopDayImportReplacesUnavailableHint()
                                              : texts->desktopDayImportRelinksUnavailableHint()),
                               DesktopTextRole::bodySmall, colors.mutedText, box);
      hint->setObjectName(QStringLiteral("desktop-day-import-%1-%2")
                              .arg(QString::fromLatin1(desktopFootageRecoveryKindName(*recovery)).section(u'.', -1),
                                   QString::fromStdString(id)));
      text->addWidget(hint);
    } else if (entry.linkedVideo != SessionLinkedVideo::none) {
      text->addWidget(importLabel(importText(texts->videoImportAlreadyLinkedAddHint()), DesktopTextRole::bodySmall,
                                  colors.mutedText, box));
    }
    // An open row that failed shows its error below the files, so the reason and the way to retry
    // stand together.
    if (entry.result == SessionVideoBatchEntryResult::failed) text->addWidget(outcome(entry, box));
  } else {
    text->addWidget(outcome(entry, box));
  }
  row->addLayout(text, 1);
  if (open) {
    const bool hasChoice = entry.hasMatch() || entry.hasAudioMatch();
    // With a choice made, the button offers to change it. Without one it names what can be chosen:
    // sound files if the session has no video candidates, otherwise a video.
    const std::string_view label = hasChoice            ? texts->dayImportChange()
                                   : entry.matches.empty() ? texts->folderAudioImportChoose()
                                                           : texts->goProVideoImportChooseVideo();
    auto* pickButton = new QPushButton(importText(label), box);
    pickButton->setObjectName(idKey("desktop-day-import-pick-", id));
    pickButton->setEnabled(editable);
    // The entry is captured by value, as the plan may be replaced before the click. The task
    // object ends with the handler, but a QCoro coroutine runs on without it, which is why pick()
    // guards itself.
    connect(pickButton, &QPushButton::clicked, this, [this, entry] { auto picking = pick(entry); });
    row->addWidget(pickButton, 0, Qt::AlignTop);
  }
  return box;
}

// Which buttons exist, their labels and whether they are enabled is decided by
// desktopDayImportButtons from the state alone. This method only creates them and connects each
// action.
void DesktopDayImportDialog::addButtons() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const SessionVideoBatchState& day = *importer_->day();
  const auto buttons = desktopDayImportButtons(
      *texts, {.dayQueued = importer_->dayQueued(),
               .status = day.status,
               .cancelRequested = importer_->dayCancelRequested(),
               .scanning = importer_->dayScanning(),
               .jobExists = importer_->dayJobExists(),
               .pendingImports = static_cast<std::int64_t>(day.pendingImports().size()),
               .pendingVideoCount = day.pendingVideoCount()});
  buttons_->addStretch(1);
  for (const auto& spec : buttons) {
    auto* button = new QPushButton(importText(spec.label), this);
    button->setObjectName(QString::fromStdString(spec.key));
    button->setEnabled(spec.enabled);
    switch (spec.action) {
      case DesktopDayImportAction::cancelDay:
        button->setFlat(true);
        // Leaves the dialog open: the importer's answer to the cancel arrives as a change and is
        // drawn like any other.
        connect(button, &QPushButton::clicked, this, [importer = importer_] {
          if (importer) importer->cancelDay();
        });
        break;
      case DesktopDayImportAction::background:
        // Only closes the dialog. The job belongs to the importer and runs on, and the clearDay
        // that follows the closing does nothing while that job exists.
        connect(button, &QPushButton::clicked, this, [this] {
          if (importer_ && importer_->day() && importer_->day()->status == SessionVideoBatchStatus::downloading) {
            dayDialogLog().info("Day import sent to the background.",
                                {{"position", importer_->day()->currentIndex}, {"of", importer_->day()->selectedTotal}});
          }
          accept();
        });
        break;
      case DesktopDayImportAction::close:
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, &QDialog::reject);
        break;
      case DesktopDayImportAction::start:
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, [this] { auto starting = startDay(); });
        break;
      case DesktopDayImportAction::done:
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, &QDialog::accept);
        break;
    }
    buttons_->addWidget(button);
    // Shown at once for the same reason as the content: the dialog is measured right after this.
    button->show();
  }
}

// Asks about replacing footage if needed, then queues the import and waits for it. Closing the
// dialog meanwhile does not stop the import, and nothing after the last wait touches the dialog.
QCoro::Task<void> DesktopDayImportDialog::startDay() {
  QPointer<DesktopDayImportDialog> self(this);
  if (!importer_) co_return;
  bool replace = false;
  // The question is asked only if a ticked session would really replace unavailable footage. A
  // dismissed question ends the start; a "no" goes on without replacing.
  if (importer_->dayOffersReplacement()) {
    auto asking = confirmReplaceMissingFootage(QPointer<QWidget>(this));
    const std::optional<bool> answer = co_await std::move(asking);
    // The order of the checks matters: importer_ is a member, so self has to be tested before it
    // is read.
    if (!answer || !self || !importer_) co_return;
    replace = *answer;
  }
  // The camera has no location choice, so a mode left from drawing a folder plan is not passed on.
  const DesktopVideoImportMode mode =
      importer_->daySource() == DesktopImportSource::folder ? mode_ : DesktopVideoImportMode::copyToQuorvane;
  DesktopFootageImportCoordinator::DayImported onImported;
  if (autoSync_) {
    // Captures the sync and not the dialog, so sessions are still handed on after the dialog was
    // sent away. If the sync itself is gone, the session is imported without it.
    onImported = [sync = autoSync_](SessionRecordingSummary session, std::set<std::string> groupsBefore,
                                    std::vector<std::string> clipNames) {
      if (sync) sync->enqueue(std::move(session), std::move(groupsBefore), std::move(clipNames));
    };
  }
  // From here on the progress takes the plan's place within the same frame: a dialog shrunk to it would leave
  // the plan's lower part on the screen under it until the window beneath repaints.
  keepDesktopDialogHeight(*this);
  auto importing = importer_->importDay(mode, std::move(onImported), replace);
  co_await std::move(importing);
}

// Works on its own copy of the entry, because redraws and edits can replace the plan while the
// picker is open.
QCoro::Task<void> DesktopDayImportDialog::pick(Entry entry) {
  QPointer<DesktopDayImportDialog> self(this);
  if (!importer_) co_return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  DesktopMatchPickerInputs inputs;
  inputs.matches = entry.matches;
  inputs.session = entry.session;
  inputs.audioMatches = entry.audioMatches;
  // The picker marks its preselection by position in the candidate lists, so the chosen matches
  // are translated first.
  inputs.initialMatches = indicesOf(entry.matches, entry.selectedMatches);
  inputs.initialAudioMatches = indicesOf(entry.audioMatches, entry.selectedAudioMatches);
  // The location is chosen once for the whole day in this dialog, not for each session.
  inputs.offerLocation = false;
  inputs.cutShortClips = importer_->dayCutShortClips();
  // Loads the preview through the importer and returns no picture if the importer has gone in the
  // meantime.
  inputs.loadPosterFrame = [importer = importer_](VideoImportMatch match) -> QCoro::Task<PosterFrameBytes> {
    if (!importer) co_return std::nullopt;
    auto loading = importer->posterFrameFor(std::nullopt, std::move(match));
    co_return co_await std::move(loading);
  };
  inputs.confirmLabel = importText(entry.matches.empty() ? texts->folderAudioImportChoose()
                                                         : texts->goProVideoImportChooseVideo());
  auto picking = showDesktopMatchPickerDialog(QPointer<QWidget>(this), std::move(inputs));
  const std::optional<DesktopVideoImportChoice> choice = co_await std::move(picking);
  if (!choice || !self || !importer_) co_return;
  const std::string& id = entry.session.id;
  // An empty video choice is passed on only if a video was chosen before; otherwise confirming
  // only a sound file would record the video as declined.
  if (!choice->matches.empty()) {
    importer_->chooseDayMatches(id, choice->matches);
  } else if (entry.hasMatch()) {
    importer_->clearDayMatch(id);
  }
  // Passed on even if empty, since that is how the member removes the chosen sound files. Without
  // sound candidates there was nothing to decide.
  if (!entry.audioMatches.empty()) importer_->chooseDayAudio(id, choice->audioMatches);
}

// The whole flow: choose the source, grant the folder, scan, show the dialog, and tidy up when it
// closes. Leaving one of the first steps ends it before any day state is created.
QCoro::Task<void> importDesktopDayVideos(DesktopDayImportFlow flow) {
  if (flow.sessions.empty() || !flow.importer || !flow.context || !flow.importer->canStartDay()) co_return;
  const auto texts = l10n::appLocalizationsOrSystem(flow.context);
  auto asking = showDesktopAddMediaDialog(
      flow.context, flow.importer, {.offersFiles = false, .title = importText(texts->sessionImportVideosAction())});
  const std::optional<DesktopAddMediaChoice> choice = co_await std::move(asking);
  if (!choice || !flow.context || !flow.importer) co_return;
  // Only the folder and the camera can feed a day import; another choice ends the flow.
  DesktopImportSource source;
  if (*choice == DesktopAddMediaChoice::folder) {
    source = DesktopImportSource::folder;
  } else if (*choice == DesktopAddMediaChoice::goProUsb) {
    source = DesktopImportSource::goProUsb;
  } else {
    co_return;
  }
  if (source == DesktopImportSource::folder) {
    // The folder has to be granted before the scan, which takes its folder service from the
    // importer.
    auto choosing = flow.importer->chooseFolder(std::string(texts->desktopImportFolderPrompt()));
    const bool granted = co_await std::move(choosing);
    if (!granted || !flow.context || !flow.importer) co_return;
  }
  // Sorted oldest first by the real instant, on a copy of the caller's list. The stable sort keeps
  // sessions with the same start in the order given.
  std::vector<SessionRecordingSummary> sessions = flow.sessions;
  std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
    return a.instantOf(a.startedAt).microsecondsSinceEpoch() < b.instantOf(b.startedAt).microsecondsSinceEpoch();
  });
  // Asked again although canStartDay was checked at the start, because another import may have
  // taken the source while the member was choosing.
  if (!flow.importer->canScanDay(source)) {
    dayDialogLog().info("Day import not started; its source is busy.", {{"source", desktopImportSourceName(source)}});
    if (flow.showMessage) flow.showMessage(importText(texts->desktopImportBusyElsewhere()));
    co_return;
  }
  // Started before the dialog is built. The coroutine runs up to its first wait at once, so the
  // day is already loading when the dialog draws itself for the first time. The task is kept in a
  // local while the dialog is open.
  auto scanning = flow.importer->scanDay(std::move(sessions), source);
  // Guarded, because the parent window owns the dialog and may delete it while this coroutine
  // waits for the closing.
  QPointer<DesktopDayImportDialog> dialog = new DesktopDayImportDialog(flow.importer, flow.autoSync, flow.context);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  // Drops a plan that was not started or is finished, and also stops a scan that is still running.
  // For an import sent to the background it does nothing.
  if (flow.importer) flow.importer->clearDay();
  if (flow.autoSync) flow.autoSync->forgetFinished();
}

}  // namespace quorvane::desktop
