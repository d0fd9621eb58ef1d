/*
 * Checks how sector times are built for a session, either from split lines laid over recorded
 * fixes or, when there are no lines, from the sections of an optimal-lap analysis. The first test
 * generates a session, derives its laps from the same rows and recomputes the expected bests by
 * hand. The second feeds hand-written section times, so each rule for choosing a best can be
 * traced in numbers. Lap durations are in milliseconds, while the sector lists hold microseconds.
 */
#include "core/features/session_video/domain/session_video_sector_timing_basis.h"

#include <gtest/gtest.h>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::session_video {
namespace {

using namespace std::chrono_literals;
using testing::SyntheticLapPlan;
using testing::SyntheticTrack;

// Derives the end from start and duration, so the three can't disagree: lap(2, 89000, 61000) ends
// at 150000, where lap 3 begins. Leaving out the last argument keeps the missed list unset, which
// differs from an empty list.
SessionLapSummary lap(std::int64_t number, std::int64_t start, std::int64_t duration,
                      SessionLapType type = SessionLapType::timed,
                      std::optional<std::vector<std::int64_t>> missed = std::nullopt) {
  return {number, start, start + duration, duration, type, false, std::move(missed)};
}

TEST(SessionVideoSectorTimingBasis, SplitLinesTimeEveryTimedLapOfAGeneratedSession) {
  const auto track = SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.laps = {SyntheticLapPlan(1.0, {{100, 800, 0.9}}), SyntheticLapPlan(1.0, {}),
                  SyntheticLapPlan(1.0, {{1200, 2600, 0.9}})};
  const auto generated = testing::generateSyntheticSession(track, options);
  SessionRecordingSummary session;
  session.laps = lap_timing::recomputeRecordedLaps(generated.rows(), track.startFinishLine(), 0us);
  const auto lines = track.sectorLines();

  const auto basis = buildSessionVideoSectorTimingBasis(lines, generated.rows(), nullptr, session);
  ASSERT_TRUE(basis);
  EXPECT_EQ(basis->splitLines.size(), lines.size());
  const auto& snapshot = basis->snapshot;
  EXPECT_EQ(snapshot.sectorCount(), static_cast<int>(lines.size()) + 1);
  EXPECT_FALSE(snapshot.allTimeHistoryComplete());

  const SessionLapSummary* fastest = nullptr;
  std::size_t timed = 0;
  for (const auto& l : session.laps) {
    // Out laps and laps without a positive duration have no entry at all, so the lookup gives a
    // null pointer and not a list of nulls.
    if (l.type != SessionLapType::timed || l.durationMs <= 0) {
      EXPECT_EQ(snapshot.durationsForLap(l.number), nullptr) << l.number;
      continue;
    }
    ++timed;
    const auto* times = snapshot.durationsForLap(l.number);
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(*times, sectorDurationsMicrosForLap(generated.rows(), l.number, lines, session));
    // The sectors add up to the lap, to within the fixes' spacing.
    std::int64_t sum = 0;
    // An untimed sector adds 0, so if one longer than the 50 ms tolerance went missing, the check
    // below would fail.
    for (const auto& t : *times) sum += t.value_or(0);
    EXPECT_NEAR(static_cast<double>(sum) / 1000.0, static_cast<double>(l.durationMs), 50.0) << l.number;
    if (!fastest || l.durationMs < fastest->durationMs) fastest = &l;
  }
  // Must stay an ASSERT: it guarantees that fastest points to a lap before the next line
  // dereferences it.
  ASSERT_GE(timed, 3u);
  EXPECT_EQ(snapshot.sessionBest(), *snapshot.durationsForLap(fastest->number));
  for (int k = 0; k < snapshot.sectorCount(); ++k) {
    std::optional<std::int64_t> best;
    // The optimal list takes the smallest time of each sector across the stored laps, so its
    // entries may come from different laps.
    for (const auto& [number, times] : snapshot.laps()) {
      if (times[k] && (!best || *times[k] < *best)) best = times[k];
    }
    EXPECT_EQ(snapshot.optimal()[k], best) << k;
  }

  // A lap that is missing or has no duration gives a list of nulls of the line count plus one.
  const SectorMicrosList nulls(lines.size() + 1);
  EXPECT_EQ(sectorDurationsMicrosForLap(generated.rows(), 99, lines, session), nulls);
  auto zero = session;
  zero.laps[1].durationMs = 0;
  EXPECT_EQ(sectorDurationsMicrosForLap(generated.rows(), zero.laps[1].number, lines, zero), nulls);
}

TEST(SessionVideoSectorTimingBasis, WithoutLinesTheOptimalLapSectionsDecideAndOnlyCleanLapsSetTheBests) {
  SessionRecordingSummary session;
  // Lap 1 is the shortest at 59000 ms and its second section is only 10 ms, so it would win both
  // the session best and the optimal list if a lap with a missed line counted. Out lap 0 would
  // likewise win with its 9000 ms first section.
  session.laps = {lap(0, 0, 30000, SessionLapType::out),
                  lap(1, 30000, 59000, SessionLapType::timed, std::vector<std::int64_t>{1}),  // missed a line
                  lap(2, 89000, 61000), lap(3, 150000, 61000), lap(4, 211000, 62000)};
  lap_timing::SessionOptimalLapAnalysis analysis;
  analysis.sections.resize(3);
  const auto ms = [](std::int64_t v) { return std::optional<std::chrono::microseconds>(std::chrono::milliseconds(v)); };
  analysis.sectionTimesByLap = {{0, {ms(9000), ms(10000), ms(11000)}},
                                {1, {ms(19000), ms(10), ms(20000)}},
                                {2, {ms(20000), ms(21000), ms(20000)}},
                                {3, {ms(19500), ms(21500), ms(20000)}},
                                {4, {ms(20500), std::nullopt, ms(21000)}}};

  const auto basis = buildSessionVideoSectorTimingBasis({}, nullptr, &analysis, session);
  ASSERT_TRUE(basis);
  EXPECT_TRUE(basis->splitLines.empty());
  EXPECT_EQ(basis->snapshot.sectorCount(), 3);
  EXPECT_EQ(*basis->snapshot.durationsForLap(4), (SectorMicrosList{20500000, std::nullopt, 21000000}));
  // Laps 2 and 3 tie on time: the earlier end is the session best. Out lap 0, lap 1 (missed sector) and
  // lap 4 (untimed sector) set nothing.
  EXPECT_EQ(basis->snapshot.sessionBest(), (SectorMicrosList{20000000, 21000000, 20000000}));
  // Sector one comes from lap 3 (19500 ms), sector two from lap 2 (21000 ms), and sector three is
  // 20000 ms in both.
  EXPECT_EQ(basis->snapshot.optimal(), (SectorMicrosList{19500000, 21000000, 20000000}));

  // With no lines, a null analysis and one without sections both give no basis, not a basis with
  // zero sectors.
  EXPECT_EQ(buildSessionVideoSectorTimingBasis({}, nullptr, nullptr, session), std::nullopt);
  lap_timing::SessionOptimalLapAnalysis empty;
  EXPECT_EQ(buildSessionVideoSectorTimingBasis({}, nullptr, &empty, session), std::nullopt);
}

}  // namespace
}  // namespace quorvane::session_video
