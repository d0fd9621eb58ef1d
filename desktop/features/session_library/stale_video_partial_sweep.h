#pragma once

#include <cstdint>
#include <filesystem>

namespace quorvane::desktop {

// What a sweep of half-written video copies found and did.
struct SessionStorageCleanupResult {
  std::int64_t candidateFiles = 0;
  std::int64_t deletedFiles = 0;
  std::int64_t skippedFiles = 0;
  std::int64_t failedFiles = 0;
  std::int64_t reclaimedBytes = 0;

  SessionStorageCleanupResult operator+(const SessionStorageCleanupResult& other) const;
  bool operator==(const SessionStorageCleanupResult&) const = default;
};

// Copies younger than this are still being written, or may be.
inline constexpr std::int64_t kStaleVideoPartialAgeMicros = 86'400'000'000;

// Removes the partial video copies (".part", ".partial.<ext>", ".concat.tmp.<ext>") under `sessions/` of
// `dataFolder` that were last modified at least 24 hours ago, judged by two reads of the time around the
// removal. Only regular files count; links are neither followed nor removed. File-system failures are
// logged and counted ("desktop.session_storage"), never thrown. Blocking: run it on a worker.
SessionStorageCleanupResult sweepStaleVideoPartials(const std::filesystem::path& dataFolder);

}  // namespace quorvane::desktop
