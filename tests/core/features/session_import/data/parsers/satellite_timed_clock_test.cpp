// GPS files (GPX, NMEA) whose times go back: every fix stays at its own time, as gpsbabel reads it, and the laps
// in which fixes from before and after the step lie among each other are not timed, the driver told once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "core/features/session_import/domain/import_lap_preview.h"
#include "core/features/session_import/domain/stored_clock_warnings.h"
#include "tests/support/gpsbabel_reading.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::session_import {
namespace {

using quorvane::testing::LoggerStamp;
using quorvane::testing::SyntheticLoggerFormat;

std::vector<SessionLapSummary> lapsOfType(const ImportLapPreview& preview, SessionLapType type) {
  std::vector<SessionLapSummary> laps;
  for (const auto& lap : preview.laps) {
    if (lap.type == type) laps.push_back(lap);
  }
  return laps;
}

std::int64_t countOf(const ParsedImportSession& session, ImportWarningKind kind) {
  return std::count_if(session.warnings.begin(), session.warnings.end(),
                       [kind](const ImportWarning& warning) { return warning.kind == kind; });
}

// A drive of three timed laps, its clock set back 8 s in the middle of the second (for good, or put right 30 s
// later), at 1 and 10 Hz, as GPX and NMEA. Each fix is read at its own stamp, as gpsbabel reads the file; the
// second lap, in which fixes from both sides of the step lie among each other, is not timed (it would be 8 s
// short: a false best); the other laps keep their true times, the best among them; and the file is named once.
// A file whose times only go forward, and a GPX drive written as two tracks taking turns point by point, whose
// fixes lie among each other in their true places, read as before: every lap timed, nothing named.
TEST(SatelliteTimedClockTest, TheLapsWhereFixesOfAClockSetBackLieAmongEachOtherAreNotTimed) {
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto line = track.startFinishLine();
  const auto source = SessionImportFileSource::withBuiltInParsers();
  struct Format {
    const char* name;
    SyntheticLoggerFormat format;
    const char* gpsbabelFormat;
  };
  const Format formats[] = {{"GPX", SyntheticLoggerFormat::gpx, "gpx"}, {"NMEA", SyntheticLoggerFormat::nmea, "nmea"}};
  for (const double rateHz : {1.0, 10.0}) {
    SCOPED_TRACE(rateHz);
    const auto drive = quorvane::testing::generateSyntheticSession(track, {.rateHz = rateHz});
    const auto crossings = drive.startFinishCrossingsMs();
    ASSERT_GE(crossings.size(), 4u);
    const double stepSeconds = std::round((crossings[1] + crossings[2]) / 2 / 1000);  // mid second lap
    struct Case {
      std::string name;
      LoggerStamp stamp;
      bool interleaved;
      bool twoTracksTakingTurns = false;
    };
    const std::vector<Case> cases{
        {"set back 8 s", [=](std::size_t, double s) { return s >= stepSeconds ? s - 8 : s; }, true},
        {"set back 8 s, put right 30 s later",
         [=](std::size_t, double s) { return s >= stepSeconds && s < stepSeconds + 30 ? s - 8 : s; }, true},
        {"only forward", quorvane::testing::truthfulStamp, false},
        {"two tracks taking turns", quorvane::testing::truthfulStamp, false, true},
    };
    for (const auto& format : formats) {
      SCOPED_TRACE(format.name);
      const auto steadyFile = quorvane::testing::syntheticLoggerFileOf(format.format, drive);
      const auto steady = source.parseFiles({{steadyFile.name, steadyFile.text}});
      ASSERT_TRUE(steady);
      const auto steadyLaps =
          lapsOfType(runImportLapPreview(ImportLapPreviewInput::fromSession(*steady, line)), SessionLapType::timed);
      ASSERT_EQ(steadyLaps.size(), 3u);
      for (const auto& c : cases) {
        if (c.twoTracksTakingTurns && format.format != SyntheticLoggerFormat::gpx) continue;
        SCOPED_TRACE(c.name);
        auto file = quorvane::testing::syntheticLoggerFileOf(format.format, drive, c.stamp);
        if (c.twoTracksTakingTurns) {
          const std::size_t points = steady->samples.size();
          file.text = quorvane::testing::regroupedGpx(
              file.text, {quorvane::testing::pointsFrom(0, points, 2), quorvane::testing::pointsFrom(1, points, 2)},
              std::string("</trkseg></trk>\n<trk><name>Second</name><trkseg>\n"));
        }
        const auto session = source.parseFiles({{file.name, file.text}});
        ASSERT_TRUE(session);

        // Every fix at its own stamp, as gpsbabel reads the file (fixes of one instant are one).
        const std::int64_t start = session->metadata.startedAt->millisecondsSinceEpoch();
        std::vector<std::int64_t> instants;
        for (const std::int64_t at : session->samples.elapsedMs()) instants.push_back(start + at);
        if (const auto babel = quorvane::testing::gpsbabelMergedPoints(file.text, format.gpsbabelFormat)) {
          std::set<std::int64_t> babelInstants;
          for (const auto& point : *babel) babelInstants.insert(point.instantMs);
          EXPECT_EQ(instants, std::vector<std::int64_t>(babelInstants.begin(), babelInstants.end()));
        }

        // Named once, in no other clock warning's words.
        EXPECT_EQ(countOf(*session, ImportWarningKind::fixesInterleaved), c.interleaved ? 1 : 0);
        for (const auto kind : {ImportWarningKind::clockSteppedBack, ImportWarningKind::clockWentBack,
                                ImportWarningKind::clockSetAhead, ImportWarningKind::farFutureSamplesDropped}) {
          EXPECT_EQ(countOf(*session, kind), 0) << nameOf(kind);
        }

        // The second lap not timed; the others at their true times, the best one of them.
        const auto preview = runImportLapPreview(ImportLapPreviewInput::fromSession(*session, line));
        const auto timed = lapsOfType(preview, SessionLapType::timed);
        std::vector<std::int64_t> expected;
        for (std::size_t k = 0; k < steadyLaps.size(); ++k) {
          if (!c.interleaved || k != 1) expected.push_back(steadyLaps[k].durationMs);
        }
        std::vector<std::int64_t> durations;
        std::optional<std::int64_t> best;
        for (const auto& lap : timed) {
          durations.push_back(lap.durationMs);
          if (lap.isBest) best = lap.durationMs;
        }
        ASSERT_EQ(durations.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(durations[k], expected[k], 2) << k;
        ASSERT_TRUE(best);
        EXPECT_NEAR(*best, *std::min_element(expected.begin(), expected.end()), 2);
        EXPECT_EQ(lapsOfType(preview, SessionLapType::clockFault).size(), c.interleaved ? 1u : 0u);
      }
    }
  }
}

// The warning stays with the session it was raised for.
TEST(SatelliteTimedClockTest, TheWarningIsStoredWithTheSession) {
  const std::vector<ImportWarning> warnings{{ImportWarningKind::fixesInterleaved, std::nullopt, std::nullopt}};
  const auto issues = clockWarningIssues(warnings);
  EXPECT_EQ(issues, (std::vector<std::string>{"clock_fixes_interleaved:0"}));
  const auto back = clockWarningsOfIssues(issues);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.front().kind, ImportWarningKind::fixesInterleaved);
  EXPECT_EQ(englishTextOf(back.front()), englishTextOf(warnings.front()));
}

}  // namespace
}  // namespace quorvane::session_import
