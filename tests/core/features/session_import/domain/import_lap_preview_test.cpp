#include "core/features/session_import/domain/import_lap_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/session_import/domain/apply_import_channel_mapping.h"
#include "core/features/session_import/data/import_lap_preview_worker.h"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_import_session.h"

namespace quorvane::session_import {
namespace {

using Row = ImportLapComparisonRow;
using std::nullopt;

SessionLapSummary lap(std::int64_t number, std::int64_t startMs, std::int64_t endMs,
                      SessionLapType type = SessionLapType::timed) {
  SessionLapSummary made;
  made.number = number;
  made.startedAtMs = startMs;
  made.endedAtMs = endMs;
  made.durationMs = endMs - startMs;
  made.type = type;
  return made;
}

TEST(ImportLapComparisonTest, PairsFileLapsWithTheRecomputedLapsTheyShare) {
  struct Case {
    const char* name;
    std::vector<SessionLapSummary> laps;
    std::vector<std::int64_t> boundaries;
    std::vector<Row> rows;
    int sourceLaps;
    int recomputedLaps;
    std::optional<std::int64_t> largestDelta;
    bool allMatched;
  };
  const Case cases[] = {
      {"two laps close to the file's",
       {lap(1, 500, 91000), lap(2, 91000, 180800)},
       {0, 90000, 180000},
       {{90000, 1, 90500, 500}, {90000, 2, 89800, -200}},
       2, 2, 500, true},
      {"boundaries out of order and repeated",
       {lap(1, 500, 91000), lap(2, 91000, 180800)},
       {180000, 90000, 0, 90000, -5},
       {{90000, 1, 90500, 500}, {90000, 2, 89800, -200}},
       2, 2, 500, true},
      {"the first of two equal deltas",
       {lap(1, 300, 90600), lap(2, 90600, 180300)},
       {0, 90000, 180000},
       {{90000, 1, 90300, 300}, {90000, 2, 89700, -300}},
       2, 2, 300, true},
      {"less than half of the shorter lap shared",
       {lap(1, 50000, 140000)},
       {0, 90000},
       {{90000, nullopt, nullopt, nullopt}, {nullopt, 1, 90000, nullopt}},
       1, 1, nullopt, false},
      {"exactly half shared",
       {lap(1, 45000, 135000)},
       {0, 90000},
       {{90000, 1, 90000, 0}},
       1, 1, 0, true},
      {"short file laps and laps of other kinds take no part",
       {lap(0, 0, 10000, SessionLapType::out), lap(1, 10000, 100000), lap(2, 100000, 100000),
        lap(3, 100000, 160000, SessionLapType::inLap)},
       {0, 19999, 109999, 115000},
       {{90000, 1, 90000, 0}},
       1, 1, 0, true},
      {"a recomputed lap the file does not have",
       {lap(1, 0, 90000), lap(2, 90000, 180000)},
       {0, 90000},
       {{90000, 1, 90000, 0}, {nullopt, 2, 90000, nullopt}},
       1, 2, 0, false},
      {"nothing recomputed",
       {},
       {0, 90000},
       {{90000, nullopt, nullopt, nullopt}},
       1, 0, nullopt, false},
  };
  for (const auto& c : cases) {
    const auto comparison = compareImportedLaps(c.laps, c.boundaries);
    ASSERT_TRUE(comparison) << c.name;
    EXPECT_EQ(comparison->rows, c.rows) << c.name;
    EXPECT_EQ(comparison->sourceLapCount, c.sourceLaps) << c.name;
    EXPECT_EQ(comparison->recomputedLapCount, c.recomputedLaps) << c.name;
    EXPECT_EQ(comparison->largestDeltaMs(), c.largestDelta) << c.name;
    EXPECT_EQ(comparison->allLapsMatched(), c.allMatched) << c.name;
  }
}

TEST(ImportLapComparisonTest, NoFileLapGivesNoComparison) {
  const std::vector<SessionLapSummary> laps = {lap(1, 0, 90000)};
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  for (const auto& boundaries :
       std::vector<std::vector<std::int64_t>>{{}, {90000}, {0, 19999}, {5, 5, 5}, {kMax, kMin}}) {
    EXPECT_FALSE(compareImportedLaps(laps, boundaries)) << boundaries.size();
  }
}

TEST(ImportLapComparisonTest, AnEarlierRecomputedLapWinsATie) {
  // Both recomputed laps share 60 s of the file lap.
  const auto comparison = compareImportedLaps({lap(1, 0, 90000), lap(2, 90000, 180000)}, {30000, 150000});
  ASSERT_TRUE(comparison);
  ASSERT_EQ(comparison->rows.size(), 2u);
  EXPECT_EQ(comparison->rows[0].lap, 1);
  EXPECT_EQ(comparison->rows[0].sourceDurationMs, 120000);
  EXPECT_EQ(comparison->rows[1], (Row{nullopt, 2, 90000, nullopt}));
}

struct PreviewDrive {
  testing::SyntheticTrack circuit = testing::SyntheticTrack::circuit();
  testing::SyntheticSession drive;
  ParsedImportSession session;

  PreviewDrive() {
    testing::SyntheticSessionOptions options;
    options.rateHz = 10;
    options.laps = {{1.0}, {0.97}, {1.02}};
    drive = testing::generateSyntheticSession(circuit, options);
    session = testing::parsedSessionOf(drive);
    // The logger's own laps: its crossings rounded to the second.
    for (const double crossing : drive.startFinishCrossingsMs()) {
      session.lapBoundaries.push_back(std::llround(crossing / 1000) * 1000);
    }
  }
};

// A lap across a clock step the rows could not be timed across stays, named for the clock: the timed laps are
// numbered again and the best is the fastest of the rest; out and in laps the step is in stay as they are.
TEST(ImportLapPreviewTest, LapsAcrossAnUntimedClockStepAreNoTimedLaps) {
  const auto lap = [](std::int64_t number, std::int64_t start, std::int64_t end, SessionLapType type, bool best) {
    return SessionLapSummary{.number = number, .startedAtMs = start, .endedAtMs = end, .durationMs = end - start,
                             .type = type, .isBest = best};
  };
  using T = SessionLapType;
  const std::vector<SessionLapSummary> laps{lap(0, 0, 30'000, T::out, false), lap(1, 30'000, 91'000, T::timed, false),
                                            lap(2, 91'000, 148'000, T::timed, true),
                                            lap(3, 148'000, 208'500, T::timed, false),
                                            lap(0, 208'500, 240'000, T::inLap, false)};
  struct Case {
    const char* name;
    std::vector<std::int64_t> steps;
    std::vector<SessionLapSummary> expected;
  };
  const std::vector<Case> cases{
      {"no step", {}, laps},
      {"in the best lap",
       {120'000},
       {laps[0], lap(1, 30'000, 91'000, T::timed, false), lap(0, 91'000, 148'000, T::clockFault, false),
        lap(2, 148'000, 208'500, T::timed, true), laps[4]}},
      {"at the end of a lap, in the out and in laps",
       {30'000, 91'000, 220'000},
       {laps[0], lap(0, 30'000, 91'000, T::clockFault, false), lap(1, 91'000, 148'000, T::timed, true),
        lap(2, 148'000, 208'500, T::timed, false), laps[4]}},
      {"in every timed lap",
       {40'000, 100'000, 200'000},
       {laps[0], lap(0, 30'000, 91'000, T::clockFault, false), lap(0, 91'000, 148'000, T::clockFault, false),
        lap(0, 148'000, 208'500, T::clockFault, false), laps[4]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = laps;
    leaveOutLapsAcrossClockSteps(result, c.steps);
    EXPECT_EQ(result, c.expected);
  }
}

// A clock fault in the middle of the second timed lap, the rows around it as the import leaves them and the
// times either side of the step given as untimed: the lap across it is named for the clock and takes the time it
// was driven, which leaves out a clock set ahead but keeps a stretch of rows left out (driven through); a clock
// jumped ahead an hour or more breaks timing off at its gap, and both pieces are named for the clock.
TEST(ImportLapPreviewTest, ALapAcrossAClockFaultTakesTheTimeItWasDriven) {
  struct Case {
    const char* name;
    std::int64_t aheadMs;   // the rows from the fault on, stamped this much later
    std::size_t leftOut;    // rows left out from the fault on
    std::vector<SessionLapType> types;
  };
  using T = SessionLapType;
  const std::vector<Case> cases{
      {"set ahead 20 min", 1'200'000, 0, {T::out, T::timed, T::clockFault, T::timed, T::inLap}},
      {"set ahead 8 s", 8'000, 0, {T::out, T::timed, T::clockFault, T::timed, T::inLap}},
      {"3 s of damaged rows left out", 0, 30, {T::out, T::timed, T::clockFault, T::timed, T::inLap}},
      {"a year ahead", 365LL * 86'400'000, 0, {T::out, T::timed, T::clockFault, T::clockFault, T::timed, T::inLap}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewDrive fixture;
    const auto crossings = fixture.drive.startFinishCrossingsMs();
    const double middle = (crossings[1] + crossings[2]) / 2;
    std::vector<ParsedImportSample> rows = fixture.session.samples.rows();
    std::size_t faultRow = 0;
    while (static_cast<double>(rows[faultRow].elapsedMs) < middle) ++faultRow;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(faultRow),
               rows.begin() + static_cast<std::ptrdiff_t>(faultRow + c.leftOut));
    for (std::size_t i = faultRow; i < rows.size(); ++i) rows[i].elapsedMs += c.aheadMs;
    fixture.session.samples = ParsedImportSamples(rows);
    fixture.session.untimedClockStepsMs = {rows[faultRow - 1].elapsedMs + 1, rows[faultRow].elapsedMs};

    const auto preview = runImportLapPreview(ImportLapPreviewInput::fromSession(fixture.session,
                                                                                fixture.circuit.startFinishLine()));
    std::vector<SessionLapType> types;
    for (const auto& lap : preview.laps) types.push_back(lap.type);
    EXPECT_EQ(types, c.types);
    std::vector<std::int64_t> timed;
    const SessionLapSummary* best = nullptr;
    for (const auto& lap : preview.laps) {
      if (lap.type == T::timed) timed.push_back(lap.number);
      if (lap.isBest) best = &lap;
      if (lap.type == T::clockFault) EXPECT_EQ(lap.number, 0);
    }
    EXPECT_EQ(timed, (std::vector<std::int64_t>{1, 2}));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->type, T::timed);
    if (c.types.size() == 5) {
      // The second lap as driven, give or take a row.
      const auto& across = preview.laps[2];
      EXPECT_NEAR(across.durationMs, fixture.drive.lapDurationMs(1), 150);
      EXPECT_GE(across.endedAtMs - across.startedAtMs - across.durationMs, c.aheadMs - 150);
    }
  }
}

// A drive begun at speed closes its out lap at the first crossing, a few seconds in, and times the lap after it.
// A fault at the first row is one of the start itself (a first row left out where the car stood): that lap is
// then timed on no proven start and named for the clock. A fault later in the out lap, or at the first row of a
// start the timer took as standing (an out lap of 20 s and more), changes no lap.
TEST(ImportLapPreviewTest, AFaultAtTheStartLeavesTheLapAfterAFlyingStartUntimed) {
  using T = SessionLapType;
  struct Case {
    const char* name;
    double standingStartSeconds;
    std::size_t faultRow;  // the row the fault is marked at; past the rows: none
    std::vector<T> types;
  };
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  const std::vector<Case> cases{
      {"no fault", 0, kNone, {T::out, T::timed, T::timed, T::timed, T::inLap}},
      {"a fault at the first row", 0, 0, {T::out, T::clockFault, T::timed, T::timed, T::inLap}},
      {"a fault at the second row", 0, 1, {T::out, T::timed, T::timed, T::timed, T::inLap}},
      {"a fault at the first row of a standing start", 20, 0, {T::out, T::timed, T::timed, T::timed, T::inLap}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto circuit = testing::SyntheticTrack::circuit();
    testing::SyntheticSessionOptions options;
    options.rateHz = 10;
    options.laps = {{1.0}, {0.97}, {1.02}};
    options.standingStartSeconds = c.standingStartSeconds;
    const auto drive = testing::generateSyntheticSession(circuit, options);
    ParsedImportSession session = testing::parsedSessionOf(drive);
    if (c.faultRow != kNone) session.untimedClockStepsMs = {session.samples.elapsedMs()[c.faultRow]};
    const auto preview = runImportLapPreview(ImportLapPreviewInput::fromSession(session, circuit.startFinishLine()));
    std::vector<T> types;
    for (const auto& recomputed : preview.laps) types.push_back(recomputed.type);
    EXPECT_EQ(types, c.types);
    // The best is the fastest lap still timed, the timed laps numbered again from 1.
    std::int64_t number = 0;
    const SessionLapSummary* fastest = nullptr;
    for (const auto& recomputed : preview.laps) {
      if (recomputed.type != T::timed) {
        EXPECT_FALSE(recomputed.isBest);
        continue;
      }
      EXPECT_EQ(recomputed.number, ++number);
      if (fastest == nullptr || recomputed.durationMs < fastest->durationMs) fastest = &recomputed;
    }
    ASSERT_NE(fastest, nullptr);
    EXPECT_TRUE(fastest->isBest);
  }
}

TEST(ImportLapPreviewTest, PreviewTimesTheDriveAsLapTimingDoes) {
  PreviewDrive fixture;
  // Rows without a position stay out of the preview's columns.
  fixture.session.samples.insert(fixture.session.samples.begin() + 5, ParsedImportSample{});
  fixture.session.samples[5].elapsedMs = fixture.session.samples[4].elapsedMs + 1;

  const auto input = ImportLapPreviewInput::fromSession(fixture.session, fixture.circuit.startFinishLine());
  ASSERT_TRUE(input.gps);
  EXPECT_EQ(input.gps->rowCount(), fixture.drive.rows()->size());
  EXPECT_EQ(input.durationMs, fixture.session.durationMs());

  const auto preview = runImportLapPreview(input);
  const auto direct = lap_timing::recomputeRecordedLaps(fixture.drive.rows(), fixture.circuit.startFinishLine(),
                                                        std::chrono::milliseconds(fixture.drive.durationMs()));
  EXPECT_EQ(preview.laps, direct);
  ASSERT_EQ(preview.timedLapCount(), 3);
  int timed = 0;
  for (const auto& recomputed : preview.laps) {
    if (recomputed.type != SessionLapType::timed) continue;
    EXPECT_NEAR(recomputed.durationMs, fixture.drive.lapDurationMs(timed), 5) << timed;
    ++timed;
  }
  ASSERT_TRUE(preview.comparison);
  EXPECT_EQ(preview.comparison->sourceLapCount, 3);
  EXPECT_TRUE(preview.comparison->allLapsMatched());
  EXPECT_LE(std::llabs(preview.comparison->largestDeltaMs().value()), 1000);
}

TEST(ImportLapPreviewTest, MissingSpeedAndAccuracyStayMissing) {
  ParsedImportSession session;
  ParsedImportSample withBoth;
  withBoth.elapsedMs = 100;
  withBoth.latitude = 47.0;
  withBoth.longitude = 8.5;
  withBoth.speedKph = 120;
  withBoth.accuracy = 1.5;
  ParsedImportSample without = withBoth;
  without.elapsedMs = 200;
  without.speedKph.reset();
  without.accuracy.reset();
  session.samples = {withBoth, without};
  session.lapBoundaries = {90000, 0};

  const auto input = ImportLapPreviewInput::fromSession(session, {47.0, 8.5, 0, 14});
  ASSERT_TRUE(input.gps);
  EXPECT_EQ(input.gps->speedKphAt(0), 120);
  EXPECT_FALSE(input.gps->speedKphAt(1));
  EXPECT_EQ(input.gps->doubleAt(samples::GpsDoubleChannel::horizontalAccuracyMetres, 0), 1.5);
  EXPECT_FALSE(input.gps->doubleAt(samples::GpsDoubleChannel::horizontalAccuracyMetres, 1));
  EXPECT_EQ(input.lapBoundariesMs, (std::vector<std::int64_t>{90000, 0}));
  EXPECT_EQ(input.durationMs, 200);
}

std::vector<samples::GpsSampleFields> gpsRowsOf(const samples::GpsSampleTable::Ptr& table) {
  std::vector<samples::GpsSampleFields> rows;
  for (std::size_t i = 0; table && i < table->rowCount(); ++i) {
    rows.push_back(samples::SessionGpsSample::tableRow(table, i).fields());
  }
  return rows;
}

// The preview of a session under a channel mapping reads the session's own columns; it must time the same
// rows over the same length as the mapped session itself would, whatever rows the mapping adds or drops.
TEST(ImportLapPreviewTest, AMappedSessionIsPreviewedAsItsMappedCopy) {
  using T = ImportChannelTarget;
  constexpr std::int64_t kDays = 86'400'000;
  const auto at = [](std::int64_t elapsedMs, double latitude) {
    return ParsedImportSample{.elapsedMs = elapsedMs, .latitude = latitude, .longitude = 8.5, .speedKph = 80,
                              .rpm = 3000};
  };
  const auto extra = [](std::vector<std::int64_t> times) {
    std::vector<double> values(times.size(), 4000);
    return ParsedImportExtraChannel::timeOrdered("Engine Speed", std::move(times), "rpm", std::move(values));
  };
  const ImportChannelMapping fromExtra =
      ImportChannelMapping().withAssignment(T::rpm, ImportExtraChannelRef{"engine_speed"});
  struct Case {
    const char* name;
    std::vector<ParsedImportSample> samples;
    std::vector<std::int64_t> extraTimes;
    ImportChannelMapping mapping;
    std::size_t gpsRows;
    std::int64_t durationMs;
  };
  const std::vector<ParsedImportSample> drive = {at(0, 47.0), at(100, 47.001), at(200, 47.002)};
  const Case cases[] = {
      {"no mapping", drive, {0, 150}, ImportChannelMapping(), 3, 200},
      {"readings on the rows' own times", drive, {0, 100, 200}, fromExtra, 3, 200},
      {"readings between and past the rows", drive, {50, 150, 5000}, fromExtra, 3, 5000},
      {"a reading days past the rest is left out", drive, {100, 200 + 2 * kDays}, fromExtra, 3, 200},
      {"a reading before the start is left out", drive, {-50, 100, 250}, fromExtra, 3, 250},
      {"a row days past the one before goes once a reading follows it",
       {at(0, 47.0), at(100, 47.001), at(3 * kDays, 47.002)}, {150}, fromExtra, 2, 150},
      {"a sample field moved onto another", drive, {}, ImportChannelMapping().withAssignment(
           T::throttlePlate, ImportCanonicalChannelRef{T::rpm}), 3, 200},
      {"a canonical series onto a sample field", drive, {},
       ImportChannelMapping().withAssignment(T::gear, ImportCanonicalChannelRef{T::oilTemperature}), 3, 900},
      {"rows out of order", {at(100, 47.001), at(0, 47.0), at(200, 47.002)}, {150, 300}, fromExtra, 3, 300},
  };
  const TrackStartFinishLine line{47.0015, 8.5, 0, 14};
  for (const Case& c : cases) {
    ParsedImportSession session;
    session.samples = ParsedImportSamples(c.samples);
    session.lapBoundaries = {0, 150};
    session.canonicalSeries = {ParsedImportExtraChannel::timeOrdered("oil_temperature", {0, 900}, "degC", {90, 91})};
    if (!c.extraTimes.empty()) session.extraChannels = {extra(c.extraTimes)};

    const auto viewed = ImportLapPreviewInput::fromMappedSession(session, c.mapping, line);
    const auto copied = ImportLapPreviewInput::fromSession(applyImportChannelMapping(session, c.mapping), line);
    EXPECT_EQ(gpsRowsOf(viewed.gps), gpsRowsOf(copied.gps)) << c.name;
    EXPECT_EQ(viewed.durationMs, copied.durationMs) << c.name;
    EXPECT_EQ(viewed.lapBoundariesMs, copied.lapBoundariesMs) << c.name;
    EXPECT_EQ(gpsRowsOf(viewed.gps).size(), c.gpsRows) << c.name;
    EXPECT_EQ(viewed.durationMs, c.durationMs) << c.name;
  }
}

TEST(ImportLapPreviewTest, PreviewsRunOnTheWorkerPool) {
  PreviewDrive fixture;
  const auto line = fixture.circuit.startFinishLine();
  auto first = previewImportLapsOnWorker(ImportLapPreviewInput::fromSession(fixture.session, line));
  auto second = previewImportLapsOnWorker(ImportLapPreviewInput::fromSession(fixture.session, line));
  const auto a = testing::await(std::move(first));
  const auto b = testing::await(std::move(second));
  EXPECT_EQ(a.laps, b.laps);
  EXPECT_EQ(a.timedLapCount(), 3);
  ASSERT_TRUE(b.comparison);
  EXPECT_EQ(b.comparison->rows.size(), 3u);
}

}  // namespace
}  // namespace quorvane::session_import
