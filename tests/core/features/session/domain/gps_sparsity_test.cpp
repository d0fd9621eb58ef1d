/*
 * Checks when a session's GPS fixes count as too sparse, given its laps and the milliseconds
 * between fixes. With a usable lap the fixes per lap decide; without one, the interval alone does.
 */
#include "core/features/session/domain/gps_sparsity.h"

#include <gtest/gtest.h>

namespace quorvane::session {
namespace {

SessionLapSummary lap(std::int64_t durationMs, SessionLapType type = SessionLapType::timed) {
  SessionLapSummary l;
  l.durationMs = durationMs;
  l.type = type;
  return l;
}

TEST(GpsSparsityTest, Verdicts) {
  const std::vector<SessionLapSummary> none;
  // A missing or zero interval gives the neutral verdict, so nothing is divided by zero.
  EXPECT_EQ(GpsSparsity::assess(none, std::nullopt), GpsSparsity::notSparse());
  EXPECT_EQ(GpsSparsity::assess(none, 0.0), GpsSparsity::notSparse());
  // Without laps the limit is exclusive: 2000 passes, 2001 is sparse.
  EXPECT_EQ(GpsSparsity::assess(none, 2000.0), (GpsSparsity{std::nullopt, false}));
  EXPECT_EQ(GpsSparsity::assess(none, 2001.0), (GpsSparsity{std::nullopt, true}));

  const std::vector<SessionLapSummary> two{lap(120000), lap(90000)};
  // 120000 / 5000 gives 24, so the 90000 lap is not the one used.
  const GpsSparsity fine = GpsSparsity::assess(two, 5000.0);
  EXPECT_DOUBLE_EQ(*fine.fixesPerLap, 24.0);
  EXPECT_FALSE(fine.isSparse);
  const GpsSparsity sparse = GpsSparsity::assess(two, 6500.0);
  EXPECT_NEAR(*sparse.fixesPerLap, 18.46, 0.01);
  EXPECT_TRUE(sparse.isSparse);

  // Had the out lap counted, 300000 / 2500 would give 120 fixes.
  const std::vector<SessionLapSummary> ignored{lap(300000, SessionLapType::out), lap(0),
                                               lap(200000, SessionLapType::inLap)};
  EXPECT_EQ(GpsSparsity::assess(ignored, 2500.0), (GpsSparsity{std::nullopt, true}));
}

}  // namespace
}  // namespace quorvane::session
