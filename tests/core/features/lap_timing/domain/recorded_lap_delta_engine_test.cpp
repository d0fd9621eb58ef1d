/*
 * Checks how a reference lap is chosen for the delta display and how the engine turns it into
 * delta values during playback. The choice is tested first on hand-made laps: the session's own
 * best against a lap carried over from an earlier session, and which earlier session supplies that
 * lap. The engine tests then ask for the best lap completed by a given time and compare the
 * displayed deltas with the exact ones known from generated sessions.
 */
#include "core/features/lap_timing/domain/recorded_lap_delta_engine.h"

#include <gtest/gtest.h>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using testing::SyntheticTrack;

// Finds no layout, so candidate sessions are matched by their own track and car ids.
class NoCatalog : public TrackLayoutCatalog {
 public:
  std::optional<CatalogTrackLayout> trackForLayout(const std::string&, const std::optional<std::string>&) const override {
    return std::nullopt;
  }
  std::optional<CatalogTrackLayout> trackForExactLayout(const std::string&, const std::string&) const override {
    return std::nullopt;
  }
};

// The duration is derived from the two ends, so it cannot disagree with them.
SessionLapSummary timedLap(std::int64_t number, std::int64_t start, std::int64_t end) {
  return {number, start, end, end - start, SessionLapType::timed, false, std::nullopt};
}

// Two points are enough here because these tests look at which reference is chosen, not at deltas
// along it.
LapDeltaReferenceLap::Ptr twoPointProfile(Micros duration) {
  return std::make_shared<const LapDeltaReferenceLap>(
      std::vector<LapDeltaReferencePoint>{{0, Micros{0}, 47.0, 8.5}, {1000, duration, 47.01, 8.5}}, duration, true, true);
}

TEST(DeltaReference, KindsAndSelectionKeys) {
  EXPECT_EQ(deltaReferenceKindFromStorageValue("sessionBest"), DeltaReferenceKind::sessionBest);
  EXPECT_FALSE(deltaReferenceKindFromStorageValue("SessionBest"));
  EXPECT_FALSE(deltaReferenceKindFromStorageValue(""));
  // A bare kind keeps the separators of its unset fields in the cache key, while the JSON form
  // leaves those fields out.
  EXPECT_EQ(DeltaReferenceSelection(DeltaReferenceKind::todayBest).cacheKey(), "todayBest:::::::");
  EXPECT_EQ(DeltaReferenceSelection(DeltaReferenceKind::todayBest), DeltaReferenceSelection(DeltaReferenceKind::todayBest));
  EXPECT_EQ(DeltaReferenceSelection(DeltaReferenceKind::todayBest).toJson(), R"({"kind":"todayBest"})");
  EXPECT_FALSE(canBeDefault(DeltaReferenceKind::leaderboardLap));
  EXPECT_TRUE(canBeDefault(DeltaReferenceKind::optimal));
}

TEST(DeltaReference, CarriedOverLapMustBeStrictlyFaster) {
  CarriedOverDeltaReference carried{{}, timedLap(4, 0, 91200), twoPointProfile(91200ms)};
  carried.session.id = "earlier";
  // Without bestMs the current session has neither a best lap nor a loader for its profile. The
  // loader takes milliseconds times 1,000, as Micros counts microseconds.
  const auto resolve = [&](DeltaReferenceKind kind, std::optional<std::int64_t> bestMs,
                           std::optional<CarriedOverDeltaReference> c) {
    DeltaReferenceInputs inputs{DeltaReferenceSelection(kind), std::nullopt, {}, std::move(c), {}};
    if (bestMs) {
      inputs.bestLap = timedLap(2, 100000, 100000 + *bestMs);
      inputs.loadBestLapProfile = [d = *bestMs] { return twoPointProfile(Micros(d * 1000)); };
    }
    return resolveDeltaReference(inputs);
  };
  // On a tie at 91,200 ms the session's own lap wins, and the result reports sessionBest although
  // todayBest was asked for. At 91,300 ms the carried lap is 100 ms faster and is used.
  EXPECT_EQ(resolve(DeltaReferenceKind::todayBest, 91200, carried)->session.id, "");
  EXPECT_EQ(resolve(DeltaReferenceKind::todayBest, 91200, carried)->selection.kind(), DeltaReferenceKind::sessionBest);
  EXPECT_EQ(resolve(DeltaReferenceKind::todayBest, 91300, carried)->session.id, "earlier");
  EXPECT_EQ(resolve(DeltaReferenceKind::todayBest, 91300, carried)->selection.kind(), DeltaReferenceKind::todayBest);
  EXPECT_EQ(resolve(DeltaReferenceKind::todayBest, std::nullopt, carried)->session.id, "earlier");
  EXPECT_EQ(resolve(DeltaReferenceKind::leaderboardLap, 95000, std::nullopt)->selection.kind(),
            DeltaReferenceKind::sessionBest);
  // The sessionBest kind does not fall back to a carried lap, so without a best lap there is no
  // reference.
  EXPECT_FALSE(resolve(DeltaReferenceKind::sessionBest, std::nullopt, carried));
}

TEST(DeltaReference, TrackDayScopeComparesLocalDaysOfTheStartInstants) {
  // Local days are compared, so the zone is pinned; under another one the 23:00 and 00:05 starts
  // could fall on the same day.
  const testing::ScopedTimeZone utc("UTC0");
  const auto sessionAt = [](std::string id, DateTime start, std::int64_t lapMs) {
    SessionRecordingSummary s;
    s.id = std::move(id);
    s.trackId = "t";
    s.carId = "car";
    s.startedAt = start;
    s.laps = {timedLap(1, 0, lapMs)};
    return s;
  };
  const DateTime current = DateTime::utc(2026, 5, 2, 0, 30);
  // The fastest candidate, 70,000 ms, starts at the same instant as the current session and is
  // never picked, as a candidate has to start earlier. "evening" began only 90 minutes before but
  // on the previous day, so it wins with 80,000 ms for all time and is left out of the track day.
  // There "morning-2" beats "morning" by 1,000 ms.
  const std::vector<SessionRecordingSummary> candidates{
      sessionAt("evening", DateTime::utc(2026, 5, 1, 23, 0), 80000),
      sessionAt("same-instant", current, 70000),
      sessionAt("morning", DateTime::utc(2026, 5, 2, 0, 5), 92000),
      sessionAt("morning-2", DateTime::utc(2026, 5, 2, 0, 10), 91000),
  };
  const NoCatalog catalog;
  const auto today = selectCarriedOverDeltaReference(catalog, "car", "now", std::nullopt, true, candidates,
                                                     DeltaReferenceScope::trackDay, current, "t");
  ASSERT_TRUE(today);
  EXPECT_EQ(today->session.id, "morning-2");
  // Selection works from the lap summaries alone; the profile has to be attached afterwards.
  EXPECT_FALSE(today->profile);
  const auto allTime = selectCarriedOverDeltaReference(catalog, "car", "now", std::nullopt, false, candidates,
                                                       DeltaReferenceScope::allTime, current, "t");
  EXPECT_EQ(allTime->session.id, "evening");
  EXPECT_FALSE(selectCarriedOverDeltaReference(catalog, "car", "now", std::nullopt, true, candidates,
                                               DeltaReferenceScope::allTime, current, "other"));
}

TEST(RecordedLapDeltaEngine, RunningBestAndReferenceBeforeEachLap) {
  const std::vector<SessionLapSummary> laps{timedLap(1, 0, 90000), timedLap(2, 90000, 180000),
                                            timedLap(3, 180000, 265000)};
  // Null rows are enough because the running best is found from the lap summaries.
  RecordedLapDeltaEngine engine(std::nullopt, nullptr, laps, kSessionBestDeltaReference, {});
  EXPECT_FALSE(engine.bestCompletedLapAt(89999));
  EXPECT_EQ(engine.bestCompletedLapAt(90000)->number, 1);  // completed at exactly the next lap's start
  EXPECT_EQ(engine.bestCompletedLapAt(200000)->number, 1);  // equal durations: the earlier stays
  EXPECT_EQ(engine.bestCompletedLapAt(300000)->number, 3);
}

TEST(RecordedLapDeltaEngine, ServesGeneratedDeltasFrameByFrame) {
  const auto track = SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.laps = {1.0, 1.03, 0.98};
  const auto session = testing::generateSyntheticSession(track, options);
  const auto laps = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  std::vector<SessionLapSummary> timed;
  // Dropping the out lap and the in-lap lines the indices up: timed[k] is the lap that starts at
  // crossings[k].
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed) timed.push_back(lap);
  }
  ASSERT_EQ(timed.size(), 3u);

  RecordedLapDeltaEngine engine(std::nullopt, session.rows(), laps, kSessionBestDeltaReference, {});
  EXPECT_FALSE(engine.displayTraceForLap(timed[0]));  // nothing completed before the first timed lap
  const auto crossings = session.startFinishCrossingsMs();
  for (int k = 1; k < 3; ++k) {
    // Lap 1 (the faster pace) is compared with lap 0; lap 2 with lap 1, the best completed before it started.
    const int reference = k == 1 ? 0 : 1;
    ASSERT_EQ(engine.deltaReferenceBefore(timed[k])->lap.number, timed[reference].number);
    const auto start = static_cast<std::int64_t>(crossings[k]);
    // The first 20 s and the last 2 s of the lap are not compared.
    for (std::int64_t t = 20000; t < static_cast<std::int64_t>(session.lapDurationMs(k)) - 2000; t += 40) {
      const double distance = session.sessionDistanceAtMs(static_cast<double>(start + t)) - session.sessionDistanceAtMs(crossings[k]);
      // The true delta is the time spent in this lap minus the time the reference lap needed to
      // reach the same distance, so a positive value means slower. If the car is at 1,000 m after
      // 31.0 s and the reference got there in 30.5 s, the delta is +0.5 s.
      const double truth = (static_cast<double>(t) - session.lapElapsedAtDistanceMs(reference, distance)) / 1000.0;
      const auto delta = engine.displayDeltaSecondsAt(timed[k], start + t);
      ASSERT_TRUE(delta) << t;
      ASSERT_NEAR(*delta, truth, 0.06) << "lap " << k << " at " << t;
    }
  }
  EXPECT_EQ(engine.displayTraceForLap(timed[1]), engine.displayTraceForLap(timed[1]));  // cached

  // A faster lap from an earlier session, carried over, is the reference from the first lap on.
  testing::SyntheticSessionOptions earlierOptions;
  earlierOptions.laps = {0.95};
  const auto earlier = testing::generateSyntheticSession(track, earlierOptions);
  const auto earlierLaps = recomputeRecordedLaps(earlier.rows(), track.startFinishLine(), 0us);
  const auto earlierBest = bestTimedLapIn(earlierLaps);
  ASSERT_TRUE(earlierBest);
  SessionRecordingSummary earlierSession;
  earlierSession.id = "earlier";
  // The profile is built from the earlier session's own rows; the current session's rows hold no
  // trace of that lap.
  const CarriedOverDeltaReference carried =
      CarriedOverDeltaReference{earlierSession, *earlierBest, nullptr}.withProfile(
          LapDeltaReferenceLap::fromGpsSamples(*earlierBest, earlier.rows()));
  RecordedLapDeltaEngine today(carried, session.rows(), laps, DeltaReferenceSelection(DeltaReferenceKind::todayBest), {});
  // No lap of this session is complete before timed[0], so the carried lap has nothing to beat.
  // The same query gave no trace above, where the engine had no carried reference.
  const auto resolved = today.deltaReferenceBefore(timed[0]);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->session.id, "earlier");
  EXPECT_EQ(resolved->selection.kind(), DeltaReferenceKind::todayBest);
  const auto start = static_cast<std::int64_t>(crossings[0]);
  for (std::int64_t t = 20000; t < static_cast<std::int64_t>(session.lapDurationMs(0)) - 2000; t += 400) {
    const double distance = session.sessionDistanceAtMs(static_cast<double>(start + t)) - session.sessionDistanceAtMs(crossings[0]);
    const double truth = (static_cast<double>(t) - earlier.lapElapsedAtDistanceMs(0, distance)) / 1000.0;
    ASSERT_NEAR(*today.displayDeltaSecondsAt(timed[0], start + t), truth, 0.06) << t;
  }
}

}  // namespace
}  // namespace quorvane::lap_timing
