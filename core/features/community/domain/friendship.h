#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/community/domain/community_profile.h"

namespace quorvane::community {

// Stored by name; a text naming none of them reads as pending.
enum class FriendStatus { pending, accepted, blocked };

std::string_view friendStatusName(FriendStatus status);
FriendStatus friendStatusFromName(std::string_view name);

// One friendship document between two members.
struct Friendship {
  std::string id;
  std::vector<std::string> members;
  std::string requestedBy;
  FriendStatus status = FriendStatus::pending;

  // The two ids in code-unit order joined by "__": the same whichever member asks.
  static std::string pairIdFor(std::string_view a, std::string_view b);

  // The first member other than `uid`; `uid` itself when both are.
  std::string otherMember(const std::string& uid) const;
  bool isOutgoingFor(const std::string& uid) const { return status == FriendStatus::pending && requestedBy == uid; }
  bool isIncomingFor(const std::string& uid) const { return status == FriendStatus::pending && requestedBy != uid; }

  bool operator==(const Friendship&) const = default;
};

// A friendship seen from the signed-in member, with the other member's profile when it could be read.
struct Friend {
  Friendship friendship;
  std::string myUid;
  std::optional<CommunityProfile> profile;

  bool isOutgoing() const { return friendship.isOutgoingFor(myUid); }
  bool isIncoming() const { return friendship.isIncomingFor(myUid); }
};

// The text another device reads (as a QR code) to add the member: quorvane://friend?uid=<uid>, the id as is.
struct FriendCode {
  static std::string encode(std::string_view uid) { return "quorvane://friend?uid=" + std::string(uid); }
};

// The id of the share from `ownerUid` toward `viewerUid`: owner first, never sorted.
struct DataShare {
  static std::string shareIdFor(std::string_view ownerUid, std::string_view viewerUid) {
    return std::string(ownerUid) + "__" + std::string(viewerUid);
  }
};

}  // namespace quorvane::community
