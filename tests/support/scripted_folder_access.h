#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/async/completer.h"
#include "core/platform/channels/method_channel_error.h"
#include "desktop/features/import/desktop_folder_bookmark_access.h"

namespace quorvane::testing {

inline std::vector<std::uint8_t> bookmarkBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The host's folder-access side as a script: bookmarks are texts, each resolving to a folder, to a host error
// code, or to nothing; a gate holds every resolve until the test opens it.
class ScriptedFolderAccess final : public desktop::DesktopFolderBookmarkAccess {
 public:
  struct Resolution {
    std::optional<std::string> path;
    std::optional<std::string> errorCode;
  };

  std::map<std::string, Resolution> resolutions;  // bookmark text → answer
  std::optional<std::string> pickedPath;          // none: the panel is cancelled
  std::optional<std::string> pickErrorCode;
  bool noHandler = false;
  std::function<void()> whileResolving;  // runs inside every resolve (e.g. moves a virtual clock)
  std::optional<Completer<void>> gate;

  std::vector<std::pair<std::string, bool>> resolveCalls;  // bookmark text, mount flag
  std::vector<std::optional<std::string>> pickTitles;

  QCoro::Task<std::optional<desktop::DesktopFolderBookmarkGrant>> pickFolder(std::optional<std::string> title) override {
    pickTitles.push_back(title);
    if (noHandler) throw channels::MethodChannelError(channels::MethodChannelError::kNotImplemented, std::nullopt);
    if (pickErrorCode) throw channels::MethodChannelError(*pickErrorCode, std::nullopt);
    if (!pickedPath) co_return std::nullopt;
    co_return desktop::DesktopFolderBookmarkGrant{*pickedPath, bookmarkBytes("picked:" + *pickedPath)};
  }

  QCoro::Task<std::optional<desktop::DesktopFolderBookmarkGrant>> resolveBookmark(std::vector<std::uint8_t> bookmark,
                                                                                 bool mount) override {
    const std::string text(bookmark.begin(), bookmark.end());
    resolveCalls.emplace_back(text, mount);
    if (gate) {
      auto waiting = gate->future().wait();
      co_await std::move(waiting);
    }
    if (whileResolving) whileResolving();
    if (noHandler) throw channels::MethodChannelError(channels::MethodChannelError::kNotImplemented, std::nullopt);
    const auto found = resolutions.find(text);
    if (found == resolutions.end()) throw channels::MethodChannelError("invalid_bookmark", std::nullopt);
    if (found->second.errorCode) throw channels::MethodChannelError(*found->second.errorCode, std::nullopt);
    if (!found->second.path) co_return std::nullopt;
    co_return desktop::DesktopFolderBookmarkGrant{*found->second.path, bookmark};
  }
};

}  // namespace quorvane::testing
