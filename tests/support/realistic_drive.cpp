#include "tests/support/realistic_drive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "tests/support/seeded_noise.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {
namespace {

struct Dropout {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
};

// Each recording: a first stint of two laps, a stop with the logger running, a stint of one lap, a stop with
// the logger paused, a last stint of one lap.
constexpr int kStintsPerRecording = 3;

}  // namespace

RealisticDrive generateRealisticDrive(const RealisticDriveOptions& o) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  SeededNoise random(o.seed);
  RealisticDrive drive;
  drive.startMs = kLoggerFileStartUnixSeconds * 1000 + static_cast<std::int64_t>(std::llround(o.startAfterSeconds * 1000));
  const double stepMs = 1000.0 / o.rateHz;
  const auto laterStepMs = o.laterRateHz > 0 ? static_cast<std::int64_t>(std::llround(1000.0 / o.laterRateHz)) : 0;
  // Only a file whose jitter stays within half a step and whose stamps are finer than its steps has stamps that
  // always go forward.
  const bool forwardOnly = o.stampClock != StampClock::wholeSeconds && 2 * static_cast<double>(o.jitterMs) < stepMs;
  double noiseX = 0;
  double noiseY = 0;
  std::int64_t lastNominalMs = drive.startMs;
  std::int64_t lastKeptMs = 0;
  std::int64_t nextGapMs = 0;
  int lapsBefore = 0;
  int stretch = -1;
  std::int64_t stintStartMs = drive.startMs;  // the nominal instant of the stint's first row
  for (int recording = 0; recording < o.recordings; ++recording) {
    if (recording > 0) {
      stintStartMs = lastNominalMs + static_cast<std::int64_t>(o.minutesBetweenRecordings * 60'000);
    }
    double startDistance = 0;
    for (int stint = 0; stint < kStintsPerRecording; ++stint) {
      SyntheticSessionOptions options;
      options.rateHz = o.rateHz;
      options.laps = stint == 0 ? std::vector<SyntheticLapPlan>{{1.0}, {1.01}} : std::vector<SyntheticLapPlan>{{1.0}};
      options.startDistanceMetres = startDistance;
      options.standingStartSeconds = stint == 1 ? o.pitStopRunningSeconds : 6;
      options.inLapMetres = 350;
      options.standingEndSeconds = 2;
      options.accelerationMps2 = 6;
      options.brakingMps2 = o.brakingMps2;
      const SyntheticSession session = generateSyntheticSession(track, options);
      if (stint == 0 || stint == 2) ++stretch;

      std::vector<Dropout> dropouts;
      const double movingFromMs = options.standingStartSeconds * 1000 + 5'000;
      const double movingToMs = static_cast<double>(session.durationMs()) - 15'000;
      for (int d = 0; d < o.dropoutsPerStint; ++d) {
        const auto from = static_cast<std::int64_t>(random.between(movingFromMs, movingToMs));
        dropouts.push_back({from, from + static_cast<std::int64_t>(random.between(1'000, 3'000))});
      }
      for (int d = 0; d < o.longGapsPerStint; ++d) {
        const auto from = static_cast<std::int64_t>(random.between(movingFromMs, movingToMs - 40'000));
        dropouts.push_back({from, from + 1'000 * static_cast<std::int64_t>(random.between(5, 41))});
      }

      const auto crossings = session.startFinishCrossingsMs();
      const auto rows = session.rows();
      for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto row = (*rows)[i];
        const std::int64_t elapsedMs = row.elapsedMs();
        const std::int64_t nominalMs = stintStartMs + elapsedMs;
        if (laterStepMs > 0 && nominalMs - drive.startMs >= o.rateChangesAfterSeconds * 1000 &&
            (nominalMs - drive.startMs) % laterStepMs != 0) {
          continue;  // between the fixes of the later rate
        }
        // The error wanders on over the time since the last fix taken, dropped or not.
        const double rho = std::exp(-static_cast<double>(nominalMs - lastNominalMs) / 1000 / o.noiseCorrelationSeconds);
        const double kick = std::sqrt(1 - rho * rho) * o.noiseMetres;
        noiseX = rho * noiseX + kick * random.gaussian();
        noiseY = rho * noiseY + kick * random.gaussian();
        lastNominalMs = nominalMs;
        const double jitter = random.between(-static_cast<double>(o.jitterMs), static_cast<double>(o.jitterMs));

        bool dropped = false;
        for (const Dropout& dropout : dropouts) dropped = dropped || (elapsedMs >= dropout.fromMs && elapsedMs < dropout.toMs);
        if (o.rowsOnlyWhileMoving && row.speedKph().value_or(0) < 1) dropped = true;
        if (dropped) continue;
        if (o.sparseUpToSeconds > 0 && !drive.fixes.empty()) {
          if (nominalMs - lastKeptMs < nextGapMs) continue;
        }
        lastKeptMs = nominalMs;
        nextGapMs = 1000 * (1 + static_cast<std::int64_t>(random.uniform() * o.sparseUpToSeconds));
        // A gap of the test's own leaves the fix out after every draw, so the drive is alike on either side of it.
        bool inGap = false;
        for (const RealisticGap& gap : o.extraGaps) {
          inGap = inGap || (nominalMs - drive.startMs >= gap.fromMs && nominalMs - drive.startMs < gap.toMs);
        }
        if (inGap) continue;

        const double sessionDistance = session.sessionDistanceAtMs(static_cast<double>(elapsedMs));
        const SyntheticTrackPoint point = track.pointAt(startDistance + sessionDistance);
        RealisticFix fix;
        fix.takenMs = nominalMs;
        const std::int64_t jitterMs = drive.fixes.empty() ? 0 : 10 * std::llround(jitter / 10);
        switch (o.stampClock) {
          case StampClock::jitterToCentiseconds:
            fix.stampMs = nominalMs + jitterMs;
            break;
          case StampClock::truncatedToCentiseconds: {
            const double jittered = static_cast<double>(nominalMs) + (drive.fixes.empty() ? 0 : jitter);
            fix.stampMs = 10 * static_cast<std::int64_t>(std::floor(jittered / 10));
            break;
          }
          case StampClock::wholeSeconds:
            fix.stampMs = 1000 * (nominalMs / 1000) + jitterMs;
            break;
        }
        track.toLatLon(point.x + noiseX, point.y + noiseY, fix.latitude, fix.longitude);
        fix.speedKph = row.speedKph().value_or(0);
        fix.lap = 1 + lapsBefore;
        for (const double crossing : crossings) fix.lap += crossing <= static_cast<double>(elapsedMs) ? 1 : 0;
        fix.recording = recording;
        fix.stretch = stretch;
        if (forwardOnly && !drive.fixes.empty() && fix.stampMs <= drive.fixes.back().stampMs) {
          throw std::logic_error("realistic drive: a stamp does not go forward");
        }
        drive.fixes.push_back(fix);
      }
      lapsBefore += static_cast<int>(crossings.size());
      startDistance += session.totalDistanceMetres();
      const std::int64_t endMs = stintStartMs + session.durationMs();
      // After a stop with the logger running the rows go on at the rate; after a paused one, later.
      stintStartMs = stint == 0 ? endMs + static_cast<std::int64_t>(std::llround(stepMs))
                                : endMs + static_cast<std::int64_t>(o.pitStopPausedSeconds * 1000);
    }
  }
  if (!drive.fixes.empty()) drive.startMs = drive.fixes.front().stampMs;
  return drive;
}

const std::vector<RealisticDeviceShape>& realisticDeviceShapes() {
  static const std::vector<RealisticDeviceShape> shapes{
      {"logger_10Hz", {.rateHz = 10, .seed = 21, .recordings = 1, .jitterMs = 30}},
      {"cycling_computer_1Hz",
       {.rateHz = 1, .seed = 22, .recordings = 1, .jitterMs = 0, .sparseUpToSeconds = 2, .longGapsPerStint = 2}},
      {"phone_1Hz",
       {.rateHz = 1, .seed = 23, .recordings = 1, .jitterMs = 30, .sparseUpToSeconds = 2, .longGapsPerStint = 2}},
      {"whole_second_stamps_5Hz",
       {.rateHz = 5, .seed = 24, .recordings = 1, .jitterMs = 0, .stampClock = StampClock::wholeSeconds},
       true},
      {"whole_second_stamps_5Hz_jittered",
       {.rateHz = 5, .seed = 25, .recordings = 1, .jitterMs = 30, .stampClock = StampClock::wholeSeconds}},
      {"no_rows_standing_10Hz",
       {.rateHz = 10, .seed = 26, .recordings = 1, .jitterMs = 30, .rowsOnlyWhileMoving = true, .brakingMps2 = 8}},
      {"centiseconds_20Hz_5ms",
       {.rateHz = 20, .seed = 27, .recordings = 1, .jitterMs = 5, .stampClock = StampClock::truncatedToCentiseconds}},
      {"centiseconds_25Hz_30ms",
       {.rateHz = 25, .seed = 28, .recordings = 1, .jitterMs = 30, .stampClock = StampClock::truncatedToCentiseconds}},
      {"20Hz_then_10Hz",
       {.rateHz = 20, .seed = 29, .recordings = 1, .jitterMs = 20, .laterRateHz = 10, .rateChangesAfterSeconds = 200}},
  };
  return shapes;
}

std::vector<LoggerFileRow> loggerRowsOf(const RealisticDrive& drive, const std::vector<std::int64_t>& stampsMs,
                                        std::size_t count) {
  std::vector<LoggerFileRow> rows;
  count = std::min(count, drive.fixes.size());
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const RealisticFix& fix = drive.fixes[i];
    const std::int64_t stampMs = stampsMs.empty() ? fix.stampMs : stampsMs.at(i);
    rows.push_back({static_cast<double>(stampMs - kLoggerFileStartUnixSeconds * 1000) / 1000, fix.latitude,
                    fix.longitude, fix.speedKph, fix.lap});
  }
  return rows;
}

SyntheticLoggerFile realisticDriveFileStamped(SyntheticLoggerFormat format, const RealisticDrive& drive,
                                              const std::vector<std::int64_t>& stampsMs, std::size_t rows) {
  SyntheticLoggerFile file = loggerFileOfRows(format, loggerRowsOf(drive, stampsMs, rows));
  // A VBOX file is created as its recording starts: its header names the drive's start, to the second.
  const std::string created = "File created on 01/06/2024 at 10:00:00";
  if (format == SyntheticLoggerFormat::vbo && drive.startMs != kLoggerFileStartUnixSeconds * 1000 &&
      file.text.starts_with(created)) {
    const auto whole = static_cast<std::time_t>(drive.startMs / 1000);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char header[64];
    std::snprintf(header, sizeof header, "File created on %02d/%02d/%04d at %02d:%02d:%02d", utc.tm_mday,
                  utc.tm_mon + 1, utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    file.text.replace(0, created.size(), header);
  }
  return file;
}

SyntheticLoggerFile realisticDriveFile(SyntheticLoggerFormat format, const RealisticDrive& drive,
                                       RealisticGpxLayout layout) {
  SyntheticLoggerFile file = loggerFileOfRows(format, loggerRowsOf(drive));
  if (format != SyntheticLoggerFormat::gpx || layout == RealisticGpxLayout::oneSegment) return file;
  // The points of each stretch, by their place in the file as written.
  std::vector<std::vector<std::size_t>> stretches;
  std::vector<int> recordingOf;
  for (std::size_t i = 0; i < drive.fixes.size(); ++i) {
    const RealisticFix& fix = drive.fixes[i];
    if (stretches.size() <= static_cast<std::size_t>(fix.stretch)) {
      stretches.resize(static_cast<std::size_t>(fix.stretch) + 1);
      recordingOf.resize(stretches.size());
    }
    stretches[static_cast<std::size_t>(fix.stretch)].push_back(i);
    recordingOf[static_cast<std::size_t>(fix.stretch)] = fix.recording;
  }
  std::vector<std::size_t> order;
  for (std::size_t s = 0; s < stretches.size(); ++s) order.push_back(s);
  if (layout == RealisticGpxLayout::segmentPerStretchReversed) {
    std::reverse(order.begin(), order.end());
  } else if (layout == RealisticGpxLayout::trackPerRecordingNewestFirst) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return recordingOf[a] > recordingOf[b]; });
  }
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::string> betweens;
  for (std::size_t k = 0; k < order.size(); ++k) {
    groups.push_back(stretches[order[k]]);
    if (k == 0) continue;
    const bool newTrack = layout != RealisticGpxLayout::segmentPerStretchReversed &&
                          recordingOf[order[k]] != recordingOf[order[k - 1]];
    betweens.push_back(newTrack ? "</trkseg></trk>\n<trk><name>Recording " + std::to_string(recordingOf[order[k]] + 1) +
                                      "</name><trkseg>\n"
                                : "</trkseg>\n<trkseg>\n");
  }
  file.text = regroupedGpx(file.text, groups, betweens);
  return file;
}

}  // namespace quorvane::testing
