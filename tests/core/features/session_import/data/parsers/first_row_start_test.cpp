// A file whose first row the import leaves out (its stamp far off the rows after it, or far before the second row
// while the car stands), in every format: the session's start moves with the rows, so every row kept lies at the
// instant the file gives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/support/realistic_drive.h"
#include "tests/support/synthetic_logger_file.h"

namespace quorvane::session_import {
namespace {

using quorvane::testing::SyntheticLoggerFormat;

constexpr std::int64_t kYearMs = 365LL * 86'400'000;

// The first 2 minutes of a drive at 10 Hz and at 1 Hz (the car standing in the pits, then driving out), stamped
// ±30 ms, in each format. The row-by-row formats walk the logger's clock and leave the first row out: a stamp far
// off the second's while the path runs on, or far before it while the car stands. GPS fixes keep their own times:
// only a stamp a year off is left out. Every row kept lies at its own stamp, whatever the format takes its start
// from: a header's date and time of day (AiM, whose times count from it; VBOX), the first row's own instant
// (RaceChrono, TrackAddict), the satellites' dates (GPX, NMEA). Harry's LapTimer gives no start: its rows keep
// their steps from the first one kept.
TEST(FirstRowStartTest, TheStartMovesWithTheRowsInEveryFormat) {
  struct Format {
    const char* name;
    SyntheticLoggerFormat format;
    bool walked;  // rows as recorded, the logger's clock walked
  };
  const Format formats[] = {
      {"RaceChrono", SyntheticLoggerFormat::raceChrono, true}, {"TrackAddict", SyntheticLoggerFormat::trackAddict, true},
      {"Harry's LapTimer", SyntheticLoggerFormat::harrysLapTimer, true}, {"AiM", SyntheticLoggerFormat::aim, true},
      {"VBOX", SyntheticLoggerFormat::vbo, true}, {"GPX", SyntheticLoggerFormat::gpx, false},
      {"NMEA", SyntheticLoggerFormat::nmea, false},
  };
  struct Case {
    std::string name;
    std::int64_t firstRowMs;   // added to the first row's stamp
    std::int64_t laterRowsMs;  // added to every later row's
  };
  const std::vector<Case> cases{
      {"the first row standing 39.5 s before the second", 0, 39'500},
      {"the first row standing 12 s before the second", 0, 12'000},
      {"the first row stamped 30 s ahead", 30'000, 0},
      {"the first row stamped 30 s back", -30'000, 0},
      {"the first row stamped a year ahead", kYearMs, 0},
  };
  struct Drive {
    const char* name;
    quorvane::testing::RealisticDrive drive;
    std::size_t rows;
  };
  const std::vector<Drive> drives{
      {"10 Hz", quorvane::testing::generateRealisticDrive({.rateHz = 10, .seed = 223, .recordings = 1, .jitterMs = 30}),
       1'200},
      {"1 Hz", quorvane::testing::generateRealisticDrive({.rateHz = 1, .seed = 224, .recordings = 1, .jitterMs = 30}),
       120},
  };
  const auto source = SessionImportFileSource::withBuiltInParsers();
  for (const auto& [driveName, drive, rows] : drives) {
    SCOPED_TRACE(driveName);
    ASSERT_GE(drive.fixes.size(), rows);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::int64_t> stamps;
      for (std::size_t i = 0; i < rows; ++i) stamps.push_back(drive.fixes[i].stampMs + (i == 0 ? c.firstRowMs : c.laterRowsMs));
      for (const Format& format : formats) {
        // VBOX rows give a time of day alone.
        if (format.format == SyntheticLoggerFormat::vbo && c.firstRowMs >= 86'400'000) continue;
        SCOPED_TRACE(format.name);
        const auto file = quorvane::testing::realisticDriveFileStamped(format.format, drive, stamps, rows);
        const auto session = source.parseFiles({{file.name, file.text}});
        ASSERT_TRUE(session) << "not read";
        const bool firstLeftOut = format.walked || c.firstRowMs >= kYearMs;
        std::vector<std::int64_t> kept(stamps.begin() + (firstLeftOut ? 1 : 0), stamps.end());
        if (!format.walked) {
          // Sorted by their own times, fixes of one instant one.
          std::sort(kept.begin(), kept.end());
          kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        }
        const auto times = session->samples.elapsedMs();
        ASSERT_EQ(times.size(), kept.size()) << "rows kept";
        const std::int64_t start = session->metadata.startedAt ? session->metadata.startedAt->millisecondsSinceEpoch()
                                                               : kept.front() - times.front();
        EXPECT_EQ(format.format == SyntheticLoggerFormat::harrysLapTimer, !session->metadata.startedAt);
        std::size_t misplaced = 0;
        for (std::size_t k = 0; k < kept.size(); ++k) {
          if (start + times[k] != kept[k] && misplaced++ < 3) {
            ADD_FAILURE() << "row " << k << " read at " << start + times[k] - drive.startMs << " ms, stamped at "
                          << kept[k] - drive.startMs << " ms";
          }
        }
        EXPECT_EQ(misplaced, 0u) << "rows off their stamps";
      }
    }
  }
}

// An AiM file whose Time column starts 0.5 s past the header's start (its rows 0.5 s after the file's start), read
// whole and with its first row left out: the session starts at the first row kept, on the header's clock, so a
// row lies at the same instant whether or not the row before it was left out.
TEST(FirstRowStartTest, AnAimColumnStartingPastZeroStartsTheSessionThereWithOrWithoutItsFirstRow) {
  for (const int jitterMs : {0, 30}) {
    SCOPED_TRACE("stamped ±" + std::to_string(jitterMs) + " ms");
    const auto drive =
        quorvane::testing::generateRealisticDrive({.rateHz = 10, .seed = 225, .recordings = 1, .jitterMs = jitterMs});
    constexpr std::size_t kRows = 600;
    ASSERT_GE(drive.fixes.size(), kRows);
    struct Case {
      std::string name;
      std::int64_t firstRowMs;  // added to the first row's stamp
      bool firstLeftOut;
    };
    const std::vector<Case> cases{
        {"every row kept", 0, false},
        {"the first row stamped 30 s ahead", 30'000, true},
        {"the first row stamped 30 s back", -30'000, true},
    };
    const auto source = SessionImportFileSource::withBuiltInParsers();
    for (const std::int64_t columnStartMs : {500, 0}) {
      SCOPED_TRACE("the column starting at " + std::to_string(columnStartMs) + " ms");
      std::vector<std::int64_t> instantsOfWhole;  // each row's instant as the file read whole places it
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> stamps;
        for (std::size_t i = 0; i < kRows; ++i) {
          stamps.push_back(drive.fixes[i].stampMs - drive.startMs +
                           quorvane::testing::kLoggerFileStartUnixSeconds * 1000 + columnStartMs +
                           (i == 0 ? c.firstRowMs : 0));
        }
        const auto file = quorvane::testing::realisticDriveFileStamped(SyntheticLoggerFormat::aim, drive, stamps, kRows);
        const auto session = source.parseFiles({{file.name, file.text}});
        ASSERT_TRUE(session) << "not read";
        ASSERT_TRUE(session->metadata.startedAt);
        const std::int64_t start = session->metadata.startedAt->millisecondsSinceEpoch();
        const auto times = session->samples.elapsedMs();
        const std::size_t first = c.firstLeftOut ? 1 : 0;
        ASSERT_EQ(times.size(), kRows - first) << "rows kept";
        // The header names 10:00:00, the instant the column counts from: each row at its own time past it.
        std::size_t misplaced = 0;
        for (std::size_t k = 0; k < times.size(); ++k) {
          if (start + times[k] != stamps[k + first] && misplaced++ < 3) {
            ADD_FAILURE() << "row " << k + first << " read at " << start + times[k] - stamps[k + first]
                          << " ms off its stamp";
          }
        }
        EXPECT_EQ(misplaced, 0u) << "rows off their stamps";
        if (!c.firstLeftOut) {
          for (std::size_t k = 0; k < times.size(); ++k) instantsOfWhole.push_back(start + times[k]);
          continue;
        }
        ASSERT_EQ(instantsOfWhole.size(), kRows);
        for (std::size_t k = 0; k < times.size(); ++k) {
          ASSERT_EQ(start + times[k], instantsOfWhole[k + 1]) << "row " << k + 1 << " moved by leaving the first out";
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::session_import
