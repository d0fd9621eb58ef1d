#pragma once

#include <filesystem>
#include <string_view>

namespace quorvane::session_audio {

// The file-system steps of saving an audio document, one place a test can make each of them fail. Each throws
// std::system_error or std::filesystem::filesystem_error.
class SessionAudioFileOperations {
 public:
  virtual ~SessionAudioFileOperations() = default;
  virtual void createDirectories(const std::filesystem::path& folder);
  // Writes the file whole and flushes it to disk.
  virtual void writeFlushed(const std::filesystem::path& file, std::string_view contents);
  virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to);
};

}  // namespace quorvane::session_audio
