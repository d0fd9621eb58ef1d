/*
 * Carries out the disk steps of saving an audio document: folder creation and flushed writes go to
 * the platform's storage helpers, and rename is the standard-library call, whose filesystem_error
 * passes straight to the caller.
 */
#include "core/features/session_audio/data/session_audio_file_operations.h"

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::session_audio {

void SessionAudioFileOperations::createDirectories(const std::filesystem::path& folder) {
  createPrivateFolders(folder);
}

void SessionAudioFileOperations::writeFlushed(const std::filesystem::path& file, std::string_view contents) {
  writeStringFlushed(file, contents);
}

void SessionAudioFileOperations::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::rename(from, to);
}

}  // namespace quorvane::session_audio
