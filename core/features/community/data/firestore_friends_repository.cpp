/*
 * Moves a friendship document from pending to accepted or deletes it, and turns such documents
 * into friends with profiles. The writes need a signed-in member and throw without one, while the
 * reads answer with an empty list. Sending a request runs in a transaction because both members
 * may write the same document, whereas accepting and removing go directly by the friendship id.
 * The one-off load and the live watch share one query and one resolving step; the watch adds a
 * queue that keeps snapshots in order and a flag that silences it once it is closed.
 */
#include "core/features/community/data/firestore_friends_repository.h"

#include <QTimer>
#include <stdexcept>

#include "core/features/cloud/domain/cloud_path.h"
#include "core/features/community/data/community_member.h"
#include "core/features/community/domain/community_errors.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::community {

namespace {

const AppLogger& friendsLog() { return AppLog::of("community_friends"); }

constexpr const char* kFriendships = "friendships";

// Matches the member at either place in "members", so requests sent, requests received and
// accepted friendships all come back. A caller that wants fewer adds its own filter, as
// acceptedFriendUids does with the status.
cloud::CloudQuery memberFriendships(const std::string& uid) {
  cloud::CloudQuery query;
  query.collection = kFriendships;
  query.where("members", cloud::CloudQuery::Op::arrayContains, uid);
  return query;
}

// The pointer must hold an exception, since rethrowing a null one is undefined. Both callers check
// failed() first.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// A live friends list: query snapshots resolved one after another, delivered while the watch is open.
class FriendsWatch final : public cloud::CloudListenerRegistration {
 public:
  // Shared by the registration and the store callbacks, so a callback that runs after the
  // registration is destroyed can still read the flag. The flag goes from true to false once and
  // is not set back.
  struct State {
    bool open = true;
    SerialQueue queue;
  };

  FriendsWatch(std::shared_ptr<State> state, cloud::CloudListener inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}
  ~FriendsWatch() override { remove(); }
  // The flag falls before the inner watch is removed, so a callback that arrives during the
  // removal stays silent. The destructor calls this again after an explicit call, so the inner
  // registration has to bear a second remove().
  void remove() override {
    state_->open = false;
    if (inner_) inner_->remove();
  }

 private:
  std::shared_ptr<State> state_;
  cloud::CloudListener inner_;
};

}  // namespace

FirestoreFriendsRepository::FirestoreFriendsRepository(std::shared_ptr<cloud::CloudDocumentStore> documents,
                                                       std::shared_ptr<account::AuthRepository> auth,
                                                       std::shared_ptr<FirestoreCommunityProfileRepository> profiles)
    : documents_(std::move(documents)), auth_(std::move(auth)), profiles_(std::move(profiles)) {}

std::optional<Friendship> FirestoreFriendsRepository::decodeFriendship(const std::string& id,
                                                                       const cloud::CloudMap* data) {
  if (data == nullptr) return std::nullopt;
  const cloud::CloudValue* members = data->find("members");
  if (members == nullptr || members->isNull()) return std::nullopt;
  const cloud::CloudList* list = members->asList();
  if (list == nullptr) throw std::invalid_argument("Friendship " + id + " has members that are not a list.");
  Friendship friendship;
  friendship.id = id;
  // Entries that are not text are dropped before the count below: "a", 7, "b" leaves two members
  // and passes, while "a" alone or three texts give no friendship.
  for (const auto& member : *list) {
    if (const std::string* text = member.asString()) friendship.members.push_back(*text);
  }
  const cloud::CloudValue* requestedBy = data->find("requestedBy");
  const cloud::CloudValue* status = data->find("status");
  if (friendship.members.size() != 2 || requestedBy == nullptr || requestedBy->asString() == nullptr ||
      status == nullptr || status->asString() == nullptr) {
    return std::nullopt;
  }
  friendship.requestedBy = *requestedBy->asString();
  friendship.status = friendStatusFromName(*status->asString());
  return friendship;
}

QCoro::Task<void> FirestoreFriendsRepository::sendRequest(std::string otherUid) {
  const std::string uid = requireMemberUid(*auth_);
  // Checked before the path is built, because a pair of one member with itself has no other side.
  if (otherUid == uid) throw CommunityArgumentError("otherUid", "Cannot friend yourself", otherUid);
  const std::string path = cloud::cloudDocumentPath(kFriendships, Friendship::pairIdFor(uid, otherUid));
  cloud::CloudList members;
  // The smaller id goes first, so the list does not depend on who asks: "m7" asking "b2" and "b2"
  // asking "m7" both store "b2", "m7". Who asked is kept in "requestedBy" instead.
  if (uid < otherUid) members = {uid, otherUid};
  else members = {otherUid, uid};

  // The body refers to this frame's locals, which outlive the transaction.
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    const cloud::DocumentSnapshot stored = co_await transaction.get(path);
    // Reading inside the transaction ties the decision to the state that is written over. If two
    // members ask each other at the same moment, the later commit finds the earlier request and
    // accepts it. A document that exists but does not decode counts as no friendship and is
    // written anew; one whose "members" is not a list throws here, before a write.
    const auto existing = decodeFriendship(stored.id, stored.exists ? &stored.data : nullptr);
    if (!existing) {
      transaction.set(path, cloud::CloudMap{{"schemaVersion", 1},
                                            {"members", members},
                                            {"requestedBy", uid},
                                            {"status", "pending"},
                                            {"requestedAt", cloud::CloudValue::serverTime()},
                                            {"updatedAt", cloud::CloudValue::serverTime()}});
    } else if (existing->status == FriendStatus::pending && existing->requestedBy == otherUid) {
      // A request toward a member who already asked us accepts theirs.
      transaction.update(path, cloud::CloudMap{{"status", "accepted"},
                                               {"respondedAt", cloud::CloudValue::serverTime()},
                                               {"updatedAt", cloud::CloudValue::serverTime()}});
    }
  };
  auto transacting = documents_->runTransaction(std::move(body));
  co_await std::move(transacting);
  friendsLog().info("Sent or accepted a friend request.");
}

QCoro::Task<void> FirestoreFriendsRepository::acceptRequest(std::string friendshipId) {
  // Called for its exception when signed out. The returned id is not needed, because the
  // friendship id alone gives the path.
  requireMemberUid(*auth_);
  // Names just the three fields that change, so the members and the requester stay as the request
  // stored them.
  auto updating = documents_->update(cloud::cloudDocumentPath(kFriendships, friendshipId),
                                     cloud::CloudMap{{"status", "accepted"},
                                                     {"respondedAt", cloud::CloudValue::serverTime()},
                                                     {"updatedAt", cloud::CloudValue::serverTime()}});
  co_await std::move(updating);
  friendsLog().info("Accepted a friend request.");
}

QCoro::Task<void> FirestoreFriendsRepository::removeFriend(std::string friendshipId) {
  requireMemberUid(*auth_);
  // Deletes the document instead of marking it, so a later sendRequest between the two finds
  // nothing and starts again with a pending request.
  auto removing = documents_->remove(cloud::cloudDocumentPath(kFriendships, friendshipId));
  co_await std::move(removing);
  friendsLog().info("Removed a friendship.");
}

// Gives friends in the order of the documents and leaves out those that do not decode. A document
// whose "members" is not a list throws and fails the whole list, unlike a failed profile load,
// which costs one profile.
QCoro::Task<std::vector<Friend>> FirestoreFriendsRepository::resolveFriends(
    std::vector<cloud::DocumentSnapshot> documents, std::string myUid) {
  std::vector<Friendship> friendships;
  for (const auto& doc : documents) {
    if (auto friendship = decodeFriendship(doc.id, doc.exists ? &doc.data : nullptr)) {
      friendships.push_back(std::move(*friendship));
    }
  }
  // Every profile loads at once; a failed one leaves that friend without a profile. The loads keep the profile
  // repository alive while they run, whatever happens to this one.
  const auto profiles = profiles_;
  std::vector<QCoro::Task<std::optional<CommunityProfile>>> loads;
  loads.reserve(friendships.size());
  for (const auto& friendship : friendships) {
    const std::string other = friendship.otherMember(myUid);
    // The other member's id becomes part of a document path, so an id that is not valid is not
    // looked up.
    if (cloud::isValidCloudId(other)) {
      loads.push_back(profiles->loadProfile(other));
    } else {
      // A finished empty load takes the place of the skipped one, so loads[i] still belongs to
      // friendships[i] in the loop below. Leaving it out would give later friends the wrong
      // profile.
      loads.push_back([]() -> QCoro::Task<std::optional<CommunityProfile>> { co_return std::nullopt; }());
    }
  }
  std::vector<Friend> friends;
  friends.reserve(friendships.size());
  for (std::size_t i = 0; i < friendships.size(); ++i) {
    auto outcome = co_await settle(std::move(loads[i]));
    // Starts without a profile. A failed load leaves it so and logs a warning; a profile that does
    // not exist leaves it so without one.
    Friend entry{friendships[i], myUid, std::nullopt};
    if (outcome.failed()) {
      friendsLog().warning("Failed to resolve friend profile: " + errorText(outcome.error));
    } else {
      entry.profile = std::move(outcome).get();
    }
    friends.push_back(std::move(entry));
  }
  co_return friends;
}

QCoro::Task<std::vector<Friend>> FirestoreFriendsRepository::loadFriends() {
  const auto uid = currentMemberUid(*auth_);
  if (!uid) co_return std::vector<Friend>{};
  const cloud::QuerySnapshot snapshot = co_await documents_->query(memberFriendships(*uid));
  co_return co_await resolveFriends(snapshot.documents, *uid);
}

QCoro::Task<std::vector<std::string>> FirestoreFriendsRepository::acceptedFriendUids() {
  const auto uid = currentMemberUid(*auth_);
  if (!uid) co_return std::vector<std::string>{};
  auto query = memberFriendships(*uid);
  // The store does the filtering by status, so pending requests are not fetched. No profiles are
  // loaded on this path either.
  query.where("status", cloud::CloudQuery::Op::equal, "accepted");
  const cloud::QuerySnapshot snapshot = co_await documents_->query(std::move(query));
  std::vector<std::string> uids;
  for (const auto& doc : snapshot.documents) {
    if (auto friendship = decodeFriendship(doc.id, doc.exists ? &doc.data : nullptr)) {
      uids.push_back(friendship->otherMember(*uid));
    }
  }
  co_return uids;
}

cloud::CloudListener FirestoreFriendsRepository::watchFriends(cloud::CloudWatchCallbacks<std::vector<Friend>> callbacks) {
  const auto uid = currentMemberUid(*auth_);
  if (!uid) {
    QTimer::singleShot(0, [onSnapshot = callbacks.onSnapshot] {
      if (onSnapshot) onSnapshot({});
    });
    return nullptr;
  }
  // Made before the watch opens, because both callbacks capture it and may run before the
  // registration exists.
  auto state = std::make_shared<FriendsWatch::State>();
  cloud::CloudWatchCallbacks<cloud::QuerySnapshot> watching;
  // The repository is captured as a bare pointer and used by the queued step while the flag is
  // open. The watch therefore has to be removed before the repository is destroyed.
  watching.onSnapshot = [this, state, callbacks, myUid = *uid](const cloud::QuerySnapshot& snapshot) {
    // The snapshot is a reference lent for this call, while the queued step may run on a later
    // turn, so the documents are copied.
    auto documents = snapshot.documents;
    // A snapshot still queued when the watch ends resolves nothing: the repository may be gone by then.
    auto resolving = state->queue.run([this, state, documents = std::move(documents), myUid]() {
      // The queue still expects a task, so a closed watch hands back a finished empty list. It
      // does not reach the caller, because the flag is tested again before delivery.
      if (!state->open) return []() -> QCoro::Task<std::vector<Friend>> { co_return std::vector<Friend>{}; }();
      return resolveFriends(documents, myUid);
    });
    // Runs detached. The lambda captures nothing and takes what it needs as parameters, since
    // those live in the coroutine's frame while the closure itself is gone after this statement.
    [](QCoro::Task<std::vector<Friend>> resolving, std::shared_ptr<FriendsWatch::State> state,
       cloud::CloudWatchCallbacks<std::vector<Friend>> callbacks) -> QCoro::Task<void> {
      auto outcome = co_await settle(std::move(resolving));
      // The watch may have closed while the profiles were loading, so the flag is read again after
      // the wait.
      if (!state->open) co_return;
      if (!outcome.failed()) {
        if (callbacks.onSnapshot) callbacks.onSnapshot(std::move(outcome).get());
        co_return;
      }
      // A friendship whose members are not a list fails this emission only.
      const std::string reason = errorText(outcome.error);
      if (callbacks.onError) {
        callbacks.onError(cloud::CloudException(cloud::kDocumentStoreClient, cloud::cloud_code::internal, reason));
      }
    }(std::move(resolving), state, callbacks);
  };
  // Store errors skip the queue, so one can reach the caller before an earlier snapshot that is
  // still resolving.
  watching.onError = [state, onError = callbacks.onError](const cloud::CloudException& error) {
    if (state->open && onError) onError(error);
  };
  auto inner = documents_->watchQuery(memberFriendships(*uid), std::move(watching));
  // The caller has to keep the returned registration, because destroying it closes the watch.
  return std::make_unique<FriendsWatch>(state, std::move(inner));
}

}  // namespace quorvane::community
