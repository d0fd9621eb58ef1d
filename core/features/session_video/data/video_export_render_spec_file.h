#pragma once

#include <QCoro/QCoroTask>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/platform/channels/channel_value.h"

namespace quorvane::session_video {

// A render spec that could not be staged, with the export channel's error code:
// "video-export-storage-full" when the disk is full, else "video-export-render-spec-unavailable".
class VideoExportRenderSpecError : public std::runtime_error {
 public:
  VideoExportRenderSpecError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

  static constexpr std::string_view kStorageFull = "video-export-storage-full";
  static constexpr std::string_view kUnavailable = "video-export-render-spec-unavailable";

 private:
  std::string code_;
};

// The render spec is streamed to its file in chunks of this size, never held whole as text.
inline constexpr std::size_t kRenderSpecChunkBytes = 64 * 1024;

// Writes an export request map to `file` (created, or truncated) as compact UTF-8 JSON, chunk by chunk,
// flushes it to disk and returns the bytes written. NaN and the infinities are written as null. A
// failure (std::system_error) closes the file and leaves what was written for the caller to delete.
std::size_t writeVideoExportRenderSpecFile(const std::filesystem::path& file, const channels::ChannelMap& map);

// The same on a worker thread; the map is copied to it (its frames share their lap-log lists, so the copy
// is the frame maps, not the logs).
QCoro::Task<std::size_t> writeVideoExportRenderSpecFileInBackground(std::filesystem::path file,
                                                                   channels::ChannelMap map);

// Stages the request map of a job as "<directory>/<jobId>.json" for a host that reads it from there:
// written in the background to "<file>.tmp" and renamed into place, the directory created when missing.
// Returns the file. A job id that is not a single plain file-name component, a full disk, or any other
// failure throws VideoExportRenderSpecError, and nothing is left behind. Logged on scope "video_export".
QCoro::Task<std::filesystem::path> stageVideoExportRenderSpec(std::filesystem::path directory, std::string jobId,
                                                             channels::ChannelMap map);

// Whether `jobId` can name a file inside a directory: not empty, not "." or "..", no "/" and no NUL.
bool isRenderSpecFileComponent(std::string_view jobId);

}  // namespace quorvane::session_video
