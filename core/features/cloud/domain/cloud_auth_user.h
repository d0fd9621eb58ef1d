#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane::cloud {

// The signed-in account as the authentication client describes it.
struct CloudAuthUser {
  std::string uid;
  std::optional<std::string> email;
  std::optional<std::string> displayName;
  std::vector<std::string> providerIds;  // "password" for a member; none for an anonymous guest
  bool emailVerified = false;
  bool isAnonymous = false;

  bool operator==(const CloudAuthUser&) const = default;
};

}  // namespace quorvane::cloud
