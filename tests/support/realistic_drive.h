#pragma once

// A track day as a real GPS logger records it, for tests of files that no clock fault touched: seeded and
// deterministic, and every stamp later than the one before it.
//
// Each recording leaves the pits standing, drives its laps at racing pace with hard braking into the corners,
// stands in the pits with the logger running, drives again, stands with the logger paused (no rows), and drives
// a last stint (synthetic_track.h gives the motion). Fixes come at `rateHz` (1 or 10 Hz); each one's position
// error wanders from the last one's (a random walk held to about `noiseMetres`), also while the car stands;
// stamps are jittered by up to `jitterMs` (in whole hundredths of a second, which every format holds) around
// the instant the fix was taken; a few GPS dropouts of 1–3 s per stint leave no fix; later recordings follow
// after `minutesBetweenRecordings`. Sparse fixes (`sparseUpToSeconds`) keep one fix every 1 … n seconds, as a
// sport watch's smart recording does.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/synthetic_logger_file.h"

namespace quorvane::testing {

struct RealisticDriveOptions {
  double rateHz = 10;
  std::uint64_t seed = 1;
  int recordings = 2;
  double noiseMetres = 3;
  double noiseCorrelationSeconds = 30;  // how long a fix's error takes to wander off
  std::int64_t jitterMs = 40;
  int dropoutsPerStint = 2;
  double pitStopRunningSeconds = 30;
  double pitStopPausedSeconds = 90;
  double minutesBetweenRecordings = 40;
  int sparseUpToSeconds = 0;  // 0: every fix
};

struct RealisticFix {
  std::int64_t stampMs = 0;  // the instant written, in ms since the epoch
  double latitude = 0;
  double longitude = 0;
  double speedKph = 0;
  int lap = 1;        // the logger's lap number, counted over the whole file
  int recording = 0;  // from 0
  int stretch = 0;    // from 0 over the file: a new one after each pause of the logger or new recording

  bool operator==(const RealisticFix&) const = default;
};

struct RealisticDrive {
  std::vector<RealisticFix> fixes;
  std::int64_t startMs = 0;  // the first fix's stamp: 10:00:00 UTC on 1 June 2024, the writers' file start

  bool operator==(const RealisticDrive&) const = default;
};

RealisticDrive generateRealisticDrive(const RealisticDriveOptions& options = {});

// The fixes as the rows of a logger file (loggerFileOfRows), stamped from the drive's start.
std::vector<LoggerFileRow> loggerRowsOf(const RealisticDrive& drive);

// How a GPX export lays out the recordings and the stretches between the logger's pauses.
enum class RealisticGpxLayout {
  oneSegment,                    // every fix in one track segment
  trackPerRecording,             // a track for each recording, a segment for each stretch (a logger's export)
  trackPerRecordingNewestFirst,  // the same, the latest recording written first
  segmentPerStretchReversed,     // one track, its segments written last stretch first
};

// The drive in one of the seven formats; GPX laid out as `layout` says.
SyntheticLoggerFile realisticDriveFile(SyntheticLoggerFormat format, const RealisticDrive& drive,
                                       RealisticGpxLayout layout = RealisticGpxLayout::trackPerRecording);

}  // namespace quorvane::testing
