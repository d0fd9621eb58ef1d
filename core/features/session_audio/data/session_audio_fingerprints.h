#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/session_audio/domain/session_audio_track.h"

namespace quorvane {
class WorkerPool;
}

namespace quorvane::session_audio {

// What one hash worker ended with: the digest, or the text of its failure (a cancelled worker has neither).
struct SessionAudioHashOutcome {
  std::optional<std::string> digest;
  std::optional<std::string> failure;

  // The failure names a file that is not there.
  bool isMissing() const;
};

// Streams `path` through SHA-256 in 1 MiB chunks, writing every chunk to `copyTo` as well when given, and
// answers the lower-case hexadecimal digest. `progress` gets count / length each time it grew by 0.01 or more
// since the last report; `stop` is checked before every chunk. A stopped or failed run removes `copyTo`.
// Runs on the calling thread; the fingerprint service puts it on a worker.
SessionAudioHashOutcome hashSessionAudioFile(const std::string& path, const std::optional<std::string>& copyTo,
                                             const std::function<bool()>& stop,
                                             const std::function<void(double)>& progress);

// Content fingerprints of audio files: the SHA-256 of the bytes, computed on a background worker with
// progress and cancellation, remembered for the last 64 files by (path, size, modification time). The cache
// and every call belong to the main loop; `shared()` is the process's one instance over its own worker pool.
class SessionAudioFingerprints {
 public:
  using Ptr = std::shared_ptr<SessionAudioFingerprints>;
  using IsCancelled = std::function<bool()>;
  using OnProgress = std::function<void(double)>;

  static constexpr std::size_t kCacheSize = 64;

  explicit SessionAudioFingerprints(WorkerPool& pool) : pool_(pool) {}
  static Ptr shared();

  // "size:" and the length in decimal: how the sound of a video chapter is identified without hashing it.
  static std::string sizeFingerprint(std::int64_t length);

  // The content fingerprint, from the cache while the file's size and modification time still match.
  // SessionAudioException(missingFile) when the file is not there, (invalidFile) when it cannot be read,
  // (cancelled) once isCancelled answers true at a progress report.
  QCoro::Task<std::string> fingerprint(std::filesystem::path file, IsCancelled isCancelled = {},
                                       OnProgress onProgress = {});
  // Whether the file has the track's fingerprint; a size fingerprint only compares the length.
  QCoro::Task<bool> matchesFingerprint(std::string path, SessionAudioTrack track, IsCancelled isCancelled = {});

  // One hash on the worker pool. With `copyTo` the same pass writes the copy. Cancellation answers at once
  // and the worker stops at its next chunk, removing the copy.
  QCoro::Task<std::string> hashFile(std::string path, IsCancelled isCancelled, OnProgress onProgress,
                                    std::optional<std::string> copyTo = std::nullopt);

  // Stores a digest for (path, size, modified µs); the oldest entry goes once 64 are held.
  void remember(const std::string& path, std::int64_t size, std::int64_t modifiedUs, std::string digest);
  std::optional<std::string> cached(const std::string& path, std::int64_t size, std::int64_t modifiedUs) const;
  std::size_t cacheSize() const { return cache_.size(); }

 private:
  struct Entry {
    std::string path;
    std::int64_t size = 0;
    std::int64_t modifiedUs = 0;
    std::string digest;
  };

  WorkerPool& pool_;
  std::deque<Entry> cache_;
};

// Size and modification time (µs since the epoch) of a regular file; none when it cannot be read.
struct SessionAudioFileStamp {
  std::int64_t size = 0;
  std::int64_t modifiedUs = 0;
};
std::optional<SessionAudioFileStamp> sessionAudioFileStamp(const std::filesystem::path& file);

}  // namespace quorvane::session_audio
