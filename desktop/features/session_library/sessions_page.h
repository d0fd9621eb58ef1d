#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/settings/data/unit_preferences.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/platform/time/clock.h"
#include "desktop/features/session_cards/session_day_track_outline_loader.h"
#include "desktop/features/import/desktop_imported_video_auto_sync.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/session_library/desktop_session_dialogs.h"
#include "desktop/features/session_library/sessions_page_state.h"
#include "desktop/features/session_page/session_video_workspace.h"
#include "desktop/features/video/desktop_session_import.h"
#include "desktop/features/video/session_video_clip_resolver.h"
#include "l10n/app_localizations.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QComboBox;
class QPushButton;

namespace quorvane::session_audio {
class SessionAudioRuntime;
}

namespace quorvane::desktop {

class DesktopFootageImportCoordinator;
class DesktopSessionsNavigator;
class DesktopVideoExport;
struct DesktopSessionDataExport;
class DesktopShellLayoutStore;
class DesktopWorkspaceTrail;
class DesktopWorkbench;
class FastestLapsTable;
class SessionDayTable;
class SessionLibraryViewModel;
struct SessionsDayLevelCache;
class SessionDetailPage;
struct SessionDetailPageInputs;
class SessionRouteSamplesCache;
class ZizadArivaSessionLibrary;

// What the shell hands the sessions page once; absent services leave their commands out.
struct SessionsPageInputs {
  std::shared_ptr<ZizadArivaSessionLibrary> library;
  // Resolves layouts for grouping; a replaced catalogue rebuilds the page.
  std::shared_ptr<RuntimeTrackCatalog> catalog;
  DesktopSessionsNavigator* navigator = nullptr;
  DesktopShellLayoutStore* layoutStore = nullptr;
  std::function<void(const std::string& place)> onPlaceChanged;
  std::function<void(const QString& text)> showMessage;
  // Opens the session import; `done` receives the ids of the sessions it saved. Absent: no Import command.
  std::function<void(std::function<void(std::vector<std::string> savedIds)> done)> importSessions;
  // Deletes a session from the library; absent: no "Delete session" action.
  std::function<QCoro::Task<void>(SessionRecordingSummary)> deleteSession;
  // Asks before a deletion whether to go ahead; the delete confirmation dialog when absent.
  std::function<bool(QWidget* context, DesktopSessionFootage footage, const SessionRecordingSummary& session)>
      confirmDelete;
  // The display units; the session page's lap figures use the speed unit (km/h without them).
  std::shared_ptr<settings::UnitPreferences> units;
  // Makes the view model of an opened lap; absent: laps do not open (the session level stays).
  LapAnalysisViewModelFactory createLapAnalysisViewModel;
  // Makes the video view model of an opened session; absent: the session page reads the library's
  // playback data alone.
  SessionVideoViewModelFactory createSessionVideoViewModel;
  // The live chase maps of overlays drawn over footage; absent: their chase-map widgets stay empty.
  video_overlay::ChaseMapLayerBuilder chaseMapLayerBuilder;
  // Where comparison laps come from; absent: no "Add a lap".
  std::optional<AddComparisonLapSources> comparisonLapSources;
  // The sessions' footage on this computer: the day's footage marker and the clip counts of the delete
  // confirmation. Absent: no marker, and the confirmation names no footage.
  std::shared_ptr<LinkStoreSessionVideoClipResolver> footage;
  // Removes a session's footage (links and copies); absent: videos are not deleted from here.
  std::function<QCoro::Task<void>(SessionRecordingSummary)> deleteVideo;
  // The footage importer; the sessions its finished imports name are asked about their footage again.
  QPointer<DesktopSessionFootageImport> footageImport;
  // The footage import queue the session video panel follows (moved footage is relinked through it).
  QPointer<DesktopSessionImport> sessionImport;
  // Plays the sessions' separate audio tracks with their footage; absent: footage plays its own sound.
  std::shared_ptr<session_audio::SessionAudioRuntime> sessionAudioRuntime;
  // The footage import queue: a day's "Import videos" and a session's "Add media"; absent: neither.
  QPointer<DesktopFootageImportCoordinator> footageImports;
  // Syncs footage a day import brought into a session, without its page; absent: nothing is synced.
  DesktopImportedVideoAutoSync::SyncFunction syncImportedVideo;
  // Hands the page's automatic sync to the background task centre when it is made, and null when the page
  // goes; absent: nobody follows it.
  std::function<void(QPointer<DesktopImportedVideoAutoSync>)> registerAutoSync;
  // The video and data exports of a day and of a session; absent: their commands are left out.
  std::shared_ptr<DesktopVideoExport> videoExport;
  std::shared_ptr<DesktopSessionDataExport> sessionDataExport;
  // The session page's video workspace: adding media, audio, clock notices, automatic sync without a page;
  // the clip resolver, video deletion, view models and audio runtime above are filled in by the page.
  DesktopSessionVideoSectionServices videoSection;
};

// The sessions destination: the library as track days or fastest laps with a
// filter, selection and inspector, and the levels of a day, a session and a lap
// behind it (shown as a titled workbench until their screens exist).
class SessionsPage : public QWidget {
  Q_OBJECT

 public:
  explicit SessionsPage(SessionsPageInputs inputs, QWidget* parent = nullptr);
  ~SessionsPage() override;

  SessionsPageState& state() { return state_; }
  SessionLibraryViewModel* viewModel() const { return viewModel_; }
  SessionDayTable* dayTable() const { return dayTable_; }
  FastestLapsTable* fastestLapsTable() const { return lapsTable_; }
  QWidget* filterBar() const { return filterBar_; }
  SessionsFilterBarLayout filterBarLayout() const { return barLayout_; }
  QWidget* currentBody() const;

  // Rebuilds what is shown from the state and the view model.
  void refresh();
  // Back to the library from any level, keeping the library's own state (view, filter, selection).
  void returnToLibrary();
  // The "sessions-refresh" action: a cloud pass; one that does not reach the cloud says "Refresh failed".
  void refreshFromCloud();
  // The "session-delete" action: after the confirmation the page returns to the day and deletes the
  // session; one deletion at a time.
  void deleteSession(const SessionRecordingSummary& session);
  bool isDeleting() const { return deleting_; }
  // The longest a session opened from outside its day waits for its footage answer before its page shows.
  static constexpr std::chrono::milliseconds kFootageAnswerWait{1000};
  // The clock that wait and the window's paint holds (WindowPaintHold::kLimit) run on; the installed clock by
  // default (replaceable for tests).
  void setClock(std::shared_ptr<Clock> clock) { clock_ = std::move(clock); }
  std::shared_ptr<Clock> clock() const { return clock_ ? clock_ : Clock::currentShared(); }
  // Whether the session has playable footage here: the remembered answer, else one resolution (any failure
  // answers no). When another session or level opens, the open session's answer becomes what its page found
  // (resolved anew when the page had not read its clips); the open day's other sessions are all asked.
  void hasLocalVideo(const SessionRecordingPtr& session, std::function<void(bool)> answer);
  // The copied and linked clips the delete confirmation names; 0 and 0 when the footage cannot be read.
  QCoro::Task<DesktopSessionFootage> footageFor(SessionRecordingSummary session);
  // The session page's "delete video": deletes the session's footage, then forgets whether it has any.
  QCoro::Task<void> deleteVideo(SessionRecordingSummary session);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The texts of the widgets built once (filter bar, error body, grouping), read from the window's catalogue.
  void applyFixedTexts();
  QPointer<QObject> followedScope_;
  void buildLibrary();
  void onViewModelChanged();
  // `rebuild` makes the commands again in the current texts even when the arrangement stays.
  void arrangeFilterBar(bool rebuild = false);
  void buildFilterBar(SessionsFilterBarLayout arrangement);
  void showLibrary();
  void showLevel();
  QWidget* buildDayLevel();
  QWidget* buildSessionLevel();
  // The session page's inputs from the state as it is now; none without an open session.
  std::optional<SessionDetailPageInputs> sessionPageInputs();
  // The inputs for `open`, a session of the open day; none without one.
  std::optional<SessionDetailPageInputs> sessionPageInputs(const SessionRecordingSummary* open);
  // A sibling chosen on the session page's time strip: prepared behind the page shown, then shown with the
  // window's painting held until its page is whole.
  void switchToSibling(const std::string& id);
  // Shows the level built behind the day in front, which goes, with its breadcrumb.
  void showBehindLevel();
  // The day in front goes (another level shows), and a wait for the level behind it shows nothing.
  void dropFrontLevel();
  QWidget* buildLapLevel();
  void replaceInspectors(const std::function<QWidget*(bool stacked, QWidget* parent)>& make);
  void publishTrail();
  // New inputs for the shown day level (selection, reloads) without rebuilding it.
  void updateDayLevel();
  std::optional<SessionDayTrackOutlineFuture> dayTrackOutline(const SessionDayVenueGroup& day);
  void openDay(const std::string& key);
  void openFastestLap(const SessionTrackRecord& record);
  // A session opened from outside its day (its fastest lap, another page through the navigator): its page
  // is built once its footage answer is known, or kFootageAnswerWait after the ask at most.
  void openSessionById(const std::string& id);
  // Every way into a session page but the time strip ends here: `open` opens it in the state, its page is built
  // behind what shows (the library, the day; none while another destination shows) and put in front, with its
  // breadcrumb, only once it is whole (sessionPageWhole), however long that takes.
  void openSessionWhenWhole(const std::function<bool()>& open);
  // Ends once the session page's shown session has settled (SessionDetailPage::whenShownSettled) and the page
  // has rebuilt from what it brought; no page of a session is put on screen before.
  QCoro::Task<void> sessionPageWhole();
  // The navigator's step before another destination hands over a session: ends once the session's footage
  // answer is known, or after kFootageAnswerWait (the open that follows then does not wait again), and its page,
  // built behind, is whole.
  QCoro::Task<void> readySession(std::string id);
  // Whether the session is in the library with its footage answer not known yet.
  bool footageAnswerPending(const std::string& id) const;
  // Ends once the session's footage answer is known, or after kFootageAnswerWait.
  QCoro::Task<void> footageAnswer(std::string id);
  // The level, day and session shown.
  std::string whereShown() const;
  void runImport();
  void updateExportCommand();
  void exportLibrary();
  // The day's footage import over the open day's sessions.
  void runDayImport();
  // "Add footage" of the lap level: back to the session, whose page then starts its Add media.
  void addFootageFromLap(const std::string& sessionId);
  // The one automatic sync queue of imported footage, made on first use and disposed with the page.
  DesktopImportedVideoAutoSync* autoSync();
  void confirmAndDelete(const SessionRecordingSummary& deleting, DesktopSessionFootage footage,
                        std::function<void(const QString&)> showMessage,
                        std::shared_ptr<const l10n::AppLocalizations> texts);
  template <class F>
  void later(F f);
  // The next hasLocalVideo for these sessions resolves again; they are asked again at once.
  void forgetLocalVideo(const QStringList& sessionIds);
  // The answer for a session whose page is left: what its page found, else a new resolution.
  void leaveLocalVideo(const std::string& sessionId);
  // Resolves the session's answer anew, none waiting for it.
  void resolveLocalVideoAgain(const std::string& sessionId);

  SessionsPageInputs inputs_;
  SessionsPageState state_;
  SessionLibraryViewModel* viewModel_;
  bool refreshing_ = false;
  bool importing_ = false;
  bool deleting_ = false;
  // The session whose page, built next, starts its Add media (set by the lap level's "Add footage").
  std::optional<std::string> addFootageSessionId_;
  // Answers of hasLocalVideo by session id, and the callers waiting for one still being resolved.
  std::map<std::string, bool> localVideo_;
  std::map<std::string, std::vector<std::function<void(bool)>>> localVideoWaiters_;
  // Sessions whose footage changed while their answer was being resolved.
  std::set<std::string> staleLocalVideo_;
  std::optional<std::string> answeredOpenSessionId_;
  // The session whose open waits for its footage answer, and the turn that wait belongs to: a later open or
  // the answer's arrival ends it.
  std::optional<std::string> heldOpenId_;
  std::uint64_t heldOpenTurn_ = 0;
  // Sessions the navigator waited for that are still without an answer.
  std::set<std::string> lateFootageAnswers_;
  std::shared_ptr<Clock> clock_;
  bool firstLoadDone_ = false;

  DesktopWorkspaceTrail* trail_;
  QStackedWidget* levels_;
  DesktopWorkbench* libraryBench_ = nullptr;
  QWidget* levelBench_ = nullptr;
  // The day left in front while a session opened from its list is built behind it and settles; the next level
  // shown takes its place. `levelTurn_` counts the levels shown, so that a wait ended late shows nothing.
  QPointer<QWidget> frontLevel_;
  bool keepFrontLevel_ = false;
  std::uint64_t levelTurn_ = 0;
  // The shown day level and the day track outlines loaded while the page lives, by day key.
  std::shared_ptr<SessionsDayLevelCache> dayCache_;
  QWidget* filterBar_ = nullptr;
  QWidget* selectorBox_ = nullptr;
  QToolButton* trackDaysButton_ = nullptr;
  QToolButton* fastestLapsButton_ = nullptr;
  QLineEdit* filterField_ = nullptr;
  std::vector<QPushButton*> commands_;
  QPointer<QPushButton> exportCommand_;
  SessionsFilterBarLayout barLayout_ = SessionsFilterBarLayout::wide;
  SessionsFilterBarLayout wantedBarLayout_ = SessionsFilterBarLayout::wide;
  int arrangedBarWidth_ = -1;
  QStackedWidget* body_ = nullptr;
  QWidget* loadingBody_ = nullptr;
  QWidget* errorBody_ = nullptr;
  QLabel* errorDetail_ = nullptr;
  QLabel* messageBody_ = nullptr;
  SessionDayTable* dayTable_ = nullptr;
  QWidget* recordsBox_ = nullptr;
  QWidget* groupByRow_ = nullptr;
  QComboBox* groupBy_ = nullptr;
  QLabel* groupByLabel_ = nullptr;
  QLabel* errorTitle_ = nullptr;
  QPushButton* retryButton_ = nullptr;
  FastestLapsTable* lapsTable_ = nullptr;
  QWidget* sideInspector_ = nullptr;
  QWidget* stackedInspector_ = nullptr;
  std::string lastLevelKey_;
  // The session level's one page, kept for every session opened here, and the routes it draws.
  QPointer<SessionDetailPage> sessionPage_;
  QPointer<DesktopImportedVideoAutoSync> autoSync_;
  bool dayImportBusy_ = false;
  SessionRouteSamplesCache* sessionRoutes_ = nullptr;
  // Read once when the first session opens; km/h until then.
  std::shared_ptr<SpeedUnit> sessionSpeedUnit_ = std::make_shared<SpeedUnit>(SpeedUnit::kmh);
};

}  // namespace quorvane::desktop
