/*
 * Checks which laps and sessions can serve as a reference for an analysed lap, from the user's own
 * library and from friends who share theirs. Plain functions choose among the laps; two coroutines
 * load the sessions and are run to their end with testing::await. Fakes stand in for the shares
 * and the profiles, so that a friend can be made to fail. Across the tests a session counts only
 * if it is on the same track and has a timed lap other than the analysed one.
 */
#include "core/features/session/presentation/reference_laps.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/features/session/data/session_stream_store.h"
#include "tests/support/fake_track_layout_catalog.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session {
namespace {

// Laps start 100 s apart and the tests use shorter durations, so the laps of a session do not
// overlap.
SessionLapSummary lap(std::int64_t number, std::int64_t durationMs, SessionLapType type = SessionLapType::timed) {
  return {.number = number, .startedAtMs = number * 100'000, .endedAtMs = number * 100'000 + durationMs,
          .durationMs = durationMs, .type = type};
}

// The day sets only the start time, which decides the order of sessions listed newest first.
SessionRecordingSummary sessionOn(std::string id, std::string track, std::vector<SessionLapSummary> laps,
                                  int day = 1) {
  SessionRecordingSummary session;
  session.id = std::move(id);
  session.trackId = std::move(track);
  session.laps = std::move(laps);
  session.startedAt = DateTime::local(2026, 5, day, 10);
  return session;
}

std::vector<std::int64_t> numbersOf(const std::vector<SessionLapSummary>& laps) {
  std::vector<std::int64_t> numbers;
  for (const auto& l : laps) numbers.push_back(l.number);
  return numbers;
}

TEST(ReferenceLapsTest, SelectableLapsAreOtherTimedLapsWithATime) {
  const auto analysed = sessionOn("s1", "t", {lap(0, 90'000, SessionLapType::out), lap(1, 80'000), lap(2, 0),
                                              lap(3, 79'000), lap(4, 85'000, SessionLapType::inLap)});
  // The analysed lap is number 1. Lap 0 is an out lap, 2 has no time and 4 is an in lap, which
  // leaves 3.
  EXPECT_EQ(numbersOf(selectableReferenceLaps(analysed, analysed, analysed.laps[1])), (std::vector<std::int64_t>{3}));
  // The same lap number in another session is selectable.
  auto other = analysed;
  other.id = "s2";
  EXPECT_EQ(numbersOf(selectableReferenceLaps(other, analysed, analysed.laps[1])),
            (std::vector<std::int64_t>{1, 3}));

  EXPECT_FALSE(fastestReferenceLap({}));
  // Laps 6 and 7 tie at 69 s, and the earlier one in the list wins.
  EXPECT_EQ(fastestReferenceLap({lap(5, 70'000), lap(6, 69'000), lap(7, 69'000)})->number, 6);
  // Lap 3 of s1 is the analysed one, so s1 offers only its 80 s lap. The same 79 s lap in s2 is
  // allowed and is faster.
  const auto best = fastestSelectableReferenceLap({analysed, other}, analysed, analysed.laps[3]);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->first.number, 3);
  EXPECT_EQ(best->second.id, "s2");
}

TEST(ReferenceLapsTest, HistoryTimeIsZeroPadded24Hour) {
  EXPECT_EQ(formatSessionHistoryTime(DateTime::local(2026, 1, 1, 9, 5)), "09:05");
  EXPECT_EQ(formatSessionHistoryTime(DateTime::local(2026, 1, 1, 21, 40)), "21:40");
}

TEST(ReferenceLapsTest, OwnSessionsOnTheLayoutNewestFirstWithTheAnalysedOneOnce) {
  testing::FakeTrackLayoutCatalog catalog;
  const auto analysed = sessionOn("s1", "t", {lap(1, 80'000), lap(2, 81'000)}, 3);
  // The analysed session is not in the library; "elsewhere" is on another track and "no-laps" has
  // only a lap without a time.
  const std::vector<SessionRecordingSummary> library = {
      sessionOn("old", "t", {lap(1, 82'000)}, 1), sessionOn("elsewhere", "u", {lap(1, 60'000)}, 2),
      sessionOn("no-laps", "t", {lap(1, 0)}, 4), sessionOn("new", "t", {lap(1, 83'000)}, 5)};
  // A coroutine lambda reads its captures through the lambda object, so that object has to live
  // until the task is done; keeping it in a local variable ensures this.
  const auto loader = [&]() -> QCoro::Task<std::vector<SessionRecordingSummary>> { co_return library; };
  const auto ids = [](const std::vector<SessionRecordingSummary>& sessions) {
    std::vector<std::string> out;
    for (const auto& s : sessions) out.push_back(s.id);
    return out;
  };
  EXPECT_EQ(ids(testing::await(loadOwnedReferenceSessions(analysed, false, analysed.laps[0], loader, catalog))),
            (std::vector<std::string>{"new", "old"}));
  // With true the analysed session is added from the argument, in its place by date: day 5, day 3,
  // day 1. It qualifies because its lap 2 can still be chosen.
  EXPECT_EQ(ids(testing::await(loadOwnedReferenceSessions(analysed, true, analysed.laps[0], loader, catalog))),
            (std::vector<std::string>{"new", "s1", "old"}));
}

// Serves shares from plain fields that a test can change between calls. A uid listed in failing
// throws, and the error reaches the caller when the task is awaited.
class FakeShares : public DataShareRepository {
 public:
  std::vector<std::string> sharers;
  std::map<std::string, std::vector<SessionRecordingSummary>> sessionsBy;
  std::set<std::string> failing;

  QCoro::Task<std::vector<std::string>> loadInboundSharerUids() override {
    std::vector<std::string> copy = sharers;
    co_return copy;
  }
  QCoro::Task<std::vector<SessionRecordingSummary>> loadSharedSessions(std::string uid) override {
    if (failing.count(uid)) throw std::runtime_error("permission denied");
    // A uid without an entry gets an empty list, which is different from a failure.
    std::vector<SessionRecordingSummary> copy = sessionsBy[uid];
    co_return copy;
  }
  std::shared_ptr<SessionStreamSource> playbackDataSourceFor(const std::string&) override { return nullptr; }
};

// The blanks around the name are deliberate: displayName() has to trim them.
class FakeProfiles : public CommunityProfileRepository {
 public:
  QCoro::Task<std::optional<CommunityProfile>> loadProfile(std::string uid) override {
    co_return CommunityProfile{"  " + uid + " name "};
  }
};

TEST(ReferenceLapsTest, FriendsLoadTogetherAndOneFailureLeavesTheOthers) {
  // Must exist before the load, because the test counts the records written while it is in scope.
  testing::ScopedAppLogging logging;
  testing::FakeTrackLayoutCatalog catalog;
  FakeProfiles profiles;
  FakeShares shares;
  const auto analysed = sessionOn("mine", "t", {lap(1, 80'000)});
  shares.sharers = {"ann", "bob", "cy"};
  shares.sessionsBy["ann"] = {sessionOn("a1", "t", {lap(1, 79'000)}), sessionOn("a2", "t", {lap(1, 75'000)}, 2)};
  // The first session has the id of the analysed one and the second is on another track, so
  // neither can be used.
  shares.sessionsBy["cy"] = {sessionOn("mine", "t", {lap(2, 70'000)}), sessionOn("c1", "u", {lap(1, 60'000)})};
  shares.failing = {"bob"};

  auto results = testing::await(loadFriendReferenceSessions(analysed, shares, "cy", analysed.laps[0], profiles,
                                                            catalog));
  // cy's only compatible session is the analysed one itself: cy gives nothing but did not fail.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].friendUid, "ann");
  EXPECT_EQ(results[0].displayName(), "ann name");
  // a2 holds the faster lap, 75 s against 79 s, and is also the newer session, so it comes first
  // in the list too.
  EXPECT_EQ(results[0].bestLapSession.id, "a2");
  EXPECT_EQ(results[0].sessions.front().id, "a2");
  const auto loaded = logging.recordsOf("desktop.lap_analysis", "Loaded compatible reference laps from friends.");
  ASSERT_EQ(loaded.size(), 1u);
  // Only bob failed, so there is one such record; cy's empty result must not be logged as a
  // failure.
  EXPECT_EQ(logging.recordsOf("desktop.lap_analysis", "Loading a friend's compatible shared sessions failed.").size(),
            1u);

  shares.sharers = {"bob", "dee"};
  // When no sharer can be read the load throws, so the caller can tell this from friends who have
  // nothing to offer.
  shares.failing = {"bob", "dee"};
  try {
    testing::await(loadFriendReferenceSessions(analysed, shares, "cy", analysed.laps[0], profiles, catalog));
    // Reached only if nothing was thrown. FAIL() ends the test at once.
    FAIL() << "expected a failure";
  } catch (const ReferenceSharersUnreadable& error) {
    EXPECT_STREQ(error.what(), "None of the 2 inbound sharers could be read.");
  }
  // Having no sharers at all is an ordinary empty result: the error needs at least one sharer that
  // failed.
  shares.sharers.clear();
  EXPECT_TRUE(testing::await(
                  loadFriendReferenceSessions(analysed, shares, "cy", analysed.laps[0], profiles, catalog))
                  .empty());
}

}  // namespace
}  // namespace quorvane::session
