/*
 * Chains unattended syncs through futures: every request waits for the one queued before it and
 * then releases the next. The work runs in a static coroutine that owns copies of all it needs, so
 * it does not touch the queue object after starting.
 */
#include "desktop/features/session_video/imported_video_auto_sync_queue.h"

#include <memory>
#include <utility>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

SerialImportedVideoAutoSyncQueue::SerialImportedVideoAutoSyncQueue(SessionVideoViewModelFactory factory)
    : factory_(std::move(factory)) {}

QCoro::Task<std::optional<ImportAutoSyncResult>> SerialImportedVideoAutoSyncQueue::enqueue(
    ImportedVideoAutoSyncRequest request) {
  Completer<void> done;
  // With A, B and C queued, B waits on A's future and C on B's. The listener is copied on the next
  // line, so replacing it later affects only later requests.
  SharedFuture<void> previous = std::exchange(tail_, done.future());
  return runOne(factory_, listener_, std::move(request), std::move(previous), std::move(done));
}

QCoro::Task<std::optional<ImportAutoSyncResult>> SerialImportedVideoAutoSyncQueue::runOne(
    SessionVideoViewModelFactory factory, ProgressListener listener, ImportedVideoAutoSyncRequest request,
    SharedFuture<void> previous, Completer<void> done) {
  co_await previous.wait();
  std::optional<ImportAutoSyncResult> result;
  std::unique_ptr<SessionVideoViewModel> model(factory ? factory(request.session) : nullptr);
  if (model) {
    const std::string sessionId = request.session.id;
    if (listener) listener(sessionId, true);
    // Settling turns a thrown error into a value, so the disposal, the closing listener call and
    // the release below still run.
    auto syncing = settle(model->syncImportedVideoUnattended(std::move(request.clips), std::move(request.groupsBefore)));
    auto synced = co_await std::move(syncing);
    model->dispose();
    if (listener) listener(sessionId, false);
    if (synced.failed()) {
      AppLog::of("desktop_session_video")
          .warning("Unattended sync of imported video failed.",
                   {{"session", sessionId}, {"type", db::errorTypeName(synced.error)}});
    } else {
      result = std::move(*synced.value);
    }
  }
  // Reached without a model and after a failed sync too; otherwise every later request would wait
  // forever.
  done.complete();
  co_return result;
}

}  // namespace quorvane::desktop
