#pragma once

// The application's one footage import queue: every footage job (a session's chosen footage, a day, picked
// files, offline copies) waits here and runs one at a time, after any scan or camera probe that still uses
// the folder service or camera it needs. Jobs end with an outcome that the background tasks record; the
// session page and the import dialogs read per-session status from here. Main loop only.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/video_import_progress.h"
#include "core/features/session_video/data/folder_media_import_service.h"
#include "core/features/session_video/data/manual_video_import_service.h"
#include "core/features/session_video/domain/audio_import_match.h"
#include "core/features/session_video/domain/session_video_batch_state.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/session_video/domain/video_import_match.h"
#include "core/platform/async/completer.h"
#include "desktop/features/import/desktop_footage_recovery.h"
#include "desktop/features/import/desktop_video_poster_frames.h"
#include "desktop/features/video/desktop_session_import.h"
#include "desktop/features/video/session_video_clip_resolver.h"

namespace quorvane::desktop {

class DesktopFolderVolumeStorage;

// Whether a failure, or what it wraps (four errors deep at most), is a full disk or quota.
bool isDiskFull(std::exception_ptr error);

// The import error a failure stands for, logged under the caller's reason; none when the folder picker was
// cancelled. Failures of no known kind are reported as non-fatal errors and give `unexpected`.
std::optional<DesktopImportError> classifyImportFailure(std::exception_ptr error, const std::string& reason,
                                                        DesktopImportSource source);

// The files a day entry imports, in the order they are copied: its chosen clips' segments, then its sound files.
std::vector<std::string> dayEntryFileNames(const session_video::SessionVideoBatchEntry& entry);

class DesktopFootageImportCoordinator : public DesktopSessionImport {
  Q_OBJECT

 public:
  // What a job reads footage from (a folder import service, the camera); jobs of one transport wait for its
  // scans. Compared by identity only.
  using Transport = const void*;

  struct JobResult {
    int failed = 0;
    int imported = 0;
    DesktopImportOutcomeKind outcome = DesktopImportOutcomeKind::completed;
  };

  class Job {
   public:
    const DesktopImportActivity& activity() const { return activity_; }
    bool cancelRequested() const { return cancelRequested_; }
    bool started() const { return started_; }
    Transport transport() const { return transport_; }
    const std::optional<session_video::VideoImportProgress>& progress() const { return progress_; }
    const std::optional<DesktopImportError>& error() const { return error_; }
    void setError(std::optional<DesktopImportError> error) { error_ = error; }

   private:
    friend class DesktopFootageImportCoordinator;
    DesktopImportActivity activity_;
    Transport transport_ = nullptr;
    std::function<QCoro::Task<JobResult>(Job&)> run_;
    Completer<bool> done_;
    bool cancelRequested_ = false;
    bool started_ = false;
    std::optional<session_video::VideoImportProgress> progress_;
    std::optional<DesktopImportError> error_;
    // An offline copy's request: the groups to copy (none: all) and the callers' preparation steps in order.
    struct OfflineCopy {
      std::optional<std::set<std::string>> groups;
      std::vector<std::function<QCoro::Task<void>()>> steps;
    };
    std::optional<OfflineCopy> offline_;
  };
  using JobWork = std::function<QCoro::Task<JobResult>(Job&)>;

  struct Collaborators {
    // The camera transport and its detection; none without a camera import.
    Transport goPro = nullptr;
    std::function<QCoro::Task<bool>()> detectGoPro;
    std::function<std::int64_t()> nowMicros;  // job ids; the system clock by default
    // A fresh folder import service over the folder storage, for each offline copy and located folder.
    std::function<std::shared_ptr<session_video::FolderMediaImportService>()> folderServiceFactory;
    // The folder storage's grants: its prompt for the next folder panel and its linked-path resolver.
    std::shared_ptr<DesktopFolderVolumeStorage> volumeStorage;
    // Copies a session's linked footage (all groups, or the given ones) into managed storage; by default the
    // folder service's offline copy with the folder storage's linked-path resolver.
    std::function<QCoro::Task<void>(std::shared_ptr<session_video::FolderMediaImportService>, SessionRecordingSummary,
                                    std::optional<std::set<std::string>>, session_video::VideoImportCancellation,
                                    session_video::VideoImportProgressCallback)>
        copyOffline;
    // The camera's ranked recordings for a session; none without a camera import.
    std::function<QCoro::Task<std::vector<session_video::VideoImportMatch>>(
        SessionRecordingSummary, session_video::VideoImportProgressCallback)>
        loadGoProMatches;
    // The clips linked to a session, available or not; a scan leaves out what they already hold.
    std::function<QCoro::Task<std::vector<session_video::SessionVideoSegment>>(SessionRecordingSummary)>
        linkedFootage;
    // The session's footage as the clip resolver sees it: which links are dead, why, and where moved files
    // lie now; none: no footage checks (nothing is relinked or replaced).
    std::function<QCoro::Task<SessionVideoResolution>(SessionRecordingSummary)> resolveFootage;
    std::shared_ptr<DesktopVideoPosterFrames> posterFrames;
    // The camera's download of a chosen recording: append, is-cancelled, first and last of a run (the fast
    // transfer is asked for and given back), the recording, progress and the session.
    std::function<QCoro::Task<session_video::SessionVideoImportResult>(
        bool, session_video::VideoImportCancellation, bool, bool, session_video::VideoImportMatch,
        session_video::VideoImportProgressCallback, SessionRecordingSummary)>
        downloadGoProMatch;
    // The link store: picked files are appended under its lease; the linked clips are read from it unless
    // `linkedFootage` is given.
    std::shared_ptr<session_video::SessionVideoLinkStore> links;
    std::function<std::unique_ptr<session_video::ManualVideoImportService>()> makeManualImport;
    // The camera's candidates for each session of a day, in session order; none without a camera import.
    std::function<QCoro::Task<std::vector<session_video::SessionVideoMatchSet>>(
        std::vector<SessionRecordingSummary>, session_video::VideoImportCancellation,
        session_video::VideoImportProgressCallback)>
        loadGoProBatchMatches;
  };

  // Imports a chosen audio recording of a folder service's listing into the session: the folder service,
  // link in place, is-cancelled, the recording, progress, the session.
  using AudioImport = std::function<QCoro::Task<void>(
      std::shared_ptr<session_video::FolderMediaImportService>, bool, session_video::VideoImportCancellation,
      session_video::AudioImportMatch, session_video::VideoImportProgressCallback, SessionRecordingSummary)>;

  // What the member chose from a session's review.
  struct ChosenFootage {
    SessionRecordingSummary session;
    std::vector<session_video::VideoImportMatch> matches;
    std::vector<session_video::AudioImportMatch> audioMatches;
    session_video::DesktopVideoImportMode mode = session_video::DesktopVideoImportMode::copyToQuorvane;
    bool append = false;          // keep the session's links and add to them
    bool replaceMissing = false;  // the member confirmed the footage replaces the unavailable one
  };

  explicit DesktopFootageImportCoordinator(Collaborators collaborators, QObject* parent = nullptr);

  // Queues a job and answers with its end: true exactly when it completed. `clipNames` are the file names of
  // the footage it brings in, when known before it runs (the task centre names the clip by them).
  SharedFuture<bool> enqueue(DesktopImportActivityKind kind, DesktopImportSource source, Transport transport,
                             std::vector<SessionRecordingSummary> sessions, JobWork run,
                             std::vector<std::string> clipNames = {});
  // Stores the running job's progress and tells the listeners.
  void reportProgress(Job& job, session_video::VideoImportProgress progress);

  // Queues a copy of the session's linked footage (the given groups, none for all) into managed storage, or
  // folds the request into the session's waiting copy; `prepare` runs before the copy (it stops playback).
  DesktopOfflineCopyRequest makeAvailableOffline(SessionRecordingSummary session,
                                                 std::optional<std::set<std::string>> groupIds,
                                                 std::function<QCoro::Task<void>()> prepare) override;
  // Whether the session's offline copies, queued or running, already cover these groups (none: all).
  bool isCopyingOffline(const std::string& sessionId, const std::optional<std::set<std::string>>& groupIds) const;
  // Lets the member point at a folder and reconnects the session's missing linked files found there; true
  // when the folder was searched.
  QCoro::Task<bool> locateExternalVideo(SessionRecordingSummary session, std::string prompt,
                                        std::set<std::string> missingPaths) override;

  // A scan (not a queued job) holds its transport until it ends; queued jobs of that transport wait.
  void beginScan(Transport transport);
  void endScan(Transport transport);

  // A match may be linked without asking from this confidence up.
  static bool canAutoLink(const session_video::VideoImportMatch& match) { return match.confidence >= 0.5; }

  // Asks the member for a footage folder with the prompt; true when one was granted. The next folder scan
  // reads it.
  QCoro::Task<bool> chooseFolder(std::string prompt);
  // Scans the chosen folder (or the last granted one) or the camera for the session's footage and keeps the
  // result as the session's review. A camera scan does nothing while the camera is busy.
  QCoro::Task<void> scan(SessionRecordingSummary session);
  QCoro::Task<void> scanGoPro(SessionRecordingSummary session);
  std::vector<session_video::VideoImportMatch> matchesFor(const std::string& sessionId) const;
  // The clips the session's scan left out as cut short (they end before the footage their index lists).
  std::vector<session_video::CutShortMediaFile> cutShortClipsFor(const std::string& sessionId) const;
  std::vector<session_video::AudioImportMatch> audioMatchesFor(const std::string& sessionId) const;
  bool hasMatchesFor(const std::string& sessionId) const override;
  std::optional<DesktopImportError> scanErrorFor(const std::string& sessionId) const;
  std::optional<session_video::VideoImportProgress> scanProgressFor(const std::string& sessionId) const;
  bool isScanningFor(const std::string& sessionId) const override;
  bool scannedFor(const std::string& sessionId) const override;
  // The poster of the match's first clip, read from the session review's folder; none for camera clips.
  QCoro::Task<PosterFrameBytes> posterFrameFor(std::optional<std::string> sessionId,
                                               session_video::VideoImportMatch match);

  // Queues the import of the chosen footage, taking the session's review; true when the job completed or
  // saved any recording before it stopped, false when nothing was queued or saved.
  QCoro::Task<bool> import(ChosenFootage chosen);
  // Queues a copy of the picked video files into the session; false at once for no files, else true when
  // the job completed.
  QCoro::Task<bool> importPickedFiles(std::vector<std::string> paths, SessionRecordingSummary session);
  void setAudioImport(AudioImport importAudio) { audioImport_ = std::move(importAudio); }

  std::vector<DesktopImportActivity> activities() const;
  void cancelActivity(const std::string& taskId) override;
  void dropWaiting();
  bool cancelRequested() const override;
  bool canCancel() const override;
  std::optional<session_video::VideoImportProgress> progress() const;
  // The camera is busy (a scan or probe uses it, or a job runs on it), or a queued job waits for it.
  bool cameraBusy() const;
  bool cameraInUse() const;
  // False at once while the camera is in use; concurrent callers share one probe.
  QCoro::Task<bool> isGoProAttached();

  bool isBusyFor(const std::string& sessionId) const override;
  bool isCopyingFor(const std::string& sessionId) const override;
  std::optional<session_video::VideoImportProgress> progressFor(const std::string& sessionId) const override;
  std::optional<DesktopImportError> errorFor(const std::string& sessionId) const override;
  // The holding job's source, else the review's, else a folder.
  DesktopImportSource sourceFor(const std::string& sessionId) const override;
  std::optional<DesktopImportActivity> activityFor(const std::string& sessionId) const override;
  std::optional<int> queuePositionFor(const std::string& sessionId) const override;
  std::optional<int> waitingBehindFor(const std::string& sessionId) const override;
  void forgetErrorFor(const std::string& sessionId) { errors_.erase(sessionId); }
  void forgetFootageSearch() override;

  // Saves the links that a resolution found at new paths (old path -> new path); the number saved. Left for
  // later (0) while an import holds the session or its footage is being located; concurrent callers share
  // one save, and a failed save gives them all 0.
  QCoro::Task<int> relinkMovedFootage(SessionRecordingSummary session,
                                      std::map<std::string, std::string> relinks) override;
  // What the chosen matches offer the session's unavailable footage, by its review; none without a review.
  std::optional<DesktopFootageRecoveryKind> reviewFootageRecovery(
      const std::string& sessionId, const std::vector<session_video::VideoImportMatch>& matches) const;

  // No outcome is sent after this.
  void dispose();

  // The day import: one scan of a folder or the camera against every session of a day, a plan that gives
  // each camera file to one session, and one queued job that imports the plan session after session.
  // `clipNames`: the session's files the day brought, for the task that follows them.
  using DayImported = std::function<void(SessionRecordingSummary, std::set<std::string> groupsBefore,
                                         std::vector<std::string> clipNames)>;
  bool canScanDay(DesktopImportSource source) const;
  bool canStartDay() const;
  // Sessions keep the given order; nothing happens for none or when a scan cannot start.
  QCoro::Task<void> scanDay(std::vector<SessionRecordingSummary> sessions, DesktopImportSource source);
  // Queues the pending imports as one day job and completes when it ends (at once when nothing was queued).
  QCoro::Task<void> importDay(session_video::DesktopVideoImportMode mode, DayImported onImported,
                              bool replaceMissing);
  void cancelDay();
  void clearDay();
  void chooseDayMatches(const std::string& sessionId, std::vector<session_video::VideoImportMatch> matches);
  void clearDayMatch(const std::string& sessionId);
  void chooseDayAudio(const std::string& sessionId, std::vector<session_video::AudioImportMatch> recordings);
  void setDaySessionChecked(const std::string& sessionId, bool checked);
  bool dayOffersReplacement() const;
  // What the chosen matches offer the session's unavailable footage, by the day scan; none when nothing.
  std::optional<DesktopFootageRecoveryKind> dayFootageRecovery(
      const std::string& sessionId, const std::vector<session_video::VideoImportMatch>& matches) const;
  std::optional<DesktopImportError> dayErrorFor(const std::string& sessionId) const;
  bool dayQueued() const;
  int dayQueuePosition() const;
  bool dayCancelRequested() const;
  // The day state as the day dialog draws it; the batch is replaced whole on every change.
  const std::optional<session_video::SessionVideoBatchState>& day() const { return day_; }
  DesktopImportSource daySource() const { return daySource_; }
  std::optional<DesktopImportError> dayError() const { return dayError_; }
  // The clips the day scan left out as cut short.
  const std::vector<session_video::CutShortMediaFile>& dayCutShortClips() const { return dayCutShort_; }
  bool dayScanning() const { return dayScanning_; }
  std::optional<session_video::VideoImportProgress> dayScanProgress() const { return dayScanProgress_; }
  bool dayJobExists() const { return dayJob() != nullptr; }
  // Grows whenever the batch is replaced or closed.
  std::uint64_t dayRevision() const { return dayRevision_; }
  bool dayJobStarted() const;

 private:
  using JobPtr = std::shared_ptr<Job>;

  // One session's scan: where it looked and what it found.
  struct Review {
    DesktopImportSource source = DesktopImportSource::folder;
    Transport transport = nullptr;
    std::shared_ptr<session_video::FolderMediaImportService> folder;  // none for the camera
    std::vector<session_video::VideoImportMatch> matches;
    std::vector<session_video::AudioImportMatch> audioMatches;
    std::vector<session_video::CutShortMediaFile> cutShort;
    bool scanned = false;
    bool scanning = false;
    std::optional<session_video::VideoImportProgress> progress;
    std::optional<DesktopImportError> error;
    DesktopFootageRecovery recovery;
  };
  using ReviewPtr = std::shared_ptr<Review>;

  QCoro::Task<void> scanWith(SessionRecordingSummary session, DesktopImportSource source);
  QCoro::Task<void> rankInto(ReviewPtr review, SessionRecordingSummary session);
  ReviewPtr newReview(const std::string& sessionId, DesktopImportSource source, Transport transport,
                      std::shared_ptr<session_video::FolderMediaImportService> folder);
  std::shared_ptr<session_video::FolderMediaImportService> takeFolderService();
  const Review* reviewOf(const std::string& sessionId) const;

  // One run of chosen recordings through one transport.
  struct MatchRun {
    SessionRecordingSummary session;
    DesktopImportSource source = DesktopImportSource::folder;
    std::shared_ptr<session_video::FolderMediaImportService> folder;  // none for the camera
    session_video::DesktopVideoImportMode mode = session_video::DesktopVideoImportMode::copyToQuorvane;
    bool append = false;
    bool replaceMissing = false;
    bool isFirstInRun = true;
    bool isLastInRun = true;
    DesktopFootageRecovery recovery;  // the review's, for the session's unavailable footage
    session_video::VideoImportCancellation isCancelled;
    session_video::VideoImportProgressCallback onProgress;
  };
  using GroupIds = std::set<std::string>;
  // A recording was saved: whole, or (after a failure) the chapters it had saved; with the groups the
  // session held before that it did not bring.
  using ImportedCallback =
      std::function<void(const session_video::VideoImportMatch&, const GroupIds& alreadyLinked, bool whole)>;

  QCoro::Task<JobResult> runChosenImport(Job& job, ReviewPtr review, ChosenFootage chosen,
                                         std::shared_ptr<bool> saved);
  QCoro::Task<void> importMatches(MatchRun run, std::vector<session_video::VideoImportMatch> matches,
                                  ImportedCallback onImported);
  QCoro::Task<GroupIds> importMatch(MatchRun run, session_video::VideoImportMatch match,
                                    std::function<void(const GroupIds&)> onPartialSave);
  QCoro::Task<GroupIds> savedChapterGroupsOf(SessionRecordingSummary session,
                                             session_video::VideoImportMatch recording);
  QCoro::Task<void> importAudio(std::shared_ptr<session_video::FolderMediaImportService> folder,
                                session_video::DesktopVideoImportMode mode,
                                session_video::VideoImportCancellation isCancelled,
                                session_video::AudioImportMatch match,
                                session_video::VideoImportProgressCallback onProgress,
                                SessionRecordingSummary session);
  QCoro::Task<JobResult> copyPickedFiles(Job& job, std::vector<std::string> paths, SessionRecordingSummary session);

  // Footage checks and relinks. A session's linked clips (missing files included) with their resolution;
  // none when it could not be made.
  struct Footage {
    std::vector<session_video::SessionVideoSegment> linked;
    std::optional<SessionVideoResolution> resolution;
  };
  using Relinks = std::map<std::string, std::string>;  // old path -> new path
  QCoro::Task<std::vector<session_video::SessionVideoSegment>> linkedFootageOf(SessionRecordingSummary session);
  // Moved footage found on the way is saved: directly inside a job that holds the session, else through
  // `relinkMovedFootage`; not at all once `isCancelled` says so.
  QCoro::Task<Footage> footageOf(SessionRecordingSummary session, bool insideJob = false,
                                 session_video::VideoImportCancellation isCancelled = {});
  // Points the given links at their new paths under the session's lease; the relinks saved.
  QCoro::Task<Relinks> saveRelinks(SessionRecordingSummary session, Relinks relinks, std::string reason);
  // Ends when no relink save of these sessions runs any more, however they ended.
  QCoro::Task<void> relinksSettled(std::vector<std::string> sessionIds);
  static bool relinksInPlace(DesktopImportSource source, const session_video::FolderMediaImportService* folder) {
    return source == DesktopImportSource::folder && folder != nullptr;
  }
  // The chosen files repair the dead links that the recovery offers to relink; the repaired groups.
  QCoro::Task<GroupIds> relinkChosenFootage(const MatchRun& run, const session_video::VideoImportMatch& match,
                                            std::vector<session_video::SessionVideoSegment>& linked,
                                            const std::set<std::string>& dead, std::int64_t& relinked);

  SharedFuture<bool> enqueueJob(DesktopImportActivityKind kind, DesktopImportSource source, Transport transport,
                                std::vector<SessionRecordingSummary> sessions, JobWork run,
                                std::optional<Job::OfflineCopy> offline, std::vector<std::string> clipNames = {});
  QCoro::Task<void> drain();
  QCoro::Task<void> runHead(JobPtr job);
  const Job* running() const;
  const Job* jobFor(const std::string& sessionId) const;
  static bool holds(const Job& job, const std::string& sessionId);
  static bool copying(const Job& job, const std::string& sessionId);
  bool scanHolds(Transport transport) const;
  bool transportBusy(Transport transport) const;
  void noteScanEnded();
  void emitOutcome(const Job& job, DesktopImportOutcomeKind kind, int failed = 0, int imported = 0);
  QCoro::Task<bool> detectGoPro();
  std::vector<JobPtr> offlineCopiesOf(const std::string& sessionId) const;
  // Copies the session's linked footage (the given groups, none for all) into managed storage.
  QCoro::Task<void> copyLinkedFootage(std::shared_ptr<session_video::FolderMediaImportService> service,
                                      SessionRecordingSummary session, std::optional<std::set<std::string>> groups,
                                      session_video::VideoImportCancellation isCancelled,
                                      session_video::VideoImportProgressCallback onProgress);
  QCoro::Task<JobResult> copyOffline(Job& job, std::shared_ptr<session_video::FolderMediaImportService> service,
                                     SessionRecordingSummary session);
  DesktopOfflineCopyRequest refuseOfflineCopy(DesktopOfflineCopyKind kind, const char* message,
                                              const std::string& sessionId,
                                              const std::optional<std::set<std::string>>& groups) const;

  const Job* dayJob() const;
  QCoro::Task<JobResult> runDay(Job& job, std::vector<session_video::SessionVideoBatchEntry> pending,
                                session_video::DesktopVideoImportMode mode, DayImported onImported,
                                bool replaceMissing);
  QCoro::Task<void> rankDay(int generation, std::vector<SessionRecordingSummary> sessions);
  void setDay(session_video::SessionVideoBatchState day);
  bool dayEditable() const;

  Collaborators c_;
  std::list<JobPtr> jobs_;
  bool draining_ = false;
  int jobCount_ = 0;
  bool disposed_ = false;
  std::map<std::string, DesktopImportError> errors_;
  std::map<Transport, int> scans_;
  std::optional<SharedFuture<bool>> goProProbe_;
  std::optional<Completer<void>> scanEnded_;
  std::set<std::string> locating_;
  std::map<std::string, SharedFuture<Relinks>> relinks_;  // the relink save in flight per session
  std::map<std::string, ReviewPtr> reviews_;
  std::shared_ptr<session_video::FolderMediaImportService> chosenFolder_;
  AudioImport audioImport_;

  std::optional<session_video::SessionVideoBatchState> day_;
  DesktopImportSource daySource_ = DesktopImportSource::folder;
  Transport dayTransport_ = nullptr;
  std::shared_ptr<session_video::FolderMediaImportService> dayFolder_;
  std::optional<DesktopImportError> dayError_;
  std::map<std::string, DesktopImportError> dayErrors_;
  std::map<std::string, DesktopFootageRecovery> dayRecoveries_;  // per session, from the day scan
  std::vector<session_video::CutShortMediaFile> dayCutShort_;
  bool dayScanning_ = false;
  std::optional<session_video::VideoImportProgress> dayScanProgress_;
  bool dayCancelled_ = false;
  int dayScanGeneration_ = 0;
  std::uint64_t dayRevision_ = 0;
};

}  // namespace quorvane::desktop
