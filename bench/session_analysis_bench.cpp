// The session page's figures: the analysis report for an hour of 25 Hz GPS, 20 Hz OBD and 1 Hz heart
// rate with 40 laps, read from loaded tables; and the library's track-day grouping, best-lap index and
// fastest-laps records over 1,000 generated sessions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/heart_rate_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/session/domain/session_analysis_report.h"
#include "core/features/session/domain/session_history_grouping.h"
#include "core/features/session/domain/session_track_records.h"
#include "core/features/session/domain/track_layout_best_laps.h"

namespace {

using namespace quorvane;
using namespace quorvane::session;

// Other work on a shared machine only ever slows a run down, so the fastest
// repetition is the fairest figure.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

// One hour of input for the report benchmark. It holds built tables and laps, so the timed loop
// never pays for generating them.
struct LoadedHour {
  samples::GpsSampleTable::Ptr gps;
  samples::ObdSampleTable::Ptr obd;
  samples::HeartRateSampleTable::Ptr heartRate;
  std::vector<SessionLapSummary> laps;
};

// The static local is filled on the first call and handed out by reference afterwards. The
// benchmark calls this before its loop, which keeps the build out of the timing.
const LoadedHour& loadedHour() {
  static const LoadedHour hour = [] {
    constexpr std::int64_t kHourMs = 3'600'000;
    LoadedHour h;
    // The size matches the loop below: 3,600,000 ms at one row per 40 ms gives 90,000 rows. The
    // OBD and heart rate builders follow the same rule with steps of 50 ms and 1,000 ms, so a
    // changed step needs a changed size.
    samples::GpsSampleTableBuilder gps(90'000);
    for (std::int64_t t = 0; t < kHourMs; t += 40) {
      samples::GpsSampleFields fields;
      fields.elapsedMs = t;
      // The position starts again every 90,000 ms, the same spacing as the lap starts below, so
      // each lap covers the same stretch. Latitude climbs by at most 0.0009 degrees, roughly 100
      // m, then jumps back.
      fields.latitude = 50.0 + static_cast<double>(t % 90'000) * 1e-8;
      fields.longitude = 6.0;
      // A sawtooth that repeats every 7 s, from 80.0 up to 149.6 km/h, since the last step before
      // the wrap is 6,960 / 100.
      fields.speedKph = 80.0 + static_cast<double>(t % 7'000) / 100.0;
      gps.addSample(samples::SessionGpsSample(fields));
    }
    h.gps = gps.build();
    samples::ObdSampleTableBuilder obd(72'000);
    for (std::int64_t t = 0; t < kHourMs; t += 50) {
      samples::TelemetrySampleFields fields;
      fields.elapsedMs = t;
      // Integer division keeps this a whole number: 5,950 / 100 gives 59, so the range is 80 to
      // 139 and each value lasts two samples.
      fields.speedKph = 80 + (t % 6'000) / 100;
      obd.addSample(samples::SessionTelemetrySample(fields));
    }
    h.obd = obd.build();
    samples::HeartRateSampleTableBuilder heartRate(3'600);
    for (std::int64_t t = 0; t < kHourMs; t += 1'000) {
      samples::HeartRateSampleFields fields;
      fields.elapsedMs = t;
      fields.heartRateBpm = 120 + (t / 1'000) % 50;
      heartRate.addSample(samples::SessionHeartRateSample(fields));
    }
    h.heartRate = heartRate.build();
    for (std::int64_t n = 0; n < 40; ++n) {
      const std::int64_t start = n * 90'000;
      // Durations cycle through 88.0, 88.5, 89.0, 89.5 and 90.0 s. None exceeds the 90 s between
      // starts, so laps never overlap, and the last one ends exactly at 3,600,000 ms.
      const std::int64_t duration = 88'000 + (n % 5) * 500;
      h.laps.push_back({n + 1, start, start + duration, duration, SessionLapType::timed, false, std::nullopt});
    }
    return h;
  }();
  return hour;
}

void BM_SessionAnalysisReportOneHour(benchmark::State& state) {
  const auto& hour = loadedHour();
  for (auto _ : state) {
    // The rows() calls sit inside the loop, so their cost is part of the figure. The closing
    // 88,000 equals the shortest lap duration generated above.
    auto report = SessionAnalysisReport::build(*hour.gps->rows(), *hour.heartRate->rows(), hour.laps,
                                               *hour.obd->rows(), 88'000);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_SessionAnalysisReportOneHour)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

// Answers each id with a made-up layout and never returns an empty optional, so no session drops
// out for want of a catalogue entry and lookups cost little more than building strings.
class BenchCatalog : public TrackLayoutCatalog {
 public:
  // The requested layout is ignored: a session with "club" or with no layout gets "gp" here, while
  // the exact lookup below echoes the id it was given.
  std::optional<CatalogTrackLayout> trackForLayout(const std::string& trackId,
                                                   const std::optional<std::string>&) const override {
    return CatalogTrackLayout{trackId, "Venue " + trackId, "gp", "Grand Prix"};
  }
  std::optional<CatalogTrackLayout> trackForExactLayout(const std::string& trackId,
                                                        const std::string& layoutId) const override {
    return CatalogTrackLayout{trackId, "Venue " + trackId, layoutId, std::nullopt};
  }
};

SessionRecordingListPtr thousandSessions() {
  static const SessionRecordingListPtr sessions = [] {
    // The fixed seed repeats the same draws on each run, which keeps timings comparable. Adding or
    // removing a draw shifts all the values after it.
    std::mt19937 random(7);
    auto list = std::make_shared<SessionRecordingList>();
    for (int i = 0; i < 1'000; ++i) {
      SessionRecordingSummary s;
      s.id = "session-" + std::to_string(i);
      s.trackId = "track-" + std::to_string(random() % 25);
      s.trackName = "Venue " + s.trackId;
      // About a third of the sessions keep no layout id, and the rest split between "gp" and
      // "club", so the grouping also meets missing layouts.
      if (random() % 3 != 0) s.layoutId = random() % 2 ? "gp" : "club";
      // About a quarter get an empty car id. The name on the next line is drawn separately, so one
      // id can appear with several names.
      s.carId = random() % 4 == 0 ? "" : "car-" + std::to_string(random() % 12);
      s.carName = "Car " + std::to_string(random() % 12);
      // Days stop at 28 so that each date exists in any month, February included.
      s.startedAt = DateTime::local(2020 + static_cast<int>(random() % 5), 1 + static_cast<int>(random() % 12),
                                    1 + static_cast<int>(random() % 28), 9);
      for (std::int64_t n = 1; n <= 20; ++n) {
        // Lap times run from 80,000 to 99,999 ms. With starts 100,000 ms apart, a lap always ends
        // before the next begins.
        const std::int64_t ms = 80'000 + static_cast<std::int64_t>(random() % 20'000);
        s.laps.push_back({n, n * 100'000, n * 100'000 + ms, ms, n == 1 ? SessionLapType::out : SessionLapType::timed,
                          false, std::nullopt});
      }
      list->push_back(std::move(s));
    }
    return SessionRecordingListPtr(std::move(list));
  }();
  return sessions;
}

void BM_HistoryGroupingAndRecordsThousandSessions(benchmark::State& state) {
  const auto sessions = thousandSessions();
  const auto catalog = std::make_shared<BenchCatalog>();
  for (auto _ : state) {
    auto months = groupSessionsByMonth(sessions, *catalog);
    // Built inside the loop, so indexing the best laps is timed too. Both the marking below and
    // the records need it, so it has to come before them.
    const TrackLayoutBestLaps best(*sessions, catalog);
    int marked = 0;
    for (const auto& month : months) {
      // The sum gives the calls a visible result; together with DoNotOptimize it stops the
      // compiler from dropping them.
      for (const auto& group : month.dayVenueGroups) marked += best.dayBestIsAllTimeBest(group) ? 1 : 0;
    }
    auto records = sessionTrackRecords(sessions, best);
    benchmark::DoNotOptimize(months);
    benchmark::DoNotOptimize(records);
    benchmark::DoNotOptimize(marked);
  }
}
BENCHMARK(BM_HistoryGroupingAndRecordsThousandSessions)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

}  // namespace
