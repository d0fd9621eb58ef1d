/*
 * Runs the community view models over the Firestore repositories on an embedded cloud shared by
 * three members, and checks both what a view model reports and what ends up stored. A test drives
 * a member's view model, runs the loop until the watches have delivered, and reads documents back
 * through the operator's connection, which no access rule restricts. Failures are armed with
 * failNext by operation name right before the action that is to hit them, so the order of those
 * lines matters. To see an action in flight, a test puts a gated store between the repositories
 * and the cloud.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/community/presentation/community_profile_view_model.h"
#include "core/features/community/presentation/community_view_model.h"
#include "core/features/community/presentation/friends_view_model.h"
#include "core/platform/async/completer.h"
#include "tests/core/features/community/community_test_support.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::community {
namespace {

using cloud::kDocumentStoreClient;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

// A member's document store whose reads and writes wait while the test holds the gate closed, so that an
// action can be seen in flight. Watches pass through.
class GatedDocumentStore final : public cloud::CloudDocumentStore {
 public:
  explicit GatedDocumentStore(std::shared_ptr<cloud::CloudDocumentStore> inner) : inner_(std::move(inner)) {}

  // Calls made from here on take this completer and wait on it; calls already past the gate run
  // on. Open the gate before closing it again: a second completer would replace the first, and
  // calls waiting on that one would not resume.
  void close() { gate_ = std::make_shared<Completer<>>(); }
  // The gate is taken out of the field before it is completed, so calls that resume, and calls
  // they make in turn, find no gate. Opening an open gate does nothing.
  void open() {
    auto gate = std::move(gate_);
    gate_.reset();
    if (gate) gate->complete();
  }

  // The gate is read when the call is made, not when it runs. The lambda holds copies of the
  // arguments and a share of the inner store, because it may run long after the caller's statement
  // has ended.
  QCoro::Task<cloud::DocumentSnapshot> get(std::string path, Source source) override {
    return after(gate_, [inner = inner_, path, source] { return inner->get(path, source); });
  }
  QCoro::Task<cloud::QuerySnapshot> getCollection(std::string collection, Source source) override {
    return after(gate_, [inner = inner_, collection, source] { return inner->getCollection(collection, source); });
  }
  QCoro::Task<cloud::QuerySnapshot> query(cloud::CloudQuery query) override {
    return after(gate_, [inner = inner_, query] { return inner->query(query); });
  }
  QCoro::Task<void> commit(std::vector<cloud::CloudWrite> writes) override {
    return after(gate_, [inner = inner_, writes] { return inner->commit(writes); });
  }
  // The wait comes before the whole transaction; once started, it runs on the inner store.
  QCoro::Task<void> runTransaction(TransactionBody body) override {
    return after(gate_, [inner = inner_, body] { return inner->runTransaction(body); });
  }
  // Not gated, so snapshots keep reaching a view model while its own action is held back.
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
  // A coroutine with by-value parameters: gate and call live in its frame across the wait. With a
  // null gate the call is made at once, in the same step as the caller's.
  template <typename Call>
  static auto after(std::shared_ptr<Completer<>> gate, Call call) -> decltype(call()) {
    if (gate) co_await gate->future().wait();
    // Picked at compile time from the task's result type: commit and runTransaction take this
    // branch, the three reads the other.
    if constexpr (std::is_void_v<typename decltype(call())::value_type>) {
      co_await call();
    } else {
      co_return co_await call();
    }
  }

  std::shared_ptr<cloud::CloudDocumentStore> inner_;
  // Null while the gate is open. A waiting call holds its own reference, so the completer outlives
  // the field being emptied in open().
  std::shared_ptr<Completer<>> gate_;
};

// A member's community repositories over a gated connection.
struct GatedMember {
  // Members are built in this order: the repositories need the gated store, and friends also needs
  // profiles.
  std::shared_ptr<GatedDocumentStore> documents;
  std::shared_ptr<FirestoreCommunityProfileRepository> profiles;
  std::shared_ptr<FirestoreFriendsRepository> friends;
  std::shared_ptr<FirestoreDataShareRepository> shares;

  // Shares the member's sign-in and cloud, so a failure armed on the member's cloud also hits
  // calls that come through the gate. The session store is the member's own and is not gated.
  explicit GatedMember(testing::CommunityMember& member)
      : documents(std::make_shared<GatedDocumentStore>(member.documents)),
        profiles(std::make_shared<FirestoreCommunityProfileRepository>(documents, member.auth)),
        friends(std::make_shared<FirestoreFriendsRepository>(documents, member.auth, profiles)),
        shares(std::make_shared<FirestoreDataShareRepository>(documents, member.auth, member.sessions)) {}

  std::unique_ptr<FriendsViewModel> friendsViewModel(const std::string& uid) {
    return std::make_unique<FriendsViewModel>(shares, friends, uid, profiles);
  }
};

class CommunityViewModelsTest : public testing::ThreeMembersTest {
 protected:
  // Carol gets no profile here; the tests on saving and on the page start from her having none.
  void SetUp() override {
    await(alice.profiles->saveProfile("Alice", "Alice_Fast", true, true));
    await(bob.profiles->saveProfile("Bob", "bob_racer", true, true));
  }

  // Two crossed requests make an accepted friendship: the first leaves it pending, and the second,
  // from the other side, accepts it.
  void befriend(testing::CommunityMember& from, testing::CommunityMember& to) {
    await(from.friends->sendRequest(to.uid));
    await(to.friends->sendRequest(from.uid));
  }

  std::unique_ptr<FriendsViewModel> friendsOf(testing::CommunityMember& member) {
    return std::make_unique<FriendsViewModel>(member.shares, member.friends, member.uid, member.profiles);
  }

  // The assertion returns from this helper alone. After a timeout the test is marked as failed,
  // but the caller still goes on.
  static void waitLoaded(const FriendsViewModel& vm) {
    ASSERT_TRUE(runLoopUntil([&] { return vm.friendsLoaded() && vm.sharesLoaded(); }));
  }

  // Tells three states apart: nullopt for no share document, false for a share that was switched
  // off, true for an active one. Alice's share with Bob has the id alice__bob.
  std::optional<bool> shareActive(const std::string& id) {
    const auto stored = cloudOperator.read("dataShares/" + id);
    if (!stored.exists) return std::nullopt;
    return *stored.data.find("active")->asBool();
  }

  // Counts attempts, not successes: a grant whose write fails is logged too.
  int grantsLogged() {
    return static_cast<int>(logging.recordsOf("community_friends", "Granting default data sharing to a new friend.").size());
  }

  quorvane::testing::ScopedAppLogging logging;
};

// The grant rule: one share per accepted friend that has none, never over a share the member turned off, and
// again after a failed grant once either watch moves.
TEST_F(CommunityViewModelsTest, DefaultSharingWritesOneShareForEachNewFriendOnly) {
  befriend(alice, bob);
  befriend(alice, carol);
  // Leaves a share document with active set to false. That document is what keeps Carol from being
  // granted; Bob has none and is.
  await(alice.shares->setSharing(false, "carol"));
  await(alice.friends->sendRequest("zed"));  // pending: no grant

  auto vm = friendsOf(alice);
  // More friends snapshots arrive while the grant is on its way.
  cloudOperator.write("friendships/alice__yan", {{"members", cloud::CloudList{"alice", "yan"}},
                                                 {"requestedBy", "yan"}, {"status", "pending"}});
  cloudOperator.write("friendships/alice__xia", {{"members", cloud::CloudList{"alice", "xia"}},
                                                 {"requestedBy", "xia"}, {"status", "pending"}});
  // The five are bob, carol, zed, yan and xia, since friends() holds pending requests too. Waiting
  // for the confirmed share as well means the grant is stored before its log records are counted.
  ASSERT_TRUE(runLoopUntil([&] { return vm->friends().size() == 5 && vm->confirmedShares().contains("bob"); }));
  EXPECT_TRUE(vm->isSharingWith("bob"));
  EXPECT_FALSE(vm->isSharingWith("carol"));
  EXPECT_FALSE(vm->isSharingWith("zed"));
  // One record, although the friends list moved again while the grant was under way.
  EXPECT_EQ(grantsLogged(), 1);
  EXPECT_EQ(shareActive("alice__bob"), true);
  EXPECT_EQ(shareActive("alice__carol"), false);
  EXPECT_EQ(shareActive("alice__zed"), std::nullopt);
  // The whole list also rules out shares for yan and xia, whose requests are pending.
  EXPECT_EQ(cloudOperator.ids("dataShares"), (std::vector<std::string>{"alice__bob", "alice__carol"}));
}

TEST_F(CommunityViewModelsTest, AFailedDefaultGrantIsTriedAgainAtTheNextUpdate) {
  befriend(alice, bob);
  // Armed after befriend() and before the view model is made, so that the transaction it hits is
  // the default grant.
  alice.cloud->failNext(kDocumentStoreClient, "transaction", cloud::cloud_code::unavailable);
  auto vm = friendsOf(alice);
  ASSERT_TRUE(runLoopUntil([&] {
    return !logging.recordsOf("community_friends", "Default data sharing grant failed").empty();
  }));
  EXPECT_FALSE(vm->isSharingWith("bob"));
  // A failed grant is taken back, so Bob counts as not granted and can be tried again.
  EXPECT_TRUE(vm->defaultGrants().empty());
  EXPECT_EQ(shareActive("alice__bob"), std::nullopt);

  // Carol's request has no bearing on Bob; it serves to move Alice's friends watch, which starts
  // the second try.
  await(carol.friends->sendRequest("alice"));  // a friends update
  ASSERT_TRUE(runLoopUntil([&] { return vm->confirmedShares().contains("bob"); }));
  EXPECT_EQ(shareActive("alice__bob"), true);
  // One record for the failed try and one for the second. Carol's request is pending and adds
  // none.
  EXPECT_EQ(grantsLogged(), 2);
}

TEST_F(CommunityViewModelsTest, AddingByHandle) {
  befriend(alice, carol);
  await(carol.profiles->saveProfile("Carol", "carol_c", true, true));
  struct Case {
    const char* typed;
    AddFriendOutcome outcome;
  };
  // A leading @ and the case of letters don't matter: @BOB_Racer finds bob_racer. An entry that
  // cannot be a handle is reported as not found, not as an error.
  const Case cases[] = {
      {"@BOB_Racer", AddFriendOutcome::sent},
      {"nobody_here", AddFriendOutcome::notFound},
      {"no/slash", AddFriendOutcome::notFound},
      {"@alice_fast", AddFriendOutcome::self},
      {"carol_c", AddFriendOutcome::sent},  // already friends: nothing changes
  };
  GatedMember gated(alice);
  auto vm = gated.friendsViewModel("alice");
  waitLoaded(*vm);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(await(vm->addByHandle(c.typed)), c.outcome);
    EXPECT_FALSE(vm->isSending());
  }
  // The five entries created one document, Bob's; alice__carol comes from befriend().
  EXPECT_EQ(cloudOperator.ids("friendships"), (std::vector<std::string>{"alice__bob", "alice__carol"}));
  // Adding a friend again reports sent, yet must not turn the accepted friendship back into a
  // pending one.
  EXPECT_EQ(*cloudOperator.read("friendships/alice__carol").data.find("status")->asString(), "accepted");
  EXPECT_EQ(*cloudOperator.read("friendships/alice__bob").data.find("requestedBy")->asString(), "alice");

  // One add or befriend at a time.
  gated.documents->close();
  // The task starts running when it is called, so it has set the sending flag and stands at the
  // gate before anything awaits it.
  auto first = vm->addByHandle("bob_racer");
  ASSERT_TRUE(vm->isSending());
  // Must return without touching the store; otherwise it would wait at the closed gate, which
  // opens only further down. A refused add reports error, while befriend has an outcome of its own
  // for this.
  EXPECT_EQ(await(vm->addByHandle("carol_c")), AddFriendOutcome::error);
  EXPECT_EQ(await(vm->befriend("carol")), BefriendOutcome::busy);
  gated.documents->open();
  // Alice's request to Bob is already pending from the loop above, and asking again still counts
  // as sent.
  EXPECT_EQ(await(std::move(first)), AddFriendOutcome::sent);

  // The handle lookup is a get. When it fails the outcome is error, not notFound, because a failed
  // read says nothing about whether the handle exists.
  alice.cloud->failNext(kDocumentStoreClient, "get", cloud::cloud_code::unavailable);
  EXPECT_EQ(await(vm->addByHandle("bob_racer")), AddFriendOutcome::error);
  EXPECT_FALSE(vm->isSending());
}

TEST_F(CommunityViewModelsTest, BefriendingAndRelationships) {
  await(carol.friends->sendRequest("alice"));
  // A status that is neither pending nor accepted. Wes must come out as unavailable, not as none,
  // even though he is no friend.
  cloudOperator.write("friendships/alice__wes", {{"members", cloud::CloudList{"alice", "wes"}},
                                                 {"requestedBy", "wes"}, {"status", "blocked"}});
  auto vm = friendsOf(alice);
  waitLoaded(*vm);
  struct Case {
    const char* uid;
    FriendRelationship relationship;
  };
  // The empty uid and the member's own are unavailable as well. Carol's request is seen from the
  // receiving side, and Bob has no friendship document at all.
  for (const auto& c : {Case{"", FriendRelationship::unavailable}, Case{"alice", FriendRelationship::unavailable},
                        Case{"wes", FriendRelationship::unavailable}, Case{"carol", FriendRelationship::requestReceived},
                        Case{"bob", FriendRelationship::none}}) {
    EXPECT_EQ(vm->relationshipWith(c.uid), c.relationship) << c.uid;
  }
  // The same call gives different outcomes: Carol had already asked, so it accepts; Bob had not,
  // so it sends a request; a request to oneself fails.
  EXPECT_EQ(await(vm->befriend("carol")), BefriendOutcome::accepted);
  EXPECT_EQ(await(vm->befriend("bob")), BefriendOutcome::requestSent);
  EXPECT_EQ(await(vm->befriend("alice")), BefriendOutcome::failed);
  // The outcomes are known when the calls end, but relationshipWith may change only with a later
  // friends snapshot, hence the wait.
  ASSERT_TRUE(runLoopUntil([&] {
    return vm->relationshipWith("carol") == FriendRelationship::friends &&
           vm->relationshipWith("bob") == FriendRelationship::requestSent;
  }));
}

TEST_F(CommunityViewModelsTest, AcceptAndRemoveHoldTheirFriendshipPendingOnceAtATime) {
  await(bob.friends->sendRequest("alice"));
  await(carol.friends->sendRequest("alice"));
  GatedMember gated(alice);
  auto vm = gated.friendsViewModel("alice");
  waitLoaded(*vm);
  ASSERT_EQ(vm->incomingRequests().size(), 2u);
  EXPECT_TRUE(vm->acceptedFriends().empty());

  gated.documents->close();
  auto accepting = vm->accept("alice__bob");
  EXPECT_TRUE(vm->isFriendshipPending("alice__bob"));
  // With the gate closed, a task can be ready only if it skipped the store, so this shows that the
  // second accept was dropped.
  auto again = vm->accept("alice__bob");  // returns at once
  EXPECT_TRUE(again.isReady());
  // Pending is kept per friendship: Carol's request can be declined while Bob's is still being
  // accepted. Declining is the same call as removing a friend.
  auto declining = vm->remove("alice__carol");
  EXPECT_TRUE(vm->isFriendshipPending("alice__carol"));
  gated.documents->open();
  await(std::move(accepting));
  await(std::move(declining));
  EXPECT_FALSE(vm->isFriendshipPending("alice__bob"));
  EXPECT_FALSE(vm->isFriendshipPending("alice__carol"));
  EXPECT_EQ(vm->mutationFailure(), std::nullopt);
  ASSERT_TRUE(runLoopUntil([&] { return vm->acceptedFriends().size() == 1 && vm->incomingRequests().empty(); }));
  EXPECT_EQ(vm->acceptedFriends()[0].friendship.otherMember("alice"), "bob");
  // Declining deletes the document instead of marking it, so Carol could ask again from scratch.
  EXPECT_EQ(cloudOperator.ids("friendships"), std::vector<std::string>{"alice__bob"});

  // A refused removal keeps the friend and says which action failed; the next action clears it.
  alice.cloud->failNext(kDocumentStoreClient, "commit", cloud::cloud_code::permissionDenied);
  await(vm->remove("alice__bob"));
  EXPECT_EQ(vm->mutationFailure(), FriendsMutationFailure::remove);
  EXPECT_FALSE(vm->isFriendshipPending("alice__bob"));
  EXPECT_EQ(cloudOperator.ids("friendships"), std::vector<std::string>{"alice__bob"});
  // An armed failure covers a single call, so it is armed again here. Accepting a friendship that
  // is already accepted still commits, which is how this call reaches the failure.
  alice.cloud->failNext(kDocumentStoreClient, "commit", cloud::cloud_code::permissionDenied);
  await(vm->accept("alice__bob"));
  EXPECT_EQ(vm->mutationFailure(), FriendsMutationFailure::accept);
  vm->clearMutationFailure();
  EXPECT_EQ(vm->mutationFailure(), std::nullopt);
}

TEST_F(CommunityViewModelsTest, ARefusedSharingChangeRollsBackToWhatTheStoreSaid) {
  befriend(alice, bob);
  // Written before the view model exists, so the value to roll back to is true and comes from the
  // store.
  await(alice.shares->setSharing(true, "bob"));
  befriend(alice, carol);
  GatedMember gated(alice);
  auto vm = gated.friendsViewModel("alice");
  // The second entry is Carol's default grant. It must be finished before the failure is armed, or
  // the grant's transaction would use it up instead of the change below.
  ASSERT_TRUE(runLoopUntil([&] { return vm->confirmedShares().size() == 2; }));

  alice.cloud->failNext(kDocumentStoreClient, "transaction", cloud::cloud_code::permissionDenied);
  gated.documents->close();
  auto switching = vm->setSharing("bob", false);
  EXPECT_FALSE(vm->isSharingWith("bob"));  // at once, before the store answers
  EXPECT_TRUE(vm->isSharingPending("bob"));
  EXPECT_TRUE(vm->setSharing("bob", true).isReady());  // one change per friend at a time
  gated.documents->open();
  await(std::move(switching));
  // Back to the confirmed true, not merely to the opposite of what was asked.
  EXPECT_TRUE(vm->isSharingWith("bob"));
  EXPECT_FALSE(vm->isSharingPending("bob"));
  EXPECT_EQ(vm->mutationFailure(), FriendsMutationFailure::sharing);
  EXPECT_EQ(shareActive("alice__bob"), true);

  // Without a confirmed entry the switch falls back to the default grant.
  vm->clearMutationFailure();
  alice.cloud->failNext(kDocumentStoreClient, "transaction", cloud::cloud_code::permissionDenied);
  // Nadia is no friend of Alice and has neither a share nor a default grant. The rollback
  // therefore removes her entry altogether instead of leaving one set to false.
  await(vm->setSharing("nadia", true));
  EXPECT_FALSE(vm->shares().contains("nadia"));
  EXPECT_FALSE(vm->isSharingWith("nadia"));
  EXPECT_EQ(vm->mutationFailure(), FriendsMutationFailure::sharing);

  await(vm->setSharing("bob", false));
  // at() relies on Bob's entry staying in the map: switching off keeps the share document and sets
  // active to false.
  ASSERT_TRUE(runLoopUntil([&] { return !vm->confirmedShares().at("bob"); }));
  EXPECT_EQ(shareActive("alice__bob"), false);
}

TEST_F(CommunityViewModelsTest, NothingNotifiesAfterDispose) {
  befriend(alice, bob);
  auto vm = friendsOf(alice);
  // Waits for the default grant to finish, so that its own notifications come before the spy is
  // connected.
  ASSERT_TRUE(runLoopUntil([&] { return vm->confirmedShares().contains("bob"); }));
  QSignalSpy spy(vm.get(), &FriendsViewModel::changed);
  vm->dispose();
  // Moves the friends watch; the next two lines try a sharing change and an add, so a snapshot and
  // two actions all get a chance to notify.
  await(carol.friends->sendRequest("alice"));
  await(vm->setSharing("bob", false));
  await(vm->addByHandle("bob_racer"));
  // Lets queued deliveries run, so that a late notification would still be counted.
  quorvane::testing::drainEvents();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(shareActive("alice__bob"), false);  // the action itself still ran

  CommunityProfileViewModel profile(alice.profiles);
  QSignalSpy profileSpy(&profile, &CommunityProfileViewModel::changed);
  profile.dispose();
  await(profile.checkHandle("someone_new"));
  EXPECT_EQ(profileSpy.count(), 0);
  // The result is still recorded after dispose; just the signal is held back.
  EXPECT_EQ(profile.handleStatus(), HandleStatus::available);
}

TEST_F(CommunityViewModelsTest, TheUsernameCheckReadsOnlyForAValidHandle) {
  struct Case {
    std::string typed;
    HandleStatus status;
    bool reads;
  };
  // Blank input is unknown, while a lone @ is already invalid. Twenty characters pass and 21 do
  // not. The member's own handle counts as available, so the profile can be saved again without
  // changing it.
  const Case cases[] = {
      {"", HandleStatus::unknown, false},
      {"   ", HandleStatus::unknown, false},
      {"@", HandleStatus::invalid, false},
      {"ab", HandleStatus::invalid, false},
      {"no/slash", HandleStatus::invalid, false},
      {"with space", HandleStatus::invalid, false},
      {std::string(21, 'a'), HandleStatus::invalid, false},
      {std::string(20, 'a'), HandleStatus::available, true},
      {"@BOB_racer", HandleStatus::taken, true},
      {"@Alice_Fast", HandleStatus::available, true},  // the member's own
  };
  CommunityProfileViewModel vm(alice.profiles);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The count runs on through the test and may include reads from SetUp, so each case is
    // measured against its own starting value.
    const int before = alice.reads();
    await(vm.checkHandle(c.typed));
    EXPECT_EQ(vm.handleStatus(), c.status);
    EXPECT_EQ(alice.reads() > before, c.reads);
  }
  // The last case left the status at available. A failed read must replace that with unknown, or
  // the handle would look free without having been checked.
  alice.cloud->failNext(kDocumentStoreClient, "get", cloud::cloud_code::unavailable);
  await(vm.checkHandle("fresh_one"));
  EXPECT_EQ(vm.handleStatus(), HandleStatus::unknown);
}

TEST_F(CommunityViewModelsTest, SavingTheProfileAndItsOptIns) {
  CommunityProfileViewModel vm(carol.profiles);
  // Bob holds the handle: the field says so, and it is not a save failure.
  EXPECT_EQ(await(vm.save("Carol", "Bob_Racer", true, true)), std::nullopt);
  EXPECT_EQ(vm.handleStatus(), HandleStatus::taken);
  EXPECT_FALSE(vm.saveFailed());
  // A taken handle stops the save before any profile is written.
  EXPECT_FALSE(cloudOperator.read("profiles/carol").exists);

  // The handle is stored without the @ and in lower case, and that stored form is what the result
  // carries.
  const auto saved = await(vm.save(" Carol ", "@Carol_C", false, true));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->handle, "carol_c");
  EXPECT_FALSE(vm.isSaving());

  // Nothing to write is a success without a write; a failed first write skips the second.
  QSignalSpy spy(&vm, &CommunityProfileViewModel::changed);
  EXPECT_TRUE(await(vm.saveOptIns(std::nullopt, std::nullopt)));
  EXPECT_EQ(spy.count(), 0);
  carol.cloud->failNext(kDocumentStoreClient, "commit", cloud::cloud_code::unavailable);
  EXPECT_FALSE(await(vm.saveOptIns(true, false)));
  EXPECT_TRUE(vm.saveFailed());
  // Both values are still those of the save above. Had the second write gone ahead after the
  // failed first one, activityFeedOptIn would be false here, since the armed failure covers one
  // commit.
  auto stored = cloudOperator.read("profiles/carol").data;
  EXPECT_EQ(*stored.find("leaderboardOptIn")->asBool(), false);
  EXPECT_EQ(*stored.find("activityFeedOptIn")->asBool(), true);
  EXPECT_TRUE(await(vm.saveOptIns(true, false)));
  EXPECT_FALSE(vm.saveFailed());
  stored = cloudOperator.read("profiles/carol").data;
  EXPECT_EQ(*stored.find("leaderboardOptIn")->asBool(), true);
  EXPECT_EQ(*stored.find("activityFeedOptIn")->asBool(), false);

  // With nobody signed in, the result is nullopt as for a taken handle, but this time saveFailed
  // is set; callers tell the two apart by that flag.
  carol.signOut();
  EXPECT_EQ(await(vm.save("Carol", "carol_two", true, true)), std::nullopt);
  EXPECT_TRUE(vm.saveFailed());
}

TEST_F(CommunityViewModelsTest, ThePageFollowsTheSignedInMemberAndTheirProfile) {
  // A separate sign-in that starts out empty and is moved by the test, while Carol's cloud
  // connection stays signed in throughout.
  auto auth = std::make_shared<quorvane::testing::FakeAuthRepository>();
  auto profiles = std::make_shared<FirestoreCommunityProfileRepository>(carol.documents, auth);
  CommunityViewModel vm(auth, profiles);
  EXPECT_FALSE(vm.isSignedIn());
  EXPECT_FALSE(vm.isLoading());
  EXPECT_FALSE(vm.profile());

  // A session that is not usable shows set-up, without a watch.
  account::AuthSession unusable;
  // With a uid alone the session is not usable: myUid follows it, but isSignedIn stays false and
  // no load starts.
  unusable.uid = "carol";
  auth->setSession(unusable);
  EXPECT_FALSE(vm.isSignedIn());
  EXPECT_EQ(vm.myUid(), "carol");
  EXPECT_FALSE(vm.isLoading());

  auth->setSession(quorvane::testing::linkedMember("carol"));
  EXPECT_TRUE(vm.isLoading());
  // Loading ends with the first answer of the watch, even when that answer is that no profile
  // exists.
  ASSERT_TRUE(runLoopUntil([&] { return !vm.isLoading(); }));
  EXPECT_FALSE(vm.profile()) << "carol has no profile yet";
  // Saved through Carol's other repository, so the page can learn of it only through its watch.
  await(carol.profiles->saveProfile("Carol", "carol_c", true, true));
  ASSERT_TRUE(runLoopUntil([&] { return vm.profile().has_value(); }));
  EXPECT_EQ(vm.profile()->displayName, "Carol");

  // "Try again" shows loading until the read ends.
  std::vector<bool> loadingSeen;
  // Loading is sampled inside the signal, because it is false again by the time the retry has been
  // awaited.
  auto watching = QObject::connect(&vm, &CommunityViewModel::changed, [&] { loadingSeen.push_back(vm.isLoading()); });
  await(vm.retryProfileLoad());
  // The lambda writes to a local vector that is destroyed before the view model, so it must not
  // stay connected.
  QObject::disconnect(watching);
  EXPECT_EQ(loadingSeen.front(), true);
  EXPECT_EQ(loadingSeen.back(), false);
  EXPECT_TRUE(vm.profile().has_value());
  EXPECT_FALSE(vm.isLoading());

  auth->signOutNow();
  EXPECT_FALSE(vm.profile());
  QSignalSpy spy(&vm, &CommunityViewModel::changed);
  vm.dispose();
  // A usable session would start a load if the view model were still listening.
  auth->setSession(quorvane::testing::linkedMember("carol"));
  quorvane::testing::drainEvents();
  EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace quorvane::community
