// Logger files of 3,000 rows at 10 Hz whose clock jumps a year ahead, or falls back to 10 s, at row 1,500:
// the analysis the import shows names the fault, a jump is kept with a warning of its size, and rows after a
// clock set back are timed on from the rows before it instead of being merged into the times already driven.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "core/features/session_import/domain/import_lap_preview.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::session_import {
namespace {

constexpr int kRows = 3'000;
constexpr int kFaultRow = 1'500;
constexpr double kYearSeconds = 365.0 * 86'400;
constexpr std::int64_t kHoursInAYear = 365 * 24;

double steady(int index) { return index * 0.1; }
double yearAhead(int index) { return steady(index) + (index >= kFaultRow ? kYearSeconds : 0.0); }
// 149.9 s, then 10.0 s: the second half runs over times the first half already covered.
double backTo10s(int index) { return index < kFaultRow ? steady(index) : 10.0 + steady(index - kFaultRow); }

std::int64_t countOf(const ParsedImportSession& session, ImportWarningKind kind) {
  const auto found = std::find_if(session.warnings.begin(), session.warnings.end(),
                                  [kind](const ImportWarning& warning) { return warning.kind == kind; });
  return found == session.warnings.end() ? 0 : found->count.value_or(-1);
}

TEST(LoggerClockFaultsTest, AJumpAheadAndAClockGoingBackAreNamedInEveryCsvFormat) {
  using namespace testing;
  using Generator = std::function<std::string(const GeneratedClock&)>;
  struct Format {
    const char* name;
    std::string fileName;
    Generator generate;
    ImportSourceApp source;
    bool lapColumn;  // laps from a column of the rows (AiM's come from the file's beacon markers)
  };
  const std::vector<Format> formats{
      {"AiM", "club.csv", [](const GeneratedClock& clock) { return generatedAimCsvClocked(kRows, clock); },
       ImportSourceApp::aim, false},
      {"TrackAddict", "Log-20240601-130509.csv",
       [](const GeneratedClock& clock) { return generatedTrackAddictCsvClocked(kRows, clock); },
       ImportSourceApp::trackAddict, true},
      {"RaceChrono", "session.csv",
       [](const GeneratedClock& clock) { return generatedRaceChronoCsvClocked(kRows, clock); },
       ImportSourceApp::raceChrono, true},
  };

  struct Fault {
    const char* name;
    GeneratedClock clock;
    std::size_t samples;
    std::int64_t durationMs;
    std::int64_t jumpHours;    // the clockJumpedAhead count, 0 for none
    std::int64_t stepsBack;    // the clockSteppedBack count, 0 for none
    std::vector<std::int64_t> lapBoundaries;  // lap 2 begins at row 2,250
  };
  const std::vector<Fault> faults{
      {"steady", steady, kRows, 299'900, 0, 0, {225'000}},
      {"a year ahead at row 1,500", yearAhead, kRows, static_cast<std::int64_t>(kYearSeconds * 1000) + 299'900,
       kHoursInAYear, 0, {static_cast<std::int64_t>(kYearSeconds * 1000) + 225'000}},
      // The second half goes on from 150.0 s, one row after the first: every row kept, lap 2 where it was driven.
      {"back to 10 s at row 1,500", backTo10s, kRows, 299'900, 0, 1, {225'000}},
  };
  const auto source = SessionImportFileSource::withBuiltInParsers();
  for (const auto& format : formats) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(format.name) + ", " + fault.name);
      const auto session = source.parseFiles({{format.fileName, format.generate(fault.clock)}});
      ASSERT_TRUE(session);
      EXPECT_EQ(session->source, format.source);
      EXPECT_EQ(session->samples.size(), fault.samples);
      EXPECT_EQ(session->durationMs(), fault.durationMs);
      EXPECT_EQ(countOf(*session, ImportWarningKind::clockJumpedAhead), fault.jumpHours);
      EXPECT_EQ(countOf(*session, ImportWarningKind::clockSteppedBack), fault.stepsBack);
      EXPECT_EQ(countOf(*session, ImportWarningKind::clockWentBack), 0);
      // Nothing of the second half is merged into the first, nor into the laps or the file's other channels.
      EXPECT_EQ(countOf(*session, ImportWarningKind::overlappingSamplesMerged), 0);
      EXPECT_EQ(session->lapBoundaries, format.lapColumn ? fault.lapBoundaries : std::vector<std::int64_t>{});
      for (const auto& channel : session->extraChannels) {
        EXPECT_EQ(channel.values.size(), fault.samples) << channel.id;
      }
      if (fault.stepsBack > 0) {
        // The first half stands as driven: the sample at 10 s is the first half's own row 100 (engine speed
        // 4,100), not row 1,500 (4,500) laid over it, and row 1,500 follows row 1,499.
        const auto& samples = session->samples;
        const auto at10s = std::find_if(samples.begin(), samples.end(),
                                        [](const ParsedImportSample& s) { return s.elapsedMs == 10'000; });
        ASSERT_NE(at10s, samples.end());
        EXPECT_EQ((*at10s).rpm, 4'100);
        EXPECT_EQ(samples[1'500].elapsedMs, 150'000);
        EXPECT_EQ(samples[1'500].rpm, 4'500);
      }
    }
  }
}


// A drive of three timed laps at 10 Hz in every row-by-row format, its clock faulted in the middle of the second
// timed lap: short runs stamped ahead, the clock set back 3 s and 8 s, a year ahead. Every real row is kept,
// the fault is named once and in the same words whatever the format, and no lap comes out shorter than it was
// driven, so none is a false best.
TEST(LoggerClockFaultsTest, EveryRowByRowFormatKeepsTheRealRowsAndTheTrueLaps) {
  using quorvane::testing::SyntheticLoggerFormat;
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto drive = quorvane::testing::generateSyntheticSession(track, {.rateHz = 10});
  const auto crossings = drive.startFinishCrossingsMs();
  ASSERT_GE(crossings.size(), 4u);
  // The row driven in the middle of the second timed lap.
  const auto faultRow = static_cast<std::size_t>((crossings[1] + crossings[2]) / 2 / 100);
  const auto line = track.startFinishLine();
  const auto source = SessionImportFileSource::withBuiltInParsers();

  struct Fault {
    std::string name;
    quorvane::testing::LoggerStamp stamp;
    std::size_t leftOut;  // rows with a damaged stamp
    ImportWarning warning;
    bool timeOfDayOnly = true;  // whether a file of times of day alone can hold the fault
    bool secondLapUntimed = false;  // the lap across the fault is kept but not timed
  };
  std::vector<Fault> faults;
  for (const std::size_t length : {std::size_t{2}, std::size_t{3}, std::size_t{10}}) {
    for (const double ahead : {30.0, 3'600.0, kYearSeconds}) {
      faults.push_back({std::to_string(length) + " rows " + std::to_string(static_cast<long long>(ahead)) + " s ahead",
                        [=](std::size_t i, double s) { return i >= faultRow && i < faultRow + length ? s + ahead : s; },
                        length,
                        {ImportWarningKind::farFutureSamplesDropped, static_cast<std::int64_t>(length), std::nullopt},
                        ahead < 86'400});
    }
  }
  for (const double back : {3.0, 8.0}) {
    faults.push_back({"set back " + std::to_string(static_cast<int>(back)) + " s",
                      [=](std::size_t i, double s) { return i >= faultRow ? s - back : s; }, 0,
                      {ImportWarningKind::clockSteppedBack, 1, std::nullopt}});
  }
  // The row before the step written 40 ms late: the rows around the step are not steady, so the time across it
  // is not known to the row, and the lap across it is no timed lap.
  faults.push_back({"set back 3 s among unsteady rows",
                    [=](std::size_t i, double s) { return i + 1 == faultRow ? s + 0.04 : i >= faultRow ? s - 3 : s; },
                    0, {ImportWarningKind::clockSteppedBack, 1, std::nullopt}, true, true});
  faults.push_back({"a year ahead", [=](std::size_t i, double s) { return i >= faultRow ? s + kYearSeconds : s; }, 0,
                    {ImportWarningKind::clockJumpedAhead, kHoursInAYear, std::nullopt}, false});

  const auto timedLaps = [](const ImportLapPreview& preview) {
    std::vector<SessionLapSummary> laps;
    for (const auto& lap : preview.laps) {
      if (lap.type == SessionLapType::timed) laps.push_back(lap);
    }
    return laps;
  };
  const auto bestOf = [](const std::vector<SessionLapSummary>& laps) {
    std::optional<std::int64_t> best;
    for (const auto& lap : laps) {
      if (lap.isBest) best = lap.durationMs;
    }
    return best;
  };
  const std::vector<std::pair<const char*, SyntheticLoggerFormat>> formats{
      {"RaceChrono", SyntheticLoggerFormat::raceChrono}, {"TrackAddict", SyntheticLoggerFormat::trackAddict},
      {"Harry's LapTimer", SyntheticLoggerFormat::harrysLapTimer}, {"AiM", SyntheticLoggerFormat::aim},
      {"VBOX", SyntheticLoggerFormat::vbo}, {"GPX", SyntheticLoggerFormat::gpx}};
  for (const auto& [formatName, format] : formats) {
    SCOPED_TRACE(formatName);
    const auto steadyFile = syntheticLoggerFileOf(format, drive);
    const auto steady = source.parseFiles({{steadyFile.name, steadyFile.text}});
    ASSERT_TRUE(steady);
    ASSERT_TRUE(steady->warnings.empty()) << englishTextOf(steady->warnings.front());
    const auto steadyLaps = timedLaps(runImportLapPreview(ImportLapPreviewInput::fromSession(*steady, line)));
    ASSERT_EQ(steadyLaps.size(), 3u);
    const auto steadyBest = bestOf(steadyLaps);
    ASSERT_TRUE(steadyBest);
    for (const auto& fault : faults) {
      if (format == SyntheticLoggerFormat::vbo && !fault.timeOfDayOnly) continue;
      SCOPED_TRACE(fault.name);
      const auto file = syntheticLoggerFileOf(format, drive, fault.stamp);
      const auto session = source.parseFiles({{file.name, file.text}});
      ASSERT_TRUE(session);
      EXPECT_EQ(session->samples.size(), steady->samples.size() - fault.leftOut);
      EXPECT_EQ(session->warnings, std::vector<ImportWarning>{fault.warning});
      const auto laps = timedLaps(runImportLapPreview(ImportLapPreviewInput::fromSession(*session, line)));
      if (fault.warning.kind == ImportWarningKind::clockJumpedAhead) {
        // The laps on either side of the gap are as driven, and the best is a lap driven; the lap across the gap,
        // where lap timing keeps it, holds the year.
        std::vector<std::int64_t> driven;
        for (const auto& lap : laps) {
          if (lap.durationMs < 3'600'000) {
            driven.push_back(lap.durationMs);
          } else {
            EXPECT_GE(lap.durationMs, static_cast<std::int64_t>(kYearSeconds * 1000));
          }
        }
        EXPECT_EQ(driven, (std::vector<std::int64_t>{steadyLaps[0].durationMs, steadyLaps[2].durationMs}));
        EXPECT_EQ(bestOf(laps), std::min(steadyLaps[0].durationMs, steadyLaps[2].durationMs));
        continue;
      }
      if (fault.secondLapUntimed) {
        // The laps on either side are as driven, numbered 1 and 2, the best the faster of them.
        ASSERT_EQ(laps.size(), 2u);
        EXPECT_EQ(laps[0].durationMs, steadyLaps[0].durationMs);
        EXPECT_EQ(laps[1].durationMs, steadyLaps[2].durationMs);
        EXPECT_EQ(laps[1].number, 2);
        EXPECT_EQ(bestOf(laps), std::min(steadyLaps[0].durationMs, steadyLaps[2].durationMs));
        continue;
      }
      // Every lap as it was driven, at the times it was driven.
      ASSERT_EQ(laps.size(), steadyLaps.size());
      for (std::size_t k = 0; k < laps.size(); ++k) {
        EXPECT_EQ(laps[k].durationMs, steadyLaps[k].durationMs) << k;
        EXPECT_EQ(laps[k].startedAtMs, steadyLaps[k].startedAtMs) << k;
      }
      EXPECT_EQ(bestOf(laps), steadyBest);
    }
  }
}

}  // namespace
}  // namespace quorvane::session_import
