/*
 * Carries out each step with a call that fills an error code, so callers must check `error` after
 * every step.
 */
#include "core/features/session/data/session_mirror_file_operations.h"

#include "core/platform/paths/private_storage.h"

namespace quorvane::session {

void SessionMirrorFileOperations::createDirectories(const std::filesystem::path& folder, std::error_code& error) {
  createPrivateFolders(folder, error);
}

void SessionMirrorFileOperations::rename(const std::filesystem::path& from, const std::filesystem::path& to,
                                         std::error_code& error) {
  std::filesystem::rename(from, to, error);
}

// A path that does not exist is no failure: nothing is removed and `error` stays clear.
void SessionMirrorFileOperations::removeAll(const std::filesystem::path& path, std::error_code& error) {
  std::filesystem::remove_all(path, error);
}

}  // namespace quorvane::session
