#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quorvane::desktop {

// One short text saying where the user is ("sessions/day", "auth.signedOut >
// Dialog"), handed to a publish callback each time it changes; error reports
// carry it. The root view, the shell and the pages feed it.
class DesktopCurrentRoute {
 public:
  explicit DesktopCurrentRoute(std::function<void(const std::string&)> publish) : publish_(std::move(publish)) {}

  void showDestination(const std::string& destination);
  void showPlace(const std::string& destination, const std::string& place);
  void showGate(std::optional<std::string> gate);
  void showOverlay(std::optional<std::string> overlay);
  void forgetShell();

  std::optional<std::string> label() const;
  const std::optional<std::string>& lastPublished() const { return lastPublished_; }

 private:
  void publishLabel();

  std::function<void(const std::string&)> publish_;
  std::map<std::string, std::string> places_;
  std::optional<std::string> gate_;
  std::optional<std::string> destination_;
  std::optional<std::string> overlay_;
  std::optional<std::string> lastPublished_;
};

}  // namespace quorvane::desktop
