// Logger files of 3,000 rows at 10 Hz whose clock jumps a year ahead, or falls back to 10 s, at row 1,500:
// the analysis the import shows names the fault, a jump is kept with a warning of its size, and rows after a
// clock set back are timed on from the rows before it instead of being merged into the times already driven.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "core/features/session_import/domain/import_lap_preview.h"
#include "tests/core/features/session_import/data/parsers/logger_file_generator.h"
#include "tests/support/realistic_drive.h"
#include "tests/support/seeded_noise.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/test_files.h"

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


// One drive of three timed laps in every row-by-row format, its clock faulted in the middle of the second timed
// lap (or at its first or last rows, or while the car stands in the pits), each fault also with the fixes
// wandering by half a metre and the stamps jittered by ±30 ms as a phone logger's are. Whatever the format,
// every real row stays at the instant it was driven (damaged stamps are left out), so the session keeps its
// true start and end; the fault is named once, in the same words; and no lap is timed that was not driven:
// every lap the fault is not in keeps its true time, and the best is one of them. The same file as recorded,
// jitter and all, is read as it is, naming nothing. GPX fixes carry the satellites' time: a GPX file is read by
// its stamps alone, whatever they say, and laid out as real loggers write theirs (tracks and segments in any
// order) it comes out as driven. A lap the fault is in is named for the clock (no out lap in the middle of the
// session) with the time it was driven.
TEST(LoggerClockFaultsTest, EveryRowByRowFormatKeepsTheRealRowsAndTheTrueLaps) {
  using quorvane::testing::LoggerStamp;
  using quorvane::testing::SyntheticLoggerFormat;
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto line = track.startFinishLine();
  const auto source = SessionImportFileSource::withBuiltInParsers();
  struct Drive {
    quorvane::testing::SyntheticSession session;
    double intervalSeconds;
    std::size_t faultRow;  // the row driven in the middle of the second timed lap
    double faultSeconds;
  };
  const auto driveWith = [&](quorvane::testing::SyntheticSessionOptions options, double noiseMetres = 0) {
    options.positionNoiseMetres = noiseMetres;
    options.seed = 212;
    auto session = quorvane::testing::generateSyntheticSession(track, options);
    const auto crossings = session.startFinishCrossingsMs();
    const double middle = (crossings[1] + crossings[2]) / 2;
    const auto rows = session.rows();
    std::size_t faultRow = 0;
    while (faultRow < rows->size() && static_cast<double>((*rows)[faultRow].elapsedMs()) < middle) ++faultRow;
    return Drive{session, 1 / options.rateHz, faultRow, static_cast<double>((*rows)[faultRow].elapsedMs()) / 1000};
  };
  // Each drive, and the same drive with its fixes wandering.
  struct Drives {
    Drive clean;
    Drive noisy;
  };
  const auto drivesWith = [&](const quorvane::testing::SyntheticSessionOptions& options) {
    return Drives{driveWith(options), driveWith(options, 0.5)};
  };
  const auto drivesOf = [&](double rateHz, std::vector<quorvane::testing::SyntheticDropout> dropouts = {}) {
    return drivesWith({.rateHz = rateHz, .dropouts = std::move(dropouts)});
  };
  const Drives at10Hz = drivesOf(10);
  const Drives at1Hz = drivesOf(1);
  // Unrecorded for 10 s in the middle of the second lap; for 20 s there in the GPX of two recordings.
  const auto middleMs = static_cast<std::int64_t>(at10Hz.clean.faultSeconds * 1000);
  const Drives paused = drivesOf(10, {{middleMs - 10'000, middleMs}});
  const Drive twoRecordings = drivesOf(10, {{middleMs, middleMs + 20'000}}).clean;
  // Standing in the pits with the logger paused: 8 s before the drive, 20 minutes after it. No travel across
  // either gap says the clock was set: nothing is named.
  const Drives standingPauses = [&] {
    quorvane::testing::SyntheticSessionOptions options{.rateHz = 10, .standingStartSeconds = 20, .standingEndSeconds = 1'230};
    const std::int64_t stoppedMs = quorvane::testing::generateSyntheticSession(track, options).durationMs() - 1'230'000;
    options.dropouts = {{5'000, 13'000}, {stoppedMs + 10'000, stoppedMs + 1'210'000}};
    return drivesWith(options);
  }();
  // Standing in the pits for 20 s with the logger running before the drive; and a drive recorded to its last
  // row at speed.
  const Drives standingFirst = drivesWith({.rateHz = 10, .standingStartSeconds = 20});
  const Drives drivenToTheEnd = drivesWith({.rateHz = 10, .standingEndSeconds = 0});
  const auto noisyOf = [&](const Drive* drive) {
    for (const Drives* drives : {&at10Hz, &at1Hz, &paused, &standingPauses, &standingFirst, &drivenToTheEnd}) {
      if (drive == &drives->clean) return &drives->noisy;
    }
    return drive;
  };
  // ±30 ms, the same for a row whatever the clock does to it; seeded, so every run is alike.
  const auto jitterSeconds = [](std::size_t i) {
    std::uint64_t x = (i + 212) * 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 31;
    return static_cast<double>(static_cast<int>(x % 61) - 30) / 1000;
  };

  struct Fault {
    std::string name;
    const Drive* drive;
    LoggerStamp stamp = quorvane::testing::truthfulStamp;
    std::vector<ImportWarning> warnings;  // all of them
    std::function<bool(std::size_t)> damaged = [](std::size_t) { return false; };  // rows left out
    double faultFrom = 0;  // the drive's seconds the fault touches: a lap across them may be lost
    double faultTo = 0;
    bool timeOfDayOnly = true;  // whether a file of times of day alone (VBOX) can hold the fault
    std::int64_t movedMs = 0;  // how far the rows from the fault row on lie from where they were driven
    std::int64_t slackMs = 0;  // how far a row kept may lie from its instant
    std::function<std::string(const std::string&)> gpxLayout;  // GPX only: the file laid out again
    bool jittered = false;      // the stamps jittered by ±30 ms, the drive's fixes wandering
    bool withinJitter = false;  // a fault the jitter hides: no jittered form
    std::size_t movedFrom = 0;  // the first row `movedMs` applies to, when not the drive's fault row
  };
  const auto farPast = [](std::int64_t rows) {
    return std::vector<ImportWarning>{{ImportWarningKind::farFutureSamplesDropped, rows, std::nullopt}};
  };
  const std::vector<ImportWarning> steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  // Rows stamped ahead for a while, the clock then going on as before: named as the clock running ahead.
  const std::vector<ImportWarning> ranAhead{{ImportWarningKind::clockRanAhead, 1, std::nullopt}};
  const Drive* const tenHz = &at10Hz.clean;
  const std::size_t F = tenHz->faultRow;
  const double fault = tenHz->faultSeconds;
  std::vector<Fault> faults;
  for (const std::size_t length : {std::size_t{2}, std::size_t{3}, std::size_t{10}}) {
    for (const double ahead : {30.0, 3'600.0, kYearSeconds}) {
      faults.push_back({.name = std::to_string(length) + " rows " + std::to_string(static_cast<long long>(ahead)) +
                                " s ahead",
                        .drive = tenHz,
                        .stamp = [=](std::size_t i, double s) { return i >= F && i < F + length ? s + ahead : s; },
                        .warnings = ranAhead,
                        .faultFrom = fault - 0.1,
                        .faultTo = fault + 0.1 * static_cast<double>(length),
                        .timeOfDayOnly = ahead < 86'400});
    }
  }
  // A row a few tenths of a second off is written late or early: sorted in at its stamp, nothing named. One
  // further off is timed on between the rows either side.
  faults.push_back({.name = "one row 0.35 s ahead",
                    .drive = tenHz,
                    .stamp = [=](std::size_t i, double s) { return i == F ? s + 0.35 : s; },
                    .slackMs = 350});
  faults.push_back({.name = "one row 3 s ahead",
                    .drive = tenHz,
                    .stamp = [=](std::size_t i, double s) { return i == F ? s + 3 : s; },
                    .warnings = ranAhead,
                    .faultFrom = fault - 0.1,
                    .faultTo = fault + 0.1});
  for (const std::size_t length : {std::size_t{51}, std::size_t{100}, std::size_t{500}}) {
    for (const double ahead : {20.0, 3'600.0}) {
      faults.push_back({.name = std::to_string(length) + " rows " + std::to_string(static_cast<int>(ahead)) + " s ahead",
                        .drive = tenHz,
                        .stamp = [=](std::size_t i, double s) { return i >= F && i < F + length ? s + ahead : s; },
                        .warnings = ranAhead,
                        .faultFrom = fault - 0.1,
                        .faultTo = fault + 0.1 * static_cast<double>(length)});
    }
  }
  // A first row far off the rows after it, ahead or back: left out, the start where that row was driven. Half a
  // day and more ahead is no midnight between the first row and the next.
  for (const double off : {8.0, 3'600.0, 13 * 3'600.0, kYearSeconds, -8.0, -kYearSeconds}) {
    faults.push_back({.name = "the first row " + std::to_string(static_cast<long long>(off)) + " s off",
                      .drive = tenHz,
                      .stamp = [=](std::size_t i, double s) { return i == 0 ? s + off : s; },
                      .warnings = farPast(1),
                      .damaged = [](std::size_t i) { return i == 0; },
                      .faultFrom = 0,
                      .faultTo = 0.1,
                      .timeOfDayOnly = std::abs(off) < 86'400 && off > -36'000});
  }
  // A last row far ahead of the row before while the car drives on: left out, the session not stretched.
  const std::size_t lastRow = drivenToTheEnd.clean.session.rows()->size() - 1;
  for (const double ahead : {8.0, 3'600.0}) {
    faults.push_back({.name = "the last row " + std::to_string(static_cast<int>(ahead)) + " s ahead",
                      .drive = &drivenToTheEnd.clean,
                      .stamp = [=](std::size_t i, double s) { return i == lastRow ? s + ahead : s; },
                      .warnings = farPast(1),
                      .damaged = [=](std::size_t i) { return i == lastRow; }});
  }
  for (const double back : {3.0, 8.0}) {
    faults.push_back({.name = "set back " + std::to_string(static_cast<int>(back)) + " s",
                      .drive = tenHz,
                      .stamp = [=](std::size_t i, double s) { return i >= F ? s - back : s; },
                      .warnings = steppedBack,
                      .faultFrom = fault - 0.1,
                      .faultTo = fault});
  }
  // Set back after the first rows: they are kept, and the rows after timed on from them.
  for (const std::size_t first : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    faults.push_back({.name = "set back 3 s after the first " + std::to_string(first) + " rows",
                      .drive = tenHz,
                      .stamp = [=](std::size_t i, double s) { return i >= first ? s - 3 : s; },
                      .warnings = steppedBack,
                      .faultFrom = 0,
                      .faultTo = 0.1 * static_cast<double>(first)});
  }
  // Set back while the car stands in the pits with the logger running: no row is merged away.
  const std::size_t inThePits = 100;  // 10 s into the 20 s standing
  faults.push_back({.name = "set back 8 s while standing in the pits",
                    .drive = &standingFirst.clean,
                    .stamp = [=](std::size_t i, double s) { return i >= inThePits ? s - 8 : s; },
                    .warnings = steppedBack,
                    .faultFrom = 9.9,
                    .faultTo = 10});
  // The row before the step written 40 ms late: the rows after the step are timed on from it.
  faults.push_back({.name = "set back 3 s among unsteady rows",
                    .drive = tenHz,
                    .stamp = [=](std::size_t i, double s) { return i + 1 == F ? s + 0.04 : i >= F ? s - 3 : s; },
                    .warnings = steppedBack,
                    .faultFrom = fault - 0.2,
                    .faultTo = fault,
                    .slackMs = 40});
  faults.push_back({.name = "set back 8 s and put right 30 s later",
                    .drive = tenHz,
                    .stamp = [=](std::size_t i, double s) { return i >= F && i < F + 300 ? s - 8 : s; },
                    .warnings = steppedBack,
                    .faultFrom = fault - 0.1,
                    .faultTo = fault + 30});
  for (const Drive* drive : {tenHz, &at1Hz.clean}) {
    for (const int intervals : {1, 2}) {
      const std::size_t row = drive->faultRow;
      const double back = intervals * drive->intervalSeconds;
      faults.push_back({.name = "set back " + std::to_string(intervals) + " intervals at " +
                                std::to_string(static_cast<int>(1 / drive->intervalSeconds)) + " Hz",
                        .drive = drive,
                        .stamp = [=](std::size_t i, double s) { return i >= row ? s - back : s; },
                        .warnings = steppedBack,
                        .faultFrom = drive->faultSeconds - drive->intervalSeconds,
                        .faultTo = drive->faultSeconds,
                        // A step of an interval or two at 10 Hz is no further than the stamps' own jitter.
                        .withinJitter = drive == tenHz});
    }
  }
  // 10 s not recorded, then the 20th row after stamped a minute back.
  faults.push_back({.name = "a pause, then a row stamped a minute back",
                    .drive = &paused.clean,
                    .stamp = [=](std::size_t i, double s) { return i == paused.clean.faultRow + 20 ? s - 60 : s; },
                    .warnings = steppedBack,
                    .faultFrom = paused.clean.faultSeconds + 1.9,
                    .faultTo = paused.clean.faultSeconds + 2.1});
  // The clock set ahead by less than an hour for good: the rows after keep the gap, named once with its size.
  for (const double ahead : {8.0, 1'200.0}) {
    faults.push_back({.name = "set ahead " + std::to_string(static_cast<int>(ahead)) + " s",
                      .drive = tenHz,
                      .stamp = [=](std::size_t i, double s) { return i >= F ? s + ahead : s; },
                      .warnings = {{ImportWarningKind::clockSetAhead, static_cast<std::int64_t>(ahead), std::nullopt}},
                      .faultFrom = fault - 0.1,
                      .faultTo = fault,
                      .movedMs = static_cast<std::int64_t>(ahead * 1000)});
  }
  faults.push_back({.name = "standing with the logger paused", .drive = &standingPauses.clean});
  faults.push_back({.name = "a year ahead",
                    .drive = tenHz,
                    .stamp = [=](std::size_t i, double s) { return i >= F ? s + kYearSeconds : s; },
                    .warnings = {{ImportWarningKind::clockJumpedAhead, kHoursInAYear, std::nullopt}},
                    .faultFrom = fault - 0.1,
                    .faultTo = fault,
                    .timeOfDayOnly = false,
                    .movedMs = static_cast<std::int64_t>(kYearSeconds) * 1000});
  // Each fault again as a phone logger records the drive.
  for (std::size_t k = 0, count = faults.size(); k < count; ++k) {
    if (faults[k].withinJitter) continue;
    Fault noisy = faults[k];
    noisy.name += ", fixes wandering, stamps jittered";
    noisy.drive = noisyOf(noisy.drive);
    noisy.jittered = true;
    faults.push_back(std::move(noisy));
  }
  // GPX files as loggers write them; `rows` is the drive's count of points.
  const std::string newTrack = "</trkseg></trk>\n<trk><name>Second</name><trkseg>\n";
  const std::size_t rows10Hz = tenHz->session.rows()->size();
  faults.push_back({.name = "GPX: one drive as two tracks, its second half first",
                    .drive = tenHz,
                    .gpxLayout = [=](const std::string& text) {
                      return quorvane::testing::regroupedGpx(text, {quorvane::testing::pointsFrom(F, rows10Hz), quorvane::testing::pointsFrom(0, F)}, newTrack);
                    }});
  faults.push_back({.name = "GPX: two tracks interleaved in time",
                    .drive = tenHz,
                    .gpxLayout = [=](const std::string& text) {
                      return quorvane::testing::regroupedGpx(text, {quorvane::testing::pointsFrom(0, rows10Hz, 2), quorvane::testing::pointsFrom(1, rows10Hz, 2)}, newTrack);
                    }});
  const std::size_t secondRecording = twoRecordings.faultRow;  // the first row after the 20 s not recorded
  const std::size_t rowsOfTwo = twoRecordings.session.rows()->size();
  faults.push_back({.name = "GPX: two recordings as two tracks, the later first",
                    .drive = &twoRecordings,
                    .gpxLayout = [=](const std::string& text) {
                      return quorvane::testing::regroupedGpx(text, {quorvane::testing::pointsFrom(secondRecording, rowsOfTwo), quorvane::testing::pointsFrom(0, secondRecording)},
                                          newTrack);
                    }});
  faults.push_back({.name = "GPX: two recordings in one segment, the later first",
                    .drive = &twoRecordings,
                    .gpxLayout = [=](const std::string& text) {
                      return quorvane::testing::regroupedGpx(text, {quorvane::testing::pointsFrom(secondRecording, rowsOfTwo), quorvane::testing::pointsFrom(0, secondRecording)},
                                          "");
                    }});

  const auto timedLaps = [](const ImportLapPreview& preview) {
    std::vector<SessionLapSummary> laps;
    for (const auto& lap : preview.laps) {
      if (lap.type == SessionLapType::timed) laps.push_back(lap);
    }
    return laps;
  };
  const auto startMsOf = [](const ParsedImportSession& session) {
    return session.metadata.startedAt ? session.metadata.startedAt->millisecondsSinceEpoch() : 0;
  };
  const auto said = [](const std::vector<ImportWarning>& warnings) {
    std::vector<std::string> texts;
    for (const auto& warning : warnings) texts.push_back(englishTextOf(warning));
    return texts;
  };
  // The instants, counted from the first row's true one, at which a file stamped by `stamp` places the drive's
  // rows when each stays at its own stamp: sorted, the rows of one millisecond merged, and a lone stamp more than
  // a day off the rows beside it in the file left out.
  const auto byOwnStamps = [](const Drive& drive, const LoggerStamp& stamp) {
    const auto rows = drive.session.rows();
    std::vector<std::int64_t> stamps;
    for (std::size_t i = 0; i < rows->size(); ++i) {
      stamps.push_back(std::llround(stamp(i, static_cast<double>((*rows)[i].elapsedMs()) / 1000) * 1000));
    }
    constexpr std::int64_t kDay = 86'400'000;
    const auto far = [&](std::size_t a, std::size_t b) { return std::abs(stamps[a] - stamps[b]) > kDay; };
    std::vector<std::int64_t> kept;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      const std::size_t last = stamps.size() - 1;
      const bool lone = i == 0      ? far(0, 1) && !far(1, 2)
                        : i == last ? stamps[i] > stamps[i - 1] + kDay || (far(i, i - 1) && !far(i - 1, i - 2))
                                    : far(i, i - 1) && far(i, i + 1);
      if (!lone) kept.push_back(stamps[i]);
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
  };
  const std::vector<std::pair<const char*, SyntheticLoggerFormat>> formats{
      {"RaceChrono", SyntheticLoggerFormat::raceChrono}, {"TrackAddict", SyntheticLoggerFormat::trackAddict},
      {"Harry's LapTimer", SyntheticLoggerFormat::harrysLapTimer}, {"AiM", SyntheticLoggerFormat::aim},
      {"VBOX", SyntheticLoggerFormat::vbo}, {"GPX", SyntheticLoggerFormat::gpx}};
  for (const auto& [formatName, format] : formats) {
    SCOPED_TRACE(formatName);
    for (const auto& fault : faults) {
      if (format == SyntheticLoggerFormat::vbo && !fault.timeOfDayOnly) continue;
      if (fault.gpxLayout && format != SyntheticLoggerFormat::gpx) continue;
      SCOPED_TRACE(fault.name);
      const auto& drive = fault.drive->session;
      const LoggerStamp truth = fault.jittered ? LoggerStamp([&](std::size_t i, double s) { return s + jitterSeconds(i); })
                                               : LoggerStamp(quorvane::testing::truthfulStamp);
      const LoggerStamp stamp = fault.jittered
                                    ? LoggerStamp([&](std::size_t i, double s) { return fault.stamp(i, s) + jitterSeconds(i); })
                                    : fault.stamp;
      const auto steadyFile = syntheticLoggerFileOf(format, drive, truth);
      const auto steady = source.parseFiles({{steadyFile.name, steadyFile.text}});
      ASSERT_TRUE(steady);
      // The file as recorded, jitter and all, is read as it is.
      ASSERT_TRUE(steady->warnings.empty()) << englishTextOf(steady->warnings.front());
      ASSERT_EQ(steady->samples.size(), drive.rows()->size());
      const auto steadyLaps = timedLaps(runImportLapPreview(ImportLapPreviewInput::fromSession(*steady, line)));
      ASSERT_EQ(steadyLaps.size(), 3u);

      auto file = syntheticLoggerFileOf(format, drive, stamp);
      if (fault.gpxLayout) file.text = fault.gpxLayout(file.text);
      const auto session = source.parseFiles({{file.name, file.text}});
      if (!session) {
        ADD_FAILURE() << "not read";
        continue;
      }
      const std::int64_t steadyStart = startMsOf(*steady);
      if (format == SyntheticLoggerFormat::gpx && !fault.gpxLayout &&
          byOwnStamps(*fault.drive, stamp) != byOwnStamps(*fault.drive, truth)) {
        // Fixes by their own times, whatever the clock did: every one at its stamp, and no clock walked.
        const std::int64_t firstStampMs = std::llround(truth(0, 0) * 1000);
        std::vector<std::int64_t> placed;
        for (const std::int64_t at : session->samples.elapsedMs()) placed.push_back(startMsOf(*session) + at - steadyStart + firstStampMs);
        EXPECT_EQ(placed, byOwnStamps(*fault.drive, stamp));
        for (const auto kind : {ImportWarningKind::clockSteppedBack, ImportWarningKind::clockSetAhead,
                                ImportWarningKind::clockWentBack, ImportWarningKind::clockRanAhead}) {
          EXPECT_EQ(countOf(*session, kind), 0);
        }
        continue;
      }
      EXPECT_EQ(said(session->warnings), said(fault.warnings));

      // Every real row, at the instant it was driven; the damaged ones left out.
      const std::size_t movedFrom = fault.movedFrom > 0 ? fault.movedFrom : fault.drive->faultRow;
      std::vector<std::int64_t> driven;  // the instants of the rows that should be kept
      for (std::size_t i = 0; i < steady->samples.size(); ++i) {
        if (fault.damaged(i)) continue;
        const std::int64_t at = steadyStart + steady->samples.elapsedMs()[i];
        driven.push_back(at + (i >= movedFrom ? fault.movedMs : 0));
      }
      if (session->samples.size() != driven.size()) {
        ADD_FAILURE() << session->samples.size() << " rows kept of " << driven.size();
        continue;
      }
      // A file that says nothing of its start times its rows from the first one kept.
      const std::int64_t start =
          session->metadata.startedAt ? startMsOf(*session) : driven.front() - session->samples.elapsedMs().front();
      // Rows timed on after a step back or a run ahead lie where the jitter of the rows either side of the step puts
      // them; so does every row of AiM's, timed from the header's start, once its first row is left out.
      const bool timedOn = std::any_of(fault.warnings.begin(), fault.warnings.end(), [](const ImportWarning& warning) {
        return warning.kind == ImportWarningKind::clockSteppedBack || warning.kind == ImportWarningKind::clockRanAhead;
      });
      // VBOX rounds its times to the centisecond, the jittered times of a faulted row apart from its true one.
      std::int64_t slackMs = fault.slackMs;
      if (fault.jittered && (timedOn || (format == SyntheticLoggerFormat::aim && fault.damaged(0)))) slackMs += 60;
      if (fault.jittered && format == SyntheticLoggerFormat::vbo) slackMs += 10;
      std::size_t misplaced = 0;
      for (std::size_t k = 0; k < driven.size(); ++k) {
        const std::int64_t at = start + session->samples.elapsedMs()[k];
        if (std::abs(at - driven[k]) > slackMs && misplaced++ < 3) {
          ADD_FAILURE() << "row " << k << " at " << at - steadyStart << " ms, driven at " << driven[k] - steadyStart;
        }
      }
      EXPECT_EQ(misplaced, 0u);

      // No lap timed that was not driven; every lap the fault is not in timed as driven; the best one of them.
      const auto preview = runImportLapPreview(ImportLapPreviewInput::fromSession(*session, line));
      const auto laps = timedLaps(preview);
      const auto sameLap = [&](const SessionLapSummary& lap, const SessionLapSummary& truth) {
        const std::int64_t moved = truth.startedAtMs >= static_cast<std::int64_t>(fault.faultTo * 1000) ? fault.movedMs : 0;
        return std::abs(lap.durationMs - truth.durationMs) <= slackMs &&
               std::abs(start + lap.startedAtMs - (steadyStart + truth.startedAtMs + moved)) <= slackMs;
      };
      std::optional<std::int64_t> best;
      for (const auto& lap : laps) {
        EXPECT_TRUE(std::any_of(steadyLaps.begin(), steadyLaps.end(), [&](const auto& truth) { return sameLap(lap, truth); }))
            << "a lap of " << lap.durationMs << " ms from " << lap.startedAtMs << " ms that was not driven";
        if (lap.isBest) best = lap.durationMs;
      }
      for (const auto& truth : steadyLaps) {
        const bool faultIn = truth.startedAtMs <= static_cast<std::int64_t>(fault.faultTo * 1000) &&
                             truth.endedAtMs >= static_cast<std::int64_t>(fault.faultFrom * 1000);
        if (faultIn) continue;
        EXPECT_TRUE(std::any_of(laps.begin(), laps.end(), [&](const auto& lap) { return sameLap(lap, truth); }))
            << "the lap of " << truth.durationMs << " ms from " << truth.startedAtMs << " ms is lost";
      }
      if (laps.empty()) {
        ADD_FAILURE() << "no timed lap";
        continue;
      }
      const auto fastest = std::min_element(laps.begin(), laps.end(),
                                            [](const auto& a, const auto& b) { return a.durationMs < b.durationMs; });
      EXPECT_EQ(best, fastest->durationMs);

      // A lap the fault leaves untimed is named for the clock, never as an out lap or in lap in the middle of the
      // session; one over a whole driven lap takes the time it was driven, without a gap the clock left.
      const std::int64_t withinMs = fault.slackMs + std::llround(2000 * fault.drive->intervalSeconds);
      for (std::size_t k = 0; k < preview.laps.size(); ++k) {
        const auto& lap = preview.laps[k];
        if (k > 0) EXPECT_NE(lap.type, SessionLapType::out) << "an out lap from " << lap.startedAtMs << " ms";
        if (k + 1 < preview.laps.size()) EXPECT_NE(lap.type, SessionLapType::inLap) << "an in lap from " << lap.startedAtMs << " ms";
        if (lap.type != SessionLapType::clockFault) continue;
        EXPECT_EQ(lap.number, 0);
        EXPECT_FALSE(lap.isBest);
        for (const auto& truth : steadyLaps) {
          const auto movedAt = [&](std::int64_t ms) {
            return ms >= static_cast<std::int64_t>(fault.faultTo * 1000) ? fault.movedMs : 0;
          };
          const bool whole =
              std::abs(start + lap.startedAtMs - (steadyStart + truth.startedAtMs + movedAt(truth.startedAtMs))) <= withinMs &&
              std::abs(start + lap.endedAtMs - (steadyStart + truth.endedAtMs + movedAt(truth.endedAtMs))) <= withinMs;
          if (whole) {
            EXPECT_NEAR(lap.durationMs, truth.durationMs, withinMs) << "the untimed lap from " << lap.startedAtMs << " ms";
          }
        }
      }
    }
  }
}

// Files whose stamps only go forward, as real loggers write them: 1 Hz and 10 Hz, fixes wandering by half a
// metre or by three, stamps jittered by up to ±40 ms, GPS dropouts of 1, 2 and 3 s while driving, and a stand in
// the pits with the logger running and then paused. Every format reads each row at its own stamp and names
// nothing.
TEST(LoggerClockFaultsTest, FilesWhoseStampsOnlyGoForwardAreReadAsRecorded) {
  using quorvane::testing::SyntheticLoggerFormat;
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto source = SessionImportFileSource::withBuiltInParsers();
  const auto jitterSeconds = [](std::size_t i) {
    std::uint64_t x = (i + 40) * 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 31;
    return static_cast<double>(static_cast<int>(x % 81) - 40) / 1000;
  };
  const std::vector<std::pair<const char*, SyntheticLoggerFormat>> formats{
      {"RaceChrono", SyntheticLoggerFormat::raceChrono}, {"TrackAddict", SyntheticLoggerFormat::trackAddict},
      {"Harry's LapTimer", SyntheticLoggerFormat::harrysLapTimer}, {"AiM", SyntheticLoggerFormat::aim},
      {"VBOX", SyntheticLoggerFormat::vbo}, {"GPX", SyntheticLoggerFormat::gpx}};
  for (const double rateHz : {1.0, 10.0}) {
    for (const double noiseMetres : {0.5, 3.0}) {
      SCOPED_TRACE(std::to_string(rateHz) + " Hz, fixes wandering by " + std::to_string(noiseMetres) + " m");
      // Standing for the first 40 s, the logger paused from 10 s to 30 s of it.
      quorvane::testing::SyntheticSessionOptions options{
          .rateHz = rateHz, .standingStartSeconds = 40, .positionNoiseMetres = noiseMetres, .seed = 40};
      const auto drivenMs = quorvane::testing::generateSyntheticSession(track, options).durationMs();
      options.dropouts = {{10'000, 30'000}};
      for (const std::int64_t seconds : {1, 2, 3}) {
        const std::int64_t at = 40'000 + (drivenMs - 40'000) * seconds / 4;
        options.dropouts.push_back({at, at + seconds * 1'000});
      }
      const auto drive = quorvane::testing::generateSyntheticSession(track, options);
      const auto rows = drive.rows();
      const quorvane::testing::LoggerStamp stamp = [&](std::size_t i, double s) { return s + jitterSeconds(i); };
      for (const auto& [formatName, format] : formats) {
        SCOPED_TRACE(formatName);
        const auto file = quorvane::testing::syntheticLoggerFileOf(format, drive, stamp);
        const auto session = source.parseFiles({{file.name, file.text}});
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->warnings.empty()) << englishTextOf(session->warnings.front());
        ASSERT_EQ(session->samples.size(), rows->size());
        // Each row at its own stamp, counted from the first (VBOX writes its times to the centisecond).
        const std::int64_t slackMs = format == SyntheticLoggerFormat::vbo ? 10 : 1;
        const auto stampMs = [&](std::size_t i) {
          return std::llround(stamp(i, static_cast<double>((*rows)[i].elapsedMs()) / 1000) * 1000);
        };
        std::size_t misplaced = 0;
        for (std::size_t i = 0; i < rows->size(); ++i) {
          const std::int64_t at = session->samples.elapsedMs()[i] - session->samples.elapsedMs()[0];
          if (std::abs(at - (stampMs(i) - stampMs(0))) > slackMs && misplaced++ < 3) {
            ADD_FAILURE() << "row " << i << " at " << at << " ms, stamped " << stampMs(i) - stampMs(0);
          }
        }
        EXPECT_EQ(misplaced, 0u);
        EXPECT_TRUE(session->untimedClockStepsMs.empty());
      }
    }
  }
}

// The laps of a drive with a faulted clock, timed again at start/finish lines elsewhere on the circuit (as the
// review times them when the driver chooses another track): wherever the line lies, the laps that hold the
// fault are no timed laps, every other lap keeps the time it was driven in, and the best is the fastest of those.
// The lap the fault is in is driven fastest, so a lap across it timed anyway shows as the best.
TEST(LoggerClockFaultsTest, TheLapsAcrossAFaultStayUntimedAtAnyStartFinishLine) {
  using quorvane::testing::SyntheticLoggerFormat;
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto source = SessionImportFileSource::withBuiltInParsers();
  const auto drive =
      quorvane::testing::generateSyntheticSession(track, {.rateHz = 10, .laps = {{1.0}, {1.1}, {0.95}, {1.0}}});
  const auto crossings = drive.startFinishCrossingsMs();
  ASSERT_GE(crossings.size(), 3u);
  const auto rows = drive.rows();
  std::size_t F = 0;  // the row driven in the middle of the fastest lap
  while (F < rows->size() && static_cast<double>((*rows)[F].elapsedMs()) < (crossings[1] + crossings[2]) / 2) ++F;
  ASSERT_LT(F, rows->size());
  const std::int64_t faultMs = (*rows)[F].elapsedMs();
  struct Fault {
    const char* name;
    quorvane::testing::LoggerStamp stamp;
    std::int64_t untimedFromMs;  // the driven stretch a lap that holds any of is not to be timed
    std::int64_t untimedToMs;
  };
  const std::vector<Fault> faults{
      {"set back 3 s", [=](std::size_t i, double s) { return i >= F ? s - 3 : s; }, faultMs - 100, faultMs},
      {"set back 8 s and put right 30 s later",
       [=](std::size_t i, double s) { return i >= F && i < F + 300 ? s - 8 : s; }, faultMs - 100, faultMs + 30'000},
  };
  const std::vector<std::pair<const char*, SyntheticLoggerFormat>> formats{
      {"RaceChrono", SyntheticLoggerFormat::raceChrono}, {"TrackAddict", SyntheticLoggerFormat::trackAddict}};
  for (const auto& [formatName, format] : formats) {
    SCOPED_TRACE(formatName);
    const auto steadyFile = quorvane::testing::syntheticLoggerFileOf(format, drive);
    const auto steady = source.parseFiles({{steadyFile.name, steadyFile.text}});
    ASSERT_TRUE(steady);
    for (const auto& fault : faults) {
      SCOPED_TRACE(fault.name);
      const auto file = quorvane::testing::syntheticLoggerFileOf(format, drive, fault.stamp);
      const auto session = source.parseFiles({{file.name, file.text}});
      ASSERT_TRUE(session);
      for (const double along : {0.0, 1.0 / 3, 0.5, 2.0 / 3}) {
        SCOPED_TRACE("line " + std::to_string(along) + " of a lap on");
        const auto at = track.lineAt(quorvane::testing::SyntheticTrack::kStartFinishDistance + along * track.lengthMetres());
        const TrackStartFinishLine line{at.latitude, at.longitude, at.bearingDegrees, 14};
        const auto driven = runImportLapPreview(ImportLapPreviewInput::fromSession(*steady, line)).laps;
        const auto timed = runImportLapPreview(ImportLapPreviewInput::fromSession(*session, line)).laps;
        const auto holdsTheFault = [&](const SessionLapSummary& lap) {
          return lap.startedAtMs <= fault.untimedToMs && lap.endedAtMs >= fault.untimedFromMs;
        };
        std::vector<std::int64_t> expected;
        bool faultLapWasTimed = false;
        for (const auto& lap : driven) {
          if (lap.type != SessionLapType::timed) continue;
          if (holdsTheFault(lap)) {
            faultLapWasTimed = true;
          } else {
            expected.push_back(lap.durationMs);
          }
        }
        ASSERT_TRUE(faultLapWasTimed) << "the fault lies in no lap timed as driven";
        ASSERT_FALSE(expected.empty());
        std::vector<std::int64_t> got;
        std::optional<std::int64_t> best;
        for (const auto& lap : timed) {
          if (lap.type != SessionLapType::timed) continue;
          EXPECT_FALSE(holdsTheFault(lap)) << "a lap of " << lap.durationMs << " ms from " << lap.startedAtMs
                                           << " ms across the fault is timed";
          got.push_back(lap.durationMs);
          if (lap.isBest) best = lap.durationMs;
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(best, *std::min_element(expected.begin(), expected.end()));
      }
    }
  }
}


// The clock faults of real files over drives shaped as real devices record them (realistic_drive.h): a logger at
// 10 Hz, a cycling computer's and a phone's 1 Hz fixes 1–2 s apart with gaps of 5–40 s, whole-second stamps
// shared by several fixes (exact, and jittered by ±30 ms), a logger that writes no rows while the car stands,
// VBOX-style centisecond stamps at 20 Hz (±5 ms) and 25 Hz (±30 ms), and 20 Hz dropping to 10 Hz mid-file. Each
// fault is run alone and beside a 2 s dropout or a 30 s pause before and after it, in the six formats, and one
// invariant is checked over all of them (expectTheFaultCostsNoRealRow): every row written is stored but those the
// rules leave out (a lone stamp far from both neighbours; a first or last row far off the row beside it; rows of
// one stamp merged), no row outside the fault's stretch moves (a clock set back for good moves the rows after it
// by one constant, at most a step), the fault is named once, no lap is timed that was not driven, every lap the
// fault is not in keeps its time, and the best is a true lap. GPX fixes stay at their own stamps, sorted.
//
// The same table runs on ten real devices' rhythms, where no row outside the fault's stretch may move by more
// than 20 ms, and every case of a logger's format is also read by the plain sort and merge (every row at its own
// stamp, sorted, equal stamps merged; nothing else), which the walk must never read worse. Both readings are
// judged alike against the drive:
// - rows off: rows written that are not stored within 20 ms of their instant (merged away, or placed off it; a
//   row tied as recorded with one stored is not off). A row the fault touched (of its stretch, timed on after
//   it, or a damaged stamp the rules may leave out) is off only past the case's bound of a step, or merged away.
//   Worse: more.
// - laps: each lap driven is timed right (a timed lap within 20 ms of its time, starting where it was driven
//   give or take the fault's size and a step), untimed, or timed wrong (a timed lap that is no lap driven lies
//   over it). Right beats untimed beats wrong; worse: a lap the walk ranks below the plain reading (untimed where
//   the plain reading times it right, timed wrong where it leaves it untimed or times it right; untimed where the
//   plain reading times it wrong is better), or more timed laps that are no lap driven. A lap that holds the
//   fault may stay untimed even where the plain reading happens to time it right: the walk leaves the laps
//   across a doubt untimed rather than vouch for them.
// - the best: the walk's best is no lap driven where the plain reading's is one.
// A failing case is told as "FAILED CASE [<shape> / <format>] <fault> | <neighbour>: <what broke>", the rows off
// told by where they lie and by how far, then both readings' counts; each entry closes with its failures counted
// by fault and by neighbour.
using quorvane::testing::RealisticDrive;
using quorvane::testing::RealisticDriveOptions;
using quorvane::testing::RealisticGap;
using quorvane::testing::StampClock;
using quorvane::testing::SyntheticLoggerFormat;

using RealisticShape = quorvane::testing::RealisticDeviceShape;
const std::vector<RealisticShape>& realisticShapes() { return quorvane::testing::realisticDeviceShapes(); }

const std::vector<std::pair<const char*, SyntheticLoggerFormat>>& sixFormats() {
  static const std::vector<std::pair<const char*, SyntheticLoggerFormat>> formats{
      {"RaceChrono", SyntheticLoggerFormat::raceChrono}, {"TrackAddict", SyntheticLoggerFormat::trackAddict},
      {"HarrysLapTimer", SyntheticLoggerFormat::harrysLapTimer}, {"AiM", SyntheticLoggerFormat::aim},
      {"VBOX", SyntheticLoggerFormat::vbo}, {"GPX", SyntheticLoggerFormat::gpx}};
  return formats;
}

constexpr std::int64_t kYearMs = 365LL * 86'400'000;
constexpr std::size_t kNoRow = SIZE_MAX;

// How a case's clock warnings must read.
enum class Naming {
  nothing,  // the fault cannot be told from the drive (a step back hidden in a stop without rows): none
  aPause,   // none, or the gap of an hour and more named as one
  kind,     // exactly one, of `kind` (with `count` when given)
  anyOne,   // exactly one, of any clock kind; one that counts rows left out counts them
  nothingOrOne,  // none, or one as anyOne: the stamps prove no fault, so the rows may stand or be mended
  // None, or the rows said to be kept at their own stamps (a step back hidden in a stop without rows shorter than
  // it: the time column goes back, but nothing tells by how much, so the rows stand as the file has them).
  nothingOrKeptAtStamps,
};

// What happens to the rows after the fault's stretch.
enum class After {
  exact,      // each at its own instant, moved by `afterMovedMs`
  oneShift,   // timed on: all moved by one constant of at most `boundMs`
};

struct ClockCase {
  std::string name;
  std::shared_ptr<const RealisticDrive> drive;  // the drive as driven (and its positions as written)
  std::vector<std::int64_t> stamps;              // each written row's stamp, ms since the epoch
  std::size_t rows = 0;                          // the rows written: the drive's first
  std::size_t stretchFrom = 0;                   // the rows the fault touches: [from, to)
  std::size_t stretchTo = 0;
  std::vector<std::size_t> mayLeaveOut;  // rows the rules may leave out
  std::size_t looseRow = kNoRow;         // another row a fault damaged (its position too)
  After after = After::exact;
  std::int64_t afterMovedMs = 0;
  std::int64_t boundMs = 0;  // how far a row of the stretch (or the rows timed on after it) may lie off
  Naming naming = Naming::anyOne;
  ImportWarningKind kind = ImportWarningKind::clockSteppedBack;
  std::optional<std::int64_t> count;
  std::int64_t countSlack = 0;  // how far the count may lie from `count`
  // Whether a GPX file's laps must be the driven ones: not where a fix kept at its own stamp, 20 s before the
  // rest, moves the session's start and with it where the out lap ends.
  bool gpxLapsAsDriven = true;
  // How far a row outside the fault's stretch may lie from its instant beyond the format's own rounding.
  std::int64_t outsideMs = 0;
  // No stamp of the fault goes back nor jumps: rows of the stretch may stay at their stamps or be mended, and the
  // laps across it are not judged (the comparison with the plain reading still is).
  bool unproven = false;
  // The fault stamps rows ahead (for a while, or the clock set ahead for good): whatever it is named, never the
  // clock going back.
  bool stampedAhead = false;
  // A clock set ahead below driving speed on either side: its step may as well be a pause, so where nothing is
  // named the lap across it reads as the file's clock has it.
  bool aheadMayBeAPause = false;
  std::string fault;   // the fault and its neighbour, for the summary of a run
  std::string beside;
};

// On a real device's rhythm: no row outside a fault's stretch moves by more than this.
constexpr std::int64_t kRhythmOutsideMs = 20;

bool isClockKind(ImportWarningKind kind) {
  switch (kind) {
    case ImportWarningKind::farFutureSamplesDropped:
    case ImportWarningKind::clockWentBack:
    case ImportWarningKind::clockJumpedAhead:
    case ImportWarningKind::clockSteppedBack:
    case ImportWarningKind::clockSetAhead:
    case ImportWarningKind::clockRanAhead:
    case ImportWarningKind::negativeTimestampsClamped:
    case ImportWarningKind::clockAheadOrBack:
    case ImportWarningKind::fixesInterleaved:
      return true;
    default:
      return false;
  }
}
bool countsRowsLeftOut(ImportWarningKind kind) {
  return kind == ImportWarningKind::farFutureSamplesDropped || kind == ImportWarningKind::clockWentBack ||
         kind == ImportWarningKind::negativeTimestampsClamped;
}

std::string clockWarningsText(const std::vector<ImportWarning>& warnings) {
  std::string text;
  for (const auto& warning : warnings) {
    if (!isClockKind(warning.kind)) continue;
    text += (text.empty() ? "" : " | ") + englishTextOf(warning) + " (" + std::to_string(warning.count.value_or(-1)) + ")";
  }
  return text.empty() ? "nothing" : text;
}

std::int64_t absoluteStartOf(const ParsedImportSession& session) {
  return session.metadata.startedAt ? session.metadata.startedAt->millisecondsSinceEpoch() : 0;
}

// Each stored sample's row of the drive, found by its position as written (to a couple of millimetres); of two
// rows at one place (a car standing without noise), the one whose instant lies nearest among those no earlier
// sample took, so a stand moved by a step as a whole is found row for row.
// How near two fixes lie to be one place, in degrees.
constexpr double kSamePlaceDegrees = 2e-8;

// The drive's first `rows` fixes sorted by latitude, each with its row.
std::vector<std::pair<double, std::size_t>> rowsByLatitude(const RealisticDrive& drive, std::size_t rows) {
  std::vector<std::pair<double, std::size_t>> byLatitude;
  for (std::size_t i = 0; i < rows; ++i) byLatitude.emplace_back(drive.fixes[i].latitude, i);
  std::sort(byLatitude.begin(), byLatitude.end());
  return byLatitude;
}

// The place of each of the drive's first `rows` fixes: the first row of those written there (rows written at one
// place while the car stood share it).
std::vector<std::size_t> placesOf(const RealisticDrive& drive, std::size_t rows) {
  const auto byLatitude = rowsByLatitude(drive, rows);
  std::vector<std::size_t> placeOf(rows, kNoRow);
  for (std::size_t a = 0; a < byLatitude.size(); ++a) {
    const std::size_t first = byLatitude[a].second;
    if (placeOf[first] != kNoRow) continue;
    placeOf[first] = first;
    for (std::size_t b = a + 1; b < byLatitude.size() && byLatitude[b].first <= byLatitude[a].first + kSamePlaceDegrees;
         ++b) {
      const std::size_t other = byLatitude[b].second;
      if (placeOf[other] == kNoRow &&
          std::abs(drive.fixes[other].longitude - drive.fixes[first].longitude) <= kSamePlaceDegrees) {
        placeOf[other] = first;
      }
    }
  }
  return placeOf;
}

std::vector<std::size_t> rowsOfSamples(const ParsedImportSession& session, const RealisticDrive& drive,
                                       std::size_t rows, const std::function<std::int64_t(std::size_t)>& expectedAt,
                                       std::int64_t start) {
  constexpr double kDegrees = kSamePlaceDegrees;
  const auto byLatitude = rowsByLatitude(drive, rows);
  std::vector<std::size_t> found;
  std::vector<char> taken(rows, 0);
  const auto times = session.samples.elapsedMs();
  for (std::size_t k = 0; k < session.samples.size(); ++k) {
    const double latitude = session.samples[k].latitude.value_or(0);
    const double longitude = session.samples[k].longitude.value_or(0);
    auto at = std::lower_bound(byLatitude.begin(), byLatitude.end(), std::pair{latitude - kDegrees, std::size_t{0}});
    std::size_t best = kNoRow;
    const auto nearer = [&](std::size_t a, std::size_t b) {
      if (taken[a] != taken[b]) return taken[a] == 0;
      return std::abs(expectedAt(a) - start - times[k]) < std::abs(expectedAt(b) - start - times[k]);
    };
    for (; at != byLatitude.end() && at->first <= latitude + kDegrees; ++at) {
      if (std::abs(drive.fixes[at->second].longitude - longitude) > kDegrees) continue;
      if (best == kNoRow || nearer(at->second, best)) best = at->second;
    }
    if (best != kNoRow) taken[best] = 1;
    found.push_back(best);
  }
  // Rows written at one place (a car standing) are told apart by their times alone, and a reading keeps their
  // order: a place's samples belong to its rows in time order, each to the row that leaves the least time off
  // over them all (of rows due at one instant, one: the others merge into it as ties). Matched one at a time by
  // the nearest time, a shift of a few milliseconds would cross them (one row taken twice, another lost).
  const std::vector<std::size_t> placeOf = placesOf(drive, rows);
  std::map<std::size_t, std::vector<std::size_t>> rowsAt;
  std::map<std::size_t, std::vector<std::size_t>> samplesAt;
  for (std::size_t i = 0; i < rows; ++i) rowsAt[placeOf[i]].push_back(i);
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (found[k] != kNoRow) samplesAt[placeOf[found[k]]].push_back(k);
  }
  // A place's rows are timed as the reading moved the samples beside them: the rows after a fault lie off their
  // instants by its shift, and a fix written twice (a row of one place with the row before it, a few milliseconds
  // later) is told from its twin by its stamp only once that shift is known. Each place is matched at no shift and
  // at the shift of the nearest sample before and after it whose row has a place of its own (told by its fix
  // alone), whichever leaves the least time off (no shift where they tie).
  const auto ownPlaceShift = [&](std::size_t from, int direction) -> std::optional<std::int64_t> {
    const auto samples = static_cast<std::ptrdiff_t>(found.size());
    for (auto k = static_cast<std::ptrdiff_t>(from) + direction; k >= 0 && k < samples; k += direction) {
      const std::size_t row = found[static_cast<std::size_t>(k)];
      if (row != kNoRow && rowsAt[placeOf[row]].size() == 1) {
        return start + times[static_cast<std::size_t>(k)] - expectedAt(row);
      }
    }
    return std::nullopt;
  };
  for (auto& [place, samples] : samplesAt) {
    std::vector<std::size_t>& placeRows = rowsAt[place];
    if (placeRows.size() < 2) continue;
    std::stable_sort(placeRows.begin(), placeRows.end(),
                     [&](std::size_t a, std::size_t b) { return expectedAt(a) < expectedAt(b); });
    placeRows.erase(std::unique(placeRows.begin(), placeRows.end(),
                                [&](std::size_t a, std::size_t b) { return expectedAt(a) == expectedAt(b); }),
                    placeRows.end());
    if (samples.size() > placeRows.size()) continue;
    std::sort(samples.begin(), samples.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    const std::size_t count = samples.size();
    const std::size_t candidates = placeRows.size();
    std::vector<std::int64_t> shifts{0};
    for (const auto shift : {ownPlaceShift(*std::min_element(samples.begin(), samples.end()), -1),
                             ownPlaceShift(*std::max_element(samples.begin(), samples.end()), +1)}) {
      if (shift) shifts.push_back(*shift);
    }
    // least[k][j]: the least time off with the first k samples given to the first j rows, in order.
    constexpr double kNone = 1e300;
    const auto leastAt = [&](std::int64_t shift) {
      std::vector<std::vector<double>> least(count + 1, std::vector<double>(candidates + 1, kNone));
      for (std::size_t j = 0; j <= candidates; ++j) least[0][j] = 0;
      for (std::size_t k = 1; k <= count; ++k) {
        for (std::size_t j = k; j <= candidates; ++j) {
          const double off =
              std::abs(static_cast<double>(expectedAt(placeRows[j - 1]) + shift - start - times[samples[k - 1]]));
          least[k][j] = std::min(least[k][j - 1], least[k - 1][j - 1] + off);
        }
      }
      return least;
    };
    auto least = leastAt(0);
    for (std::size_t n = 1; n < shifts.size(); ++n) {
      auto shifted = leastAt(shifts[n]);
      if (shifted[count][candidates] < least[count][candidates]) least = std::move(shifted);
    }
    for (std::size_t k = count, j = candidates; k > 0; --j) {
      if (j > k && least[k][j] == least[k][j - 1]) continue;  // row j - 1 has no sample of its own
      found[samples[k - 1]] = placeRows[j - 1];
      --k;
    }
  }
  return found;
}

std::int64_t medianOf(std::vector<std::int64_t> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

std::vector<SessionLapSummary> timedLapsOf(const ImportLapPreview& preview) {
  std::vector<SessionLapSummary> laps;
  for (const auto& lap : preview.laps) {
    if (lap.type == SessionLapType::timed) laps.push_back(lap);
  }
  return laps;
}

// How near a row or a lap's time must come to count as read right in the comparison with the plain reading.
constexpr std::int64_t kComparedMs = 20;

// A lap driven, as the comparison judges a reading by: its start and end in ms since the epoch (moved with the
// rows after a clock set ahead and kept), and its time.
struct DrivenLap {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::int64_t durationMs = 0;
  bool holdsTheFault = false;  // some row of the fault's stretch, or the step into it, lies in the lap
};

enum class LapRank { timedWrong, untimed, timedRight };

const char* lapRankText(LapRank rank) {
  switch (rank) {
    case LapRank::timedWrong:
      return "timed wrong";
    case LapRank::untimed:
      return "untimed";
    case LapRank::timedRight:
      return "timed right";
  }
  return "";
}

// One reading of a case's file against the drive, counted alike for the walk's and the plain one.
struct ReadingScore {
  std::size_t rowsOff = 0;       // rows written not stored within kComparedMs of their instants
  std::vector<LapRank> laps;     // each lap driven
  std::size_t falseLaps = 0;     // timed laps that are no lap driven
  bool falseBest = false;        // the best lap is no lap driven

  std::string text() const {
    std::size_t right = 0;
    std::size_t untimed = 0;
    for (const LapRank rank : laps) {
      right += rank == LapRank::timedRight ? 1 : 0;
      untimed += rank == LapRank::untimed ? 1 : 0;
    }
    return std::to_string(rowsOff) + " rows off, laps right/untimed/wrong " + std::to_string(right) + "/" +
           std::to_string(untimed) + "/" + std::to_string(laps.size() - right - untimed) + ", " +
           std::to_string(falseLaps) + " false laps" + (falseBest ? ", a false best" : "");
  }
};

// `trueAt`: each row's instant as driven; `reachMs`: how far from where it was driven a lap timed right may start.
ReadingScore scoreOf(const ClockCase& c, const ParsedImportSession& read, std::int64_t start,
                     const std::function<std::int64_t(std::size_t)>& trueAt, const std::vector<DrivenLap>& driven,
                     std::int64_t reachMs) {
  ReadingScore score;
  const auto found = rowsOfSamples(read, *c.drive, c.rows, trueAt, start);
  const auto times = read.samples.elapsedMs();
  const auto damaged = [&](std::size_t i) {
    return std::find(c.mayLeaveOut.begin(), c.mayLeaveOut.end(), i) != c.mayLeaveOut.end();
  };
  std::vector<char> stored(c.rows, 0);
  std::vector<char> on(c.rows, 0);
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (found[k] == kNoRow) continue;
    stored[found[k]] = 1;
    // A row the fault touched (its stretch, the rows timed on after it, a stamp the rules may leave out) is off
    // only past the case's bound, a step: on an uneven rhythm no reading can tell such a row's instant closer.
    const std::size_t i = found[k];
    const bool touched = damaged(i) || i == c.looseRow || (i >= c.stretchFrom && i < c.stretchTo) ||
                         (i >= c.stretchTo && c.after == After::oneShift);
    const std::int64_t allowed = touched ? c.boundMs : kComparedMs;
    if (std::abs(start + times[k] - trueAt(found[k])) <= allowed) on[found[k]] = 1;
  }
  std::set<std::int64_t> instantsOn;  // a row tied with one of these as recorded is merged in the truth too
  for (std::size_t i = 0; i < c.rows; ++i) {
    if (on[i]) instantsOn.insert(c.drive->fixes[i].stampMs);
  }
  for (std::size_t i = 0; i < c.rows; ++i) {
    if (on[i]) continue;
    if (!stored[i] && (damaged(i) || instantsOn.contains(c.drive->fixes[i].stampMs))) continue;
    ++score.rowsOff;
  }
  const auto line = quorvane::testing::SyntheticTrack::circuit().startFinishLine();
  const auto timed = timedLapsOf(runImportLapPreview(ImportLapPreviewInput::fromSession(read, line)));
  const auto rightFor = [&](const SessionLapSummary& lap, const DrivenLap& truth) {
    return std::abs(lap.durationMs - truth.durationMs) <= kComparedMs &&
           std::abs(start + lap.startedAtMs - truth.startMs) <= reachMs;
  };
  std::vector<char> right(timed.size(), 0);
  for (std::size_t j = 0; j < timed.size(); ++j) {
    right[j] = std::any_of(driven.begin(), driven.end(), [&](const DrivenLap& truth) { return rightFor(timed[j], truth); });
    if (!right[j]) ++score.falseLaps;
    if (!right[j] && timed[j].isBest) score.falseBest = true;
  }
  for (const DrivenLap& truth : driven) {
    LapRank rank = LapRank::untimed;
    for (std::size_t j = 0; j < timed.size(); ++j) {
      if (rightFor(timed[j], truth)) {
        rank = LapRank::timedRight;
        break;
      }
      if (!right[j] && start + timed[j].startedAtMs < truth.endMs && start + timed[j].endedAtMs > truth.startMs) {
        rank = LapRank::timedWrong;
      }
    }
    score.laps.push_back(rank);
  }
  return score;
}

// The invariant, for one case in one format: what is wrong, none when nothing. `steady` is the file of the same
// drive written without the fault, read.
std::vector<std::string> clockFaultProblems(const ClockCase& c, SyntheticLoggerFormat format,
                                            const ParsedImportSession& steady) {
  std::vector<std::string> problems;
  const auto problem = [&](std::string text) { problems.push_back(std::move(text)); };
  const RealisticDrive& drive = *c.drive;
  const bool ownStamps = format == SyntheticLoggerFormat::gpx;
  const auto file = quorvane::testing::realisticDriveFileStamped(format, drive, c.stamps, c.rows);
  const auto session = SessionImportFileSource::withBuiltInParsers().parseFiles({{file.name, file.text}});
  if (!session) return {"not read"};

  // Where each row belongs: GPX fixes at their own stamps; a logger's rows where they were driven, those after
  // the stretch moved as the fault says.
  const auto inStretch = [&](std::size_t i) { return (i >= c.stretchFrom && i < c.stretchTo) || i == c.looseRow; };
  const auto expectedAt = [&](std::size_t i) -> std::int64_t {
    if (ownStamps) return c.stamps[i];
    return drive.fixes[i].stampMs + (i >= c.stretchTo && !inStretch(i) ? c.afterMovedMs : 0);
  };
  // GPX leaves out only a lone stamp more than a day off the rows beside it.
  std::vector<std::size_t> mayLeaveOut = c.mayLeaveOut;
  if (ownStamps) {
    mayLeaveOut.clear();
    const auto far = [&](std::size_t a, std::size_t b) { return std::abs(c.stamps[a] - c.stamps[b]) > 86'400'000; };
    for (std::size_t i = 0; i < c.rows; ++i) {
      const bool lone = i == 0 ? c.rows > 2 && far(0, 1) && !far(1, 2)
                               : i + 1 == c.rows ? far(i, i - 1) : far(i, i - 1) && far(i, i + 1);
      if (lone) mayLeaveOut.push_back(i);
    }
  }

  const auto times = session->samples.elapsedMs();
  if (times.empty()) return {"no rows kept"};
  // AiM's header gives its start to the minute only: its rows, as a file without a start's, are anchored on them.
  const auto ownStart = [&](const ParsedImportSession& read) {
    return read.metadata.startedAt && format != SyntheticLoggerFormat::aim;
  };
  std::int64_t start = ownStart(*session) ? absoluteStartOf(*session) : 0;
  auto found = rowsOfSamples(*session, drive, c.rows, expectedAt, start);
  if (!ownStart(*session)) {
    // Timed from the first row kept: anchored on the rows before the fault, or the first row kept outside the
    // fault's stretch (a first row kept at its own damaged stamp lies off by the fault: anchored on it, every
    // other row would be judged off by as much), or the first row kept.
    std::vector<std::int64_t> offsets;
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (found[k] != kNoRow && found[k] < c.stretchFrom) offsets.push_back(expectedAt(found[k]) - times[k]);
    }
    // Not on a row written at one place with others (a car standing at the start): matched before the rows are
    // anchored, such a sample may be any of them.
    const std::vector<std::size_t> placeOf = placesOf(drive, c.rows);
    std::vector<std::size_t> rowsAtPlace(c.rows, 0);
    for (std::size_t i = 0; i < c.rows; ++i) ++rowsAtPlace[placeOf[i]];
    const auto anchorFrom = [&](bool sharedPlaces) {
      std::size_t anchor = 0;
      while (anchor < found.size() &&
             (found[anchor] == kNoRow || inStretch(found[anchor]) ||
              std::find(mayLeaveOut.begin(), mayLeaveOut.end(), found[anchor]) != mayLeaveOut.end() ||
              (!sharedPlaces && rowsAtPlace[placeOf[found[anchor]]] > 1))) {
        ++anchor;
      }
      return anchor;
    };
    std::size_t anchor = anchorFrom(false);
    if (anchor == found.size()) anchor = anchorFrom(true);
    if (anchor == found.size()) anchor = 0;
    start = offsets.empty() && found[anchor] != kNoRow ? expectedAt(found[anchor]) - times[anchor] : medianOf(offsets);
    found = rowsOfSamples(*session, drive, c.rows, expectedAt, start);
  }

  // Every sample is a row written, each row stored once.
  std::vector<int> stored(c.rows, 0);
  std::size_t invented = 0;
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (found[k] == kNoRow) {
      ++invented;
    } else {
      ++stored[found[k]];
    }
  }
  if (invented > 0) problem(std::to_string(invented) + " samples at no row's place");
  std::size_t twice = 0;
  for (const int n : stored) twice += n > 1 ? 1 : 0;
  if (twice > 0) problem(std::to_string(twice) + " rows stored twice");

  // Rows left out: only those the rules leave out; rows of one stamp merged into the last of them.
  std::int64_t leftOut = 0;
  std::vector<std::size_t> lost;
  std::map<std::int64_t, int> storedAtStamp;
  std::map<std::int64_t, int> storedAtInstant;
  for (std::size_t i = 0; i < c.rows; ++i) {
    storedAtStamp[c.stamps[i]] += stored[i];
    storedAtInstant[drive.fixes[i].stampMs] += stored[i];
  }
  // Rows timed on after the fault lie off their instants by one shift: where the car stood (rows at one place) a
  // sample is told to its row by its time only once that shift is known, so a row is looked for there again.
  std::vector<int> storedTimedOn(c.rows, 0);
  if (!ownStamps && c.after == After::oneShift) {
    std::vector<std::int64_t> afterOffsets;
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (found[k] != kNoRow && found[k] >= c.stretchTo && !inStretch(found[k])) {
        afterOffsets.push_back(start + times[k] - expectedAt(found[k]));
      }
    }
    const std::int64_t shift = medianOf(afterOffsets);
    const auto timedOnAt = [&](std::size_t i) {
      return expectedAt(i) + (i >= c.stretchTo && !inStretch(i) ? shift : 0);
    };
    for (const std::size_t row : rowsOfSamples(*session, drive, c.rows, timedOnAt, start)) {
      if (row != kNoRow) ++storedTimedOn[row];
    }
  }
  for (std::size_t i = 0; i < c.rows; ++i) {
    if (stored[i] > 0 || storedTimedOn[i] > 0) continue;
    // Merged with a row of its stamp: rows stamped alike are ties in every format, merged into one sample
    // whatever jitter the rows around them carry (a centisecond stamp at 25 Hz is shared now and then).
    if (storedAtStamp[c.stamps[i]] > 0) continue;
    if (std::find(mayLeaveOut.begin(), mayLeaveOut.end(), i) != mayLeaveOut.end() || i == c.looseRow) {
      ++leftOut;
      continue;
    }
    // A logger's row merged with one stamped alike as recorded: a tie of the file the fault only moved.
    if (!ownStamps && storedAtInstant[drive.fixes[i].stampMs] > 0) continue;
    lost.push_back(i);
  }
  if (!lost.empty()) {
    problem(std::to_string(lost.size()) + " of " + std::to_string(c.rows) + " rows lost, the first row " +
            std::to_string(lost.front()) + " (fault rows " + std::to_string(c.stretchFrom) + "-" +
            std::to_string(c.stretchTo) + ")");
  }

  // Placed: the rows before the stretch (and after it, but for rows timed on) at their instants; the stretch's
  // within a step.
  const std::int64_t exactMs = format == SyntheticLoggerFormat::vbo ? 10 : 1;
  std::vector<std::int64_t> afterShifts;
  // Rows off their instants, outside the fault's stretch and within it, told by where they lie and how far off.
  struct Misplaced {
    std::size_t count = 0;
    std::size_t fromRow = kNoRow;
    std::size_t toRow = 0;
    std::int64_t lowMs = 0;
    std::int64_t highMs = 0;
    void add(std::size_t row, std::int64_t off) {
      lowMs = count == 0 ? off : std::min(lowMs, off);
      highMs = count == 0 ? off : std::max(highMs, off);
      fromRow = std::min(fromRow, row);
      toRow = std::max(toRow, row);
      ++count;
    }
    std::string text(const std::string& what) const {
      return std::to_string(count) + " " + what + ": rows " + std::to_string(fromRow) + "-" + std::to_string(toRow) +
             ", by " + std::to_string(lowMs) + " to " + std::to_string(highMs) + " ms";
    }
  };
  Misplaced outside;
  Misplaced within;
  for (std::size_t k = 0; k < found.size(); ++k) {
    const std::size_t i = found[k];
    if (i == kNoRow) continue;
    const std::int64_t off = start + times[k] - expectedAt(i);
    if (!ownStamps && i == c.looseRow) {
      // A stray fix may stand at its own stamp, half a second early: sorted in.
      if (std::abs(off) > c.boundMs + 500) within.add(i, off);
    } else if (!ownStamps && inStretch(i)) {
      if (std::abs(off) > c.boundMs) within.add(i, off);
    } else if (!ownStamps && i >= c.stretchTo && c.after == After::oneShift) {
      afterShifts.push_back(off);
    } else if (std::abs(off) > exactMs + c.outsideMs) {
      outside.add(i, off);
    }
  }
  std::int64_t afterShift = ownStamps ? 0 : c.afterMovedMs;
  if (!afterShifts.empty()) {
    afterShift = medianOf(afterShifts);
    const auto [low, high] = std::minmax_element(afterShifts.begin(), afterShifts.end());
    if (*high - *low > 2 * exactMs + c.outsideMs) {
      problem("the rows after the fault moved by " + std::to_string(*low) + " to " + std::to_string(*high) +
              " ms, not by one shift");
    }
    if (std::abs(afterShift) > c.boundMs) {
      problem("the rows after the fault moved by " + std::to_string(afterShift) + " ms, past a step (" +
              std::to_string(c.boundMs) + " ms)");
    }
  }
  const std::string stretchText =
      " (the fault's rows " + std::to_string(c.stretchFrom) + "-" + std::to_string(c.stretchTo) + ")";
  if (outside.count > 0) problem(outside.text("rows outside the fault's stretch off their instants") + stretchText);
  if (within.count > 0) {
    problem(within.text("rows of the fault's stretch past its bound of " + std::to_string(c.boundMs) + " ms") +
            stretchText);
  }

  // Named once. What the file as recorded says of its own gaps (a pause of an hour and more) is the drive's, not
  // the fault's.
  std::vector<ImportWarning> clock;
  for (const auto& warning : session->warnings) {
    if (isClockKind(warning.kind)) clock.push_back(warning);
  }
  for (const auto& warning : steady.warnings) {
    const auto same = std::find(clock.begin(), clock.end(), warning);
    if (same != clock.end()) clock.erase(same);
  }
  const std::string said = clockWarningsText(session->warnings);
  if (c.stampedAhead && !ownStamps) {
    for (const auto& warning : session->warnings) {
      if (warning.kind == ImportWarningKind::clockSteppedBack || warning.kind == ImportWarningKind::clockWentBack ||
          warning.kind == ImportWarningKind::fixesInterleaved) {
        problem("named as the clock going back: " + englishTextOf(warning));
      }
    }
  }
  if (ownStamps) {
    if (clock.size() > 1) problem("named " + std::to_string(clock.size()) + " times: " + said);
    if (leftOut > 0 && (clock.empty() || !countsRowsLeftOut(clock.front().kind) || clock.front().count != leftOut)) {
      problem("left out " + std::to_string(leftOut) + ", said: " + said);
    }
  } else if (c.naming == Naming::nothingOrOne) {
    if (clock.size() > 1) problem("said: " + said + "; expected one warning at most");
  } else if (c.naming == Naming::nothingOrKeptAtStamps) {
    if (!clock.empty() && !(clock.size() == 1 && clock.front().kind == ImportWarningKind::clockAheadOrBack)) {
      problem("said: " + said + "; expected nothing, or the rows kept at their stamps");
    }
  } else if (c.naming == Naming::nothing || c.naming == Naming::aPause) {
    const bool gapNamed = c.naming == Naming::aPause && clock.size() == 1 &&
                          clock.front().kind == ImportWarningKind::clockJumpedAhead;
    if (!clock.empty() && !gapNamed) problem("said: " + said + "; expected nothing");
  } else if (clock.size() != 1) {
    problem("said: " + said + "; expected one warning");
  } else if (c.naming == Naming::kind &&
             (clock.front().kind != c.kind ||
              (c.count && std::abs(clock.front().count.value_or(0) - *c.count) > c.countSlack))) {
    problem("said: " + said + "; expected " + englishTextOf({c.kind, c.count, std::nullopt}) + " (" +
            std::to_string(c.count.value_or(-1)) + ")");
  } else if (countsRowsLeftOut(clock.front().kind) ? clock.front().count != leftOut : leftOut > 0) {
    problem("said: " + said + "; " + std::to_string(leftOut) + " rows left out");
  }

  // No lap timed that was not driven; every lap the fault is not in as driven; the best a true lap.
  if (ownStamps && !c.gpxLapsAsDriven) return problems;
  const auto line = quorvane::testing::SyntheticTrack::circuit().startFinishLine();
  const auto steadyLaps = runImportLapPreview(ImportLapPreviewInput::fromSession(steady, line)).laps;
  const auto driven = timedLapsOf({.laps = steadyLaps});
  const auto preview = runImportLapPreview(ImportLapPreviewInput::fromSession(*session, line));
  const auto laps = timedLapsOf(preview);
  // A steady file without a start of its own is timed from its earliest stamp (a jittered one may lie before
  // the first row's).
  const auto earliest = std::min_element(drive.fixes.begin(), drive.fixes.end(),
                                         [](const auto& a, const auto& b) { return a.stampMs < b.stampMs; });
  const std::int64_t steadyStart = ownStart(steady) ? absoluteStartOf(steady)
                                                    : earliest->stampMs - steady.samples.elapsedMs().front();
  // The fault's stretch in the drive's time, widened by how far GPX fixes stamped back interleave.
  std::int64_t reach = 0;
  if (ownStamps) {
    for (std::size_t i = c.stretchFrom; i < std::min(c.stretchTo, c.rows); ++i) {
      reach = std::max(reach, std::abs(c.stamps[i] - drive.fixes[i].stampMs));
    }
    if (c.stretchTo < c.rows) reach = std::max<std::int64_t>(reach, drive.fixes[c.stretchTo].stampMs - c.stamps[c.stretchTo]);
  }
  const std::int64_t faultFrom = drive.fixes[c.stretchFrom > 0 ? c.stretchFrom - 1 : 0].stampMs - reach;
  const std::int64_t faultTo = drive.fixes[std::min(c.stretchTo, c.rows - 1)].stampMs + reach;
  const std::int64_t lastWritten = drive.fixes[c.rows - 1].stampMs;
  const std::int64_t gpxAfterShift = ownStamps && c.stretchTo < c.rows ? c.stamps[c.rows - 1] - drive.fixes[c.rows - 1].stampMs : 0;
  const auto shiftAt = [&](std::int64_t truthStart) {
    return truthStart >= faultTo ? (ownStamps ? gpxAfterShift : afterShift) : 0;
  };
  // A step back hidden in a stop without rows shortens the lap it falls in by its size: nothing in the file
  // tells it, so that lap reads as the file's clock has it.
  const bool hidden = c.naming == Naming::nothing || c.naming == Naming::nothingOrKeptAtStamps ||
                      (c.aheadMayBeAPause && clock.empty());
  const std::int64_t hiddenMs = hidden ? (ownStamps ? gpxAfterShift : c.afterMovedMs) : 0;
  const auto across = [&](const SessionLapSummary& truth) {
    return steadyStart + truth.startedAtMs <= faultTo && steadyStart + truth.endedAtMs >= faultFrom;
  };
  constexpr std::int64_t kLapSlackMs = 5;
  // A lap driven wholly among the fault's rows, which may each lie off their instants by the bound, is timed as
  // driven when its time is; its start lies off by as much as the rows it is timed between (a run of jittered
  // stamps timed on by one shift, 10 ms off).
  const auto amongTheFaultsRows = [&](const SessionLapSummary& truth) {
    return !ownStamps && c.stretchFrom > 0 && c.stretchTo < c.rows && steadyStart + truth.startedAtMs > faultFrom &&
           steadyStart + truth.endedAtMs < faultTo;
  };
  // `from`: the absolute start of the reading the lap is timed on.
  const auto sameLapFrom = [&](const SessionLapSummary& lap, const SessionLapSummary& truth, std::int64_t from) {
    const std::int64_t truthStart = steadyStart + truth.startedAtMs;
    const std::int64_t truthMs = truth.durationMs + (across(truth) ? hiddenMs : 0);
    const std::int64_t startSlack = kLapSlackMs + exactMs + (amongTheFaultsRows(truth) ? c.boundMs : 0);
    return std::abs(lap.durationMs - truthMs) <= kLapSlackMs &&
           std::abs(from + lap.startedAtMs - (truthStart + shiftAt(truthStart))) <= startSlack;
  };
  const auto sameLap = [&](const SessionLapSummary& lap, const SessionLapSummary& truth) {
    return sameLapFrom(lap, truth, start);
  };
  // A hidden step leaves every row where the file's clock has it, as the plain sort and merge does: a lap the lap
  // timer does not time on those rows (a stop at the start shortened below the shortest lap it closes, so that
  // the first line crossing closes none) is not one the file can give.
  std::vector<SessionLapSummary> asTheClockHasThem;
  std::int64_t asTheClockStart = 0;
  if (hiddenMs != 0) {
    const ParsedImportSession stamped = quorvane::testing::plainSortAndMerge(drive, c.stamps, c.rows);
    asTheClockStart = absoluteStartOf(stamped);
    asTheClockHasThem = timedLapsOf(runImportLapPreview(ImportLapPreviewInput::fromSession(stamped, line)));
  }
  const auto lostToTheClock = [&](const SessionLapSummary& truth) {
    return hiddenMs != 0 && std::none_of(asTheClockHasThem.begin(), asTheClockHasThem.end(), [&](const auto& lap) {
             return sameLapFrom(lap, truth, asTheClockStart);
           });
  };
  for (const auto& lap : laps) {
    if (c.unproven && start + lap.startedAtMs <= faultTo + c.boundMs && start + lap.endedAtMs >= faultFrom - c.boundMs) {
      continue;
    }
    // Of a hidden step, the lap it falls in as the file has it, of whatever kind it was driven: shortened, a lap
    // with a stop in it may read as timed.
    const auto hiddenLap = [&](const SessionLapSummary& truth) { return hiddenMs != 0 && across(truth) && sameLap(lap, truth); };
    if (std::none_of(driven.begin(), driven.end(), [&](const auto& truth) { return sameLap(lap, truth); }) &&
        std::none_of(steadyLaps.begin(), steadyLaps.end(), hiddenLap)) {
      problem("a lap of " + std::to_string(lap.durationMs) + " ms at " + std::to_string(lap.startedAtMs) +
              " ms timed that was not driven");
    }
  }
  for (const auto& truth : driven) {
    const std::int64_t from = steadyStart + truth.startedAtMs;
    const std::int64_t to = steadyStart + truth.endedAtMs;
    if (to > lastWritten) continue;  // not in the rows written
    if (from <= faultTo && to >= faultFrom) continue;
    // A fix the fault put far off its place (`looseRow`) misplaces any line crossed in the steps into and out of
    // it: no reading of the file knows when, and the laps across those steps may be lost as those across the
    // fault's stretch may.
    if (c.looseRow != kNoRow && c.looseRow > 0 && c.looseRow + 1 < c.rows &&
        from <= drive.fixes[c.looseRow + 1].stampMs && to >= drive.fixes[c.looseRow - 1].stampMs) {
      continue;
    }
    if (lostToTheClock(truth)) continue;
    if (std::none_of(laps.begin(), laps.end(), [&](const auto& lap) { return sameLap(lap, truth); })) {
      problem("the lap of " + std::to_string(truth.durationMs) + " ms at " + std::to_string(truth.startedAtMs) +
              " ms lost");
    }
  }
  if (!laps.empty()) {
    const auto fastest = std::min_element(laps.begin(), laps.end(),
                                          [](const auto& a, const auto& b) { return a.durationMs < b.durationMs; });
    const auto best = std::find_if(laps.begin(), laps.end(), [](const auto& lap) { return lap.isBest; });
    if (best == laps.end() || best->durationMs != fastest->durationMs) problem("the best is not the fastest lap timed");
  }
  for (const auto& lap : preview.laps) {
    if (lap.type == SessionLapType::clockFault && lap.isBest) problem("an untimed lap is the best");
  }
  if (ownStamps) return problems;

  // Never worse than the plain sort and merge: both readings judged alike against the drive.
  std::int64_t reachMs = 0;
  for (std::size_t i = 0; i < c.rows; ++i) {
    if (std::find(c.mayLeaveOut.begin(), c.mayLeaveOut.end(), i) != c.mayLeaveOut.end()) continue;
    reachMs = std::max(reachMs, std::min<std::int64_t>(std::abs(c.stamps[i] - expectedAt(i)), 60'000));
  }
  reachMs += c.boundMs;
  const std::int64_t movedFrom = c.stretchTo < c.rows ? drive.fixes[c.stretchTo].stampMs : INT64_MAX;
  std::vector<DrivenLap> drivenLaps;
  for (const auto& truth : driven) {
    if (steadyStart + truth.endedAtMs > lastWritten) continue;
    const std::int64_t moved = steadyStart + truth.startedAtMs >= movedFrom ? c.afterMovedMs : 0;
    drivenLaps.push_back({steadyStart + truth.startedAtMs + moved, steadyStart + truth.endedAtMs + moved,
                          truth.durationMs, across(truth)});
  }
  const ReadingScore walk = scoreOf(c, *session, start, expectedAt, drivenLaps, reachMs);
  const ParsedImportSession plainRead = quorvane::testing::plainSortAndMerge(drive, c.stamps, c.rows);
  const ReadingScore plain = scoreOf(c, plainRead, absoluteStartOf(plainRead), expectedAt, drivenLaps, reachMs);
  const std::string worse = "worse than the plain sort and merge: ";
  if (walk.rowsOff > plain.rowsOff) {
    problem(worse + std::to_string(walk.rowsOff) + " rows off their instants, the plain reading " +
            std::to_string(plain.rowsOff));
  }
  for (std::size_t k = 0; k < drivenLaps.size(); ++k) {
    if (walk.laps[k] >= plain.laps[k]) continue;
    // The lap across the doubt may stay untimed, whatever the plain reading makes of it.
    if (walk.laps[k] == LapRank::untimed && drivenLaps[k].holdsTheFault) continue;
    problem(worse + "the lap of " + std::to_string(drivenLaps[k].durationMs) + " ms at " +
            std::to_string(drivenLaps[k].startMs - steadyStart) + " ms " + lapRankText(walk.laps[k]) +
            ", the plain reading " + lapRankText(plain.laps[k]));
  }
  if (walk.falseLaps > plain.falseLaps) {
    problem(worse + std::to_string(walk.falseLaps) + " laps timed that were not driven, the plain reading " +
            std::to_string(plain.falseLaps));
  }
  if (walk.falseBest && !plain.falseBest) problem(worse + "the best is no lap driven, the plain reading's is one");
  if (!problems.empty()) problem("(walk: " + walk.text() + "; plain: " + plain.text() + "; said: " + said + ")");
  return problems;
}

// How far from the fault's stretch the dropout or pause ends or begins.
constexpr std::int64_t kBesideMs = 15'000;

// The fixes of a drive by the instant they were taken, from its start.
std::size_t firstTakenAtOrAfter(const RealisticDrive& drive, std::int64_t fromStartMs) {
  const std::int64_t at = drive.fixes.front().takenMs + fromStartMs;
  std::size_t i = 0;
  while (i < drive.fixes.size() && drive.fixes[i].takenMs < at) ++i;
  return i;
}

// The step from row i − 1 to row i is a plain one: no dropout, gap or pause in it.
bool plainStepAt(const RealisticDrive& drive, std::size_t i, std::int64_t plainMs) {
  return i == 0 || i >= drive.fixes.size() || drive.fixes[i].takenMs - drive.fixes[i - 1].takenMs <= plainMs;
}

// The first row at or after `row` whose steps nearby are plain (a fault no file could show at a gap stays clear
// of one).
std::size_t plainRowFrom(const RealisticDrive& drive, std::size_t row, std::int64_t plainMs, std::int64_t spanMs = 0) {
  const auto plainAround = [&](std::size_t at) {
    for (std::size_t k = at > 3 ? at - 3 : 0; k <= at + 3; ++k) {
      if (!plainStepAt(drive, k, plainMs)) return false;
    }
    return true;
  };
  for (; row + 4 < drive.fixes.size(); ++row) {
    if (!plainAround(row)) continue;
    if (spanMs == 0) return row;
    const std::size_t end = firstTakenAtOrAfter(drive, drive.fixes[row].takenMs - drive.fixes.front().takenMs + spanMs);
    if (end + 4 < drive.fixes.size() && plainAround(end)) return row;
  }
  throw std::logic_error("no plain row");
}

// The drive's plain step: twice its usual step between fixes taken.
std::int64_t plainStepOf(const RealisticDrive& drive) {
  std::vector<std::int64_t> steps;
  for (std::size_t i = 1; i < drive.fixes.size(); ++i) steps.push_back(drive.fixes[i].takenMs - drive.fixes[i - 1].takenMs);
  std::sort(steps.begin(), steps.end());
  return 2 * steps[steps.size() * 3 / 4];
}

std::vector<std::int64_t> stampsOf(const RealisticDrive& drive) {
  std::vector<std::int64_t> stamps;
  for (const auto& fix : drive.fixes) stamps.push_back(fix.stampMs);
  return stamps;
}

// The middle of the second timed lap, and the middle of the stop with the logger running (its first row after,
// where the logger writes no rows while the car stands), from the drive's start.
struct FaultPlaces {
  std::int64_t midLapMs = 0;
  std::int64_t standingMs = 0;
  bool standsWithoutRows = false;
};
FaultPlaces faultPlacesOf(const RealisticDrive& drive) {
  FaultPlaces places;
  std::int64_t lapFrom = -1;
  std::int64_t lapTo = 0;
  for (const auto& fix : drive.fixes) {
    if (fix.lap != 3) continue;
    if (lapFrom < 0) lapFrom = fix.takenMs;
    lapTo = fix.takenMs;
  }
  // A drive of fewer laps (a slow device's rhythm): the middle row.
  places.midLapMs = lapFrom < 0 ? drive.fixes[drive.fixes.size() / 2].takenMs - drive.fixes.front().takenMs
                                : (lapFrom + lapTo) / 2 - drive.fixes.front().takenMs;
  // The longest stand in the first stretch, or the longest step between slow rows.
  std::size_t bestFrom = 0;
  std::size_t bestLength = 0;
  for (std::size_t i = 0; i < drive.fixes.size() && drive.fixes[i].stretch == 0;) {
    std::size_t j = i;
    while (j < drive.fixes.size() && drive.fixes[j].speedKph == 0) ++j;
    if (j - i > bestLength) {
      bestLength = j - i;
      bestFrom = i;
    }
    i = j + 1;
  }
  const auto standMs = [&] { return drive.fixes[bestFrom + bestLength - 1].takenMs - drive.fixes[bestFrom].takenMs; };
  if (bestLength > 5 && standMs() >= 20'000 && drive.fixes[bestFrom].takenMs > drive.fixes.front().takenMs + 60'000) {
    places.standingMs = (drive.fixes[bestFrom].takenMs + drive.fixes[bestFrom + bestLength - 1].takenMs) / 2 -
                        drive.fixes.front().takenMs;
    return places;
  }
  std::int64_t longest = 0;
  for (std::size_t i = 1; i < drive.fixes.size() && drive.fixes[i].stretch == 0; ++i) {
    const std::int64_t step = drive.fixes[i].takenMs - drive.fixes[i - 1].takenMs;
    if (step > longest && drive.fixes[i].speedKph < 30) {
      longest = step;
      places.standingMs = drive.fixes[i].takenMs - drive.fixes.front().takenMs;
    }
  }
  places.standsWithoutRows = true;
  return places;
}

// A case's bound: a step of the file beside the fault's ends, its jitter and a row interval.
std::int64_t stepBoundOf(const RealisticDrive& drive, std::size_t from, std::size_t to, std::int64_t jitterMs) {
  std::int64_t step = 0;
  for (const std::size_t i : {from, from + 1, to, to + 1}) {
    if (i > 0 && i < drive.fixes.size()) step = std::max(step, drive.fixes[i].stampMs - drive.fixes[i - 1].stampMs);
  }
  return step + 2 * jitterMs + 20;
}

// Where a dropout or a pause stands beside the fault: `awayMs` before its first row or after its stretch, or
// right at it (`awayMs` 0): a dropout that ends where the fault begins, or begins where its stretch ends. One at
// the fault leaves out at least one fix, so on a rhythm of 5 s steps a 1 s dropout is one fix missed.
struct Beside {
  const char* name;
  std::int64_t lengthMs = 0;  // 0: the fault alone
  bool before = true;
  std::int64_t awayMs = kBesideMs;
  bool afterItsRows = false;  // after: `awayMs` after the last row of the fault's rows, not after its first row
};
const std::vector<Beside> kBesides{{"alone"},
                                   {"a 2 s dropout before", 2'000, true},
                                   {"a 2 s dropout after", 2'000, false},
                                   {"a 30 s pause before", 30'000, true},
                                   {"a 30 s pause after", 30'000, false}};
// On a real device's rhythm the dropouts stand right at the fault.
const std::vector<Beside> kRhythmBesides{{"alone"},
                                         {"a 1 s dropout ending at it", 1'000, true, 0},
                                         {"a 2 s dropout ending at it", 2'000, true, 0},
                                         {"a 3 s dropout ending at it", 3'000, true, 0},
                                         {"a 1 s dropout from its end", 1'000, false, 0},
                                         {"a 2 s dropout from its end", 2'000, false, 0},
                                         {"a 3 s dropout from its end", 3'000, false, 0},
                                         {"a 30 s pause before", 30'000, true},
                                         {"a 30 s pause after", 30'000, false}};

enum class FaultKind {
  firstRowAhead,         // the first row `sizeMs` ahead
  rowsAhead,             // `rows` rows from the fault's row `sizeMs` ahead
  backPutRightLater,     // `sizeMs` back from the fault's row, put right `spanMs` later
  setBackForGood,        // `sizeMs` back from the fault's row on
  setAheadWhileDriving,  // `sizeMs` ahead from the fault's row on
  lastRowAhead,          // the fault's row, the last written, `sizeMs` ahead
  setBackWhileStanding,  // `sizeMs` back from the fault's row, where the car stands, on
  firstRowBack,          // the first row `sizeMs` back
  setBackThenStray,      // `sizeMs` back for good, then a fix 500 m off stamped 0.5 s back `spanMs` later
  // No fault, and never drawn: a real first row written standing `sizeMs` before the second, `metres` apart, or a
  // real last row `sizeMs` after a stop, `metres` on (laid before or after a rhythm's own steps).
  firstRowAtAStand,
  lastRowAfterAStop,
};

struct FaultSpec {
  std::string name;
  FaultKind kind;
  std::int64_t sizeMs = 0;
  std::size_t rows = 1;
  std::int64_t spanMs = 0;
  double metres = 0;
};

const std::vector<FaultSpec>& tableFaults() {
  static const std::vector<FaultSpec> faults{
      {"a first row a year ahead", FaultKind::firstRowAhead, kYearMs},
      {"one row 3 s ahead", FaultKind::rowsAhead, 3'000, 1},
      {"51 rows 20 s ahead", FaultKind::rowsAhead, 20'000, 51},
      {"8 s back put right 30 s later", FaultKind::backPutRightLater, 8'000, 1, 30'000},
      {"set back 8 s for good", FaultKind::setBackForGood, 8'000},
      {"20 min ahead while driving", FaultKind::setAheadWhileDriving, 1'200'000},
      {"a last row an hour ahead", FaultKind::lastRowAhead, 3'600'000},
      {"set back 8 s while standing", FaultKind::setBackWhileStanding, 8'000},
      {"the first row 20 s back", FaultKind::firstRowBack, 20'000},
      {"set back 8 s, then a fix 500 m off stamped 0.5 s back", FaultKind::setBackThenStray, 8'000, 1, 60'000},
  };
  return faults;
}

// On a rhythm laid at its own travel, the cases that real long steps with their own travel meet besides the
// table's: a set-back or a set-ahead no longer than a dropout beside it lasts (only the travel across the dropout
// tells it), a set-back inside a longer dropout, rows stamped ahead with a pause beginning soon after them, and a
// real first row written at a stand's start or last row after a stop.
struct ExtraCase {
  FaultSpec fault;
  Beside beside;
};
const std::vector<ExtraCase>& ownTravelExtras() {
  static const std::vector<ExtraCase> extras{
      {{"set back 1 s for good", FaultKind::setBackForGood, 1'000}, {"a 2 s dropout ending at it", 2'000, true, 0}},
      {{"set back 8 s for good", FaultKind::setBackForGood, 8'000}, {"a 10 s dropout ending at it", 10'000, true, 0}},
      {{"3 s ahead for good", FaultKind::setAheadWhileDriving, 3'000}, {"a 2 s dropout ending at it", 2'000, true, 0}},
      {{"20 s ahead for good", FaultKind::setAheadWhileDriving, 20'000},
       {"a 2 s dropout ending at it", 2'000, true, 0}},
      {{"51 rows 20 s ahead", FaultKind::rowsAhead, 20'000, 51},
       {"a 30 s pause 10 s after them", 30'000, false, 10'000, true}},
      {{"a real first row 20.7 s before the second, 1.6 m apart", FaultKind::firstRowAtAStand, 20'700, 1, 0, 1.6},
       {"alone"}},
      {{"a real last row 16.5 s after a stop, 1.2 m on", FaultKind::lastRowAfterAStop, 16'500, 1, 0, 1.2}, {"alone"}},
  };
  return extras;
}

// A real row at an edge of a rhythm's record (FaultKind::firstRowAtAStand, lastRowAfterAStop): no fault, so every
// row stays at its instant and nothing is named. Only where the record holds a stand of its own as slow and at least
// half as long, with the car moving over the step beside the edge one, does the file tell such a row from one
// stamped far off (elsewhere it is the table's first row stamped back, or last row ahead, as well): none otherwise.
std::optional<ClockCase> edgeCaseOf(const RealisticShape& shape, const FaultSpec& fault) {
  const bool first = fault.kind == FaultKind::firstRowAtAStand;
  RealisticDriveOptions options = shape.options;
  if (options.rhythm == nullptr) return std::nullopt;
  const auto& steps = options.rhythm->steps;
  const double pace = fault.metres / static_cast<double>(fault.sizeMs);
  const bool movingBeside = (first ? steps.front() : steps.back()).travelMetres > 3;
  const bool standOfItsOwn = std::any_of(steps.begin(), steps.end(), [&](const auto& step) {
    return 2 * step.stepMs >= fault.sizeMs && step.stepMs <= 86'400'000 &&
           step.travelMetres <= pace * static_cast<double>(step.stepMs) + 3;
  });
  if (!movingBeside || !standOfItsOwn) return std::nullopt;
  (first ? options.rhythmLeadingSteps : options.rhythmTrailingSteps).push_back({fault.sizeMs, fault.metres});
  auto drive = std::make_shared<RealisticDrive>(quorvane::testing::generateRealisticDrive(options));
  ClockCase c;
  c.fault = fault.name;
  c.beside = "alone";
  c.name = fault.name + " | alone";
  c.stamps = stampsOf(*drive);
  c.rows = drive->fixes.size();
  const std::size_t edge = first ? 0 : c.rows - 1;
  c.stretchFrom = edge;
  c.stretchTo = edge + 1;
  c.outsideMs = kRhythmOutsideMs;
  c.naming = Naming::nothing;
  c.drive = drive;
  return c;
}

// One fault on a shape's drive (`plain`, as written without the fault) at its row taken at or after `atMs` from
// the drive's start (a first row's at the first row; near there a row whose steps are plain, unless the car
// stands without rows there or a dropout stands right at the fault), beside `beside`. None where the two cannot
// stand together (a dropout before the first row or after the last). `standsWithoutRows`: `atMs` is the first
// row after a stop without rows.
std::optional<ClockCase> caseOf(const RealisticShape& shape, const RealisticDrive& plain, const FaultSpec& fault,
                                std::int64_t atMs, const Beside& beside, bool standsWithoutRows) {
  const FaultKind kind = fault.kind;
  if (kind == FaultKind::firstRowAtAStand || kind == FaultKind::lastRowAfterAStop) return edgeCaseOf(shape, fault);
  const bool edge = kind == FaultKind::firstRowBack || kind == FaultKind::setBackThenStray;
  if (edge && beside.lengthMs > 0) return std::nullopt;
  const bool first = kind == FaultKind::firstRowAhead || kind == FaultKind::firstRowBack;
  const bool last = kind == FaultKind::lastRowAhead;
  if (beside.lengthMs > 0 && ((first && beside.before) || (last && !beside.before))) return std::nullopt;
  const std::int64_t plainMs = plainStepOf(plain);
  const std::int64_t jitter = shape.options.jitterMs;
  const std::int64_t spanMs =
      kind == FaultKind::backPutRightLater || kind == FaultKind::setBackThenStray ? fault.spanMs : 0;
  const bool hiddenStand = kind == FaultKind::setBackWhileStanding && standsWithoutRows;
  const bool atTheFault = beside.lengthMs > 0 && beside.awayMs == 0;
  // The fault's place on the plain drive, clear of its own gaps, and the dropout or pause beside it.
  const std::size_t plainRow = first       ? 0
                               : hiddenStand ? firstTakenAtOrAfter(plain, atMs)
                                             : plainRowFrom(plain, firstTakenAtOrAfter(plain, atMs), plainMs, spanMs);
  const auto fromStart = [&](std::size_t row) { return plain.fixes[row].takenMs - plain.fixes.front().takenMs; };
  const std::int64_t faultMs = fromStart(plainRow);
  RealisticDriveOptions options = shape.options;
  if (beside.lengthMs > 0) {
    std::int64_t from = 0;
    if (atTheFault && beside.before) {
      from = std::min(faultMs - beside.lengthMs, fromStart(plainRow - 1));
    } else if (atTheFault) {
      // The row after the fault's stretch.
      std::size_t end = plainRow + 1;
      if (kind == FaultKind::rowsAhead) end = plainRow + fault.rows;
      if (kind == FaultKind::backPutRightLater) end = firstTakenAtOrAfter(plain, faultMs + spanMs);
      if (end + 1 >= plain.fixes.size()) return std::nullopt;
      from = fromStart(end);
    } else if (beside.afterItsRows && kind == FaultKind::rowsAhead) {
      if (plainRow + fault.rows >= plain.fixes.size()) return std::nullopt;
      from = fromStart(plainRow + fault.rows - 1) + beside.awayMs;
    } else {
      from = beside.before ? faultMs - beside.awayMs - beside.lengthMs : faultMs + spanMs + beside.awayMs;
    }
    // A gap that would take the first row leaves the drive another start, and the fault off its place: no such case.
    if (from <= 0) return std::nullopt;
    options.extraGaps.push_back({from, from + beside.lengthMs});
  }
  auto drive = std::make_shared<RealisticDrive>(quorvane::testing::generateRealisticDrive(options));
  const std::size_t F = first                       ? 0
                        : hiddenStand || atTheFault ? firstTakenAtOrAfter(*drive, faultMs)
                                                    : plainRowFrom(*drive, firstTakenAtOrAfter(*drive, faultMs), plainMs, spanMs);
  if (!first && (F == 0 || F + 2 >= drive->fixes.size())) return std::nullopt;
  const std::int64_t faultAt = drive->fixes[F].takenMs - drive->fixes.front().takenMs;
  ClockCase c;
  c.fault = fault.name;
  c.beside = beside.name;
  c.name = fault.name + " | " + beside.name;
  c.stampedAhead = kind == FaultKind::firstRowAhead || kind == FaultKind::rowsAhead ||
                   kind == FaultKind::setAheadWhileDriving || kind == FaultKind::lastRowAhead;
  c.stamps = stampsOf(*drive);
  c.rows = drive->fixes.size();
  c.stretchFrom = F;
  c.stretchTo = F + 1;
  c.outsideMs = shape.options.rhythm != nullptr ? kRhythmOutsideMs : 0;
  auto& s = c.stamps;
  switch (kind) {
    case FaultKind::firstRowAhead:
      s[0] += fault.sizeMs;
      c.mayLeaveOut = {0};
      c.after = After::oneShift;
      c.naming = Naming::kind;
      c.kind = ImportWarningKind::farFutureSamplesDropped;
      c.count = 1;
      break;
    case FaultKind::rowsAhead:
      c.stretchTo = std::min(F + fault.rows, s.size());
      for (std::size_t i = F; i < c.stretchTo; ++i) s[i] += fault.sizeMs;
      if (fault.rows == 1) c.mayLeaveOut = {F};
      // On an uneven rhythm one row a few seconds off may lie within the spread of the steps around it: sorted
      // in within a step, named or not.
      if (fault.rows == 1 && shape.options.rhythm != nullptr) c.naming = Naming::nothingOrOne;
      break;
    case FaultKind::backPutRightLater:
      c.stretchTo = firstTakenAtOrAfter(*drive, faultAt + spanMs);
      for (std::size_t i = F; i < c.stretchTo; ++i) s[i] -= fault.sizeMs;
      break;
    case FaultKind::setBackForGood:
    case FaultKind::setBackWhileStanding:
      for (std::size_t i = F; i < s.size(); ++i) s[i] -= fault.sizeMs;
      if (hiddenStand) {
        // The clock set back in a stop without rows only shortens the stop: nothing to tell it by (where the stop
        // is the shorter, the time column goes back by what is left, which no travel sizes).
        c.naming = Naming::nothingOrKeptAtStamps;
        c.afterMovedMs = -fault.sizeMs;
        c.stretchTo = F;
      } else {
        c.after = After::oneShift;
        c.naming = Naming::kind;
        c.kind = ImportWarningKind::clockSteppedBack;
        c.count = 1;
      }
      break;
    case FaultKind::setAheadWhileDriving:
      for (std::size_t i = F; i < s.size(); ++i) s[i] += fault.sizeMs;
      c.afterMovedMs = fault.sizeMs;
      c.stretchTo = F;  // the rows from F on keep their stamps
      c.naming = Naming::kind;
      c.kind = ImportWarningKind::clockSetAhead;
      c.count = fault.sizeMs / 1000;
      // Its size is known to a step of the rows beside it: to the second, and on an uneven rhythm to that step.
      c.countSlack = 1 + (shape.options.rhythm != nullptr ? (drive->fixes[F].takenMs - drive->fixes[F - 1].takenMs) / 1000 : 0);
      // Below driving speed on either side, or beside a dropout, the step may as well be a pause: kept alike,
      // named or not.
      c.aheadMayBeAPause = std::min(drive->fixes[F - 1].speedKph, drive->fixes[F].speedKph) < 25;
      if (atTheFault || c.aheadMayBeAPause) c.naming = Naming::nothingOrOne;
      break;
    case FaultKind::lastRowAhead:
      c.rows = F + 1;
      s[F] += fault.sizeMs;
      c.mayLeaveOut = {F};
      c.naming = Naming::kind;
      c.kind = ImportWarningKind::farFutureSamplesDropped;
      c.count = 1;
      break;
    case FaultKind::firstRowBack:
      s[0] -= fault.sizeMs;
      c.mayLeaveOut = {0};
      c.gpxLapsAsDriven = false;
      c.after = After::oneShift;
      break;
    case FaultKind::setBackThenStray: {
      // Set back for good, then a fix 500 m off its place stamped half a second back.
      for (std::size_t i = F; i < s.size(); ++i) s[i] -= fault.sizeMs;
      const std::size_t G = plainRowFrom(*drive, firstTakenAtOrAfter(*drive, faultAt + spanMs), plainMs);
      s[G] -= 500;
      auto stray = std::make_shared<RealisticDrive>(*drive);
      stray->fixes[G].latitude += 500 / 111'320.0;
      drive = stray;
      c.looseRow = G;
      c.after = After::oneShift;
      c.naming = Naming::kind;
      c.kind = ImportWarningKind::clockSteppedBack;
      c.count = 1;
      break;
    }
    case FaultKind::firstRowAtAStand:
    case FaultKind::lastRowAfterAStop:
      break;  // edgeCaseOf's
  }
  c.boundMs = stepBoundOf(*drive, F, c.stretchTo, jitter);
  if (first) c.boundMs = stepBoundOf(*drive, 1, 1, jitter);
  // On an uneven rhythm a clock set back by less than the step it falls in, or a row ahead by less than the step
  // out of it, leaves every stamp going forward: nothing proves the fault, and the rows may stay at their stamps
  // (the plain reading) or be mended.
  if (kind == FaultKind::rowsAhead || kind == FaultKind::backPutRightLater || kind == FaultKind::setBackForGood ||
      kind == FaultKind::setBackThenStray || (kind == FaultKind::setBackWhileStanding && !hiddenStand)) {
    bool goesBack = false;
    for (std::size_t i = std::max<std::size_t>(F, 1); i <= std::min(c.stretchTo, c.rows - 1); ++i) {
      goesBack = goesBack || s[i] - s[i - 1] < -(2 * jitter + 10);
    }
    if (!goesBack) {
      c.unproven = true;
      c.naming = Naming::nothingOrOne;
      c.after = After::oneShift;
      c.boundMs += fault.sizeMs;
    }
  }
  c.drive = drive;
  return c;
}

// The table's faults on one shape with each dropout or pause beside them (or alone), grouped by the drive each
// is written on.
struct ShapeCases {
  std::shared_ptr<const RealisticDrive> steady;  // the drive as written without a fault
  std::vector<ClockCase> cases;
};

std::vector<ShapeCases> casesOf(const RealisticShape& shape) {
  const RealisticDrive plain = quorvane::testing::generateRealisticDrive(shape.options);
  const FaultPlaces places = faultPlacesOf(plain);
  std::vector<ShapeCases> all;
  const auto add = [&](std::optional<ClockCase> c) {
    if (!c) return;
    if (all.empty() || all.back().steady->fixes != c->drive->fixes) all.push_back({c->drive, {}});
    all.back().cases.push_back(std::move(*c));
  };
  // On a rhythm each fault meets a dropout of one length at each end, the lengths taking turns over the faults
  // (the drawn cases meet every length), so the table stays cheap.
  const bool rhythm = shape.options.rhythm != nullptr;
  for (std::size_t slot = 0; slot < (rhythm ? 5 : kBesides.size()); ++slot) {
    for (std::size_t f = 0; f < tableFaults().size(); ++f) {
      const FaultSpec& fault = tableFaults()[f];
      const Beside& beside = !rhythm     ? kBesides[slot]
                             : slot == 1 ? kRhythmBesides[1 + f % 3]
                             : slot == 2 ? kRhythmBesides[4 + (f + 1) % 3]
                             : slot == 0 ? kRhythmBesides[0]
                                         : kRhythmBesides[4 + slot];
      const bool first = fault.kind == FaultKind::firstRowAhead || fault.kind == FaultKind::firstRowBack;
      const bool standing = fault.kind == FaultKind::setBackWhileStanding;
      std::optional<ClockCase> c;
      try {
        c = caseOf(shape, plain, fault, first ? 0 : standing ? places.standingMs : places.midLapMs, beside,
                   standing && places.standsWithoutRows);
      } catch (const std::logic_error&) {
        continue;  // a short record of uneven steps has no plain row for a fault of that span
      }
      add(std::move(c));
    }
  }
  if (shape.options.rhythmOwnTravel) {
    for (const ExtraCase& extra : ownTravelExtras()) {
      try {
        add(caseOf(shape, plain, extra.fault, places.midLapMs, extra.beside, false));
      } catch (const std::logic_error&) {
        continue;
      }
    }
  }
  return all;
}

// A step of the clock where a GPS dropout of 1–3 s ends, in the middle of the second timed lap of a logger at
// 10 Hz (its fixes wandering, stamps jittered by ±30 ms), on a bend: the clock set back 8 s for good, set back 8 s
// 30 s before and put right there, or set 20 s ahead for good. The travel across the dropout tells the time it
// held: no row is merged away or left 8 s early (each within the step), the step is named once, and no lap is
// timed that was not driven (the lap across a clock set back would be 8 s short, a false best).
TEST(LoggerClockFaultsTest, AStepOfTheClockAtADropoutKeepsTheRealRowsAndTheTrueLaps) {
  const auto source = SessionImportFileSource::withBuiltInParsers();
  std::size_t failing = 0;
  {
    const RealisticDriveOptions shape = realisticShapes()[0].options;
    const RealisticDrive plain = quorvane::testing::generateRealisticDrive(shape);
    const FaultPlaces places = faultPlacesOf(plain);
    for (const std::int64_t dropoutMs : {1'000, 2'000, 3'000}) {
      struct Fault {
        const char* name;
        std::int64_t dropoutFromMs;  // from the step: the dropout ends there, or 30 s on
      };
      for (const Fault& fault : {Fault{"8 s back for good", -dropoutMs}, Fault{"20 s ahead for good", -dropoutMs},
                                 Fault{"8 s back, put right where the dropout ends", 30'000 - dropoutMs}}) {
        RealisticDriveOptions options = shape;
        const std::int64_t stepMs = places.midLapMs;
        options.extraGaps = {{stepMs + fault.dropoutFromMs, stepMs + fault.dropoutFromMs + dropoutMs}};
        auto drive = std::make_shared<RealisticDrive>(quorvane::testing::generateRealisticDrive(options));
        ClockCase c;
        c.name = std::string(fault.name) + ", a " + std::to_string(dropoutMs / 1000) + " s dropout";
        c.stamps = stampsOf(*drive);
        c.rows = drive->fixes.size();
        const std::size_t F = firstTakenAtOrAfter(*drive, stepMs);
        const std::size_t P = firstTakenAtOrAfter(*drive, stepMs + 30'000);
        c.stretchFrom = F;
        c.stretchTo = F + 1;
        c.naming = Naming::kind;
        c.count = 1;
        // Timed on across the dropout by its travel, which a bend shortens: within the step.
        c.boundMs = stepBoundOf(*drive, F, F + 1, shape.jitterMs);
        if (fault.name[0] == '2') {
          for (std::size_t i = F; i < c.rows; ++i) c.stamps[i] += 20'000;
          c.stretchTo = F;
          c.afterMovedMs = 20'000;
          c.kind = ImportWarningKind::clockSetAhead;
          c.count = 20;
          c.countSlack = 1;  // the size to the second: the dropout's time is told by its travel
        } else if (fault.dropoutFromMs < 0) {
          for (std::size_t i = F; i < c.rows; ++i) c.stamps[i] -= 8'000;
          c.after = After::oneShift;
        } else {
          for (std::size_t i = F; i < P; ++i) c.stamps[i] -= 8'000;
          c.stretchTo = P;
        }
        c.drive = drive;
        for (const auto& [formatName, format] : sixFormats()) {
          if (format == SyntheticLoggerFormat::gpx) continue;
          const auto file = quorvane::testing::realisticDriveFileStamped(format, *drive, stampsOf(*drive));
          const auto steady = source.parseFiles({{file.name, file.text}});
          ASSERT_TRUE(steady);
          const auto problems = clockFaultProblems(c, format, *steady);
          if (problems.empty()) continue;
          ++failing;
          std::string all;
          for (const auto& p : problems) all += "\n    " + p;
          ADD_FAILURE() << "FAILED CASE [" << formatName << "] " << c.name << ":" << all;
        }
      }
    }
  }
  EXPECT_EQ(failing, 0u);
}

// A case left out of one format only when it cannot be written there: VBOX gives times of day alone.
bool writableIn(const ClockCase& c, SyntheticLoggerFormat format) {
  if (format != SyntheticLoggerFormat::vbo) return true;
  const auto [low, high] = std::minmax_element(c.stamps.begin(), c.stamps.begin() + static_cast<std::ptrdiff_t>(c.rows));
  return *high - *low < 86'400'000 - 3'600'000;
}

// The cases of the rhythm table and of the drawn files that the walk does not yet read right, one key a line:
// the table and the draws pass while they fail, and catch every other case that fails and every listed case that
// is now read right, so the list only shrinks as the walk mends.
constexpr const char* kNotYetReadRightFile = "device_steps/clock_faults_not_yet_read_right.txt";

const std::set<std::string>& notYetReadRight() {
  static const std::set<std::string> keys = [] {
    const std::string text = quorvane::testing::readFileText(quorvane::testing::sourceFixturePath(kNotYetReadRightFile));
    if (text.empty()) throw std::runtime_error(std::string("cannot read tests/fixtures/") + kNotYetReadRightFile);
    std::set<std::string> read;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.front() != '#') read.insert(line);
    }
    return read;
  }();
  return keys;
}

// The listed cases that the walk still reads worse than the plain sort and merge, one key a line: a listed case
// may fail, but only one of these may fail worse than the plain reading, and one of these that no longer does
// fails the run too, so this list only shrinks as well.
constexpr const char* kWorseThanPlainFile = "device_steps/clock_faults_worse_than_plain.txt";

const std::set<std::string>& worseThanPlain() {
  static const std::set<std::string> keys = [] {
    const std::string text = quorvane::testing::readFileText(quorvane::testing::sourceFixturePath(kWorseThanPlainFile));
    std::set<std::string> read;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.front() == '#') continue;
      if (!notYetReadRight().contains(line)) {
        throw std::runtime_error(std::string("tests/fixtures/") + kWorseThanPlainFile + " lists a case not listed in " +
                                 kNotYetReadRightFile + ": " + line);
      }
      read.insert(line);
    }
    return read;
  }();
  return keys;
}

// The failures of a run of cases, counted by fault and by neighbour for the summary that closes the run. With the
// list of cases not yet read right, a listed case that fails is counted but fails nothing (unless it reads worse
// than the plain sort and merge without being listed so), and a listed case that passes fails the run.
class CaseTally {
 public:
  explicit CaseTally(const std::set<std::string>* notYetReadRight = nullptr) : notYet_(notYetReadRight) {}

  void add(const ClockCase& c, const std::string& where, const std::vector<std::string>& problems,
           const std::string& key = {}) {
    auto& byFault = counts_[c.fault];
    ++byFault.run;
    auto& byBeside = besides_[c.beside];
    ++byBeside.run;
    auto& byWhere = wheres_[where];
    ++byWhere.run;
    const bool listed = notYet_ != nullptr && notYet_->contains(key);
    if (listed) met_.insert(key);
    const bool listedWorse = listed && worseThanPlain().contains(key);
    const bool worse = std::any_of(problems.begin(), problems.end(), [](const std::string& p) {
      return p.find("worse than the plain sort and merge") != std::string::npos;
    });
    if (listedWorse && !worse) {
      ++nowRight_;
      ADD_FAILURE() << "no longer worse than the plain reading: remove it from tests/fixtures/" << kWorseThanPlainFile
                    << ": " << key;
    }
    if (problems.empty()) {
      if (listed) {
        ++nowRight_;
        ADD_FAILURE() << "now read right: remove it from tests/fixtures/" << kNotYetReadRightFile << ": " << key;
      }
      return;
    }
    ++byFault.failed;
    ++byBeside.failed;
    ++byWhere.failed;
    std::string all;
    for (const auto& p : problems) all += "\n    " + p;
    if (listed && (!worse || listedWorse)) {
      ++listed_;
      // QUORVANE_CLOCK_LIST_ALL=1: what each listed case still gets wrong, printed to measure the walk by.
      if (std::getenv("QUORVANE_CLOCK_LIST_ALL") != nullptr) std::printf("LISTED CASE %s:%s\n", key.c_str(), all.c_str());
      return;
    }
    if (listed) {
      all += "\n    read worse than the plain sort and merge, and not in tests/fixtures/" + std::string(kWorseThanPlainFile) +
             ": " + key;
    } else if (notYet_ != nullptr) {
      all += "\n    not in tests/fixtures/" + std::string(kNotYetReadRightFile) + ": " + key;
    }
    ADD_FAILURE() << "FAILED CASE [" << where << "] " << c.name << ":" << all;
  }
  // Every listed key that `ownsKey` gives to this run was one of its cases: a key no case has any more (a case
  // renamed or dropped) is taken out of the list, not left to stand for nothing.
  void expectEveryListedCaseMet(const std::function<bool(const std::string&)>& ownsKey) const {
    if (notYet_ == nullptr) return;
    for (const auto& key : *notYet_) {
      if (ownsKey(key) && !met_.contains(key)) {
        ADD_FAILURE() << "no such case: remove it from tests/fixtures/" << kNotYetReadRightFile << ": " << key;
      }
    }
  }
  std::size_t failed() const {
    std::size_t n = 0;
    for (const auto& [name, count] : counts_) n += count.failed;
    return n;
  }
  // The failures outside the list of cases not yet read right.
  std::size_t unexpected() const { return failed() - listed_; }
  std::size_t nowReadRight() const { return nowRight_; }
  std::size_t run() const {
    std::size_t n = 0;
    for (const auto& [name, count] : counts_) n += count.run;
    return n;
  }
  std::string summary() const {
    std::string text = std::to_string(failed()) + " of " + std::to_string(run()) + " cases failed";
    if (notYet_ != nullptr) {
      text += " (" + std::to_string(listed_) + " of them listed as not yet read right, " + std::to_string(nowRight_) +
              " listed cases now read right)";
    }
    for (const auto* table : {&counts_, &besides_, &wheres_}) {
      if (table == &wheres_ && wheres_.size() < 2) continue;
      text += table == &counts_ ? "\n  by fault:" : table == &besides_ ? "\n  by neighbour:" : "\n  by shape and format:";
      for (const auto& [name, count] : *table) {
        if (count.failed > 0) text += "\n    " + std::to_string(count.failed) + "/" + std::to_string(count.run) + "  " + name;
      }
    }
    return text;
  }

 private:
  struct Count {
    std::size_t run = 0;
    std::size_t failed = 0;
  };
  std::map<std::string, Count> counts_;
  std::map<std::string, Count> besides_;
  std::map<std::string, Count> wheres_;
  const std::set<std::string>* notYet_ = nullptr;
  std::set<std::string> met_;
  std::size_t listed_ = 0;
  std::size_t nowRight_ = 0;
};

// Every case of the table on one shape in one format; on a device's rhythm, against the cases not yet read right
// (keyed "<rhythm> / <format> / <fault> / <neighbour>").
void expectTheTableHolds(const RealisticShape& shape, const char* formatName, SyntheticLoggerFormat format,
                         const std::set<std::string>* notYet = nullptr) {
  // QUORVANE_CLOCK_CASE="<fault> | <neighbour>": that case alone, in each entry that holds it.
  const char* only = std::getenv("QUORVANE_CLOCK_CASE");
  const auto source = SessionImportFileSource::withBuiltInParsers();
  CaseTally tally(notYet);
  const std::string where = std::string(shape.name) + " / " + formatName;
  for (const ShapeCases& group : casesOf(shape)) {
    const auto file = quorvane::testing::realisticDriveFileStamped(format, *group.steady, stampsOf(*group.steady));
    const auto steady = source.parseFiles({{file.name, file.text}});
    ASSERT_TRUE(steady);
    for (const auto& c : group.cases) {
      if (!writableIn(c, format)) continue;
      if (only != nullptr && c.name != only) continue;
      tally.add(c, where, clockFaultProblems(c, format, *steady), where + " / " + c.fault + " / " + c.beside);
    }
  }
  if (only == nullptr) {
    tally.expectEveryListedCaseMet([&](const std::string& key) { return key.starts_with(where + " / "); });
  }
  ::testing::Test::RecordProperty("cases", static_cast<int>(tally.run()));
  ::testing::Test::RecordProperty("not_yet_read_right", static_cast<int>(tally.failed() - tally.unexpected()));
  EXPECT_EQ(tally.unexpected(), 0u) << "[" << where << "] " << tally.summary();
  EXPECT_EQ(tally.nowReadRight(), 0u) << "[" << where << "] " << tally.summary();
}

class RealisticClockFaults : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(RealisticClockFaults, EveryFaultKeepsTheRealRowsAndTheTrueLaps) {
  const auto& [formatName, format] = sixFormats()[std::get<1>(GetParam())];
  expectTheTableHolds(realisticShapes()[std::get<0>(GetParam())], formatName, format);
}

// A VBOX log paused for 75 minutes across midnight, in each shape and format: a pause, no clock fault. Every
// row at its own instant, the day added, nothing said but the gap of over an hour.
TEST_P(RealisticClockFaults, APauseAcrossMidnightIsNoClockFault) {
  const auto& shape = realisticShapes()[std::get<0>(GetParam())];
  const auto& [formatName, format] = sixFormats()[std::get<1>(GetParam())];
  RealisticDriveOptions options = shape.options;
  options.pitStopPausedSeconds = 75 * 60;
  options.startAfterSeconds = 13 * 3'600 + 50 * 60;  // 23:50
  const auto drive = std::make_shared<RealisticDrive>(quorvane::testing::generateRealisticDrive(options));
  ClockCase c;
  c.name = "paused 75 minutes across midnight";
  c.drive = drive;
  c.stamps = stampsOf(*drive);
  c.rows = c.stamps.size();
  c.stretchFrom = c.rows;
  c.stretchTo = c.rows;
  c.naming = Naming::aPause;
  std::size_t pause = 1;
  for (std::size_t k = 1; k < drive->fixes.size(); ++k) {
    if (drive->fixes[k].stampMs - drive->fixes[k - 1].stampMs > drive->fixes[pause].stampMs - drive->fixes[pause - 1].stampMs) pause = k;
  }
  ASSERT_EQ(drive->fixes[pause - 1].stampMs / 86'400'000 + 1, drive->fixes[pause].stampMs / 86'400'000)
      << "the pause passes midnight";
  // Its own steady read is itself: the lap check compares the file with itself.
  const auto file = quorvane::testing::realisticDriveFileStamped(format, *drive, c.stamps);
  const auto steady = SessionImportFileSource::withBuiltInParsers().parseFiles({{file.name, file.text}});
  ASSERT_TRUE(steady);
  const auto problems = clockFaultProblems(c, format, *steady);
  std::string all;
  for (const auto& p : problems) all += "\n    " + p;
  EXPECT_TRUE(problems.empty()) << "FAILED CASE [" << shape.name << " / " << formatName << "] " << c.name << ":" << all;
}

std::string realisticClockFaultName(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
  return std::string(realisticShapes()[std::get<0>(info.param)].name) + "_" + sixFormats()[std::get<1>(info.param)].first;
}

INSTANTIATE_TEST_SUITE_P(DeviceShapes, RealisticClockFaults,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 9), ::testing::Range<std::size_t>(0, 6)),
                         realisticClockFaultName);

// The table on ten real devices' rhythms (deviceRhythmShapes: clean, and with ±0.5 m and ±30 ms), each fault
// alone, beside a dropout of 1–3 s that ends where it begins, beside one that begins where its stretch ends (the
// lengths taking turns over the faults), and beside a 30 s pause before and after: one entry for each rhythm and
// format.
class RhythmClockFaults : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(RhythmClockFaults, EveryFaultKeepsTheRealRowsAndTheTrueLapsAndIsNoWorseThanThePlainReading) {
  const auto& [formatName, format] = sixFormats()[std::get<1>(GetParam())];
  expectTheTableHolds(quorvane::testing::deviceRhythmShapes()[std::get<0>(GetParam())], formatName, format,
                      &notYetReadRight());
}

// The same table on the rhythms laid at their own travel (deviceRhythmOwnTravelShapes), with the cases that
// real long steps meet besides (ownTravelExtras).
std::vector<const RealisticShape*> ownTravelShapesOf(const std::vector<std::string_view>& rhythms) {
  std::vector<const RealisticShape*> shapes;
  for (const RealisticShape& shape : quorvane::testing::deviceRhythmOwnTravelShapes()) {
    if (std::find(rhythms.begin(), rhythms.end(), shape.options.rhythm->name) != rhythms.end()) shapes.push_back(&shape);
  }
  return shapes;
}

// The drawn files laid at their own travel keep to the two rhythms they were first drawn on, so that draw n stays
// the same file.
const std::vector<const RealisticShape*>& ownTravelDrawShapes() {
  static const auto shapes = ownTravelShapesOf({"running_watch_3s", "track_logger_1s_with_gap"});
  return shapes;
}

class RhythmOwnTravelClockFaults : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(RhythmOwnTravelClockFaults, EveryFaultKeepsTheRealRowsAndTheTrueLapsAndIsNoWorseThanThePlainReading) {
  const auto& [formatName, format] = sixFormats()[std::get<1>(GetParam())];
  expectTheTableHolds(quorvane::testing::deviceRhythmOwnTravelShapes()[std::get<0>(GetParam())], formatName, format,
                      &notYetReadRight());
}

INSTANTIATE_TEST_SUITE_P(
    DeviceRhythmsOwnTravel, RhythmOwnTravelClockFaults,
    ::testing::Combine(::testing::Range<std::size_t>(0, quorvane::testing::deviceRhythmOwnTravelShapes().size()),
                       ::testing::Range<std::size_t>(0, 6)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
      return std::string(quorvane::testing::deviceRhythmOwnTravelShapes()[std::get<0>(info.param)].name) + "_" +
             sixFormats()[std::get<1>(info.param)].first;
    });

INSTANTIATE_TEST_SUITE_P(
    DeviceRhythms, RhythmClockFaults,
    ::testing::Combine(::testing::Range<std::size_t>(0, quorvane::testing::deviceRhythmShapes().size()),
                       ::testing::Range<std::size_t>(0, 6)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
      return std::string(quorvane::testing::deviceRhythmShapes()[std::get<0>(info.param)].name) + "_" +
             sixFormats()[std::get<1>(info.param)].first;
    });

// A few hundred more files drawn from one seed, under the same invariant and the same comparison with the plain
// reading: a rhythm (clean or noisy), a format, a fault of any kind with its size and place drawn, and a
// dropout or pause beside it or none. Draw n is the same on every run: a failure names its draw, and
// QUORVANE_CLOCK_DRAW=n runs that draw alone (in the entry that holds it), failing where it fails, listed as not yet
// read right or not.
constexpr std::uint64_t kDrawSeed = 223;
constexpr std::size_t kDrawEntries = 8;
constexpr std::size_t kDrawsPerEntry = 40;
// Draws from kDrawEntries * kDrawsPerEntry on lay two rhythms at their own travel (ownTravelDrawShapes), in
// entries of their own.
constexpr std::size_t kOwnTravelDrawEntries = 4;

struct DrawnCase {
  std::string shapeName;
  std::string key;  // "draw <n> / <rhythm> / <format> / <fault> / <neighbour>"
  const char* formatName = "";
  SyntheticLoggerFormat format = SyntheticLoggerFormat::raceChrono;
  ClockCase c;
};

const char* faultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::firstRowAhead:
      return "the first row ahead";
    case FaultKind::rowsAhead:
      return "rows ahead";
    case FaultKind::backPutRightLater:
      return "set back, put right later";
    case FaultKind::setBackForGood:
      return "set back for good";
    case FaultKind::setAheadWhileDriving:
      return "set ahead while driving";
    case FaultKind::lastRowAhead:
      return "the last row ahead";
    case FaultKind::setBackWhileStanding:
      return "set back while standing";
    case FaultKind::firstRowBack:
      return "the first row back";
    case FaultKind::setBackThenStray:
      return "set back, then a stray fix";
    case FaultKind::firstRowAtAStand:
      return "a real first row at a stand";
    case FaultKind::lastRowAfterAStop:
      return "a real last row after a stop";
  }
  return "";
}

// Draw n: tries again from the same stream where the drawn fault and neighbour cannot stand together.
std::optional<DrawnCase> drawnCase(std::size_t n) {
  quorvane::testing::SeededNoise random(kDrawSeed * 1'000'003 + n);
  const auto pick = [&](std::size_t count) { return std::min(count - 1, static_cast<std::size_t>(random.uniform() * count)); };
  const auto between = [&](std::int64_t from, std::int64_t to) {
    return from + static_cast<std::int64_t>(random.uniform() * static_cast<double>(to - from + 1));
  };
  std::vector<const RealisticShape*> shapes;
  if (n < kDrawEntries * kDrawsPerEntry) {
    for (const RealisticShape& shape : quorvane::testing::deviceRhythmShapes()) shapes.push_back(&shape);
  } else {
    shapes = ownTravelDrawShapes();
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    const RealisticShape& shape = *shapes[pick(shapes.size())];
    const auto& [formatName, format] = sixFormats()[pick(sixFormats().size())];
    const auto kind = static_cast<FaultKind>(pick(9));
    FaultSpec fault{"", kind};
    char text[160];
    switch (kind) {
      case FaultKind::firstRowAhead:
        fault.sizeMs = 60'000 * between(1, 60 * 24 * 400);
        std::snprintf(text, sizeof text, "the first row %lld min ahead", static_cast<long long>(fault.sizeMs / 60'000));
        break;
      case FaultKind::rowsAhead:
        fault.rows = static_cast<std::size_t>(between(1, 100));
        fault.sizeMs = 10 * between(200, 3'000);
        std::snprintf(text, sizeof text, "%zu rows %.2f s ahead", fault.rows, static_cast<double>(fault.sizeMs) / 1000);
        break;
      case FaultKind::backPutRightLater:
        fault.sizeMs = 10 * between(200, 2'000);
        fault.spanMs = 1'000 * between(5, 90);
        std::snprintf(text, sizeof text, "%.2f s back, put right %lld s later", static_cast<double>(fault.sizeMs) / 1000,
                      static_cast<long long>(fault.spanMs / 1000));
        break;
      case FaultKind::setBackForGood:
      case FaultKind::setBackWhileStanding:
        fault.sizeMs = 10 * between(200, 3'000);
        std::snprintf(text, sizeof text, "set back %.2f s for good%s", static_cast<double>(fault.sizeMs) / 1000,
                      kind == FaultKind::setBackWhileStanding ? " while standing" : "");
        break;
      case FaultKind::setAheadWhileDriving:
        fault.sizeMs = 60'000 * between(2, 50);
        std::snprintf(text, sizeof text, "%lld min ahead while driving", static_cast<long long>(fault.sizeMs / 60'000));
        break;
      case FaultKind::lastRowAhead:
        fault.sizeMs = 60'000 * between(10, 60 * 24);
        std::snprintf(text, sizeof text, "the last row %lld min ahead", static_cast<long long>(fault.sizeMs / 60'000));
        break;
      case FaultKind::firstRowBack:
        fault.sizeMs = 1'000 * between(10, 60);
        std::snprintf(text, sizeof text, "the first row %lld s back", static_cast<long long>(fault.sizeMs / 1000));
        break;
      case FaultKind::setBackThenStray:
        fault.sizeMs = 10 * between(200, 2'000);
        fault.spanMs = 1'000 * between(20, 120);
        std::snprintf(text, sizeof text, "set back %.2f s, then a fix 500 m off stamped 0.5 s back %lld s later",
                      static_cast<double>(fault.sizeMs) / 1000, static_cast<long long>(fault.spanMs / 1000));
        break;
      case FaultKind::firstRowAtAStand:
      case FaultKind::lastRowAfterAStop:
        continue;  // never drawn
    }
    fault.name = text;
    const Beside& beside = kRhythmBesides[pick(kRhythmBesides.size())];
    const RealisticDrive plain = quorvane::testing::generateRealisticDrive(shape.options);
    // Anywhere from a twentieth of the rows to the last tenth; the car standing there when the fault says so.
    std::vector<std::size_t> rows;
    for (std::size_t i = plain.fixes.size() / 20; i < plain.fixes.size() * 9 / 10; ++i) {
      if (kind != FaultKind::setBackWhileStanding || plain.fixes[i].speedKph == 0) rows.push_back(i);
    }
    if (rows.empty()) continue;
    const std::size_t row = rows[pick(rows.size())];
    try {
      auto c = caseOf(shape, plain, fault, plain.fixes[row].takenMs - plain.fixes.front().takenMs, beside, false);
      if (!c) continue;
      if (format == SyntheticLoggerFormat::vbo && !writableIn(*c, format)) continue;
      std::string key = "draw " + std::to_string(n) + " / " + shape.name + " / " + formatName + " / " + c->fault +
                        " / " + c->beside;
      c->fault = faultKindName(kind);
      c->name = "draw " + std::to_string(n) + ": " + c->name + ", at row " + std::to_string(c->stretchFrom) + " (" +
                std::to_string((c->drive->fixes[c->stretchFrom].takenMs - c->drive->fixes.front().takenMs) / 1000) +
                " s)";
      return DrawnCase{shape.name, std::move(key), formatName, format, std::move(*c)};
    } catch (const std::logic_error&) {
      continue;  // no plain row near the place drawn
    }
  }
  return std::nullopt;
}

// The draws of one entry (kDrawsPerEntry of them) under the invariant.
void expectTheDrawsHold(std::size_t entry) {
  const char* only = std::getenv("QUORVANE_CLOCK_DRAW");
  const auto source = SessionImportFileSource::withBuiltInParsers();
  CaseTally tally(only == nullptr ? &notYetReadRight() : nullptr);
  std::size_t undrawn = 0;
  for (std::size_t n = entry * kDrawsPerEntry; n < (entry + 1) * kDrawsPerEntry; ++n) {
    if (only != nullptr && std::to_string(n) != only) continue;
    const auto drawn = drawnCase(n);
    if (!drawn) {
      ++undrawn;
      continue;
    }
    const auto& c = drawn->c;
    const auto file = quorvane::testing::realisticDriveFileStamped(drawn->format, *c.drive, stampsOf(*c.drive));
    const auto steady = source.parseFiles({{file.name, file.text}});
    ASSERT_TRUE(steady) << c.name;
    const std::string where = drawn->shapeName + " / " + drawn->formatName;
    auto problems = clockFaultProblems(c, drawn->format, *steady);
    if (!problems.empty()) {
      problems.push_back("rerun alone: QUORVANE_CLOCK_DRAW=" + std::to_string(n) +
                         " core_tests --gtest_also_run_disabled_tests --gtest_filter='DrawnClockFaults/*/" +
                         std::to_string(entry) + "' (seed " + std::to_string(kDrawSeed) + ")");
    }
    tally.add(c, where, problems, drawn->key);
  }
  tally.expectEveryListedCaseMet([&](const std::string& key) {
    if (!key.starts_with("draw ")) return false;
    const std::size_t n = std::stoul(key.substr(5));
    return n >= entry * kDrawsPerEntry && n < (entry + 1) * kDrawsPerEntry;
  });
  EXPECT_EQ(undrawn, 0u) << "draws that found no case";
  EXPECT_EQ(tally.nowReadRight(), 0u) << "[draws " << entry * kDrawsPerEntry << "-"
                                      << (entry + 1) * kDrawsPerEntry - 1 << "] " << tally.summary();
  EXPECT_EQ(tally.unexpected(), 0u) << "[draws " << entry * kDrawsPerEntry << "-" << (entry + 1) * kDrawsPerEntry - 1
                                << ", seed " << kDrawSeed << "] " << tally.summary();
}

class SeededClockFaults : public ::testing::TestWithParam<std::size_t> {};
class SeededOwnTravelClockFaults : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SeededClockFaults, EveryDrawnFaultKeepsTheRealRowsAndIsNoWorseThanThePlainReading) {
  expectTheDrawsHold(GetParam());
}

// The draws on two rhythms laid at their own travel, under the same invariant.
TEST_P(SeededOwnTravelClockFaults, EveryDrawnFaultKeepsTheRealRowsAndIsNoWorseThanThePlainReading) {
  expectTheDrawsHold(GetParam());
}

INSTANTIATE_TEST_SUITE_P(DrawnClockFaults, SeededClockFaults, ::testing::Range<std::size_t>(0, kDrawEntries));
INSTANTIATE_TEST_SUITE_P(DrawnClockFaults, SeededOwnTravelClockFaults,
                         ::testing::Range<std::size_t>(kDrawEntries, kDrawEntries + kOwnTravelDrawEntries));

}  // namespace
}  // namespace quorvane::session_import
