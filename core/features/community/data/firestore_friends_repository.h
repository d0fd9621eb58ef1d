#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/account/data/auth_repository.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/domain/friendship.h"

namespace quorvane::community {

// Friendships between two members, one document per pair (friendships/{a__b}): requests, acceptance,
// removal, and the member's friends with their profiles. Keeps no state; the member's id is asked of the
// auth repository at every call. Store failures reach the caller unchanged.
class FirestoreFriendsRepository {
 public:
  FirestoreFriendsRepository(std::shared_ptr<cloud::CloudDocumentStore> documents,
                             std::shared_ptr<account::AuthRepository> auth,
                             std::shared_ptr<FirestoreCommunityProfileRepository> profiles);

  // Creates a pending request, or accepts the other member's pending request to us; anything else writes
  // nothing. Fails with CommunityArgumentError "Cannot friend yourself" before any store access.
  QCoro::Task<void> sendRequest(std::string otherUid);
  QCoro::Task<void> acceptRequest(std::string friendshipId);
  // Removes a friend, declines an incoming request or withdraws an outgoing one.
  QCoro::Task<void> removeFriend(std::string friendshipId);
  // Every friendship of the member, resolved in order, each snapshot after the previous one; signed out, one
  // empty list (on a later turn) and no watch.
  cloud::CloudListener watchFriends(cloud::CloudWatchCallbacks<std::vector<Friend>> callbacks);
  QCoro::Task<std::vector<Friend>> loadFriends();
  QCoro::Task<std::vector<std::string>> acceptedFriendUids();

  // None for no data, a missing "members", members other than two texts (non-texts dropped first), or
  // "requestedBy"/"status" not text. A "members" that is present but not a list fails (std::invalid_argument).
  static std::optional<Friendship> decodeFriendship(const std::string& id, const cloud::CloudMap* data);

 private:
  QCoro::Task<std::vector<Friend>> resolveFriends(std::vector<cloud::DocumentSnapshot> documents, std::string myUid);

  std::shared_ptr<cloud::CloudDocumentStore> documents_;
  std::shared_ptr<account::AuthRepository> auth_;
  std::shared_ptr<FirestoreCommunityProfileRepository> profiles_;
};

}  // namespace quorvane::community
