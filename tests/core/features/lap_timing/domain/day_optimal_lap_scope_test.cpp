/*
 * Checks which sessions belong to one day's comparison. A scope is taken from an anchor session
 * and holds its track, layout, car and local date; other sessions are then tested against it, and
 * its cache key spells out the same four values. A layout id that is absent or empty is first
 * looked up in the catalogue, for the anchor and for the session compared, so both calls are given
 * the same catalogue.
 */
#include "core/features/lap_timing/domain/day_optimal_lap_scope.h"

#include <gtest/gtest.h>

#include "tests/support/fake_track_layout_catalog.h"

namespace quorvane::lap_timing {
namespace {

// The defaults all match one another, so a case overrides just the field it is about. Every
// session gets the id "s"; tests that compare ids set their own.
SessionRecordingSummary sessionAt(DateTime start, std::string car = "gt86", std::optional<std::string> layout = "full",
                                  std::string track = "ring") {
  SessionRecordingSummary s;
  s.id = "s";
  s.trackId = std::move(track);
  s.layoutId = std::move(layout);
  s.carId = std::move(car);
  s.startedAt = start;
  return s;
}

// Has no entries, so layout ids are compared as the sessions give them.
const testing::FakeTrackLayoutCatalog kNoCatalogue;

TEST(DayOptimalLapScope, OneLayoutOneCarOneLocalDay) {
  const auto anchor = sessionAt(DateTime::local(2026, 8, 1, 9, 30));
  const auto scope = DayOptimalLapScope::forSession(anchor, kNoCatalogue);
  EXPECT_EQ(scope.cacheKey(), "day-optimal::ring:full:gt86:2026-08-01");
  // An absent layout leaves its place in the key empty but keeps both colons, so the car cannot
  // slip into the layout's position.
  EXPECT_EQ(DayOptimalLapScope::forSession(sessionAt(DateTime::local(2026, 8, 1), "gt86", std::nullopt), kNoCatalogue).cacheKey(),
            "day-optimal::ring::gt86:2026-08-01");
  struct Case {
    const char* what;
    SessionRecordingSummary other;
    bool included;
  };
  // Noon written in UTC can bear another date, such as 23:00 the day before at UTC+13, and still
  // counts as the same local day. A session without a layout is not a wildcard: it fails against
  // "full".
  const Case cases[] = {
      {"later the same day", sessionAt(DateTime::local(2026, 8, 1, 23, 59)), true},
      {"the same local day written in UTC", sessionAt(DateTime::local(2026, 8, 1, 12).toUtc()), true},
      {"the next day", sessionAt(DateTime::local(2026, 8, 2, 0, 1)), false},
      {"another car", sessionAt(DateTime::local(2026, 8, 1, 11), "civic"), false},
      {"another layout", sessionAt(DateTime::local(2026, 8, 1, 11), "gt86", "short"), false},
      {"no layout", sessionAt(DateTime::local(2026, 8, 1, 11), "gt86", std::nullopt), false},
      {"another track", sessionAt(DateTime::local(2026, 8, 1, 11), "gt86", "full", "bay"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.includesSession(c.other, kNoCatalogue), c.included) << c.what;
}

TEST(DayOptimalLapScope, CacheKeyAndTheComputersLocalDay) {
  EXPECT_EQ(DayOptimalLapScope::forSession(sessionAt(DateTime::local(2025, 3, 5, 14), "C", std::nullopt, "T"), kNoCatalogue).cacheKey(),
            "day-optimal::T::C:2025-03-05");
  // Twenty minutes apart, but on either side of local midnight: the date decides, not the time
  // between.
  const auto lateEvening = DayOptimalLapScope::forSession(sessionAt(DateTime::local(2025, 3, 5, 23, 50)), kNoCatalogue);
  auto afterMidnight = sessionAt(DateTime::local(2025, 3, 6, 0, 10));
  // A recorded offset that would put both on one day elsewhere does not count.
  afterMidnight.recordedUtcOffsetMinutes = -12 * 60;
  EXPECT_FALSE(lateEvening.includesSession(afterMidnight, kNoCatalogue));
}

TEST(DayOptimalLapScope, CandidatesKeepOrderAndListTheAnchorOnce) {
  auto anchor = sessionAt(DateTime::local(2025, 3, 5, 10));
  anchor.id = "anchor";
  auto later = sessionAt(DateTime::local(2025, 3, 5, 15));
  later.id = "later";
  auto otherCar = sessionAt(DateTime::local(2025, 3, 5, 11), "civic");
  otherCar.id = "civic";
  // Made from a session that would itself fit the scope, so being hidden is what keeps it out.
  auto hidden = accountHiddenSessionFrom(sessionAt(DateTime::local(2025, 3, 5, 12)));
  hidden.id = "hidden";
  const auto idsOf = [](const std::vector<SessionRecordingSummary>& sessions) {
    std::vector<std::string> ids;
    for (const auto& session : sessions) ids.push_back(session.id);
    return ids;
  };
  // An anchor missing from the list is added at the end, though it started at 10:00 and "later" at
  // 15:00: nothing is sorted by time.
  EXPECT_EQ(idsOf(dayOptimalCandidates(anchor, {later, otherCar, hidden}, kNoCatalogue)), (std::vector<std::string>{"later", "anchor"}));
  // An anchor already listed keeps its place and is not added again.
  EXPECT_EQ(idsOf(dayOptimalCandidates(anchor, {anchor, later}, kNoCatalogue)), (std::vector<std::string>{"anchor", "later"}));
}

TEST(DayOptimalLapScope, AMissingLayoutResolvesThroughTheCatalogue) {
  testing::FakeTrackLayoutCatalog catalogue;
  // byTrack answers for a track alone, exact for a track and layout together.
  catalogue.byTrack["ring"] = CatalogTrackLayout{"ring-venue", "Ring", "gp", "Grand Prix"};
  catalogue.exact[{"ring", "gp"}] = catalogue.byTrack["ring"];
  const auto unnamed = sessionAt(DateTime::local(2025, 3, 5, 9), "gt86", std::nullopt);
  const auto scope = DayOptimalLapScope::forSession(unnamed, catalogue);
  EXPECT_EQ(scope.layoutId, "gp");
  // The key keeps the session's own track id "ring", not the catalogue's "ring-venue"; only the
  // layout is filled in.
  EXPECT_EQ(scope.cacheKey(), "day-optimal::ring:gp:gt86:2025-03-05");
  EXPECT_TRUE(scope.includesSession(sessionAt(DateTime::local(2025, 3, 5, 15), "gt86", "gp"), catalogue));
  // An empty layout id resolves to "gp" just as an absent one does.
  EXPECT_TRUE(scope.includesSession(sessionAt(DateTime::local(2025, 3, 5, 15), "gt86", ""), catalogue));
  // A layout that is named stays as it is: "short" is not replaced by the track's "gp".
  EXPECT_FALSE(scope.includesSession(sessionAt(DateTime::local(2025, 3, 5, 15), "gt86", "short"), catalogue));

  // Without a catalogue track the anchor keeps its own empty layout id.
  const auto elsewhere = DayOptimalLapScope::forSession(sessionAt(DateTime::local(2025, 3, 5, 9), "gt86", "", "bay"),
                                                        catalogue);
  EXPECT_EQ(elsewhere.layoutId, "");
  // An empty id gives the same form of key as an absent one, with nothing between the colons.
  EXPECT_EQ(elsewhere.cacheKey(), "day-optimal::bay::gt86:2025-03-05");
}

}  // namespace
}  // namespace quorvane::lap_timing
