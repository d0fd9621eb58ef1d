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
    std::vector<std::uint8_t> buffer(kChunkBytes);
    std::uint64_t offset = 0;
    for (;;) {
      if (isCancelled && isCancelled()) {
        out.close();
        posix_files::removeFile(partFile);
        return false;
      }
      const std::size_t got = in->readAt(offset, buffer);
      if (got == 0) break;
      out.write({buffer.data(), got});
      offset += got;
      if (onProgress) onProgress(static_cast<std::int64_t>(offset));
    }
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
