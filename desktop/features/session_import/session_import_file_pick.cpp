#include "desktop/features/session_import/session_import_file_pick.h"

#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> readSessionImportFiles(
    std::vector<std::filesystem::path> paths) {
  std::optional<std::vector<session_import::PickedImportBytes>> picked;
  if (!paths.empty()) picked.emplace().reserve(paths.size());
  for (const auto& path : paths) {
    // Each read runs on a worker: a large log must not stall the window. What it read is moved back whole, a
    // large file's mapping included, never copied.
    auto read = co_await WorkerPool::shared().run(
        [](const std::filesystem::path& file) { return session_import::readImportFile(file); }, path);
    picked->push_back(std::move(read));
  }
  if (picked) {
    AppLog::of("session_import")
        .info("Session logs picked for import.", {{"files", static_cast<std::int64_t>(picked->size())}});
  }
  co_return picked;
}

}  // namespace quorvane::desktop
