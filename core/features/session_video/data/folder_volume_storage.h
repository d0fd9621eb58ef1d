#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/session_video/data/mp4_display_frame_probe.h"
#include "core/features/session_video/data/usb_volume_storage.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/storage/random_access_file.h"

namespace quorvane::session_video {

// Folders and drives mounted on this host as import volumes (scope "desktop.import.folder"). The chosen
// folder is remembered under "desktop_import_folder_path"; the user picks one through `pickFolder`. File
// reads, header probes and copy chunks run on a worker; cancellation and progress stay on the caller's loop.
class FolderVolumeStorage : public UsbVolumeStorage {
 public:
  static constexpr const char* kFolderPreferenceKey = "desktop_import_folder_path";
  static constexpr std::int64_t kMaxHeadBytes = 131'072;
  static constexpr std::size_t kCopyChunkBytes = 4 * 1024 * 1024;
  // Asks the user for a folder; none when cancelled.
  using FolderPicker = std::function<QCoro::Task<std::optional<std::string>>()>;

  FolderVolumeStorage(std::shared_ptr<PreferencesStore> preferences, FolderPicker pickFolder,
                      std::shared_ptr<WorkerPool> workers = {});

  QCoro::Task<std::optional<UsbVolume>> resolveGrantedVolume() override;
  QCoro::Task<std::optional<UsbVolume>> requestVolumeAccess() override;
  QCoro::Task<void> releaseVolumeAccess() override;
  QCoro::Task<std::vector<UsbDocumentEntry>> listEntries(UsbVolume volume, std::string relativePath) override;
  QCoro::Task<UsbEntryMedia> readEntryMedia(UsbDocumentEntry entry) override;
  QCoro::Task<std::optional<std::vector<std::uint8_t>>> readEntryHead(UsbDocumentEntry entry,
                                                                      std::int64_t maxBytes) override;
  QCoro::Task<void> copyEntry(UsbDocumentEntry entry, std::string destination, VideoImportCancellation isCancelled,
                              UsbCopyProgressCallback onProgress) override;
  QCoro::Task<void> copyLocalFile(std::string source, std::string destination, VideoImportCancellation isCancelled,
                                  UsbCopyProgressCallback onProgress) override;
  std::optional<std::string> localPathForEntry(const UsbDocumentEntry& entry) const override;

 protected:
  // Appends up to `count` bytes of `source` from `offset` to `out`, on a worker; gives the bytes appended,
  // 0 at the source's end. Throws FileSystemException.
  virtual std::size_t appendChunk(PosixFile& out, const PosixFile& source, std::uint64_t offset, std::size_t count);

 private:
  std::shared_ptr<PreferencesStore> preferences_;
  FolderPicker pickFolder_;
  std::shared_ptr<WorkerPool> workers_;
  Mp4DisplayFrameProbe probe_;
};

}  // namespace quorvane::session_video
