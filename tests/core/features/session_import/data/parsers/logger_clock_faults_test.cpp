// Logger files of 3,000 rows at 10 Hz whose clock jumps a year ahead, or falls back to 10 s, at row 1,500:
// the analysis the import shows names the fault, a jump is kept with a warning of its size, and rows after a
// clock set back are timed on from the rows before it instead of being merged into the times already driven.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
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
                        .warnings = steppedBack,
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
                    .warnings = steppedBack,
                    .faultFrom = fault - 0.1,
                    .faultTo = fault + 0.1});
  for (const std::size_t length : {std::size_t{51}, std::size_t{100}, std::size_t{500}}) {
    for (const double ahead : {20.0, 3'600.0}) {
      faults.push_back({.name = std::to_string(length) + " rows " + std::to_string(static_cast<int>(ahead)) + " s ahead",
                        .drive = tenHz,
                        .stamp = [=](std::size_t i, double s) { return i >= F && i < F + length ? s + ahead : s; },
                        .warnings = steppedBack,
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
                                ImportWarningKind::clockWentBack}) {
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
      // Rows timed on after a step back lie where the jitter of the rows either side of the step puts them; so
      // does every row of AiM's, timed from the header's start, once its first row is left out.
      const bool timedOn = std::any_of(fault.warnings.begin(), fault.warnings.end(), [](const ImportWarning& warning) {
        return warning.kind == ImportWarningKind::clockSteppedBack;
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

}  // namespace
}  // namespace quorvane::session_import
