/*
 * Stores a rendered chase frame sequence's manifest in its folder and later decides whether that
 * sequence can be reused. A load reads the manifest, decodes it against the fingerprint and checks
 * that the listed images exist. Failures in either direction end as warnings, so the cache never
 * fails its caller this way; a load then answers none, just as for an ordinary miss.
 */
#include "core/features/session_video/data/chase_frame_cache.h"

#include <system_error>

#include "core/features/session_video/domain/chase_frame_fingerprint.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/regular_file.h"

namespace quorvane::session_video {
namespace chase_frame_cache {
namespace {

constexpr std::size_t kExistenceBatch = 64;

const AppLogger& chaseMapLog() { return AppLog::of("desktop.chase_map"); }

// Checks the half-open range from `from` up to but not including `to`. A missing image answers
// false, but any other file system error throws, so an unreadable folder is logged as a failed
// probe and not taken for a plain miss.
bool allExist(const std::vector<video_overlay::SessionVideoMapboxChaseFrame>& frames, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    std::error_code error;
    if (!std::filesystem::exists(frames[i].imagePath, error)) {
      if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("chase frame image check", frames[i].imagePath, error);
      }
      return false;
    }
  }
  return true;
}

// None means a miss: no manifest, one the decoder does not accept for this fingerprint, or an
// image gone. A manifest that exists but cannot be read throws instead. Blocks on file access, so
// it is run on a worker.
std::optional<std::vector<video_overlay::SessionVideoMapboxChaseFrame>> readSequence(const std::filesystem::path& folder,
                                                                                const std::string& fingerprint) {
  const RegularFileRead read = readRegularFile(folder / kChaseFrameManifestFileName);
  if (read.status == RegularFileStatus::missing) return std::nullopt;
  if (read.status != RegularFileStatus::read) {
    throw std::system_error(std::make_error_code(std::errc::io_error), "The chase frame manifest is unreadable.");
  }
  auto frames = decodeChaseFrameManifest(read.bytes, fingerprint, folder.string());
  if (!frames) return std::nullopt;
  // Batches follow each other; the first with a missing image ends the check.
  for (std::size_t from = 0; from < frames->size(); from += kExistenceBatch) {
    // The upper bound is clamped for the last batch: 150 frames are checked as 0–64, 64–128 and
    // 128–150.
    if (!allExist(*frames, from, std::min(frames->size(), from + kExistenceBatch))) return std::nullopt;
  }
  return frames;
}

}  // namespace
}  // namespace chase_frame_cache

using namespace chase_frame_cache;

QCoro::Task<void> writeChaseFrameManifest(std::filesystem::path folder, std::string fingerprint,
                                          std::vector<video_overlay::SessionVideoMapboxChaseFrame> frames) {
  // Settling turns a thrown error into a value, so a failed write is logged and the task still
  // completes normally.
  auto written = co_await settle(
      atomicWriteString(folder / kChaseFrameManifestFileName, encodeChaseFrameManifest(fingerprint, frames)));
  if (written.failed()) {
    chaseMapLog().warning("chase frame cache manifest write failed", {{"error", db::errorTypeAndMessage(written.error)}});
  }
}

QCoro::Task<std::optional<std::vector<video_overlay::SessionVideoMapboxChaseFrame>>> loadCachedChaseFrames(
    std::filesystem::path folder, std::string fingerprint) {
  // Both arguments are moved into the worker's call, so it does not depend on this coroutine's
  // parameters.
  auto loaded = co_await settle(WorkerPool::shared().run(&readSequence, std::move(folder), std::move(fingerprint)));
  if (loaded.failed()) {
    chaseMapLog().warning("chase frame cache probe failed; re-rendering", {{"error", db::errorTypeAndMessage(loaded.error)}});
    co_return std::nullopt;
  }
  // The settled value is itself optional, so a miss passes through as none without a warning.
  co_return std::move(*loaded.value);
}

}  // namespace quorvane::session_video
