#pragma once

// What the session page keeps between builds and across the sessions it shows, without any widget: one
// section controller, review model, published video view model and section identity per session (keyed by
// the session's storage key), the mode last reported to the host, a switch to Sync waiting for a selected
// video, the host's add-media requests, the Escape interceptor and the track maps' satellite choice.
// The sessions page keeps one page, so one state, for every session the user opens from it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_history_grouping.h"
#include "core/features/session/domain/track_layout_catalog.h"
#include "desktop/features/session_page/session_video_workspace.h"
#include "desktop/features/session_review/session_review_model.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "desktop/widgets/frame_deferred_publisher.h"

namespace quorvane::desktop {

class DesktopShellLayoutStore;

// A route the host already holds (the session's GPS rows, read once); drawn while the session has no loaded
// playback data of its own. changed() fires when the value is replaced or the read ended without one.
class SessionRouteSamples : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const samples::GpsSampleListPtr& value() const { return value_; }
  void setValue(samples::GpsSampleListPtr value);
  // Whether the read ended (with a value or without one); until then the route is not known.
  bool settled() const { return settled_; }
  void settleWithoutValue();
  // Back to not known, for a read of another session's route.
  void reset();

 signals:
  void changed();

 private:
  samples::GpsSampleListPtr value_;
  bool settled_ = false;
};

// Everything the host gives the page. Absent services leave their parts out.
struct SessionDetailPageInputs {
  // The session shown; a new object for the same session (a library reload) is a new summary.
  SessionRecordingPtr session;
  // Names the session's layout in the map title; the recorded layout name alone without it.
  std::shared_ptr<const TrackLayoutCatalog> catalog;
  QPointer<SessionRouteSamples> routeSamples;
  std::function<QCoro::Task<void>(std::optional<std::string>)> onSaveNotes;
  DesktopShellLayoutStore* layoutStore = nullptr;
  // Makes the session's video view model, loading; without it there is no mode bar and no manage-footage
  // action. The page holds the one it makes until a video section publishes its own.
  std::function<DesktopSessionVideoViewModel*(const SessionRecordingSummary&)> createVideoViewModel;
  bool ownsAllTimeBest = false;
  std::optional<std::int64_t> allTimeBestLapDurationMs;
  // The day's sessions, newest first.
  std::vector<SessionRecordingPtr> daySessions;
  std::function<void(const SessionRecordingSummary&)> onOpenSibling;
  QPointer<DesktopSessionFootageImport> importer;
  // Whether footage of the session plays on this computer, as the library last found it; none when not known.
  // Until the video section resolved the clips, a known "no" puts the absent-footage band on the stage at once.
  std::optional<bool> hasLocalVideo;
  bool isPossibleDuplicate = false;
  std::function<void()> onBack;
  std::function<void(SessionVideoWorkspaceTab)> onModeChanged;
  // Asks the page to start adding media for this session once (a set after unset is a new request).
  bool addMediaRequested = false;
  std::function<void(const SessionLapSummary&)> onOpenLap;
  std::function<void(const QString&)> showMessage;
  // The header's export commands; each is left out while absent.
  std::function<void(const SessionRecordingSummary&)> onExportVideo;
  std::function<void(const SessionRecordingSummary&)> onExportData;

  // Makes a session's section controller; the interim one (mode alone) when absent.
  std::function<DesktopSessionVideoSectionController*(const SessionRecordingSummary&)> makeSectionController;
  // Makes the source a review model reads while its session has no video view model (the library's playback
  // data); none leaves the rows built from the summary.
  std::function<SessionReviewSource*(const SessionRecordingSummary&)> makeReviewSource;
  // The lap analysis of the review models; the report builder when absent.
  SessionReviewModel::Analysis reviewAnalysis;
};

class SessionDetailPageState {
 public:
  // `rebuild` is called whenever what the page shows changed; never after the state ended.
  explicit SessionDetailPageState(std::function<void()> rebuild);
  ~SessionDetailPageState();
  SessionDetailPageState(const SessionDetailPageState&) = delete;
  SessionDetailPageState& operator=(const SessionDetailPageState&) = delete;

  // The first inputs: an add-media request when asked for, then the mode (`view`) told to the host.
  void start(SessionDetailPageInputs inputs);
  // Later inputs: a new add-media request, the mode carried to a new session, a fresh review model for a
  // new summary or a return to a session shown before (keeping its selected lap).
  void update(SessionDetailPageInputs inputs);
  const SessionDetailPageInputs& inputs() const { return inputs_; }
  const SessionRecordingSummary& session() const { return *inputs_.session; }
  std::string shownKey() const;
  bool isActive() const { return alive_; }

  // ---- Per-session objects.
  DesktopSessionVideoSectionController* sectionController(const std::string& key);
  DesktopSessionVideoSectionController* existingController(const std::string& key) const;
  SessionReviewModel* reviewModel(const std::string& key, const std::optional<std::string>& restoreSelectionKey = {});
  SessionReviewModel* existingReviewModel(const std::string& key) const;
  // A number standing for the session's video section, the same for the state's whole life.
  int sectionIdentity(const std::string& key);
  // The video section publishes its view model with this, and withdraws it with nullptr.
  void setVideoViewModel(const std::string& key, DesktopSessionVideoViewModel* viewModel);
  DesktopSessionVideoViewModel* videoViewModel(const std::string& key) const;
  // The view model the page made and holds for the session, given up to a section that takes it over (it stays
  // the session's published model); null without one.
  DesktopSessionVideoViewModel* takeHeldViewModel(const std::string& key);

  // ---- A session readied before it shows (a switch on the day's time strip waits for it).
  // Makes the next session's review model over its source (the view model `next` makes, held until a section
  // takes it over, else the interim source) with `next`'s figures, so that the page's first build of the session
  // shows what they bring; `ready` is called once the model has settled and `next`'s route read has ended (at
  // once for the shown session). A model of an earlier showing goes, its selected lap kept. One session at a
  // time: one prepared and not shown goes when another is prepared or shown; shown with the summary it was
  // prepared from, it keeps its model.
  void prepare(SessionDetailPageInputs next, std::function<void()> ready);
  // The session prepared and not shown yet; empty without one.
  std::string preparedKey() const { return prepared_ ? prepared_->key : std::string(); }
  // ---- The shown session settling (a page readied behind another destination waits for it).
  // `ready` is called once the shown session's review model has settled over its source (the view model the page
  // holds, with its footage's load ended), its route read has ended and, with a video section, its clips were
  // resolved and the one to play selected; at once when they have, or when another session shows meanwhile or the
  // page ends.
  void whenShownSettled(std::function<void()> ready);

  // ---- Modes.
  // The shown session's mode; `view` before it has a controller.
  SessionVideoWorkspaceTab currentMode() const;
  // `view`, `sync` while the video view model has a selected video, `manage`. Never `export`.
  std::vector<SessionVideoWorkspaceTab> listedModes() const;
  // The bar needs a video view model and the section screens its modes show: the interim controller has none,
  // so without a section controller there is only the review.
  bool hasModeBar() const { return inputs_.createVideoViewModel && inputs_.makeSectionController; }
  // The mode bar's choice: drops a waiting switch to Sync, then asks the controller.
  void selectMode(SessionVideoWorkspaceTab tab);
  void reportMode();
  void carryMode(const std::string& key, SessionVideoWorkspaceTab previousMode);
  void applyPendingSync();
  const std::optional<SessionVideoWorkspaceTab>& reportedMode() const { return reportedMode_; }
  const std::optional<std::string>& pendingSyncKey() const { return pendingSyncKey_; }

  // ---- What the panes show.
  // Two or more day sessions and a way to open them.
  bool showsStrip() const;
  // The clips were resolved and none of them plays; before they are, the library's answer when it knew none
  // plays.
  bool footageAbsent() const;
  // The clips were resolved from links to footage (none of which may be here).
  bool footageLinked() const;
  // The view model's GPS rows once it loaded some, else the host's route, else none.
  samples::GpsSampleListPtr routeOf(const DesktopSessionVideoViewModel* viewModel) const;
  // No route yet, and one may still come: the host's read has not ended, or the view model has no data yet.
  bool routePending(const DesktopSessionVideoViewModel* viewModel) const;
  // The map area under the absent-footage row: a route of 2 points or 2 timed laps.
  bool showsMapArea() const;
  // The lap the track map draws: the best, else the first row's, else none.
  std::optional<SessionLapSummary> mapLap() const;
  // From the session's start to its stop, in whole milliseconds.
  std::int64_t sessionDurationMs() const;

  // ---- Adding media on the host's request.
  void takeAddMediaRequest();
  // Answers the outcome ("session_changed", "no_video_section", "no_importer", "busy", "opened"), logged.
  std::string runAddMediaRequest(const std::string& key);
  bool addMediaBusy() const;
  // Tells the user that footage is being looked for; set by the page.
  std::function<void()> onAddMediaBusyMessage;

  // ---- Escape.
  bool onEscape();
  // The workspace around the page and whether the page is active (shown, not under another pane).
  void attachWorkspace(DesktopWorkspaceController* workspace, bool active);
  void releaseEscape();
  DesktopWorkspaceController* workspace() const { return workspace_; }
  const QObject* escapeOwner() const { return &context_; }

  // ---- Track maps' satellite choice, shared with the lap analysis map.
  bool mapSatellite();
  void setMapSatellite(bool satellite);

  // Ends the state: after this no callback does anything.
  void end();

 private:
  struct Entry {
    int sectionIdentity = 0;
    QPointer<DesktopSessionVideoSectionController> controller;
    QPointer<DesktopSessionVideoViewModel> viewModel;
    QMetaObject::Connection viewModelConnection;
    QPointer<SessionReviewModel> reviewModel;
    std::optional<std::string> rememberedLapKey;
    QPointer<SessionReviewSource> interimSource;
    // The view model the page made itself while no section published one.
    QPointer<DesktopSessionVideoViewModel> heldViewModel;
  };

  struct Preparation {
    std::string key;
    SessionRecordingPtr session;
    QPointer<SessionRouteSamples> route;
    std::vector<std::function<void()>> ready;
    std::vector<QMetaObject::Connection> watching;
  };

  Entry& entry(const std::string& key) { return entries_[key]; }
  const Entry* findEntry(const std::string& key) const;
  // The session's source as `in` (the shown session's inputs, or a prepared session's) would make it.
  SessionReviewSource* sourceFor(const std::string& key, const SessionDetailPageInputs& in);
  SessionReviewSource* sourceFor(const std::string& key) { return sourceFor(key, inputs_); }
  SessionReviewModel* makeReviewModel(const std::string& key, const SessionDetailPageInputs& in,
                                      const std::optional<std::string>& restoreSelectionKey);
  void retireReviewModel(Entry& e);
  // Calls the waiting `ready`s once the prepared session has settled.
  void checkPrepared();
  // Forgets the prepared session; what it made goes unless the session shows now.
  void dropPrepared(bool shown);
  // What `update` does before its waiters are told.
  void applyInputs(SessionDetailPageInputs inputs);
  // Calls the `whenShownSettled` waiters once the shown session has settled, following a model made anew.
  void checkShownSettled();
  // Makes `viewModel` the entry's published model and rebuilds the page on its changes.
  void follow(const std::string& key, DesktopSessionVideoViewModel* viewModel);
  void reviewModelChanged(const std::string& key);
  void requestRebuild();

  std::function<void()> rebuild_;
  SessionDetailPageInputs inputs_;
  QObject context_;
  std::map<std::string, Entry> entries_;
  int nextSectionIdentity_ = 1;
  QPointer<DesktopWorkspaceController> workspace_;
  std::optional<bool> mapSatellite_;
  std::optional<SessionVideoWorkspaceTab> reportedMode_;
  std::optional<std::string> pendingSyncKey_;
  std::optional<Preparation> prepared_;
  struct ShownSettling {
    std::string key;
    QPointer<SessionReviewModel> model;
    QPointer<DesktopSessionVideoSectionController> controller;
    QPointer<DesktopSessionVideoViewModel> viewModel;
    std::vector<std::function<void()>> ready;
    std::vector<QMetaObject::Connection> watching;
  };
  std::optional<ShownSettling> shownSettling_;
  FrameDeferredPublisher viewModelPublisher_;
  bool alive_ = true;
};

}  // namespace quorvane::desktop
