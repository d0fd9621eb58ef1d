#include "core/features/session_import/data/import_lap_preview_worker.h"

#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_import {
namespace import_lap_preview_worker {
namespace {

ImportLapPreview previewJob(const ImportLapPreviewInput& input) {
  // Logged on the worker; the pool replays the line on the caller's loop.
  AppLog::of("session_import")
      .debug("Lap preview job started.", {{"worker", "session-import-lap-preview"},
                                           {"fixes", static_cast<std::int64_t>(input.gps ? input.gps->rowCount() : 0)}});
  return runImportLapPreview(input);
}

}  // namespace
}  // namespace import_lap_preview_worker

QCoro::Task<ImportLapPreview> previewImportLapsOnWorker(ImportLapPreviewInput input) {
  co_return co_await WorkerPool::shared().run(&import_lap_preview_worker::previewJob, std::move(input));
}

}  // namespace quorvane::session_import
