/*
 * Tests how feed events are decoded, merged from several queries and handed out in pages. The
 * first part works on plain values: quality tiers, the merge with its cursors, the splitting of
 * author ids into chunks, and the decoding of one document. The second part seeds events in a
 * shared cloud and loads them through Bob's repository, passing the token of one page to the next
 * call. Throughout, a higher minute means a newer event, and newer events come first.
 */
#include "core/features/community/data/firestore_activity_feed_repository.h"

#include <gtest/gtest.h>

#include <set>

#include "core/features/community/domain/activity_feed_merge.h"
#include "tests/core/features/community/community_test_support.h"

namespace quorvane::community {
namespace {

using cloud::CloudMap;
using cloud::CloudTimestamp;
using cloud::CloudValue;
using quorvane::testing::await;

// Microseconds since the epoch. The helpers add 60'000'000 for each minute, so minute 5 lies
// 300'000'000 above this.
constexpr std::int64_t kBaseMicros = 1'780'000'000'000'000;

// Holds no lap count, lap time, sample rate or handle, so it also shows that an event decodes
// without them. Tests add or erase single fields to make the odd cases.
CloudMap eventData(const std::string& author, const std::string& session, std::int64_t minute) {
  return CloudMap{{"authorUid", author},
                  {"displayName", "Driver " + author},
                  {"sessionId", session},
                  {"trackId", "spa"},
                  {"occurredAt", CloudTimestamp{kBaseMicros + minute * 60'000'000}}};
}

// Keeps the page's order, so comparing the result checks the sorting as well as the content.
std::vector<std::string> sessionIds(const ActivityFeedPage& page) {
  std::vector<std::string> ids;
  for (const auto& event : page.events) ids.push_back(event.sessionId);
  return ids;
}

// --- the tier and the merge: plain values ---------------------------------------------------------------

TEST(GpsQualityTierTest, TruncatedRatesFallIntoTheirTiers) {
  // The rows sit on the edges: a missing, zero or negative rate is unknown, 1 to 4 is basic, and 5
  // upwards is high.
  const struct {
    std::optional<std::int64_t> rate;
    GpsQualityTier tier;
  } cases[] = {{std::nullopt, GpsQualityTier::unknown}, {0, GpsQualityTier::unknown}, {-3, GpsQualityTier::unknown},
               {1, GpsQualityTier::basic},              {4, GpsQualityTier::basic},   {5, GpsQualityTier::high},
               {25, GpsQualityTier::high}};
  for (const auto& c : cases) EXPECT_EQ(gpsQualityTierOf(c.rate), c.tier) << c.rate.value_or(-999);
}

// Without a minute the document has an id but no event, which is how the merge sees one that could
// not be decoded.
FeedChunkDocument doc(std::string id, std::optional<std::int64_t> minute) {
  FeedChunkDocument document{std::move(id), std::nullopt};
  if (minute) {
    ActivityEvent event;
    // Read from document.id, because id was moved from when the document was made.
    event.sessionId = document.id;
    event.occurredAt = DateTime::fromEpochMicroseconds(kBaseMicros + *minute * 60'000'000, true);
    document.event = event;
  }
  return document;
}

// "a" and "b" share minute 5, so the greater id comes first, even though it is in the later chunk.
// "d" at 4 then goes ahead of "c" at 3.
TEST(FeedMergeTest, OrdersNewestFirstAndEqualTimesByIdDescending) {
  const auto merge = mergeFeedChunks({{doc("a", 5), doc("c", 3)}, {doc("b", 5), doc("d", 4)}}, 20);
  std::vector<std::string> order;
  // The merge returns places, a chunk and an index within it, which are turned back into names
  // here.
  for (const auto& place : merge.page) order.push_back(place.chunk == 0 ? (place.index == 0 ? "a" : "c")
                                                                         : (place.index == 0 ? "b" : "d"));
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "d", "c"}));
  EXPECT_FALSE(merge.hasMore);
}

TEST(FeedMergeTest, CursorsMoveOverWhatThePageTookAndWhatCouldNotBeRead) {
  // advance holds, for each chunk, the index of the last document passed, or nothing if the chunk
  // was empty. hasMore is expected even when the page took everything, as long as a chunk returned
  // as many documents as the page size: 3 of 3 gives true, 1 of 5 gives false.
  const struct {
    const char* name;
    std::vector<std::vector<FeedChunkDocument>> chunks;
    std::size_t pageSize;
    std::vector<std::optional<std::size_t>> advance;
    bool hasMore;
  } cases[] = {
      // Only the two newest of chunk 0 fit: its cursor stops at the second, chunk 1's at its only event.
      {"partly placed", {{doc("a", 9), doc("b", 8), doc("c", 1)}, {doc("x", 7)}}, 3, {1, 0}, true},
      // Undecodable documents at the head are stepped over with the events placed after them.
      {"unreadable head", {{doc("u1", std::nullopt), doc("u2", std::nullopt), doc("a", 3)}}, 3, {2}, true},
      // A whole page that cannot be read still moves on, so paging never stalls on it.
      {"all unreadable", {{doc("u1", std::nullopt), doc("u2", std::nullopt)}}, 2, {1}, true},
      // An event left off the page holds the cursor before it, even with unreadable documents behind it.
      {"blocked by a later event", {{doc("a", 9), doc("b", 2), doc("u", std::nullopt)}, {doc("x", 8)}}, 2, {0, 0}, true},
      {"nothing returned", {{}, {doc("x", 1)}}, 5, {std::nullopt, 0}, false},
  };
  for (const auto& c : cases) {
    const auto merge = mergeFeedChunks(c.chunks, c.pageSize);
    EXPECT_EQ(merge.cursorAdvance, c.advance) << c.name;
    EXPECT_EQ(merge.hasMore, c.hasMore) << c.name;
  }
}

TEST(FeedMergeTest, ChunksKeepFirstOccurrencesInOrder) {
  std::vector<std::string> ids;
  for (int i = 0; i < 31; ++i) ids.push_back("m" + std::to_string(i));
  // The list now has 32 ids, 31 of them distinct. If the repeat were kept, the second chunk would
  // hold "m3" as well as "m30".
  ids.push_back("m3");
  const auto chunks = chunkDistinctIds(ids, 30);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 30u);
  EXPECT_EQ(chunks[1], (std::vector<std::string>{"m30"}));
}

// --- decoding ------------------------------------------------------------------------------------------

TEST(ActivityEventDecodeTest, RequiredFieldsSkipAndNumbersTruncate) {
  const auto base = eventData("alice", "s1", 0);
  // Both helpers change a copy, so the cases do not affect each other and base stays valid for the
  // plain decode.
  const auto with = [&](std::string key, CloudValue value) {
    CloudMap data = base;
    data.set(std::move(key), std::move(value));
    return data;
  };
  const auto without = [&](std::string_view key) {
    CloudMap data = base;
    data.erase(key);
    return data;
  };
  // A required field that is absent or of the wrong type gives no event at all. A date written as
  // text is refused too, as only a timestamp will do.
  EXPECT_FALSE(FirestoreActivityFeedRepository::decodeEvent(without("trackId")));
  EXPECT_FALSE(FirestoreActivityFeedRepository::decodeEvent(with("occurredAt", "2026-01-01T00:00:00")));
  EXPECT_FALSE(FirestoreActivityFeedRepository::decodeEvent(with("authorUid", 7)));

  const auto plain = FirestoreActivityFeedRepository::decodeEvent(base);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->lapCount, 0);
  EXPECT_EQ(plain->bestLapMs, std::nullopt);
  EXPECT_EQ(plain->id(), "alice__s1");

  EXPECT_EQ(FirestoreActivityFeedRepository::decodeEvent(with("bestLapMs", 61234.9))->bestLapMs, 61234);
  EXPECT_EQ(FirestoreActivityFeedRepository::decodeEvent(with("lapCount", 12.7))->lapCount, 12);
  // The rate is cut to a whole number before the tier is chosen, so 4.9 becomes 4 and stays basic.
  // Text such as "10" is not parsed and counts as unknown.
  const struct {
    CloudValue rate;
    GpsQualityTier tier;
  } rates[] = {{4.9, GpsQualityTier::basic}, {5, GpsQualityTier::high}, {0, GpsQualityTier::unknown},
               {-2, GpsQualityTier::unknown}, {"10", GpsQualityTier::unknown}};
  for (const auto& r : rates) {
    EXPECT_EQ(FirestoreActivityFeedRepository::decodeEvent(with("gpsNominalSampleRateHz", r.rate))->gpsQualityTier(),
              r.tier);
  }
  // Optional text fields are stricter than required ones: a wrong type throws instead of skipping
  // the event.
  for (const char* key : {"handle", "photoUrl", "trackName", "layoutId", "layoutName", "carName"}) {
    EXPECT_THROW(FirestoreActivityFeedRepository::decodeEvent(with(key, 42)), std::invalid_argument) << key;
  }
}

// --- the repository over the shared cloud ---------------------------------------------------------------

class CommunityFeedTest : public testing::ThreeMembersTest {
 protected:
  // Written by the operator, since members may not write events. The document id is author and
  // session joined by two underscores, the same as the event's id().
  void seed(const std::string& author, const std::string& session, std::int64_t minute) {
    cloudOperator.write("activityEvents/" + author + "__" + session, eventData(author, session, minute));
  }
};

TEST_F(CommunityFeedTest, AnEmptyAuthorListAsksNothing) {
  const int before = bob.queries();
  const auto page = await(bob.feed->loadFeed({}, 20));
  EXPECT_TRUE(page.events.empty());
  EXPECT_FALSE(page.hasMore);
  EXPECT_EQ(page.nextPageToken, nullptr);
  // The count is unchanged, so the empty list was answered without a query.
  EXPECT_EQ(bob.queries(), before);
}

TEST_F(CommunityFeedTest, ThirtyOneAuthorsAreAskedInTwoQueriesAndRepeatsOnce) {
  std::vector<std::string> authors;
  for (int i = 0; i < 31; ++i) {
    authors.push_back("m" + std::to_string(i));
    seed(authors.back(), "s", i);
  }
  // The repeated author must add neither a third query nor a second copy of the event. 31 distinct
  // authors split into 30 and 1.
  authors.push_back("m0");
  const int before = bob.queries();
  const auto page = await(bob.feed->loadFeed(authors, 40));
  EXPECT_EQ(bob.queries() - before, 2);
  ASSERT_EQ(page.events.size(), 31u);
  EXPECT_EQ(page.events.front().authorUid, "m30");  // the one author of the second chunk is the newest
  EXPECT_FALSE(page.hasMore);
}

TEST_F(CommunityFeedTest, PagesWalkEveryEventOnceAcrossChunks) {
  // Alice drives often, carol seldom: the first page is mostly alice's, and the next starts after it.
  for (int i = 0; i < 25; ++i) seed("alice", "a" + std::to_string(100 + i), 100 + i);
  for (int i = 0; i < 3; ++i) seed("carol", "c" + std::to_string(i), 110 + i * 10);
  std::vector<std::string> authors{"alice"};
  for (int i = 0; i < 30; ++i) authors.push_back("x" + std::to_string(i));
  authors.push_back("carol");  // in the second chunk

  std::vector<std::string> seen;
  ActivityFeedPageTokenPtr token;
  int pages = 0;
  // The first call passes a null token, which starts at the newest event. The page limit ends the
  // loop if hasMore should stay true.
  do {
    const auto page = await(bob.feed->loadFeed(authors, 20, token));
    for (const auto& event : page.events) seen.push_back(event.sessionId);
    token = page.nextPageToken;
    if (!page.hasMore) break;
  } while (++pages < 10);
  // The total and the number of distinct ids together show that no event was left out or returned
  // twice between pages.
  ASSERT_EQ(seen.size(), 28u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 28u);
  EXPECT_EQ(seen.front(), "c2");
  EXPECT_EQ(seen.back(), "a100");
}

// The ids compared are "alice__s1" and "carol__s1", so Carol comes first although Alice is named
// first in the request.
TEST_F(CommunityFeedTest, EqualTimesComeByDocumentIdDescending) {
  seed("alice", "s1", 5);
  seed("carol", "s1", 5);
  const auto page = await(bob.feed->loadFeed({"alice", "carol"}, 20));
  ASSERT_EQ(page.events.size(), 2u);
  EXPECT_EQ(page.events[0].authorUid, "carol");
  EXPECT_EQ(page.events[1].authorUid, "alice");
}

TEST_F(CommunityFeedTest, AFullPageOfUnreadableEventsDoesNotStallTheFeed) {
  for (int i = 0; i < 3; ++i) seed("alice", "old" + std::to_string(i), i);
  for (int i = 0; i < 20; ++i) {
    CloudMap broken = eventData("alice", "bad" + std::to_string(i), 100 + i);
    // displayName is required, so these twenty documents decode to nothing. At minutes 100 to 119
    // they are newer than the readable ones and fill the whole first query.
    broken.erase("displayName");
    cloudOperator.write("activityEvents/alice__bad" + std::to_string(i), broken);
  }
  const auto first = await(bob.feed->loadFeed({"alice"}, 20));
  // An empty page is not the end of the feed: callers have to go by hasMore and pass the token on.
  EXPECT_TRUE(first.events.empty());
  EXPECT_TRUE(first.hasMore);
  const auto second = await(bob.feed->loadFeed({"alice"}, 20, first.nextPageToken));
  EXPECT_EQ(sessionIds(second), (std::vector<std::string>{"old2", "old1", "old0"}));
  EXPECT_FALSE(second.hasMore);
}

TEST_F(CommunityFeedTest, AnOlderTokenWithFewerChunksStartsNewChunksFromTheNewest) {
  seed("alice", "a1", 1);
  seed("carol", "c1", 2);
  const auto first = await(bob.feed->loadFeed({"alice"}, 20));
  std::vector<std::string> authors{"alice"};
  // Alice and 29 fillers make exactly 30 ids, which puts Carol alone in a second chunk that the
  // first token has no cursor for.
  for (int i = 0; i < 29; ++i) authors.push_back("x" + std::to_string(i));
  authors.push_back("carol");
  const auto next = await(bob.feed->loadFeed(authors, 20, first.nextPageToken));
  // The new chunk starts at its newest event, while "a1" does not come back because the first
  // chunk's cursor is already past it.
  EXPECT_EQ(sessionIds(next), (std::vector<std::string>{"c1"}));
}

TEST_F(CommunityFeedTest, AHandleOfAnotherTypeFailsThePageAndAQueryFailureReachesTheCaller) {
  CloudMap odd = eventData("alice", "s1", 1);
  odd.set("handle", 12);
  cloudOperator.write("activityEvents/alice__s1", odd);
  // The wrong type is not skipped like a missing required field; the exception from decoding ends
  // the whole load.
  EXPECT_THROW(await(bob.feed->loadFeed({"alice"}, 20)), std::invalid_argument);

  // The injected failure is meant for the next query. Asking for Carol keeps Alice's odd document
  // out of it, so the error code can only come from the query.
  bob.cloud->failNext(cloud::kDocumentStoreClient, "query", cloud::cloud_code::unavailable);
  EXPECT_EQ(testing::cloudFailure(bob.feed->loadFeed({"carol"}, 20)), cloud::cloud_code::unavailable);
}

}  // namespace
}  // namespace quorvane::community
