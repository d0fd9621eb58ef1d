/*
 * Reads a file's absolute path, size and modification time, and gives none at the first step that
 * reports an error.
 */
#include "core/features/session_video/data/session_video_file_identity_resolver.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace quorvane::session_video {

QCoro::Task<std::optional<SessionVideoFileIdentity>> resolveSessionVideoFileIdentity(std::string path) {
  if (path.empty()) co_return std::nullopt;
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  if (error) co_return std::nullopt;
  const auto size = std::filesystem::file_size(absolute, error);
  if (error) co_return std::nullopt;
  const auto modified = std::filesystem::last_write_time(absolute, error);
  if (error) co_return std::nullopt;
  // The file clock's epoch depends on the platform, so the time is moved to the system clock
  // first. Flooring takes -1.5 ms to -2, where a plain cast would give -1.
  const auto sinceEpoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
  const auto modifiedMs = std::chrono::floor<std::chrono::milliseconds>(sinceEpoch).count();
  co_return SessionVideoFileIdentity{absolute.string(), static_cast<std::int64_t>(size), modifiedMs};
}

}  // namespace quorvane::session_video
