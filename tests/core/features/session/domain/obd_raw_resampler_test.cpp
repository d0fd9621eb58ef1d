/*
 * Checks how tick rows and raw OBD records merge into rows on a 50 ms grid. Helpers build both
 * inputs on one clock that starts at the same instant, so an elapsed time means the same moment in
 * each. Where a raw reading covers a grid point its value replaces the tick's, and elsewhere the
 * tick's value stands. The length of the pause between two ticks decides whether the whole grid is
 * filled or only the measured part.
 */
#include "core/features/session/domain/obd_raw_resampler.h"

#include <gtest/gtest.h>

#include "core/features/session/domain/obd_raw_record_table_builder.h"

namespace quorvane::session {
namespace {

using C = CanonicalVehicleChannel;
using P = PolledVehicleChannel;

constexpr int64_t kStartUs = 1'700'000'000'000'000;

// The default rpm of 800 differs from the raw readings in these tests, so an 800 in a result shows
// that the tick's value survived. Elapsed time and timestamp are overwritten here, so values set
// for them in the passed fields are lost.
samples::SessionTelemetrySample tick(int64_t elapsedMs, samples::TelemetrySampleFields f = {.rpm = 800}) {
  f.elapsedMs = elapsedMs;
  f.timestamp = DateTime::fromEpochMicroseconds(kStartUs + elapsedMs * 1000, true);
  return samples::SessionTelemetrySample(std::move(f));
}

samples::TelemetrySampleListPtr ticks(std::vector<samples::SessionTelemetrySample> rows) {
  return samples::StoredSampleList<samples::SessionTelemetrySample>::of(std::move(rows));
}

struct Reading {
  int64_t elapsedMs;
  std::vector<std::pair<C, double>> values;
  std::vector<std::pair<P, double>> polled = {};
};

// Records are stored in the order given, without sorting, so a test can hand over times that run
// backwards. Arrival and measurement time are set equal.
ObdRawRecordTable::Ptr raw(const std::vector<Reading>& records) {
  ObdRawRecordTableBuilder builder(records.size());
  for (const auto& record : records) {
    builder.startRecord({.arrivalElapsedMs = record.elapsedMs, .elapsedMs = record.elapsedMs,
                         .timestampUs = kStartUs + record.elapsedMs * 1000});
    for (auto [channel, value] : record.values) builder.set(channel, value);
    for (auto [channel, value] : record.polled) builder.set(channel, value);
    builder.endRecord();
  }
  return builder.build();
}

std::vector<int64_t> timesOf(const samples::TelemetrySampleList& rows) {
  std::vector<int64_t> times;
  for (const auto& row : rows) times.push_back(row.elapsedMs());
  return times;
}

TEST(ObdRawResamplerTest, ContinuousTicksGiveA50MsGrid) {
  const auto table = raw({{0, {{C::rpm, 1000}}}, {100, {{C::rpm, 2000}}}, {200, {{C::rpm, 3000}}}});
  const auto result = rebuildObdSamplesFromRaw(*table, ticks({tick(0), tick(100), tick(200)}));
  EXPECT_EQ(result.rawRecordCount, 3u);
  EXPECT_EQ(result.tickRowCount, 3u);
  EXPECT_EQ(timesOf(*result.samples), (std::vector<int64_t>{0, 50, 100, 150, 200}));
  EXPECT_EQ((*result.samples)[1].rpm(), 1500);
  // A row made between two ticks gets a time of its own: 50 ms after the start is 50,000
  // microseconds.
  EXPECT_EQ((*result.samples)[1].timestamp(), DateTime::fromEpochMicroseconds(kStartUs + 50'000, true));
  EXPECT_EQ((*result.samples)[1].deviceCapturedAt(), (*result.samples)[1].timestamp());
}

TEST(ObdRawResamplerTest, GapBetweenTicksKeepsOnlyMeasuredGridPoints) {
  const auto table = raw({{0, {{C::rpm, 1000}}}, {500, {{C::rpm, 1500}}}});
  const auto rows = resampleObdSamplesFromRaw(table->rows(), ticks({tick(0), tick(2000)}));
  std::vector<int64_t> expected;
  // The pause of 2,000 ms is too long to fill throughout. The last reading at 500 ms holds for one
  // second, so grid rows end at 1,500 ms, and the next row is the tick at 2,000 ms.
  for (int64_t t = 0; t <= 1500; t += 50) expected.push_back(t);
  expected.push_back(2000);
  EXPECT_EQ(timesOf(*rows), expected);
  EXPECT_EQ((*rows)[10].rpm(), 1500);  // 500 ms: the reading itself
  EXPECT_EQ((*rows)[30].rpm(), 1500);  // 1,500 ms: held for a second after the last reading
  EXPECT_EQ(rows->back().rpm(), 800);  // 2,000 ms: past the hold, the tick row's own value
}

TEST(ObdRawResamplerTest, OffGridTickInAContinuousStretch) {
  const auto table = raw({{0, {{C::speedKph, 10}}}});
  const auto rows = resampleObdSamplesFromRaw(table->rows(), ticks({tick(0), tick(1023), tick(1100)}));
  // The tick at 1,023 ms gets no row because it is off the grid. The row at 1,050 ms stands
  // although the only reading holds just to 1,000 ms, since a continuous stretch keeps its whole
  // grid.
  EXPECT_EQ(timesOf(*rows), (std::vector<int64_t>{0, 50, 100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600,
                                                  650, 700, 750, 800, 850, 900, 950, 1000, 1050, 1100}));
}

TEST(ObdRawResamplerTest, InterpolationStepsRoundingAndHeldFields) {
  const auto table = raw({{0, {{C::speedKph, 85}, {C::gear, 2}, {C::manifoldRelativePressureKpa, 10}},
                           {{P::timingAdvanceDegrees, 4}}},
                          {100, {{C::speedKph, 90}, {C::gear, 3}, {C::manifoldRelativePressureKpa, 20}},
                           {{P::timingAdvanceDegrees, 8}}}});
  // The ticks carry values that differ from the raw ones, and a gear marked as not reported, so
  // each expectation below shows which source won.
  samples::TelemetrySampleFields base{.speedKph = 1, .selectedGear = 1, .gearReported = false};
  const auto rows = resampleObdSamplesFromRaw(table->rows(), ticks({tick(0, base), tick(100, base)}));
  ASSERT_EQ(rows->size(), 3u);
  const auto middle = (*rows)[1].fields();
  EXPECT_EQ(middle.speedKph, 88);  // 87.5 rounds away from zero
  // Gear steps rather than interpolates, so halfway from 2 to 3 it is still 2.
  EXPECT_EQ(middle.selectedGear, 2);
  EXPECT_EQ(middle.gearReported, true);
  EXPECT_EQ(middle.timingAdvanceDegrees, 6.0);
  EXPECT_EQ(middle.reportedManifoldRelativePressureKpa, std::nullopt);  // never reported by the ticks

  const auto negative = raw({{0, {{C::speedKph, -5}}}, {100, {{C::speedKph, 0}}}});
  const auto negativeRows = resampleObdSamplesFromRaw(negative->rows(), ticks({tick(0), tick(100)}));
  EXPECT_EQ((*negativeRows)[1].speedKph(), -3);  // −2.5 rounds away from zero
}

TEST(ObdRawResamplerTest, BeforeTheFirstReadingTheTickValueStands) {
  const auto table = raw({{100, {{C::rpm, 5000}}}});
  const auto rows = resampleObdSamplesFromRaw(table->rows(), ticks({tick(0), tick(200)}));
  EXPECT_EQ((*rows)[0].rpm(), 800);
  // The row at 50 ms belongs to no tick and still precedes the first reading at 100 ms, so it
  // shows the tick value too.
  EXPECT_EQ((*rows)[1].rpm(), 800);
  EXPECT_EQ((*rows)[2].rpm(), 5000);
}

TEST(ObdRawResamplerTest, RecordsOutOfOrderAreSortedAndLaterEqualTimesWin) {
  // The two records at 100 ms disagree, and the one later in the list must win: the middle row is
  // 2,000 from 1,000 and 3,000, where the earlier record would give 1,500.
  const auto table = raw({{100, {{C::rpm, 2000}}}, {0, {{C::rpm, 1000}}}, {100, {{C::rpm, 3000}}}});
  const auto rows = resampleObdSamplesFromRaw(table->rows(), ticks({tick(0), tick(100)}));
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[1].rpm(), 2000);  // between 1000 at 0 ms and 3000 at 100 ms
  EXPECT_EQ((*rows)[2].rpm(), 3000);
}

TEST(ObdRawResamplerTest, GapTicksStayGapsWithoutARecentRecord) {
  const auto table = raw({{0, {{C::rpm, 1000}}}});
  // Empty braces replace the default fields, so these ticks have no rpm and count as gaps.
  const auto gapTick = [](int64_t t) { return tick(t, {}); };
  const auto rows = resampleObdSamplesFromRaw(table->rows(), ticks({gapTick(500), gapTick(3000)}));
  // Across the pause grid rows stand only up to 1,000 ms, within a second of the record at 0 ms.
  EXPECT_EQ(timesOf(*rows), (std::vector<int64_t>{500, 550, 600, 650, 700, 750, 800, 850, 900, 950, 1000, 3000}));
  EXPECT_EQ((*rows)[0].rpm(), 1000);  // a record 500 ms before: filled from the timelines
  EXPECT_TRUE((*rows)[0].deviceCapturedAt().has_value());
  EXPECT_TRUE(rows->back().isGap());  // nothing within the second before 3,000 ms
  EXPECT_EQ(rows->back().deviceCapturedAt(), std::nullopt);
}

TEST(ObdRawResamplerTest, EmptyInputsComeBackUnchanged) {
  const auto rows = ticks({tick(0), tick(50)});
  const auto empty = raw({});
  // The pointers are compared, so the very same list must come back, not an equal copy.
  EXPECT_EQ(resampleObdSamplesFromRaw(empty->rows(), rows), rows);
  const auto table = raw({{0, {{C::rpm, 1000}}}});
  const auto none = ticks({});
  EXPECT_EQ(resampleObdSamplesFromRaw(table->rows(), none), none);
}

TEST(ObdRawResamplerTest, OutOfOrderTickStillGivesItsRow) {
  const auto table = raw({{0, {{C::rpm, 1000}}}, {300, {{C::rpm, 4000}}}});
  const auto rows = resampleObdSamplesFromRaw(table->rows(), ticks({tick(0), tick(200), tick(100), tick(300)}));
  // After the step back from 200 to 100 ms the grid starts again from there, so 100, 150 and 200
  // ms each appear twice and the result is not sorted by time.
  EXPECT_EQ(timesOf(*rows), (std::vector<int64_t>{0, 50, 100, 150, 200, 100, 150, 200, 250, 300}));
  // At 200 ms, two thirds of the way from 1,000 to 4,000, the rpm is 3,000.
  EXPECT_EQ((*rows)[4].rpm(), 3000);
}

}  // namespace
}  // namespace quorvane::session
