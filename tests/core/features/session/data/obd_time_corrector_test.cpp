/*
 * Checks how OBD rows are moved back from their stamp to the time the device captured their
 * values, and how the result is counted and logged. Small `Row` lists are turned into sample
 * lists, either table-backed or stored, and passed to the corrector with the capture clock of the
 * stream or none. A host clock lets the shift be applied, a device clock blocks it, and without a
 * recorded clock the drift of the stale interval decides. The later tests go through the session
 * summary, which supplies that clock, and end with the full chain, where times are corrected
 * before missing gears are filled.
 */
#include "core/features/session/data/obd_time_corrector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/session/data/synthetic_gear_fill_slices.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/main_loop.h"

namespace quorvane::session {
namespace {

constexpr int64_t kStartUs = 1'700'000'000'000'000;

// One OBD row: its elapsed time and how long before its stamp the device captured its values
// (none: no capture time).
struct Row {
  int64_t elapsedMs;
  // Positive means captured before the stamp. A negative value puts the capture after the stamp,
  // which the corrector counts as a clock anomaly.
  std::optional<int64_t> staleMs;
};

samples::TelemetrySampleListPtr tableOf(const std::vector<Row>& rows) {
  samples::ObdSampleTableBuilder builder(rows.size());
  for (const Row& r : rows) {
    // Elapsed times are milliseconds and stamps are microseconds, hence the factor 1000. Row time
    // 1000 gives a stamp one second after `kStartUs`.
    const int64_t stamp = kStartUs + r.elapsedMs * 1000;
    builder.add(
        {.elapsedMs = r.elapsedMs,
         .timestamp = DateTime::fromEpochMicroseconds(stamp, true),
         .speedKph = 50,
         .deviceCapturedAt = r.staleMs ? std::optional(DateTime::fromEpochMicroseconds(stamp - *r.staleMs * 1000, true))
                                       : std::nullopt});
  }
  return builder.build()->rows();
}

// Holds the same times as `tableOf` but in a list of separate sample objects, so the corrector is
// also tested on rows that are not backed by a table.
samples::TelemetrySampleListPtr storedOf(const std::vector<Row>& rows) {
  std::vector<samples::SessionTelemetrySample> samples;
  for (const Row& r : rows) {
    samples::TelemetrySampleFields f;
    f.elapsedMs = r.elapsedMs;
    f.timestamp = DateTime::fromEpochMicroseconds(kStartUs + r.elapsedMs * 1000, true);
    if (r.staleMs) f.deviceCapturedAt = DateTime::fromEpochMicroseconds(kStartUs + (r.elapsedMs - *r.staleMs) * 1000, true);
    samples.emplace_back(std::move(f));
  }
  return samples::StoredSampleList<samples::SessionTelemetrySample>::of(std::move(samples));
}

std::vector<int64_t> timesOf(const samples::TelemetrySampleListPtr& rows) {
  std::vector<int64_t> out;
  for (const auto& row : *rows) out.push_back(row.elapsedMs());
  return out;
}

// Rows every 100 ms (from 1,000) over `count` rows, with the stale interval growing linearly from `from` to `to`.
std::vector<Row> rampingRows(int count, int64_t stepMs, double from, double to) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    // The cast below drops the fraction: from 100 to 160 over 200 rows, row 1 is 100.3 and is
    // stored as 100.
    const double stale = from + (to - from) * i / (count - 1);
    rows.push_back({1000 + i * stepMs, static_cast<int64_t>(stale)});
  }
  return rows;
}

// Twenty rows a second apart whose stale intervals are 10 … 200 ms in a scrambled order.
std::vector<Row> shuffledShifts() {
  std::vector<Row> rows;
  // 7 and 20 share no factor, so `(i * 7) % 20` takes each value from 0 to 19 once. The rows are a
  // second apart, so shifts of up to 200 ms cannot reorder them and none is reduced.
  for (int i = 0; i < 20; ++i) rows.push_back({1000 + i * 1000, static_cast<int64_t>(((i * 7) % 20 + 1) * 10)});
  return rows;
}

TEST(ObdTimeCorrector, CorrectsAndCountsEachKindOfShift) {
  struct Case {
    std::string name;
    std::vector<Row> rows;
    // None means that no clock was recorded and the corrector has to judge by drift.
    std::optional<SessionCaptureClock> clock;
    // Left empty where only the counts matter; the times are then not compared.
    std::vector<int64_t> times;
    // `corrected` also counts rows whose shift ended up as 0, such as a capture after the stamp or
    // one over the ceiling.
    ObdCorrectionStats stats;
  };
  // The mean and the percentile use the shift really applied, after all limits. In "never
  // backwards" the second row would land at 1010 - 110 = 900, is held at 950 and so counts as 60,
  // giving a mean of (50 + 60) / 2 = 55. In "never negative" the row at 100 stops at 0, so its
  // shift is 100 and not 300. In the 400 ms case a stale interval of 900 moves the row from 5000
  // to 4600.
  const std::vector<Case> cases = {
      {"stale host clock moves every row", {{1000, 120}, {1100, 120}, {1200, 120}}, SessionCaptureClock::host,
       {880, 980, 1080}, {.corrected = 3, .meanShiftMs = 120, .p95ShiftMs = 120}},
      {"400 ms cap", {{5000, 900}}, SessionCaptureClock::host, {4600}, {.corrected = 1, .guardCapped = 1, .meanShiftMs = 400, .p95ShiftMs = 400}},
      {"capture after stamp", {{5000, -30}}, SessionCaptureClock::host, {5000}, {.corrected = 1, .clockAnomaly = 1}},
      {"over the ceiling", {{9000, 6000}}, SessionCaptureClock::host, {9000}, {.corrected = 1, .overCeiling = 1}},
      {"never negative", {{100, 300}}, SessionCaptureClock::host, {0}, {.corrected = 1, .meanShiftMs = 100, .p95ShiftMs = 100}},
      {"never backwards", {{1000, 50}, {1010, 110}}, SessionCaptureClock::host, {950, 950},
       {.corrected = 2, .meanShiftMs = 55, .p95ShiftMs = 60}},
      {"rows without capture time", {{1000, std::nullopt}, {1100, 100}}, std::nullopt, {1000, 1000},
       {.corrected = 1, .nullSkipped = 1, .meanShiftMs = 100, .p95ShiftMs = 100}},
      {"device clock", {{1000, 120}, {1100, std::nullopt}}, SessionCaptureClock::device, {1000, 1100},
       {.nullSkipped = 1, .skippedDeviceClock = 1}},
      {"inferred drift", rampingRows(200, 300, 100, 160), std::nullopt, {},
       {.skippedDeviceClock = 200, .captureClockInferred = true}},
      {"steady interval is corrected", rampingRows(200, 300, 100, 100), std::nullopt, {},
       {.corrected = 200, .meanShiftMs = 100, .p95ShiftMs = 100}},
      {"too few rows to judge drift", rampingRows(99, 600, 100, 160), std::nullopt, {}, {}},
      // Shifts of 10 … 200 ms out of order: the 95th percentile is the 19th smallest.
      {"shifts out of order", shuffledShifts(), SessionCaptureClock::host, {},
       {.corrected = 20, .meanShiftMs = 105, .p95ShiftMs = 190}},
  };
  for (const Case& c : cases) {
    // Both kinds of list must give the same times and the same counts.
    for (const bool table : {true, false}) {
      const samples::TelemetrySampleListPtr rows = table ? tableOf(c.rows) : storedOf(c.rows);
      const ObdCorrectionResult result = ObdTimeCorrector::correct(rows, c.clock);
      // This case lists no expected counts, so only two facts are checked: with 99 rows the drift
      // is not judged, and all of them are corrected even though their interval grows just as in
      // the inferred case.
      if (c.name == "too few rows to judge drift") {
        EXPECT_EQ(result.stats.corrected, 99) << c.name;
        EXPECT_FALSE(result.stats.captureClockInferred) << c.name;
        continue;
      }
      EXPECT_EQ(result.stats, c.stats) << c.name << " " << result.stats.toString();
      if (!c.times.empty()) {
        EXPECT_EQ(timesOf(result.rows), c.times) << c.name;
      }
      // Pointer comparison: when nothing is corrected the input list itself comes back, not a
      // copy.
      if (c.stats.corrected == 0) {
        EXPECT_EQ(result.rows, rows) << c.name << ": skipped rows are the same list";
      }
    }
  }
}

TEST(ObdTimeCorrector, EmptyRowsGiveZeroStats) {
  const auto rows = tableOf({});
  const auto result = ObdTimeCorrector::correct(rows, std::nullopt);
  EXPECT_EQ(result.rows, rows);
  EXPECT_EQ(result.stats, ObdCorrectionStats{});
  // The exact text matters because the alignment log messages checked further down contain it.
  EXPECT_EQ(result.stats.toString(),
            "ObdCorrectionStats(enabled: true, corrected: 0, nullSkipped: 0, clockAnomaly: 0, overCeiling: 0, "
            "guardCapped: 0, skippedDeviceClock: 0, captureClockInferred: false, meanShiftMs: 0, p95ShiftMs: 0)");
}

TEST(ObdTimeCorrector, TableRowsKeepTheirTimestampsAndValues) {
  const auto rows = tableOf({{1000, 120}, {1100, 120}});
  const auto corrected = ObdTimeCorrector::correct(rows, SessionCaptureClock::host).rows;
  // Only the elapsed time moves: 1000 - 120 = 880. The timestamp keeps its original second, so the
  // two no longer describe the same instant.
  EXPECT_EQ((*corrected)[0].elapsedMs(), 880);
  EXPECT_EQ((*corrected)[0].timestamp().microsecondsSinceEpoch(), kStartUs + 1'000'000);
  EXPECT_EQ((*corrected)[0].speedKph(), 50);
}

// The clock is set on the summary's single OBD stream, which is how it reaches the correction.
// None leads to the inference by drift.
SessionRecordingSummary summaryWithClock(std::optional<SessionCaptureClock> clock) {
  SessionRecordingSummary summary;
  summary.id = "s1";
  SessionTelemetryStreamSummary obd;
  obd.streamId = "obd";
  obd.deviceType = "obd";
  obd.format = "csv";
  obd.captureClock = clock;
  summary.telemetryStreams = {obd};
  return summary;
}

TEST(CorrectRecordedObdSamples, LogsWhatTheCorrectionDid) {
  struct Case {
    std::string name;
    std::vector<Row> rows;
    std::optional<SessionCaptureClock> clock;
    DiagnosticLogLevel level;
    std::string message;
  };
  std::vector<Row> mostlyCapped;
  std::vector<Row> halfCapped;
  // Starting at 10 s with rows a second apart keeps the limits at zero and at the previous row out
  // of play, so only the 400 ms cap acts.
  for (int i = 0; i < 30; ++i) {
    // 16 of 30 rows are capped, which is more than half and gives a warning. The mean is (16 * 400
    // + 14 * 100) / 30 = 260.
    mostlyCapped.push_back({10'000 + i * 1000, i < 16 ? 900 : 100});
    // Exactly half is not yet most, so 15 capped rows stay at info level. The mean is (15 * 400 +
    // 15 * 100) / 30 = 250.
    halfCapped.push_back({10'000 + i * 1000, i < 15 ? 900 : 100});
  }
  const std::vector<Case> cases = {
      {"device", {{1000, 120}, {1100, 120}}, SessionCaptureClock::device, DiagnosticLogLevel::Info,
       "OBD alignment skipped (device-stamped capture time): session=s1 rows=2. The stale interval on this stream "
       "is the device clock error, not held-value age."},
      {"inferred", rampingRows(200, 300, 100, 160), std::nullopt, DiagnosticLogLevel::Info,
       "OBD alignment skipped (device-stamped capture time, INFERRED from a drifting stale interval — this session "
       "predates recorded provenance): session=s1 rows=200. The stale interval on this stream is the device clock "
       "error, not held-value age."},
      {"no capture times", {{1000, std::nullopt}}, SessionCaptureClock::host, DiagnosticLogLevel::Info,
       "OBD alignment no-op (no device-capture time): session=s1 rows=1 (pre-DR-3 or shared/old session)."},
      {"mostly capped", mostlyCapped, SessionCaptureClock::host, DiagnosticLogLevel::Warning,
       "OBD alignment capped on most rows — the stale interval does not look like held-value age: session=s1 "
       "ObdCorrectionStats(enabled: true, corrected: 30, nullSkipped: 0, clockAnomaly: 0, overCeiling: 0, "
       "guardCapped: 16, skippedDeviceClock: 0, captureClockInferred: false, meanShiftMs: 260, p95ShiftMs: 400). "
       "Check the stream's capture-clock classification."},
      {"half capped", halfCapped, SessionCaptureClock::host, DiagnosticLogLevel::Info,
       "OBD alignment applied: session=s1 ObdCorrectionStats(enabled: true, corrected: 30, nullSkipped: 0, "
       "clockAnomaly: 0, overCeiling: 0, guardCapped: 15, skippedDeviceClock: 0, captureClockInferred: false, "
       "meanShiftMs: 250, p95ShiftMs: 400)."},
  };
  for (const Case& c : cases) {
    // A new log for each case, so the single entry expected below cannot come from an earlier one.
    testing::ScopedAppLogging logging;
    correctRecordedObdSamples(tableOf(c.rows), summaryWithClock(c.clock), std::string("day_optimal"));
    const auto entries = logging.log().visibleEntriesSnapshot();
    ASSERT_EQ(entries.size(), 1u) << c.name;
    EXPECT_EQ(entries[0].scope, "session_obd_alignment");
    EXPECT_EQ(entries[0].level, c.level) << c.name;
    EXPECT_EQ(entries[0].message, c.message) << c.name;
    // The surface name passed as the last argument becomes the only field of the entry.
    EXPECT_EQ(entries[0].fields, (LogFields{{"surface", "day_optimal"}})) << c.name;
  }
}

TEST(ProcessRecordedObdSamples, CorrectsTimesThenFillsGearsDirectlyOrInSlices) {
  SessionRecordingSummary summary = summaryWithClock(SessionCaptureClock::host);
  summary.forwardGearCount = 2;
  // The first map gives the rpm per km/h of each gear. At 60 km/h, 6000 rpm is a ratio of 100 and
  // means gear 1, while 3000 rpm is a ratio of 50 and means gear 2.
  summary.syntheticGearProfile = SyntheticGearProfile({{1, 100.0}, {2, 50.0}}, {{1, 5}, {2, 5}}, {{1, 1}, {2, 1}});
  samples::ObdSampleTableBuilder builder(3000);
  // No row carries a gear, so every gear found later was filled in. The rpm halves at row 1500,
  // which puts one shift in the middle of the list.
  for (int64_t i = 0; i < 3000; ++i) {
    const int64_t stamp = kStartUs + (1000 + i * 50) * 1000;
    builder.add({.elapsedMs = 1000 + i * 50,
                 .timestamp = DateTime::fromEpochMicroseconds(stamp, true),
                 .speedKph = 60,
                 .rpm = i < 1500 ? 6000 : 3000,
                 .deviceCapturedAt = DateTime::fromEpochMicroseconds(stamp - 80'000, true)});
  }
  const auto rows = builder.build()->rows();
  const auto direct = processRecordedObdSamples(rows, summary);
  // Each capture lies 80 ms before its stamp, so the first row moves from 1000 to 920.
  EXPECT_EQ((*direct)[0].elapsedMs(), 920);
  EXPECT_EQ((*direct)[0].selectedGear(), 1);
  EXPECT_EQ((*direct)[2999].selectedGear(), 2);
  // A filled gear stays distinguishable from one the car reported.
  EXPECT_EQ((*direct)[2999].gearReported(), false);

  // The sliced variant runs asynchronously and must agree with the direct one on both times and
  // gears.
  const auto sliced = testing::await(processRecordedObdSamplesInSlices(rows, summary, std::string("audio_import")));
  ASSERT_EQ(sliced->size(), direct->size());
  for (size_t i = 0; i < sliced->size(); i += 97) {
    EXPECT_EQ((*sliced)[i].elapsedMs(), (*direct)[i].elapsedMs());
    EXPECT_EQ((*sliced)[i].selectedGear(), (*direct)[i].selectedGear());
  }
  // A time budget of zero must still make progress and reach the last row. The input is the
  // uncorrected list, so this checks the gear fill alone.
  const auto zeroBudget =
      testing::await(fillMissingSyntheticGearsInSlices(rows, summary, std::chrono::milliseconds(0)));
  EXPECT_EQ((*zeroBudget)[1].selectedGear(), 1);
  EXPECT_EQ((*zeroBudget)[2999].selectedGear(), 2);
}

}  // namespace
}  // namespace quorvane::session
