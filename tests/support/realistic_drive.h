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
//
// Real devices' shapes beside these: a cycling computer's or a phone's steps of 1–2 s with `longGapsPerStint`
// gaps of 5–40 s while driving; whole-second stamps shared by the several fixes of a second
// (`StampClock::wholeSeconds`, with or without jitter); stamps cut to the centisecond after their jitter, as a
// VBOX writes them at 20 or 25 Hz (`StampClock::truncatedToCentiseconds`); a rate that drops mid-file
// (`laterRateHz` from `rateChangesAfterSeconds`); a logger that writes no rows while the car stands
// (`rowsOnlyWhileMoving`, braking into the box at `brakingMps2`). Where the jitter reaches past half a step, or
// stamps are whole seconds, a stamp may lie at or before the one before it, as real files' do. `extraGaps` leave
// out the fixes of chosen stretches of the drive (a dropout, a pause), drawn alike otherwise.
//
// A real device's rhythm (`rhythm`, one of deviceRhythms()) replaces the drive's own timing: the circuit is
// driven step by step as the device's record steps, each fix a step's time after the one before and the step's
// travel further along the circuit, the car standing (no travel, speed 0) where a step's travel is under a metre.
// The travel is a car's: the record's scaled so that its median moving step (of at most 10 s) runs at 30 m/s,
// none faster than 70 m/s, so a cycling computer's or a watch's rhythm drives laps a lap timer times.
// Its instants are rounded to the centisecond, which every format holds; the speed of a fix is that of the steps
// of at most 10 s beside it; a step of six hours and more begins another recording, one of a minute and more a
// stretch. With `rhythmOwnTravel` the record's own travel is laid as it stands instead, unscaled and uncapped (a
// cycling computer's 2 m/s, a track logger's 34 s gap of 366 m driven through), and the speeds come from it alike:
// a real long step meets a fault with its real travel. Of the other options only the seed, the noise, the jitter,
// the start and `extraGaps` apply.

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "core/features/session_import/domain/parsed_import_session.h"
#include "tests/support/synthetic_logger_file.h"

namespace quorvane::testing {

// One step of a real device's record: the time from one fix to the next and the straight-line travel between
// them.
struct DeviceRhythmStep {
  std::int64_t stepMs = 0;
  double travelMetres = 0;
};

struct DeviceRhythm {
  std::string name;  // the fixture's name without ".csv"
  std::vector<DeviceRhythmStep> steps;
};

// The rhythms of ten real devices' records (tests/fixtures/device_steps/, whose README says what each shows),
// read once, by name.
const std::vector<DeviceRhythm>& deviceRhythms();

// How the logger writes the instant of a fix.
enum class StampClock {
  jitterToCentiseconds,     // the instant, jittered by whole hundredths of a second
  truncatedToCentiseconds,  // the jittered instant cut to the hundredth below
  wholeSeconds,             // the instant's whole second, jittered by whole hundredths of a second
};

// Fixes left out over [fromMs, toMs) of the drive, counted from its first fix's instant.
struct RealisticGap {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
};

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
  int longGapsPerStint = 0;   // gaps of 5–40 s without a fix while driving
  StampClock stampClock = StampClock::jitterToCentiseconds;
  double laterRateHz = 0;  // 0: one rate; otherwise a divisor of rateHz, from rateChangesAfterSeconds on
  double rateChangesAfterSeconds = 0;
  bool rowsOnlyWhileMoving = false;
  double brakingMps2 = 13;  // hard braking: 1.3 g
  double startAfterSeconds = 0;  // the first fix this long after 10:00:00 UTC on 1 June 2024
  std::vector<RealisticGap> extraGaps;
  const DeviceRhythm* rhythm = nullptr;  // none: the drive's own timing above
  bool rhythmOwnTravel = false;          // the rhythm's travel as recorded, not scaled to a car's pace
  // Steps laid before the rhythm's first and after its last (a row written at a stand's start, or after a stop).
  std::vector<DeviceRhythmStep> rhythmLeadingSteps;
  std::vector<DeviceRhythmStep> rhythmTrailingSteps;
};

struct RealisticFix {
  std::int64_t stampMs = 0;  // the instant written, in ms since the epoch
  std::int64_t takenMs = 0;  // the instant the fix was taken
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
  std::int64_t startMs = 0;  // the first fix's stamp: 10:00:00 UTC on 1 June 2024 (the writers' file start) and
                             // `startAfterSeconds`

  bool operator==(const RealisticDrive&) const = default;
};

RealisticDrive generateRealisticDrive(const RealisticDriveOptions& options = {});

// A real device's way of recording a drive, named for tables of cases.
struct RealisticDeviceShape {
  const char* name;
  RealisticDriveOptions options;
  bool tiesMerge = false;  // fixes share exact stamps: each second's fixes merge into one sample
};

// One recording each: a logger at 10 Hz (±30 ms); a cycling computer's whole-second fixes 1–2 s apart with gaps
// of 5–40 s, and a phone's (±30 ms); 5 Hz fixes stamped by their whole second, exactly and ±30 ms; a logger at
// 10 Hz that writes no rows while the car stands, braking into the box at 8 m/s²; centisecond stamps at 20 Hz
// (±5 ms) and 25 Hz (±30 ms); 20 Hz, then 10 Hz from 200 s on (±20 ms).
const std::vector<RealisticDeviceShape>& realisticDeviceShapes();

// Each of deviceRhythms() as a shape of one recording: laid clean (no noise, exact stamps), named as the rhythm,
// and with the fixes wandering by half a metre and the stamps jittered by ±30 ms, named "<rhythm>_noisy".
const std::vector<RealisticDeviceShape>& deviceRhythmShapes();

// The same, each rhythm laid at its own travel (`rhythmOwnTravel`): named "<rhythm>_own_travel" and
// "<rhythm>_own_travel_noisy".
const std::vector<RealisticDeviceShape>& deviceRhythmOwnTravelShapes();

// The fixes as the rows of a logger file (loggerFileOfRows), stamped from the writers' file start; `stampsMs`,
// when given, replaces each fix's stamp (a clock fault of the test's own), and `rows` keeps only the first rows.
std::vector<LoggerFileRow> loggerRowsOf(const RealisticDrive& drive, const std::vector<std::int64_t>& stampsMs = {},
                                        std::size_t rows = SIZE_MAX);

// How a GPX export lays out the recordings and the stretches between the logger's pauses.
enum class RealisticGpxLayout {
  oneSegment,                    // every fix in one track segment
  trackPerRecording,             // a track for each recording, a segment for each stretch (a logger's export)
  trackPerRecordingNewestFirst,  // the same, the latest recording written first
  segmentPerStretchReversed,     // one track, its segments written last stretch first
};

// The plain reading of the drive's first `rows` fixes stamped as `stampsMs` says (ms since the epoch), the rule
// the clock walk mends: every row at its own stamp, sorted (stably, so rows of one stamp keep the file's order),
// a row of a stamp already kept merged into the kept one, its fields the later row's. Nothing else: no row left
// out, none re-timed. Its start is the earliest stamp.
session_import::ParsedImportSession plainSortAndMerge(const RealisticDrive& drive,
                                                      const std::vector<std::int64_t>& stampsMs, std::size_t rows);

// The drive in one of the seven formats; GPX laid out as `layout` says.
SyntheticLoggerFile realisticDriveFile(SyntheticLoggerFormat format, const RealisticDrive& drive,
                                       RealisticGpxLayout layout = RealisticGpxLayout::trackPerRecording);

// The drive's first `rows` fixes in one of the formats, each stamped as `stampsMs` says (GPX in one segment).
SyntheticLoggerFile realisticDriveFileStamped(SyntheticLoggerFormat format, const RealisticDrive& drive,
                                              const std::vector<std::int64_t>& stampsMs, std::size_t rows = SIZE_MAX);

}  // namespace quorvane::testing
