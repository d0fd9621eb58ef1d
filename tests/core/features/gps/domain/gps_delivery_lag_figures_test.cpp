#include "core/features/gps/domain/gps_delivery_lag_figures.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/features/gps/domain/gnss_time.h"

namespace quorvane::gps {
namespace {

// 2024-03-13 (a Wednesday) 12:00:00 UTC, and the Sunday that opens its GNSS week.
constexpr std::int64_t kEpochMs = 1710331200000;
constexpr std::int64_t kWeekStartMs = 1710028800000;  // 2024-03-10 00:00:00 UTC

struct FixPlan {
  int count = 120;
  std::int64_t epochMs = kEpochMs;
  std::int64_t aheadMs = 0;           // phone clock ahead of UTC
  std::int64_t gpsAheadOfUtcMs = 0;   // 0: time of week as UTC; 18,000: as GPS time
  std::function<std::int64_t(int)> lagOf = [](int) { return 80; };
};

// Fixes whose true instant lies `lag` before their arrival on the phone's axis.
std::vector<DeliveryLagFix> fixes(const FixPlan& plan) {
  std::vector<DeliveryLagFix> out;
  for (int k = 0; k < plan.count; ++k) {
    const std::int64_t elapsed = 1000 + 40 * k;
    const std::int64_t utc = plan.epochMs + elapsed - plan.lagOf(k) - plan.aheadMs;
    const std::int64_t weekStart = utcWeekStartMs(utc);
    const std::int64_t weekTime = (utc - weekStart + plan.gpsAheadOfUtcMs) % kGnssWeekMs;
    out.push_back({elapsed, weekTime, plan.epochMs + elapsed});
  }
  return out;
}

DeliveryLagClockTerms clock(std::int64_t uncertaintyMs = 40, std::optional<std::int64_t> leap = {}) {
  return {0, uncertaintyMs, leap};
}

TEST(GpsDeliveryLagFiguresTest, WeekStartIsTheSundayBefore) {
  EXPECT_EQ(utcWeekStartMs(kEpochMs), kWeekStartMs);
  EXPECT_EQ(utcWeekStartMs(kWeekStartMs), kWeekStartMs);
  EXPECT_EQ(utcWeekStartMs(kWeekStartMs - 1), kWeekStartMs - kGnssWeekMs);
  EXPECT_EQ(utcWeekStartMs(0), -4 * 86400000LL);  // Thursday 1970-01-01 → Sunday 1969-12-28
  EXPECT_EQ(utcWeekStartMs(-1), -4 * 86400000LL);
}

TEST(GpsDeliveryLagFiguresTest, EarlyExitsAndFixCount) {
  EXPECT_EQ(measureDeliveryLagOfFixes({}, clock(), {}).status, GpsDeliveryLagStatus::noDeviceClock);
  const auto some = fixes({.count = 120});
  const auto uncalibrated = measureDeliveryLagOfFixes(some, std::nullopt, {});
  EXPECT_EQ(uncalibrated.status, GpsDeliveryLagStatus::noCalibration);
  EXPECT_EQ(uncalibrated.fixes, 120);
  EXPECT_FALSE(uncalibrated.lagMs.has_value());

  const auto few = measureDeliveryLagOfFixes(fixes({.count = 99}), clock(), {});
  EXPECT_EQ(few.status, GpsDeliveryLagStatus::tooFewFixes);
  EXPECT_EQ(few.fixes, 99);
  EXPECT_FALSE(few.lagMs.has_value());
  const auto enough = measureDeliveryLagOfFixes(fixes({.count = 100}), clock(), {});
  EXPECT_EQ(enough.status, GpsDeliveryLagStatus::applied);
  EXPECT_EQ(enough.lagMs, 80);
  EXPECT_EQ(enough.lagSpreadMs, 0);
  EXPECT_EQ(enough.lagDriftMs, 0);
}

TEST(GpsDeliveryLagFiguresTest, StatusThresholds) {
  struct Case {
    std::int64_t lag;
    GpsDeliveryLagStatus status;
  };
  for (const Case c : {Case{1500, GpsDeliveryLagStatus::applied}, Case{1501, GpsDeliveryLagStatus::implausible},
                       Case{1, GpsDeliveryLagStatus::applied}, Case{0, GpsDeliveryLagStatus::noDelay},
                       Case{-40, GpsDeliveryLagStatus::noDelay}, Case{-41, GpsDeliveryLagStatus::implausible}}) {
    FixPlan plan;
    plan.lagOf = [&](int) { return c.lag; };
    const auto figures = measureDeliveryLagOfFixes(fixes(plan), clock(40, 0), {});
    EXPECT_EQ(figures.status, c.status) << c.lag;
    EXPECT_EQ(figures.lagMs, c.lag);
  }
}

TEST(GpsDeliveryLagFiguresTest, SpreadLimitWinsOverPlausibility) {
  // 100 fixes: P10 is the 11th smallest lag and P90 the 90th.
  auto withSpread = [](std::int64_t base, std::int64_t spread) {
    FixPlan plan;
    plan.count = 100;
    plan.lagOf = [=](int k) { return k < 50 ? base : base + spread; };
    return measureDeliveryLagOfFixes(fixes(plan), clock(40, 0), {});
  };
  const auto wide60 = withSpread(100, 60);
  EXPECT_EQ(wide60.status, GpsDeliveryLagStatus::applied);
  EXPECT_EQ(wide60.lagSpreadMs, 60);
  EXPECT_EQ(wide60.lagMs, 160);  // upper middle of an even count
  const auto wide61 = withSpread(100, 61);
  EXPECT_EQ(wide61.status, GpsDeliveryLagStatus::spreadTooWide);
  EXPECT_EQ(wide61.lagSpreadMs, 61);
  EXPECT_EQ(withSpread(5000, 61).status, GpsDeliveryLagStatus::spreadTooWide);
}

TEST(GpsDeliveryLagFiguresTest, GpsTimeOfWeekIsReadLeapSecondsAhead) {
  FixPlan plan;
  plan.gpsAheadOfUtcMs = 18000;
  plan.lagOf = [](int) { return 95; };
  // Without a known leap count the 18 s default finds the lag on the second pass.
  const auto defaulted = measureDeliveryLagOfFixes(fixes(plan), clock(40), {});
  EXPECT_EQ(defaulted.status, GpsDeliveryLagStatus::applied);
  EXPECT_EQ(defaulted.lagMs, 95);
  // A wrong leap count leaves the first reading when the second is no better.
  plan.gpsAheadOfUtcMs = 2000;
  const auto firstStands = measureDeliveryLagOfFixes(fixes(plan), clock(40, 4), {});
  EXPECT_EQ(firstStands.status, GpsDeliveryLagStatus::implausible);
  EXPECT_EQ(firstStands.lagMs, 95 - 2000);
}

TEST(GpsDeliveryLagFiguresTest, SecondPassOnlyBeyondFifteenHundredAndOnlyWhenStrictlyBetter) {
  auto measure = [](std::int64_t lag, std::int64_t leapSeconds) {
    FixPlan plan;
    plan.lagOf = [=](int) { return lag; };
    return measureDeliveryLagOfFixes(fixes(plan), clock(40, leapSeconds), {});
  };
  // A leap count of -1 would move the lag 1,000 ms lower on a second pass.
  EXPECT_EQ(measure(1500, -1).lagMs, 1500);
  EXPECT_EQ(measure(1501, -1).lagMs, 501);
  EXPECT_EQ(measure(-1500, 1).lagMs, -1500);
  // -2,000 read 4 s later is +2,000: same magnitude, so the first pass stands.
  EXPECT_EQ(measure(-2000, 4).lagMs, -2000);
}

TEST(GpsDeliveryLagFiguresTest, WeekRolloverGivesTheSameLags) {
  // A session that starts 10 s before the week ends: time of week wraps mid-session.
  const std::int64_t rolloverEpoch = kWeekStartMs + kGnssWeekMs - 10000;
  FixPlan across;
  across.epochMs = rolloverEpoch;
  across.count = 600;
  across.lagOf = [](int k) { return 60 + k % 7; };
  const auto crossing = fixes(across);
  ASSERT_GT(crossing.front().gpsWeekTimeMs, crossing.back().gpsWeekTimeMs);
  FixPlan inside = across;
  inside.epochMs = kEpochMs;
  const auto a = measureDeliveryLagOfFixes(crossing, clock(), {});
  const auto b = measureDeliveryLagOfFixes(fixes(inside), clock(), {});
  EXPECT_EQ(a.status, GpsDeliveryLagStatus::applied);
  EXPECT_EQ(a.lagMs, b.lagMs);
  EXPECT_EQ(a.lagSpreadMs, b.lagSpreadMs);
  EXPECT_EQ(a.lagDriftMs, b.lagDriftMs);
  // The same with GPS time of week and the 18 s leap retry.
  across.gpsAheadOfUtcMs = 18000;
  const auto leap = measureDeliveryLagOfFixes(fixes(across), clock(), {});
  EXPECT_EQ(leap.status, GpsDeliveryLagStatus::applied);
  EXPECT_EQ(leap.lagMs, b.lagMs);
}

TEST(GpsDeliveryLagFiguresTest, EpochAndPhoneClockOffset) {
  FixPlan plan;
  plan.aheadMs = 250;  // the phone's wall clock runs 250 ms ahead of UTC
  plan.lagOf = [](int) { return 70; };
  DeliveryLagClockTerms terms = clock(40, 0);
  terms.startedAtAheadOfUtcMs = 250;
  EXPECT_EQ(measureDeliveryLagOfFixes(fixes(plan), terms, {}).lagMs, 70);
  // A given session start replaces the epoch taken from the rows' timestamps.
  EXPECT_EQ(measureDeliveryLagOfFixes(fixes(plan), terms, kEpochMs + 30).lagMs, 100);
}

TEST(GpsDeliveryLagFiguresTest, DriftComparesTheFirstAndLastTenth) {
  for (int count : {100, 105, 109}) {
    FixPlan plan;
    plan.count = count;
    plan.lagOf = [](int k) { return 50 + k / 5; };
    const auto figures = measureDeliveryLagOfFixes(fixes(plan), clock(40, 0), {});
    // First 10 lags: 50,50,50,50,50,51,...,51 (upper middle 51); last 10 likewise.
    const std::int64_t lastMedian = 50 + (count - 10 + 5) / 5;
    EXPECT_EQ(figures.lagDriftMs, lastMedian - 51) << count;
  }
}

}  // namespace
}  // namespace quorvane::gps
