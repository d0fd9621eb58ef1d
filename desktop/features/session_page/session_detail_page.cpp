#include "desktop/features/session_page/session_detail_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/features/session_cards/session_lap_trend.h"
#include "desktop/features/session_library/session_day_timeline.h"
#include "desktop/features/session_cards/session_track_map_card.h"
#include "desktop/features/session_page/session_page_views.h"
#include "desktop/features/session_review/session_lap_table.h"
#include "desktop/features/session_review/session_review_inspector.h"
#include "desktop/shell/desktop_workbench.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_scroll_keeper.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

QString pageText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The review column: the stage at its own height and, under it, the lap table pane taking what remains of
// the viewport, but never less than its minimum, so a short window scrolls rather than squeezing the table.
class SessionReviewColumn final : public QWidget {
 public:
  SessionReviewColumn(QWidget* stage, QWidget* pane, int minimumPane) : stage_(stage), pane_(pane), min_(minimumPane) {
    stage_->setParent(this);
    pane_->setParent(this);
  }
  int stageHeight(int width) const {
    return stage_->hasHeightForWidth() ? stage_->heightForWidth(width) : stage_->sizeHint().height();
  }
  QSize sizeHint() const override { return {400, stageHeight(400) + kGap + min_}; }
  QSize minimumSizeHint() const override { return {0, stageHeight(width()) + kGap + min_}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  // The stage grows once its footage panel and map are in (after the first frame): the column follows, or the
  // stage would stay at the height it asked for before and cut off its video, map and lap times.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      place();
    }
    return QWidget::event(event);
  }

 private:
  void place() {
    const int top = stage_->isHidden() ? 0 : stageHeight(width());
    stage_->setGeometry(0, 0, width(), top);
    const int y = top > 0 ? top + kGap : 0;
    pane_->setGeometry(0, y, width(), std::max(min_, height() - y));
    setMinimumHeight(y + min_);
  }

  static constexpr int kGap = 12;
  QWidget* stage_;
  QWidget* pane_;
  int min_;
};

QVBoxLayout* column(QWidget* owner, int spacing = 12) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace

SessionDetailPage::SessionDetailPage(SessionDetailPageInputs inputs, QWidget* parent)
    : SessionDetailPage(std::move(inputs), {}, {}, parent) {}

SessionDetailPage::SessionDetailPage(SessionDetailPageInputs inputs, SessionVideoSectionFactory sectionFactory,
                                     SessionModeInspectorFactory modeInspectorFactory, QWidget* parent)
    : QWidget(parent),
      state_([this] { scheduleRebuild(false); }),
      sectionFactory_(std::move(sectionFactory)),
      modeInspectorFactory_(std::move(modeInspectorFactory)) {
  setObjectName(QStringLiteral("desktop-session-page"));
  layout_ = column(this, 0);
  state_.onAddMediaBusyMessage = [this] {
    showMessage(pageText(l10n::appLocalizationsOrSystem(this)->desktopImportScanning()));
  };
  state_.start(std::move(inputs));
  build();
}

SessionDetailPage::~SessionDetailPage() {
  // The state ends first: nothing it still owns may call back into a page half torn down.
  state_.end();
}

void SessionDetailPage::setInputs(SessionDetailPageInputs inputs) {
  const auto shown = state_.shownKey();
  const SessionReviewModel* reviewed = state_.existingReviewModel(shown);
  state_.update(std::move(inputs));
  // Another session: the last one's header, inspector and video go now, not after the event that asked, so that
  // no picture pairs the new session's trail with the last one's figures. A new summary of the same session that
  // made a fresh review model: the table and the inspector that picked in the last one go now too, so that a lap
  // picked before the next event is picked in the model shown.
  if (state_.shownKey() != shown || (reviewed && state_.existingReviewModel(shown) != reviewed)) {
    build();
    return;
  }
  scheduleRebuild();
}

void SessionDetailPage::setVideoSectionFactory(SessionVideoSectionFactory factory) {
  sectionFactory_ = std::move(factory);
  scheduleRebuild();
}

void SessionDetailPage::setModeInspectorFactory(SessionModeInspectorFactory factory) {
  modeInspectorFactory_ = std::move(factory);
  scheduleRebuild();
}

void SessionDetailPage::scheduleRebuild(bool reshape) {
  reshapePending_ = reshapePending_ || reshape;
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (!rebuildPending_) return;
    if (reshapePending_ || !builtShape_) {
      build();
      return;
    }
    rebuildPending_ = false;
    if (const auto shape = frameShape(); shape != *builtShape_) {
      if (!differsOnlyInStage(shape, *builtShape_)) {
        build();
        return;
      }
      // The footage found absent (or back): the stages change in place, the frame stays.
      restage();
      builtShape_ = shape;
    }
    // The same frame: what changed reaches the parts that follow it; the figures follow here.
    refreshFigures();
    refreshCar();
  });
}

bool SessionDetailPage::differsOnlyInStage(const FrameShape& shape, const FrameShape& built) {
  auto same = shape;
  same.footageAbsent = built.footageAbsent;
  same.footageLinked = built.footageLinked;
  return same == built;
}

SessionDetailPage::FrameShape SessionDetailPage::frameShape() {
  FrameShape shape;
  if (!state_.isActive() || !state_.inputs().session) return shape;
  const auto key = state_.shownKey();
  const auto* viewModel = state_.videoViewModel(key);
  const auto* controller = state_.existingController(key);
  shape.mode = state_.currentMode();
  shape.listedModes = state_.listedModes();
  shape.viewModel = viewModel;
  shape.controller = controller;
  shape.footageAbsent = state_.footageAbsent();
  shape.footageLinked = state_.footageLinked();
  shape.showsMapArea = state_.showsMapArea();
  shape.addMediaBusy = state_.addMediaBusy();
  shape.canAlignClip = viewModel && controller && viewModel->selectedVideoPath() && controller->hasFootage();
  shape.mapSatellite = state_.mapSatellite();
  return shape;
}

void SessionDetailPage::rebuildNow() { build(); }

void SessionDetailPage::prepare(SessionDetailPageInputs next, std::function<void()> ready) {
  state_.prepare(std::move(next), std::move(ready));
}

void SessionDetailPage::showMessage(const QString& text) {
  if (state_.inputs().showMessage) state_.inputs().showMessage(text);
}

bool SessionDetailPage::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
      // Made before it is placed, the page follows the language of the window it joins; a change of language
      // builds every part anew (the same frame would keep its words).
      l10n::followLocalizationScope(this, followedLanguage_, [this] { scheduleRebuild(true); });
      updateEscape();
      break;
    case QEvent::Hide: updateEscape(); break;
    default: break;
  }
  return QWidget::event(event);
}

void SessionDetailPage::updateEscape() {
  // Hidden under another pane of the host, the page leaves Escape to whatever is shown.
  state_.attachWorkspace(DesktopWorkspaceScope::maybeOf(this), isVisible());
}

void SessionDetailPage::build() {
  rebuildPending_ = false;
  reshapePending_ = false;
  if (!state_.isActive() || !state_.inputs().session) return;
  ++builds_;
  const auto key = state_.shownKey();
  auto* controller = state_.sectionController(key);
  maps_.clear();
  trends_.clear();
  lapCounts_.clear();
  stages_.clear();

  DesktopWorkbench::Parts parts;
  // The body first: a section that publishes its view model as it is made has it in place before the review
  // model chooses its source and before the header, the mode bar and the inspector are built, so the first
  // build already shows what the published model brings.
  parts.body = buildMainPane();
  auto* model = reviewModel();

  // Each piece follows only what it draws: the figures the review model and the route, the add-media
  // command the importer; the whole frame the mode.
  if (followedModel_ != model) {
    if (followedModel_) disconnect(followedModel_, nullptr, this, nullptr);
    followedModel_ = model;
    connect(model, &SessionReviewModel::changed, this, &SessionDetailPage::refreshFigures);
  }
  // The map cards' car follows the video's playhead.
  if (followedController_ != controller) {
    if (followedController_) disconnect(followedController_, nullptr, this, nullptr);
    followedController_ = controller;
    if (controller) {
      connect(controller, &DesktopSessionVideoSectionController::carPositionChanged, this, &SessionDetailPage::refreshCar);
    }
  }
  if (followedRoute_ != state_.inputs().routeSamples) {
    if (followedRoute_) disconnect(followedRoute_, nullptr, this, nullptr);
    followedRoute_ = state_.inputs().routeSamples;
    if (followedRoute_) {
      connect(followedRoute_, &SessionRouteSamples::changed, this, [this] { scheduleRebuild(false); });
    }
  }
  if (followedImporter_ != state_.inputs().importer) {
    if (followedImporter_) disconnect(followedImporter_, nullptr, this, nullptr);
    followedImporter_ = state_.inputs().importer;
    if (followedImporter_) {
      connect(followedImporter_, &DesktopSessionFootageImport::changed, this, [this] {
        if (addMediaCommand_) addMediaCommand_->setBusy(state_.addMediaBusy());
        if (state_.footageAbsent()) scheduleRebuild(false);
      });
    }
  }

  parts.header = buildHeader();
  if (state_.showsStrip()) {
    const auto& in = state_.inputs();
    auto* strip = new SessionDayTimeline;
    strip->setObjectName(QStringLiteral("desktop-session-day-strip"));
    strip->setInputs({in.daySessions, in.session->id,
                      sessionDayTimelineSwitch(in.session->id, in.daySessions.size(),
                                               [open = in.onOpenSibling](const SessionRecordingPtr& chosen) {
                                                 if (open) open(*chosen);
                                               }),
                      in.allTimeBestLapDurationMs});
    parts.bar = strip;
  }
  if (state_.hasModeBar()) {
    parts.modeBar = new SessionModeBar(state_.currentMode(), state_.listedModes(),
                                       [this](SessionVideoWorkspaceTab tab) { state_.selectMode(tab); }, this);
  }
  // The stacked body and its inspector are made only once the window is narrow enough to stack them: a page
  // shown side by side never builds its second stage, map and inspector. Made for this build only.
  const int build = builds_;
  parts.makeStackedBody = [this, build, model = QPointer<SessionReviewModel>(model)]() -> QWidget* {
    auto* stacked = new QWidget;
    stacked->setObjectName(QStringLiteral("desktop-session-stacked-body"));
    if (build != builds_ || !model) return stacked;
    auto* stackedColumn = column(stacked);
    stackedColumn->addWidget(buildStage(true));
    if (state_.currentMode() == SessionVideoWorkspaceTab::view) {
      stackedColumn->addWidget(buildLapTablePane(false, model));
    }
    // The new map and trend show what the side-by-side ones show.
    refreshFigures();
    refreshCar();
    return stacked;
  };
  parts.inspector = buildInspector(model);
  parts.makeStackedInspector = [this, build, model = QPointer<SessionReviewModel>(model)]() -> QWidget* {
    return build == builds_ && model ? buildInspector(model) : new QWidget;
  };
  parts.minimumBenchWidth = kMinimumBodyWidth;
  parts.benchKey = QStringLiteral("desktop-session-main-pane");
  parts.seamKey = QStringLiteral("desktop-session-pane-seam");
  parts.inspectorKey = QStringLiteral("desktop-session-inspector-pane");
  parts.stackKey = QStringLiteral("desktop-session-stacked");

  auto* next = new DesktopWorkbench(parts, state_.inputs().layoutStore, this);
  QPointer<DesktopWorkbench> last = workbench_;
  workbench_ = next;
  if (last) layout_->removeWidget(last);
  layout_->addWidget(next);
  // The next frame shows before the last one goes. Left to the layout it would show only on a later turn of
  // the event loop, after the stage and the inspector were built, and the window could paint the page empty
  // meanwhile; shown here, it takes the stage over at once and the window's next picture holds it.
  next->show();
  if (last) {
    // Hidden at once, deleted after the event that asked for the rebuild (a press inside it, perhaps).
    last->hide();
    last->deleteLater();
  }
  builtShape_ = frameShape();
  refreshFigures();
  refreshCar();
}

void SessionDetailPage::refreshCar() {
  const auto car = followedController_ ? followedController_->carUnderPlayhead() : std::nullopt;
  for (const auto& map : maps_) {
    if (map) map->setCar(car);
  }
}

QWidget* SessionDetailPage::buildHeader() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto& in = state_.inputs();
  const auto& session = *in.session;
  std::vector<QWidget*> commands;
  addMediaCommand_ = nullptr;
  if (in.importer) {
    auto* controller = state_.sectionController(state_.shownKey());
    auto* command = new DesktopWorkbenchCommand(
        {pageText(t.desktopAddMediaTitle()), DesktopIconName::download,
         [c = QPointer<DesktopSessionVideoSectionController>(controller)] {
           if (c) c->addMedia();
         },
         QStringLiteral("desktop-session-add-media"), false, state_.addMediaBusy()});
    command->setIcon(sessionPageIcon(SessionPageIcon::plus, desktopTheme().colors().text, 16));
    addMediaCommand_ = command;
    commands.push_back(command);
  }
  if (in.onExportVideo) {
    commands.push_back(new DesktopWorkbenchCommand({pageText(t.desktopVideoExportAction()), DesktopIconName::movie,
                                                    [run = in.onExportVideo, session] { run(session); },
                                                    QStringLiteral("desktop-session-export-video")}));
  }
  if (in.onExportData) {
    commands.push_back(new DesktopWorkbenchCommand({pageText(t.analysisDataAndExport()), DesktopIconName::download,
                                                    [run = in.onExportData, session] { run(session); },
                                                    QStringLiteral("desktop-session-export-data")}));
  }
  const QString subtitle = QString::fromStdString(l10n::formatSessionStartedAt(session.startedAt, t.localeName()));
  return new DesktopWorkbenchHeader(QString::fromStdString(session.trackName), subtitle, in.onBack, pageText(t.back()),
                                    commands);
}

SessionReviewModel* SessionDetailPage::reviewModel() { return state_.reviewModel(state_.shownKey()); }

QWidget* SessionDetailPage::buildMainPane() {
  // The workbench names the body by its own key; the scroll view inside keeps the page's names.
  auto* body = new QWidget;
  auto* bodyColumn = column(body, 0);
  auto* scroll = new QScrollArea(body);
  bodyColumn->addWidget(scroll);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (state_.currentMode() == SessionVideoWorkspaceTab::view) {
    scroll->setObjectName(QStringLiteral("desktop-session-review-scroll"));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* stage = buildStage(false);
    scroll->setWidget(new SessionReviewColumn(stage, buildLapTablePane(true, reviewModel()), kMinimumLapTableHeight));
  } else {
    scroll->setObjectName(QStringLiteral("desktop-session-mode-pane"));
    scroll->setWidget(buildSection(false));
    // The workspace under the stage is rebuilt as its sound and clips change: the view stays where it was.
    keepScrollPositionThroughRelayouts(scroll);
  }
  return body;
}

QWidget* SessionDetailPage::buildStage(bool stacked) {
  // The stage holds the section, and the band in front of it while the footage is absent; the band comes and
  // goes in place (restage) as the footage is found absent or back.
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("desktop-session-stage"));
  column(holder, 0);
  stages_.push_back({holder, buildSection(stacked), nullptr, stacked});
  holder->layout()->addWidget(stages_.back().section);
  restage();
  return holder;
}

void SessionDetailPage::restage() {
  const bool absent = state_.currentMode() == SessionVideoWorkspaceTab::view && state_.footageAbsent();
  const bool linked = state_.footageLinked();
  bool changed = false;
  for (auto& stage : stages_) {
    if (!stage.holder || !stage.section) continue;
    if (stage.band && (!absent || stage.bandLinked != linked)) {
      // The footage is back, or the band's words no longer fit (linked footage found missing, or none linked).
      stage.holder->layout()->removeWidget(stage.band);
      stage.section->setParent(stage.holder);
      if (!absent) {
        stage.holder->layout()->addWidget(stage.section);
        stage.section->show();
      }
      stage.band->hide();
      stage.band->deleteLater();
      stage.band = nullptr;
      changed = true;
    }
    if (absent && !stage.band) {
      // The video section stays alive behind the band, so its clip resolution and imports go on.
      stage.holder->layout()->removeWidget(stage.section);
      stage.band = buildAbsentBand(stage.stacked, stage.section, linked);
      stage.bandLinked = linked;
      stage.holder->layout()->addWidget(stage.band);
      // Shown now: left to the layout it would show a turn later, and a picture would hold an empty stage.
      stage.band->show();
      changed = true;
    }
  }
  if (changed) {
    // The band's map and trend show what the others show.
    refreshFigures();
    refreshCar();
  }
}

QWidget* SessionDetailPage::buildSection(bool stacked) {
  const auto key = state_.shownKey();
  SessionVideoSectionInputs in;
  in.session = state_.inputs().session.get();
  in.controller = state_.sectionController(key);
  in.identity = state_.sectionIdentity(key);
  in.stacked = stacked;
  in.footageHere = state_.inputs().hasLocalVideo;
  in.publish = [self = QPointer<SessionDetailPage>(this), key](DesktopSessionVideoViewModel* viewModel) {
    if (self) self->state_.setVideoViewModel(key, viewModel);
  };
  in.takeViewModel = [self = QPointer<SessionDetailPage>(this), key]() -> DesktopSessionVideoViewModel* {
    return self ? self->state_.takeHeldViewModel(key) : nullptr;
  };
  in.buildMapArea = [this, stacked]() -> QWidget* {
    reviewModel();
    return state_.showsMapArea() ? buildMapArea(stacked) : nullptr;
  };
  if (sectionFactory_) {
    if (auto* section = sectionFactory_(in)) return section;
  }
  // No video workspace yet: the section is the map area it would show with the video, in review mode.
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("desktop-session-video-section"));
  auto* layout = column(section);
  if (state_.currentMode() == SessionVideoWorkspaceTab::view) {
    if (auto* area = in.buildMapArea()) layout->addWidget(area);
  }
  return section;
}

QWidget* SessionDetailPage::buildAbsentBand(bool stacked, QWidget* section, bool linked) {
  auto* band = new QWidget;
  band->setObjectName(QStringLiteral("desktop-session-absent-band"));
  auto* layout = column(band);
  section->hide();
  layout->addWidget(section);
  std::function<void()> add;
  if (state_.inputs().importer && !state_.addMediaBusy()) {
    add = [c = QPointer<DesktopSessionVideoSectionController>(state_.sectionController(state_.shownKey()))] {
      if (c) c->addMedia();
    };
  }
  layout->addWidget(new SessionAbsentFootageRow(std::move(add), this, linked));
  reviewModel();
  if (state_.showsMapArea()) layout->addWidget(buildMapArea(stacked));
  return band;
}

QWidget* SessionDetailPage::buildMapArea(bool stacked) {
  auto* model = reviewModel();
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("desktop-session-map-area"));
  area->setFixedHeight(kMapAreaHeight);
  auto* row = new QHBoxLayout(area);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* map = new SessionTrackMapCard(area);
  map->setObjectName(QStringLiteral("desktop-session-track-map"));
  maps_.push_back(map);
  row->addWidget(map, 1);
  if (!stacked) {
    auto* trend = new SessionLapTrend;
    trend->setObjectName(QStringLiteral("desktop-session-lap-trend"));
    trend->setAllTimeBest(state_.inputs().ownsAllTimeBest);
    trend->setOnSelectLap([m = QPointer<SessionReviewModel>(model)](const SessionLapSummary& lap) {
      if (m) m->selectLap(lap);
    });
    trends_.push_back(trend);
    auto* panel = new SessionPagePanel(pageText(texts->desktopSessionLapTrendTitle()), trend, nullptr, true, area);
    panel->setObjectName(QStringLiteral("desktop-session-lap-times"));
    row->addWidget(panel, 1);
  }
  return area;
}

QWidget* SessionDetailPage::buildLapTablePane(bool scrollable, SessionReviewModel* model) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& theme = desktopTheme();
  auto* count = new QLabel;
  count->setFont(theme.fontOfSize(theme.bodySize(), 500, QStringLiteral("JetBrainsMono")));
  count->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
  lapCounts_.push_back(count);
  std::function<void(const SessionLapSummary&)> open = state_.inputs().onOpenLap;
  auto* table = new SessionLapTable(model, open, scrollable);
  auto* panel = new SessionPagePanel(pageText(texts->sessionImportLapsLabel()), table, count, scrollable);
  panel->setObjectName(QStringLiteral("desktop-session-lap-table"));
  return panel;
}

QWidget* SessionDetailPage::buildInspector(SessionReviewModel* model) {
  const auto& in = state_.inputs();
  const auto mode = state_.currentMode();
  if (modeInspectorFactory_ && (mode == SessionVideoWorkspaceTab::sync || mode == SessionVideoWorkspaceTab::manage)) {
    const auto key = state_.shownKey();
    SessionModeInspectorInputs modeInputs;
    modeInputs.session = in.session.get();
    modeInputs.mode = mode;
    modeInputs.controller = state_.sectionController(key);
    modeInputs.viewModel = state_.videoViewModel(key);
    modeInputs.onDone = [self = QPointer<SessionDetailPage>(this)] {
      if (self) self->state_.selectMode(SessionVideoWorkspaceTab::view);
    };
    modeInputs.onAlignClip = [c = QPointer<DesktopSessionVideoSectionController>(modeInputs.controller)](
                                 const std::string& clipGroupId) {
      if (c) c->alignClip(clipGroupId);
    };
    if (auto* inspector = modeInspectorFactory_(modeInputs, this)) return inspector;
  }
  SessionReviewInspectorInputs inspectorInputs;
  inspectorInputs.possibleDuplicate = in.isPossibleDuplicate;
  inspectorInputs.model = model;
  inspectorInputs.openLap = in.onOpenLap;
  inspectorInputs.saveNotes = in.onSaveNotes;
  inspectorInputs.showMessage = in.showMessage;
  const auto key = state_.shownKey();
  inspectorInputs.videoModel = state_.videoViewModel(key);
  inspectorInputs.sectionController = state_.sectionController(key);
  QPointer<SessionDetailPage> self(this);
  if (inspectorInputs.videoModel) {
    inspectorInputs.manageFootage = [self] {
      if (self) self->state_.selectMode(SessionVideoWorkspaceTab::manage);
    };
    // Sync only once the section has a clip to align that plays on this computer.
    if (inspectorInputs.videoModel->selectedVideoPath() && inspectorInputs.sectionController->hasFootage()) {
      inspectorInputs.alignClip = [self] {
        if (self) self->state_.selectMode(SessionVideoWorkspaceTab::sync);
      };
    }
  }
  // Made inside the page so that it finds its texts at once; the workbench moves it to its pane.
  auto* inspector = new SessionReviewInspector(std::move(inspectorInputs), this);
  inspector->setObjectName(QStringLiteral("desktop-session-review-inspector"));
  inspector->setSession(*in.session);
  return inspector;
}

void SessionDetailPage::refreshFigures() {
  if (!state_.isActive() || !state_.inputs().session) return;
  auto* model = state_.existingReviewModel(state_.shownKey());
  if (!model) return;
  const auto& session = *state_.inputs().session;
  std::optional<std::string> layout = state_.inputs().catalog
                                          ? sessionLayoutDisplayName(*state_.inputs().catalog, session.trackId,
                                                                     session.layoutId, session.layoutName)
                                          : visibleLayoutName(session.layoutName);
  const QString title = QString::fromStdString(session.trackName + (layout ? " · " + *layout : std::string()));
  const auto* viewModel = state_.videoViewModel(state_.shownKey());
  const auto route = state_.routeOf(viewModel);
  const bool routePending = state_.routePending(viewModel);
  for (const auto& map : maps_) {
    if (map) map->setSession(title, route, state_.sessionDurationMs(), state_.mapLap(), routePending);
  }
  auto rows = std::make_shared<std::vector<SessionLapTrendRow>>();
  for (const auto& row : model->rows()) rows->push_back({row.lap, row.isOutlier});
  for (const auto& trend : trends_) {
    if (!trend) continue;
    trend->setRows(rows);
    trend->setSelectedLapKey(model->selectedLapKey());
  }
  for (const auto& count : lapCounts_) {
    if (count) count->setText(QString::number(model->rows().size()));
  }
}

}  // namespace quorvane::desktop
