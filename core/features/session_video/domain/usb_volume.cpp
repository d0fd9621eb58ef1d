/*
 * Derives folder names from paths by cutting at "/", and gives volumes, listed files and failure
 * causes as text. The cutting works on views into the path strings, and only the resulting name is
 * copied.
 */
#include "core/features/session_video/domain/usb_volume.h"

#include "core/platform/database/error_text.h"

namespace quorvane::session_video {
namespace {

// A missing text prints the same as the text "null".
std::string orNull(const std::optional<std::string>& text) { return text ? *text : "null"; }

}  // namespace

std::string UsbVolume::toString() const {
  return "UsbVolume(label: " + orNull(label) + ", uuid: " + orNull(uuid) +
         ", removable: " + (removable ? "true" : "false") + ")";
}

UsbVolume folderVolume(std::string path) {
  std::string_view trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::optional<std::string> label;
  // "/media/card/" gives "card"; "/" is trimmed to nothing and leaves the label unset.
  const std::string_view last = trimmed.substr(trimmed.rfind('/') == std::string_view::npos ? 0 : trimmed.rfind('/') + 1);
  if (!last.empty()) label = std::string(last);
  // The label is already a copy here, as moving the path may invalidate the views into it. The
  // path keeps its trailing slashes.
  return UsbVolume{std::move(path), std::move(label), std::nullopt, false};
}

std::string UsbDocumentEntry::parentFolder() const {
  std::string_view relative = relativePath;
  if (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
  const std::size_t lastSlash = relative.rfind('/');
  if (lastSlash == std::string_view::npos) return {};
  const std::string_view folder = relative.substr(0, lastSlash);
  const std::size_t folderSlash = folder.rfind('/');
  return std::string(folderSlash == std::string_view::npos ? folder : folder.substr(folderSlash + 1));
}

std::string UsbDocumentEntry::toString() const {
  return "UsbDocumentEntry(relativePath: " + relativePath + ", sizeBytes: " + std::to_string(sizeBytes) + ")";
}

std::string causeText(const std::exception_ptr& cause) { return db::errorMessage(cause); }

}  // namespace quorvane::session_video
