/*
 * Draws the review pane of a session as one column: title, clock warnings, session figures, lap
 * trend, notes, the selected lap, footage, the analyse button and devices. There is no partial
 * update: a signal from the review model, the footage source or the section controller, or a new
 * session, makes rebuild empty the column and fill it again. Lap rows, best lap and report come
 * from the model, while notes, devices and start time come from the pane's own copy of the
 * session. Saving notes runs as a coroutine that may outlast the pane.
 */
#include "desktop/features/session_review/session_review_inspector.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <set>

#include "core/features/session/domain/lap_time_format.h"
#include "core/features/session/domain/session_recording_gaps.h"
#include "core/features/session_import/domain/stored_clock_warnings.h"
#include "desktop/widgets/signed_duration_text.h"
#include "core/features/session_import/domain/import_source_app.h"
#include "core/platform/async/settled.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/features/session_cards/session_lap_trend.h"
#include "desktop/features/session_library/desktop_session_dialogs.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_sync_status.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace session_review_inspector {
namespace {

// Stands in for a figure that is not known, so its row keeps its place in the column.
const QString kNone = QStringLiteral("—");

QString qs(const std::string& text) { return QString::fromStdString(text); }
// A view need not end in a null byte, so its length is passed along. With both overloads,
// localized texts and stored strings can be converted by the same call.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString signedSeconds(std::int64_t ms, bool rightToLeft) {
  return signedDurationText(std::chrono::milliseconds(ms), rightToLeft);
}

QWidget* field(QWidget* parent, const QString& label, const QString& value, std::optional<QColor> colour = {},
               bool monospace = true, const QString& suffix = {}) {
  DesktopInspectorField::Spec spec;
  spec.label = label;
  spec.value = value;
  spec.valueColor = colour;
  spec.monospace = monospace;
  spec.suffix = suffix;
  return new DesktopInspectorField(spec, parent);
}

QLabel* smallText(QWidget* parent, const QString& text, const QColor& colour) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // notes and device names are the user's or a file's text
  label->setWordWrap(true);
  label->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colour)));
  return label;
}

// The camera list wins over the single name as soon as it has an entry. If none of its entries has
// a name the result is empty; the single name is not used as a fallback then.
std::vector<std::string> cameraNames(const SessionRecordingSummary& session) {
  std::vector<std::string> names;
  if (!session.cameras.empty()) {
    for (const auto& camera : session.cameras) {
      if (!camera.name.empty()) names.push_back(camera.name);
    }
  } else if (session.cameraName) {
    names.push_back(*session.cameraName);
  }
  return names;
}

}  // namespace
}  // namespace session_review_inspector

using namespace session_review_inspector;

SessionReviewInspector::SessionReviewInspector(SessionReviewInspectorInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("session-review-inspector"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(12, 12, 12, 12);
  column_->setSpacing(6);
  model_ = inputs_.model;
  videoModel_ = inputs_.videoModel;
  sectionController_ = inputs_.sectionController;
  if (inputs_.model) {
    // The copy the pane draws from. A change of the model only redraws; session_ itself is
    // replaced in setSession, so edited notes or devices have to arrive that way.
    session_ = inputs_.model->session();
    connect(inputs_.model, &SessionReviewModel::changed, this, [this] { rebuild(); });
  }
  // The footage and its sync state arrive after the page built the pane; it follows them.
  if (inputs_.videoModel) connect(inputs_.videoModel, &SessionReviewSource::changed, this, [this] { rebuild(); });
  if (inputs_.sectionController) {
    connect(inputs_.sectionController, &DesktopSessionVideoSectionController::changed, this, [this] { rebuild(); });
  }
  // Last, because it needs the column, the model and the session set above. Without a model it
  // leaves the pane empty.
  rebuild();
}

// Replaces only the pane's copy. Laps, best lap and selection still come from the model during the
// rebuild that follows.
void SessionReviewInspector::setSession(SessionRecordingSummary session) {
  session_ = std::move(session);
  rebuild();
}

// Appends the footage section to the column during a rebuild, or nothing while the state of the
// footage is open. It dereferences the localizations without a check, so it must run after rebuild
// has found them. The row may be null when no lap is selected; only the coverage lines depend on
// it.
void SessionReviewInspector::addVideoBlock(const session::SessionReviewLapRow* row) {
  const auto& t = *l10n::appLocalizationsOf(this);
  const auto& colours = desktopTheme().colors();
  auto* video = qobject_cast<SessionVideoViewModel*>(videoModel_.data());
  auto* section = qobject_cast<SessionVideoSectionController*>(sectionController_.data());

  // One recording per clip group: the chapters of one camera recording count once.
  std::set<std::string> groups;
  if (video) {
    // Segments with the group ids a, a and b leave two entries, so the count below reads two
    // recordings and not three files.
    for (const auto& segment : *video->videoSegments()) groups.insert(segment.groupId);
  }
  // Listed clips are known from the links, playable footage from the section's resolution. That none is here is
  // known only once the section resolved the clips without a playable one and the footage's own load has listed
  // none; until something is known the block waits, rather than say "None" of footage still being looked for.
  const bool resolved = sectionController_ && sectionController_->footageResolved();
  const bool footageKnown = resolved && sectionController_->hasFootage();
  // Without a video view model nothing can still be loading, so the section's resolution decides
  // alone. Resolved without footage while the view model loads leaves both flags false, and the
  // block waits.
  const bool noneKnown = resolved && !footageKnown && !(video && video->isLoading());
  if (groups.empty() && !footageKnown && !noneKnown) return;

  // The header names the sync state of the footage shown.
  QLabel* status = nullptr;
  // Needs footage in the review model as well as a section of the video workspace; otherwise the
  // header has no status beside it.
  if (section && model_ && model_->hasFootage()) {
    if (const auto sync = section->syncStatus()) {
      // A running automatic sync replaces the stored status in text and colour, since that status
      // may be about to change.
      const bool running = video && video->isAutoSyncInProgress();
      status = smallText(this, running ? qs(t.videoSyncStatusInProgress()) : sessionVideoSyncStatusLabel(*sync, t),
                         running ? colours.mutedText : sessionVideoSyncStatusColor(*sync));
      // It shares the header's line with the title, so it must not wrap.
      status->setWordWrap(false);
      status->setObjectName(QStringLiteral("session-review-video-status"));
    }
  }
  column_->addWidget(new DesktopInspectorSectionHeader(qs(t.desktopSessionVideoTitle()), status, this));

  if (groups.empty()) {
    // Footage that plays but is not listed yet gets its count once it is.
    if (noneKnown) {
      column_->addWidget(field(this, qs(t.desktopSessionVideoOnThisComputer()), qs(t.desktopSessionVideoNone()),
                               colours.mutedText, false));
    }
  } else {
    auto* cameras = field(this, qs(t.cameras()),
                          qs(t.desktopSessionVideoRecordings(static_cast<std::int64_t>(groups.size()))), std::nullopt,
                          false);
    cameras->setObjectName(QStringLiteral("session-review-video-recordings"));
    column_->addWidget(cameras);
  }
  // Unknown coverage gets no line at all, which keeps it apart from a lap known to have no
  // footage.
  if (row && row->coverage != session::SessionLapFootageCoverage::unknown) {
    const auto coverage = row->coverage;
    // The last branch takes whatever is left after unknown, full, partial and split, so a newly
    // added coverage value would read as none until it gets a branch here.
    const QString text =
        coverage == session::SessionLapFootageCoverage::full      ? qs(t.desktopSessionVideoCoverageFull())
        : coverage == session::SessionLapFootageCoverage::partial ? qs(t.desktopSessionVideoCoveragePartial())
        : coverage == session::SessionLapFootageCoverage::noSingleCamera ? qs(t.desktopSessionVideoCoverageSplit())
                                                                          : qs(t.desktopSessionVideoCoverageNone());
    auto* line = field(this, qs(t.desktopSessionVideoCoverage()), text, std::nullopt, false);
    line->setObjectName(QStringLiteral("session-review-video-coverage"));
    column_->addWidget(line);
    // Why and where each camera stops, under it: an export shows one camera for the whole lap.
    if (coverage == session::SessionLapFootageCoverage::noSingleCamera && model_) {
      auto* handovers = smallText(this, QString::fromStdString(sessionLapFootageNoSingleCameraText(t, *row, *model_)),
                                  colours.mutedText);
      handovers->setObjectName(QStringLiteral("session-review-video-coverage-handovers"));
      column_->addWidget(handovers);
    }
  }
  if (video && video->hasUnsavedVideoSyncOffset()) {
    column_->addWidget(field(this, qs(t.videoSyncButton()), qs(t.desktopSessionUnsavedAlignment()),
                             kUnsavedAlignmentAmber, false));
  }
  std::vector<QWidget*> actions;
  // Makes one flat button and collects it for the row below. The callback is moved into the
  // connection and called without a check, so callers pass only callbacks that are set.
  const auto action = [&](std::string_view text, const char* key, std::function<void()> run) {
    auto* button = new QPushButton(qs(text), this);
    button->setObjectName(QString::fromLatin1(key));
    button->setFlat(true);
    connect(button, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
    actions.push_back(button);
  };
  // A button appears only when the page supplied its callback, so a page can leave out either
  // command or both.
  if (inputs_.alignClip) action(t.videoSyncButton(), "session-review-video-sync", inputs_.alignClip);
  if (inputs_.manageFootage) action(t.desktopSessionManageFootage(), "session-review-video-manage", inputs_.manageFootage);
  if (!actions.empty()) column_->addWidget(new DesktopInspectorActions(actions, this));
}

// Decides whether the device heading appears. It has to test the same names as the rows at the end
// of rebuild: a device tested here but not listed there would leave a heading with nothing under
// it. Cameras count only when they have a name.
bool SessionReviewInspector::hasDevices(const SessionRecordingSummary& session) {
  return session.gpsName || session.obdName || session.canBusName || session.heartRateName ||
         !cameraNames(session).empty();
}

// Joins what is known of car, weather, layout, import source and a possible duplicate, in that
// order. Parts are collected first and joined last, so a missing one leaves no stray separator. A
// car with the id "imported" is skipped only when the session also has an import source.
QString sessionReviewSubtitle(const l10n::AppLocalizations& t, const SessionRecordingSummary& session,
                              bool possibleDuplicate) {
  QStringList subtitle;
  // The car an import stands in for ("Imported") would say what the import part says again.
  const bool importPlaceholderCar = session.importSource && session.carId == "imported";
  if (!session.carName.empty() && !importPlaceholderCar) {
    subtitle << qs(l10n::sessionCarLabel(t, session.carId, session.carName));
  }
  if (!session.weatherCondition.empty()) subtitle << qs(l10n::localizedWeatherConditionLabel(t, session.weatherCondition));
  if (session.layoutName && !session.layoutName->empty()) subtitle << qs(*session.layoutName);
  if (session.importSource) {
    subtitle << qs(t.sessionImportedFrom(session_import::labelOf(session_import::importSourceAppFromId(*session.importSource))));
  }
  if (possibleDuplicate) subtitle << qs(t.sessionImportPossibleDuplicate());
  return subtitle.join(QStringLiteral(" · "));
}

// Fills the column from top to bottom, so the order of the blocks below is their order on screen.
// It may be called at any time, also while one of the pane's own widgets handles an event, and
// nothing made by an earlier call is used again.
void SessionReviewInspector::rebuild() {
  while (auto* item = column_->takeAt(0)) {
    // Later, not now: the rebuild may run inside an event of one of these (a press on the trend).
    if (auto* w = item->widget()) {
      // Until the event loop deletes it, the old widget is still a child of the pane; hidden, it
      // does not paint among the new rows.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands the layout item over to the caller, and deleting it does not delete its widget.
    // The stretch at the end is an item without a widget.
    delete item;
  }
  const auto* texts = l10n::appLocalizationsOf(this);
  // The footage may outlive the review model this pane was made over (a pane on its way out).
  SessionReviewModel* model = model_;
  // The old rows are already gone here, so a pane without localizations or model stays empty.
  // Everything below relies on both.
  if (!texts || !model) return;
  const auto& t = *texts;
  const auto& colours = desktopTheme().colors();
  const bool allTime = model->ownsAllTimeBest();
  // Chosen once and used for the best lap's figure, its badge and its time, so the three agree on
  // whether it is an all-time or a session best.
  const QColor bestAccent = allTime ? kAllTimeBestAccent : kSessionBestAccent;

  // Title.
  const auto started = session_.startedAt;
  // Hour and minute are padded to two digits: 9 and 5 give 09:05.
  QString title = qs(t.desktopSessionPanelTitle()) + QStringLiteral(" · ") +
                  QStringLiteral("%1:%2").arg(started.hour(), 2, 10, QLatin1Char('0')).arg(started.minute(), 2, 10, QLatin1Char('0'));
  column_->addWidget(
      new DesktopInspectorTitle(title, sessionReviewSubtitle(t, session_, inputs_.possibleDuplicate), nullptr, {}, this));
  // What the file's clock did, as the import said it: the figures below leave its gaps out.
  if (const auto warnings = session_import::clockWarningsOfIssues(session_.dataQualityIssues); !warnings.empty()) {
    // The lines get a common parent, so the notices can be found as one object and keep their own
    // tighter spacing.
    auto* notice = new QWidget(this);
    notice->setObjectName(QStringLiteral("session-review-clock-warnings"));
    auto* lines = new QVBoxLayout(notice);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    for (const auto& warning : warnings) {
      lines->addWidget(smallText(notice, QStringLiteral("• ") + qs(l10n::importWarningText(t, warning)), colours.tertiary));
    }
    column_->addWidget(notice);
  }
  column_->addWidget(new DesktopInspectorRule(this));

  // Session figures.
  const auto* best = model->bestLap();
  const auto& report = model->report();
  // Null as long as the model has no report. The figures below then fall back to the stored laps
  // where they can and to the dash where they cannot.
  const auto* insights = report ? &report->insights() : nullptr;
  column_->addWidget(field(this, qs(t.analysisBestLap()), best ? qs(formatLapDurationMs(best->durationMs)) : kNone,
                           best ? std::optional<QColor>(bestAccent) : std::nullopt, true,
                           best ? qs(t.lapNumberShort(best->number)) : QString()));
  if (best) {
    std::optional<std::int64_t> vsAllTime = insights ? insights->bestLapDeltaToAllTimeMs : std::nullopt;
    // Without the report's figure the difference is taken from the durations: a best lap of 92000
    // ms against an all-time best of 91500 ms gives 500 ms.
    if (!vsAllTime && model->allTimeBestLapDurationMs()) vsAllTime = best->durationMs - *model->allTimeBestLapDurationMs();
    if (!vsAllTime) {
      column_->addWidget(field(this, qs(t.desktopSessionVsAllTime()), kNone));
    } else if (*vsAllTime == 0) {
      // A difference of zero means the lap equals the all-time best, which is said in words and
      // not as a signed zero.
      column_->addWidget(field(this, qs(t.desktopSessionVsAllTime()), qs(t.allTimeBest()), kAllTimeBestAccent, false));
    } else {
      column_->addWidget(field(this, qs(t.desktopSessionVsAllTime()), signedSeconds(*vsAllTime, t.isRightToLeft())));
    }
  }
  std::int64_t timedLaps = 0;
  if (insights) {
    // The report's count is preferred; without a report the timed laps of the session are counted,
    // so this figure never shows the dash.
    timedLaps = insights->timedLapCount;
  } else {
    for (const auto& lap : session_.laps) timedLaps += lap.type == SessionLapType::timed ? 1 : 0;
  }
  const QString outlierNote = insights && insights->outlierLapCount > 0
                                  ? QStringLiteral("%1 %2").arg(insights->outlierLapCount).arg(qs(t.desktopSessionLapOutlierLabel()).toLower())
                                  : QString();
  column_->addWidget(field(this, qs(t.desktopSessionTimedLaps()), qs(l10n::formatLocaleCount(t.localeName(), timedLaps)),
                           std::nullopt, true, outlierNote));
  column_->addWidget(field(this, qs(t.analysisLapTableAverage()),
                           insights && insights->averageLapMs ? qs(formatLapDurationMs(*insights->averageLapMs)) : kNone));
  column_->addWidget(field(this, qs(t.analysisConsistency()),
                           insights && insights->consistencyMs
                               ? QStringLiteral("±") + qs(formatSecondsHundredths(std::chrono::milliseconds(*insights->consistencyMs)))
                               : kNone));
  // Start to stop, less the hours the recording's clock skipped: those were never driven.
  auto* onTrack = field(this, qs(t.dayInsightsTimeOnTrack()), qs(formatSessionDuration(session::sessionTimeOnTrack(session_))));
  onTrack->setObjectName(QStringLiteral("session-review-time-on-track"));
  column_->addWidget(onTrack);
  // One lap makes no trend, so the chart appears from two timed laps on.
  if (timedLaps > 1) {
    auto* trend = new SessionLapTrend(this);
    // The trend gets its own copies of the laps and does not depend on the model's rows after this
    // rebuild.
    auto rows = std::make_shared<std::vector<SessionLapTrendRow>>();
    for (const auto& row : model->rows()) rows->push_back({row.lap, row.isOutlier});
    trend->setRows(rows);
    trend->setAllTimeBest(allTime);
    trend->setSelectedLapKey(model->selectedLapKey());
    // The trend is deleted late and may outlast the model, so the callback holds a guarded pointer
    // and a press after the model is gone does nothing.
    trend->setOnSelectLap([model = QPointer<SessionReviewModel>(model)](const SessionLapSummary& lap) {
      if (model) model->selectLap(lap);
    });
    trend->setChartHeight(64);
    column_->addWidget(trend);
  }

  // Notes.
  if (session_.notes || inputs_.saveNotes) {
    // Notes without a save callback are shown without a button, and a callback without notes gives
    // the heading with an add button. With neither, the section is left out.
    QPushButton* edit = nullptr;
    if (inputs_.saveNotes) {
      edit = new QPushButton(qs(session_.notes ? t.sessionNotesEdit() : t.sessionNotesAdd()), this);
      edit->setObjectName(QStringLiteral("session-review-notes-edit"));
      edit->setFlat(true);
      connect(edit, &QPushButton::clicked, this, [this] { editNotes(); });
    }
    column_->addWidget(new DesktopInspectorSectionHeader(qs(t.sessionNotesLabel()), edit, this));
    if (session_.notes) column_->addWidget(smallText(this, qs(*session_.notes), colours.text));
  }

  // The selected lap.
  const auto* row = model->selectedRow();
  if (row) {
    const auto& lap = row->lap;
    // Only a regular lap is compared with others. The best lap is regular too: it gets the
    // difference to the previous lap but not the one to the best, which would be to itself.
    const bool regular = lap.type == SessionLapType::timed && !row->isOutlier;
    QLabel* badge = nullptr;
    if (lap.isBest) {
      badge = smallText(this, qs(allTime ? t.allTimeBest() : t.analysisBestLap()), bestAccent);
    }
    const QString heading = lap.type == SessionLapType::timed ? qs(t.liveLapNumber(lap.number))
                                                              : qs(l10n::sessionLapTypeLabel(t, lap.type));
    column_->addWidget(new DesktopInspectorSectionHeader(heading, badge, this));
    // Best comes before regular, so a best lap keeps its accent. Outliers and laps that are not
    // timed are muted.
    const QColor timeColour = lap.isBest ? bestAccent : (regular ? kOffTargetAccent : colours.mutedText);
    column_->addWidget(field(this, qs(t.analysisLapTableTime()), qs(formatLapDurationMs(lap.durationMs)), timeColour));
    if (row->isOutlier) {
      // The lap time stays visible above; this row tells why it is muted and why the comparisons
      // below are missing.
      column_->addWidget(field(this, qs(t.desktopSessionLapOutlierLabel()), qs(t.desktopSessionLapOutlierTooltip()),
                               colours.mutedText, false));
    }
    if (lap.type == SessionLapType::clockFault) {
      // Why the lap has no lap time, whole: the heading names it, this says what the clock did.
      auto* reason = smallText(this, qs(t.desktopSessionLapClockFaultBody()), colours.mutedText);
      reason->setObjectName(QStringLiteral("session-review-lap-clock-fault"));
      column_->addWidget(reason);
    }
    if (lap.hasMissedSectors()) {
      column_->addWidget(field(this, qs(t.analysisLapMissedSectorsTitle()), qs(t.analysisLapMissedSectorsBody()),
                               colours.tertiary, false));
    }
    if (regular && !lap.isBest) {
      // The dash covers a regular lap whose gap the model does not know.
      column_->addWidget(field(this, qs(t.desktopSessionVsBest()), row->gapMs ? signedSeconds(*row->gapMs, t.isRightToLeft()) : kNone));
    }
    if (regular) {
      // No previous timed lap, as for the first one, means no row and not a dash.
      if (const auto previous = model->previousTimedLap(lap)) {
        // Negative means quicker: 93200 ms after a lap of 93900 ms gives -700 ms and the accent.
        // An equal or slower lap stays uncoloured.
        const auto delta = lap.durationMs - previous->durationMs;
        column_->addWidget(field(this, qs(t.desktopSessionVsPrevious()), signedSeconds(delta, t.isRightToLeft()),
                                 delta < 0 ? std::optional<QColor>(kSessionBestAccent) : std::nullopt));
      }
    }
    if (row->sectorMicros) {
      const auto statuses = model->sectorStatusesFor(lap);
      for (std::size_t i = 0; i < row->sectorMicros->size(); ++i) {
        const auto micros = (*row->sectorMicros)[i];
        std::optional<session_video::SessionVideoSectorStatus> status;
        // A status counts only for a sector with a time above zero, and the index is checked
        // because the list of statuses may be missing or shorter than the list of times.
        if (micros && *micros > 0 && statuses && i < statuses->size()) status = (*statuses)[i];
        std::optional<QColor> colour;
        QString note;
        using S = session_video::SessionVideoSectorStatus;
        // An empty status equals none of these values, so such a sector keeps the default colour
        // and gets no note.
        if (status == S::allTimeBest) colour = kAllTimeBestAccent;
        if (status == S::sessionBest) colour = kSessionBestAccent;
        if (status == S::offTarget) colour = kOffTargetAccent;
        if (status == S::allTimeBest || status == S::sessionBest) note = qs(t.desktopSessionSectorBest());
        // Sectors are numbered from 1 on screen, so index 0 reads S1. A missing or zero time still
        // gets its row, with the dash, which keeps the numbering complete.
        column_->addWidget(field(this, QStringLiteral("S%1").arg(i + 1),
                                 micros && *micros >= 1
                                     ? qs(formatLiveShareSectorSeconds(std::chrono::microseconds(*micros)))
                                     : kNone,
                                 colour, true, note));
      }
    }
    // The unit is taken from the analysed data, so a known top speed has to wait until that data
    // is there.
    if (row->topSpeedKph && model->analysedData()) {
      column_->addWidget(field(this, qs(t.analysisTopSpeed()),
                               qs(formatSpeed(model->analysedData()->speedUnit, row->topSpeedKph) + " " +
                                  l10n::localizedSpeedUnitLabel(t, model->analysedData()->speedUnit))));
    }
  }

  // Called without a selected lap too: the footage of the session is listed either way.
  addVideoBlock(row);

  // Analyse.
  if (row && inputs_.openLap) {
    column_->addWidget(new DesktopInspectorRule(this));
    // Copied for the click handler, which runs later, when the model may have other rows.
    const auto lap = row->lap;
    auto* analyse = new QPushButton(lap.type == SessionLapType::timed ? qs(t.desktopSessionAnalyzeLapNumber(lap.number))
                                                                      : qs(t.desktopSessionAnalyzeThisLap()),
                                    this);
    analyse->setObjectName(QStringLiteral("session-review-analyze"));
    connect(analyse, &QPushButton::clicked, this, [this, lap] { inputs_.openLap(lap); });
    column_->addWidget(analyse);
  }

  // Devices, as stored.
  if (hasDevices(session_)) {
    column_->addWidget(new DesktopInspectorSectionHeader(qs(t.desktopSessionRecordedWith()), nullptr, this));
    if (session_.gpsName) {
      QString gps = qs(*session_.gpsName);
      // The nominal rate follows the name when it is stored, as in "name · 10 Hz"; without it the
      // name stands alone.
      if (session_.gpsNominalSampleRateHz) gps += QStringLiteral(" · %1 Hz").arg(*session_.gpsNominalSampleRateHz);
      column_->addWidget(field(this, qs(t.gps()), gps, std::nullopt, false));
    }
    if (session_.obdName) column_->addWidget(field(this, qs(t.obd()), qs(*session_.obdName), std::nullopt, false));
    if (session_.canBusName) {
      column_->addWidget(field(this, qs(t.desktopSessionDeviceCanBus()), qs(*session_.canBusName), std::nullopt, false));
    }
    if (session_.heartRateName) {
      column_->addWidget(field(this, qs(t.heartRate()), qs(*session_.heartRateName), std::nullopt, false));
    }
    for (const auto& name : cameraNames(session_)) column_->addWidget(field(this, qs(t.camera()), qs(name), std::nullopt, false));
  }
  // Takes the spare height so that the rows stay together at the top. It has to remain the last
  // item.
  column_->addStretch(1);
  // Shown now: the layout would show them on a queued call, and a frame painted before it would show the
  // inspector empty between the old lines and the new.
  for (int i = 0; i < column_->count(); ++i) {
    auto* w = column_->itemAt(i)->widget();
    // A new child that was never shown also counts as hidden, so isHidden alone cannot tell it
    // from one hidden on purpose. Only the latter carries the explicit attribute as well, and it
    // is left hidden.
    if (w && !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))) w->show();
  }
}

void SessionReviewInspector::editNotes() {
  if (!inputs_.saveNotes) return;
  const auto result = showDesktopSessionNotesDialog(this, session_.notes);
  // No result means the dialog was left without accepting, and the stored notes stay as they are.
  if (!result) return;
  // Empty text is saved as no notes, so clearing the text removes them and does not store an empty
  // string.
  saveNotesText(result->notes.empty() ? std::nullopt : std::optional<std::string>(result->notes));
}

// Starts the save and returns without waiting for it. A success changes nothing in the pane: the
// new text appears once setSession brings a session that contains it.
void SessionReviewInspector::saveNotesText(std::optional<std::string> notes) {
  if (!inputs_.saveNotes) return;
  // The lambda captures nothing on purpose. It is a temporary that is gone after this statement,
  // and captures would go with it, whereas parameters taken by value are kept in the coroutine's
  // frame until it ends. The pane is passed as a guarded pointer for the same reason.
  [](QPointer<SessionReviewInspector> self, std::function<QCoro::Task<void>(std::optional<std::string>)> save,
     std::optional<std::string> text, std::string sessionId,
     std::function<void(const QString&)> showMessage) -> QCoro::Task<void> {
    // An error thrown by the save ends up in the outcome and does not leave the coroutine. The
    // references are to parameters in the frame, which stay valid while it is suspended.
    auto outcome = co_await settleAction([&save, &text] { return save(text); });
    if (!outcome.failed()) co_return;
    // Recorded before the pane is looked at, so a failed save is logged even when the pane has
    // been closed. The session id was copied in and does not need the pane.
    auto recording = AppObservability::recordNonFatal(outcome.error, StackTrace{}, "session_notes_save_failed",
                                                      "desktop.session_notes", std::nullopt,
                                                      LogFields{{"sessionId", sessionId}});
    co_await std::move(recording);
    // The pane may have been destroyed during either wait, so it is checked only now, right before
    // the localizations are looked up through it.
    if (!self || !showMessage) co_return;
    if (const auto* texts = l10n::appLocalizationsOf(self)) showMessage(qs(texts->sessionDetailsSaveFailed()));
  }(QPointer<SessionReviewInspector>(this), inputs_.saveNotes, std::move(notes), session_.id, inputs_.showMessage);
}

}  // namespace quorvane::desktop
