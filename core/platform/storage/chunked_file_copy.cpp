/*
 * Copies a file through a part file that is renamed onto the target once complete. The loop
 * prefers a copy inside the kernel and falls back to a buffer, with one offset shared by both
 * ways.
 */
#include "core/platform/storage/chunked_file_copy.h"

#include <vector>

#include "core/platform/storage/random_access_file.h"

namespace quorvane {

bool ChunkedFileCopy::copy(const std::filesystem::path& source, const std::filesystem::path& partFile,
                           const std::filesystem::path& targetFile) const {
  posix_files::removeFile(partFile);
  try {
    const auto in = PosixFile::openForReading(source);
    PosixFile out(partFile, PosixFile::Mode::createNew);
    std::vector<std::uint8_t> buffer;
    std::uint64_t offset = 0;
    bool inKernel = true;
    for (;;) {
      if (isCancelled && isCancelled()) {
        out.close();
        posix_files::removeFile(partFile);
        return false;
      }
      // The kernel copies without passing the bytes through here; across file systems that cannot, read
      // and write.
      std::optional<std::size_t> got;
      if (inKernel) got = out.appendRangeOf(*in, offset, kChunkBytes);
      if (!got) {
        // Stays off for the remaining chunks; reading resumes at the same offset, so nothing is
        // skipped or copied twice.
        inKernel = false;
        buffer.resize(kChunkBytes);
        got = in->readAt(offset, buffer);
        if (*got > 0) out.write({buffer.data(), *got});
      }
      // Zero bytes means the end of the source, so an empty source still yields an empty target.
      if (*got == 0) break;
      offset += *got;
      if (onProgress) onProgress(static_cast<std::int64_t>(offset));
    }
    // Content is synced before the rename, and the folder after it, so a crash cannot leave the
    // new name on unwritten data.
    out.sync();
    out.close();
    posix_files::rename(partFile, targetFile);
    posix_files::syncFolder(targetFile.parent_path());
    return true;
  } catch (...) {
    posix_files::removeFile(partFile);
    throw;
  }
}

}  // namespace quorvane
