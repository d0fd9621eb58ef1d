#pragma once

// Synchronises footage just imported into a session that has no open page: one unattended view model per
// session, made through the composition root's factory, runs the automatic sync of the groups the import
// added and is disposed of afterwards. Sessions are handled one at a time, in the order they were handed in.
// Main loop only; log scope "desktop_session_video".

#include <QCoro/QCoroTask>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/features/session_video/session_video_view_model.h"

namespace quorvane::desktop {

// One session's imported footage to synchronise without a page.
struct ImportedVideoAutoSyncRequest {
  SessionRecordingSummary session;
  std::vector<SessionVideoResolvedClip> clips;  // where the session's clips play from
  std::set<std::string> groupsBefore;           // the clip groups before the import
};

// Where the import hands a session whose page went away before the import ended.
class ImportedVideoAutoSyncQueue {
 public:
  // Told when a session's unattended sync starts (true) and ends (false), so an open page can show it.
  using ProgressListener = std::function<void(const std::string& sessionId, bool syncing)>;

  virtual ~ImportedVideoAutoSyncQueue() = default;
  // Completes with what the sync did; none when it could not run.
  virtual QCoro::Task<std::optional<ImportAutoSyncResult>> enqueue(ImportedVideoAutoSyncRequest request) = 0;
  virtual void setProgressListener(ProgressListener listener) = 0;
};

// Runs each request after the one before, on a fresh unattended view model.
class SerialImportedVideoAutoSyncQueue final : public ImportedVideoAutoSyncQueue {
 public:
  explicit SerialImportedVideoAutoSyncQueue(SessionVideoViewModelFactory factory);

  QCoro::Task<std::optional<ImportAutoSyncResult>> enqueue(ImportedVideoAutoSyncRequest request) override;
  void setProgressListener(ProgressListener listener) override { listener_ = std::move(listener); }

 private:
  static QCoro::Task<std::optional<ImportAutoSyncResult>> runOne(SessionVideoViewModelFactory factory,
                                                                  ProgressListener listener,
                                                                  ImportedVideoAutoSyncRequest request,
                                                                  SharedFuture<void> previous, Completer<void> done);

  SessionVideoViewModelFactory factory_;
  ProgressListener listener_;
  SharedFuture<void> tail_ = SharedFuture<void>::completed();
};

}  // namespace quorvane::desktop
