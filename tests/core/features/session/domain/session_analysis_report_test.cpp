/*
 * Checks the per-lap rows and the session insights that a report builds from laps and from GPS,
 * OBD and heart rate samples. Small helpers make samples and laps that carry only the fields a
 * test needs. The first tests fix single rules with hand-picked numbers. The last one generates
 * sessions and compares each report row with a slow reference scan that tries every sample against
 * every lap, once through stored lists and once through loaded tables.
 */
#include "core/features/session/domain/session_analysis_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"

namespace quorvane::session {
namespace {

// With positioned set to false the sample keeps its speed but has no latitude or longitude, which
// separates top speed from GPS coverage.
samples::SessionGpsSample gps(std::int64_t t, std::optional<double> speed, bool positioned = true) {
  samples::GpsSampleFields fields;
  fields.elapsedMs = t;
  fields.speedKph = speed;
  if (positioned) {
    fields.latitude = 50.0;
    fields.longitude = 6.0;
  }
  return samples::SessionGpsSample(fields);
}

samples::SessionTelemetrySample obd(std::int64_t t, std::optional<std::int64_t> speed) {
  samples::TelemetrySampleFields fields;
  fields.elapsedMs = t;
  fields.speedKph = speed;
  return samples::SessionTelemetrySample(fields);
}

samples::SessionHeartRateSample heart(std::int64_t t, std::int64_t bpm) {
  samples::HeartRateSampleFields fields;
  fields.elapsedMs = t;
  fields.heartRateBpm = bpm;
  return samples::SessionHeartRateSample(fields);
}

// The duration is derived from start and end, so a test that needs a duration at odds with them
// must set it afterwards.
SessionLapSummary lap(std::int64_t number, std::int64_t start, std::int64_t end,
                      SessionLapType type = SessionLapType::timed) {
  return {number, start, end, end - start, type, false, std::nullopt};
}

template <typename Sample>
std::shared_ptr<samples::StoredSampleList<Sample>> listOf(std::vector<Sample> samples) {
  return samples::StoredSampleList<Sample>::of(std::move(samples));
}
// A braced list gives the vector overload nothing to deduce its type from, so calls such as
// listOf({gps(5, 100)}) need this one.
template <typename Sample>
std::shared_ptr<samples::StoredSampleList<Sample>> listOf(std::initializer_list<Sample> samples) {
  return samples::StoredSampleList<Sample>::of(std::vector<Sample>(samples));
}

// Empty braces hold no element to deduce from, so the sample type is named here.
const auto kNoGps = listOf<samples::SessionGpsSample>({});
const auto kNoObd = listOf<samples::SessionTelemetrySample>({});
const auto kNoHeart = listOf<samples::SessionHeartRateSample>({});

TEST(SessionAnalysisReport, InsightsOverCleanTimedLaps) {
  // The laps are out of time order on purpose. The out lap of 40,000 ms and the in lap of 76,000
  // ms are shorter than both timed laps, of 92,000 and 90,000 ms, yet must not become the best lap
  // or enter the average.
  const std::vector<SessionLapSummary> laps{lap(0, 0, 40000, SessionLapType::out), lap(2, 132000, 224000),
                                            lap(1, 40000, 130000), lap(3, 224000, 300000, SessionLapType::inLap)};
  const auto report = SessionAnalysisReport::build(*kNoGps, *kNoHeart, laps, *kNoObd, 95000);
  const auto& insights = report.insights();
  EXPECT_EQ(insights.bestLap->number, 1);
  EXPECT_EQ(insights.averageLapMs, 91000);
  // Both timed laps lie 1,000 ms from their average of 91,000.
  EXPECT_EQ(insights.consistencyMs, 1000);
  EXPECT_EQ(insights.timedLapCount, 2);
  EXPECT_EQ(insights.outlierLapCount, 0);
  // Best lap minus all-time best, 90,000 - 95,000, so a negative delta means faster.
  EXPECT_EQ(insights.bestLapDeltaToAllTimeMs, -5000);
  ASSERT_EQ(report.rows().size(), 4u);
  EXPECT_EQ(report.rows()[1].lap.number, 1);  // by start time
  // The best lap has no delta to itself rather than a zero.
  EXPECT_FALSE(report.rows()[1].deltaToBestMs);
  EXPECT_EQ(report.rows()[2].deltaToBestMs, 2000);
  EXPECT_FALSE(report.rows()[0].deltaToBestMs);
  EXPECT_FALSE(report.rows()[3].deltaToBestMs);

  const auto one = SessionAnalysisReport::build(*kNoGps, *kNoHeart, {lap(1, 0, 94500)}, *kNoObd, 95000);
  EXPECT_EQ(one.insights().averageLapMs, 94500);
  // A single timed lap has an average but no spread.
  EXPECT_FALSE(one.insights().consistencyMs);
  EXPECT_EQ(one.insights().bestLapDeltaToAllTimeMs, -500);

  const auto none = SessionAnalysisReport::build(*listOf({gps(5, 100)}), *kNoHeart, {}, *kNoObd);
  EXPECT_TRUE(none.rows().empty());
  EXPECT_FALSE(none.insights().bestLap);
  EXPECT_FALSE(none.insights().averageLapMs);
  EXPECT_EQ(none.insights().timedLapCount, 0);
}

TEST(SessionAnalysisReport, OutliersNeedThreeTimedLaps) {
  const auto three =
      SessionAnalysisReport::build(*kNoGps, *kNoHeart, {lap(1, 0, 60000), lap(2, 60000, 121000), lap(3, 121000, 251000)},
                                   *kNoObd);
  EXPECT_EQ(three.insights().outlierLapCount, 1);
  EXPECT_EQ(three.insights().averageLapMs, 60500);
  EXPECT_TRUE(three.rows()[2].isOutlier);
  EXPECT_FALSE(three.rows()[2].deltaToBestMs);

  // The second lap takes 240,000 ms, four times the first, but two timed laps are too few to call
  // either an outlier, so its delta is given.
  const auto two = SessionAnalysisReport::build(*kNoGps, *kNoHeart, {lap(1, 0, 60000), lap(2, 60000, 300000)}, *kNoObd);
  EXPECT_EQ(two.insights().outlierLapCount, 0);
  EXPECT_EQ(two.rows()[1].deltaToBestMs, 180000);
}

TEST(SessionAnalysisReport, SamplesBelongToTheLapTheyFallIn) {
  // A lap includes its start and excludes its end, so a sample at 2,000 ms belongs to lap 2 alone.
  // Between 3,000 and 3,500 ms no lap is running, and samples there count for none.
  const std::vector<SessionLapSummary> laps{lap(1, 1000, 2000), lap(2, 2000, 3000), lap(3, 3500, 4000)};
  const auto gpsSamples = listOf({gps(500, 300), gps(1500, 120.5), gps(1800, 150, false),
                                  gps(1850, std::numeric_limits<double>::infinity()),
                                  gps(1860, std::numeric_limits<double>::quiet_NaN()), gps(2000, 90),
                                  gps(1900, 400),  // out of order after a later sample: skipped
                                  gps(3200, 500),  // in the gap between laps
                                  gps(3600, 80, false), gps(4000, 600)});
  // OBD and GPS speeds compete for one maximum. In lap 2 the OBD 95 beats the GPS 90, and in lap 3
  // the OBD 81 beats the GPS 80.
  const auto obdSamples = listOf({obd(1600, 150), obd(2500, 95), obd(3700, 81)});
  const auto heartSamples = listOf({heart(1200, 150), heart(1999, 171), heart(2000, 120), heart(9000, 200)});
  const auto report = SessionAnalysisReport::build(*gpsSamples, *heartSamples, laps, *obdSamples);
  const auto& rows = report.rows();
  EXPECT_EQ(rows[0].topSpeedKph, 150);
  EXPECT_TRUE(rows[0].hasGpsCoverage);
  EXPECT_EQ(rows[0].maxHeartRateBpm, 171);
  EXPECT_EQ(rows[1].topSpeedKph, 95);  // the sample at 2,000 ms counts for lap 2
  EXPECT_EQ(rows[1].maxHeartRateBpm, 120);
  EXPECT_TRUE(rows[1].hasGpsCoverage);
  EXPECT_EQ(rows[2].topSpeedKph, 81);
  EXPECT_FALSE(rows[2].hasGpsCoverage);  // a speed without a position
  EXPECT_FALSE(rows[2].maxHeartRateBpm);

  ASSERT_NE(report.rowForLap(lap(2, 2000, 3000)), nullptr);
  EXPECT_EQ(report.rowForLap(lap(2, 2000, 3000))->lap.number, 2);
  // A start that is 1 ms off finds no row, even with the same lap number and end.
  EXPECT_EQ(report.rowForLap(lap(2, 2001, 3000)), nullptr);
}

TEST(SessionAnalysisReport, ExtremeDurationsNeverOverflow) {
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  // The helper would derive a duration of 1 ms, so the extreme value is set by hand. It is the
  // smallest of the three and still must not win as best lap.
  auto negative = lap(3, 3, 4);
  negative.durationMs = std::numeric_limits<std::int64_t>::min();
  const auto report =
      SessionAnalysisReport::build(*kNoGps, *kNoHeart, {lap(1, 0, 1), lap(2, 1, 2), negative}, *kNoObd, -huge);
  EXPECT_EQ(report.insights().bestLap->number, 1);
  EXPECT_FALSE(report.rows()[2].deltaToBestMs);  // beyond the range: none rather than a wrapped value
  // The difference 1 - (-huge) is one more than the largest 64-bit value, so no delta is given.
  EXPECT_FALSE(report.insights().bestLapDeltaToAllTimeMs);
}

// Brute force: every sample against every lap. A sample counts for a lap it
// lies in unless some sample up to it in the list reached the lap's end: from
// then on the lap is over for that list.
std::vector<LapAnalysisRow> bruteForce(const std::vector<samples::SessionGpsSample>& gpsSamples,
                                       const std::vector<samples::SessionTelemetrySample>& obdSamples,
                                       const std::vector<samples::SessionHeartRateSample>& heartSamples,
                                       std::vector<SessionLapSummary> laps) {
  // The laps are a copy, sorted by start because the report's rows come in that order and are
  // compared by index.
  std::stable_sort(laps.begin(), laps.end(), [](const auto& a, const auto& b) { return a.startedAtMs < b.startedAtMs; });
  std::vector<LapAnalysisRow> rows;
  for (const auto& l : laps) rows.push_back({l, std::nullopt, false, {}, {}, false});
  // For each sample, gives the highest time seen in its list up to and including it. Times 1500,
  // 2000, 1900 give 1500, 2000, 2000.
  const auto latestSoFar = [](auto samples) {
    std::vector<std::int64_t> latest;
    std::int64_t running = std::numeric_limits<std::int64_t>::min();
    for (const auto& s : samples) {
      running = std::max(running, s.elapsedMs());
      latest.push_back(running);
    }
    return latest;
  };
  const auto offer = [](std::optional<double>& top, std::optional<double> v) {
    if (v && (!top || *v > *top)) top = v;
  };
  const auto latestGps = latestSoFar(gpsSamples);
  const auto latestObd = latestSoFar(obdSamples);
  const auto latestHeart = latestSoFar(heartSamples);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // For a lap from 1,000 to 2,000 ms, a sample at 1,900 ms that follows one at 2,000 ms lies
    // inside the lap but has a latest time of 2,000, so it is not counted.
    const auto counts = [&](std::int64_t t, std::int64_t latest) {
      return t >= laps[r].startedAtMs && t < laps[r].endedAtMs && latest < laps[r].endedAtMs;
    };
    for (std::size_t i = 0; i < gpsSamples.size(); ++i) {
      if (!counts(gpsSamples[i].elapsedMs(), latestGps[i])) continue;
      offer(rows[r].topSpeedKph, gpsSamples[i].speedKph());
      // Latitude alone is enough to test for a position, since the gps helper sets both
      // coordinates or neither.
      if (gpsSamples[i].latitude()) rows[r].hasGpsCoverage = true;
    }
    for (std::size_t i = 0; i < obdSamples.size(); ++i) {
      if (!counts(obdSamples[i].elapsedMs(), latestObd[i]) || !obdSamples[i].speedKph()) continue;
      offer(rows[r].topSpeedKph, static_cast<double>(*obdSamples[i].speedKph()));
    }
    for (std::size_t i = 0; i < heartSamples.size(); ++i) {
      if (!counts(heartSamples[i].elapsedMs(), latestHeart[i])) continue;
      auto& top = rows[r].maxHeartRateBpm;
      if (!top || heartSamples[i].heartRateBpm() > *top) top = heartSamples[i].heartRateBpm();
    }
  }
  return rows;
}

TEST(SessionAnalysisReport, MatchesABruteForceScanOnGeneratedSessions) {
  // The fixed seed makes a run repeatable with the same standard library, and the traced round
  // number tells which session failed.
  std::mt19937 random(20240601);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::uniform_int_distribution<int> lapCount(0, 6);
    std::vector<SessionLapSummary> laps;
    std::int64_t t = std::uniform_int_distribution<int>(0, 2000)(random);
    const int count = lapCount(random);
    for (int n = 0; n < count; ++n) {
      // About half the laps start right where the previous one ended, and the rest leave a gap of
      // 700 ms in which samples belong to no lap.
      const std::int64_t gap = std::uniform_int_distribution<int>(0, 1)(random) ? 0 : 700;
      const std::int64_t length = std::uniform_int_distribution<int>(200, 3000)(random);
      laps.push_back(lap(n + 1, t + gap, t + gap + length));
      t += gap + length;
    }
    // Shuffled so that the report has to put the laps in time order itself.
    std::shuffle(laps.begin(), laps.end(), random);
    const std::int64_t end = t + 1500;
    // Samples mostly in time order, with a few steps back and exact lap boundaries.
    const auto times = [&](int n) {
      std::vector<std::int64_t> out;
      std::int64_t at = 0;
      for (int i = 0; i < n; ++i) {
        const int pick = std::uniform_int_distribution<int>(0, 19)(random);
        if (pick == 0 && !out.empty()) {
          // A step back does not move the running time, so the next ordinary sample carries on
          // from where the list was. The time is kept from going below zero.
          out.push_back(std::max<std::int64_t>(0, at - 400));
        } else if (pick == 1 && !laps.empty()) {
          // Landing on a lap's exact end tests the excluded boundary, and where the next lap
          // follows directly, its included start. It can also jump ahead and so end laps early for
          // the samples after it.
          out.push_back(laps[static_cast<std::size_t>(i) % laps.size()].endedAtMs);
        } else {
          at += std::uniform_int_distribution<int>(0, 120)(random);
          out.push_back(at);
        }
      }
      // Every other round in time order throughout, as loaded tables usually are.
      if (round % 2 == 0) std::sort(out.begin(), out.end());
      return out;
    };
    std::vector<samples::SessionGpsSample> gpsSamples;
    for (const auto ms : times(static_cast<int>(end / 40))) {
      // Kind 0 has no speed and kind 1 a speed but no position, so both partial rows turn up. The
      // other kinds have both, with speeds from 35 to 157.5.
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      gpsSamples.push_back(gps(ms, kind == 0 ? std::nullopt : std::optional<double>(kind * 17.5), kind != 1));
    }
    std::vector<samples::SessionTelemetrySample> obdSamples;
    for (const auto ms : times(static_cast<int>(end / 50))) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      // Multiples of 18 against 17.5 for GPS keep the two sources apart, so a top speed from the
      // wrong one shows up.
      obdSamples.push_back(obd(ms, kind == 0 ? std::nullopt : std::optional<std::int64_t>(kind * 18)));
    }
    std::vector<samples::SessionHeartRateSample> heartSamples;
    for (const auto ms : times(static_cast<int>(end / 1000) + 1)) {
      heartSamples.push_back(heart(ms, std::uniform_int_distribution<int>(90, 190)(random)));
    }

    const auto expected = bruteForce(gpsSamples, obdSamples, heartSamples, laps);
    // Stored lists and loaded tables take different paths through the scan.
    samples::GpsSampleTableBuilder gpsTable;
    for (const auto& s : gpsSamples) gpsTable.addSample(s);
    samples::ObdSampleTableBuilder obdTable;
    for (const auto& s : obdSamples) obdTable.addSample(s);
    const auto stored =
        SessionAnalysisReport::build(*listOf(gpsSamples), *listOf(heartSamples), laps, *listOf(obdSamples));
    const auto loaded = SessionAnalysisReport::build(*gpsTable.build()->rows(), *listOf(heartSamples), laps,
                                                     *obdTable.build()->rows());
    // Both reports are held to the same expected rows, so a difference between the two paths fails
    // too.
    for (const auto* report : {&stored, &loaded}) {
      ASSERT_EQ(report->rows().size(), expected.size());
      for (std::size_t r = 0; r < expected.size(); ++r) {
        EXPECT_EQ(report->rows()[r].lap, expected[r].lap);
        EXPECT_EQ(report->rows()[r].topSpeedKph, expected[r].topSpeedKph) << r;
        EXPECT_EQ(report->rows()[r].maxHeartRateBpm, expected[r].maxHeartRateBpm) << r;
        EXPECT_EQ(report->rows()[r].hasGpsCoverage, expected[r].hasGpsCoverage) << r;
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::session
