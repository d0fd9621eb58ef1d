// Track days as real GPS loggers record them (realistic_drive.h): fixes that wander by a few metres, stamps
// jittered around their instants, pit stops with the logger running and paused, dropouts of 1–3 s and several
// recordings in one file, every stamp later than the one before. No clock fault is in them: written in any of the
// seven formats, each is read with every fix at the instant it was stamped and nothing said of its clock; the
// GPX and NMEA forms as gpsbabel reads the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"
#include "tests/support/gpsbabel_reading.h"
#include "tests/support/realistic_drive.h"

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
// from its first row.
void expectReadAsRecorded(const Format& format, const quorvane::testing::SyntheticLoggerFile& file,
                          std::vector<RealisticFix> fixes) {
  std::stable_sort(fixes.begin(), fixes.end(),
                   [](const RealisticFix& a, const RealisticFix& b) { return a.stampMs < b.stampMs; });
  const auto session = SessionImportFileSource::withBuiltInParsers().parseFiles({{file.name, file.text}});
  ASSERT_TRUE(session) << "not read";
  EXPECT_TRUE(session->warnings.empty()) << joined(textsOf(session->warnings));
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

  if (std::string(format.gpsbabelFormat).empty()) return;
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

}  // namespace
}  // namespace quorvane::session_import
