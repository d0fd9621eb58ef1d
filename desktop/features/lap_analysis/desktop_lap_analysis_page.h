#pragma once

// The screen on which a driver studies one lap of a session against other laps: the header with the
// transport, the map and the charts of the drawn laps, and the inspector with the lap list. The page owns
// its view model and its playback clock; everything it shows takes lap order and colours from one list of
// drawn laps. With footage the page owns the engine of the lap video band, which follows the clock, and shows
// the band's view above the data panes; the engine is on stage while the page is shown.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/features/lap_analysis/domain/comparison_lap.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "desktop/features/lap_analysis/add_comparison_lap_dialog.h"
#include "desktop/features/lap_analysis/video/lap_video_band_engine.h"
#include "desktop/features/lap_analysis/video/lap_video_band_view.h"
#include "desktop/features/session_video/session_video_view_model.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;
class QShortcut;

namespace quorvane {
class Clock;
}
namespace quorvane::l10n {
class AppLocalizations;
}
namespace quorvane::lap_analysis {
class DesktopLapAnalysisViewModel;
}
namespace quorvane::playback {
class SessionPlaybackController;
}  // namespace quorvane::playback

namespace quorvane::desktop {

class DesktopPaneSplitter;
class DesktopShellLayoutStore;
class DesktopWorkbench;
class LapAnalysisHeader;
class LapAnalysisInspector;
class LapAnalysisChartsArea;
class LapAnalysisMapPanel;

using LapAnalysisViewModelFactory =
    std::function<std::unique_ptr<lap_analysis::DesktopLapAnalysisViewModel>(SessionRecordingSummary session)>;

struct DesktopLapAnalysisPageInputs {
  SessionRecordingSummary session;
  SessionLapSummary lap;
  LapAnalysisViewModelFactory createViewModel;
  bool ownsAllTimeBestLap = false;
  // None: no "Add a lap".
  std::optional<AddComparisonLapSources> addSources;
  DesktopShellLayoutStore* layoutStore = nullptr;
  std::function<void()> onBack;
  // The clock's time source; the installed clock when none (tests give their own).
  std::shared_ptr<Clock> clock;
  // Asks the sessions page for footage of this session; none: no "Add footage" in the band.
  std::function<void()> onAddFootage;
  // The opener's count of footage changes of the session; a new value makes the band resolve its clips again.
  std::int64_t footageRevision = 0;
  // The sessions' playable footage; none: no lap video band.
  std::shared_ptr<SessionVideoClipResolver> clipResolver;
  // Plays the sessions' separate audio tracks with the heard tile; none: footage plays its own sound.
  std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime;
  // The band's players and sounds; the desktop's when none (tests give scripted ones).
  std::function<LapVideoBandServices()> videoServices;
  // Makes a session's video set-up (overlay layout, composition, clip paths); the page owns and disposes of
  // what it returns. None (a friend's session): tiles without overlays or camera tiles.
  SessionVideoViewModelFactory createVideoViewModel;
  // The live chase maps of the overlays; none: their chase-map widgets stay empty.
  video_overlay::ChaseMapLayerBuilder chaseMapLayerBuilder;
};

// A drawn lap with the colour every view paints it in.
struct LapAnalysisDrawnLap {
  QColor colour;
  lap_analysis::ComparisonLap lap;
};

// The analysed lap first, then the base lap when it is drawn and not the analysed lap, then the other drawn
// laps in the view model's order.
std::vector<lap_analysis::ComparisonLap> orderLapAnalysisDrawnLaps(
    const lap_analysis::ComparisonLap& analysed, const std::optional<lap_analysis::ComparisonLap>& base,
    const std::vector<lap_analysis::ComparisonLap>& drawn);

// Where a lap comes from, for laps that are not of the page's own session: the optimal lap's name, or the
// session's date, after the owner's name when there is one.
std::optional<QString> lapAnalysisSourceLabel(const lap_analysis::ComparisonLap& lap,
                                              const l10n::AppLocalizations& texts);

class DesktopLapAnalysisPage : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopLapAnalysisPage(DesktopLapAnalysisPageInputs inputs, QWidget* parent = nullptr);
  ~DesktopLapAnalysisPage() override;

  // The opener's new parameters: a refreshed summary of the session, or another lap.
  void setSession(SessionRecordingSummary session);
  void setLap(SessionLapSummary lap);
  void setFootageRevision(std::int64_t revision);
  std::int64_t footageRevision() const { return in_.footageRevision; }
  // The opener's "Add footage" when it needs the page to exist first.
  void setOnAddFootage(std::function<void()> onAddFootage);

  lap_analysis::DesktopLapAnalysisViewModel* viewModel() const { return viewModel_.get(); }
  playback::SessionPlaybackController* clock() const { return clock_; }
  // The engine of the lap video band; none without footage.
  LapVideoBandEngine* videoBand() const { return videoBand_.get(); }
  // The band's view; none without footage.
  LapVideoBandView* videoBandView() const { return bandView_; }
  // The order the user gave the tiles by dragging; kept while the page lives.
  const std::vector<std::string>& tileOrder() const { return tileOrder_; }
  // The video set-up of the page's session and of the compared own sessions shown with footage, by session key.
  SessionVideoViewModel* overlayViewModel() const { return overlayViewModel_; }
  std::map<std::string, SessionVideoViewModel*> otherOverlayViewModels() const;
  bool showsOverlays() const { return showOverlays_; }
  // Shows or hides the band tiles' overlays, stores the choice and redraws the inspector's switch.
  void setShowOverlays(bool visible);
  // What the band is given now: the drawn laps of this session and of other own sessions, analysed lap first.
  LapVideoBandInputs videoBandInputs() const;
  lap_analysis::ComparisonLap analysedLap() const;
  std::vector<LapAnalysisDrawnLap> drawnLaps() const;
  std::optional<std::pair<double, double>> carPosition() const { return carPosition_; }
  const std::set<std::string>& collapsedSections() const { return collapsedSections_; }
  double mapWidth() const { return mapWidth_; }
  // The band height the user chose with the seam (stored), none for the automatic height.
  std::optional<double> videoBandHeight() const { return videoBandHeight_; }
  // The seam under the band; none without a band.
  DesktopPaneSplitter* videoSeam() const { return videoSeam_; }

  LapAnalysisHeader* header() const { return header_; }
  LapAnalysisInspector* inspector() const { return inspector_; }
  DesktopWorkbench* workbench() const { return workbench_; }
  LapAnalysisChartsArea* charts() const { return charts_; }
  LapAnalysisMapPanel* mapPanel() const { return map_; }
  // The load state or the content panes, whichever shows.
  QWidget* shownBody() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void selectLap(const SessionLapSummary& lap);
  // Texts are read from the window's catalogue: again once the page stands in a window, and at every
  // change of language.
  void followLocalizationScope();
  void retranslate();
  void onViewModelChanged();
  void publishCarPosition();
  void rebuildHeader();
  void rebuildInspector();
  void rebuildContent();
  void toggleSection(const std::string& id);
  void openAddLapPicker();
  void arrangeDataPanes();
  void refreshMapLaps();
  void refreshMapCursor();
  LapVideoBandViewInputs bandViewInputs() const;
  // ---- the sessions' video set-ups behind the tiles' overlays and camera tiles
  void createOverlayViewModel();
  // Compared own sessions get a set-up while one of their laps is shown and they have clips; true when the
  // set changed.
  bool syncOtherOverlayViewModels();
  void disposeOverlay(SessionVideoViewModel* model);
  void disposeOverlayViewModels();
  void onOverlayChanged();
  void onSessionClipsResolved(const SessionRecordingSummary& session, const std::vector<SessionVideoClip>& clips);
  void adoptSessionClips(const SessionRecordingSummary& session, const std::vector<SessionVideoClip>& clips);
  SessionVideoViewModel* overlayViewModelFor(const lap_analysis::LapVideoEntry& entry) const;
  std::optional<lap_analysis::LapVideoComposition> compositionFor(SessionVideoViewModel* model) const;
  // The overlay frames of the model's session; with a lap, those of a session too long to trace whole are
  // that lap's own.
  std::shared_ptr<video_overlay::SessionVideoOverlayFrameSource> frameSourceFor(SessionVideoViewModel* model,
                                                                          const SessionLapSummary* lap = nullptr) const;
  LapTileOverlay tileOverlayFor(const lap_analysis::LapVideoEntry& entry) const;
  LapTileOverlay optimalTileOverlayFor(const lap_analysis::LapVideoEntry& entry, const std::shared_ptr<LapVideoSide>& side) const;
  QWidget* cameraTilesFor(const lap_analysis::LapVideoEntry& entry, const std::shared_ptr<LapVideoSide>& side) const;
  // The band's limit in the content column now; none before the column has a height.
  std::optional<double> videoBandLimit() const;
  void onVideoSeamDragged(double height, bool ended);
  void refreshBandView();
  // The compare-lap prompt's action: the inspector with the lap list open.
  void showLapList();
  QWidget* buildMapPanel(QWidget* parent);
  QWidget* buildChartsColumn(QWidget* parent);

  DesktopLapAnalysisPageInputs in_;
  std::unique_ptr<lap_analysis::DesktopLapAnalysisViewModel> viewModel_;
  playback::SessionPlaybackController* clock_;
  std::unique_ptr<LapVideoBandEngine> videoBand_;
  LapVideoBandView* bandView_ = nullptr;
  std::vector<std::string> tileOrder_;
  QPointer<SessionVideoViewModel> overlayViewModel_;
  std::map<std::string, QPointer<SessionVideoViewModel>> otherOverlayViewModels_;
  std::map<std::string, std::vector<SessionVideoClip>> sessionClips_;
  std::shared_ptr<const video_overlay::SessionVideoOverlayLabels> overlayLabels_;
  bool showOverlays_ = true;
  std::int64_t decorationRevision_ = 0;
  // One frame source per set-up, kept while its playback data, layout, sector timing and labels stay the
  // same objects (held here, so a new object can never pass for an old one).
  struct FrameSourceMemo {
    QPointer<SessionVideoViewModel> model;
    playback::SessionPlaybackData::Ptr data;
    overlay_layouts::SessionVideoLayoutDocumentPtr layout;
    SessionReviewSectorTimingPtr sectorTiming;
    std::shared_ptr<const video_overlay::SessionVideoOverlayLabels> labels;
    std::shared_ptr<video_overlay::SessionVideoOverlayFrameSource> source;
  };
  mutable std::map<std::string, FrameSourceMemo> frameSources_;  // by session key (and lap, see frameSourceFor)
  std::optional<double> videoBandHeight_;
  DesktopPaneSplitter* videoSeam_ = nullptr;
  std::optional<std::pair<double, double>> carPosition_;
  std::set<std::string> collapsedSections_;
  double mapWidth_;
  bool addingDialogOpen_ = false;

  DesktopWorkbench* workbench_ = nullptr;
  QWidget* headerHost_;
  QWidget* inspectorHost_;
  QWidget* stackedInspectorHost_;
  LapAnalysisHeader* header_ = nullptr;
  LapAnalysisInspector* inspector_ = nullptr;
  QStackedWidget* body_;
  QWidget* loadState_;
  QWidget* content_;
  QLabel* noGpsNotice_;
  QWidget* dataPanes_;
  QWidget* mapPanel_ = nullptr;
  LapAnalysisMapPanel* map_ = nullptr;
  std::unique_ptr<class LapRotationArrowMemo> rotationArrows_;
  bool alignByTime_ = false;
  bool mapLapsPending_ = false;
  QPointer<QObject> followedScope_;
  DesktopPaneSplitter* mapSeam_ = nullptr;
  QWidget* chartsColumn_ = nullptr;
  LapAnalysisChartsArea* charts_ = nullptr;
  QShortcut* space_;
};

}  // namespace quorvane::desktop
