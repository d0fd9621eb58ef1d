/*
 * Reports how large a volume is and how much of it can be used, trying a list of directories until
 * one gives usable figures. The handler copies the reader and measures on a pool thread; the
 * result is queued to the application object, where the channel is checked before the reply. The
 * measuring steps are static and take their input as arguments, so they share no state with the
 * channel.
 */
#include "runner/channels/desktop_runtime_channel.h"

#include <QDir>
#include <QPointer>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "core/platform/paths/app_paths.h"
#include "runner/channels/host_channel_names.h"

namespace quorvane::host {

DesktopRuntimeChannel::DesktopRuntimeChannel(channels::BinaryMessenger& messenger, QObject* parent,
                                             VolumeReader reader)
    : QObject(parent), channel_(messenger, kRuntimeChannel), reader_(reader ? std::move(reader) : &readVolume) {
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { handle(call, std::move(result)); });
}

void DesktopRuntimeChannel::handle(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method != "storageInfo") {
    result.notImplemented();
    return;
  }
  // Measuring touches the file system, so it leaves the main thread; the reply
  // comes back to it.
  QPointer<DesktopRuntimeChannel> self(this);
  // The worker gets its own copy, so it never touches the channel, which may be destroyed during
  // the measurement.
  auto reader = reader_;
  (void)QtConcurrent::run([self, reader, result]() mutable {
    auto info = storageInfo(candidateDirectories(), reader);
    QMetaObject::invokeMethod(
        qApp,
        [self, info, result]() mutable {
          if (!self) return;
          if (!info) {
            result.error("storage-unavailable");
            return;
          }
          result.success(channels::ChannelMap{{"totalBytes", info->totalBytes}, {"freeBytes", info->freeBytes}});
        },
        Qt::QueuedConnection);
  });
}

// Keeps the free figure between 0 and the total: with a total of 500, an available figure of -20
// becomes 0 and one of 600 becomes 500.
std::optional<StorageInfo> DesktopRuntimeChannel::storageInfoOf(const VolumeCapacity& capacity) {
  if (!capacity.total || *capacity.total <= 0) return std::nullopt;
  // The fallback applies when the first figure is absent, not when it is 0; a full volume is
  // reported as full.
  const auto available = capacity.availableForImportantUsage ? capacity.availableForImportantUsage : capacity.available;
  if (!available) return std::nullopt;
  return StorageInfo{*capacity.total, std::min(*capacity.total, std::max<std::int64_t>(*available, 0))};
}

std::optional<StorageInfo> DesktopRuntimeChannel::storageInfo(const std::vector<std::filesystem::path>& candidates,
                                                              const VolumeReader& reader) {
  for (const auto& candidate : candidates) {
    if (auto capacity = reader(candidate)) {
      // A volume that answers with unusable figures, such as a total of 0, is passed over just
      // like one that cannot be read.
      if (auto info = storageInfoOf(*capacity)) return info;
    }
  }
  return std::nullopt;
}

// The order matters, as the first directory that can be measured decides the reply.
std::vector<std::filesystem::path> DesktopRuntimeChannel::candidateDirectories() {
  return {applicationSupportDirectory(), std::filesystem::path(QDir::homePath().toStdString())};
}

std::optional<VolumeCapacity> DesktopRuntimeChannel::readVolume(const std::filesystem::path& directory) {
  QStorageInfo storage(QString::fromStdString(directory.string()));
  if (!storage.isValid() || !storage.isReady()) return std::nullopt;
  VolumeCapacity capacity;
  capacity.total = storage.bytesTotal();
  // bytesAvailable is what this user may write, the figure that matters for imports.
  capacity.availableForImportantUsage = storage.bytesAvailable();
  // On Unix this can include blocks reserved for the superuser and so exceed the figure above,
  // which storageInfoOf prefers.
  capacity.available = storage.bytesFree();
  return capacity;
}

}  // namespace quorvane::host
