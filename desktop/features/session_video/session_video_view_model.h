#pragma once

// The state behind one session's video workspace on the session page: the session's telemetry, its linked
// footage (the video manifest, files that are missing included) with the paths the clip resolver found,
// the composition that places the clips, and the three sync controllers (reference offset, group
// selection, automatic sync). Offsets are saved to the session summary and/or the video link sidecar,
// always as one manifest edit under the link store's mutation lease, one edit at a time per session across
// every model of the process. Listeners hear every change through changed(). One model per open session
// page; its section makes it through the composition root's factory and disposes of it.
// Main loop only; log scope "desktop_session_video".

#include <QCoro/QCoroTask>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/overlay_layouts/data/video_overlay_layouts.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/video_sync/data/video_auto_sync_resolver.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/video_overlay/presentation/session_video_overlay_frame_source.h"
#include "core/features/video_sync/presentation/session_video_auto_sync_controller.h"
#include "core/features/video_sync/presentation/session_video_sync_controller.h"
#include "core/features/video_sync/presentation/session_video_sync_selection_controller.h"
#include "core/features/session_video/data/file_session_video_composition_store.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/domain/capture_window_rules.h"
#include "core/features/session_video/domain/session_video_clip_framing.h"
#include "core/features/session_video/domain/session_video_clip_sync_status.h"
#include "core/features/session_video/domain/session_video_clock_error.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/settings/data/unit_preferences.h"
#include "core/platform/async/completer.h"
#include "desktop/features/session_page/session_video_workspace.h"
#include "desktop/features/session_video/desktop_sector_timing.h"

namespace quorvane::desktop {

// What the view model reads and writes through; the composition root fills it for each model.
struct SessionVideoViewModelServices {
  std::shared_ptr<session::SessionStreamSource> playbackDataSource;
  settings::UnitPreferences::Ptr unitPreferences;
  std::shared_ptr<session_video::SessionVideoCompositionStore> compositionStore;
  std::shared_ptr<session_video::SessionVideoLinkStore> linkStore;
  // The session library's save of the summary's offset and footage id (refused, with a token, while a
  // deletion of the session's video is pending or the token went stale) and its reload of a session.
  std::function<QCoro::Task<void>(SessionRecordingSummary, std::optional<session_video::SessionVideoMutationToken>)>
      saveVideoSyncOffset;
  std::function<QCoro::Task<std::optional<SessionRecordingSummary>>(SessionRecordingSummary)> loadSessionCopy;
  // The automatic sync cascade; without it no automatic method is offered.
  std::shared_ptr<video_sync::VideoAutoSyncResolver> autoSyncResolver;
  // Earlier sessions' sector bests for the all-time references; none: no all-time references.
  std::shared_ptr<lap_timing::LiveSectorHistoryLoader> sectorHistoryLoader;
  // The catalogue, timing and worker the sector timing uses; empty parts take the application's own.
  SectorTimingEnvironment sectorTimingEnvironment;
  // The user's layout library and the built-in layouts; without them the application's defaults apply.
  std::shared_ptr<overlay_layouts::VideoOverlayLayouts> overlayLayouts;
};

// What the automatic sync of imported video did: the first source it applied, and whether it searched at all.
struct ImportAutoSyncResult {
  std::optional<std::string> appliedSource;
  bool searched = false;
  bool operator==(const ImportAutoSyncResult&) const = default;
};

// Where the clip resolver found one chapter's file.
struct SessionVideoResolvedClip {
  std::int64_t chapterIndex = 0;
  std::string groupId;
  std::string path;
};

class SessionVideoViewModel final : public DesktopSessionVideoViewModel {
  Q_OBJECT

 public:
  using Segments = std::vector<session_video::SessionVideoSegment>;
  using SegmentsPtr = std::shared_ptr<const Segments>;
  using ResolvedPaths = std::map<std::pair<std::int64_t, std::string>, std::string>;
  using ResolvedPathsPtr = std::shared_ptr<const ResolvedPaths>;
  using CompositionPtr = std::shared_ptr<const session_video::SessionVideoComposition>;

  // Which clip fills the stage and which group each camera tile shows.
  struct Placement {
    std::optional<session_video::SessionVideoSegment> background;
    std::map<std::int64_t, std::string> slotClips;
  };

  // One frame of video, the step of a nudge.
  static constexpr std::int64_t kNudgeMs = 33;

  SessionVideoViewModel(SessionRecordingSummary session, SessionVideoViewModelServices services,
                        QObject* parent = nullptr);
  ~SessionVideoViewModel() override;

  // ---- SessionReviewSource / DesktopSessionVideoViewModel.
  SessionReviewPlaybackDataPtr playbackData() const override { return reviewData_; }
  SessionReviewSectorTimingPtr sectorTiming() const override { return sectorTimingSnapshot_; }
  std::vector<session_video::SessionVideoSegment> playableVideoSegments() const override;
  // Placed by videoAlignment() and, for the clip being aligned, its working offset.
  std::vector<session_video::SessionVideoSegment> telemetryVideoSegments() const override;
  std::vector<std::string> clipOrder() const override {
    return composition_ ? composition_->clipOrder : std::vector<std::string>{};
  }
  // Sector times are computed once per load: when asked here, or when the layout shows a sector status.
  void requestSectorTiming() override;
  // Once a load has ended and the sector timing it was to compute (when asked for, or shown by the layout) has
  // its answer, with the sector history.
  bool settled() const override;
  std::optional<std::string> selectedVideoPath() const override;

  // ---- Load and session.
  QCoro::Task<void> load();
  // Whether a load was asked for (it may still be running).
  bool loadAsked() const { return loadAsked_; }
  QCoro::Task<void> updateSession(SessionRecordingSummary summary);
  void dispose();
  bool isDisposed() const { return disposed_; }
  const SessionRecordingSummary& session() const { return session_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& loadError() const { return loadError_; }
  bool compositionLoaded() const { return compositionLoaded_; }
  const playback::SessionPlaybackData::Ptr& sessionPlaybackData() const { return playbackData_; }
  const CompositionPtr& composition() const { return composition_; }
  const overlay_layouts::SessionVideoLayoutDocumentPtr& layout() const { return layout_; }
  // The channels the layout in use shows that the session did not record, in the layout's order; empty while
  // there would be no frame source. Read without making one; remembered while the telemetry and the layout stay.
  const std::vector<std::string>& unrecordedOverlayChannelIds();
  // The overlay's words in the page's language; the system's until set.
  void setOverlayLabels(std::shared_ptr<const video_overlay::SessionVideoOverlayLabels> labels);
  const std::shared_ptr<const video_overlay::SessionVideoOverlayLabels>& overlayLabels() const { return overlayLabels_; }
  // What the overlay shows over this session's footage (the whole video, no lead-in or trail-out): none while
  // unattended, before the telemetry loaded or without a GPS sample. Made anew, never
  // changed, whenever the labels, the telemetry, the session's alignment, the layout or the sector timing
  // change.
  const std::shared_ptr<video_overlay::SessionVideoOverlayFrameSource>& frameSource();
  // Whether a frame source is held: one is made only when asked for, not for the unrecorded channels' log.
  bool holdsFrameSource() const { return frameSource_ != nullptr; }

  // ---- Segments, resolved paths and placement.
  const SegmentsPtr& videoSegments() const { return segments_; }
  const ResolvedPathsPtr& resolvedClipPaths() const { return resolvedClipPaths_; }
  std::vector<session_video::SessionVideoCameraSlot> cameraSlots() const;
  std::vector<std::int64_t> cameraSlotWidgetIndexes() const;
  const Placement& placement() const;
  std::optional<std::string> backgroundVideoClipGroupId() const;
  std::optional<std::string> cameraClipGroupIdForSlot(std::int64_t widgetIndex) const;
  std::optional<std::string> resolvedVideoPathFor(const session_video::SessionVideoSegment& segment) const;
  std::optional<std::string> videoFilePathForSource(const std::string& id) const;
  bool isSelectedVideoAvailable() const;
  void updateResolvedVideoClips(const std::vector<SessionVideoResolvedClip>& clips, bool resolved = true);
  // Until a clip resolver reports: the linked clips whose files are on this computer, each at its recorded
  // path. A link file that cannot be read resolves nothing.
  QCoro::Task<void> resolveClipsOnDisk();
  QCoro::Task<void> refreshVideoSegments();
  int manageMutationsRunning() const { return manageMutationsRunning_; }

  // ---- Placing and removing clip groups. Managed segments are the link store's own copies of this session;
  // the others are external (linked where they lie).
  bool isEntirelyExternalVideoGroup(const std::string& groupId) const;
  bool hasExternalVideoSegmentInGroup(const std::string& groupId) const;
  // The camera widget that shows the group: its explicit row, else the first widget the placement gives it.
  std::optional<std::int64_t> videoSlotForClip(const std::string& groupId) const;
  bool isBackgroundVideoClip(const std::string& groupId) const;
  bool isEffectiveBackgroundVideoClip(const std::string& groupId) const;
  // Places the group as background, in the widget, or off (neither); true when stored or already so.
  QCoro::Task<bool> assignVideoClip(bool toBackground, std::string groupId, std::optional<std::int64_t> widgetIndex);
  // Unlinks the group (never the last one) and deletes its managed copies; true when the removal is stored.
  QCoro::Task<bool> removeVideoClipGroup(std::string groupId);

  // ---- Offsets.
  std::chrono::milliseconds videoSyncOffset() const;
  std::chrono::microseconds referenceVideoSyncOffset() const;
  std::chrono::microseconds savedReferenceVideoSyncOffset() const;
  bool hasUnsavedVideoSyncOffset() const;
  bool isSavingVideoSyncOffset() const;
  bool videoSyncSaveFailed() const { return videoSyncSaveFailed_; }
  std::optional<session_video::SessionVideoSegment> selectedVideoSegment() const;
  std::optional<std::string> selectedVideoGroupId() const;
  bool isReferenceVideoSelected() const;
  std::vector<session_video::SessionVideoSegment> videoSyncClips() const;
  const std::optional<session_video::SessionVideoSegment>& referenceSegment() const { return referenceSegment_; }
  session_video::SessionVideoAlignment savedVideoAlignment() const;
  session_video::SessionVideoAlignment videoAlignment() const;
  std::map<std::string, std::int64_t> cameraTileSyncOffsets() const;

  void setVideoSyncOffset(std::chrono::microseconds offset);
  void nudgeVideoEarlier();
  void nudgeVideoLater();
  void beginManualAlignment();
  void endManualAlignment();
  QCoro::Task<video_sync::SessionVideoSyncSelectionResult> selectVideoSyncGroup(std::string groupId);
  QCoro::Task<bool> saveVideoSyncOffset();
  void discardVideoSyncOffset();

  // ---- Automatic sync of the clip group selected for alignment. Any user action on the alignment
  // supersedes an automatic sync of imported video.
  QCoro::Task<video_sync::SessionVideoAutoSyncRunResult> runVideoAutoSync(
      std::optional<video_sync::VideoAutoSyncMethod> method = std::nullopt);
  QCoro::Task<bool> useVideoAutoSyncMethod(video_sync::VideoAutoSyncMethodOutcome outcome);
  void restoreVideoAutoSyncOffset();
  session_video::SessionVideoClipSyncStatus videoSyncClipStatusFor(const session_video::SessionVideoSegment& clip) const;
  // The group's measured camera clock error, unless the capture window already keeps it.
  std::optional<session_video::SessionVideoClockError> cameraClockErrorForClip(const std::string& groupId) const;
  bool isAutoSyncInProgress() const;
  // The methods offered for a clip, in cascade order; asking may start an embedded-GPS probe of its file.
  std::set<video_sync::VideoAutoSyncMethod> availableVideoAutoSyncMethods(const session_video::SessionVideoSegment& clip);
  // The methods offered for a clip, and why some of the others cannot run.
  struct OfferedAutoSyncMethods {
    std::set<video_sync::VideoAutoSyncMethod> methods;
    std::map<video_sync::VideoAutoSyncMethod, video_sync::VideoAutoSyncUnavailableReason> reasons;
  };
  OfferedAutoSyncMethods offeredVideoAutoSyncMethods(const session_video::SessionVideoSegment& clip);
  // No offset of its own, no provenance and not the summary's calibrated clip.
  bool isVideoGroupUnaligned(const std::string& groupId) const;
  bool groupIsUnalignedIn(const std::string& groupId, const Segments& clips, const SessionRecordingSummary& summary) const;

  // ---- Automatic sync of imported video.
  // The groups before an import; empty when `mayHaveGroups` is false or the model is disposed.
  QCoro::Task<std::set<std::string>> beginVideoImport(bool mayHaveGroups);
  // Arms the sync of the groups the import adds; it starts once the clips are resolved and loaded.
  void autoSyncImportedVideo(std::set<std::string> groupsBefore);
  // For an import without a page: the model is unattended, synchronises and reports; the caller disposes it.
  QCoro::Task<std::optional<ImportAutoSyncResult>> syncImportedVideoUnattended(std::vector<SessionVideoResolvedClip> clips,
                                                                               std::set<std::string> groupsBefore);
  // An unattended sync of this session runs elsewhere (shown as in progress); when it ends the model rereads.
  void noteUnattendedAutoSync(bool syncing);
  // The first applied source among per-group outcomes, and whether any group was searched.
  static ImportAutoSyncResult importAutoSyncOutcomeOf(const std::vector<std::string>& outcomes);
  const std::optional<ImportAutoSyncResult>& importAutoSyncResult() const { return importAutoSyncResult_; }

  // ---- Clip framing, mirror and rotation: settings of the footage, stored on every chapter of a group.
  struct StageClipTransform {
    bool mirror = false;
    std::int64_t quarterTurns = 0;
    bool operator==(const StageClipTransform&) const = default;
  };
  using ClipFraming = session_video::SessionVideoClipFraming;
  // The group's framing, the zoom clamped to 1..8; neutral for an unknown group.
  ClipFraming videoClipFraming(const std::string& groupId) const;
  // Neutral in the sync view or without a background clip, else the background group's framing.
  ClipFraming stageClipFraming(bool syncView) const;
  bool videoClipMirror(const std::string& groupId) const;
  std::int64_t videoClipRotationQuarterTurns(const std::string& groupId) const;
  // The clip's own mirror and rotation; the background clip outside the sync view also takes the layout's
  // main-camera mirror (exclusive or).
  StageClipTransform stageClipTransform(const std::string& groupId, bool syncView) const;
  bool frameIsMeasured() const;
  // The background clip's frame aspect, else 9:16 on a portrait layout and 16:9 on a landscape one.
  double frameAspectRatio() const;
  // Each change runs as a manage operation over the manifest as read under the lease; true when stored.
  QCoro::Task<bool> updateVideoClipFraming(std::string groupId, std::function<ClipFraming(ClipFraming)> change);
  QCoro::Task<bool> saveVideoClipFraming(std::string groupId, ClipFraming framing);
  QCoro::Task<bool> toggleVideoClipMirror(std::string groupId);
  QCoro::Task<bool> rotateVideoClip(std::string groupId);

  // ---- Layout.
  // Makes the document the session's layout (the id "default" clears the session's own choice) and saves the
  // composition as a manage operation, after an unsaved sync edit was saved. The choice stays in effect when
  // its save fails; `layoutChoiceSaveFailed` tells.
  QCoro::Task<void> chooseLayout(overlay_layouts::SessionVideoLayoutDocumentPtr layout);
  bool layoutChoiceSaveFailed() const { return layoutChoiceSaveFailed_; }
  // The default layout of the footage's orientation and the layouts offered for it; they follow the library
  // and the footage, not the user's choice.
  const overlay_layouts::SessionVideoLayoutDocumentPtr& defaultLayout() const { return defaultLayout_; }
  const std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>& builtInLayoutChoices() const {
    return builtInLayoutChoices_;
  }
  const std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>& libraryLayoutChoices() const {
    return libraryLayoutChoices_;
  }

  video_sync::SessionVideoSyncController& videoSyncController() { return *videoSyncController_; }
  video_sync::SessionVideoSyncSelectionController& videoSyncSelectionController() { return *selection_; }
  video_sync::SessionVideoAutoSyncController& videoAutoSyncController() { return *autoSync_; }
  const video_sync::SessionVideoAutoSyncController& videoAutoSyncController() const { return *autoSync_; }

 signals:
  // The automatic sync of footage this page imported began; it ended with what it did (none when it was
  // superseded, failed or the page went first).
  void importAutoSyncStarted();
  void importAutoSyncEnded(std::optional<ImportAutoSyncResult> result);

 private:
  // The arguments of the one offset write.
  struct GroupOffsetWrite {
    std::string groupId;
    std::int64_t offsetMs = 0;
    bool alignsReference = false;
    std::optional<std::int64_t> autoSyncOffsetMs;
    std::optional<std::string> autoSyncSource;
    std::optional<std::int64_t> previousSyncOffsetMs;
    std::optional<std::string> syncSource;
    // Asked with the stored manifest inside the edit; false withdraws the write (AutomaticSyncWithdrawn).
    std::function<QCoro::Task<bool>(Segments)> stillApplies;
  };
  // An automatic result that no longer applied by the time its write came.
  struct AutomaticSyncWithdrawn : std::runtime_error {
    AutomaticSyncWithdrawn() : std::runtime_error("The automatic sync result no longer applies.") {}
  };
  using ManifestEdit = std::function<QCoro::Task<Segments>(
      Segments raw, std::function<QCoro::Task<void>(Segments)> save, session_video::SessionVideoMutationToken token)>;

  void notify();
  QCoro::Task<void> adoptVideoSegments(SegmentsPtr segments);
  void adoptWrittenManifest(Segments written);
  std::optional<session_video::SessionVideoSegment> resolveReferenceSegment() const;
  std::vector<session_video::SessionVideoSegment> placementSegments() const;
  void configureVideoSyncReference(bool reloadPersistedOffset = false);
  void configureVideoAutoSyncSelection();
  QCoro::Task<video_sync::SessionVideoSyncSelectionResult> selectVideoSyncGroupNow(std::string groupId);
  QCoro::Task<bool> saveSecondaryVideoSyncOffset(std::string groupId, std::int64_t syncOffsetMs);
  QCoro::Task<Segments> saveVideoGroupSyncOffsetRaw(GroupOffsetWrite write);
  bool summaryIsClaimableBy(const session_video::SessionVideoSegment& clip) const;
  // One edit of the session's manifest under a mutation lease, after the session's earlier edits.
  QCoro::Task<Segments> withRawVideoManifestMutation(ManifestEdit edit);
  // The edits themselves: each gets the raw manifest and the token-checked save, and gives what it wrote.
  static QCoro::Task<Segments> writeGroupOffset(QPointer<SessionVideoViewModel> self, GroupOffsetWrite write,
                                                Segments raw, std::function<QCoro::Task<void>(Segments)> save,
                                                session_video::SessionVideoMutationToken token);
  static QCoro::Task<Segments> writeOutgoingAlignment(Segments raw, std::function<QCoro::Task<void>(Segments)> save,
                                                      std::string from, std::string to, std::int64_t offsetMs,
                                                      std::string copyId, std::string sessionId);
  static QCoro::Task<Segments> writeReferenceCopy(Segments raw, std::function<QCoro::Task<void>(Segments)> save,
                                                  std::string group, bool clearing, std::int64_t summaryOffsetMs,
                                                  std::string copyId);
  QCoro::Task<void> migrateReferenceAlignment(session_video::SessionVideoSegment newReference,
                                              session_video::SessionVideoSegment outgoing);
  QCoro::Task<void> reconcileReferenceCopy(bool force);
  QCoro::Task<void> recordVideoArrivals();
  static QCoro::Task<void> saveArrivalOrder(QPointer<SessionVideoViewModel> self);
  CompositionPtr settledComposition(const CompositionPtr& composition) const;
  QCoro::Task<void> runManageVideoMutation(std::function<QCoro::Task<void>()> action, bool quiet);
  QCoro::Task<std::optional<video_sync::VideoAutoSyncBreakdown>> detectVideoAutoSync(
      std::string groupId, video_sync::SessionVideoAutoSyncController::ReportFunction report, video_sync::VideoAutoSyncMode mode,
      std::optional<video_sync::VideoAutoSyncMethod> only, std::optional<std::int64_t> importRun);
  QCoro::Task<bool> applyVideoAutoSync(std::string groupId, std::int64_t offsetMs, std::string source,
                                       std::optional<std::int64_t> importRun = std::nullopt);
  QCoro::Task<video_sync::SessionVideoAutoSyncRunResult> runSelectedVideoAutoSync(
      video_sync::VideoAutoSyncMode mode, std::optional<video_sync::VideoAutoSyncMethod> only,
      std::optional<std::int64_t> importRun = std::nullopt);
  void keepWorkingOffsetInAutoSync();
  void ensureSectorTiming();
  // Sector timing is asked for (or the layout shows it) and this load's data can be timed.
  bool wantsSectorTiming() const;
  struct ResolvedLayouts {
    overlay_layouts::BuiltInVideoOverlayLayouts catalog;
    overlay_layouts::SessionVideoLayoutDocumentPtr landscapeDefault;
    overlay_layouts::SessionVideoLayoutLibraryPtr library;
    overlay_layouts::SessionVideoLayoutDocumentPtr portraitDefault;
  };
  QCoro::Task<ResolvedLayouts> resolveLayoutsFrom(overlay_layouts::SessionVideoLayoutLibraryPtr library);
  void adoptLayouts(const ResolvedLayouts& resolved);
  overlay_layouts::SessionVideoLayoutDocumentPtr defaultLayoutOf(const ResolvedLayouts& resolved) const;
  overlay_layouts::SessionVideoLayoutDocumentPtr effectiveLayoutOf(const ResolvedLayouts& resolved) const;
  // True when following the footage's orientation changed the layout in use.
  bool reorientLayouts();
  void handleLayoutLibraryChanged(const overlay_layouts::SessionVideoLayoutLibraryPtr& library);
  static QCoro::Task<void> adoptHeardLayoutLibrary(QPointer<SessionVideoViewModel> self,
                                                   overlay_layouts::SessionVideoLayoutLibraryPtr library);
  void releaseHeldLayoutLibrary();
  static QCoro::Task<void> resolveSectorTiming(QPointer<SessionVideoViewModel> self, std::int64_t loadGeneration);
  void logCameraClockError(const std::optional<std::string>& groupId, const std::string& trigger);
  std::optional<session_video::CaptureWindowCorroboration> captureWindowCorroborationFor(
      const session_video::SessionVideoSegment& clip) const;
  bool takesCaptureWindowSeed(const session_video::SessionVideoSegment& clip, bool logWithheld = true) const;
  // The camera-timer seed of the session's capture window, only when its acknowledged start lies in the session.
  std::optional<std::int64_t> captureWindowSeedOffsetMs() const;
  // The camera-timer estimate of the clip's own clock (its container's creation time), none for a phone clip.
  std::optional<std::int64_t> ownClockOffsetMs(const session_video::SessionVideoSegment& clip) const;
  std::optional<std::int64_t> recordingDurationMs(const session_video::SessionVideoSegment& clip) const;
  std::optional<std::vector<std::int64_t>> appStartedCaptureLengthsMs() const;
  bool clipLikelyHasEmbeddedGps(const std::string& path);
  static QCoro::Task<void> probeClipForEmbeddedGps(QPointer<SessionVideoViewModel> self, std::string path,
                                                   Completer<void> done);
  void prewarmEmbeddedGpsProbes();
  QCoro::Task<void> embeddedGpsProbeSettled(std::string path);
  bool hasUnsavedAlignmentWork() const;
  void supersedeImportAutoSync(const std::string& reason);
  void maybeStartImportAutoSync();
  static QCoro::Task<void> runImportAutoSync(QPointer<SessionVideoViewModel> self, std::vector<std::string> groups,
                                             std::int64_t run, std::optional<std::string> preferred,
                                             Completer<void> started);
  QCoro::Task<std::string> autoSyncImportedGroup(std::string groupId, std::int64_t run);
  QCoro::Task<bool> importAutoSyncMayWrite(std::int64_t run, std::string groupId, Segments raw);
  bool importRunIsCurrent(std::int64_t run) const;
  static void reportNonFatal(std::exception_ptr error, const char* key, LogFields parameters);
  // A change of the manifest's segment list and the value to log, or none when the group is not there.
  using ClipTransform = std::function<std::optional<std::pair<Segments, LogValue>>(const Segments&)>;
  QCoro::Task<bool> saveVideoClipTransform(ClipTransform transform, std::string groupId, std::string name);
  static QCoro::Task<void> runVideoClipTransform(QPointer<SessionVideoViewModel> self, ClipTransform transform,
                                                 std::string groupId, std::string name, std::shared_ptr<bool> stored);
  static QCoro::Task<void> saveChosenComposition(QPointer<SessionVideoViewModel> self, std::string layoutId);
  static QCoro::Task<void> runAssignVideoClip(QPointer<SessionVideoViewModel> self, bool toBackground,
                                              std::string groupId, std::optional<std::int64_t> widgetIndex,
                                              std::shared_ptr<bool> stored);
  static QCoro::Task<void> runRemoveVideoClipGroup(QPointer<SessionVideoViewModel> self, std::string groupId,
                                                   std::shared_ptr<bool> removed);
  // The composition, segments and layouts after a placement or removal changed them in memory.
  void adoptManagedChange(CompositionPtr composition);

  SessionRecordingSummary session_;
  SessionVideoViewModelServices services_;
  QPointer<video_sync::SessionVideoSyncController> videoSyncController_;
  QPointer<video_sync::SessionVideoAutoSyncController> autoSync_;
  QPointer<video_sync::SessionVideoSyncSelectionController> selection_;
  std::int64_t loadGeneration_ = 0;
  bool disposed_ = false;
  bool isLoading_ = false;
  std::optional<std::string> loadError_;
  playback::SessionPlaybackData::Ptr playbackData_;
  SessionReviewPlaybackDataPtr reviewData_;
  CompositionPtr composition_;
  bool compositionLoaded_ = false;
  SegmentsPtr segments_;
  ResolvedPathsPtr resolvedClipPaths_;
  std::optional<session_video::SessionVideoSegment> referenceSegment_;
  std::int64_t offsetEditGeneration_ = 0;
  bool manualAlignmentActive_ = false;
  bool videoSyncSaveFailed_ = false;
  std::int64_t segmentsGeneration_ = 0;
  SharedFuture<void> manageMutationTail_ = SharedFuture<void>::completed();
  int manageMutationsRunning_ = 0;
  overlay_layouts::SessionVideoLayoutDocumentPtr layout_;
  struct PlacementCache {
    CompositionPtr composition;
    overlay_layouts::SessionVideoLayoutDocumentPtr layout;
    ResolvedPathsPtr resolvedClipPaths;
    SegmentsPtr segments;
    Placement placement;
  };
  mutable std::optional<PlacementCache> placementCache_;
  struct UnrecordedChannelsCache {
    overlay_layouts::SessionVideoLayoutDocumentPtr layout;
    playback::SessionPlaybackData::Ptr data;  // none while there would be no frame source
    std::vector<std::string> ids;
  };
  UnrecordedChannelsCache unrecordedChannels_;
  // The frame source with what it was made from.
  struct FrameSourceInputs {
    std::shared_ptr<const video_overlay::SessionVideoOverlayLabels> labels;
    playback::SessionPlaybackData::Ptr data;
    overlay_layouts::SessionVideoLayoutDocumentPtr layout;
    SessionReviewSectorTimingPtr sectorTiming;
    std::int64_t offsetMs = 0;
    std::optional<std::string> alignmentId;
    std::optional<std::string> alignmentFootageId;
    bool operator==(const FrameSourceInputs&) const = default;
  };
  FrameSourceInputs frameSourceInputs() const;
  // Whether a frame source is made now: attended, with labels and a GPS sample.
  bool makesFrameSource() const;
  void rebuildFrameSource();
  // Logs the layout's channels the session did not record, naming why the list was made.
  void logUnrecordedChannels(const char* reason);
  std::shared_ptr<const video_overlay::SessionVideoOverlayLabels> overlayLabels_;
  std::optional<FrameSourceInputs> frameSourceBuiltWith_;
  std::shared_ptr<video_overlay::SessionVideoOverlayFrameSource> frameSource_;
  bool sectorTimingRequested_ = false;
  bool sectorTimingStarted_ = false;  // a computation of this load exists
  bool sectorTimingAnswered_ = false;  // and it has ended, the sector history included
  bool loadAsked_ = false;
  SessionReviewSectorTimingPtr sectorTimingSnapshot_;
  bool layoutChoiceSaveFailed_ = false;
  overlay_layouts::SessionVideoLayoutDocumentPtr defaultLayout_;
  std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> builtInLayoutChoices_;
  std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> libraryLayoutChoices_;
  std::optional<ResolvedLayouts> resolvedLayouts_;
  std::shared_ptr<overlay_layouts::EffectiveVideoLayoutResolver> layoutResolver_;
  overlay_layouts::VideoLayoutLibraryWatch layoutLibrarySubscription_;
  overlay_layouts::SessionVideoLayoutLibraryPtr libraryHeardDuringLoad_;
  overlay_layouts::SessionVideoLayoutLibraryPtr heldLayoutLibrary_;
  std::int64_t libraryAdoptionGeneration_ = 0;

  // Embedded-GPS probes by resolved path: finished answers, and probes in flight.
  std::map<std::string, bool> embeddedGpsProbeResults_;
  std::map<std::string, SharedFuture<void>> embeddedGpsProbes_;

  // Automatic sync of imported video: armed while `groupsBeforeImport_` is set, running while
  // `importAutoSyncRun_` is; every supersede raises the generation.
  std::optional<std::set<std::string>> groupsBeforeImport_;
  std::optional<std::set<std::string>> importGroupFilter_;
  std::optional<std::set<std::string>> carriedImportGroups_;
  std::optional<std::set<std::string>> importRunGroupsBefore_;
  std::optional<std::string> importSelectedGroupId_;
  std::int64_t importAutoSyncGeneration_ = 0;
  std::optional<std::int64_t> importAutoSyncRun_;
  std::optional<std::int64_t> supersededImportRun_;
  bool importClipsResolved_ = false;
  bool importSegmentsAdopted_ = false;
  SharedFuture<void> importAutoSyncStarted_ = SharedFuture<void>::completed();
  SharedFuture<void> importGroupSyncTail_ = SharedFuture<void>::completed();
  std::optional<ImportAutoSyncResult> importAutoSyncResult_;
  bool unattended_ = false;
  bool unattendedAutoSyncRunning_ = false;
};

// Makes one session's video view model; the section owns and disposes of what it returns.
using SessionVideoViewModelFactory = std::function<SessionVideoViewModel*(const SessionRecordingSummary&)>;

}  // namespace quorvane::desktop
