/*
 * Runs the feed and shared-sessions view models against in-memory sources to check paging,
 * overlapping requests, failures and ordering. FakeFeed supplies the feed model's callbacks; tests
 * script its pages by call number and read its counters to prove that a request was or was not
 * made. Cursors are tokens the fake maps back to offsets in its event list, so a model advances by
 * passing on the token it was given. To overlap requests, a test calls hold(), starts them without
 * awaiting, looks at the model's state, then calls release() and awaits the tasks.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/features/community/presentation/feed_view_model.h"
#include "core/features/community/presentation/shared_view_model.h"
#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::community {
namespace {

using quorvane::testing::await;
using quorvane::testing::drainEvents;
using quorvane::testing::runLoopUntil;

// The default author cycles through friend0, friend1 and friend2, matching FakeFeed::friends:
// event 4 comes from friend1. The session id carries n, so events with different numbers stay
// distinct.
ActivityEvent eventNo(int n, const std::string& author = "") {
  ActivityEvent e;
  e.authorUid = author.empty() ? "friend" + std::to_string(n % 3) : author;
  e.displayName = "Driver " + std::to_string(n);
  e.sessionId = "s" + std::to_string(n);
  e.trackId = "track";
  e.lapCount = n;
  return e;
}

// A friends' feed of `total` events handed out in pages from a cursor. A page may be scripted to come back
// differently (empty, failing, repeating, with a stuck cursor), and any call may be held open by the test.
struct FakeFeed {
  std::vector<ActivityEvent> events;
  std::vector<std::string> friends{"friend0", "friend1", "friend2"};
  std::vector<std::string> sharers;
  std::map<std::string, SessionRecordingSummary> sessions;
  // By the number of the call (0 is the first page of a refresh).
  std::map<int, std::function<ActivityFeedPage(std::size_t offset, std::size_t size)>> scripted;
  // Call numbers that throw, counted like the keys of scripted; a failing number wins over a
  // script for the same call.
  std::set<int> failing;
  bool friendsFail = false;
  bool sessionFails = false;
  // While set, friend and feed calls wait on it; the sharer and session callbacks ignore it.
  std::shared_ptr<Completer<>> gate;
  int feedCalls = 0;
  int friendCalls = 0;
  int sessionCalls = 0;
  // Keyed by the token's address. The tokens list below keeps the tokens alive, so no address is
  // freed and reused for another offset.
  std::map<const ActivityFeedPageToken*, std::size_t> offsets;
  std::vector<ActivityFeedPageTokenPtr> tokens;

  ActivityFeedPageTokenPtr tokenAt(std::size_t offset) {
    auto token = std::make_shared<const ActivityFeedPageToken>();
    offsets[token.get()] = offset;
    tokens.push_back(token);
    return token;
  }
  void hold() { gate = std::make_shared<Completer<>>(); }
  void release() {
    // The gate is moved out before it completes, so a call made by a resumed coroutine finds no
    // gate and runs straight on.
    auto held = std::move(gate);
    gate.reset();
    if (held) held->complete();
  }

  ActivityFeedPage pageAt(std::size_t offset, std::size_t size) {
    ActivityFeedPage page;
    // Clamping the end gives a short last page: with 50 events, offset 40 and size 20 end at 50,
    // with ten events and hasMore false.
    const std::size_t end = std::min(events.size(), offset + size);
    for (std::size_t i = offset; i < end; ++i) page.events.push_back(events[i]);
    page.hasMore = end < events.size();
    // The last page carries a cursor too, so a model has to go by hasMore to know that the feed
    // has ended.
    page.nextPageToken = tokenAt(end);
    return page;
  }

  // The callbacks capture this, so the FakeFeed must stay at its address and outlive the model and
  // any pending call. In the fixture it is a member, while the models are locals of the test body.
  FeedSources sources() {
    FeedSources s;
    s.acceptedFriendUids = [this]() -> QCoro::Task<std::vector<std::string>> {
      ++friendCalls;
      if (auto held = gate) co_await held->future().wait();
      if (friendsFail) throw std::runtime_error("friends offline");
      std::vector<std::string> copy = friends;
      co_return copy;
    };
    s.loadFeed = [this](std::vector<std::string>, std::size_t size,
                        ActivityFeedPageTokenPtr token) -> QCoro::Task<ActivityFeedPage> {
      // The number is taken before the wait, so scripts and failures follow the order in which
      // calls were made, not the order in which they finish.
      const int call = feedCalls++;
      if (auto held = gate) co_await held->future().wait();
      if (failing.contains(call)) throw std::runtime_error("page failed");
      // A null token means the first page. at() throws for a token this fake never issued, so a
      // foreign cursor becomes a failed page instead of a wrong offset.
      const std::size_t offset = token ? offsets.at(token.get()) : 0;
      if (auto it = scripted.find(call); it != scripted.end()) co_return it->second(offset, size);
      co_return pageAt(offset, size);
    };
    s.loadInboundSharerUids = [this]() -> QCoro::Task<std::vector<std::string>> {
      std::vector<std::string> copy = sharers;
      co_return copy;
    };
    s.loadSharedSession = [this](std::string owner,
                                 std::string session) -> QCoro::Task<std::optional<SessionRecordingSummary>> {
      ++sessionCalls;
      if (sessionFails) throw std::runtime_error("storage offline");
      std::optional<SessionRecordingSummary> found;
      if (auto it = sessions.find(owner + "/" + session); it != sessions.end()) found = it->second;
      co_return found;
    };
    return s;
  }
};

std::vector<std::string> idsOf(const std::vector<ActivityEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e.id());
  return ids;
}

bool unique(const std::vector<ActivityEvent>& events) {
  auto ids = idsOf(events);
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

class FeedViewModelTest : public ::testing::Test {
 protected:
  void seed(int count) {
    for (int i = 0; i < count; ++i) feed.events.push_back(eventNo(i));
  }
  quorvane::testing::ScopedAppLogging logging;
  FakeFeed feed;
};

TEST_F(FeedViewModelTest, DrainStopsAtItsPageLimitAndASecondDrainGoesOn) {
  // After the first page of 20, 2,050 events remain. The first drain takes 100 pages of 20 and
  // stops with 50 left; the second takes pages of 20, 20 and 10 and completes.
  seed(20 + 2'050);
  FeedViewModel model(feed.sources());
  await(model.refresh());
  ASSERT_EQ(model.events().size(), 20u);

  EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::pageLimitReached);
  EXPECT_EQ(feed.feedCalls, 1 + 100);
  EXPECT_EQ(model.events().size(), 20u + 2'000u);
  EXPECT_TRUE(model.hasMore());
  EXPECT_FALSE(model.loadingMore());
  EXPECT_FALSE(model.paginationStalled());

  EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::complete);
  EXPECT_EQ(model.events(), feed.events);
  EXPECT_FALSE(model.hasMore());
  // Nothing left: no further request.
  const int calls = feed.feedCalls;
  EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::complete);
  EXPECT_EQ(feed.feedCalls, calls);
}

// Pages that cannot move the feed on end the drain as stalled, and paging stays off until a refresh.
TEST_F(FeedViewModelTest, DrainStallsWhenPaginationCannotAdvance) {
  struct Case {
    const char* name;
    std::function<ActivityFeedPage(FakeFeed&, std::size_t, std::size_t)> secondPage;
    std::size_t eventsAfter;
  };
  const std::vector<Case> cases = {
      {"an empty page that claims more",
       [](FakeFeed& f, std::size_t offset, std::size_t) {
         // The cursor is fresh and hasMore is set, so the lack of events alone must be recognised
         // as no progress.
         return ActivityFeedPage{{}, f.tokenAt(offset + 20), true};
       },
       20},
      {"a page handing back the cursor it was asked with",
       [](FakeFeed& f, std::size_t offset, std::size_t size) {
         auto page = f.pageAt(offset, size);
         // pageAt has just appended its own token, so the last but one is the cursor this request
         // was made with. The page's 20 events are still kept, giving 40.
         page.nextPageToken = f.tokens[f.tokens.size() - 2];
         return page;
       },
       40},
      {"a page without a cursor that claims more",
       [](FakeFeed& f, std::size_t offset, std::size_t size) {
         auto page = f.pageAt(offset, size);
         // Following this page would start over at offset 0, since loadFeed reads a null token as
         // the first page.
         page.nextPageToken = nullptr;
         return page;
       },
       40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assignment resets counters and scripts in place and keeps the object's address. The previous
    // round's model, whose callbacks point here, is already destroyed.
    feed = FakeFeed();
    seed(100);
    feed.scripted[1] = [&](std::size_t offset, std::size_t size) { return c.secondPage(feed, offset, size); };
    FeedViewModel model(feed.sources());
    await(model.refresh());
    EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::stalled);
    EXPECT_TRUE(model.paginationStalled());
    EXPECT_EQ(model.events().size(), c.eventsAfter);
    EXPECT_FALSE(model.loadingMore());

    const int calls = feed.feedCalls;
    await(model.loadMore());
    EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::stalled);
    EXPECT_EQ(feed.feedCalls, calls);

    // This refresh is call 2, so the script for call 1 no longer applies and all 100 events
    // arrive.
    await(model.refresh());
    EXPECT_FALSE(model.paginationStalled());
    EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::complete);
    EXPECT_EQ(model.events().size(), 100u);
  }
}

// The same author and session coming back on a later page (another copy of the event) is listed once,
// whether the page came by scrolling or by a drain.
TEST_F(FeedViewModelTest, RepeatedEventsAreListedOnce) {
  seed(60);
  // The copy of event 3 goes in at index 1, between new events, so checking just the first event
  // of a page would not catch it. The page grows to 21 events, 20 of them new.
  const auto repeatFirst = [&](std::size_t offset, std::size_t size) {
    auto page = feed.pageAt(offset, size);
    ActivityEvent copy = feed.events[3];
    copy.lapCount = 99;  // a newer copy of the same event
    page.events.insert(page.events.begin() + 1, copy);
    return page;
  };
  // Call 1 is the scroll and call 2 the drain's request, so both paths meet the repeat.
  feed.scripted[1] = repeatFirst;
  feed.scripted[2] = repeatFirst;
  FeedViewModel model(feed.sources());
  await(model.refresh());
  await(model.loadMore());
  EXPECT_EQ(model.events().size(), 40u);
  EXPECT_TRUE(unique(model.events()));
  // The copy listed first stays: lapCount is 3, not the 99 of the later one.
  EXPECT_EQ(model.events()[3].lapCount, 3);
  EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::complete);
  EXPECT_EQ(model.events(), feed.events);
}

TEST_F(FeedViewModelTest, OverlappingRequestsAreSettledByGeneration) {
  seed(100);
  FeedViewModel model(feed.sources());
  await(model.refresh());

  // A second refresh while one runs does nothing.
  feed.hold();
  // A QCoro task runs up to its first wait when called, so with the gate set this refresh is
  // already in progress here.
  auto first = model.refresh();
  auto second = model.refresh();
  EXPECT_EQ(feed.friendCalls, 2);
  feed.release();
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(feed.friendCalls, 2);

  // A drain while a page loads is busy.
  feed.hold();
  auto paging = model.loadMore();
  EXPECT_TRUE(model.loadingMore());
  EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::busy);
  feed.release();
  await(std::move(paging));
  EXPECT_EQ(model.events().size(), 40u);

  // A refresh during a drain wins: the drain is superseded and leaves the refresh's state alone.
  feed.hold();
  // Both wait on the same gate, the drain for its page and the refresh for the friend list. After
  // the release the drain's page must be dropped, or the final count would not be the refresh's
  // 20.
  auto draining = model.loadAllRemaining();
  auto refreshing = model.refresh();
  // Starting the refresh clears loadingMore at once, while the drain is still waiting for its
  // page.
  EXPECT_FALSE(model.loadingMore());
  EXPECT_TRUE(model.loading());
  feed.release();
  EXPECT_EQ(await(std::move(draining)), FeedPaginationDrainResult::superseded);
  await(std::move(refreshing));
  EXPECT_FALSE(model.loadingMore());
  EXPECT_FALSE(model.loading());
  EXPECT_EQ(model.events().size(), 20u);
  EXPECT_TRUE(model.hasMore());
}

TEST_F(FeedViewModelTest, FailuresKeepWhatIsShown) {
  seed(50);
  FeedViewModel model(feed.sources());
  await(model.refresh());

  // A failed next page is only logged; the same cursor is asked again.
  feed.failing = {1};
  // Call 0 was the refresh, so this request is call 1 and fails. The retry below is call 2 and
  // brings events 20 to 39.
  await(model.loadMore());
  EXPECT_FALSE(model.hasError());
  EXPECT_EQ(model.events().size(), 20u);
  await(model.loadMore());
  EXPECT_EQ(model.events().size(), 40u);

  // A failed drain page.
  feed.failing = {3};
  // Calls 0 to 2 are used up, so the drain's first request is call 3. A failure is kept apart from
  // a stall, which would switch paging off.
  EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::failed);
  EXPECT_FALSE(model.loadingMore());
  EXPECT_FALSE(model.paginationStalled());

  // A failed refresh keeps the earlier events.
  feed.friendsFail = true;
  await(model.refresh());
  EXPECT_TRUE(model.hasError());
  EXPECT_EQ(model.events().size(), 40u);
  EXPECT_EQ(logging.recordsOf("community_feed", "Feed refresh failed.").size(), 1u);
  feed.friendsFail = false;
  await(model.refresh());
  EXPECT_FALSE(model.hasError());
}

TEST_F(FeedViewModelTest, MemberWithoutFriendsAsksForNoFeed) {
  seed(10);
  feed.friends.clear();
  FeedViewModel model(feed.sources());
  await(model.refresh());
  EXPECT_EQ(feed.feedCalls, 0);
  EXPECT_TRUE(model.events().empty());
  EXPECT_FALSE(model.hasMore());
  EXPECT_EQ(await(model.loadAllRemaining()), FeedPaginationDrainResult::complete);
}

TEST_F(FeedViewModelTest, OnlySharersSessionsOpen) {
  seed(3);
  SessionRecordingSummary session;
  session.id = "s1";
  feed.sessions["friend1/s1"] = session;
  FeedViewModel model(feed.sources());
  await(model.refresh());
  // A copy, since the later refresh may replace the list. Event 1 is by friend1 with session s1,
  // matching the stored key.
  const ActivityEvent event = model.events()[1];
  ASSERT_EQ(event.authorUid, "friend1");

  EXPECT_FALSE(model.canOpenSession(event));
  EXPECT_EQ(await(model.loadSharedSession(event)), std::nullopt);
  // The refusal comes before the storage is asked, even though the session exists there.
  EXPECT_EQ(feed.sessionCalls, 0);

  feed.sharers = {"friend1"};
  await(model.refresh());
  // The wait allows for the sharers arriving after refresh() itself has finished.
  runLoopUntil([&] { return model.canOpenSession(event); });
  ASSERT_TRUE(model.canOpenSession(event));
  const auto opened = await(model.loadSharedSession(event));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->id, "s1");

  // Gone or failing: none, like a session that is not there.
  auto other = event;
  other.sessionId = "gone";
  EXPECT_EQ(await(model.loadSharedSession(other)), std::nullopt);
  feed.sessionFails = true;
  EXPECT_EQ(await(model.loadSharedSession(event)), std::nullopt);
}

TEST_F(FeedViewModelTest, DisposedModelTellsNobody) {
  seed(30);
  FeedViewModel model(feed.sources());
  QSignalSpy spy(&model, &FeedViewModel::changed);
  feed.hold();
  auto refreshing = model.refresh();
  // refresh() may already have signalled that it is loading, so the count is taken after it starts
  // and later signals alone matter.
  const int before = spy.count();
  model.dispose();
  feed.release();
  await(std::move(refreshing));
  drainEvents();
  EXPECT_EQ(spy.count(), before);
  EXPECT_TRUE(model.events().empty());
}

// --- the sharing friends

class ScriptedShares final : public session::DataShareRepository {
 public:
  std::vector<std::string> uids;
  bool fail = false;
  QCoro::Task<std::vector<std::string>> loadInboundSharerUids() override {
    // Thrown inside a coroutine, so the error is held in the task and reaches the caller when it
    // awaits.
    if (fail) throw std::runtime_error("offline");
    std::vector<std::string> copy = uids;
    co_return copy;
  }
  QCoro::Task<std::vector<SessionRecordingSummary>> loadSharedSessions(std::string) override {
    if (fail) throw std::runtime_error("offline");
    co_return std::vector<SessionRecordingSummary>{};
  }
  std::shared_ptr<session::SessionStreamSource> playbackDataSourceFor(const std::string&) override { return nullptr; }
};

TEST(SharedViewModelTest, FriendsKeepTheirOrderAndAFailedProfileLeavesTheUid) {
  quorvane::testing::ScopedAppLogging logging;
  auto shares = std::make_shared<ScriptedShares>();
  shares->uids = {"zed", "amy", "kim"};
  // Profiles answer out of order; kim's read fails.
  std::map<std::string, std::shared_ptr<Completer<std::optional<CommunityProfile>>>> reads;
  // Each read waits on its own completer, which lets the test answer in any order. The map is
  // declared before the model, so it outlives the callback that refers to it.
  SharedViewModel model(shares, [&](std::string uid) -> QCoro::Task<std::optional<CommunityProfile>> {
    auto read = std::make_shared<Completer<std::optional<CommunityProfile>>>();
    reads[uid] = read;
    co_return co_await read->future().wait();
  });
  // True even before load() is called, so a model that has not loaded yet can be told from one
  // with no sharing friends.
  EXPECT_TRUE(model.loading());
  auto loading = model.load();
  ASSERT_EQ(reads.size(), 3u);  // all asked before any answered
  CommunityProfile amy;
  amy.uid = "amy";
  amy.displayName = "Amy";
  amy.handle = "amy_r";
  amy.handleDisplay = "Amy_R";
  // Answers come as amy, kim, zed, while the list must keep the repository's zed, amy, kim. A
  // missing profile and a failed read both fall back to the uid.
  reads.at("amy")->complete(amy);
  reads.at("kim")->fail(std::make_exception_ptr(std::runtime_error("denied")));
  reads.at("zed")->complete(std::nullopt);
  await(std::move(loading));
  ASSERT_EQ(model.friends().size(), 3u);
  EXPECT_EQ(model.friends()[0].shownName(), "zed");
  EXPECT_EQ(model.friends()[1].shownName(), "Amy");
  // The line is built from handleDisplay, not from the lower-case handle.
  EXPECT_EQ(model.friends()[1].handleLine(), std::optional<std::string>("@Amy_R"));
  EXPECT_EQ(model.friends()[2].shownName(), "kim");
  EXPECT_EQ(model.friends()[2].handleLine(), std::nullopt);
  EXPECT_FALSE(model.failed());

  // A failed reload keeps the list and says it failed; a failed session list reaches the caller.
  shares->fail = true;
  await(model.load());
  EXPECT_TRUE(model.failed());
  EXPECT_FALSE(model.loading());
  EXPECT_EQ(model.friends().size(), 3u);
  EXPECT_THROW(await(model.loadSharedSessions("amy")), std::runtime_error);
  EXPECT_EQ(logging.recordsOf("community_shared", "Loading shared sessions failed: offline").size(), 1u);
}

}  // namespace
}  // namespace quorvane::community
