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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/presentation/session_playback_data.h"
#include "core/features/session/presentation/session_video_auto_sync_controller.h"
#include "core/features/session/presentation/session_video_sync_controller.h"
#include "core/features/session/presentation/session_video_sync_selection_controller.h"
#include "core/features/session_video/data/file_session_video_composition_store.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/settings/data/unit_preferences.h"
#include "core/platform/async/completer.h"
#include "desktop/features/session_page/session_video_workspace.h"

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
  SessionReviewSectorTimingPtr sectorTiming() const override { return nullptr; }
  std::vector<session_video::SessionVideoSegment> playableVideoSegments() const override;
  void requestSectorTiming() override { sectorTimingRequested_ = true; }
  std::optional<std::string> selectedVideoPath() const override;

  // ---- Load and session.
  QCoro::Task<void> load();
  QCoro::Task<void> updateSession(SessionRecordingSummary summary);
  void dispose();
  bool isDisposed() const { return disposed_; }
  const SessionRecordingSummary& session() const { return session_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& loadError() const { return loadError_; }
  bool compositionLoaded() const { return compositionLoaded_; }
  const session::SessionPlaybackData::Ptr& sessionPlaybackData() const { return playbackData_; }
  const CompositionPtr& composition() const { return composition_; }
  const overlay_layouts::SessionVideoLayoutDocumentPtr& layout() const { return layout_; }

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
  QCoro::Task<session::SessionVideoSyncSelectionResult> selectVideoSyncGroup(std::string groupId);
  QCoro::Task<bool> saveVideoSyncOffset();
  void discardVideoSyncOffset();

  session::SessionVideoSyncController& videoSyncController() { return *videoSyncController_; }
  session::SessionVideoSyncSelectionController& videoSyncSelectionController() { return *selection_; }
  session::SessionVideoAutoSyncController& videoAutoSyncController() { return *autoSync_; }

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
  QCoro::Task<session::SessionVideoSyncSelectionResult> selectVideoSyncGroupNow(std::string groupId);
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
  QCoro::Task<std::optional<session::VideoAutoSyncBreakdown>> detectVideoAutoSync(std::string groupId);
  QCoro::Task<bool> applyVideoAutoSync(std::string groupId, std::int64_t offsetMs, std::string source);
  static void reportNonFatal(std::exception_ptr error, const char* key, LogFields parameters);

  SessionRecordingSummary session_;
  SessionVideoViewModelServices services_;
  QPointer<session::SessionVideoSyncController> videoSyncController_;
  QPointer<session::SessionVideoAutoSyncController> autoSync_;
  QPointer<session::SessionVideoSyncSelectionController> selection_;
  std::int64_t loadGeneration_ = 0;
  bool disposed_ = false;
  bool isLoading_ = false;
  std::optional<std::string> loadError_;
  session::SessionPlaybackData::Ptr playbackData_;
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
  bool sectorTimingRequested_ = false;
};

// Makes one session's video view model; the section owns and disposes of what it returns.
using SessionVideoViewModelFactory = std::function<SessionVideoViewModel*(const SessionRecordingSummary&)>;

}  // namespace quorvane::desktop
