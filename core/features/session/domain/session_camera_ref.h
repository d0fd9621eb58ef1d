#pragma once

#include <optional>
#include <string>

namespace quorvane {

// One camera of a session.
struct SessionCameraRef {
  std::string name;      // may be empty
  std::string remoteId;  // never empty
  std::optional<std::string> deviceType;

  bool operator==(const SessionCameraRef&) const = default;
};

}  // namespace quorvane
