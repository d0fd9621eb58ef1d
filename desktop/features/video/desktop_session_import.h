#pragma once

// What the session video panel reads of the desktop footage-import service: per-session queue and progress
// state, import outcomes, folder grants, relinking moved footage, locating missing footage and copying linked
// footage into the library. The service notifies `changed` on every state change; the panel's status parts
// rebuild on it.

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/video_import_progress.h"
#include "core/platform/async/completer.h"

namespace quorvane::desktop {

enum class DesktopImportSource { folder, goProUsb };
enum class DesktopImportActivityKind { session, day, pickedFiles, offlineCopy };
enum class DesktopImportOutcomeKind { completed, failed, cancelled };
enum class DesktopImportError {
  folderUnavailable,
  cameraNotFound,
  cameraDisconnected,
  linkedFootageNotFound,
  pickedFileUnavailable,
  pickedFileCutShort,
  diskFull,
  unexpected
};
enum class DesktopOfflineCopyKind { nothingToCopy, alreadyQueued, busy, joined, queued };

const char* desktopImportOutcomeKindName(DesktopImportOutcomeKind kind);
const char* desktopOfflineCopyKindName(DesktopOfflineCopyKind kind);
const char* desktopImportSourceName(DesktopImportSource source);
const char* desktopImportActivityKindName(DesktopImportActivityKind kind);
const char* desktopImportErrorName(DesktopImportError error);

struct DesktopImportActivity {
  std::string taskId{};
  bool queued = false;  // from enqueueing until the job starts
  std::vector<std::string> sessionIds{};
  DesktopImportActivityKind kind = DesktopImportActivityKind::session;
  DesktopImportSource source = DesktopImportSource::folder;
  // The session being worked on (a one-session job's only session), and its 1-based place; 0 when none.
  std::optional<std::string> currentSessionId{};
  int sessionNumber = 0;
  std::vector<SessionRecordingSummary> sessions{};  // the job's sessions, in `sessionIds` order
  // The file names of the footage a one-session job brings in (the first file of each clip), when known
  // before it runs; empty for a day's import and a copy of linked footage.
  std::vector<std::string> clipNames{};
};

struct DesktopImportOutcome {
  DesktopImportActivity activity{};
  DesktopImportOutcomeKind kind = DesktopImportOutcomeKind::completed;
  std::optional<DesktopImportError> error{};
  int imported = 0;
  int failed = 0;
};

struct DesktopOfflineCopyRequest {
  DesktopOfflineCopyKind kind = DesktopOfflineCopyKind::nothingToCopy;
  // For queued and joined: true when the copy job finished.
  std::optional<SharedFuture<bool>> done{};
};

class DesktopSessionImport : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  using StopPlayback = std::function<QCoro::Task<void>()>;

  // Holds the session in any way: queued, running, or locating its footage.
  virtual bool isBusyFor(const std::string& sessionId) const = 0;
  // A running job copies the session's footage now.
  virtual bool isCopyingFor(const std::string& sessionId) const = 0;
  // A folder or camera scan for the session runs.
  virtual bool isScanningFor(const std::string& sessionId) const = 0;
  virtual std::optional<int> queuePositionFor(const std::string& sessionId) const = 0;
  virtual std::optional<int> waitingBehindFor(const std::string& sessionId) const = 0;
  virtual std::optional<session_video::VideoImportProgress> progressFor(const std::string& sessionId) const = 0;
  virtual DesktopImportSource sourceFor(const std::string& sessionId) const = 0;
  virtual std::optional<DesktopImportError> errorFor(const std::string& sessionId) const = 0;
  // Whether the session's review holds video or audio matches.
  virtual bool hasMatchesFor(const std::string& sessionId) const = 0;
  virtual bool scannedFor(const std::string& sessionId) const = 0;
  virtual std::optional<DesktopImportActivity> activityFor(const std::string& sessionId) const = 0;
  virtual bool cancelRequested() const = 0;
  virtual bool canCancel() const = 0;
  virtual void cancelActivity(const std::string& taskId) = 0;
  // The number of links saved at their new paths.
  virtual QCoro::Task<int> relinkMovedFootage(SessionRecordingSummary session,
                                              std::map<std::string, std::string> foundElsewhere) = 0;
  virtual QCoro::Task<bool> locateExternalVideo(SessionRecordingSummary session, std::string title,
                                                std::set<std::string> unavailablePaths) = 0;
  // None: every linked recording.
  virtual DesktopOfflineCopyRequest makeAvailableOffline(SessionRecordingSummary session,
                                                         std::optional<std::set<std::string>> groupIds,
                                                         StopPlayback stopPlayback) = 0;
  // Drops the cached footage index and the searched folders, so the next resolution searches afresh.
  virtual void forgetFootageSearch() = 0;

 signals:
  void changed();
  void outcome(quorvane::desktop::DesktopImportOutcome outcome);
  // The member granted a footage folder.
  void folderGranted();
};

}  // namespace quorvane::desktop
