/*
 * Checks friend requests between members whose repositories work on the same cloud data, reading
 * the stored documents back through cloudOperator. A pair of members has one document whose id
 * does not depend on who asks, which lets a crossing request find the earlier one and accept it.
 * PausingDocumentStore wraps a member's store to make two transactions overlap; apart from
 * transactions it passes calls straight through. Further tests cover refused calls, malformed
 * documents and the live watch.
 */
#include "core/features/community/data/firestore_friends_repository.h"

#include <gtest/gtest.h>

#include "core/features/community/domain/community_errors.h"
#include "core/platform/async/next_turn.h"
#include "tests/core/features/community/community_test_support.h"

namespace quorvane::community {
namespace {

using cloud::CloudList;
using cloud::CloudMap;
using quorvane::testing::await;
using testing::CommunityMember;

// A document store whose transactions pause for a turn of the loop after each read, so that two members'
// transactions read before either commits.
class PausingDocumentStore final : public cloud::CloudDocumentStore {
 public:
  explicit PausingDocumentStore(std::shared_ptr<cloud::CloudDocumentStore> inner) : inner_(std::move(inner)) {}

  QCoro::Task<cloud::DocumentSnapshot> get(std::string path, Source source) override {
    return inner_->get(std::move(path), source);
  }
  QCoro::Task<cloud::QuerySnapshot> getCollection(std::string collection, Source source) override {
    return inner_->getCollection(std::move(collection), source);
  }
  QCoro::Task<cloud::QuerySnapshot> query(cloud::CloudQuery query) override { return inner_->query(std::move(query)); }
  QCoro::Task<void> commit(std::vector<cloud::CloudWrite> writes) override { return inner_->commit(std::move(writes)); }
  QCoro::Task<void> runTransaction(TransactionBody body) override {
    // This lambda is not a coroutine itself: it owns body and returns the task of runPausing,
    // which refers to body. The inner store therefore has to keep the function until that task
    // ends.
    return inner_->runTransaction([body = std::move(body)](cloud::CloudTransaction& transaction) {
      return runPausing(body, transaction);
    });
  }
  cloud::CloudListener watchDocument(std::string path, cloud::CloudWatchCallbacks<cloud::DocumentSnapshot> c) override {
    return inner_->watchDocument(std::move(path), std::move(c));
  }
  cloud::CloudListener watchQuery(cloud::CloudQuery query, cloud::CloudWatchCallbacks<cloud::QuerySnapshot> c) override {
    return inner_->watchQuery(std::move(query), std::move(c));
  }
  QCoro::Task<void> disableNetwork() override { return inner_->disableNetwork(); }
  QCoro::Task<void> enableNetwork() override { return inner_->enableNetwork(); }
  QCoro::Task<void> shutdown() override { return inner_->shutdown(); }

 private:
  // Forwards to the store's own transaction and adds the pause after a read. Writes are passed on
  // at once, so just the gap between reading and committing grows. The inner transaction is
  // borrowed and must outlive this wrapper.
  class PausingTransaction final : public cloud::CloudTransaction {
   public:
    explicit PausingTransaction(cloud::CloudTransaction& inner) : inner_(&inner) {}
    QCoro::Task<cloud::DocumentSnapshot> get(std::string path) override { return read(inner_, std::move(path)); }
    void write(cloud::CloudWrite write) override { inner_->write(std::move(write)); }

   private:
    // Static, with the pointer passed by value, so the suspended read does not depend on the
    // wrapper object.
    static QCoro::Task<cloud::DocumentSnapshot> read(cloud::CloudTransaction* inner, std::string path) {
      cloud::DocumentSnapshot snapshot = co_await inner->get(std::move(path));
      co_await nextTurn();
      co_return snapshot;
    }
    cloud::CloudTransaction* inner_;
  };

  // The wrapper lives in this coroutine's frame, so it stays valid while body is suspended and
  // goes away when body has finished.
  static QCoro::Task<void> runPausing(const TransactionBody& body, cloud::CloudTransaction& transaction) {
    PausingTransaction pausing(transaction);
    co_await body(pausing);
  }

  std::shared_ptr<cloud::CloudDocumentStore> inner_;
};

class CommunityFriendsTest : public testing::ThreeMembersTest {
 protected:

  CloudMap stored(const std::string& id) { return cloudOperator.read("friendships/" + id).data; }
  // Needs a stored document with a string status, because the lookups are dereferenced without a
  // check.
  std::string statusOf(const std::string& id) { return *stored(id).find("status")->asString(); }
};

TEST(FriendshipIdsTest, PairAndShareIdsAndTheFriendCode) {
  EXPECT_EQ(Friendship::pairIdFor("a", "b"), "a__b");
  // A pair id sorts the two uids, so both directions name one document. A share id keeps the order
  // given, so a to b and b to a are separate shares.
  EXPECT_EQ(Friendship::pairIdFor("b", "a"), "a__b");
  EXPECT_EQ(Friendship::pairIdFor("B", "a"), "B__a");  // code-unit order: capitals first
  EXPECT_EQ(DataShare::shareIdFor("a", "b"), "a__b");
  EXPECT_EQ(DataShare::shareIdFor("b", "a"), "b__a");
  EXPECT_EQ(FriendCode::encode("abc"), "quorvane://friend?uid=abc");
  const Friendship self{"x__x", {"x", "x"}, "x", FriendStatus::pending};
  // With both members equal there is no other uid to find, and the member itself comes back.
  EXPECT_EQ(self.otherMember("x"), "x");
}

TEST_F(CommunityFriendsTest, ARequestCrossingAPendingOneAcceptsIt) {
  await(alice.friends->sendRequest("bob"));
  const auto created = stored("alice__bob");
  EXPECT_EQ(*created.find("members"), cloud::CloudValue(CloudList{"alice", "bob"}));
  // The members are stored in sorted order and cannot show who asked, so the direction is kept in
  // requestedBy.
  EXPECT_EQ(*created.find("requestedBy"), cloud::CloudValue("alice"));
  EXPECT_EQ(statusOf("alice__bob"), "pending");

  // Asking again changes nothing.
  await(alice.friends->sendRequest("bob"));
  EXPECT_EQ(stored("alice__bob"), created);

  const auto bobsView = await(bob.friends->loadFriends());
  ASSERT_EQ(bobsView.size(), 1u);
  EXPECT_TRUE(bobsView[0].isIncoming());

  // bob's request maps to the same id, finds alice's pending one and turns it to accepted instead
  // of adding a bob__alice document.
  await(bob.friends->sendRequest("alice"));
  EXPECT_EQ(cloudOperator.ids("friendships"), std::vector<std::string>{"alice__bob"});
  EXPECT_EQ(statusOf("alice__bob"), "accepted");
  EXPECT_EQ(await(alice.friends->acceptedFriendUids()), std::vector<std::string>{"bob"});
}

TEST_F(CommunityFriendsTest, RequestsSentAtOnceEndAsOneAcceptedFriendship) {
  // Each member keeps its own store and sign-in, wrapped so that both transactions read before
  // either writes. Neither sees a request at first, so the later one must take the earlier one's
  // write into account; otherwise the document would stay pending.
  alice.friends = std::make_shared<FirestoreFriendsRepository>(
      std::make_shared<PausingDocumentStore>(alice.documents), alice.auth, alice.profiles);
  bob.friends = std::make_shared<FirestoreFriendsRepository>(std::make_shared<PausingDocumentStore>(bob.documents),
                                                             bob.auth, bob.profiles);
  bool aliceDone = false;
  bool bobDone = false;
  // The repository and the flag are parameters, not captures: the closure is a temporary that is
  // gone after this statement, while parameters are copied into the coroutine's frame and survive
  // its waits.
  auto fromAlice = [](std::shared_ptr<FirestoreFriendsRepository> friends, bool* done) -> QCoro::Task<void> {
    co_await friends->sendRequest("bob");
    *done = true;
  }(alice.friends, &aliceDone);
  auto fromBob = [](std::shared_ptr<FirestoreFriendsRepository> friends, bool* done) -> QCoro::Task<void> {
    co_await friends->sendRequest("alice");
    *done = true;
  }(bob.friends, &bobDone);
  // An exception in either task leaves its flag false, so this wait checks for success as well as
  // for the end of both.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return aliceDone && bobDone; }));
  EXPECT_EQ(cloudOperator.ids("friendships"), std::vector<std::string>{"alice__bob"});
  EXPECT_EQ(statusOf("alice__bob"), "accepted");
}

TEST_F(CommunityFriendsTest, RefusedRequestsWriteNothing) {
  // Caught by hand instead of with EXPECT_THROW, because the error's name, message and value are
  // checked too.
  try {
    await(alice.friends->sendRequest("alice"));
    ADD_FAILURE() << "befriended oneself";
  } catch (const CommunityArgumentError& e) {
    EXPECT_EQ(e.name(), "otherUid");
    EXPECT_EQ(e.message(), "Cannot friend yourself");
    EXPECT_EQ(e.value(), "alice");
  }
  // Once signed out, changes throw while reads give an empty result.
  alice.signOut();
  EXPECT_THROW(await(alice.friends->sendRequest("bob")), CommunityNotSignedInException);
  EXPECT_THROW(await(alice.friends->removeFriend("alice__bob")), CommunityNotSignedInException);
  EXPECT_TRUE(await(alice.friends->loadFriends()).empty());
  EXPECT_TRUE(await(alice.friends->acceptedFriendUids()).empty());
  EXPECT_TRUE(cloudOperator.ids("friendships").empty());

  // The requester cannot accept its own request; the store refuses it.
  await(bob.friends->sendRequest("carol"));
  EXPECT_EQ(testing::cloudFailure(bob.friends->acceptRequest("bob__carol")), "permission-denied");
  await(carol.friends->acceptRequest("bob__carol"));
  EXPECT_EQ(statusOf("bob__carol"), "accepted");
  await(bob.friends->removeFriend("bob__carol"));
  EXPECT_TRUE(cloudOperator.ids("friendships").empty());
}

TEST_F(CommunityFriendsTest, MalformedFriendshipsAreLeftOutOfEveryList) {
  await(carol.profiles->saveProfile("Carol", "carol", false, false));
  struct Case {
    const char* id;
    CloudMap data;
    bool listed;
  };
  // Strings are picked out of members and exactly two must remain: alice, bob, x gives three and
  // alice, 5 gives one, but alice, 5, carol gives two and is listed. A missing requestedBy drops
  // the entry; an unknown status does not.
  const Case cases[] = {
      {"alice__bob", {{"members", CloudList{"alice", "bob", "x"}}, {"requestedBy", "bob"}, {"status", "accepted"}},
       false},
      {"alice__dan", {{"members", CloudList{"alice", 5}}, {"requestedBy", "dan"}, {"status", "accepted"}}, false},
      {"alice__eve", {{"members", CloudList{"alice", "eve"}}, {"status", "accepted"}}, false},
      {"alice__carol", {{"members", CloudList{"alice", 5, "carol"}}, {"requestedBy", "carol"}, {"status", "accepted"}},
       true},
      {"alice__fay", {{"members", CloudList{"alice", "fay"}}, {"requestedBy", "fay"}, {"status", "friendly"}}, true},
  };
  for (const auto& c : cases) cloudOperator.write(std::string("friendships/") + c.id, c.data);

  const auto friends = await(alice.friends->loadFriends());
  std::vector<std::string> listed;
  for (const auto& f : friends) listed.push_back(f.friendship.id);
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    if (c.listed) expected.push_back(c.id);
  }
  // Both lists are sorted, so the test does not depend on the order in which friends are loaded.
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  for (const auto& f : friends) {
    // Carol's profile was saved above and is attached. The other listed entry is fay's, which
    // stays in the list without a profile.
    if (f.friendship.id == "alice__carol") {
      ASSERT_TRUE(f.profile);
      EXPECT_EQ(f.profile->displayName, "Carol");
    } else {
      EXPECT_EQ(f.friendship.status, FriendStatus::pending);  // "friendly" names no status
      EXPECT_FALSE(f.profile);
    }
  }

  // A "members" that is not a list fails the decoding (and with it the read that met it).
  const CloudMap notAList{{"members", "alice"}, {"requestedBy", "gus"}, {"status", "pending"}};
  // Unlike a wrong element inside the list, a wrong type for the whole field throws instead of
  // yielding no friendship.
  EXPECT_THROW(FirestoreFriendsRepository::decodeFriendship("alice__gus", &notAList), std::invalid_argument);
}

TEST_F(CommunityFriendsTest, TheWatchFollowsRequestsInOrder) {
  // Declared before the watch, so the vector its callback refers to is destroyed after it.
  std::vector<std::size_t> sizes;
  auto watch = alice.friends->watchFriends({[&](const std::vector<Friend>& list) { sizes.push_back(list.size()); },
                                            [](const cloud::CloudException&) { ADD_FAILURE() << "watch failed"; }});
  // Each step waits for its own report before the next change, so a request and its removal cannot
  // be seen as one.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return sizes.size() == 1; }));
  await(alice.friends->sendRequest("bob"));
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return sizes.size() == 2; }));
  await(alice.friends->removeFriend("alice__bob"));
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return sizes.size() == 3; }));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 0}));

  alice.signOut();
  std::vector<std::size_t> signedOut;
  // A signed-out watch still reports one empty list, so a caller waiting for its first list is not
  // left waiting.
  auto none = alice.friends->watchFriends({[&](const std::vector<Friend>& list) { signedOut.push_back(list.size()); }, {}});
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !signedOut.empty(); }));
  EXPECT_EQ(signedOut, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace quorvane::community
