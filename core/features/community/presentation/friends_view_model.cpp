/*
 * Keeps two live watches, on the member's friendships and on the shares they give out, and derives
 * from them the friend lists, the sharing state and the relationship to another member. Accepting,
 * removing and requesting go to the store, and friends_ is written only from the friends watch;
 * setSharing changes shares_ ahead of the store and rolls back on failure. Once both watches have
 * delivered, applyDefaultSharing starts grants for accepted friends without a share. Watch
 * callbacks compare watchGeneration_, which retry and dispose raise, while operations check the
 * alive flag after an await before they touch members.
 */
#include "core/features/community/presentation/friends_view_model.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::community {
namespace {

const AppLogger& friendsLog() { return AppLog::of("community_friends"); }

// Only the error's type name goes into the log, not its message text.
void warnWithType(const char* message, const std::exception_ptr& error) {
  friendsLog().warning(message, {{"errorType", db::errorTypeName(error)}});
}

}  // namespace

std::string_view friendRelationshipName(FriendRelationship relationship) {
  switch (relationship) {
    case FriendRelationship::none: return "none";
    case FriendRelationship::requestSent: return "requestSent";
    case FriendRelationship::requestReceived: return "requestReceived";
    case FriendRelationship::friends: return "friends";
    case FriendRelationship::unavailable: return "unavailable";
  }
  return "none";
}

FriendsViewModel::FriendsViewModel(std::shared_ptr<FirestoreDataShareRepository> shares,
                                   std::shared_ptr<FirestoreFriendsRepository> friends, std::string myUid,
                                   std::shared_ptr<FirestoreCommunityProfileRepository> profiles, QObject* parent)
    : QObject(parent),
      sharesRepository_(std::move(shares)),
      friendsRepository_(std::move(friends)),
      myUid_(std::move(myUid)),
      profiles_(std::move(profiles)) {
  // Started in the body, when the members the callbacks use are already initialized.
  startFriendsWatch();
  startSharesWatch();
}

FriendsViewModel::~FriendsViewModel() {
  *alive_ = false;
  dispose();
}

std::vector<Friend> FriendsViewModel::acceptedFriends() const {
  std::vector<Friend> out;
  for (const auto& f : friends_) {
    if (f.friendship.status == FriendStatus::accepted) out.push_back(f);
  }
  return out;
}

// A blocked friendship appears in none of the three lists, since both request tests demand the
// pending status.
std::vector<Friend> FriendsViewModel::incomingRequests() const {
  std::vector<Friend> out;
  for (const auto& f : friends_) {
    if (f.isIncoming()) out.push_back(f);
  }
  return out;
}

std::vector<Friend> FriendsViewModel::outgoingRequests() const {
  std::vector<Friend> out;
  for (const auto& f : friends_) {
    if (f.isOutgoing()) out.push_back(f);
  }
  return out;
}

bool FriendsViewModel::isSharingWith(const std::string& uid) const {
  // An explicit entry decides, also when it is false. defaultGrants_ answers just for a member
  // without an entry, so a default grant under way already shows as sharing.
  if (auto it = shares_.find(uid); it != shares_.end()) return it->second;
  return defaultGrants_.contains(uid);
}

void FriendsViewModel::notify() {
  if (!disposed_) emit changed();
}

void FriendsViewModel::startFriendsWatch() {
  // Captured by value: once retry raises the member from 0 to 1, a late callback from the first
  // watch is dropped instead of overwriting newer state.
  const int generation = watchGeneration_;
  std::weak_ptr<bool> alive = alive_;
  cloud::CloudWatchCallbacks<std::vector<Friend>> callbacks;
  callbacks.onSnapshot = [this, alive, generation](const std::vector<Friend>& list) {
    if (alive.expired() || generation != watchGeneration_) return;
    applyFriendsSnapshot(list);
  };
  callbacks.onError = [this, alive, generation](const cloud::CloudException& error) {
    if (alive.expired() || generation != watchGeneration_) return;
    isLoading_ = false;
    // Makes befriend read the list from the store and holds back default grants until a snapshot
    // arrives. friends_ keeps its last contents.
    friendsLoaded_ = false;
    friendsLoadFailed_ = true;
    warnWithType("Friends watch failed", std::make_exception_ptr(error));
    notify();
  };
  friendsWatch_ = friendsRepository_->watchFriends(std::move(callbacks));
}

void FriendsViewModel::startSharesWatch() {
  const int generation = watchGeneration_;
  std::weak_ptr<bool> alive = alive_;
  cloud::CloudWatchCallbacks<std::map<std::string, bool>> callbacks;
  callbacks.onSnapshot = [this, alive, generation](const std::map<std::string, bool>& map) {
    if (alive.expired() || generation != watchGeneration_) return;
    applySharesSnapshot(map);
  };
  callbacks.onError = [this, alive, generation](const cloud::CloudException& error) {
    if (alive.expired() || generation != watchGeneration_) return;
    sharesLoaded_ = false;
    sharesLoadFailed_ = true;
    warnWithType("Outgoing shares watch failed", std::make_exception_ptr(error));
    notify();
  };
  sharesWatch_ = sharesRepository_->watchOutgoingShares(std::move(callbacks));
}

void FriendsViewModel::applyFriendsSnapshot(std::vector<Friend> friends) {
  friends_ = std::move(friends);
  isLoading_ = false;
  friendsLoadFailed_ = false;
  friendsLoaded_ = true;
  applyDefaultSharing();
  notify();
}

void FriendsViewModel::applySharesSnapshot(std::map<std::string, bool> shares) {
  // confirmedShares_ holds what the store last reported, while shares_ may run ahead of it;
  // setSharing rolls back to the former. The copy has to come before the move.
  confirmedShares_ = shares;
  shares_ = std::move(shares);
  sharesLoaded_ = true;
  sharesLoadFailed_ = false;
  applyDefaultSharing();
  notify();
}

// Every accepted friend without any share document gets one, once: a share the member ever wrote, even one
// turned off, is never overridden, and a grant under way counts until the store reports its document.
void FriendsViewModel::applyDefaultSharing() {
  // Both snapshots are needed: with the shares still unknown, a friend whose share was turned off
  // would look like one without any, and would be granted access again.
  if (!friendsLoaded_ || !sharesLoaded_) return;
  for (const auto& f : friends_) {
    if (f.friendship.status != FriendStatus::accepted) continue;
    const std::string uid = f.friendship.otherMember(myUid_);
    if (shares_.contains(uid)) continue;
    if (!defaultGrants_.insert(uid).second) continue;
    // The grant runs on by itself, since a QCoro task continues after its handle is destroyed. It
    // takes the uid by value and so does not depend on this loop.
    auto granting = grantDefaultSharing(uid);
  }
}

QCoro::Task<void> FriendsViewModel::grantDefaultSharing(std::string uid) {
  auto alive = alive_;
  auto repository = sharesRepository_;
  friendsLog().info("Granting default data sharing to a new friend.");
  auto outcome = co_await settle(repository->setSharing(true, uid));
  if (!*alive || !outcome.failed()) co_return;
  // Forgetting the id stops the friend from showing as shared with and lets the next snapshot try
  // the grant again. After a success the id stays, covering the time until the share document is
  // reported.
  defaultGrants_.erase(uid);
  warnWithType("Default data sharing grant failed", outcome.error);
  notify();
}

// isSending_ is held across both the lookup and the request and lowered once at the end; it also
// shuts out befriend meanwhile.
QCoro::Task<AddFriendOutcome> FriendsViewModel::addByHandle(std::string handle) {
  if (isSending_) co_return AddFriendOutcome::error;
  auto alive = alive_;
  auto profiles = profiles_;
  isSending_ = true;
  notify();
  AddFriendOutcome outcome = AddFriendOutcome::error;
  auto found = co_await settle(profiles->findByHandle(std::move(handle)));
  if (!*alive) co_return AddFriendOutcome::error;
  if (found.failed()) {
    warnWithType("Friend lookup failed", found.error);
  } else if (auto profile = std::move(found).get(); !profile) {
    outcome = AddFriendOutcome::notFound;
  } else {
    outcome = co_await send(profile->uid);
    if (!*alive) co_return outcome;
  }
  isSending_ = false;
  notify();
  co_return outcome;
}

// Shared by addByHandle and befriend, which hold isSending_ around it. No member is read after the
// await, and both callers check the alive flag themselves before going on.
QCoro::Task<AddFriendOutcome> FriendsViewModel::send(std::string uid) {
  if (uid == myUid_) co_return AddFriendOutcome::self;
  auto repository = friendsRepository_;
  auto sent = co_await settle(repository->sendRequest(std::move(uid)));
  if (!sent.failed()) co_return AddFriendOutcome::sent;
  warnWithType("Send friend request failed", sent.error);
  co_return AddFriendOutcome::error;
}

QCoro::Task<BefriendOutcome> FriendsViewModel::befriend(std::string uid) {
  if (isSending_) {
    friendsLog().debug("Befriend skipped: a request is already sending.");
    co_return BefriendOutcome::busy;
  }
  auto alive = alive_;
  auto repository = friendsRepository_;
  isSending_ = true;
  notify();
  // Has to be known before the request is sent: afterwards the watch may already show the new
  // state, and accepting a received request could not be told from making a new one.
  FriendRelationship before = FriendRelationship::none;
  // Without a loaded list the friendships are read once from the store. If that fails too,
  // relationshipWith answers and the request is still sent.
  if (friendsLoaded_) {
    before = relationshipWith(uid);
  } else {
    auto loaded = co_await settle(repository->loadFriends());
    if (!*alive) co_return BefriendOutcome::failed;
    if (loaded.failed()) {
      warnWithType("Friend list read before befriending failed", loaded.error);
      before = relationshipWith(uid);
    } else {
      before = relationshipIn(std::move(loaded).get(), uid);
    }
  }
  friendsLog().info("Befriending from a leaderboard row.",
                    {{"relationship", std::string(friendRelationshipName(before))}});
  const AddFriendOutcome sent = co_await send(uid);
  if (!*alive) co_return BefriendOutcome::failed;
  BefriendOutcome outcome = BefriendOutcome::failed;
  if (sent == AddFriendOutcome::sent) {
    // When the other member had asked first, a successful send is reported as accepted, otherwise
    // as a request sent. The member's own uid ends as failed, because send answers self.
    outcome = before == FriendRelationship::requestReceived ? BefriendOutcome::accepted : BefriendOutcome::requestSent;
  }
  isSending_ = false;
  notify();
  co_return outcome;
}

// The first friendship with that member decides. With myUid_ a and a pending friendship of a and
// b, asking about b gives requestReceived when b requested it and requestSent when a did. An empty
// uid or the member's own is unavailable without a search.
FriendRelationship FriendsViewModel::relationshipIn(const std::vector<Friend>& list, const std::string& uid) const {
  if (uid.empty() || uid == myUid_) return FriendRelationship::unavailable;
  for (const auto& f : list) {
    if (f.friendship.otherMember(myUid_) != uid) continue;
    switch (f.friendship.status) {
      case FriendStatus::blocked: return FriendRelationship::unavailable;
      case FriendStatus::accepted: return FriendRelationship::friends;
      case FriendStatus::pending:
        return f.isIncoming() ? FriendRelationship::requestReceived : FriendRelationship::requestSent;
    }
  }
  return FriendRelationship::none;
}

// Not a coroutine itself: it passes on the task of changeFriendship, whose frame owns the id.
QCoro::Task<void> FriendsViewModel::accept(std::string friendshipId) { return changeFriendship(std::move(friendshipId), true); }

QCoro::Task<void> FriendsViewModel::remove(std::string friendshipId) { return changeFriendship(std::move(friendshipId), false); }

// The lists themselves change only through the friends watch.
QCoro::Task<void> FriendsViewModel::changeFriendship(std::string friendshipId, bool accepting) {
  // One change at a time for a friendship: a second accept or remove of the same id returns
  // without effect, while other friendships can change in parallel.
  if (!pendingFriendshipIds_.insert(friendshipId).second) co_return;
  auto alive = alive_;
  auto repository = friendsRepository_;
  mutationFailure_.reset();
  notify();
  Settled<void> outcome;
  if (accepting) {
    outcome = co_await settle(repository->acceptRequest(friendshipId));
  } else {
    outcome = co_await settle(repository->removeFriend(friendshipId));
  }
  if (!*alive) co_return;
  if (outcome.failed()) {
    mutationFailure_ = accepting ? FriendsMutationFailure::accept : FriendsMutationFailure::remove;
    warnWithType(accepting ? "Accept request failed" : "Remove friend failed", outcome.error);
  }
  pendingFriendshipIds_.erase(friendshipId);
  notify();
}

QCoro::Task<void> FriendsViewModel::setSharing(std::string uid, bool enabled) {
  if (!pendingSharingUids_.insert(uid).second) co_return;
  auto alive = alive_;
  auto repository = sharesRepository_;
  mutationFailure_.reset();
  auto optimistic = shares_;
  // Shown before the store answers. With b confirmed as false, enabling b reads as true at once
  // and goes back to false if the write fails. The entry also keeps applyDefaultSharing from
  // starting a grant for b in the meantime.
  optimistic[uid] = enabled;
  shares_ = std::move(optimistic);
  notify();
  auto outcome = co_await settle(repository->setSharing(enabled, uid));
  if (!*alive) co_return;
  if (outcome.failed()) {
    // Back to what the store last said; without a confirmed entry the default grant answers again.
    auto restored = shares_;
    if (auto it = confirmedShares_.find(uid); it != confirmedShares_.end()) {
      restored[uid] = it->second;
    } else {
      restored.erase(uid);
    }
    shares_ = std::move(restored);
    mutationFailure_ = FriendsMutationFailure::sharing;
    warnWithType("Set sharing failed", outcome.error);
  }
  pendingSharingUids_.erase(uid);
  notify();
}

QCoro::Task<void> FriendsViewModel::retry() {
  // Only the flags are reset: friends_ and shares_ stay readable until the new snapshots replace
  // them.
  isLoading_ = true;
  friendsLoadFailed_ = false;
  friendsLoaded_ = false;
  sharesLoaded_ = false;
  sharesLoadFailed_ = false;
  notify();
  // Raised before the removals so the old callbacks stop matching, and before the restarts so the
  // new watches capture the new number.
  ++watchGeneration_;
  if (friendsWatch_) friendsWatch_->remove();
  friendsWatch_.reset();
  if (sharesWatch_) sharesWatch_->remove();
  sharesWatch_.reset();
  // After dispose the old watches are gone and no new ones may start.
  if (disposed_) co_return;
  startFriendsWatch();
  startSharesWatch();
}

void FriendsViewModel::clearMutationFailure() {
  // Nothing to clear means no change, so listeners are not notified.
  if (!mutationFailure_) return;
  mutationFailure_.reset();
  notify();
}

// May run twice, since the destructor calls it too; the second pass finds no watches. Writes
// already sent are not cancelled, and while the object lives their results still reach the
// members, but notify stays silent.
void FriendsViewModel::dispose() {
  disposed_ = true;
  ++watchGeneration_;
  if (friendsWatch_) friendsWatch_->remove();
  friendsWatch_.reset();
  if (sharesWatch_) sharesWatch_->remove();
  sharesWatch_.reset();
}

}  // namespace quorvane::community
