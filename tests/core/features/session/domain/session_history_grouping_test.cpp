/*
 * Checks how recorded sessions are grouped by month, day and venue, and how best laps and per-car
 * records are drawn from the same session list. A fake catalogue supplies the layout for sessions
 * that store none, so the tests can tell whether such a session lands beside those that name the
 * layout outright. The best-lap index is built from a list and a catalogue. It then feeds the
 * record table, whose rows can be regrouped by track or car. The cache tests compare object
 * identity to see when results are reused or rebuilt after the list or the catalogue revision
 * changes.
 */
#include "core/features/session/domain/session_history_grouping.h"

#include <gtest/gtest.h>

#include "core/features/session/domain/session_track_records.h"
#include "core/features/session/domain/track_layout_best_laps.h"
#include "core/features/session/domain/track_layout_records_cache.h"
#include "tests/support/fake_track_layout_catalog.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;
using testing::FakeTrackLayoutCatalog;

// The best-lap flag stays false, so whatever picks one of these laps has to go by type and
// duration.
SessionLapSummary timed(std::int64_t number, std::int64_t ms) {
  return {number, 0, ms, ms, SessionLapType::timed, false, std::nullopt};
}

// The venue name is built from the track id and differs from the catalogue's name for the track.
// An expected title such as "Venue spa" therefore shows that the venue text came from the session,
// while "Grand Prix" can come only from the catalogue.
SessionRecordingSummary session(std::string id, DateTime startedAt, std::string trackId,
                                std::optional<std::string> layoutId, std::vector<SessionLapSummary> laps = {},
                                std::string carId = "car-1", std::string carName = "Car") {
  SessionRecordingSummary s;
  s.id = std::move(id);
  s.startedAt = startedAt;
  s.trackId = trackId;
  s.trackName = "Venue " + trackId;
  s.layoutId = std::move(layoutId);
  s.laps = std::move(laps);
  s.carId = std::move(carId);
  s.carName = std::move(carName);
  return s;
}

SessionRecordingListPtr listOf(std::vector<SessionRecordingSummary> sessions) {
  return std::make_shared<const SessionRecordingList>(std::move(sessions));
}

// Two entries are set up: one for the track alone, which a session without a layout id resolves
// to, and one for the exact pair. Other layouts such as "club" are left unknown to the catalogue.
std::shared_ptr<FakeTrackLayoutCatalog> spaCatalog() {
  auto catalog = std::make_shared<FakeTrackLayoutCatalog>();
  catalog->byTrack["spa"] = {"spa", "Spa", "gp", "Grand Prix"};
  catalog->exact[{"spa", "gp"}] = {"spa", "Spa", "gp", "Grand Prix"};
  return catalog;
}

TEST(SessionHistoryGrouping, CatalogueResolvedLayoutJoinsTheDayGroup) {
  const auto catalog = spaCatalog();
  // Session b stores no layout id but resolves to "gp", so it shares the 1 June group with a.
  // Session c has the same layout a day later and gets its own group, with no laps and so no best
  // lap.
  const auto sessions = listOf({session("a", DateTime::local(2024, 6, 1, 9), "spa", "gp", {timed(1, 140000)}),
                                session("b", DateTime::local(2024, 6, 1, 15), "spa", std::nullopt, {timed(1, 138000)}),
                                session("c", DateTime::local(2024, 6, 2, 9), "spa", "gp")});
  const auto months = groupSessionsByMonth(sessions, *catalog);
  ASSERT_EQ(months.size(), 1u);
  EXPECT_EQ(months[0].month, "2024-6");
  ASSERT_EQ(months[0].dayVenueGroups.size(), 2u);
  const auto& day = months[0].dayVenueGroups[0];
  // Month and day are not zero-padded in this key, and the layout part is the resolved one.
  EXPECT_EQ(day.key(), "2024-6-1-spa-gp");
  EXPECT_EQ(day.day, DateTime::local(2024, 6, 1));
  EXPECT_EQ(day.sessions.size(), 2u);
  EXPECT_EQ(day.displayName(), "Venue spa \u00B7 Grand Prix");
  EXPECT_EQ(day.bestLap()->durationMs, 138000);
  EXPECT_EQ(day.bestLap(), &day.sessions[1]->laps[0]);  // points into its session
  EXPECT_EQ(months[0].dayVenueGroups[1].key(), "2024-6-2-spa-gp");
  EXPECT_FALSE(months[0].dayVenueGroups[1].bestLap());
}

TEST(SessionHistoryGrouping, VenuesWhoseKeyTextsCollideStayApart) {
  FakeTrackLayoutCatalog catalog;
  // Joined with hyphens, "spa" plus "francorchamps-gp" reads the same as "spa-francorchamps" plus
  // "gp". Grouping has to compare the ids themselves, or all three sessions would fall into one
  // group.
  const auto sessions = listOf({session("a", DateTime::local(2024, 6, 1), "spa", "francorchamps-gp"),
                                session("b", DateTime::local(2024, 6, 1), "spa-francorchamps", "gp"),
                                session("c", DateTime::local(2024, 6, 1), "spa", "francorchamps-gp")});
  const auto months = groupSessionsByMonth(sessions, catalog);
  ASSERT_EQ(months[0].dayVenueGroups.size(), 2u);
  EXPECT_EQ(months[0].dayVenueGroups[0].sessions.size(), 2u);
  EXPECT_EQ(months[0].dayVenueGroups[0].key(), months[0].dayVenueGroups[1].key());
  // The key text alone cannot tell the two groups apart, so the lookup returns the first match in
  // list order, here the one for track "spa".
  const auto found = findDayVenueGroup(sessions, "2024-6-1-spa-francorchamps-gp", catalog);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->trackId, "spa");
  EXPECT_FALSE(findDayVenueGroup(sessions, "2024-6-2-spa-francorchamps-gp", catalog));
}

TEST(SessionHistoryGrouping, MonthsFollowTheGivenOrder) {
  FakeTrackLayoutCatalog catalog;
  const auto older = session("a", DateTime::local(2024, 5, 30), "spa", "gp");
  const auto newer = session("b", DateTime::local(2024, 7, 2), "spa", "gp");
  // The months are not sorted by the grouping. Swapping the input swaps the output, so a caller
  // who wants the newest month first must pass the list that way.
  const auto newestFirst = groupSessionsByMonth(listOf({newer, older}), catalog);
  ASSERT_EQ(newestFirst.size(), 2u);
  EXPECT_EQ(newestFirst[0].month, "2024-7");
  EXPECT_EQ(groupSessionsByMonth(listOf({older, newer}), catalog)[0].month, "2024-5");
}

TEST(SessionHistoryGrouping, CountingLapIsTheFastestTimedLap) {
  auto s = session("a", DateTime::local(2024, 6, 1), "spa", "gp",
                   {timed(1, 90000), timed(2, 88000), timed(3, 88000), timed(4, 0)});
  // An out lap of -5 ms is lower than all the others, so it would win if the lap type were not
  // checked before the time. The addresses compared below are taken after this push, which may
  // move the laps in memory.
  s.laps.push_back({0, 0, 1, -5, SessionLapType::out, false, std::nullopt});
  EXPECT_EQ(bestCountingLap(s), &s.laps[3]);  // 0 ms is the fastest possible
  s.laps[3].type = SessionLapType::inLap;
  EXPECT_EQ(bestCountingLap(s), &s.laps[1]);  // equal times keep the earlier
  s.laps = {{0, 0, 1, 50, SessionLapType::out, false, std::nullopt}};
  EXPECT_EQ(bestCountingLap(s), nullptr);
}

TEST(TrackLayoutBestLaps, BestPerLayoutKeyAndAllTimeMarks) {
  const auto catalog = spaCatalog();
  // Sessions a, b and d all count towards spa/gp, b by way of the catalogue, giving a best of
  // 94000 ms. The 0 ms lap in c belongs to "club" and must not leak into that result.
  const auto sessions = listOf({session("a", DateTime::local(2024, 6, 1), "spa", "gp", {timed(1, 95000)}),
                                session("b", DateTime::local(2024, 6, 2), "spa", std::nullopt, {timed(1, 94000)}),
                                session("c", DateTime::local(2024, 6, 2), "spa", "club", {timed(1, 0)}),
                                session("d", DateTime::local(2024, 6, 3), "spa", "gp", {timed(1, 94000)})});
  const TrackLayoutBestLaps best(*sessions, catalog);
  EXPECT_EQ(best.bestAt("spa", "gp"), milliseconds(94000));
  EXPECT_EQ(best.bestAt("spa", std::nullopt), milliseconds(94000));
  EXPECT_EQ(best.bestAt("spa", "club"), milliseconds(0));
  EXPECT_FALSE(best.bestAt("monza", std::nullopt));
  EXPECT_TRUE(best.isAllTimeBest((*sessions)[2], (*sessions)[2].laps[0]));
  EXPECT_FALSE(best.isAllTimeBest((*sessions)[0], (*sessions)[0].laps[0]));
  // This lap is in none of the sessions; session a merely supplies the layout. At 93000 ms it
  // beats the indexed 94000 ms, so the check must accept times below the best as well as equal
  // ones.
  EXPECT_TRUE(best.isAllTimeBest((*sessions)[0], timed(9, 93000)));

  // The day best equals the all-time best set in another session: still all-time best.
  const auto months = groupSessionsByMonth(sessions, *catalog);
  const auto& lastDay = months[0].dayVenueGroups.back();
  EXPECT_EQ(lastDay.sessions[0]->id, "d");
  EXPECT_TRUE(best.dayBestIsAllTimeBest(lastDay));
  EXPECT_FALSE(best.dayBestIsAllTimeBest(months[0].dayVenueGroups[0]));

  // Each (track id, layout id) pair goes to the catalogue once.
  const int lookups = catalog->lookups;
  (void)best.bestAt("spa", std::nullopt);
  (void)best.keyOf("spa", std::nullopt);
  // The pair was already resolved earlier, so neither call may add to the catalogue's counter.
  EXPECT_EQ(catalog->lookups, lookups);
  EXPECT_TRUE(best.isCurrent());
  // A new catalogue revision could map sessions to other layouts, so the index reports itself out
  // of date instead of answering from old keys unnoticed.
  catalog->currentRevision = 1;
  EXPECT_FALSE(best.isCurrent());
}

TEST(SessionTrackRecords, OneRecordPerCarAndLayoutInTableOrder) {
  const auto catalog = spaCatalog();
  // Sessions c and d have no car id, so they are matched by name, trimmed and in lower case: "
  // Kart X " and "kart x" are one car. Session f has no laps and yields no record, which leaves
  // three records from six sessions.
  const auto sessions = listOf({
      session("a", DateTime::local(2024, 6, 1), "spa", "gp", {timed(1, 95000)}, "car-1", "Red"),
      session("b", DateTime::local(2024, 6, 2), "spa", std::nullopt, {timed(1, 95000)}, "car-1", "Blue"),
      session("c", DateTime::local(2024, 6, 3), "spa", "gp", {timed(1, 94000)}, "", " Kart X "),
      session("d", DateTime::local(2024, 6, 4), "spa", "gp", {timed(1, 96000)}, "", "kart x"),
      session("e", DateTime::local(2024, 5, 1), "monza", std::nullopt, {timed(1, 110000)}),
      session("f", DateTime::local(2024, 6, 4), "imola", std::nullopt, {}),
  });
  const TrackLayoutBestLaps best(*sessions, catalog);
  const auto records = sessionTrackRecords(sessions, best);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].carKey, "name:kart x");
  EXPECT_EQ(records[0].session->id, "c");
  EXPECT_TRUE(records[0].isAllTimeBest());
  EXPECT_EQ(records[1].carKey, "id:car-1");
  EXPECT_EQ(records[1].session->id, "a");  // equal times: the earlier session
  EXPECT_FALSE(records[1].isAllTimeBest());
  // The all-time mark spans all cars on the layout: car-1's own record is 95000 ms, but the kart
  // has driven 94000 ms there.
  EXPECT_EQ(records[1].allTimeBest, milliseconds(94000));
  EXPECT_EQ(records[1].trackName, "Venue spa");
  EXPECT_EQ(records[1].displayName(), "Venue spa \u00B7 Grand Prix");
  // The key is a JSON array, so hyphens inside ids cannot make two records look alike, and an
  // absent layout is written as null and stays distinct from any quoted id.
  EXPECT_EQ(records[1].key(), R"(["spa","gp","id:car-1"])");
  EXPECT_EQ(records[2].trackId, "monza");
  EXPECT_EQ(records[2].key(), R"(["monza",null,"id:car-1"])");

  // Without grouping there is still one group with an empty key, even for no records, so callers
  // can read the first group without testing for it.
  const auto none = groupSessionTrackRecords({}, SessionTrackRecordGrouping::none);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].key, "");
  EXPECT_TRUE(none[0].records.empty());
  const auto byTrack = groupSessionTrackRecords(records, SessionTrackRecordGrouping::track);
  ASSERT_EQ(byTrack.size(), 2u);
  EXPECT_EQ(byTrack[0].key, R"(["spa","gp"])");
  EXPECT_EQ(byTrack[0].title, "Venue spa \u00B7 Grand Prix");
  EXPECT_EQ(byTrack[0].records.size(), 2u);
  const auto byCar = groupSessionTrackRecords(records, SessionTrackRecordGrouping::car);
  ASSERT_EQ(byCar.size(), 2u);
  EXPECT_EQ(byCar[1].key, "id:car-1");
  // Session b is newer still and calls the car "Blue", but it holds no record and so has no say in
  // the title.
  EXPECT_EQ(byCar[1].title, "Red");  // session a started after monza's session e
}

TEST(TrackLayoutRecordsCache, KeepsResultsForTheSameListAndCatalogueRevision) {
  const auto catalog = spaCatalog();
  TrackLayoutRecordsCache cache(catalog);
  const auto sessions = listOf({session("a", DateTime::local(2024, 6, 1), "spa", "gp", {timed(1, 95000)})});
  const auto first = cache.bestLaps(sessions);
  EXPECT_EQ(cache.bestLaps(sessions), first);
  // The address is compared, not the contents: a rebuilt but equal table would otherwise go
  // unnoticed.
  const auto* records = &cache.records(sessions);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(&cache.records(sessions), records);

  // An equal list in a new object is a new list.
  const auto copy = std::make_shared<const SessionRecordingList>(*sessions);
  // The first list is still alive here, so the copy is bound to have a different address.
  EXPECT_NE(cache.bestLaps(copy), first);
  // A catalogue reload rebuilds the index for the identical list.
  const auto second = cache.bestLaps(copy);
  catalog->currentRevision = 7;
  const auto third = cache.bestLaps(copy);
  EXPECT_NE(third, second);
  // The index carries the revision it was built from, which is what shows that this one was made
  // after the reload.
  EXPECT_EQ(third->revision(), 7);
  EXPECT_EQ(cache.records(copy).size(), 1u);
}

}  // namespace
}  // namespace quorvane
