/*
 * Measures how late GPS fixes reach the phone by comparing each arrival time with the fix's time
 * of week placed on the same session axis. Early exits name what is missing; past them, a session
 * epoch is chosen, a lag is computed per fix, and median, spread and drift are taken from those
 * lags. The status is judged last, so the figures are filled in even when it rejects them.
 * Everything is in whole milliseconds and no state outlives a call.
 */
#include "core/features/gps/domain/gps_delivery_lag_figures.h"

#include "core/platform/numeric/integer_division.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/features/gps/domain/gnss_time.h"
#include "core/platform/time/time_units.h"

namespace quorvane::gps {
namespace {

constexpr int kMinFixes = 100;
constexpr std::int64_t kMaxSpreadMs = 60;
constexpr std::int64_t kMaxPlausibleLagMs = 1500;
constexpr std::int64_t kDefaultGpsMinusUtcSeconds = 18;


// The element a sort would put at round((count - 1) * p), half away from zero (the
// upper middle for p = 0.5); the list is reordered.
std::int64_t selectPercentile(std::vector<std::int64_t>& values, double p) {
  const auto index = static_cast<std::ptrdiff_t>(std::round(static_cast<double>(values.size() - 1) * p));
  std::nth_element(values.begin(), values.begin() + index, values.end());
  return values[static_cast<std::size_t>(index)];
}

// Takes the median of a copy, so the caller's order survives.
std::int64_t percentile(std::vector<std::int64_t> values) { return selectPercentile(values, 0.5); }

std::vector<std::int64_t> lagsFor(std::span<const DeliveryLagFix> fixes, std::int64_t epochMs,
                                  std::int64_t weekStartMs, std::int64_t aheadMs, std::int64_t offsetMs) {
  std::vector<std::int64_t> lags;
  lags.reserve(fixes.size());
  for (const DeliveryLagFix& fix : fixes) {
    // A time of week carries no week number, so the whole week that brings it nearest to the
    // arrival is chosen. For a session starting 1 s before the week turns, a fix with time of week
    // 100 arriving at 1,300 gets weeks = 1, is placed at 1,100 and has a lag of 200 (with aheadMs
    // and offsetMs zero).
    const auto weeks = static_cast<std::int64_t>(std::round(
        static_cast<double>(epochMs + fix.elapsedMs + offsetMs - weekStartMs - fix.gpsWeekTimeMs) /
        static_cast<double>(kGnssWeekMs)));
    const std::int64_t utcMs = weekStartMs + fix.gpsWeekTimeMs - offsetMs + weeks * kGnssWeekMs;
    const std::int64_t placed = utcMs + aheadMs - epochMs;
    lags.push_back(fix.elapsedMs - placed);
  }
  return lags;
}

}  // namespace

const char* gpsDeliveryLagStatusName(GpsDeliveryLagStatus status) {
  switch (status) {
    case GpsDeliveryLagStatus::noDeviceClock: return "noDeviceClock";
    case GpsDeliveryLagStatus::noCalibration: return "noCalibration";
    case GpsDeliveryLagStatus::tooFewFixes: return "tooFewFixes";
    case GpsDeliveryLagStatus::spreadTooWide: return "spreadTooWide";
    case GpsDeliveryLagStatus::implausible: return "implausible";
    case GpsDeliveryLagStatus::applied: return "applied";
    case GpsDeliveryLagStatus::noDelay: return "noDelay";
  }
  return "";
}

std::int64_t utcWeekStartMs(std::int64_t instantMs) {
  // Floor division keeps instants before 1970 on their own day instead of rounding them towards
  // zero.
  const std::int64_t day = floorDiv(instantMs, kDayMs);
  // 1970-01-01 was a Thursday; weekdays run Monday 1 to Sunday 7.
  const std::int64_t weekday = ((day + 3) % 7 + 7) % 7 + 1;
  // Sunday is 7, and 7 % 7 = 0 keeps it as its own week start. Day 0, a Thursday, has weekday 4
  // and goes back to day -4.
  return (day - weekday % 7) * kDayMs;
}

GpsDeliveryLagFigures measureDeliveryLagOfFixes(std::span<const DeliveryLagFix> fixes,
                                                const std::optional<DeliveryLagClockTerms>& clock,
                                                std::optional<std::int64_t> sessionStartMs) {
  GpsDeliveryLagFigures figures;
  const int n = static_cast<int>(fixes.size());
  figures.fixes = n;
  if (n == 0) {
    figures.status = GpsDeliveryLagStatus::noDeviceClock;
    return figures;
  }
  if (!clock) {
    figures.status = GpsDeliveryLagStatus::noCalibration;
    return figures;
  }
  if (n < kMinFixes) {
    figures.status = GpsDeliveryLagStatus::tooFewFixes;
    return figures;
  }

  std::int64_t epochMs = 0;
  if (sessionStartMs) {
    epochMs = *sessionStartMs;
  } else {
    std::vector<std::int64_t> epochs;
    epochs.reserve(fixes.size());
    for (const DeliveryLagFix& fix : fixes) epochs.push_back(fix.timestampMs - fix.elapsedMs);
    // The epoch enters each lag directly, so an error of 50 ms would shift them all by 50 ms. The
    // median keeps a few odd wall-clock readings from moving it.
    epochMs = percentile(std::move(epochs));
  }
  const std::int64_t weekStartMs = utcWeekStartMs(epochMs);
  const std::int64_t leapSeconds = clock->gpsMinusUtcSeconds.value_or(kDefaultGpsMinusUtcSeconds);

  // Percentiles by selection: the order statistics of a sort without the sort.
  std::vector<std::int64_t> lags = lagsFor(fixes, epochMs, weekStartMs, clock->startedAtAheadOfUtcMs, 0);
  // Selection reorders its list, while the drift below needs the lags in fix order, hence two
  // lists.
  std::vector<std::int64_t> ordered = lags;
  std::int64_t median = selectPercentile(ordered, 0.5);
  if (std::llabs(median) > kMaxPlausibleLagMs) {
    // The time of week may be GPS time rather than UTC; try it leap seconds ahead.
    std::vector<std::int64_t> gpsLags =
        lagsFor(fixes, epochMs, weekStartMs, clock->startedAtAheadOfUtcMs, leapSeconds * 1000);
    std::vector<std::int64_t> gpsOrdered = gpsLags;
    const std::int64_t gpsMedian = selectPercentile(gpsOrdered, 0.5);
    // A true lag of 200 ms reads as -17,800 when the time of week runs 18 s ahead, and the retry
    // brings it back to 200. The retry is kept only if its median is nearer zero, and all three
    // variables then change together.
    if (std::llabs(gpsMedian) < std::llabs(median)) {
      median = gpsMedian;
      lags = std::move(gpsLags);
      ordered = std::move(gpsOrdered);
    }
  }
  const std::int64_t spread = selectPercentile(ordered, 0.9) - selectPercentile(ordered, 0.1);
  // Drift is the median of the last tenth minus that of the first tenth, so a growing lag is
  // positive; 250 fixes give 25 at each end.
  const std::size_t k = static_cast<std::size_t>(std::max(1, n / 10));
  const std::int64_t drift =
      percentile(std::vector<std::int64_t>(lags.end() - static_cast<std::ptrdiff_t>(k), lags.end())) -
      percentile(std::vector<std::int64_t>(lags.begin(), lags.begin() + static_cast<std::ptrdiff_t>(k)));

  figures.lagMs = median;
  figures.lagSpreadMs = spread;
  figures.lagDriftMs = drift;
  // Spread is tested first, so a wide spread hides an implausible median. With an uncertainty of
  // 40 ms, a median of -30 gives noDelay and -50 gives implausible.
  if (spread > kMaxSpreadMs) {
    figures.status = GpsDeliveryLagStatus::spreadTooWide;
  } else if (median < -clock->uncertaintyMs || median > kMaxPlausibleLagMs) {
    figures.status = GpsDeliveryLagStatus::implausible;
  } else if (median > 0) {
    figures.status = GpsDeliveryLagStatus::applied;
  } else {
    figures.status = GpsDeliveryLagStatus::noDelay;
  }
  return figures;
}

}  // namespace quorvane::gps
