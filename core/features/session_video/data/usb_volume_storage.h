#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/usb_volume.h"
#include "core/features/session_video/domain/video_import_progress.h"

namespace quorvane::session_video {

using UsbCopyProgressCallback = std::function<void(const UsbCopyProgress&)>;

// How footage import reaches a granted folder, card or drive. The folder import never opens files itself:
// every listing, header read and copy goes through here.
class UsbVolumeStorage {
 public:
  virtual ~UsbVolumeStorage() = default;

  // The remembered volume, its grant restored; none when nothing is remembered or it cannot be resolved.
  virtual QCoro::Task<std::optional<UsbVolume>> resolveGrantedVolume() = 0;
  // Asks the user for a folder and remembers it; none when the user cancels.
  virtual QCoro::Task<std::optional<UsbVolume>> requestVolumeAccess() = 0;
  // Gives up the storage's hold on the volume.
  virtual QCoro::Task<void> releaseVolumeAccess() = 0;

  // The files under `relativePath` (empty: the whole volume), recursively and without following links;
  // every entry's relative path is from the volume's folder. A missing subfolder gives an empty list; a
  // missing volume folder or a listing that fails part-way throws UsbVolumeDisconnectedException.
  virtual QCoro::Task<std::vector<UsbDocumentEntry>> listEntries(UsbVolume volume, std::string relativePath) = 0;
  // The clip's header facts; empty facts when it cannot be read. Never fails.
  virtual QCoro::Task<UsbEntryMedia> readEntryMedia(UsbDocumentEntry entry) = 0;
  // Up to `maxBytes` (at most 131,072) from the start of the file; none when empty or unreadable.
  virtual QCoro::Task<std::optional<std::vector<std::uint8_t>>> readEntryHead(UsbDocumentEntry entry,
                                                                              std::int64_t maxBytes) = 0;
  // Streams the entry's file to `destination`, asking `isCancelled` before each chunk and reporting the
  // bytes written after it. A cancelled copy removes the destination and returns normally; a failed one
  // removes it and throws UsbVolumeDisconnectedException carrying the file-system failure.
  virtual QCoro::Task<void> copyEntry(UsbDocumentEntry entry, std::string destination,
                                      VideoImportCancellation isCancelled, UsbCopyProgressCallback onProgress) = 0;
  virtual QCoro::Task<void> copyLocalFile(std::string source, std::string destination,
                                          VideoImportCancellation isCancelled, UsbCopyProgressCallback onProgress) = 0;
  // The entry's path when it is an absolute local path.
  virtual std::optional<std::string> localPathForEntry(const UsbDocumentEntry& entry) const = 0;
};

}  // namespace quorvane::session_video
