#pragma once

// Folder grants as the host program keeps them, over com.quorvane.desktop/folder_access. On Linux a grant is
// the folder path the driver picked with the host's opaque bookmark bytes; it is no sandbox permission, and
// the application checks that the folder reads before it uses it.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/binary_messenger.h"
#include "core/platform/channels/method_channel.h"

namespace quorvane::desktop {

struct DesktopFolderBookmarkGrant {
  std::string path;                    // the folder as the host finds it now; never empty
  std::vector<std::uint8_t> bookmark;  // what to store for later restores (renewed when stale)
  bool operator==(const DesktopFolderBookmarkGrant&) const = default;
};

// Host errors throw channels::MethodChannelError with the host's code ("invalid_bookmark",
// "bookmark_resolution_failed", "bookmark_access_failed", "folder_pick_failed", "folder_access_unavailable");
// a host without the channel throws it with isNotImplemented().
class DesktopFolderBookmarkAccess {
 public:
  virtual ~DesktopFolderBookmarkAccess() = default;
  // None when the driver cancelled.
  virtual QCoro::Task<std::optional<DesktopFolderBookmarkGrant>> pickFolder(std::optional<std::string> title) = 0;
  // `mount`: whether the host may mount the folder's volume while resolving.
  virtual QCoro::Task<std::optional<DesktopFolderBookmarkGrant>> resolveBookmark(std::vector<std::uint8_t> bookmark,
                                                                                 bool mount) = 0;
};

class MethodChannelDesktopFolderBookmarkAccess final : public DesktopFolderBookmarkAccess {
 public:
  explicit MethodChannelDesktopFolderBookmarkAccess(channels::BinaryMessenger& messenger);

  // Inside the native file panel guard.
  QCoro::Task<std::optional<DesktopFolderBookmarkGrant>> pickFolder(std::optional<std::string> title) override;
  QCoro::Task<std::optional<DesktopFolderBookmarkGrant>> resolveBookmark(std::vector<std::uint8_t> bookmark,
                                                                         bool mount) override;

 private:
  channels::MethodChannel channel_;
};

}  // namespace quorvane::desktop
