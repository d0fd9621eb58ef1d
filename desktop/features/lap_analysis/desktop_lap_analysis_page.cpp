/*
 * Holds the lap analysis page together: a playback clock, an optional view model, a video band, a
 * map, charts and two copies of the inspector. Clock changes move the map's cars. View model
 * changes run onViewModelChanged, which refreshes the band, then the inspector, then the content.
 * User actions go to the view model, or into page state that is written to the layout store when
 * there is one. The view model, store, band and map panel may be absent, so each use tests for
 * them. Callbacks handed out hold guarded pointers where they may outlive the page or the view
 * model.
 */
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"

#include <QBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/features/playback/presentation/session_playback_controller.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/lap_analysis/lap_analysis_charts_area.h"
#include "desktop/features/lap_analysis/lap_analysis_header.h"
#include "desktop/features/lap_analysis/lap_analysis_inspector.h"
#include "desktop/features/lap_analysis/lap_analysis_page_layout.h"
#include "desktop/features/lap_analysis/map/lap_analysis_map_panel.h"
#include "desktop/features/track_map/desktop_track_map.h"
#include "desktop/shell/desktop_pane_splitter.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workbench.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_layout_clearing.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/labels/video_overlay_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace desktop_lap_analysis_page {

using lap_analysis::ComparisonLap;
using lap_analysis::ComparisonLapOrigin;

// The length is passed along with the pointer, so the view need not end in a null character.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const AppLogger& pageLog() { return AppLog::of("desktop.lap_analysis"); }

// Text of nothing but whitespace gives an empty string. Once a first character is found, the
// search for the last one cannot fail: for " Ann " first is 1 and last is 3, so three characters
// are kept.
std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace desktop_lap_analysis_page

using namespace desktop_lap_analysis_page;

// Puts the analysed lap first, then the base lap, then the remaining drawn laps in the order
// given. Neither of the two leaders is added unless it is among the drawn laps, so the result can
// start with the base lap or be empty. The map code reads the first entry's colour as the analysed
// lap's, so this order matters beyond the looks of the list.
std::vector<ComparisonLap> orderLapAnalysisDrawnLaps(const ComparisonLap& analysed, const std::optional<ComparisonLap>& base,
                                                     const std::vector<ComparisonLap>& drawn) {
  std::vector<ComparisonLap> ordered;
  const auto isDrawn = [&drawn](const ComparisonLap& lap) {
    return std::any_of(drawn.begin(), drawn.end(), [&](const ComparisonLap& d) { return d.isSameAs(lap); });
  };
  if (isDrawn(analysed)) ordered.push_back(analysed);
  // A base lap that is the analysed lap itself is already in the list and must not appear twice.
  if (base && !base->isSameAs(analysed) && isDrawn(*base)) ordered.push_back(*base);
  for (const auto& lap : drawn) {
    // Both leaders were placed above, so they are skipped here. Duplicates among the other laps
    // are not removed.
    if (lap.isSameAs(analysed) || lap.isSameAs(base)) continue;
    ordered.push_back(lap);
  }
  return ordered;
}

// Tells where a lap comes from: nothing for this session's own laps, a title for optimal laps, and
// for laps of other sessions the date, with the owner's name before it when there is a real one.
std::optional<QString> lapAnalysisSourceLabel(const ComparisonLap& lap, const l10n::AppLocalizations& t) {
  switch (lap.origin()) {
    case ComparisonLapOrigin::thisSession: return std::nullopt;
    case ComparisonLapOrigin::optimalLap: return qtext(t.analysisOptimalLap());
    case ComparisonLapOrigin::optimalLapToday: return qtext(t.analysisOptimalLapToday());
    case ComparisonLapOrigin::videoOptimalToday: return qtext(t.videoOptimalUnitTitle());
    case ComparisonLapOrigin::ownSession:
    case ComparisonLapOrigin::friendSession: {
      const QString date = qtext(l10n::formatSessionHistoryDate(lap.session().startedAt, t.localeName()));
      // A blank name reaches us as the owner's uid standing in for it: the date alone then.
      std::string owner = lap.ownerName() ? trimmed(*lap.ownerName()) : std::string();
      // Both sides are trimmed before they are compared, so a uid with stray spaces around it is
      // still recognised and not shown as a name.
      if (lap.ownerUid() && owner == trimmed(*lap.ownerUid())) owner.clear();
      if (owner.empty()) return date;
      return qtext(owner) + QStringLiteral(" · ") + date;
    }
  }
  // Each listed origin returns inside the switch; this covers a value outside them, which gets no
  // label.
  return std::nullopt;
}

// Builds the page from the frame inwards. The order counts: stored sizes are read before the panes
// use them, the band exists before the charts, and the header, inspector and content are filled
// after all panes stand, because the inspector asks the charts for its channel picker. Loading
// starts last.
DesktopLapAnalysisPage::DesktopLapAnalysisPage(DesktopLapAnalysisPageInputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("lap-analysis-page"));
  if (in_.layoutStore) {
    const auto stored = in_.layoutStore->readCollapsedLapSections();
    // A stored empty list means that the user has unfolded every section and is kept as it is.
    // Only a store without a value falls back to the folded channels section.
    collapsedSections_ = stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{"channels"};
    mapWidth_ = lapMapWidthFromStored(in_.layoutStore->readLapMapWidth());
    videoBandHeight_ = lapVideoBandHeightFromStored(in_.layoutStore->readLapVideoBandHeight());
  } else {
    collapsedSections_ = {"channels"};
    mapWidth_ = kLapMapDefaultWidth;
  }

  // The controller is a child of the page, yet the destructor disposes of it explicitly, before
  // the view model is released.
  clock_ = new playback::SessionPlaybackController(in_.clock, this);
  // Without a factory the page runs with no view model: no laps are drawn, the inputs stay at
  // their defaults, and the analysed lap is the one the page was given.
  if (in_.createViewModel) viewModel_ = in_.createViewModel(in_.session);

  // The frame: header, body (load state or content panes) and the inspector beside it.
  headerHost_ = new QWidget;
  headerHost_->setLayout(new QVBoxLayout);
  headerHost_->layout()->setContentsMargins(0, 0, 0, 0);
  inspectorHost_ = new QWidget;
  inspectorHost_->setLayout(new QVBoxLayout);
  inspectorHost_->layout()->setContentsMargins(0, 0, 0, 0);
  stackedInspectorHost_ = new QWidget;
  stackedInspectorHost_->setLayout(new QVBoxLayout);
  stackedInspectorHost_->layout()->setContentsMargins(0, 0, 0, 0);

  body_ = new QStackedWidget;
  body_->setObjectName(QStringLiteral("lap-analysis-body"));
  content_ = new QWidget(body_);
  content_->setObjectName(QStringLiteral("lap-analysis-content"));
  auto* contentColumn = new QVBoxLayout(content_);
  contentColumn->setContentsMargins(0, 0, 0, 0);
  contentColumn->setSpacing(0);
  noGpsNotice_ = new QLabel(content_);
  noGpsNotice_->setObjectName(QStringLiteral("lap-analysis-no-gps"));
  noGpsNotice_->setContentsMargins(0, 8, 0, 8);
  noGpsNotice_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  noGpsNotice_->hide();
  contentColumn->addWidget(noGpsNotice_);
  dataPanes_ = new QWidget(content_);
  dataPanes_->setObjectName(QStringLiteral("lap-analysis-data-panes"));
  auto* panes = new QBoxLayout(QBoxLayout::LeftToRight, dataPanes_);
  panes->setContentsMargins(0, 0, 0, 0);
  panes->setSpacing(0);
  // The stretch gives the data panes the height left over by the video band and the notice.
  contentColumn->addWidget(dataPanes_, 1);
  body_->addWidget(content_);
  loadState_ = new QWidget(body_);
  loadState_->setObjectName(QStringLiteral("lap-analysis-load-state"));
  loadState_->setLayout(new QVBoxLayout);
  body_->addWidget(loadState_);

  DesktopWorkbench::Parts parts;
  // The inspector has two hosts, one beside the bench and one for the stacked arrangement.
  // rebuildInspector fills both, so the workbench can show either without asking the page.
  parts.header = headerHost_;
  parts.body = body_;
  parts.inspector = inspectorHost_;
  parts.stackedInspector = stackedInspectorHost_;
  parts.minimumBenchWidth = kLapAnalysisMinimumContentWidth;
  parts.benchKey = QStringLiteral("lap-analysis-bench");
  parts.seamKey = QStringLiteral("lap-analysis-inspector-splitter");
  parts.inspectorKey = QStringLiteral("lap-analysis-inspector-pane");
  parts.stackKey = QStringLiteral("lap-analysis-stack");
  workbench_ = new DesktopWorkbench(parts, in_.layoutStore, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(workbench_);

  // Space plays and pauses the lap while the page has telemetry.
  space_ = new QShortcut(QKeySequence(Qt::Key_Space), this);
  space_->setContext(Qt::WidgetWithChildrenShortcut);
  // Off until onViewModelChanged finds telemetry, so the space key does nothing during the first
  // load.
  space_->setEnabled(false);
  connect(space_, &QShortcut::activated, this, [this] { clock_->togglePlayback(); });

  // Connected before load is called at the end of the constructor, so that no change the load
  // announces is missed.
  if (viewModel_) connect(viewModel_.get(), &lap_analysis::DesktopLapAnalysisViewModel::changed, this,
                          [this] { onViewModelChanged(); });
  // The session's length is the difference of its two instants, cut to whole milliseconds:
  // 90,500,999 µs becomes 90,500 ms.
  clock_->configureSession(std::chrono::milliseconds(
      in_.session.stoppedAt.microsecondsSince(in_.session.startedAt) / 1000));
  // Done before the clock's signal is connected below, so a change announced by this first
  // selection does not reach the page while its panes are still missing.
  selectLap(in_.lap);
  connect(clock_, &playback::SessionPlaybackController::changed, this, [this] {
    publishCarPosition();
    refreshMapCursor();
  });
  if (in_.clipResolver) {
    auto services = in_.videoServices ? in_.videoServices() : LapVideoBandServices::desktop(in_.audioRuntime);
    // Services that come without a clock take the page's clock source, so that the band and the
    // playback controller run on the same time.
    if (!services.clock) services.clock = in_.clock;
    // The engine is built before the overlay view model exists. Its composition is therefore asked
    // for with the overlay member as it stands here; later updates pass the one made at the end of
    // this block.
    videoBand_ = std::make_unique<LapVideoBandEngine>(videoBandInputs(), std::move(services), false);
    // The band stands at the top of the content with its seam under it, 8 above the data panes.
    bandView_ = new LapVideoBandView(videoBand_.get(), bandViewInputs(), content_);
    contentColumn->insertWidget(0, bandView_);
    videoSeam_ = new DesktopPaneSplitter(DesktopPaneAxis::vertical, DesktopPaneEdge::trailing, true, content_);
    videoSeam_->setObjectName(QStringLiteral("lap-analysis-video-splitter"));
    videoSeam_->setFixedHeight(static_cast<int>(kLapVideoSeamHeight));
    videoSeam_->setOnChanged([this](double height) { onVideoSeamDragged(height, false); });
    videoSeam_->setOnChangeEnd([this](double height) { onVideoSeamDragged(height, true); });
    // The indexes put the view, its seam and the gap, in that order, above the no-GPS notice and
    // the data panes already in the column.
    contentColumn->insertWidget(1, videoSeam_);
    contentColumn->insertSpacing(2, static_cast<int>(kLapVideoSeamGap));
    // Overlays are shown when there is no store to say otherwise.
    showOverlays_ = in_.layoutStore ? in_.layoutStore->readLapVideoOverlays() : true;
    createOverlayViewModel();
  }

  mapPanel_ = buildMapPanel(dataPanes_);
  // The charts come after the band, so the band's first height was worked out with no room
  // reserved for them. Later calls of videoBandLimit use the charts' minimum height.
  chartsColumn_ = buildChartsColumn(dataPanes_);
  if (mapPanel_) {
    mapSeam_ = new DesktopPaneSplitter(DesktopPaneAxis::horizontal, DesktopPaneEdge::trailing, true, dataPanes_);
    mapSeam_->setObjectName(QStringLiteral("desktop-track-map-splitter"));
    // During the drag the width is clamped and shown at once. Nothing is written until the drag
    // ends, which spares the store a write for each mouse move.
    mapSeam_->setOnChanged([this](double width) {
      mapWidth_ = clampLapMapWidth(width);
      arrangeDataPanes();
    });
    mapSeam_->setOnChangeEnd([this](double width) {
      mapWidth_ = clampLapMapWidth(width);
      arrangeDataPanes();
      if (in_.layoutStore) in_.layoutStore->writeLapMapWidth(mapWidth_);
    });
    panes->addWidget(mapPanel_);
    panes->addWidget(mapSeam_);
  }
  if (chartsColumn_) panes->addWidget(chartsColumn_, 1);

  rebuildHeader();
  rebuildInspector();
  rebuildContent();
  // Started once every widget exists, because changes during the load rebuild the inspector and
  // the content.
  if (viewModel_) {
    // The load never fails: its failure ends in the view model's load error.
    auto loading = viewModel_->load();
    Q_UNUSED(loading);
  }
}

// Takes the parts down in the order of who uses whom: the page stops listening, the view model is
// disposed of, then the band view, its engine and the overlays go, and the clock is silenced
// before the view model is released. The other child widgets are still alive here; QWidget's
// destructor deletes them afterwards.
DesktopLapAnalysisPage::~DesktopLapAnalysisPage() {
  // Listeners go first, then the view model and the clock, so nothing reacts to their endings.
  // Nothing may hear the clock once the view model is gone: the charts and the transport listen to it too.
  if (viewModel_) {
    disconnect(viewModel_.get(), nullptr, this, nullptr);
    viewModel_->dispose();
  }
  // The view holds a raw pointer to the engine, so it must be deleted first and not be left to
  // Qt's later deletion of children.
  delete bandView_;
  bandView_ = nullptr;
  videoBand_.reset();
  disposeOverlayViewModels();
  // Called without arguments, this cuts every connection from the clock's signals, including those
  // made by other widgets, not only the page's own.
  clock_->disconnect();
  clock_->dispose();
  viewModel_.reset();
}

QWidget* DesktopLapAnalysisPage::shownBody() const { return body_->currentWidget(); }

// The view model's subject lap wins once it has one. Until then the lap the page was opened with
// stands in, so callers get a lap in either case.
ComparisonLap DesktopLapAnalysisPage::analysedLap() const {
  if (viewModel_) {
    if (auto subject = viewModel_->subjectLap()) return *subject;
  }
  return ComparisonLap::thisSession(in_.session, in_.lap);
}

// Gives the drawn laps in the order of orderLapAnalysisDrawnLaps, each with its colour. A lap
// without an assigned colour takes the theme's primary colour. Without a view model the list is
// empty.
std::vector<LapAnalysisDrawnLap> DesktopLapAnalysisPage::drawnLaps() const {
  std::vector<LapAnalysisDrawnLap> out;
  if (!viewModel_) return out;
  const auto ordered = orderLapAnalysisDrawnLaps(analysedLap(), viewModel_->baseLap(), viewModel_->drawnLaps());
  for (const auto& lap : ordered) {
    const auto colour = viewModel_->drawnColorOf(lap);
    out.push_back({colour ? QColor::fromRgb(lap_analysis::displayRgbOf(*colour)) : desktopTheme().colors().primary, lap});
  }
  return out;
}

// Collects what the video engine needs: one entry for each drawn lap that can have footage, the
// callbacks for resolved clips, and the mapping from the analysed lap's time to each entry's. It
// is rebuilt in full for each update, so the engine gets a snapshot of the page's state.
LapVideoBandInputs DesktopLapAnalysisPage::videoBandInputs() const {
  LapVideoBandInputs band;
  band.session = in_.session;
  band.analyzedLap = analysedLap().lap();
  band.clock = clock_;
  band.clipResolver = in_.clipResolver;
  band.footageRevision = in_.footageRevision;
  band.composition = compositionFor(overlayViewModel_);
  // The method is const but the callbacks change the page, hence the cast. The guarded pointer
  // turns a late answer into a no-op once the page is gone.
  QPointer<DesktopLapAnalysisPage> owner(const_cast<DesktopLapAnalysisPage*>(this));
  band.onClipsResolved = [owner](const std::vector<SessionVideoClip>& clips) {
    if (owner) owner->onSessionClipsResolved(owner->in_.session, clips);
  };
  band.onSessionClipsResolved = [owner](const SessionRecordingSummary& session,
                                        const std::vector<SessionVideoClip>& clips) {
    if (owner) owner->onSessionClipsResolved(session, clips);
  };
  // Laps of friends' sessions have no footage here, and optimal laps none until their footage is prepared.
  const auto texts = l10n::appLocalizationsOrSystem(this);
  std::map<std::string, ComparisonLap> laps;
  for (const auto& drawn : drawnLaps()) {
    const auto origin = drawn.lap.origin();
    std::shared_ptr<const lap_analysis::OptimalLapFootage> footage;
    // Footage is asked for optimal laps alone. It may exist without a plan yet, in which case the
    // lap is left out below and can join at a later update.
    if (drawn.lap.isOptimal() && viewModel_) footage = viewModel_->optimalFootageFor(drawn.lap);
    const bool optimalWithFootage = footage && footage->plan;
    if (origin != lap_analysis::ComparisonLapOrigin::thisSession &&
        origin != lap_analysis::ComparisonLapOrigin::ownSession && !optimalWithFootage) {
      continue;
    }
    lap_analysis::LapVideoEntry entry;
    entry.lap = drawn.lap.lap();
    // The mask drops the alpha byte that QColor puts on top: 0xFF30D158 becomes 0x30D158.
    entry.colorRgb = drawn.colour.rgb() & 0xFFFFFFu;
    if (origin != lap_analysis::ComparisonLapOrigin::thisSession) {
      // Entries of this session keep their key and source label unset, since those are filled in
      // for laps from elsewhere only.
      entry.comparisonKey = drawn.lap.key();
      if (const auto label = lapAnalysisSourceLabel(drawn.lap, *texts)) entry.sourceLabel = label->toStdString();
    }
    if (origin == lap_analysis::ComparisonLapOrigin::ownSession) {
      // Set before the overlay view model is looked up from the entry, so that the lookup sees the
      // compared session.
      entry.session = drawn.lap.session();
      // One set-up per compared session, shared by all of its tiles.
      entry.composition = compositionFor(overlayViewModelFor(entry));
    }
    if (optimalWithFootage) {
      entry.videoPlan = footage->plan;
      entry.planSessions = footage->sessions;
      entry.isDayPlan = footage->isDayPlan;
    }
    // The id is read while the entry is still whole; the next line moves it away. If two entries
    // had the same id, the first lap would stay in the map.
    laps.emplace(entry.id(), drawn.lap);
    band.entries.push_back(std::move(entry));
  }
  // The band always gets at least one entry. With nothing drawable it shows the analysed lap,
  // without key, colour or overlay composition of its own.
  if (band.entries.empty()) {
    lap_analysis::LapVideoEntry analysed;
    analysed.lap = band.analyzedLap;
    band.entries.push_back(std::move(analysed));
  }
  QPointer<const DesktopLapAnalysisPage> page(this);
  // The callback copies the lap map, so it answers for the entries of this snapshot even after the
  // page has built newer inputs. It gives nothing when the page or view model is gone, the entry
  // is unknown, or no aligned instant exists.
  band.alignTelemetryMs = [page, laps](const lap_analysis::LapVideoEntry& entry,
                                       std::int64_t analysedMs) -> std::optional<std::int64_t> {
    if (!page || !page->viewModel_) return std::nullopt;
    const auto found = laps.find(entry.id());
    if (found == laps.end()) return std::nullopt;
    const auto aligned = page->viewModel_->alignedInstantFor(found->second, analysedMs);
    if (!aligned) return std::nullopt;
    // The aligned instant stands on the analysed lap's time base, so its offset into that lap is
    // moved to the entry's own start. With the analysed lap starting at 60,000, an aligned instant
    // of 75,000 and an entry starting at 200,000, the result is 215,000.
    return entry.lap.startedAtMs + (*aligned - page->analysedLap().lap().startedAtMs);
  };
  return band;
}

// Takes over a new summary of the same session or another session altogether. The overlay set-up
// and its frame source are renewed either way, and the view model, clock and band follow in that
// order, so that the band's inputs are built from the new state.
void DesktopLapAnalysisPage::setSession(SessionRecordingSummary session) {
  // Compared before the summary is moved into the page, since afterwards both ids would be the
  // same.
  const bool otherSession = session.id != in_.session.id;
  in_.session = std::move(session);
  // The page's set-up follows the new summary; clips and the tile order belong to the session they came from.
  disposeOverlay(overlayViewModel_);
  overlayViewModel_ = nullptr;
  frameSources_.erase(lap_analysis::lapVideoSessionKey(in_.session));
  if (otherSession) {
    sessionClips_.clear();
    tileOrder_.clear();
  }
  createOverlayViewModel();
  if (viewModel_) viewModel_->adoptSession(in_.session);
  clock_->configureSession(std::chrono::milliseconds(
      in_.session.stoppedAt.microsecondsSince(in_.session.startedAt) / 1000));
  // The view model has adopted the session by now, so the analysed lap is asked for again instead
  // of using the one held before.
  clock_->selectLap(analysedLap().lap());
  if (videoBand_) videoBand_->update(videoBandInputs());
  rebuildHeader();
}

// Number and start time together identify a lap; when both are unchanged the call does nothing,
// and playback keeps its place.
void DesktopLapAnalysisPage::setLap(SessionLapSummary lap) {
  if (lap.number == in_.lap.number && lap.startedAtMs == in_.lap.startedAtMs) return;
  in_.lap = std::move(lap);
  selectLap(in_.lap);
  if (videoBand_) videoBand_->update(videoBandInputs());
  rebuildHeader();
}

// The revision is only compared for being different. A new value passes fresh inputs to the band,
// and an equal one costs nothing.
void DesktopLapAnalysisPage::setFootageRevision(std::int64_t revision) {
  if (revision == in_.footageRevision) return;
  in_.footageRevision = revision;
  if (videoBand_) videoBand_->update(videoBandInputs());
}

void DesktopLapAnalysisPage::setOnAddFootage(std::function<void()> onAddFootage) {
  in_.onAddFootage = std::move(onAddFootage);
  refreshBandView();
}

// Keeps the view model and the clock on the same lap. The view model goes first, so that listeners
// of the clock find it on the new lap.
void DesktopLapAnalysisPage::selectLap(const SessionLapSummary& lap) {
  if (viewModel_) viewModel_->openLap(lap);
  clock_->selectLap(lap);
}

// Reacts to any change of the view model. The engine is updated before its view, and the overlays
// before both, because the inputs of each step are read from what the step before has set.
void DesktopLapAnalysisPage::onViewModelChanged() {
  space_->setEnabled(viewModel_ && viewModel_->hasTelemetry());
  // The raised revision travels to the band view with the refresh below, so it must be counted up
  // before that.
  if (syncOtherOverlayViewModels()) ++decorationRevision_;
  if (videoBand_) videoBand_->update(videoBandInputs());
  refreshBandView();
  rebuildInspector();
  rebuildContent();
}

// Finds where the analysed car is at the clock's time. The old position is dropped first, so a
// missing view model, a missing sample or a sample with half a coordinate leaves no position
// instead of a stale one.
void DesktopLapAnalysisPage::publishCarPosition() {
  carPosition_.reset();
  if (!viewModel_) return;
  // The clock runs over the lap as it was driven; the rows stand on the session's times.
  const auto telemetryMs = viewModel_->drivenClockOf(analysedLap()).sessionAt(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_->telemetryElapsed()).count());
  if (const auto gps = viewModel_->gpsAt(telemetryMs)) {
    const auto latitude = gps->latitude();
    const auto longitude = gps->longitude();
    if (latitude && longitude) carPosition_ = std::make_pair(*latitude, *longitude);
  }
}

// Replaces the header with a new one, since its inputs are given at construction. Called when the
// session, the lap or the language changes.
void DesktopLapAnalysisPage::rebuildHeader() {
  clearLayoutLater(headerHost_->layout());
  header_ = new LapAnalysisHeader({in_.session, analysedLap().lap(), in_.ownsAllTimeBestLap, clock_, in_.onBack},
                                  headerHost_);
  headerHost_->layout()->addWidget(header_);
}

// Builds both inspectors anew from the current state. Rows come from the view model, fold state
// and overlay switch from the page, and the channel picker from the charts.
void DesktopLapAnalysisPage::rebuildInspector() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  // Called once for each inspector, so that each gets its own inputs and its own channel picker.
  // The captured texts live until the end of this method, and the lambda is not kept any longer.
  const auto makeInputs = [this, &texts] {
    LapAnalysisInspectorInputs in;
    if (!viewModel_) return in;
    const auto analysed = analysedLap();
    const auto drawn = drawnLaps();
    const auto base = viewModel_->baseLap();
    const bool full = viewModel_->isDrawnFull();
    for (const auto& lap : viewModel_->comparisonLaps()) {
      LapListRowFacts f{lap};
      f.isBase = lap.isSameAs(base);
      f.canBeBase = viewModel_->canBeBase(lap);
      f.ownsAllTimeBestLap = in_.ownsAllTimeBestLap;
      const bool timed = lap.lap().type == SessionLapType::timed && analysed.lap().type == SessionLapType::timed;
      // Positive when the row's lap is slower: 92,400 ms against an analysed 91,900 ms gives +500.
      // Rows that are not timed laps, and the analysed lap itself, carry no difference.
      if (!lap.isSameAs(analysed) && timed) f.differenceMs = lap.lap().durationMs - analysed.lap().durationMs;
      f.sourceLabel = lapAnalysisSourceLabel(lap, *texts);
      for (const auto& d : drawn) {
        if (d.lap.isSameAs(lap)) f.drawnColour = d.colour;
      }
      f.chosenColour = viewModel_->chosenColorOf(lap);
      // When the drawing limit is reached, a lap that is not drawn is marked as held back; drawn
      // laps stay free to be switched off.
      f.heldBack = full && !f.drawnColour;
      in.rows.push_back(std::move(f));
    }
    // The row actions outlive this method, so they hold the view model by guarded pointer and the
    // lap by value.
    QPointer<lap_analysis::DesktopLapAnalysisViewModel> vm(viewModel_.get());
    in.actionsFor = [vm](const ComparisonLap& lap) {
      LapListRowActions a;
      a.toggleShown = [vm, lap] {
        if (vm) vm->toggleShownLap(lap);
      };
      a.selectBase = [vm, lap] {
        if (vm) vm->selectBaseLap(lap);
      };
      // Laps of this session belong to the list and get no remove action; only laps from elsewhere
      // can be taken out again.
      if (lap.origin() != ComparisonLapOrigin::thisSession) {
        a.remove = [vm, lap] {
          if (vm) vm->removeComparisonLap(lap);
        };
      }
      a.chooseColour = [vm, lap](std::optional<lap_analysis::LapIdentityColor> colour) {
        if (vm) vm->chooseLapColor(lap, colour);
      };
      return a;
    };
    in.drawnFull = full;
    in.canAddLaps = in_.addSources.has_value();
    in.addingLap = viewModel_->isAddingLap();
    in.addLapFailed = viewModel_->addLapError().has_value();
    in.onAddLap = [this] { openAddLapPicker(); };
    in.collapsedSections = collapsedSections_;
    if (charts_) {
      in.channelPicker = charts_->makeChannelPicker(nullptr);
      in.channelsCount = charts_->channelsCount();
    }
    in.onToggleSection = [this](const std::string& id) { toggleSection(id); };
    in.overlayViewModel = overlayViewModel_;
    in.showOverlays = showOverlays_;
    in.onSetShowOverlays = [this](bool visible) { setShowOverlays(visible); };
    return in;
  };
  clearLayoutLater(inspectorHost_->layout());
  inspector_ = new LapAnalysisInspector(makeInputs(), inspectorHost_);
  inspectorHost_->layout()->addWidget(inspector_);
  clearLayoutLater(stackedInspectorHost_->layout());
  stackedInspectorHost_->layout()->addWidget(new LapAnalysisInspector(makeInputs(), stackedInspectorHost_));
}

// The choice is saved and logged, then the overlays and the inspector are brought in line with it.
void DesktopLapAnalysisPage::setShowOverlays(bool visible) {
  showOverlays_ = visible;
  if (in_.layoutStore) in_.layoutStore->writeLapVideoOverlays(visible);
  pageLog().info("Lap analysis video overlays toggled.", {{"session", in_.session.id}, {"visible", visible}});
  onOverlayChanged();
  rebuildInspector();
}

// Flips one section between folded and unfolded and stores the whole set. The id is captured by
// value, because the work runs after this call has returned and the caller's string may be gone.
void DesktopLapAnalysisPage::toggleSection(const std::string& id) {
  // Rebuilt after the header's click has finished: the section being pressed is replaced.
  QTimer::singleShot(0, this, [this, id] {
    if (collapsedSections_.contains(id)) {
      collapsedSections_.erase(id);
    } else {
      collapsedSections_.insert(id);
    }
    if (in_.layoutStore) {
      in_.layoutStore->writeCollapsedLapSections(std::vector<std::string>(collapsedSections_.begin(), collapsedSections_.end()));
    }
    rebuildInspector();
  });
}

// Opens the dialog for adding a comparison lap. It does nothing without sources or a view model,
// or while a dialog opened earlier is still up, so a second press cannot stack two dialogs.
void DesktopLapAnalysisPage::openAddLapPicker() {
  if (!in_.addSources || !viewModel_ || addingDialogOpen_) return;
  pageLog().debug("Opening the add-lap picker.", {{"session", in_.session.id}});
  QPointer<lap_analysis::DesktopLapAnalysisViewModel> vm(viewModel_.get());
  AddComparisonLapDialogInputs dialog;
  dialog.session = in_.session;
  dialog.sessionOwnerUid = viewModel_->sessionOwnerUid();
  dialog.lap = analysedLap().lap();
  dialog.isAdded = [vm](const ComparisonLap& lap) {
    if (!vm) return false;
    const auto added = vm->addedLaps();
    return std::any_of(added.begin(), added.end(), [&](const ComparisonLap& a) { return a.isSameAs(lap); });
  };
  dialog.onAdd = [vm](ComparisonLap lap, std::shared_ptr<session::SessionStreamSource> source) -> QCoro::Task<void> {
    // Without a view model the caller still needs a task to await, so it gets one that ends at
    // once.
    if (!vm) return []() -> QCoro::Task<void> { co_return; }();
    return vm->addComparisonLap(std::move(lap), std::move(source));
  };
  // An offer with no lap in it, for when the view model is gone. It gives the same task type as
  // the real offers, which lets both stand in one conditional expression.
  const auto none = []() -> QCoro::Task<std::optional<ComparisonLap>> { co_return std::nullopt; };
  dialog.offers.sessionOptimal = [vm, none] { return vm ? vm->optimalLap(false) : none(); };
  dialog.offers.todayOptimal = [vm, none] { return vm ? vm->optimalLap(true) : none(); };
  dialog.offers.videoOptimalToday = [vm, none] { return vm ? vm->videoOptimalLapToday() : none(); };
  dialog.sources = *in_.addSources;
  // Set before the dialog is started, so that a request arriving while it is being shown is
  // already turned away.
  addingDialogOpen_ = true;
  // The page and the inputs are passed as parameters and not captured: a coroutine copies its
  // parameters into its own frame, whereas captures would live in this temporary lambda, which is
  // gone after the statement. The page may be deleted while the dialog is open, hence the check
  // after the wait.
  [](QPointer<DesktopLapAnalysisPage> self, AddComparisonLapDialogInputs inputs) -> QCoro::Task<void> {
    auto showing = showAddComparisonLapDialog(QPointer<QWidget>(self.data()), std::move(inputs));
    co_await std::move(showing);
    if (self) self->addingDialogOpen_ = false;
  }(QPointer<DesktopLapAnalysisPage>(this), std::move(dialog));
}

// Chooses between the load state and the content. On the content path the charts are refreshed
// first, then the notice and the arrangement are set, and the map gets its laps last, when its
// pane has been shown or hidden.
void DesktopLapAnalysisPage::rebuildContent() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  // The load state stands in for the content while the first load runs or after a failed one.
  const bool loading = viewModel_ && viewModel_->isLoading() && !viewModel_->hasTelemetry();
  // Loading shows only while there is no telemetry, so a reload leaves the present content up. A
  // load error shows the failure state even if telemetry is there.
  const bool failed = viewModel_ && !loading && viewModel_->loadError().has_value();
  // Emptied on every call, also when the content is shown, so that no old spinner or retry button
  // stays behind.
  clearLayoutLater(loadState_->layout());
  if (loading || failed) {
    auto* column = static_cast<QVBoxLayout*>(loadState_->layout());
    column->addStretch(1);
    if (loading) {
      column->addWidget(new DesktopBusyIndicator(32, loadState_), 0, Qt::AlignHCenter);
    } else {
      auto* message = new QLabel(qtext(t.desktopSessionTelemetryLoadFailed()), loadState_);
      message->setWordWrap(true);
      message->setAlignment(Qt::AlignCenter);
      message->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().error)));
      column->addWidget(message);
      auto* retry = new QPushButton(qtext(t.retryButton()), loadState_);
      retry->setObjectName(QStringLiteral("lap-analysis-retry"));
      QPointer<lap_analysis::DesktopLapAnalysisViewModel> vm(viewModel_.get());
      connect(retry, &QPushButton::clicked, this, [vm] {
        if (!vm) return;
        auto loading = vm->load();
        Q_UNUSED(loading);
      });
      column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    body_->setCurrentWidget(loadState_);
    // The charts and the map are left as they are while the load state covers them; the next call
    // that reaches the content refreshes both.
    return;
  }
  body_->setCurrentWidget(content_);
  if (charts_) charts_->refresh();
  const bool hasOutline = viewModel_ && [&] {
    const auto outline = viewModel_->lapOutline();
    return outline && !outline->empty();
  }();
  // The notice waits until loading has ended, because a missing outline says nothing about GPS
  // before that.
  const bool showNotice = viewModel_ && !hasOutline && !viewModel_->isLoading();
  noGpsNotice_->setText(qtext(t.analysisLapNoGps()));
  noGpsNotice_->setVisible(showNotice);
  arrangeDataPanes();
  refreshMapLaps();
}

// Places the map beside the charts, above them, or not at all, according to the outline and the
// width at hand. It runs on each resize, content rebuild and seam drag, so it must give the same
// result when repeated.
void DesktopLapAnalysisPage::arrangeDataPanes() {
  auto* panes = static_cast<QBoxLayout*>(dataPanes_->layout());
  bool hasOutline = false;
  if (viewModel_ && viewModel_->hasTelemetry()) {
    const auto outline = viewModel_->lapOutline();
    hasOutline = outline && !outline->empty();
  }
  // Before the first layout the width is zero. Not-a-number is passed then, which marks the width
  // as unknown instead of as too narrow.
  const auto arrangement = lapDataPanesArrangement(hasOutline && mapPanel_, dataPanes_->width() > 0 ? dataPanes_->width() : std::nan(""));
  if (mapPanel_) {
    mapPanel_->setVisible(arrangement != LapDataPanesArrangement::chartsOnly);
    mapSeam_->setVisible(arrangement == LapDataPanesArrangement::mapBesideCharts);
    if (arrangement == LapDataPanesArrangement::mapBesideCharts) {
      panes->setDirection(QBoxLayout::LeftToRight);
      panes->setSpacing(0);
      // A fixed height from the stacked arrangement would otherwise remain, as fixing a size sets
      // both its minimum and its maximum. Both limits are opened before the width alone is fixed.
      mapPanel_->setMinimumSize(0, 0);
      mapPanel_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      // The widget takes whole pixels, so 320.7 is cut to 320, while the seam below keeps the
      // exact value to drag from.
      mapPanel_->setFixedWidth(static_cast<int>(mapWidth_));
      mapSeam_->setValue(mapWidth_);
    } else if (arrangement == LapDataPanesArrangement::mapAboveCharts) {
      panes->setDirection(QBoxLayout::TopToBottom);
      panes->setSpacing(12);
      // The mirror of the case above: the fixed width of the side-by-side arrangement is lifted,
      // so the map can span the full width.
      mapPanel_->setMinimumSize(0, 0);
      mapPanel_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      mapPanel_->setFixedHeight(static_cast<int>(lapMapHeightAboveCharts(dataPanes_->height())));
    }
  }
}

// A new parent can bring another localization scope, so the scope is looked up again each time the
// page is moved.
void DesktopLapAnalysisPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) followLocalizationScope();
}

// Listens to the nearest localization scope and to no other. The old connection is cut before the
// new one is made, as a page moved between windows would otherwise be retranslated by both.
void DesktopLapAnalysisPage::followLocalizationScope() {
  auto* scope = l10n::LocalizationScope::of(this);
  // The guarded pointer reads as null once its scope is deleted, so having no scope before and
  // none now also ends here.
  if (scope == followedScope_.data()) return;
  if (followedScope_) disconnect(followedScope_, nullptr, this, nullptr);
  followedScope_ = scope;
  if (scope) connect(scope, &l10n::LocalizationScope::localizationsChanged, this, [this] { retranslate(); });
  retranslate();
}

// Renews the texts by rebuilding the widgets that hold them. The map is told to retranslate in
// place, which keeps its view.
void DesktopLapAnalysisPage::retranslate() {
  if (map_) map_->retranslate();
  // Labels exist only once the overlays have been set up. Raising the revision tells the band view
  // that the decoration has changed.
  if (overlayLabels_) {
    // The overlays speak the window's language too.
    overlayLabels_ = std::make_shared<const video_overlay::SessionVideoOverlayLabels>(l10n::buildVideoOverlayLabels(
        *l10n::appLocalizationsOrSystem(this), l10n::VideoOverlayLabelContext::ofSystem()));
    ++decorationRevision_;
    refreshBandView();
  }
  rebuildHeader();
  rebuildInspector();
  rebuildContent();
}

// Watches the map for the moment it is shown or gets its size, to deliver laps that refreshMapLaps
// had to put off. The work is queued until the event has been handled. Show and Resize may both
// queue it, so the flag is tested again and the second run does nothing. The event itself is
// passed on.
bool DesktopLapAnalysisPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == map_ && mapLapsPending_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    QTimer::singleShot(0, this, [this] {
      if (mapLapsPending_) refreshMapLaps();
    });
  }
  return QWidget::eventFilter(watched, event);
}

// The band's height limit and the arrangement of the panes both depend on the page's size, so both
// are worked out again.
void DesktopLapAnalysisPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshBandView();
  arrangeDataPanes();
}

// The engine is on stage only while the page is visible; hideEvent takes it off again.
void DesktopLapAnalysisPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (videoBand_ && bandView_) videoBand_->setOnStage(true);
}

void DesktopLapAnalysisPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (videoBand_) videoBand_->setOnStage(false);
}

// The greatest height the band may take with the charts' pinned minimum still fitting. There is no
// limit to give before the content has a height.
std::optional<double> DesktopLapAnalysisPage::videoBandLimit() const {
  if (content_->height() <= 0) return std::nullopt;
  return lapVideoBandLimit(content_->height(), charts_ ? charts_->minimumPinnedHeight() : 0);
}

void DesktopLapAnalysisPage::onVideoSeamDragged(double height, bool ended) {
  // Every value of the drag is shown at once; only its end is written.
  videoBandHeight_ = clampLapVideoBandHeight(height, videoBandLimit());
  refreshBandView();
  // The height was set two steps earlier, so the optional holds a value here whatever it was
  // before the drag.
  if (ended && in_.layoutStore) in_.layoutStore->writeLapVideoBandHeight(*videoBandHeight_);
}

// Gathers the band view's inputs from the page's state. Though const, it also moves the seam to
// the height in force, so that the handle and the band agree after each refresh.
LapVideoBandViewInputs DesktopLapAnalysisPage::bandViewInputs() const {
  LapVideoBandViewInputs band;
  // The chosen height, else the automatic one; held under the room the charts need.
  const int drawn = static_cast<int>(drawnLaps().size());
  // With no height chosen by the user, the number of drawn laps decides the automatic one.
  const double requested = requestedLapVideoBandHeight(videoBandHeight_, drawn);
  const auto limit = videoBandLimit();
  band.bandHeight = lapVideoBandCeiling(videoBandHeight_, requested, limit);
  // The seam does not exist yet when the constructor asks for the first inputs.
  if (videoSeam_) videoSeam_->setValue(clampLapVideoBandHeight(requested, limit));
  band.tileOrder = tileOrder_;
  QPointer<DesktopLapAnalysisPage> page(const_cast<DesktopLapAnalysisPage*>(this));
  band.onTileOrderChanged = [page](const std::vector<std::string>& order) {
    // The new order is only remembered here; it goes back to the view with the next refresh.
    if (page) page->tileOrder_ = order;
  };
  band.onAddFootage = in_.onAddFootage;
  band.cameraTilesFor = [page](const lap_analysis::LapVideoEntry& entry,
                               const std::shared_ptr<LapVideoSide>& side) -> QWidget* {
    return page ? page->cameraTilesFor(entry, side) : nullptr;
  };
  band.overlayFor = [page](const lap_analysis::LapVideoEntry& entry,
                           const std::shared_ptr<LapVideoSide>& side) -> LapTileOverlay {
    if (!page) return {};
    // Optimal laps take the overlay that also needs the tile's side; other laps get theirs from
    // the entry alone.
    return entry.isOptimal() ? page->optimalTileOverlayFor(entry, side) : page->tileOverlayFor(entry);
  };
  band.decorationRevision = decorationRevision_;
  band.ownSession = true;
  // Beside a single tile, a prompt to compare a lap when the list has laps to compare.
  if (viewModel_ && viewModel_->drawnLaps().size() < 2 && viewModel_->comparisonLaps().size() >= 2) {
    // Reached with fewer than two laps drawn and at least two listed. The box has no parent here,
    // so whoever asks for it takes it over.
    band.besideSingle = [page]() -> QWidget* {
      return new LapCompareLapBox([page] {
        if (page) page->showLapList();
      });
    };
  }
  return band;
}

// The section is toggled only if it is folded, since toggling an open list would close it.
void DesktopLapAnalysisPage::showLapList() {
  // The inspector opens with its lap list unfolded.
  if (in_.layoutStore) in_.layoutStore->writeInspectorCollapsed(false);
  if (collapsedSections_.count("laps")) toggleSection("laps");
}

void DesktopLapAnalysisPage::refreshBandView() {
  if (bandView_) bandView_->setInputs(bandViewInputs());
}

// The map panel and the charts column are placed here as their widgets arrive; without them the slot is
// left out.
QWidget* DesktopLapAnalysisPage::buildMapPanel(QWidget* parent) {
  // Creates the map and wires its two switches. The panel reports what was pressed, and the page
  // sets the new state back on it, so the page stays the one place that decides.
  map_ = new LapAnalysisMapPanel(parent);
  map_->setObjectName(QStringLiteral("lap-analysis-map"));
  map_->installEventFilter(this);
  map_->setSatellite(in_.layoutStore ? in_.layoutStore->readLapMapSatellite() : true);
  connect(map_, &LapAnalysisMapPanel::satelliteToggled, this, [this](bool shown) {
    map_->setSatellite(shown);
    if (in_.layoutStore) in_.layoutStore->writeLapMapSatellite(shown);
  });
  connect(map_, &LapAnalysisMapPanel::alignmentChosen, this, [this](lap_timing::LapComparisonAlignment alignment) {
    // Decides how refreshMapCursor places the other cars: at the same elapsed time, or at the same
    // place on the track.
    alignByTime_ = alignment == lap_timing::LapComparisonAlignment::time;
    map_->setAlignment(alignment);
    refreshMapCursor();
  });
  return map_;
}

// Gives the map what changes with the choice of laps: outline, start, sector marks and corner
// arrows. What moves with the clock is left to refreshMapCursor, which runs at the end.
void DesktopLapAnalysisPage::refreshMapLaps() {
  if (!map_ || !viewModel_ || !viewModel_->hasTelemetry()) return;
  // The map frames the first outline it gets at its size then: it waits until it stands in the page.
  if (!map_->isVisible() || map_->width() < 64 || map_->height() < 64) {
    // Remembered for eventFilter, which calls again when the map is shown or resized.
    mapLapsPending_ = true;
    return;
  }
  mapLapsPending_ = false;
  LapAnalysisMapLaps laps;
  laps.outline = viewModel_->lapOutline();
  const auto drawn = drawnLaps();
  laps.drawnLapCount = static_cast<int>(drawn.size());
  // The outline's first point stands for the start of the lap.
  if (laps.outline && !laps.outline->empty()) laps.startPosition = laps.outline->front();
  for (const auto& marker : viewModel_->sectorMarkerPositions()) laps.sectorPositions.push_back({marker.latitude, marker.longitude});
  // Two arrows per corner at its apex, the base lap's and the analysed lap's course there.
  const auto base = viewModel_->baseLap();
  const auto analysed = analysedLap();
  // Finds the base lap among the drawn ones, but not when it is the analysed lap itself. Without
  // such a lap there is nothing to compare, and no arrows are made.
  const auto baseDrawn = std::find_if(drawn.begin(), drawn.end(), [&](const LapAnalysisDrawnLap& d) {
    return d.lap.isSameAs(base) && !d.lap.isSameAs(analysed);
  });
  if (!drawn.empty() && baseDrawn != drawn.end()) {
    if (!rotationArrows_) rotationArrows_ = std::make_unique<LapRotationArrowMemo>();
    const auto rotations = viewModel_->cornerRotations();
    // The memo gets the raw pointer of the rotations beside the function that builds the apexes.
    // That function holds the rotations by value, so they stay alive while it is in use.
    laps.arrows = rotationArrows_->arrowsFor(
        rotations != nullptr && charts_ && charts_->rotationShown(), rotations.get(),
        [rotations] {
          std::vector<LapRotationApex> apexes;
          for (const auto& r : *rotations) {
            apexes.push_back({r.apexLatitude, r.apexLongitude, r.apexCourseDegrees, r.referenceApexCourseDegrees});
          }
          return apexes;
        },
        drawn.front().colour, baseDrawn->colour);
  }
  // The laps go first, then the colours that belong to them, then the cursor, so the cars are set
  // against the new outline.
  map_->setLaps(std::move(laps));
  if (!drawn.empty() && baseDrawn != drawn.end()) map_->setRotationColours(drawn.front().colour, baseDrawn->colour);
  refreshMapCursor();
}

// Sets the cars, the marked stretch and the corner name for the clock's current time. It runs on
// each clock change as well as on changes of chart window and alignment, so it builds only what
// moves.
void DesktopLapAnalysisPage::refreshMapCursor() {
  if (!map_ || !viewModel_ || !viewModel_->hasTelemetry()) return;
  const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->telemetryElapsed()).count();
  // A sample counts only with both coordinates; half a position gives no car.
  const auto point = [](const std::optional<samples::SessionGpsSample>& gps) -> std::optional<TrackOutlinePoint> {
    if (!gps) return std::nullopt;
    const auto latitude = gps->latitude();
    const auto longitude = gps->longitude();
    if (!latitude || !longitude) return std::nullopt;
    return TrackOutlinePoint{*latitude, *longitude};
  };
  LapAnalysisMapCursor cursor;
  const auto analysed = analysedLap();
  const auto base = viewModel_->baseLap();
  auto drawn = drawnLaps();
  // Paint order: the analysed lap last, on top.
  std::reverse(drawn.begin(), drawn.end());
  for (const auto& d : drawn) {
    LapTrackMapCar car;
    car.colour = d.colour;
    // The base lap's car is emphasised unless the base lap is the analysed one.
    car.emphasised = d.lap.isSameAs(base) && !d.lap.isSameAs(analysed);
    car.trail = viewModel_->pathFor(d.lap);
    if (d.lap.isSameAs(analysed)) {
      // The analysed car is looked up at its session time, through the driven clock. The other
      // cars take the lap time as it is and are mapped by the view model. The map follows the
      // analysed car, or nothing when it has no position.
      car.position = point(viewModel_->gpsAt(viewModel_->drivenClockOf(d.lap).sessionAt(at)));
      cursor.follow = car.position;
    } else {
      car.position = point(alignByTime_ ? viewModel_->gpsAtSameElapsedInto(d.lap, at)
                                        : viewModel_->gpsAtTrackPositionOf(d.lap, at));
    }
    cursor.cars.push_back(std::move(car));
  }
  if (charts_) {
    const auto& window = charts_->window();
    // Gives a stretch only when the chart window calls for one to be highlighted; its two ends are
    // lap fractions, turned into positions through the GPS samples.
    if (const auto stretch = lapMapHighlightedStretch(std::nullopt, window.start, window.end)) {
      cursor.windowStart = point(viewModel_->gpsAtLapFraction(stretch->first));
      cursor.windowEnd = point(viewModel_->gpsAtLapFraction(stretch->second));
    }
  }
  if (const auto corner = viewModel_->cursorCornerAt(analysed, at)) cursor.cornerName = QString::fromStdString(*corner);
  map_->setCursorState(std::move(cursor));
}

// The charts get the view model as a plain pointer, null when there is none, and fetch the drawn
// laps through the callback, so they read the current list each time. A changed window moves the
// stretch marked on the map, hence the cursor refresh.
QWidget* DesktopLapAnalysisPage::buildChartsColumn(QWidget* parent) {
  charts_ = new LapAnalysisChartsArea(viewModel_.get(), clock_, in_.layoutStore, [this] { return drawnLaps(); }, parent);
  connect(charts_, &LapAnalysisChartsArea::windowChanged, this, [this] { refreshMapCursor(); });
  return charts_;
}

}  // namespace quorvane::desktop
