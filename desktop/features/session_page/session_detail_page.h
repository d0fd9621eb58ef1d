#pragma once

// The screen of one session: a header with the track, the start and the commands, the day's sessions strip,
// the review pane (the video section or the absent-footage band, the track map, the lap times and the lap
// table), the inspector and the mode bar, in a workbench frame. The sessions page keeps one page for every
// session it opens and hands it the next session with setInputs; the page keeps each session's state.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/features/session_cards/session_lap_trend.h"
#include "desktop/features/session_cards/session_track_map_card.h"
#include "desktop/features/session_page/session_detail_page_state.h"
#include "desktop/shell/desktop_workbench.h"

#include <QLabel>
class QVBoxLayout;

namespace quorvane::desktop {


// What a session's video section is given. The section keeps its own state under its identity; it publishes
// its view model through `publish` as it makes it, within the build that asked for the section (so the mode
// bar and the inspector built after it read the model), and withdraws it with nullptr.
struct SessionVideoSectionInputs {
  const SessionRecordingSummary* session = nullptr;
  DesktopSessionVideoSectionController* controller = nullptr;
  int identity = 0;
  bool stacked = false;
  // Whether the library found footage of the session on this computer; none: not known yet.
  std::optional<bool> footageHere;
  std::function<void(DesktopSessionVideoViewModel*)> publish;
  // Hands over the view model the page made for the session before its section (a session prepared for its
  // switch), for the section to take with its load rather than make its own; null when the page holds none.
  std::function<DesktopSessionVideoViewModel*()> takeViewModel;
  // The track map the section shows with the video in review mode (the map area, with the lap times when
  // side by side); built on call, owned by the caller's parent; null when the session has no route to draw.
  std::function<QWidget*()> buildMapArea;
};
using SessionVideoSectionFactory = std::function<QWidget*(const SessionVideoSectionInputs&)>;

// What the inspector of a mode other than review is given: the mode, the session's section controller and
// published video view model (none until the section published one), and the page's commands.
struct SessionModeInspectorInputs {
  const SessionRecordingSummary* session = nullptr;
  SessionVideoWorkspaceTab mode = SessionVideoWorkspaceTab::view;
  DesktopSessionVideoSectionController* controller = nullptr;
  DesktopSessionVideoViewModel* viewModel = nullptr;
  // Back to the review mode.
  std::function<void()> onDone;
  // Selects a recording for sync and switches to Sync.
  std::function<void(const std::string& clipGroupId)> onAlignClip;
};
// Builds the inspector of a mode, made with `parent` so that it finds its texts at once; null leaves the review
// inspector in its place.
using SessionModeInspectorFactory = std::function<QWidget*(const SessionModeInspectorInputs&, QWidget* parent)>;

class SessionDetailPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumLapTableHeight = 168;
  static constexpr int kMapAreaHeight = 180;
  static constexpr double kMinimumBodyWidth = 556;

  explicit SessionDetailPage(SessionDetailPageInputs inputs, QWidget* parent = nullptr);
  // With the video sections' and the mode inspectors' factories from the start: the first build uses them.
  SessionDetailPage(SessionDetailPageInputs inputs, SessionVideoSectionFactory sectionFactory,
                    SessionModeInspectorFactory modeInspectorFactory, QWidget* parent = nullptr);
  ~SessionDetailPage() override;

  // New inputs from the host (another session, a reloaded summary, an add-media request).
  void setInputs(SessionDetailPageInputs inputs);
  // The video section of every session; the interim section (the map area alone) when unset.
  void setVideoSectionFactory(SessionVideoSectionFactory factory);
  // The inspectors of Sync and Manage; the review inspector in every mode when unset.
  void setModeInspectorFactory(SessionModeInspectorFactory factory);

  SessionDetailPageState& state() { return state_; }
  DesktopWorkbench* workbench() const { return workbench_; }
  int buildCount() const { return builds_; }
  // Readies the next session's parts before it is shown (see SessionDetailPageState::prepare); `ready` is called
  // once they have settled.
  void prepare(SessionDetailPageInputs next, std::function<void()> ready);
  // `ready` is called once the shown session has settled (see SessionDetailPageState::whenShownSettled).
  void whenShownSettled(std::function<void()> ready) { state_.whenShownSettled(std::move(ready)); }
  // Builds now what a pending rebuild would build after the frame.
  void rebuildNow();

 protected:
  bool event(QEvent* event) override;

 private:
  // What the frame is built from: a change the page hears of rebuilds it only when one of these moved; any
  // other change reaches the parts that follow it (the figures, the section, the inspector) in place.
  struct FrameShape {
    SessionVideoWorkspaceTab mode = SessionVideoWorkspaceTab::view;
    std::vector<SessionVideoWorkspaceTab> listedModes;
    const void* viewModel = nullptr;
    const void* controller = nullptr;
    bool footageAbsent = false;
    bool footageLinked = false;
    bool showsMapArea = false;
    bool addMediaBusy = false;
    bool canAlignClip = false;
    bool mapSatellite = false;
    bool operator==(const FrameShape&) const = default;
  };
  FrameShape frameShape();

  // Whether `shape` differs from the built one only in what the stages show in place (the footage found
  // absent or back, linked or not), so that the frame stays.
  static bool differsOnlyInStage(const FrameShape& shape, const FrameShape& built);

  // `reshape`: rebuild whatever the shape; otherwise only when the frame's shape changed.
  void scheduleRebuild(bool reshape = true);
  void build();
  // The shown session's review model, made on first use: after the stage, so that it reads the view model a
  // section published as it was made.
  SessionReviewModel* reviewModel();
  QWidget* buildHeader();
  QWidget* buildStage(bool stacked);
  QWidget* buildSection(bool stacked);
  // `linked`: the band says the linked footage is not on this computer, else that there is none.
  QWidget* buildAbsentBand(bool stacked, QWidget* section, bool linked);
  QWidget* buildMapArea(bool stacked);
  QWidget* buildLapTablePane(bool scrollable, SessionReviewModel* model);
  QWidget* buildMainPane();
  QWidget* buildInspector(SessionReviewModel* model);
  // Puts the absent-footage band in front of each stage's section, or takes it away, as the footage is now.
  void restage();
  void refreshFigures();
  void refreshCar();
  void updateEscape();
  void showMessage(const QString& text);

  SessionDetailPageState state_;
  SessionVideoSectionFactory sectionFactory_;
  SessionModeInspectorFactory modeInspectorFactory_;
  QVBoxLayout* layout_;
  QPointer<DesktopWorkbench> workbench_;
  bool rebuildPending_ = false;
  bool reshapePending_ = false;
  std::optional<FrameShape> builtShape_;
  int builds_ = 0;
  QPointer<SessionReviewModel> followedModel_;
  QPointer<DesktopSessionVideoSectionController> followedController_;
  QPointer<SessionRouteSamples> followedRoute_;
  QPointer<DesktopSessionFootageImport> followedImporter_;
  // The catalogue scope the page stands under: a change of language builds the whole page again.
  QPointer<QObject> followedLanguage_;
  // The stages of this build (side by side, and stacked once made): the section, and the band while the
  // footage is absent.
  struct Stage {
    QPointer<QWidget> holder;
    QPointer<QWidget> section;
    QPointer<QWidget> band;
    // Whether the band says the linked footage is not on this computer.
    bool bandLinked = false;
    bool stacked = false;
  };
  std::vector<Stage> stages_;
  std::vector<QPointer<SessionTrackMapCard>> maps_;
  std::vector<QPointer<SessionLapTrend>> trends_;
  std::vector<QPointer<QLabel>> lapCounts_;
  QPointer<DesktopWorkbenchCommand> addMediaCommand_;
};

}  // namespace quorvane::desktop
