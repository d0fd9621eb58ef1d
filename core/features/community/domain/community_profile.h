#pragma once

#include <optional>
#include <string>

#include "core/platform/time/date_time.h"

namespace quorvane::community {

// A member's public community profile: the name friends see, the unique handle and the two opt-ins.
struct CommunityProfile {
  std::string uid;
  std::string displayName;
  std::string handle;         // normalized: lower case, no "@"; the id of its handle document
  std::string handleDisplay;  // as typed (case kept, "@" removed); `handle` when the document has none
  std::optional<std::string> bio;
  std::optional<std::string> photoUrl;
  bool leaderboardOptIn = false;
  bool activityFeedOptIn = false;
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;

  CommunityProfile copyWith(std::optional<bool> leaderboard, std::optional<bool> activityFeed) const {
    CommunityProfile copy = *this;
    if (leaderboard) copy.leaderboardOptIn = *leaderboard;
    if (activityFeed) copy.activityFeedOptIn = *activityFeed;
    return copy;
  }

  bool operator==(const CommunityProfile&) const = default;
};

}  // namespace quorvane::community
