#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace quorvane {

// Copies `source` into `partFile` in chunks (cancellable between them), fsyncs it and renames it over
// `targetFile`, so a target only ever appears whole. The source is never changed. On any failure or
// cancellation the part file is removed. Returns false when cancelled; throws FileSystemException (with
// errno) on a file-system failure. Synchronous: run it on a worker.
struct ChunkedFileCopy {
  static constexpr std::size_t kChunkBytes = 4 * 1024 * 1024;

  std::function<bool()> isCancelled{};
  std::function<void(std::int64_t bytesCopied)> onProgress{};

  bool copy(const std::filesystem::path& source, const std::filesystem::path& partFile,
            const std::filesystem::path& targetFile) const;
};

}  // namespace quorvane
