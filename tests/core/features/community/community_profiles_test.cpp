/*
 * Checks how community handles are normalized, how stored profile documents are decoded, and how
 * the profile repository claims, releases and caches. The repository tests give each member an app
 * of their own on one shared cloud folder and clock, so a save by one member is visible to the
 * other. An operator reads and writes documents directly, which shows what was really stored and
 * changes data behind a member's cache. Read counters prove that a call was answered without the
 * cloud.
 */
#include "core/features/community/data/firestore_community_profile_repository.h"

#include <gtest/gtest.h>

#include "core/features/community/domain/community_errors.h"
#include "core/features/community/domain/community_handle.h"
#include "tests/core/features/community/community_test_support.h"

namespace quorvane::community {
namespace {

using cloud::CloudMap;
using quorvane::testing::await;
using testing::CommunityMember;

// Surrounding blanks go first, then one leading "@"; normalize() also lowers the case, while
// displayForm() keeps it. Both return a text for invalid input too, and isValid() alone judges it.
// The length limits are 3 and 20: "ab" fails, the 20 letters up to "t" pass, and adding "u" fails.
TEST(CommunityHandleTest, TypedHandlesNormalizeAndValidate) {
  struct Case {
    const char* typed;
    const char* normalized;
    const char* display;
    bool valid;
  };
  const Case cases[] = {
      {" @Fast_Lap ", "fast_lap", "Fast_Lap", true},
      {"abc", "abc", "abc", true},
      {"ab", "ab", "ab", false},
      {"a-bc", "a-bc", "a-bc", false},
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst", true},
      {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrstu", "abcdefghijklmnopqrstu", false},
      {"@@abc", "@abc", "@abc", false},  // only one "@" goes
      {"@a/b", "a/b", "a/b", false},
      {"Zoë_99", "zoë_99", "Zoë_99", false},
      {"  @  ", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(CommunityHandle::normalize(c.typed), c.normalized);
    EXPECT_EQ(CommunityHandle::displayForm(c.typed), c.display);
    EXPECT_EQ(CommunityHandle::isValid(c.typed), c.valid);
  }
}

TEST(CommunityProfileDecodeTest, StoredDocumentsReadAsTheProfileOrNone) {
  const CloudMap base{{"uid", "u1"}, {"displayName", "Ann"}, {"handle", "ann"}};
  {
    const auto profile = FirestoreCommunityProfileRepository::decodeProfile(&base);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->handleDisplay, "ann");  // no handleDisplay: the handle
    EXPECT_FALSE(profile->leaderboardOptIn);
  }
  // An opt-in must be a real boolean. The text "true" is not converted and reads as not opted in.
  CloudMap stringFlag = base;
  stringFlag.set("leaderboardOptIn", "true");
  stringFlag.set("activityFeedOptIn", true);
  const auto flags = FirestoreCommunityProfileRepository::decodeProfile(&stringFlag);
  EXPECT_FALSE(flags->leaderboardOptIn);
  EXPECT_TRUE(flags->activityFeedOptIn);

  CloudMap noName = base;
  noName.set("displayName", 7);
  EXPECT_FALSE(FirestoreCommunityProfileRepository::decodeProfile(&noName));
  EXPECT_FALSE(FirestoreCommunityProfileRepository::decodeProfile(nullptr));

  // A wrongly typed photoUrl throws, whereas a wrongly typed displayName, like a null document,
  // gives no profile. Callers have to be ready for both outcomes.
  CloudMap badPhoto = base;
  badPhoto.set("photoUrl", 3);
  EXPECT_THROW(FirestoreCommunityProfileRepository::decodeProfile(&badPhoto), std::invalid_argument);
}

class CommunityProfilesTest : public ::testing::Test {
 protected:
  // Declared first because members are initialized in declaration order and the others take its
  // folder and clock.
  testing::SharedCloud shared;
  CommunityMember alice{shared.folder, "alice", shared.clock};
  CommunityMember bob{shared.folder, "bob", shared.clock};
  testing::CloudOperator cloudOperator{shared.folder, shared.clock};
};

TEST_F(CommunityProfilesTest, ASavedProfileClaimsItsHandleForOneMemberOnly) {
  const auto saved = await(alice.profiles->saveProfile(" Ann ", " @Fast_Lap ", true, false));
  EXPECT_EQ(saved.handle, "fast_lap");
  EXPECT_EQ(saved.handleDisplay, "Fast_Lap");
  EXPECT_EQ(saved.displayName, "Ann");
  const auto stored = cloudOperator.read("profiles/alice").data;
  EXPECT_EQ(*stored.find("handle"), cloud::CloudValue("fast_lap"));
  EXPECT_EQ(*stored.find("handleDisplay"), cloud::CloudValue("Fast_Lap"));
  EXPECT_EQ(*stored.find("displayName"), cloud::CloudValue("Ann"));
  EXPECT_EQ(*cloudOperator.read("handles/fast_lap").data.find("uid"), cloud::CloudValue("alice"));

  // The ids are compared after the refused save, so a half-finished one that left a profile or a
  // second handle behind would be noticed.
  const auto handlesBefore = cloudOperator.ids("handles");
  const auto profilesBefore = cloudOperator.ids("profiles");
  try {
    await(bob.profiles->saveProfile("Bob", "fast_lap", false, false));
    ADD_FAILURE() << "the handle was given twice";
  } catch (const HandleUnavailableException& e) {
    EXPECT_EQ(e.handle(), "fast_lap");
    EXPECT_STREQ(e.what(), "HandleUnavailableException(fast_lap)");
  }
  EXPECT_EQ(cloudOperator.ids("handles"), handlesBefore);
  EXPECT_EQ(cloudOperator.ids("profiles"), profilesBefore);
  EXPECT_FALSE(await(bob.profiles->isHandleAvailable("@FAST_LAP")));
  // A handle counts as available to the member who already holds it; otherwise saving one's own
  // profile again would look like a conflict.
  EXPECT_TRUE(await(alice.profiles->isHandleAvailable("fast_lap")));
  EXPECT_TRUE(await(bob.profiles->isHandleAvailable("slow_lap")));
  EXPECT_EQ(await(bob.profiles->findByHandle("@Fast_Lap"))->uid, "alice");
}

TEST_F(CommunityProfilesTest, InvalidHandlesAreRefusedWithoutARead) {
  for (const char* handle : {"ab", "a-bc", "abcdefghijklmnopqrstu", "@a/b", "@", "   "}) {
    SCOPED_TRACE(handle);
    const int reads = bob.reads();
    EXPECT_FALSE(await(bob.profiles->isHandleAvailable(handle)));
    EXPECT_FALSE(await(bob.profiles->findByHandle(handle)));
    try {
      await(bob.profiles->saveProfile("Bob", handle, false, false));
      ADD_FAILURE() << "an invalid handle was saved";
    } catch (const CommunityArgumentError& e) {
      EXPECT_EQ(e.name(), "handle");
      EXPECT_EQ(e.message(), "Invalid Community handle");
      // The error carries the text as typed, not the normalized form: for "@a/b" the "@" is still
      // there.
      EXPECT_EQ(e.value(), handle);
    }
    EXPECT_EQ(bob.reads(), reads);
  }
  EXPECT_TRUE(cloudOperator.ids("handles").empty());
}

TEST_F(CommunityProfilesTest, SavingAgainKeepsTheClaimAndANewHandleReleasesTheOldOne) {
  await(alice.profiles->saveProfile("Ann", "first", false, false));
  const auto claimedAt = *cloudOperator.read("handles/first").data.find("claimedAt");
  const auto createdAt = *cloudOperator.read("profiles/alice").data.find("createdAt");
  // Moves the server time on, so that a claimedAt or createdAt written anew by the next save would
  // differ from the one noted above.
  shared.clock->advance(std::chrono::seconds(5));

  const auto again = await(alice.profiles->saveProfile("Ann B", "First", true, true));
  EXPECT_EQ(*cloudOperator.read("handles/first").data.find("claimedAt"), claimedAt);
  EXPECT_EQ(*cloudOperator.read("profiles/alice").data.find("createdAt"), createdAt);
  EXPECT_TRUE(again.createdAt.has_value());

  await(alice.profiles->saveProfile("Ann", "second", false, false));
  EXPECT_EQ(cloudOperator.ids("handles"), std::vector<std::string>{"second"});
  // The released handle is free for the next member.
  EXPECT_EQ(await(bob.profiles->saveProfile("Bob", "first", false, false)).handle, "first");
}

TEST_F(CommunityProfilesTest, AHandleDocumentWithoutAnOwnerCountsAsTaken) {
  // A claim with no uid. It blocks the handle for everyone, yet a search finds no member, since
  // there is no owner to follow.
  cloudOperator.write("handles/orphan", {{"claimedAt", cloud::CloudValue::serverTime()}});
  EXPECT_FALSE(await(alice.profiles->isHandleAvailable("orphan")));
  EXPECT_THROW(await(alice.profiles->saveProfile("Ann", "orphan", false, false)), HandleUnavailableException);
  EXPECT_FALSE(await(alice.profiles->findByHandle("orphan")));
}

TEST_F(CommunityProfilesTest, TheCacheServesForTenMinutesAndNeverAcrossAccounts) {
  await(bob.profiles->saveProfile("Bob", "bob_b", false, false));
  EXPECT_EQ(await(alice.profiles->loadProfile("bob"))->displayName, "Bob");
  // Changes the stored name behind alice's cache: "Bob" below can then come from the cache alone,
  // and "Robert" from a new read.
  cloudOperator.write("profiles/bob", {{"uid", "bob"}, {"displayName", "Robert"}, {"handle", "bob_b"}});
  const int reads = alice.reads();
  EXPECT_EQ(await(alice.profiles->loadProfile("bob"))->displayName, "Bob");
  EXPECT_EQ(alice.reads(), reads);

  // Another account signs in on alice's app: nothing of the earlier one is served.
  alice.auth->setQuietly("carol");
  // The clock has not moved since the first load, so the fresh name that follows is due to the
  // change of account and not to expiry.
  alice.cloud->setSignedInUid("carol");
  EXPECT_EQ(await(alice.profiles->loadProfile("bob"))->displayName, "Robert");

  cloudOperator.write("profiles/bob", {{"uid", "bob"}, {"displayName", "Bobby"}, {"handle", "bob_b"}});
  // One second past the ten minutes (600 s), so the entry cached for carol has expired.
  shared.clock->advance(std::chrono::seconds(601));
  EXPECT_EQ(await(alice.profiles->loadProfile("bob"))->displayName, "Bobby");
}

TEST_F(CommunityProfilesTest, OptInsWriteOneFlagAndSignedOutWritesFail) {
  await(alice.profiles->saveProfile("Ann", "ann", false, false));
  await(alice.profiles->setLeaderboardOptIn(true));
  const auto stored = cloudOperator.read("profiles/alice").data;
  EXPECT_EQ(*stored.find("leaderboardOptIn"), cloud::CloudValue(true));
  EXPECT_EQ(*stored.find("activityFeedOptIn"), cloud::CloudValue(false));
  // Read with no clock advance after the write: a profile cached before the opt-in must not be
  // served here.
  EXPECT_TRUE(await(alice.profiles->loadMyProfile())->leaderboardOptIn);

  alice.signOut();
  // Signed out, reading one's own profile gives none, while the writes below throw.
  EXPECT_FALSE(await(alice.profiles->loadMyProfile()));
  EXPECT_THROW(await(alice.profiles->setActivityFeedOptIn(true)), CommunityNotSignedInException);
  EXPECT_THROW(await(alice.profiles->saveProfile("Ann", "ann", false, false)), CommunityNotSignedInException);
}

}  // namespace
}  // namespace quorvane::community
