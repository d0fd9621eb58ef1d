#include "core/features/session/domain/session_analysis_report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/features/lap_timing/domain/lap_outliers.h"
#include "core/features/samples/domain/gps_sample_table.h"
#include "core/platform/numeric/rounding.h"

namespace quorvane::session {

namespace {

// The lap cursor of one sample list: hands each in-lap sample's time to `offer`
// with the lap's position. Samples in gaps, before the first lap or out of order
// are skipped; the scan stops once the cursor passes the last lap.
template <typename TimeAt, typename Offer>
void scanIntoLaps(const std::vector<SessionLapSummary>& laps, std::size_t sampleCount, TimeAt timeAt, Offer offer) {
  if (laps.empty() || sampleCount == 0) return;
  std::size_t lap = 0;
  for (std::size_t i = 0; i < sampleCount; ++i) {
    const std::int64_t t = timeAt(i);
    while (lap < laps.size() && laps[lap].endedAtMs <= t) ++lap;
    if (lap == laps.size()) return;
    if (t >= laps[lap].startedAtMs) offer(lap, i);
  }
}

// a − b, or none where that leaves the 64-bit range (durations come from stored files).
std::optional<std::int64_t> differenceMs(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return std::nullopt;
  return difference;
}

// A speed that is not finite is no reading.
void offerSpeed(std::optional<double>& top, std::optional<double> speed) {
  if (!speed || !std::isfinite(*speed)) return;
  if (!top || *speed > *top) top = speed;
}

// The same walk over a table in receipt order, lap by lap through binary
// search: the cursor is at lap L exactly while the time lies in [P, P′), P the
// latest end of the laps before L and P′ = max(P, L's end); of those rows the
// ones from L's start on count.
template <typename RangeOf, typename Offer>
void scanOrderedIntoLaps(const std::vector<SessionLapSummary>& laps, RangeOf rangeOf, Offer offer) {
  std::int64_t passed = std::numeric_limits<std::int64_t>::min();
  for (std::size_t lap = 0; lap < laps.size(); ++lap) {
    const std::int64_t from = std::max(passed, laps[lap].startedAtMs);
    const std::int64_t until = std::max(passed, laps[lap].endedAtMs);
    if (from < until) {
      if (const auto range = rangeOf(from, until)) {
        for (std::size_t i = range->start; i < range->end; ++i) offer(lap, i);
      }
    }
    passed = until;
  }
}

// A loaded table's rows: by binary search per lap when in receipt order, else row by row.
template <typename Table, typename Offer>
void scanTableIntoLaps(const Table& table, const std::vector<SessionLapSummary>& laps, Offer offer) {
  if (table.isInReceiptOrder()) {
    scanOrderedIntoLaps(
        laps, [&](std::int64_t from, std::int64_t until) { return table.rowRangeBetween(from, until); }, offer);
  } else {
    scanIntoLaps(laps, table.rowCount(), [&](std::size_t i) { return table.elapsedMsAt(i); }, offer);
  }
}

void scanGps(const samples::GpsSampleList& samples, const std::vector<SessionLapSummary>& laps,
             std::vector<LapAnalysisRow>& rows) {
  // Loaded sessions hand out table views: read the columns without making a row view per sample.
  if (const auto* tableRows = dynamic_cast<const samples::GpsTableRows*>(&samples)) {
    const auto table = tableRows->table();
    scanTableIntoLaps(*table, laps, [&](std::size_t lap, std::size_t i) {
      offerSpeed(rows[lap].topSpeedKph, table->speedKphAt(i));
      if (!rows[lap].hasGpsCoverage && table->latitudeAt(i) && table->longitudeAt(i)) rows[lap].hasGpsCoverage = true;
    });
    return;
  }
  scanIntoLaps(
      laps, samples.size(), [&](std::size_t i) { return samples[i].elapsedMs(); },
      [&](std::size_t lap, std::size_t i) {
        const samples::SessionGpsSample sample = samples[i];
        offerSpeed(rows[lap].topSpeedKph, sample.speedKph());
        if (sample.latitude() && sample.longitude()) rows[lap].hasGpsCoverage = true;
      });
}

std::optional<double> asKph(std::optional<std::int64_t> speed) {
  return speed ? std::optional<double>(static_cast<double>(*speed)) : std::nullopt;
}

void scanObd(const samples::TelemetrySampleList& samples, const std::vector<SessionLapSummary>& laps,
             std::vector<LapAnalysisRow>& rows) {
  if (const auto* tableRows = dynamic_cast<const samples::ObdTableRows*>(&samples)) {
    const auto table = tableRows->table();
    scanTableIntoLaps(*table, laps, [&](std::size_t lap, std::size_t i) {
      offerSpeed(rows[lap].topSpeedKph, asKph(table->intAt(samples::ObdIntChannel::speedKph, i)));
    });
    return;
  }
  scanIntoLaps(
      laps, samples.size(), [&](std::size_t i) { return samples[i].elapsedMs(); },
      [&](std::size_t lap, std::size_t i) { offerSpeed(rows[lap].topSpeedKph, asKph(samples[i].speedKph())); });
}

void scanHeartRate(const samples::HeartRateSampleList& samples, const std::vector<SessionLapSummary>& laps,
                   std::vector<LapAnalysisRow>& rows) {
  scanIntoLaps(
      laps, samples.size(), [&](std::size_t i) { return samples[i].elapsedMs(); },
      [&](std::size_t lap, std::size_t i) {
        const std::int64_t bpm = samples[i].heartRateBpm();
        auto& highest = rows[lap].maxHeartRateBpm;
        if (!highest || bpm > *highest) highest = bpm;
      });
}

}  // namespace

SessionAnalysisReport SessionAnalysisReport::build(const samples::GpsSampleList& gpsSamples,
                                                   const samples::HeartRateSampleList& heartRateSamples,
                                                   const std::vector<SessionLapSummary>& laps,
                                                   const samples::TelemetrySampleList& obdSamples,
                                                   std::optional<std::int64_t> allTimeBestLapDurationMs) {
  std::vector<SessionLapSummary> sorted = laps;
  std::stable_sort(sorted.begin(), sorted.end(), [](const SessionLapSummary& a, const SessionLapSummary& b) {
    return a.startedAtMs < b.startedAtMs;
  });
  const auto outlierList = lap_timing::outlierTimedLapNumbers(sorted);
  const std::set<std::int64_t> outliers(outlierList.begin(), outlierList.end());
  const auto isClean = [&](const SessionLapSummary& lap) {
    return lap.type == SessionLapType::timed && lap.durationMs > 0 && !outliers.count(lap.number);
  };

  SessionAnalysisReport report;
  auto& insights = report.insights_;
  for (const auto& lap : sorted) {
    if (isClean(lap) && (!insights.bestLap || lap.durationMs < insights.bestLap->durationMs)) insights.bestLap = lap;
  }

  auto& rows = report.rows_;
  rows.reserve(sorted.size());
  for (const auto& lap : sorted) rows.push_back(LapAnalysisRow{lap, std::nullopt, false, {}, {}, false});
  // GPS before OBD, so of two equal top speeds the GPS one stays.
  scanGps(gpsSamples, sorted, rows);
  scanObd(obdSamples, sorted, rows);
  scanHeartRate(heartRateSamples, sorted, rows);

  std::vector<std::int64_t> clean;
  for (auto& row : rows) {
    const auto& lap = row.lap;
    row.isOutlier = outliers.count(lap.number) > 0;
    const auto& best = insights.bestLap;
    if (best && lap.type == SessionLapType::timed && lap.number != best->number && !row.isOutlier) {
      row.deltaToBestMs = differenceMs(lap.durationMs, best->durationMs);
    }
    if (isClean(lap)) clean.push_back(lap.durationMs);
  }

  const auto n = static_cast<double>(clean.size());
  if (!clean.empty()) {
    double sum = 0;
    for (const auto d : clean) sum += static_cast<double>(d);
    const double mean = sum / n;
    insights.averageLapMs = roundHalfAwayFromZero(mean);
    if (clean.size() >= 2) {
      double squares = 0;
      for (const auto d : clean) squares += (static_cast<double>(d) - mean) * (static_cast<double>(d) - mean);
      insights.consistencyMs = roundHalfAwayFromZero(std::sqrt(squares / n));
    }
  }
  if (insights.bestLap && allTimeBestLapDurationMs) {
    insights.bestLapDeltaToAllTimeMs = differenceMs(insights.bestLap->durationMs, *allTimeBestLapDurationMs);
  }
  insights.timedLapCount = static_cast<std::int64_t>(clean.size());
  insights.outlierLapCount = static_cast<std::int64_t>(outliers.size());
  return report;
}

const LapAnalysisRow* SessionAnalysisReport::rowForLap(const SessionLapSummary& lap) const {
  for (const auto& row : rows_) {
    if (row.lap.number == lap.number && row.lap.startedAtMs == lap.startedAtMs) return &row;
  }
  return nullptr;
}

}  // namespace quorvane::session
