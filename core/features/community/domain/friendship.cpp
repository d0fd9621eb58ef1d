/*
 * Converts friend statuses to and from text and answers questions about a pair of members.
 */
#include "core/features/community/domain/friendship.h"

namespace quorvane::community {

std::string_view friendStatusName(FriendStatus status) {
  switch (status) {
    case FriendStatus::accepted:
      return "accepted";
    case FriendStatus::blocked:
      return "blocked";
    case FriendStatus::pending:
      break;
  }
  return "pending";
}

FriendStatus friendStatusFromName(std::string_view name) {
  if (name == "accepted") return FriendStatus::accepted;
  if (name == "blocked") return FriendStatus::blocked;
  // Unknown or empty names also land here, so they read as pending.
  return FriendStatus::pending;
}

// Ordering the two ids first gives both directions one key: ("b", "a") and ("a", "b") both yield
// "a__b".
std::string Friendship::pairIdFor(std::string_view a, std::string_view b) {
  const bool ordered = a < b;
  return std::string(ordered ? a : b) + "__" + std::string(ordered ? b : a);
}

std::string Friendship::otherMember(const std::string& uid) const {
  for (const auto& member : members) {
    if (member != uid) return member;
  }
  // Reached when no member differs from the given id, including an empty list.
  return uid;
}

}  // namespace quorvane::community
