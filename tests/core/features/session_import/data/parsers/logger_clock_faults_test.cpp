// Logger files of 3,000 rows at 10 Hz whose clock jumps a year ahead, or falls back to 10 s, at row 1,500:
// the analysis the import shows names the fault, a jump is kept with a warning of its size, and rows that
// fall back onto times already driven are left out and counted instead of being merged into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"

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
    std::int64_t leftOut;      // the clockWentBack count, 0 for none
    std::vector<std::int64_t> lapBoundaries;  // lap 2 begins at row 2,250
  };
  const std::vector<Fault> faults{
      {"steady", steady, kRows, 299'900, 0, 0, {225'000}},
      {"a year ahead at row 1,500", yearAhead, kRows, static_cast<std::int64_t>(kYearSeconds * 1000) + 299'900,
       kHoursInAYear, 0, {static_cast<std::int64_t>(kYearSeconds * 1000) + 225'000}},
      // 10.0 … 149.9 s fall on the first half's times and are left out; 150.0 … 159.9 s follow it. Lap 2 began
      // among the rows left out (at 85 s by the fallen clock), so it shows where the kept rows resume.
      {"back to 10 s at row 1,500", backTo10s, kRows - 1'400, 159'900, 0, 1'400, {150'000}},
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
      EXPECT_EQ(countOf(*session, ImportWarningKind::clockWentBack), fault.leftOut);
      // Nothing of the second half is merged into the first, nor into the laps or the file's other channels.
      EXPECT_EQ(countOf(*session, ImportWarningKind::overlappingSamplesMerged), 0);
      EXPECT_EQ(session->lapBoundaries, format.lapColumn ? fault.lapBoundaries : std::vector<std::int64_t>{});
      for (const auto& channel : session->extraChannels) {
        EXPECT_EQ(channel.values.size(), fault.samples) << channel.id;
      }
      if (fault.leftOut > 0) {
        // The first half stands as driven: the sample at 10 s is the first half's own row 100 (engine speed
        // 4,100), not row 1,500 (4,500) laid over it.
        const auto& samples = session->samples;
        const auto at10s = std::find_if(samples.begin(), samples.end(),
                                        [](const ParsedImportSample& s) { return s.elapsedMs == 10'000; });
        ASSERT_NE(at10s, samples.end());
        EXPECT_EQ((*at10s).rpm, 4'100);
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::session_import
