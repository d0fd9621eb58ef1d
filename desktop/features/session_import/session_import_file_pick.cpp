#include "desktop/features/session_import/session_import_file_pick.h"

#include "core/features/session_import/data/picked_import_files.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

namespace {

QCoro::Task<std::string> readPickedFileBytes(const std::filesystem::path& path) {
  // The read runs on a worker: a large log must not stall the window. The buffer is moved back, not copied.
  auto read = co_await WorkerPool::shared().run(
      [](const std::filesystem::path& file) { return session_import::readImportFile(file); }, path);
  co_return std::move(read.bytes);
}

}  // namespace

QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> readSessionImportFiles(
    std::vector<std::filesystem::path> paths) {
  const std::function<std::string(const std::filesystem::path&)> nameOf = [](const std::filesystem::path& path) {
    return path.filename().string();
  };
  const std::function<QCoro::Task<std::string>(const std::filesystem::path&)> bytesOf =
      [](const std::filesystem::path& path) { return readPickedFileBytes(path); };
  auto picked = co_await session_import::readPickedImportFiles(std::move(paths), nameOf, bytesOf);
  if (picked) {
    AppLog::of("session_import")
        .info("Session logs picked for import.", {{"files", static_cast<std::int64_t>(picked->size())}});
  }
  co_return picked;
}

}  // namespace quorvane::desktop
