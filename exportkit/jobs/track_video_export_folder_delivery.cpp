#include "exportkit/jobs/track_video_export_folder_delivery.h"

#include <fcntl.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/paths/private_storage.h"
#include "exportkit/models/track_video_export_failure.h"

namespace quorvane::exportkit {
namespace {

const std::string& requiredText(const channels::ChannelMap& map, std::string_view key) {
  const channels::ChannelValue* value = map.find(key);
  const std::string* text = value != nullptr ? value->asString() : nullptr;
  if (text == nullptr || text->empty()) throw TrackVideoExportFailure::saveRequiredKey(key);
  return *text;
}

// The folder exists (made when missing) and this process may add files to it.
bool folderIsWritable(const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) return false;
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The name part of the file name the render chose; a name that is no plain file name gets a plain one.
std::filesystem::path plainFileName(const std::string& fileName) {
  std::filesystem::path name = std::filesystem::path(fileName).filename();
  if (name.empty() || name == "." || name == "..") name = "export.mp4";
  return name;
}

// Reserves "<stem>.mp4", else "<stem> 2.mp4", "<stem> 3.mp4" … by creating it exclusively, so two
// deliveries at once never pick one name.
std::filesystem::path reserveUniqueFile(const std::filesystem::path& folder, const std::filesystem::path& name) {
  const std::string stem = name.stem().string();
  const std::string extension = name.extension().string();
  for (int attempt = 1;; ++attempt) {
    const std::filesystem::path candidate =
        folder / (attempt == 1 ? name.string() : stem + " " + std::to_string(attempt) + extension);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), "Could not create " + candidate.string());
  }
}

}  // namespace

std::filesystem::path TrackVideoExportFolderDelivery::defaultFolder() {
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (videos.isEmpty()) return {};
  return std::filesystem::path(videos.toStdString()) / "Quorvane";
}

channels::ChannelMap TrackVideoExportFolderDelivery::deliver(const channels::ChannelMap& result) const {
  const std::string& path = requiredText(result, "path");
  const std::string& fileName = requiredText(result, "fileName");
  if (!folderIsWritable(folder_)) throw TrackVideoExportFailure::photosPermissionMissing();
  const std::filesystem::path copy = reserveUniqueFile(folder_, plainFileName(fileName));
  try {
    copyFileAtomically(path, copy, deliveredFileMode(copy));
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    throw;
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(copy, error);
  return channels::ChannelMap{{"path", copy.string()},
                              {"fileName", copy.filename().string()},
                              {"mimeType", "video/mp4"},
                              {"fileSizeBytes", error ? std::int64_t{0} : static_cast<std::int64_t>(size)},
                              {"savedToPhotos", true}};
}

}  // namespace quorvane::exportkit
