#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/platform/channels/method_channel.h"

namespace quorvane::host {

// What a volume reports about itself; a figure it does not report is empty.
struct VolumeCapacity {
  std::optional<std::int64_t> total;
  std::optional<std::int64_t> availableForImportantUsage;
  std::optional<std::int64_t> available;
};

struct StorageInfo {
  std::int64_t totalBytes = 0;
  std::int64_t freeBytes = 0;
};

// Answers "storageInfo" on quorvane/runtime with the size and free space of the
// volume holding the application-support directory, or else the home directory.
class DesktopRuntimeChannel : public QObject {
  Q_OBJECT

 public:
  using VolumeReader = std::function<std::optional<VolumeCapacity>(const std::filesystem::path&)>;

  // Measures with QStorageInfo unless a reader is given (tests inject one).
  explicit DesktopRuntimeChannel(channels::BinaryMessenger& messenger, QObject* parent = nullptr,
                                 VolumeReader reader = {});

  // The reply for the first candidate that can be measured, or nothing.
  static std::optional<StorageInfo> storageInfo(const std::vector<std::filesystem::path>& candidates,
                                                const VolumeReader& reader);
  static std::optional<StorageInfo> storageInfoOf(const VolumeCapacity& capacity);
  static std::vector<std::filesystem::path> candidateDirectories();
  static std::optional<VolumeCapacity> readVolume(const std::filesystem::path& directory);

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);

  channels::MethodChannel channel_;
  VolumeReader reader_;
};

}  // namespace quorvane::host
