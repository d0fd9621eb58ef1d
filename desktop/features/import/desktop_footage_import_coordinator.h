#pragma once

// The application's one footage import queue: every footage job (a session's chosen footage, a day, picked
// files, offline copies) waits here and runs one at a time, after any scan or camera probe that still uses
// the folder service or camera it needs. Jobs end with an outcome that the background tasks record; the
// session page and the import dialogs read per-session status from here. Main loop only.

#include <QObject>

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
#include "core/platform/async/completer.h"
#include "desktop/features/video/desktop_session_import.h"

namespace quorvane::desktop {

class DesktopFolderVolumeStorage;

// Whether a failure, or what it wraps (four errors deep at most), is a full disk or quota.
bool isDiskFull(std::exception_ptr error);

// The import error a failure stands for, logged under the caller's reason; none when the folder picker was
// cancelled. Failures of no known kind are reported as non-fatal errors and give `unexpected`.
std::optional<DesktopImportError> classifyImportFailure(std::exception_ptr error, const std::string& reason,
                                                        DesktopImportSource source);

class DesktopFootageImportCoordinator : public QObject {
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
  };

  explicit DesktopFootageImportCoordinator(Collaborators collaborators, QObject* parent = nullptr);

  // Queues a job and answers with its end: true exactly when it completed.
  SharedFuture<bool> enqueue(DesktopImportActivityKind kind, DesktopImportSource source, Transport transport,
                             std::vector<SessionRecordingSummary> sessions, JobWork run);
  // Stores the running job's progress and tells the listeners.
  void reportProgress(Job& job, session_video::VideoImportProgress progress);

  // Queues a copy of the session's linked footage (the given groups, none for all) into managed storage, or
  // folds the request into the session's waiting copy; `prepare` runs before the copy (it stops playback).
  DesktopOfflineCopyRequest makeAvailableOffline(SessionRecordingSummary session,
                                                 std::optional<std::set<std::string>> groupIds,
                                                 std::function<QCoro::Task<void>()> prepare);
  // Whether the session's offline copies, queued or running, already cover these groups (none: all).
  bool isCopyingOffline(const std::string& sessionId, const std::optional<std::set<std::string>>& groupIds) const;
  // Lets the member point at a folder and reconnects the session's missing linked files found there; true
  // when the folder was searched.
  QCoro::Task<bool> locateExternalVideo(SessionRecordingSummary session, std::string prompt,
                                        std::set<std::string> missingPaths);

  // A scan (not a queued job) holds its transport until it ends; queued jobs of that transport wait.
  void beginScan(Transport transport);
  void endScan(Transport transport);

  std::vector<DesktopImportActivity> activities() const;
  void cancelActivity(const std::string& taskId);
  void dropWaiting();
  bool cancelRequested() const;
  bool canCancel() const;
  std::optional<session_video::VideoImportProgress> progress() const;
  // The camera is busy (a scan or probe uses it, or a job runs on it), or a queued job waits for it.
  bool cameraBusy() const;
  bool cameraInUse() const;
  // False at once while the camera is in use; concurrent callers share one probe.
  QCoro::Task<bool> isGoProAttached();

  bool isBusyFor(const std::string& sessionId) const;
  bool isCopyingFor(const std::string& sessionId) const;
  std::optional<session_video::VideoImportProgress> progressFor(const std::string& sessionId) const;
  std::optional<DesktopImportError> errorFor(const std::string& sessionId) const;
  std::optional<DesktopImportSource> sourceFor(const std::string& sessionId) const;
  std::optional<DesktopImportActivity> activityFor(const std::string& sessionId) const;
  std::optional<int> queuePositionFor(const std::string& sessionId) const;
  std::optional<int> waitingBehindFor(const std::string& sessionId) const;
  void forgetErrorFor(const std::string& sessionId) { errors_.erase(sessionId); }

  // No outcome is sent after this.
  void dispose();

 signals:
  void changed();
  void outcome(quorvane::desktop::DesktopImportOutcome outcome);

 private:
  using JobPtr = std::shared_ptr<Job>;

  SharedFuture<bool> enqueueJob(DesktopImportActivityKind kind, DesktopImportSource source, Transport transport,
                                std::vector<SessionRecordingSummary> sessions, JobWork run,
                                std::optional<Job::OfflineCopy> offline);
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
  QCoro::Task<JobResult> copyOffline(Job& job, std::shared_ptr<session_video::FolderMediaImportService> service,
                                     SessionRecordingSummary session);
  DesktopOfflineCopyRequest refuseOfflineCopy(DesktopOfflineCopyKind kind, const char* message,
                                              const std::string& sessionId,
                                              const std::optional<std::set<std::string>>& groups) const;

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
};

}  // namespace quorvane::desktop
