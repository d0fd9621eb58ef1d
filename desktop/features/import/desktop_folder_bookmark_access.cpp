/*
 * Asks the host program for folder grants over a method channel and turns its replies into
 * DesktopFolderBookmarkGrant values. Both requests take the same path: the arguments go into a
 * channel map, the reply is awaited, replyValueOrThrow raises a host error, and grantFrom checks
 * what is left. An answer without a usable grant comes back as none, so a caller tells it from a
 * failure by the exception.
 */
#include "desktop/features/import/desktop_folder_bookmark_access.h"

#include "core/platform/channels/method_channel_error.h"
#include "desktop/platform/native_file_panel_guard.h"

namespace quorvane::desktop {

namespace {

constexpr const char* kChannel = "com.quorvane.desktop/folder_access";

// The host's answer as a grant: a non-empty path and bookmark bytes, else none. "stale" is not read.
std::optional<DesktopFolderBookmarkGrant> grantFrom(const channels::ChannelValue& answer) {
  const auto* map = answer.asMap();
  if (map == nullptr) return std::nullopt;
  const auto* path = map->find("path");
  const auto* bookmark = map->find("bookmark");
  if (path == nullptr || bookmark == nullptr) return std::nullopt;
  const auto* text = path->asString();
  const auto* bytes = bookmark->getIf<channels::ChannelBytes>();
  // Callers append file names to the path and use it as a registry key, so an empty one is
  // refused; the bookmark is opaque and its length is not checked.
  if (text == nullptr || text->empty() || bytes == nullptr) return std::nullopt;
  return DesktopFolderBookmarkGrant{*text, *bytes};
}

}  // namespace

MethodChannelDesktopFolderBookmarkAccess::MethodChannelDesktopFolderBookmarkAccess(
    channels::BinaryMessenger& messenger)
    : channel_(messenger, kChannel) {}

QCoro::Task<std::optional<DesktopFolderBookmarkGrant>> MethodChannelDesktopFolderBookmarkAccess::pickFolder(
    std::optional<std::string> title) {
  auto picking = openNativeFilePanel<channels::MethodReply>(
      NativeFilePanel::chooseFolder, [this, title = std::move(title)]() -> QCoro::Task<channels::MethodReply> {
        // A missing title is still sent, as a null value under the same key.
        channels::ChannelMap arguments{{"dialogTitle", title ? channels::ChannelValue(*title) : channels::ChannelValue()}};
        return channel_.call("pickFolder", std::move(arguments));
      });
  channels::MethodReply reply = co_await std::move(picking);
  co_return grantFrom(channels::replyValueOrThrow(std::move(reply)));
}

QCoro::Task<std::optional<DesktopFolderBookmarkGrant>> MethodChannelDesktopFolderBookmarkAccess::resolveBookmark(
    std::vector<std::uint8_t> bookmark, bool mount) {
  channels::ChannelMap arguments{{"bookmark", channels::ChannelBytes(std::move(bookmark))}, {"mount", mount}};
  auto calling = channel_.call("resolveBookmark", std::move(arguments));
  channels::MethodReply reply = co_await std::move(calling);
  co_return grantFrom(channels::replyValueOrThrow(std::move(reply)));
}

}  // namespace quorvane::desktop
