/*
 * Covers the snapshot of sector times and the two judgements drawn from it. The snapshot brings
 * its lists to the sector count, drops all-time values unless the history is complete, and
 * converts to and from JSON. Final statuses compare each lap with the whole session, while causal
 * contexts compare it only with laps that ended earlier. Both read lap types and durations from
 * the session summary and sector times from the snapshot, matching them by lap number.
 */
#include "core/features/session_video/domain/session_video_sector_timing.h"

#include <gtest/gtest.h>

#include "tests/support/session_lap.h"

namespace quorvane::session_video {
namespace {

using S = SessionVideoSectorStatus;

TEST(SessionVideoSectorTimingSnapshot, NormalisesListsAndKeepsAllTimeValuesOnlyWithACompleteHistory) {
  // With two sectors, lap 1's third time is cut and lap 2's missing one is filled with null. The
  // all-time values are passed in here but must not come back out, because the last argument marks
  // the history as incomplete.
  const SessionVideoSectorTimingSnapshot partial(2, {{1, {10, 20, 30}}, {2, {15}}}, {10}, {}, SectorMicrosList{5, 6},
                                                 SectorMicrosList{7, 8}, 90000, false);
  EXPECT_EQ(*partial.durationsForLap(1), (SectorMicrosList{10, 20}));
  EXPECT_EQ(*partial.durationsForLap(2), (SectorMicrosList{15, std::nullopt}));
  // An unknown lap gives a null pointer, so callers can tell it from a lap whose sectors are all
  // untimed.
  EXPECT_EQ(partial.durationsForLap(3), nullptr);
  EXPECT_EQ(partial.optimal(), (SectorMicrosList(2, std::nullopt)));
  EXPECT_EQ(partial.allTimeSectorBest(), (SectorMicrosList(2, std::nullopt)));
  EXPECT_FALSE(partial.allTimeBestLapDurationMs());

  const SessionVideoSectorTimingSnapshot complete(2, {}, {}, {}, SectorMicrosList{5, 6}, SectorMicrosList{7, 8}, 0, true);
  EXPECT_EQ(complete.allTimeSectorBest(), (SectorMicrosList{7, 8}));
  EXPECT_FALSE(complete.allTimeBestLapDurationMs());  // 0 ms is no lap time
}

TEST(SessionVideoSectorFinalStatuses, JudgeEveryLapAgainstTheWholeSession) {
  SessionRecordingSummary session;
  session.laps = {testing::sessionLap(1, 0, 90000, SessionLapType::out), testing::sessionLap(2, 90000, 80000),
                  testing::sessionLap(3, 170000, 81000)};
  // Times are in microseconds. The out lap's 1 s and 2 s are far quicker than the rest, so letting
  // it count would leave laps 2 and 3 off target everywhere.
  const std::map<std::int64_t, SectorMicrosList> laps{
      {1, {1'000'000, 2'000'000}}, {2, {40'000'000, 40'000'000}}, {3, {40'000'000, 41'000'000}}};
  // Equal first sectors: both session bests; the out lap is off target everywhere.
  const SessionVideoSectorTimingSnapshot incomplete(2, laps, {}, {});
  auto statuses = buildSessionVideoSectorFinalStatuses(session, incomplete);
  EXPECT_EQ(statuses[1], (std::vector<S>{S::offTarget, S::offTarget}));
  EXPECT_EQ(statuses[2], (std::vector<S>{S::sessionBest, S::sessionBest}));
  EXPECT_EQ(statuses[3], (std::vector<S>{S::sessionBest, S::offTarget}));
  // A complete history without all-time sector bests: the session's bests are all-time bests.
  const SessionVideoSectorTimingSnapshot complete(2, laps, {}, {}, std::nullopt, std::nullopt, std::nullopt, true);
  statuses = buildSessionVideoSectorFinalStatuses(session, complete);
  EXPECT_EQ(statuses[2], (std::vector<S>{S::allTimeBest, S::allTimeBest}));
  EXPECT_EQ(statuses[3], (std::vector<S>{S::allTimeBest, S::offTarget}));
  // With no sectors there is nothing to judge, so the map is empty even though the session has
  // laps.
  EXPECT_TRUE(buildSessionVideoSectorFinalStatuses(session, SessionVideoSectorTimingSnapshot(0, laps, {}, {})).empty());
}

TEST(SessionVideoSectorTimingSnapshot, JsonKeepsKeyOrderAndWritesAllTimeKeysOnlyWhenSet) {
  // Lap numbers 3 and 12 show that the keys follow numeric order; sorted as text, "12" would come
  // before "3".
  const SessionVideoSectorTimingSnapshot plain(2, {{3, {10, std::nullopt}}, {12, {11, 12}}}, {10, 12}, {10, 12});
  EXPECT_EQ(plain.toJson().dump(),
            R"({"sectorCount":2,"laps":{"3":[10,null],"12":[11,12]},"sessionBest":[10,12],"optimal":[10,12],)"
            R"("allTimeHistoryComplete":false})");
  EXPECT_EQ(SessionVideoSectorTimingSnapshot::fromJson(plain.toJson()), plain);

  const SessionVideoSectorTimingSnapshot full(2, {{1, {10, 20}}}, {10, 20}, {10, 20}, SectorMicrosList{9, 19},
                                              SectorMicrosList{8, std::nullopt}, 95000, true);
  const auto json = full.toJson();
  // The keys are gathered in iteration order, so this also fails if the JSON type stops keeping
  // insertion order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"sectorCount", "laps", "sessionBest", "optimal", "allTimeHistoryComplete",
                                            "allTimeBest", "allTimeBestLapDurationMs", "allTimeSectorBest"}));
  EXPECT_EQ(SessionVideoSectorTimingSnapshot::fromJson(json), full);

  // Adding the references marks the history complete and sets only the sector bests. allTimeBest
  // then still reads as a list of nulls, but its key is not written, so unset and all null stay
  // distinct in the JSON.
  const auto withReferences = plain.withAllTimeReferences({7, 8});
  EXPECT_TRUE(withReferences.allTimeHistoryComplete());
  EXPECT_EQ(withReferences.allTimeSectorBest(), (SectorMicrosList{7, 8}));
  EXPECT_EQ(withReferences.allTimeBest(), (SectorMicrosList(2, std::nullopt)));
  EXPECT_EQ(withReferences.laps(), plain.laps());
  EXPECT_FALSE(withReferences.toJson().contains("allTimeBest"));
}

TEST(SessionVideoSectorTimingSnapshot, FromJsonIsLenient) {
  // Without a usable sector count the whole read gives nothing: zero, a value that is not an
  // object and a count given as text are all refused.
  EXPECT_FALSE(SessionVideoSectorTimingSnapshot::fromJson(Json::parse(R"({"sectorCount":0})")));
  EXPECT_FALSE(SessionVideoSectorTimingSnapshot::fromJson(Json::parse(R"([1,2])")));
  EXPECT_FALSE(SessionVideoSectorTimingSnapshot::fromJson(Json::parse(R"({"sectorCount":"2"})")));

  // Past the sector count, bad parts are dropped one by one. 2.7 becomes 2 sectors, the key "7x"
  // is skipped as it is not a whole number, lap 4 is cut to two times and lap 5 is filled up. In
  // lap 6 the text "12" becomes null while 13.9 becomes 13, and the object given for sessionBest
  // reads as a list of nulls.
  const auto read = SessionVideoSectorTimingSnapshot::fromJson(Json::parse(
      R"({"sectorCount":2.7,"laps":{"7x":[1,2],"4":[1,2,3],"5":[9],"6":["12",13.9]},"sessionBest":{},)"
      R"("allTimeSectorBest":[5,6],"allTimeBestLapDurationMs":90000})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sectorCount(), 2);
  EXPECT_EQ(read->laps().size(), 3u);
  EXPECT_EQ(*read->durationsForLap(4), (SectorMicrosList{1, 2}));
  EXPECT_EQ(*read->durationsForLap(5), (SectorMicrosList{9, std::nullopt}));
  EXPECT_EQ(*read->durationsForLap(6), (SectorMicrosList{std::nullopt, 13}));
  EXPECT_EQ(read->sessionBest(), (SectorMicrosList(2, std::nullopt)));
  // Without "allTimeHistoryComplete" the all-time values are dropped and not written back.
  EXPECT_EQ(read->allTimeSectorBest(), (SectorMicrosList(2, std::nullopt)));
  EXPECT_FALSE(read->allTimeBestLapDurationMs());
  EXPECT_FALSE(read->toJson().contains("allTimeSectorBest"));

  // The history is complete here, so it is the 0 ms value itself that is refused.
  const auto zeroLap = SessionVideoSectorTimingSnapshot::fromJson(
      Json::parse(R"({"sectorCount":1,"allTimeHistoryComplete":true,"allTimeBestLapDurationMs":0})"));
  ASSERT_TRUE(zeroLap);
  EXPECT_FALSE(zeroLap->allTimeBestLapDurationMs());
}

TEST(SessionVideoSectorCausalContexts, JudgeEachLapOnlyAgainstLapsThatEndedBeforeIt) {
  SessionRecordingSummary session;
  auto missed = testing::sessionLap(3, 170000, 70000);
  missed.missedSectorIndexes = std::vector<std::int64_t>{1};
  // Number 4 appears twice. The second entry lasts only 60000 ms but ends at 460000, after lap 5's
  // end at 404000, so lap 5 must not use it as its reference.
  session.laps = {testing::sessionLap(1, 0, 90000, SessionLapType::out), testing::sessionLap(2, 90000, 80000),
                  missed, testing::sessionLap(4, 240000, 79000), testing::sessionLap(4, 400000, 60000),
                  testing::sessionLap(5, 319000, 85000)};
  const std::map<std::int64_t, SectorMicrosList> laps{{1, {1'000'000, 2'000'000}},
                                                      {2, {40'000'000, 40'000'000}},
                                                      {3, {35'000'000, std::nullopt}},
                                                      {4, {38'000'000, 41'000'000}},
                                                      {5, {36'000'000, 39'000'000}}};
  const SectorMicrosList none(2, std::nullopt);

  const SessionVideoSectorTimingSnapshot incomplete(2, laps, {}, {});
  auto contexts = buildSessionVideoSectorCausalContexts(session, incomplete);
  // Six laps share five numbers, so the repeated 4 adds no context of its own.
  ASSERT_EQ(contexts.size(), 5u);
  // The out lap is off target; the first timed lap has nothing to beat.
  EXPECT_EQ(contexts[1], (SessionVideoSectorCausalContext{{S::offTarget, S::offTarget}, none}));
  EXPECT_EQ(contexts[2], (SessionVideoSectorCausalContext{{S::sessionBest, S::sessionBest}, none}));
  // Lap 3 missed a sector: it still sets the earlier best of sector one but is never the reference.
  EXPECT_EQ(contexts[4], (SessionVideoSectorCausalContext{{S::offTarget, S::offTarget}, laps.at(2)}));
  // The first lap of a number is the one judged; lap 5 sees laps 2, 3 and 4 (reference lap 4, the fastest clean).
  EXPECT_EQ(contexts[5], (SessionVideoSectorCausalContext{{S::offTarget, S::sessionBest}, laps.at(4)}));

  const SessionVideoSectorTimingSnapshot complete(2, laps, {}, {}, std::nullopt, std::nullopt, std::nullopt, true);
  contexts = buildSessionVideoSectorCausalContexts(session, complete);
  // When the history is complete and holds no all-time sector bests, the first timed lap earns the
  // all-time status, since nothing stands before it.
  EXPECT_EQ(contexts[2].statuses, (std::vector<S>{S::allTimeBest, S::allTimeBest}));
  EXPECT_EQ(contexts[1].statuses, (std::vector<S>{S::offTarget, S::offTarget}));
  // References of 30 s and 1 microsecond are out of reach for lap 2's 40 s sectors, so it falls
  // back to session best.
  const auto referenced = buildSessionVideoSectorCausalContexts(session, complete.withAllTimeReferences({30'000'000, 1}));
  EXPECT_EQ(referenced.at(2).statuses, (std::vector<S>{S::sessionBest, S::sessionBest}));

  EXPECT_TRUE(buildSessionVideoSectorCausalContexts(session, SessionVideoSectorTimingSnapshot(0, laps, {}, {})).empty());
}

}  // namespace
}  // namespace quorvane::session_video
