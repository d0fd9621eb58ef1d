#pragma once

#include <string>
#include <string_view>

namespace quorvane::community {

// The rules of community handles: what a typed handle is stored as, whether it may be claimed, and how it is
// shown.
struct CommunityHandle {
  // Trimmed, one leading "@" removed, lower case.
  static std::string normalize(std::string_view raw);
  // The normalized form is 3 to 20 characters of a-z, 0-9 and "_".
  static bool isValid(std::string_view raw);
  // Trimmed, one leading "@" removed, case kept; lower-cased it is the normalized handle.
  static std::string displayForm(std::string_view raw);
};

}  // namespace quorvane::community
