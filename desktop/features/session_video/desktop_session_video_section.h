#pragma once

// The video workspace of the session page: per open session the video view model, the footage panel's
// controller, the session's audio controller and the camera clock notice, kept by a section state that
// lives as long as the page shows that session (the page rebuilds its widgets often; the state and its
// footage panel stay). The section controller is the page's handle on it: tabs (view, sync, manage), seeks,
// adding media, aligning and deleting clips. The sync tab's ribbon editing and sound envelopes, the nudge
// keys and the manage tab's placement and removal are driven from here.
// Main loop only; log scopes "desktop.video.sync" and "desktop.import".

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/camera_tile_footage_fit.h"
#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/video_sync/data/video_audio_extractor.h"
#include "core/features/video_sync/presentation/camera_clock_notice_controller.h"
#include "core/features/session_audio/presentation/session_audio_controller.h"
#include "core/features/session_video/domain/audio_import_planning.h"
#include "desktop/features/import/desktop_import_dialogs.h"
#include "desktop/features/import/desktop_imported_video_auto_sync.h"
#include "desktop/features/track_map/session_route_map.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/video/desktop_session_import.h"
#include "desktop/features/video/session_video_clip_resolver.h"
#include "desktop/features/video/session_video_panel.h"
#include "desktop/features/video/session_video_panel_controller.h"
#include "desktop/features/session_video/imported_video_auto_sync_queue.h"
#include "desktop/features/session_video/session_video_alignment.h"
#include "desktop/features/session_video/session_video_alignment_drag.h"
#include "desktop/features/session_video/session_video_alignment_ribbon.h"
#include "desktop/features/session_video/session_video_camera_tile_layer.h"
#include "desktop/features/session_video/session_video_clip_selector.h"
#include "desktop/features/session_video/session_video_sync_controls.h"
#include "desktop/features/session_video/session_video_sync_details_dialog.h"
#include "desktop/features/session_video/session_video_sync_status.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/platform/native_file_panels.h"
#include "desktop/widgets/frame_deferred_publisher.h"
#include "overlay/previews/session_video_overlay_preview.h"

namespace quorvane::session_audio {
class SessionAudioRuntime;
}

namespace quorvane::desktop {

class SessionVideoSectionState;
class DesktopSnackBarHost;
class SessionVideoCameraTileLayer;

// The three video extensions, and the four audio ones when the section can import audio.
std::vector<std::string> sessionMediaPickerExtensions(bool withAudio);
// The picked locations that are local files with one of the extensions, in order; others are dropped.
std::vector<std::string> pickedSessionMediaPaths(const std::vector<QUrl>& picked, bool withAudio);
// The split with every video path whose container holds no video track (an AAC-only .MP4) moved to the sound
// recordings, or dropped without an audio import; a file whose header does not read stays video.
QCoro::Task<session_video::SessionMediaPaths> routeSoundOnlyContainers(session_video::SessionMediaPaths paths,
                                                                        bool withAudio);
// Add audio's picks split by their tracks: `video` the MP4 and QuickTime files whose movie box holds a video
// track (a camera clip, which goes to the footage import as Add media's picks do), `audio` every other pick
// in order (a file whose header does not read stays sound: the audio import says what is wrong with it).
QCoro::Task<session_video::SessionMediaPaths> routePictureClipsAmongSound(std::vector<std::string> paths);

struct DesktopSessionVideoSectionServices {
  std::shared_ptr<SessionVideoClipResolver> clipResolver;
  // Makes the session's view model; none: the panel alone (no workspaces, no chip, sync refused).
  SessionVideoViewModelFactory viewModelFactory;
  // Deletes all of the session's video (the last clip group goes this way); none: it cannot.
  std::function<QCoro::Task<void>(SessionRecordingSummary)> deleteVideo;
  QPointer<DesktopSessionImport> sessionImport;
  std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime;
  // Builds the session's audio controller; none (no audio runtime): no audio choices at all.
  std::function<std::unique_ptr<session_audio::SessionAudioController>(session_audio::SessionAudioControllerInputs)>
      makeAudioController;
  // The footage import's copy of picked video files into a session, answering true when video was imported;
  // none: media cannot be added.
  std::function<QCoro::Task<bool>(std::vector<std::string>, SessionRecordingSummary)> importPickedFiles;
  std::function<bool(const std::string& sessionId)> isScanningFor;
  // Asks where the media come from; none: the file panel at once. The folder and camera choices need
  // `importFromSource` (the footage importer's folder chooser and camera flow) and do nothing without it.
  std::function<QCoro::Task<std::optional<DesktopAddMediaChoice>>(QPointer<QWidget>)> chooseAddMedia;
  std::function<QCoro::Task<bool>(DesktopImportSource, SessionRecordingSummary, std::function<void()> release)>
      importFromSource;
  std::shared_ptr<ImportedVideoAutoSyncQueue> importedVideoAutoSync;
  // The day import's automatic sync, which aligns the footage it brought with no page open; the section shows
  // its run for this session as in progress and rereads the footage once it ends. None: nothing to follow.
  QPointer<DesktopImportedVideoAutoSync> dayAutoSync;
  std::shared_ptr<session_video::CameraClockLedgerStore> cameraClockLedger;
  // Decodes the ribbon's sound windows of clips; none: no sound in the ribbon.
  std::shared_ptr<video_sync::VideoAudioExtractor> clipAudioExtractor;
  // The file panel of the picked-files flow and the delete confirmation; the native ones when none.
  std::function<QCoro::Task<std::vector<QUrl>>(QPointer<QWidget>, QStringList extensions)> pickFiles;
  std::function<QCoro::Task<std::optional<bool>>(QPointer<QWidget>, SessionVideoDeleteDialogTexts)> confirmDelete;
  // The imagery host of the sync tab's route map; empty: no imagery.
  QString mapTileOrigin;
  // The live chase maps of the overlay over the stage; none: chase-map widgets draw no map.
  video_overlay::ChaseMapLayerBuilder chaseMapLayerBuilder;
  // Opens the background tasks page (the import activity's link); none: no link.
  std::function<void()> openBackgroundTasks;
};

// Where a clip group is shown: the stage background (chosen, or implied as the automatic choice), a camera
// widget of the layout, or nowhere.
struct SessionVideoClipAssignment {
  enum class Kind { background, camera, off };
  Kind kind = Kind::off;
  std::optional<std::int64_t> widgetIndex;
  bool implied = false;
  bool operator==(const SessionVideoClipAssignment&) const = default;
};

enum class SessionVideoClipOrigin { managed, linked, linkedUnavailable, linkedMissing, linkedRefused };

// The page's handle on one session's video section. The section state attaches while the page shows the
// session; every operation answers neutrally without it.
class SessionVideoSectionController final : public DesktopSessionVideoSectionController {
  Q_OBJECT

 public:
  explicit SessionVideoSectionController(QObject* parent = nullptr);
  ~SessionVideoSectionController() override;

  SessionVideoWorkspaceTab mode() const override { return tab_; }
  void setMode(SessionVideoWorkspaceTab tab) override;
  bool selectWorkspaceTab(SessionVideoWorkspaceTab tab) override;
  void seekTelemetry(std::int64_t sessionMs, bool pause) override;
  void addMedia() override;
  void alignClip(const std::string& clipGroupId) override;
  bool hasVideoSection() const override { return state_ != nullptr; }
  bool canImport() const override;
  bool isAddingVideo() const override;
  bool footageResolved() const override;
  bool hasFootage() const override;
  bool hasLinkedFootage() const override;
  void dispose() override;

  void attach(SessionVideoSectionState* state);
  void detach(SessionVideoSectionState* state);
  SessionVideoSectionState* attachedState() const { return state_; }
  bool isDisposed() const { return disposed_; }
  // The page's listeners hear it after the frame.
  void publish();

  QCoro::Task<void> alignClipNow(std::string clipGroupId);
  void discardSyncOffset();
  QCoro::Task<bool> saveSyncOffset();
  QCoro::Task<void> runAutoSync();
  std::optional<SessionVideoSyncStatus> syncStatus() const;
  QCoro::Task<void> deleteClip(session_video::SessionVideoSegment segment);
  QCoro::Task<void> copyClipIntoLibrary(session_video::SessionVideoSegment segment);
  std::optional<SessionVideoClipAssignment> assignmentFor(const session_video::SessionVideoSegment& segment) const;
  std::optional<SessionVideoClipOrigin> clipOriginFor(const session_video::SessionVideoSegment& segment) const;
  // The GPS sample under the aligned telemetry position while the session has playback data; the page's
  // listeners hear carPositionChanged.
  const std::optional<samples::SessionGpsSample>& carPosition() const { return carPosition_; }
  std::optional<samples::SessionGpsSample> carUnderPlayhead() const override { return carPosition_; }
  void setCarPosition(std::optional<samples::SessionGpsSample> car);

  // ---- What the session page's inspectors read and run; neutral without a section.
  SessionVideoViewModel* viewModel() const;
  session_audio::SessionAudioController* audioController() const;
  // The session audio track being aligned instead of a clip group.
  std::optional<session_audio::SessionAudioTrack> alignedAudioTrack() const;
  void openSyncDetails();
  std::optional<LinkedFootageUnavailability> clipUnavailabilityFor(const session_video::SessionVideoSegment& segment) const;
  // The group shows in a camera tile of the layout / it fills a tile or is the effective background / it
  // takes framing and the footage's fit in its box is known.
  bool clipFillsCameraTile(const std::string& groupId) const;
  bool clipTakesFraming(const std::string& groupId) const;
  bool clipTileIsMeasured(const std::string& groupId) const;
  // Multiplies the group's zoom by `factor` within 1..8 (the pan kept within the footage once its fit is
  // known) and saves the framing; false when nothing was stored.
  QCoro::Task<bool> zoomClip(std::string groupId, double factor);
  // Saves the neutral framing (no pan, zoom 1).
  QCoro::Task<bool> resetClipFraming(std::string groupId);

 private:
  QPointer<SessionVideoSectionState> state_;
  SessionVideoWorkspaceTab tab_ = SessionVideoWorkspaceTab::view;
  bool disposed_ = false;
  std::optional<samples::SessionGpsSample> carPosition_;
  FrameDeferredPublisher publisher_;
};

// One open session's section: owns the view model, the panel controller (and the panel widget the page
// borrows on every build), the audio controller, the clock notice, the ribbon's drag and sound envelopes.
class SessionVideoSectionState : public QObject {
  Q_OBJECT

 public:
  // `prepared`: the session's view model made before its section (a session prepared for its switch), taken over
  // with its load rather than made anew.
  SessionVideoSectionState(SessionRecordingSummary session, DesktopSessionVideoSectionServices services,
                           SessionVideoSectionController* controller,
                           std::function<void(DesktopSessionVideoViewModel*)> publish,
                           SessionVideoViewModel* prepared = nullptr);
  ~SessionVideoSectionState() override;
  // Disposes in order: controller attachment, audio, the published view model withdrawn, view model, clock
  // notice, drag state, panel controller. Nothing acts afterwards.
  void dispose();
  bool isDisposed() const { return disposed_; }

  const SessionRecordingSummary& session() const { return session_; }
  // A newer copy of the same session (a reload after an import, a cloud pull, a save elsewhere): the view
  // model takes it, so a new alignment stored elsewhere is what the page shows and edits from.
  void updateSession(SessionRecordingSummary session);
  // Whether the library found footage of the session here before the panel resolved its clips: the panel keeps
  // the frame's height from its first picture on, rather than growing once the clips are read.
  void setFootageExpected(bool expected);
  // Whether the day import's automatic sync has this session queued or running.
  bool importedVideoSyncing() const;
  SessionVideoViewModel* viewModel() const { return viewModel_; }
  SessionVideoPanelController& panelController() { return *panelController_; }
  session_audio::SessionAudioController* audioController() const { return audioController_.get(); }
  video_sync::CameraClockNoticeController* clockNotice() const { return clockNotice_; }
  SessionVideoAlignmentDrag* drag() const { return drag_; }
  SessionVideoAlignmentEnvelopes* envelopes() const { return envelopes_; }
  SessionVideoRecordingOverview* recordingOverview() const { return overview_; }
  SessionVideoSectionController* controller() const { return controller_; }
  SessionVideoWorkspaceTab tab() const;
  const DesktopSessionVideoSectionServices& services() const { return services_; }

  // ---- The panel the page's section widgets borrow; made on first use.
  SessionVideoPanel* panel();
  // Brings the panel's stage, header and workspace up to date with the tab and the view model.
  void refresh();
  QWidget* headerBox() const { return headerBox_; }
  QWidget* workspaceBox() const { return workspaceBox_; }
  static double stageHeight(SessionVideoWorkspaceTab tab, double windowHeight);
  // What the panel's stage is given now: offsets, groups, and each clip's mirroring and turns from the model.
  // The camera the stage shows a picked sound recording's moment on: the Background where it films that moment,
  // else the first other recording that does (the one a lap's export would fall back to), else the Background.
  std::optional<std::string> recordingStageGroupId() const;
  CoordinatedStageConfig stageInputs() const;

  // ---- Adding media.
  bool addingVideo() const { return addingVideo_; }
  bool canImport() const { return static_cast<bool>(services_.importPickedFiles); }
  QCoro::Task<void> addMedia();
  QCoro::Task<void> addMediaFiles();
  // The manage view's audio button: recordings picked in the file panel become the session's audio tracks,
  // lined up with the footage that plays. Nothing without an audio controller.
  QCoro::Task<void> importAudio();
  // The section's claim: sets `addingVideo`; the function clears it once.
  std::function<void()> claimAddingVideo();

  // ---- Sync.
  SessionVideoSyncStatus syncStatus() const;
  // Whether the selected clip's sync status is not known yet: the telemetry or the clips are still being read.
  bool syncStatusPending() const;
  // Whether any footage plays, as the last resolution of the clips found it (kept while they are read again).
  bool hasFootage() const { return hasFootage_; }
  bool nudgeEnabled() const;
  QCoro::Task<void> runVideoAutoSync(std::optional<video_sync::VideoAutoSyncMethod> only = std::nullopt);
  void cancelAlignment();
  // Rebuilds the traces when the playback data object changed.
  void refreshAlignmentTraces();
  const std::vector<SessionVideoAlignmentPoint>& speedTrace() const { return *speedTrace_; }
  const std::vector<SessionVideoAlignmentPoint>& revsTrace() const { return *revsTrace_; }
  double speedTraceMax() const { return speedTraceMax_; }
  double revsTraceMax() const { return revsTraceMax_; }
  // The file being aligned: chapter, path and the rebase that turns telemetry + offset into file time.
  struct ClipSource {
    std::int64_t chapter = 0;
    std::string path;
    std::int64_t rebaseMs = 0;
  };
  std::optional<ClipSource> alignmentClipSource() const;
  // Asks for the sound window around the view while the sync tab shows.
  void ensureSyncAudioEnvelopeIfVisible(bool force = false);
  const std::optional<std::string>& syncAudioTrackId() const { return syncAudioTrackId_; }
  // A recording's offset dragged on the ribbon and not yet stored.
  const std::optional<std::int64_t>& pendingAudioOffsetMs() const { return pendingAudioOffsetMs_; }
  // Stores the aligned recording's offset as a manual placement; the pending offset goes once it is stored.
  QCoro::Task<bool> commitAudioOffset(std::string trackId, std::int64_t offsetMs);
  void clearSyncAudioTrack() { syncAudioTrackId_.reset(); }
  // The audio track being aligned instead of a clip group, while it exists.
  std::optional<session_audio::SessionAudioTrack> syncAudioTrack() const;
  // The audio controller's recordings, in its order: what the clip strip offers besides the clips.
  std::vector<session_audio::SessionAudioTrack> syncRecordings() const;
  // The clip selector's choices: a clip group (the audio track is let go), or an audio track (its loudness
  // overview is prepared for the ribbon).
  void selectSyncClip(const session_video::SessionVideoSegment& clip);
  void selectSyncAudioTrack(const session_audio::SessionAudioTrack& track);
  // The sync details of the selected clip group (or the audio auto-sync dialog of the track); `runNow` runs
  // every method once the dialog showed.
  void openSyncDetails(bool runNow);
  // What the sync tab's controls are built from.
  SessionVideoAlignmentRibbonInputs ribbonInputs();
  SessionVideoSyncControlsInputs syncControlsInputs();
  SessionVideoClipSelectorInputs clipSelectorInputs();
  bool showsClipSelector() const;
  SessionVideoAlignmentRibbon* ribbon() const { return ribbon_; }
  // The sync tab's route map beside the stage, while it shows; the first of the session's timed laps marked
  // best (else the first timed lap) is outlined, none when every lap is an out- or in-lap.
  SessionRouteMap* syncMap() const { return syncMap_; }
  static std::optional<SessionLapSummary> outlineLap(const std::vector<SessionLapSummary>& laps);
  // The map's car: the GPS sample at the held alignment position, else at the stage playhead.
  void refreshSyncCarPosition();
  const std::shared_ptr<SyncNotice>& syncNotice() const { return syncNotice_; }

  // ---- Manage.
  bool manageControlsEnabled() const;
  SessionVideoClipAssignment assignmentFor(const std::string& groupId) const;
  SessionVideoClipOrigin clipOriginFor(const std::string& groupId) const;
  std::optional<LinkedFootageUnavailability> clipUnavailabilityFor(const std::string& groupId) const;
  // How the group's footage fits its box: the camera tile's as the tile measured it, else the stage's for the
  // background clip once its picture size is known.
  std::optional<overlay_layouts::CameraTileFootageFit> clipFootageFit(const std::string& groupId) const;
  bool clipFillsCameraTile(const std::string& groupId) const;
  void assignVideoClip(const std::string& groupId, SessionVideoClipAssignment assignment);
  // The delete flow of the group: confirmation, the stage released, the group (or, for the last one, all of
  // the session's video) removed, its clip sound dropped and the panel reloaded.
  QCoro::Task<void> deleteVideoGroup(std::string groupId);

  // Where dialogs and snack bars go (the section widget shown now). The section follows the language of the
  // window the host stands in: a switch rebuilds the panel's header and body, the workspace and the overlay's
  // words.
  void setHostWidget(QWidget* host);
  QWidget* hostWidget() const { return host_; }
  // Listens to the language of the scope the host (else the panel) stands under, once it stands under one.
  void followLanguage();
  // The window the section's add-media choice and file panel open over.
  QPointer<QWidget> dialogParent() const;
  void showMessage(const QString& text);
  // The playhead shows a time of the clip on the stage (or a held alignment time), not the start's 0.
  bool overlayTimeKnown() const;
  // Names the camera clips picked in Add audio that did not become footage: refused while other footage is
  // being added, or not taken by their import.
  // A refusal ends with its reason where the import says one ("A picked video file is cut short…").
  void showRefusedPicks(const std::vector<std::string>& paths, bool otherFootageComing);
  // Says why the picked files the section's own import took nothing of were refused, in the words Background
  // Tasks uses; nothing when the import names no reason.
  void showPickedFootageRefusal();
  std::optional<std::string> pickedFootageRefusalText() const;

 signals:
  void changed();

 private:
  void buildViewModel(SessionVideoViewModel* prepared);
  void buildAudioController();
  void handleViewModelChanged();
  void handleResolvedClips();
  bool hasFootage_ = false;
  bool footageExpected_ = false;
  void onTabChanged();
  // The stage, its overlay and the alignment strip taken to the moment the picked recording is heard: where the
  // strip stands if it is heard there, else where it starts. Picking it and coming back to Sync with it picked
  // both lead here, so no route leaves the stage at another recording's moment.
  void showSyncRecordingMoment(const session_audio::SessionAudioTrack& track);
  void assessCameraClock();
  void onImportedVideoSyncChanged();
  void endFollowedSync(std::optional<DesktopImportedVideoSyncResult> result);
  // The aligned recording's loudness overview: loaded (or retried) when missing, shown once it is there.
  void ensureRecordingOverview();
  void showRecordingOverview();
  QCoro::Task<void> importVideo(bool hadFootage, std::function<QCoro::Task<bool>()> importAction);
  QCoro::Task<void> importChosenAudio(std::vector<std::string> paths, bool afterVideoImport);
  std::vector<session_video::SessionVideoSegment> audioSegments() const;
  std::int64_t recordingOffsetMs(const session_audio::SessionAudioTrack& track) const;
  void rebuildHeader();
  void rebuildWorkspace();
  void retranslate();
  QWidget* buildSyncWorkspace();
  QWidget* buildManageWorkspace();
  // The camera tiles over the stage's frame: made over the panel's stage, placed on its frame.
  void refreshTileLayer();
  // What makes the camera tiles and the stage's background recording framable: only in the manage tab.
  std::optional<SessionVideoTileFramingEditor> tileFramingEditor() const;
  void placeTileLayer();
  // The telemetry overlay over the stage's frame, above the camera tiles, while the view model has a frame
  // source; it follows the playhead (or the held alignment position) and the stage's playing state.
  void refreshOverlay();
  void placeOverlay();
  void refreshSyncMap();

  SessionRecordingSummary session_;
  DesktopSessionVideoSectionServices services_;
  QPointer<SessionVideoSectionController> controller_;
  std::function<void(DesktopSessionVideoViewModel*)> publish_;
  QPointer<SessionVideoViewModel> viewModel_;
  // The sync of footage this page imported, as the task centre follows it through the day's sync queue.
  std::uint64_t followedSyncTicket_ = 0;
  // The clip groups the session had before its last import: the sync that follows names the others.
  std::optional<std::set<std::string>> importGroupsBefore_;
  std::unique_ptr<SessionVideoPanelController> panelController_;
  std::unique_ptr<session_audio::SessionAudioController> audioController_;
  QPointer<video_sync::CameraClockNoticeController> clockNotice_;
  QPointer<SessionVideoAlignmentDrag> drag_;
  QPointer<SessionVideoAlignmentEnvelopes> envelopes_;
  QPointer<SessionVideoPanel> panel_;
  QPointer<SessionVideoCameraTileLayer> tileLayer_;
  QPointer<QObject> tileLayerFollower_;
  QPointer<video_overlay::SessionVideoOverlayPreview> overlay_;
  QPointer<QObject> overlayFollower_;
  ValueNotifier<session_video::SessionVideoStageSnapshot>::ListenerId lifecycleListener_ = 0;
  // The language the overlay's words were taken in.
  std::optional<std::string> overlayLocale_;
  QPointer<QWidget> headerBox_;
  QPointer<QWidget> workspaceBox_;
  QPointer<QWidget> host_;
  QPointer<QObject> followedLanguage_;
  // The language the panel's texts were last made in.
  std::string textsLocale_;
  ValueNotifier<std::vector<SessionVideoClip>>::ListenerId clipsListener_ = 0;
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot>::ListenerId playheadListener_ = 0;
  bool addingVideo_ = false;
  bool disposed_ = false;
  // The fits the camera tiles reported, by clip group.
  std::map<std::string, overlay_layouts::CameraTileFootageFit> tileFits_;
  std::optional<std::string> lastSyncGroupId_;
  std::optional<std::string> syncAudioTrackId_;
  std::optional<std::int64_t> pendingAudioOffsetMs_;
  // While a sound recording is picked on Sync: the telemetry moment the stage shows it at.
  std::optional<std::int64_t> recordingMomentMs_;
  std::optional<SessionVideoWorkspaceTab> builtTab_;
  playback::SessionPlaybackData::Ptr traceSource_;
  std::shared_ptr<const std::vector<SessionVideoAlignmentPoint>> speedTrace_ =
      std::make_shared<std::vector<SessionVideoAlignmentPoint>>();
  std::shared_ptr<const std::vector<SessionVideoAlignmentPoint>> revsTrace_ =
      std::make_shared<std::vector<SessionVideoAlignmentPoint>>();
  std::shared_ptr<const std::vector<std::int64_t>> slateTimes_ = std::make_shared<std::vector<std::int64_t>>();
  std::shared_ptr<const std::vector<std::int64_t>> lapStarts_ = std::make_shared<std::vector<std::int64_t>>();
  // The envelopes the ribbon draws, as shared values so that the ribbon tells a change by identity.
  std::shared_ptr<const SessionVideoAlignmentAudioEnvelope> clipEnvelope_;
  std::shared_ptr<const SessionVideoAlignmentAudioEnvelope> audioTrackEnvelope_;
  QPointer<SessionVideoRecordingOverview> overview_;
  // The sync tab's ribbon shown now; its zoom is carried over to the ribbon of the next rebuild.
  QPointer<SessionVideoAlignmentRibbon> ribbon_;
  QPointer<SessionRouteMap> syncMap_;
  // The car the sync tab's map draws and follows, and the lap whose outline it shows.
  std::shared_ptr<SessionRouteCar> syncCar_ = std::make_shared<SessionRouteCar>();
  std::shared_ptr<const SessionLapSummary> syncLap_;
  bool showSatellite_ = true;
  double ribbonZoom_ = kAlignmentStartMsPerPx;
  QPointer<SessionVideoSyncDetailsDialog> syncDetails_;
  std::shared_ptr<SyncNotice> syncNotice_ = std::make_shared<SyncNotice>();
  double speedTraceMax_ = 1;
  double revsTraceMax_ = 1;
  FrameDeferredPublisher viewModelPublisher_;
};

// The page's factory: one section state for the session shown (a new identity disposes the previous one);
// each build gets a section widget over it.
SessionVideoSectionFactory makeDesktopSessionVideoSectionFactory(DesktopSessionVideoSectionServices services);
// The section controllers the page makes per session.
std::function<DesktopSessionVideoSectionController*(const SessionRecordingSummary&)>
makeDesktopSessionVideoSectionControllers();

}  // namespace quorvane::desktop
