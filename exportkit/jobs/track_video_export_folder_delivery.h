#pragma once

#include <filesystem>

#include "core/platform/channels/channel_value.h"

namespace quorvane::exportkit {

// The "photos" destination on this system, which has no photo library: a finished export is copied into a
// folder (the user's videos folder + "Quorvane") under a name no file there has yet. The staged file is
// left where it is; the job manager removes it once the copy is made.
class TrackVideoExportFolderDelivery {
 public:
  explicit TrackVideoExportFolderDelivery(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The user's videos folder (XDG_VIDEOS_DIR) + "Quorvane"; empty when there is no videos folder.
  static std::filesystem::path defaultFolder();

  const std::filesystem::path& folder() const { return folder_; }

  // Takes a render's result map. Its "path" and "fileName" must be non-empty texts ("video-save-failed",
  // "<key> is required."), checked before anything else; a folder that cannot be made or written to gives
  // "photos-permission". Copy errors pass through unchanged. Answers {path and fileName of the copy,
  // mimeType, fileSizeBytes (0 when unreadable), savedToPhotos true}.
  channels::ChannelMap deliver(const channels::ChannelMap& result) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace quorvane::exportkit
