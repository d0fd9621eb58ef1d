#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/data/firestore_data_share_repository.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/community/domain/befriend_outcome.h"
#include "core/features/community/domain/friendship.h"

namespace quorvane::community {

enum class AddFriendOutcome { sent, notFound, self, error };
enum class FriendRelationship { none, requestSent, requestReceived, friends, unavailable };
enum class FriendsMutationFailure { accept, remove, sharing };

std::string_view friendRelationshipName(FriendRelationship relationship);

// The state behind the friends pane and the leaderboards' add-friend action: the member's friendships and
// outgoing shares as the store reports them, a default share toward every new friend, and the member's
// actions with per-friend pending flags, optimistic sharing switches rolled back on failure and one reported
// failure. Made by the community page with the member's id; `changed` fires once after each change and never
// after `dispose`. Main loop only; no action throws.
class FriendsViewModel : public QObject {
  Q_OBJECT

 public:
  FriendsViewModel(std::shared_ptr<FirestoreDataShareRepository> shares,
                   std::shared_ptr<FirestoreFriendsRepository> friends, std::string myUid,
                   std::shared_ptr<FirestoreCommunityProfileRepository> profiles, QObject* parent = nullptr);
  ~FriendsViewModel() override;

  const std::string& myUid() const { return myUid_; }
  const std::vector<Friend>& friends() const { return friends_; }
  std::vector<Friend> acceptedFriends() const;
  std::vector<Friend> incomingRequests() const;
  std::vector<Friend> outgoingRequests() const;
  const std::map<std::string, bool>& shares() const { return shares_; }
  const std::map<std::string, bool>& confirmedShares() const { return confirmedShares_; }
  const std::set<std::string>& defaultGrants() const { return defaultGrants_; }
  bool isLoading() const { return isLoading_; }
  bool friendsLoaded() const { return friendsLoaded_; }
  bool friendsLoadFailed() const { return friendsLoadFailed_; }
  bool sharesLoaded() const { return sharesLoaded_; }
  bool sharesLoadFailed() const { return sharesLoadFailed_; }
  bool isSending() const { return isSending_; }
  std::optional<FriendsMutationFailure> mutationFailure() const { return mutationFailure_; }
  bool isDisposed() const { return disposed_; }

  bool isSharingWith(const std::string& uid) const;
  bool isSharingPending(const std::string& uid) const { return pendingSharingUids_.contains(uid); }
  bool isFriendshipPending(const std::string& friendshipId) const { return pendingFriendshipIds_.contains(friendshipId); }
  FriendRelationship relationshipWith(const std::string& uid) const { return relationshipIn(friends_, uid); }

  QCoro::Task<AddFriendOutcome> addByHandle(std::string handle);
  QCoro::Task<BefriendOutcome> befriend(std::string uid);
  QCoro::Task<void> accept(std::string friendshipId);
  QCoro::Task<void> remove(std::string friendshipId);
  QCoro::Task<void> setSharing(std::string uid, bool enabled);
  // Restarts both watches; what is shown stays until new data arrives.
  QCoro::Task<void> retry();
  void clearMutationFailure();
  // Ends both watches; nothing notifies afterwards.
  void dispose();

  // What the two watches deliver: the member's friendships, and viewer id → share on for the shares the
  // member owns (this replaces every optimistic sharing entry).
  void applyFriendsSnapshot(std::vector<Friend> friends);
  void applySharesSnapshot(std::map<std::string, bool> shares);

 signals:
  void changed();

 private:
  void startFriendsWatch();
  void startSharesWatch();
  void applyDefaultSharing();
  QCoro::Task<void> grantDefaultSharing(std::string uid);
  QCoro::Task<AddFriendOutcome> send(std::string uid);
  QCoro::Task<void> changeFriendship(std::string friendshipId, bool accepting);
  FriendRelationship relationshipIn(const std::vector<Friend>& list, const std::string& uid) const;
  void notify();

  std::shared_ptr<FirestoreDataShareRepository> sharesRepository_;
  std::shared_ptr<FirestoreFriendsRepository> friendsRepository_;
  std::string myUid_;
  std::shared_ptr<FirestoreCommunityProfileRepository> profiles_;
  // Coroutines resuming after the object is gone check this before touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::vector<Friend> friends_;
  std::map<std::string, bool> shares_;
  std::map<std::string, bool> confirmedShares_;
  bool isLoading_ = true;
  bool friendsLoaded_ = false;
  bool friendsLoadFailed_ = false;
  bool sharesLoaded_ = false;
  bool sharesLoadFailed_ = false;
  bool isSending_ = false;
  std::set<std::string> defaultGrants_;
  std::set<std::string> pendingFriendshipIds_;
  std::set<std::string> pendingSharingUids_;
  std::optional<FriendsMutationFailure> mutationFailure_;
  cloud::CloudListener friendsWatch_;
  cloud::CloudListener sharesWatch_;
  // A restarted watch ignores what its predecessor still delivers.
  int watchGeneration_ = 0;
  bool disposed_ = false;
};

}  // namespace quorvane::community
