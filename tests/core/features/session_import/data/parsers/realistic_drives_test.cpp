// Track days as real GPS loggers record them (realistic_drive.h): fixes that wander by a few metres, stamps
// jittered around their instants, pit stops with the logger running and paused, dropouts of 1–3 s and several
// recordings in one file, every stamp later than the one before. No clock fault is in them: written in any of the
// seven formats, each is read with every fix at the instant it was stamped and nothing said of its clock; the
// GPX and NMEA forms as gpsbabel reads the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "core/features/session_import/domain/import_lap_preview.h"
#include "tests/support/gpsbabel_reading.h"
#include "tests/support/realistic_drive.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::session_import {
namespace {

using quorvane::testing::RealisticDrive;
using quorvane::testing::RealisticDriveOptions;
using quorvane::testing::RealisticFix;
using quorvane::testing::RealisticGpxLayout;
using quorvane::testing::SyntheticLoggerFormat;

// NMEA writes minutes of arc to four decimals: 0.2 m. A row moved by one row at speed is metres off.
constexpr double kLatitudeSlack = 2e-6;

struct Format {
  const char* name;
  SyntheticLoggerFormat format;
  const char* gpsbabelFormat;  // "" when gpsbabel does not read it
};

// The formats whose fixes carry the satellites' time, and the row-by-row loggers' formats.
const std::vector<Format> kGpsFormats{{"GPX", SyntheticLoggerFormat::gpx, "gpx"},
                                      {"NMEA", SyntheticLoggerFormat::nmea, "nmea"}};
const std::vector<Format> kLoggerFormats{
    {"RaceChrono", SyntheticLoggerFormat::raceChrono, ""}, {"TrackAddict", SyntheticLoggerFormat::trackAddict, ""},
    {"Harry's LapTimer", SyntheticLoggerFormat::harrysLapTimer, ""}, {"AiM", SyntheticLoggerFormat::aim, ""},
    {"VBOX", SyntheticLoggerFormat::vbo, ""}};

std::vector<std::string> textsOf(const std::vector<ImportWarning>& warnings) {
  std::vector<std::string> texts;
  for (const auto& warning : warnings) texts.push_back(englishTextOf(warning));
  return texts;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& text : texts) all += (all.empty() ? "" : " | ") + text;
  return all;
}

// The file read with nothing said, every fix at its own instant and place (in the order of time), and, for GPX
// and NMEA, as gpsbabel reads it. A file that gives its start to the minute only (AiM) or not at all is timed
// from its first row. Fixes that share a stamp exactly are merged into the last of them, as the sort and merge
// of every parser does, and that alone is said.
void expectReadAsRecorded(const Format& format, const quorvane::testing::SyntheticLoggerFile& file,
                          std::vector<RealisticFix> fixes, bool compareWithGpsbabel = true,
                          std::vector<ImportWarning> alsoSaid = {}) {
  std::stable_sort(fixes.begin(), fixes.end(),
                   [](const RealisticFix& a, const RealisticFix& b) { return a.stampMs < b.stampMs; });
  // NMEA writes its times to the hundredth of a second.
  if (format.format == SyntheticLoggerFormat::nmea) {
    for (RealisticFix& fix : fixes) fix.stampMs -= fix.stampMs % 10;
  }
  std::vector<RealisticFix> merged;
  for (const RealisticFix& fix : fixes) {
    if (!merged.empty() && merged.back().stampMs == fix.stampMs) {
      merged.back() = fix;
    } else {
      merged.push_back(fix);
    }
  }
  const auto mergedAway = static_cast<std::int64_t>(fixes.size() - merged.size());
  fixes = merged;
  const auto session = SessionImportFileSource::withBuiltInParsers().parseFiles({{file.name, file.text}});
  ASSERT_TRUE(session) << "not read";
  std::vector<ImportWarning> expected;
  if (mergedAway > 0) {
    expected.push_back({format.format == SyntheticLoggerFormat::nmea ? ImportWarningKind::repeatedFixesSkipped
                                                                      : ImportWarningKind::overlappingSamplesMerged,
                        mergedAway, std::nullopt});
  }
  expected.insert(expected.end(), alsoSaid.begin(), alsoSaid.end());
  EXPECT_EQ(joined(textsOf(session->warnings)), joined(textsOf(expected)));
  const auto times = session->samples.elapsedMs();
  ASSERT_EQ(times.size(), fixes.size()) << "rows kept of the fixes";
  const bool ownStart = session->metadata.startedAt && format.format != SyntheticLoggerFormat::aim;
  const std::int64_t start =
      ownStart ? session->metadata.startedAt->millisecondsSinceEpoch() : fixes.front().stampMs - times.front();
  std::size_t misplaced = 0;
  for (std::size_t k = 0; k < fixes.size(); ++k) {
    const std::int64_t at = start + times[k];
    const double latitude = session->samples[k].latitude.value_or(0);
    if (at == fixes[k].stampMs && std::abs(latitude - fixes[k].latitude) <= kLatitudeSlack) continue;
    if (misplaced++ < 3) {
      ADD_FAILURE() << "row " << k << " read at " << at - fixes.front().stampMs << " ms, latitude " << latitude
                    << "; stamped at " << fixes[k].stampMs - fixes.front().stampMs << " ms, latitude "
                    << fixes[k].latitude;
    }
  }
  EXPECT_EQ(misplaced, 0u) << "rows not at their own instant";

  if (std::string(format.gpsbabelFormat).empty() || !compareWithGpsbabel) return;
  const auto babel = quorvane::testing::gpsbabelMergedPoints(file.text, format.gpsbabelFormat);
  if (!babel) {
    ADD_FAILURE() << "gpsbabel did not read the file";
    return;
  }
  ASSERT_EQ(babel->size(), times.size()) << "gpsbabel's points";
  std::size_t differing = 0;
  for (std::size_t k = 0; k < babel->size(); ++k) {
    const std::int64_t at = start + times[k];
    const double latitude = session->samples[k].latitude.value_or(0);
    if (at == (*babel)[k].instantMs && std::abs(latitude - (*babel)[k].latitude) <= kLatitudeSlack) continue;
    if (differing++ < 3) {
      ADD_FAILURE() << "row " << k << " read at " << at << ", latitude " << latitude << "; gpsbabel reads "
                    << (*babel)[k].instantMs << ", latitude " << (*babel)[k].latitude;
    }
  }
  EXPECT_EQ(differing, 0u) << "rows gpsbabel reads otherwise";
}

// A drive at 10 Hz and one at 1 Hz, written in each of the formats.
void expectDrivesReadAsRecorded(const std::vector<Format>& formats) {
  struct Drive {
    const char* name;
    RealisticDrive drive;
  };
  const std::vector<Drive> drives{
      {"10 Hz", quorvane::testing::generateRealisticDrive({.rateHz = 10, .seed = 1})},
      {"1 Hz", quorvane::testing::generateRealisticDrive({.rateHz = 1, .seed = 2})},
  };
  for (const auto& [driveName, drive] : drives) {
    SCOPED_TRACE(driveName);
    for (const Format& format : formats) {
      SCOPED_TRACE(format.name);
      expectReadAsRecorded(format, quorvane::testing::realisticDriveFile(format.format, drive), drive.fixes);
    }
  }
}

TEST(RealisticDrivesTest, GpsFixesAreReadAtTheirOwnInstantsAsGpsbabelReadsThem) {
  if (!quorvane::testing::gpsbabelInstalled()) GTEST_SKIP() << "gpsbabel is not installed";
  expectDrivesReadAsRecorded(kGpsFormats);
}

TEST(RealisticDrivesTest, LoggerFilesKeepEveryRowAtItsOwnInstantAndSayNothing) {
  expectDrivesReadAsRecorded(kLoggerFormats);
}

// The drives of real devices' shapes (realistic_drive.h: 1 Hz fixes 1–2 s apart with gaps of 5–40 s, whole-second
// stamps shared by several fixes, a logger silent while the car stands, centisecond stamps at 20 and 25 Hz whose
// jitter reaches past half a row's step, a rate dropping mid-file) in all seven formats: every fix at its own
// stamp, a late one sorted in, nothing said of the clock; the GPX and NMEA forms as gpsbabel reads them.
TEST(RealisticDrivesTest, DrivesOfEveryDeviceShapeAreReadAsRecordedInEveryFormat) {
  std::vector<Format> formats = kLoggerFormats;
  if (quorvane::testing::gpsbabelInstalled()) formats.insert(formats.end(), kGpsFormats.begin(), kGpsFormats.end());
  for (const auto& shape : quorvane::testing::realisticDeviceShapes()) {
    SCOPED_TRACE(shape.name);
    const auto drive = quorvane::testing::generateRealisticDrive(shape.options);
    std::vector<std::int64_t> stamps;
    for (const auto& fix : drive.fixes) stamps.push_back(fix.stampMs);
    std::sort(stamps.begin(), stamps.end());
    const bool ties = std::adjacent_find(stamps.begin(), stamps.end()) != stamps.end();
    for (const Format& format : formats) {
      // NMEA sentences of one time are one fix's: a receiver writes no two fixes at one instant.
      if (ties && format.format == SyntheticLoggerFormat::nmea) continue;
      SCOPED_TRACE(format.name);
      // gpsbabel's merge keeps points that share a time; the parsers merge them.
      expectReadAsRecorded(format, quorvane::testing::realisticDriveFile(format.format, drive, RealisticGpxLayout::oneSegment),
                           drive.fixes, !ties);
    }
  }
}

// The circuit driven on ten real devices' rhythms (tests/fixtures/device_steps/: steps of 1–16 s that vary from
// fix to fix, pauses of a minute to half an hour, repeated stamps, two recordings 37 hours apart), clean and with
// the fixes wandering by half a metre and the stamps jittered by ±30 ms, in all seven formats: every fix at its
// own stamp, nothing said of the clock but a gap of an hour and more, and the laps those fixes time at their
// stamps, each as driven. A file of times of day alone (VBOX) cannot hold a drive of more than a day; NMEA writes
// no two fixes at one instant.
class DeviceRhythmDrives : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DeviceRhythmDrives, AreReadAsRecordedWithTheLapsAsDrivenInEveryFormat) {
  const auto& shape = quorvane::testing::deviceRhythmShapes()[GetParam()];
  const auto drive = quorvane::testing::generateRealisticDrive(shape.options);
  ASSERT_EQ(drive.fixes.size(), shape.options.rhythm->steps.size() + 1);
  std::vector<std::int64_t> stamps;
  for (const auto& fix : drive.fixes) stamps.push_back(fix.stampMs);
  std::vector<std::int64_t> sorted = stamps;
  std::sort(sorted.begin(), sorted.end());
  const bool ties = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  const bool pastADay = sorted.back() - sorted.front() >= 86'400'000;
  std::int64_t longestMs = 0;
  for (std::size_t k = 1; k < sorted.size(); ++k) longestMs = std::max(longestMs, sorted[k] - sorted[k - 1]);
  std::vector<ImportWarning> gapNamed;
  if (longestMs >= 3'600'000) gapNamed.push_back({ImportWarningKind::clockJumpedAhead, longestMs / 3'600'000, std::nullopt});
  const auto line = quorvane::testing::SyntheticTrack::circuit().startFinishLine();
  const auto timedLaps = [&](const ParsedImportSession& session) {
    std::vector<SessionLapSummary> timed;
    for (const auto& lap : runImportLapPreview(ImportLapPreviewInput::fromSession(session, line)).laps) {
      if (lap.type == SessionLapType::timed) timed.push_back(lap);
    }
    return timed;
  };
  const auto driven = quorvane::testing::plainSortAndMerge(drive, stamps, stamps.size());
  // GPX writes no speed, and a lap timer without one times a crossing at any speed.
  auto drivenWithoutSpeed = driven;
  for (std::size_t k = 0; k < drivenWithoutSpeed.samples.size(); ++k) drivenWithoutSpeed.samples[k].speedKph = ImportReading{};
  RecordProperty("laps", static_cast<int>(timedLaps(driven).size()));
  std::vector<Format> formats = kLoggerFormats;
  if (quorvane::testing::gpsbabelInstalled()) formats.insert(formats.end(), kGpsFormats.begin(), kGpsFormats.end());
  for (const Format& format : formats) {
    if (ties && format.format == SyntheticLoggerFormat::nmea) continue;
    if (pastADay && format.format == SyntheticLoggerFormat::vbo) continue;
    SCOPED_TRACE(format.name);
    const auto file = quorvane::testing::realisticDriveFile(format.format, drive);
    expectReadAsRecorded(format, file, drive.fixes, !ties, gapNamed);
    const auto session = SessionImportFileSource::withBuiltInParsers().parseFiles({{file.name, file.text}});
    ASSERT_TRUE(session);
    const bool ownStart = session->metadata.startedAt && format.format != SyntheticLoggerFormat::aim;
    const std::int64_t start = ownStart ? session->metadata.startedAt->millisecondsSinceEpoch()
                                        : sorted.front() - session->samples.elapsedMs().front();
    const std::int64_t drivenStart = driven.metadata.startedAt->millisecondsSinceEpoch();
    const auto laps = timedLaps(*session);
    const auto drivenLaps = timedLaps(format.format == SyntheticLoggerFormat::gpx ? drivenWithoutSpeed : driven);
    ASSERT_EQ(laps.size(), drivenLaps.size()) << "timed laps";
    // NMEA and VBOX write their times to the centisecond.
    for (std::size_t k = 0; k < laps.size(); ++k) {
      EXPECT_NEAR(laps[k].durationMs, drivenLaps[k].durationMs, 10) << "lap " << k + 1;
      EXPECT_NEAR(start + laps[k].startedAtMs, drivenStart + drivenLaps[k].startedAtMs, 10) << "lap " << k + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceRhythms, DeviceRhythmDrives,
                         ::testing::Range<std::size_t>(0, quorvane::testing::deviceRhythmShapes().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(quorvane::testing::deviceRhythmShapes()[info.param].name);
                         });

// GPX files laid out as devices write theirs: a sport watch's sparse fixes with its pauses as segments, a logger's
// export of several recordings as tracks (the newest first), segments in reverse order, several recordings in one
// segment. The fixes are placed by their own times, whatever the order they are written in.
TEST(RealisticDrivesTest, GpxFilesOfEveryLayoutKeepEveryFixAsGpsbabelReadsThem) {
  if (!quorvane::testing::gpsbabelInstalled()) GTEST_SKIP() << "gpsbabel is not installed";
  struct Case {
    const char* name;
    RealisticDriveOptions options;
    RealisticGpxLayout layout;
  };
  const std::vector<Case> cases{
      {"a sport watch's fixes 1-6 s apart, each stretch between pauses a segment",
       {.rateHz = 1, .seed = 3, .recordings = 1, .noiseMetres = 4, .sparseUpToSeconds = 6},
       RealisticGpxLayout::trackPerRecording},
      {"a logger's export of three recordings as tracks, the newest first",
       {.rateHz = 1, .seed = 4, .recordings = 3}, RealisticGpxLayout::trackPerRecordingNewestFirst},
      {"one track whose segments are written last first", {.rateHz = 10, .seed = 5},
       RealisticGpxLayout::segmentPerStretchReversed},
      {"three recordings in one segment", {.rateHz = 1, .seed = 6, .recordings = 3}, RealisticGpxLayout::oneSegment},
  };
  const Format gpx{"GPX", SyntheticLoggerFormat::gpx, "gpx"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drive = quorvane::testing::generateRealisticDrive(c.options);
    expectReadAsRecorded(gpx, quorvane::testing::realisticDriveFile(SyntheticLoggerFormat::gpx, drive, c.layout),
                         drive.fixes);
  }
}

// The generator itself: what the tests above rely on it to hold.
TEST(RealisticDrivesTest, TheGeneratorMakesWhatItPromises) {
  const auto drive = quorvane::testing::generateRealisticDrive({.rateHz = 10, .seed = 7});
  EXPECT_EQ(drive, quorvane::testing::generateRealisticDrive({.rateHz = 10, .seed = 7})) << "seeded";
  ASSERT_GT(drive.fixes.size(), 1000u);
  EXPECT_EQ(drive.fixes.front().stampMs, drive.startMs);
  std::size_t jittered = 0;
  std::size_t dropouts = 0;
  std::size_t pauses = 0;
  std::size_t standing = 0;
  double hardestBrakingMps2 = 0;
  for (std::size_t k = 1; k < drive.fixes.size(); ++k) {
    const RealisticFix& before = drive.fixes[k - 1];
    const RealisticFix& fix = drive.fixes[k];
    const std::int64_t stepMs = fix.stampMs - before.stampMs;
    ASSERT_GT(stepMs, 0) << k;
    EXPECT_EQ(fix.stampMs % 10, 0) << k;
    if (stepMs != 100) ++jittered;
    if (fix.stretch == before.stretch && stepMs >= 1'000 && stepMs <= 3'200 && fix.speedKph > 30) ++dropouts;
    if (fix.stretch != before.stretch) ++pauses;
    if (fix.speedKph == 0) ++standing;
    if (stepMs > 60 && stepMs < 140) {
      hardestBrakingMps2 = std::max(hardestBrakingMps2, (before.speedKph - fix.speedKph) / 3.6 * 1000 /
                                                            static_cast<double>(stepMs));
    }
  }
  EXPECT_GT(jittered, drive.fixes.size() / 2);
  EXPECT_GE(dropouts, 6u);             // two a stint, less those cut short by the end of a stint
  EXPECT_EQ(pauses, 3u);               // a paused stop in each recording, and the second recording
  EXPECT_GT(standing, 2u * 300);       // the stop with the logger running, 30 s at 10 Hz in each recording
  EXPECT_GT(hardestBrakingMps2, 10.0);  // hard braking (jitter makes a step's figure rough)
  EXPECT_EQ(drive.fixes.back().recording, 1);
  // Every GPX layout writes every fix once.
  for (const auto layout : {RealisticGpxLayout::oneSegment, RealisticGpxLayout::trackPerRecording,
                            RealisticGpxLayout::trackPerRecordingNewestFirst,
                            RealisticGpxLayout::segmentPerStretchReversed}) {
    const std::string text = quorvane::testing::realisticDriveFile(SyntheticLoggerFormat::gpx, drive, layout).text;
    std::vector<std::string> points;
    for (std::size_t at = text.find("<trkpt"); at != std::string::npos; at = text.find("<trkpt", at + 1)) {
      points.push_back(text.substr(at, text.find('\n', at) - at));
    }
    std::sort(points.begin(), points.end());
    EXPECT_EQ(std::unique(points.begin(), points.end()) - points.begin(),
              static_cast<std::ptrdiff_t>(drive.fixes.size()));
    EXPECT_EQ(points.size(), drive.fixes.size());
  }
}


// The devices' shapes: what the tables of clock faults rely on each to hold.
TEST(RealisticDrivesTest, EachDeviceShapeRecordsAsItsDeviceDoes) {
  const auto shapeNamed = [](const std::string& name) {
    for (const auto& shape : quorvane::testing::realisticDeviceShapes()) {
      if (shape.name == name) return quorvane::testing::generateRealisticDrive(shape.options);
    }
    throw std::logic_error("no shape " + name);
  };
  struct Steps {
    std::size_t back = 0;      // stamps before the one before
    std::size_t tied = 0;      // stamps equal to the one before
    std::size_t gaps = 0;      // steps of 5–40 s while driving
    std::int64_t longestMs = 0;
    std::map<std::int64_t, std::size_t> taken;  // steps between the instants taken, within a stretch
  };
  const auto stepsOf = [](const RealisticDrive& drive) {
    Steps steps;
    for (std::size_t k = 1; k < drive.fixes.size(); ++k) {
      const auto& before = drive.fixes[k - 1];
      const auto& fix = drive.fixes[k];
      if (fix.stampMs < before.stampMs) ++steps.back;
      if (fix.stampMs == before.stampMs) ++steps.tied;
      if (fix.stretch != before.stretch) continue;
      const std::int64_t step = fix.takenMs - before.takenMs;
      ++steps.taken[step];
      steps.longestMs = std::max(steps.longestMs, step);
      if (step >= 5'000 && step <= 41'000 && fix.speedKph > 30 && before.speedKph > 30) ++steps.gaps;
    }
    return steps;
  };
  {
    SCOPED_TRACE("a cycling computer: whole seconds 1–2 s apart, gaps of 5–40 s");
    const auto drive = shapeNamed("cycling_computer_1Hz");
    Steps steps = stepsOf(drive);
    EXPECT_GT(steps.taken[1'000], 100u);
    EXPECT_GT(steps.taken[2'000], 100u);
    EXPECT_GE(steps.gaps, 4u);
    for (const auto& fix : drive.fixes) EXPECT_EQ(fix.stampMs, fix.takenMs);
    EXPECT_EQ(steps.back + steps.tied, 0u);
  }
  {
    SCOPED_TRACE("a phone: the same, stamped within 30 ms");
    const auto drive = shapeNamed("phone_1Hz");
    EXPECT_GE(stepsOf(drive).gaps, 4u);
    std::size_t off = 0;
    for (const auto& fix : drive.fixes) {
      EXPECT_LE(std::abs(fix.stampMs - fix.takenMs), 30);
      off += fix.stampMs != fix.takenMs ? 1 : 0;
    }
    EXPECT_GT(off, drive.fixes.size() / 2);
  }
  {
    SCOPED_TRACE("5 Hz fixes stamped by their whole second");
    const auto exact = shapeNamed("whole_second_stamps_5Hz");
    EXPECT_GT(stepsOf(exact).tied, exact.fixes.size() * 3 / 4);
    for (const auto& fix : exact.fixes) EXPECT_EQ(fix.stampMs, fix.takenMs / 1000 * 1000);
    const auto jittered = shapeNamed("whole_second_stamps_5Hz_jittered");
    EXPECT_GT(stepsOf(jittered).back, jittered.fixes.size() / 4) << "near-ties that go back";
    for (const auto& fix : jittered.fixes) EXPECT_LE(std::abs(fix.stampMs - fix.takenMs / 1000 * 1000), 30);
  }
  {
    SCOPED_TRACE("no rows while the car stands, braking at 8 m/s² into the box");
    const auto drive = shapeNamed("no_rows_standing_10Hz");
    for (const auto& fix : drive.fixes) EXPECT_GE(fix.speedKph, 1.0);
    EXPECT_GE(stepsOf(drive).longestMs, 30'000);  // the stop with the logger running
    double hardest = 0;
    for (std::size_t k = 1; k < drive.fixes.size(); ++k) {
      const std::int64_t step = drive.fixes[k].takenMs - drive.fixes[k - 1].takenMs;
      if (step == 100 && drive.fixes[k].speedKph > 30) hardest = std::max(hardest, (drive.fixes[k - 1].speedKph - drive.fixes[k].speedKph) / 3.6 * 10);
    }
    EXPECT_NEAR(hardest, 8.0, 0.5);
  }
  for (const auto& [name, jitterMs] : {std::pair{"centiseconds_20Hz_5ms", 5}, std::pair{"centiseconds_25Hz_30ms", 30}}) {
    SCOPED_TRACE(name);
    const auto drive = shapeNamed(name);
    std::size_t early = 0;
    for (std::size_t k = 1; k < drive.fixes.size(); ++k) {
      const auto& fix = drive.fixes[k];
      EXPECT_EQ(fix.stampMs % 10, 0);
      EXPECT_GE(fix.stampMs - fix.takenMs, -jitterMs - 10);
      EXPECT_LE(fix.stampMs - fix.takenMs, jitterMs);
      early += fix.stampMs < fix.takenMs ? 1 : 0;
    }
    EXPECT_GT(early, drive.fixes.size() / 4);
    if (jitterMs == 30) EXPECT_GT(stepsOf(drive).back + stepsOf(drive).tied, 100u) << "jitter past half a step";
  }
  {
    SCOPED_TRACE("20 Hz, then 10 Hz from 200 s on");
    const auto drive = shapeNamed("20Hz_then_10Hz");
    for (std::size_t k = 1; k < drive.fixes.size(); ++k) {
      const std::int64_t at = drive.fixes[k].takenMs - drive.startMs;
      const std::int64_t step = drive.fixes[k].takenMs - drive.fixes[k - 1].takenMs;
      if (drive.fixes[k].stretch != drive.fixes[k - 1].stretch || step > 150) continue;  // a pause or dropout
      EXPECT_EQ(step, at <= 200'000 ? 50 : 100) << k;
    }
  }
  {
    SCOPED_TRACE("a gap of the test's own leaves out its fixes alone");
    const auto drive = shapeNamed("logger_10Hz");
    auto options = quorvane::testing::realisticDeviceShapes().front().options;
    options.extraGaps = {{100'000, 130'000}};
    const auto gapped = quorvane::testing::generateRealisticDrive(options);
    std::vector<RealisticFix> expected;
    for (const auto& fix : drive.fixes) {
      const std::int64_t at = fix.takenMs - drive.startMs;
      if (at < 100'000 || at >= 130'000) expected.push_back(fix);
    }
    EXPECT_TRUE(gapped.fixes == expected) << gapped.fixes.size() << " fixes, " << expected.size() << " expected";
  }
}

}  // namespace
}  // namespace quorvane::session_import
