/*
 * Checks which earlier sessions and laps may feed the sector history at a given cutoff, and the
 * best sector times drawn from them. The first test moves the cutoff by single milliseconds around
 * a fixed session. The second generates a session, recomputes its laps from the rows and compares
 * the sector bests with times read from the generator itself.
 */
#include "core/features/lap_timing/domain/live_sector_history.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using testing::SyntheticLapPlan;
using testing::SyntheticTrack;

// Finds no layout, so compatibility has to be settled by the ids stored in the session.
class EmptyCatalog : public TrackLayoutCatalog {
 public:
  std::optional<CatalogTrackLayout> trackForLayout(const std::string&, const std::optional<std::string>&) const override {
    return std::nullopt;
  }
  std::optional<CatalogTrackLayout> trackForExactLayout(const std::string&, const std::string&) const override {
    return std::nullopt;
  }
};

SessionRecordingSummary earlierSession() {
  SessionRecordingSummary s;
  s.id = "earlier";
  s.carId = "car";
  s.trackId = "track";
  s.layoutId = "gp";
  // A venue two hours ahead of UTC: the reading 12:00 is the instant 10:00Z.
  s.startedAt = DateTime::local(2026, 5, 2, 12, 0);
  s.recordedUtcOffsetMinutes = 120;
  s.laps = {{1, 0, 90000, 90000, SessionLapType::timed, false, std::nullopt}};
  return s;
}

TEST(LiveSectorHistory, CompatibleSessionsAndCausalLapsUseStartInstants) {
  const EmptyCatalog catalog;
  const auto s = earlierSession();
  const DateTime startInstant = DateTime::utc(2026, 5, 2, 10, 0);
  // The defaults describe a match, so each call below changes one thing. The key "earlier" equals
  // the session's own id, and a session must not serve as its own history.
  const auto compatible = [&](const SessionRecordingSummary& c, const DateTime& cutoff, std::string car = "car",
                              std::string key = "current", std::string layout = "gp") {
    return isCompatibleSectorHistorySession(catalog, c, car, key, layout, cutoff, "track");
  };
  EXPECT_TRUE(compatible(s, startInstant.plusMilliseconds(1)));
  EXPECT_FALSE(compatible(s, startInstant));  // started exactly at the cutoff
  EXPECT_FALSE(compatible(s, startInstant.plusMilliseconds(1), "other-car"));
  EXPECT_FALSE(compatible(s, startInstant.plusMilliseconds(1), "car", "earlier"));
  EXPECT_FALSE(compatible(s, startInstant.plusMilliseconds(1), "car", "current", "club"));

  const DateTime lapEnd = startInstant.plusMilliseconds(90000);
  // Unlike the session start, which must lie before the cutoff, a lap may end exactly on it: the
  // 90 s lap counts at start + 90,000 ms but not 1 ms sooner.
  EXPECT_TRUE(isCausalHistoryLap(s.laps[0], lapEnd, s.startedAtUtc()));
  EXPECT_FALSE(isCausalHistoryLap(s.laps[0], lapEnd.plusMilliseconds(-1), s.startedAtUtc()));
  EXPECT_TRUE(hasOnlyCausalLaps(s, lapEnd));
  EXPECT_FALSE(hasOnlyCausalLaps(s, lapEnd.plusMilliseconds(-1)));
}

TEST(LiveSectorHistory, SectorBestsOfAGeneratedEarlierSession) {
  const auto track = SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.laps = {SyntheticLapPlan(1.0, {{100, 800, 0.9}}), SyntheticLapPlan(1.0, {{1200, 2600, 0.9}})};
  const auto generated = testing::generateSyntheticSession(track, options);
  auto session = earlierSession();
  session.laps = recomputeRecordedLaps(generated.rows(), track.startFinishLine(), 0us);
  const auto lines = track.sectorLines();

  std::vector<double> cuts{0};
  for (const double d : track.sectorLineDistances()) {
    // Converts a distance along the track into one from the start/finish line. Adding the length
    // before fmod keeps it positive: on a 3,000 m track with the line at 200 m, a sector line at
    // 100 m becomes 2,900 m.
    cuts.push_back(std::fmod(d - SyntheticTrack::kStartFinishDistance + track.lengthMetres(), track.lengthMetres()));
  }
  cuts.push_back(track.lengthMetres());
  const DateTime late = DateTime::utc(2030);
  const auto bests = historicalSectorBestMicros(late, generated.rows(), lines, static_cast<std::int64_t>(lines.size()) + 1, session);
  ASSERT_EQ(bests.size(), cuts.size() - 1);
  for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
    double fastest = 1e18;
    for (int k = 0; k < 2; ++k) {
      // The best is taken sector by sector, so neighbouring sectors may come from different laps.
      fastest = std::min(fastest, generated.lapElapsedAtDistanceMs(k, cuts[s + 1]) - generated.lapElapsedAtDistanceMs(k, cuts[s]));
    }
    ASSERT_TRUE(bests[s]) << s;
    EXPECT_NEAR(static_cast<double>(*bests[s]) / 1000.0, fastest, 5.0) << s;
  }
  // Before any lap had ended, nothing counts.
  const auto none = historicalSectorBestMicros(session.startedAtUtc(), generated.rows(), lines, 3, session);
  EXPECT_EQ(none, (std::vector<OptionalSectorMicros>(3)));
}

}  // namespace
}  // namespace quorvane::lap_timing
