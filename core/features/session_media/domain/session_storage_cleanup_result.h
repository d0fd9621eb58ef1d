#pragma once

#include <cstdint>

namespace quorvane::session_media {

// The counters of a sweep of stale partial video files; sweeps of several folders add up with +.
struct SessionStorageCleanupResult {
  std::int64_t candidateFiles = 0;  // "candidate_files": partial files found
  std::int64_t deletedFiles = 0;    // "deleted_files"
  std::int64_t skippedFiles = 0;    // "skipped_files": too recent, or their status unreadable
  std::int64_t failedFiles = 0;     // "failed_files"
  std::int64_t reclaimedBytes = 0;  // "reclaimed_bytes": size of the deleted files

  friend SessionStorageCleanupResult operator+(const SessionStorageCleanupResult& a,
                                               const SessionStorageCleanupResult& b) {
    return {a.candidateFiles + b.candidateFiles, a.deletedFiles + b.deletedFiles, a.skippedFiles + b.skippedFiles,
            a.failedFiles + b.failedFiles, a.reclaimedBytes + b.reclaimedBytes};
  }
  bool operator==(const SessionStorageCleanupResult&) const = default;
};

}  // namespace quorvane::session_media
