/*
 * Generates repeatable GPS drives round a synthetic circuit and writes them as logger files.
 * generateRealisticDrive lays out laps stint by stint or, when the options carry a rhythm, leaves
 * the work to rhythmDrive, which takes its steps from a device's record. Both give fixes with a
 * true instant, a stamp, a noisy position, a speed and their lap, recording and stretch.
 * loggerRowsOf turns fixes into rows for the file functions, while plainSortAndMerge builds a
 * session from them directly. All randomness comes from one seeded generator per drive, so adding,
 * removing or reordering a draw changes the fixes after it.
 */
#include "tests/support/realistic_drive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <numeric>
#include <stdexcept>

#include "core/platform/text/field_split.h"
#include "core/platform/text/number_text.h"
#include "tests/support/seeded_noise.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/test_files.h"

namespace quorvane::testing {
namespace {

// A span without fixes, in milliseconds since the stint's start: a row at fromMs is dropped, one
// at toMs is kept.
struct Dropout {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
};

// Each recording: a first stint of two laps, a stop with the logger running, a stint of one lap, a stop with
// the logger paused, a last stint of one lap.
constexpr int kStintsPerRecording = 3;

// A step of a real record that travels less than this is GPS wander about a car standing still.
constexpr double kStandingTravelMetres = 1;
// The longest step whose travel gives a speed at the fixes beside it.
constexpr std::int64_t kSpeedStepMs = 10'000;
// A step this long or longer opens a new stretch. One of kNewRecordingMs is longer still, so it
// opens a new recording and a new stretch together.
constexpr std::int64_t kNewStretchMs = 60'000;
constexpr double kMedianSpeedMps = 30;
constexpr double kTopSpeedMps = 70;
constexpr std::int64_t kNewRecordingMs = 6 * 3'600'000;

// Reads a rhythm from its CSV fixture. The first line that is not blank must be the exact header,
// and every later one a step and its travel. A wrong field count, an unreadable or negative
// number, or a file without steps throws. A step of 0 ms is allowed and gives two fixes at one
// instant.
DeviceRhythm rhythmOfFixture(const std::string& name) {
  const std::string text = readFileText(sourceFixturePath("device_steps/" + name + ".csv"));
  DeviceRhythm rhythm{name, {}};
  bool header = true;
  for (const std::string_view line : splitFields(text, '\n')) {
    if (line.empty()) continue;
    if (header) {
      if (line != "step_ms,travel_m") throw std::runtime_error("device rhythm " + name + ": not a rhythm's header");
      header = false;
      continue;
    }
    const auto fields = splitFields(line, ',');
    const auto step = fields.size() == 2 ? scanInteger(fields[0]) : std::nullopt;
    const auto travel = fields.size() == 2 ? scanDecimal(fields[1]) : std::nullopt;
    if (!step || !travel || *step < 0 || *travel < 0) {
      throw std::runtime_error("device rhythm " + name + ": a bad line: " + std::string(line));
    }
    rhythm.steps.push_back({*step, *travel});
  }
  if (rhythm.steps.empty()) throw std::runtime_error("device rhythm " + name + ": no steps");
  return rhythm;
}

// The circuit driven on a real device's rhythm (see the header).
RealisticDrive rhythmDrive(const RealisticDriveOptions& o) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  // The caller's leading and trailing steps go round the record's own and count like them, in the
  // median speed too.
  std::vector<DeviceRhythmStep> steps = o.rhythmLeadingSteps;
  steps.insert(steps.end(), o.rhythm->steps.begin(), o.rhythm->steps.end());
  steps.insert(steps.end(), o.rhythmTrailingSteps.begin(), o.rhythmTrailingSteps.end());
  SeededNoise random(o.seed);
  RealisticDrive drive;
  const std::int64_t startMs =
      kLoggerFileStartUnixSeconds * 1000 + static_cast<std::int64_t>(std::llround(o.startAfterSeconds * 1000));
  // A car's pace: the record's moving steps scaled so their median speed is a racing car's, none past its top
  // speed; standing where the record stands.
  std::vector<double> movingSpeeds;
  for (const DeviceRhythmStep& step : steps) {
    if (step.travelMetres >= kStandingTravelMetres && step.stepMs > 0 && step.stepMs <= kSpeedStepMs) {
      movingSpeeds.push_back(step.travelMetres / static_cast<double>(step.stepMs) * 1000);
    }
  }
  // Puts the middle speed in its place without sorting the rest; of an even count it is the upper
  // of the two middle ones. With no moving step the call does nothing, and the scale below falls
  // back to 1.
  std::nth_element(movingSpeeds.begin(), movingSpeeds.begin() + static_cast<std::ptrdiff_t>(movingSpeeds.size() / 2),
                   movingSpeeds.end());
  const double scale =
      movingSpeeds.empty() || o.rhythmOwnTravel ? 1 : kMedianSpeedMps / movingSpeeds[movingSpeeds.size() / 2];
  // The metres the car moves in a step. Wander below a metre counts as standing even with the
  // record's own travel. With a median of 1.5 m/s the scale is 20: a one-second step of 3 m
  // becomes 60 m, while one of 4 m would become 80 m and is held to 70 m.
  const auto laidTravel = [&](std::size_t step) {
    if (steps[step].travelMetres < kStandingTravelMetres) return 0.0;
    if (o.rhythmOwnTravel) return steps[step].travelMetres;
    return std::min(steps[step].travelMetres * scale, kTopSpeedMps * static_cast<double>(steps[step].stepMs) / 1000);
  };
  // The speed of a fix: that of the steps into and out of it short enough to tell one.
  const auto speedKphAt = [&](std::size_t fix) {
    double sum = 0;
    int count = 0;
    // At the first fix, fix - 1 wraps round to the largest size_t, and at the last one fix equals
    // steps.size(); the bounds check skips both. Steps of 30 m and 45 m in a second each give 108
    // and 162 km/h, so the fix between them reads 135. A fix with no usable step on either side
    // reads 0.
    for (const std::size_t step : {fix - 1, fix}) {
      if (step >= steps.size() || steps[step].stepMs == 0 || steps[step].stepMs > kSpeedStepMs) continue;
      sum += laidTravel(step) / static_cast<double>(steps[step].stepMs) * 1000 * 3.6;
      ++count;
    }
    return count == 0 ? 0.0 : sum / count;
  };
  std::int64_t sinceStartMs = 0;
  double distance = 0;
  double noiseX = 0;
  double noiseY = 0;
  int recording = 0;
  int stretch = 0;
  // There is one fix more than there are steps: the first stands at the start, and each later one
  // ends a step.
  for (std::size_t fix = 0; fix <= steps.size(); ++fix) {
    std::int64_t stepMs = 0;
    if (fix > 0) {
      stepMs = steps[fix - 1].stepMs;
      sinceStartMs += stepMs;
      distance += laidTravel(fix - 1);
      if (stepMs >= kNewRecordingMs) ++recording;
      if (stepMs >= kNewStretchMs) ++stretch;
    }
    // Every fix draws its noise and jitter, left out or not, so a drive with a gap is alike on either side of it.
    const double rho = std::exp(-static_cast<double>(stepMs) / 1000 / o.noiseCorrelationSeconds);
    // rho is the share of the old error that survives the step, and kick adds back the variance
    // lost, so the spread settles at noiseMetres whatever the step length. A step as long as the
    // correlation time gives a rho of about 0.37 and a kick of 0.93 times noiseMetres. A step of 0
    // ms gives 1 and 0: a repeated instant keeps its error, and the first fix has none.
    const double kick = std::sqrt(1 - rho * rho) * o.noiseMetres;
    noiseX = rho * noiseX + kick * random.gaussian();
    noiseY = rho * noiseY + kick * random.gaussian();
    const double jitter = random.between(-static_cast<double>(o.jitterMs), static_cast<double>(o.jitterMs));
    // The time since the start is rounded to ten milliseconds, 1004 to 1000 and 1005 to 1010.
    // Rounding the running sum, not each step, keeps the rounding errors from adding up.
    const std::int64_t takenMs = startMs + 10 * ((sinceStartMs + 5) / 10);
    bool inGap = false;
    for (const RealisticGap& gap : o.extraGaps) {
      inGap = inGap || (takenMs - startMs >= gap.fromMs && takenMs - startMs < gap.toMs);
    }
    if (inGap) continue;
    RealisticFix out;
    out.takenMs = takenMs;
    // Jitter moves the stamp alone, in steps of ten milliseconds (27 becomes 30); takenMs stays
    // the true instant. Where steps are short, stamps can therefore tie or go backwards.
    out.stampMs = takenMs + (fix == 0 ? 0 : 10 * std::llround(jitter / 10));
    const SyntheticTrackPoint point = track.pointAt(distance);
    track.toLatLon(point.x + noiseX, point.y + noiseY, out.latitude, out.longitude);
    out.speedKph = speedKphAt(fix);
    // Lap 1 runs to the first crossing of the line, on the first lap's straight.
    const double line = SyntheticTrack::kStartFinishDistance;
    // Were the line at 100 m and the lap 3000 m long, 50 m would be lap 1, 100 m lap 2 and 3100 m
    // lap 3.
    out.lap = 1 + (distance < line ? 0 : 1 + static_cast<int>(std::floor((distance - line) / track.lengthMetres())));
    out.recording = recording;
    out.stretch = stretch;
    drive.fixes.push_back(out);
  }
  // A gap over the beginning moves the start to the first fix kept; with no fix left, the nominal
  // start stands.
  drive.startMs = drive.fixes.empty() ? startMs : drive.fixes.front().stampMs;
  return drive;
}

}  // namespace

const std::vector<DeviceRhythm>& deviceRhythms() {
  // The fixtures are read on the first call; if one throws, the next call tries again. The shapes
  // below keep pointers into this vector, so its elements must stay where they are. A rhythm's
  // place in the list also sets its seed, so reordering the names changes their drives.
  static const std::vector<DeviceRhythm> rhythms = [] {
    std::vector<DeviceRhythm> all;
    for (const char* name :
         {"cycling_computer_1s", "cycling_computer_1s_steady", "cycling_computer_1s_with_pauses", "handheld_2s_uneven",
          "running_watch_3s", "sport_watch_5s_uneven", "track_logger_1s_to_5s", "track_logger_1s_uneven",
          "track_logger_1s_with_gap", "track_logger_5s_days_apart"}) {
      all.push_back(rhythmOfFixture(name));
    }
    return all;
  }();
  return rhythms;
}

// Each stint is a synthetic session laid on from the distance and time reached so far. Its rows
// are thinned by the later rate, dropouts, standing still, sparseness and the caller's gaps, in
// that order, and each row left becomes a fix with its noise and stamp.
RealisticDrive generateRealisticDrive(const RealisticDriveOptions& o) {
  if (o.rhythm != nullptr) return rhythmDrive(o);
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
      // Replaces the start that the last stint's paused stop left behind: the break between
      // recordings counts from the last row that moved the noise on, whether or not that row was
      // kept.
      stintStartMs = lastNominalMs + static_cast<std::int64_t>(o.minutesBetweenRecordings * 60'000);
    }
    // Every recording sets off from distance zero again, while lapsBefore runs on, so lap numbers
    // continue from one recording to the next.
    double startDistance = 0;
    for (int stint = 0; stint < kStintsPerRecording; ++stint) {
      SyntheticSessionOptions options;
      options.rateHz = o.rateHz;
      options.laps = stint == 0 ? std::vector<SyntheticLapPlan>{{1.0}, {1.01}} : std::vector<SyntheticLapPlan>{{1.0}};
      options.startDistanceMetres = startDistance;
      // The stop with the logger running is recorded as the second stint's standing start, which
      // is why its length is set here and not as a pause between stints.
      options.standingStartSeconds = stint == 1 ? o.pitStopRunningSeconds : 6;
      options.inLapMetres = 350;
      options.standingEndSeconds = 2;
      options.accelerationMps2 = 6;
      options.brakingMps2 = o.brakingMps2;
      const SyntheticSession session = generateSyntheticSession(track, options);
      // The first two stints share a stretch because the logger runs on between them; the third
      // opens another. The first recording thus has stretches 0 and 1, the second 2 and 3.
      if (stint == 0 || stint == 2) ++stretch;

      std::vector<Dropout> dropouts;
      // Dropouts begin at least 5 seconds after the standing start and 15 before the stint's end.
      // As they last up to 3 seconds, they leave the stint's last 12 seconds alone.
      const double movingFromMs = options.standingStartSeconds * 1000 + 5'000;
      const double movingToMs = static_cast<double>(session.durationMs()) - 15'000;
      for (int d = 0; d < o.dropoutsPerStint; ++d) {
        const auto from = static_cast<std::int64_t>(random.between(movingFromMs, movingToMs));
        dropouts.push_back({from, from + static_cast<std::int64_t>(random.between(1'000, 3'000))});
      }
      for (int d = 0; d < o.longGapsPerStint; ++d) {
        // Starting 40 seconds earlier still leaves room for a long gap to end before those last 15
        // seconds. Its length is cut to whole seconds: a draw of 12.7 gives 12.
        const auto from = static_cast<std::int64_t>(random.between(movingFromMs, movingToMs - 40'000));
        dropouts.push_back({from, from + 1'000 * static_cast<std::int64_t>(random.between(5, 41))});
      }

      const auto crossings = session.startFinishCrossingsMs();
      const auto rows = session.rows();
      for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto row = (*rows)[i];
        const std::int64_t elapsedMs = row.elapsedMs();
        const std::int64_t nominalMs = stintStartMs + elapsedMs;
        // After the change just the rows on a whole multiple of the later step since the start
        // survive. Going from 20 Hz to 10 Hz at 200 seconds, the row at 200,050 ms goes and the
        // one at 200,100 ms stays. Skipped rows draw nothing.
        if (laterStepMs > 0 && nominalMs - drive.startMs >= o.rateChangesAfterSeconds * 1000 &&
            (nominalMs - drive.startMs) % laterStepMs != 0) {
          continue;  // between the fixes of the later rate
        }
        // The error wanders on over the time since the last fix taken, dropped or not.
        const double rho = std::exp(-static_cast<double>(nominalMs - lastNominalMs) / 1000 / o.noiseCorrelationSeconds);
        // The same wandering error as in rhythmDrive, carried across stints and recordings; after
        // a stop much longer than the correlation time it is drawn all but afresh.
        const double kick = std::sqrt(1 - rho * rho) * o.noiseMetres;
        noiseX = rho * noiseX + kick * random.gaussian();
        noiseY = rho * noiseY + kick * random.gaussian();
        lastNominalMs = nominalMs;
        const double jitter = random.between(-static_cast<double>(o.jitterMs), static_cast<double>(o.jitterMs));

        bool dropped = false;
        for (const Dropout& dropout : dropouts) dropped = dropped || (elapsedMs >= dropout.fromMs && elapsedMs < dropout.toMs);
        // A row without a speed counts as standing.
        if (o.rowsOnlyWhileMoving && row.speedKph().value_or(0) < 1) dropped = true;
        if (dropped) continue;
        if (o.sparseUpToSeconds > 0 && !drive.fixes.empty()) {
          if (nominalMs - lastKeptMs < nextGapMs) continue;
        }
        lastKeptMs = nominalMs;
        // With sparseUpToSeconds at 2, a draw of 0.4 lets the next row through after 1 second and
        // one of 0.6 after 2. The draw is made even when sparseness is off, and a row that one of
        // the caller's gaps then removes still counts as kept for the spacing.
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
        // For a nominal 1234 ms and a jitter of 14 ms, the three clocks stamp 1244 (just the
        // jitter is rounded), 1240 (the sum 1248 cut down) and 1010 (the second plus the rounded
        // jitter). The first fix gets no jitter.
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
        // A row at the very instant of a crossing already belongs to the new lap.
        for (const double crossing : crossings) fix.lap += crossing <= static_cast<double>(elapsedMs) ? 1 : 0;
        fix.recording = recording;
        fix.stretch = stretch;
        // At 10 Hz with 30 ms of jitter, neighbours 100 ms apart still keep 40 ms between their
        // stamps, so a tie or step back means the generator itself is wrong. At 25 Hz the same
        // jitter may reorder stamps, and nothing is checked.
        if (forwardOnly && !drive.fixes.empty() && fix.stampMs <= drive.fixes.back().stampMs) {
          throw std::logic_error("realistic drive: a stamp does not go forward");
        }
        drive.fixes.push_back(fix);
      }
      lapsBefore += static_cast<int>(crossings.size());
      // The next stint sets off where this one came to rest.
      startDistance += session.totalDistanceMetres();
      const std::int64_t endMs = stintStartMs + session.durationMs();
      // After a stop with the logger running the rows go on at the rate; after a paused one, later.
      stintStartMs = stint == 0 ? endMs + static_cast<std::int64_t>(std::llround(stepMs))
                                : endMs + static_cast<std::int64_t>(o.pitStopPausedSeconds * 1000);
    }
  }
  // Gaps and the rate change were measured from the nominal start, so the start may move to the
  // first stamp only after the loop.
  if (!drive.fixes.empty()) drive.startMs = drive.fixes.front().stampMs;
  return drive;
}

const std::vector<RealisticDeviceShape>& realisticDeviceShapes() {
  // Each shape has a seed of its own. The trailing true is the field that rhythmShapesOf fills
  // with ties: at 5 Hz, whole-second stamps without jitter come five to a stamp.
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

namespace {

// Each rhythm as a shape, clean and noisy, its names ending in `suffix`.
std::vector<RealisticDeviceShape> rhythmShapesOf(const char* suffix, bool ownTravel) {
  static std::deque<std::string> names;  // the shapes' names, kept in place for the life of the tests
  std::vector<RealisticDeviceShape> all;
  const auto& rhythms = deviceRhythms();
  for (std::size_t k = 0; k < rhythms.size(); ++k) {
    // A step of 0 ms puts two fixes on one stamp. Only the clean shape is given this flag.
    const bool ties = std::any_of(rhythms[k].steps.begin(), rhythms[k].steps.end(),
                                  [](const DeviceRhythmStep& step) { return step.stepMs == 0; });
    // The clean and noisy shapes of a rhythm share the seed, as do those with its own travel, so
    // they differ by their options alone.
    const std::uint64_t seed = 300 + k;
    // The shapes hold bare pointers to these characters. A deque leaves its elements in place when
    // it grows at the end; a vector would move them and leave pointers to short names dangling.
    const char* clean = names.emplace_back(rhythms[k].name + suffix).c_str();
    all.push_back({clean,
                   {.seed = seed, .recordings = 1, .noiseMetres = 0, .jitterMs = 0, .rhythm = &rhythms[k],
                    .rhythmOwnTravel = ownTravel},
                   ties});
    const char* noisy = names.emplace_back(rhythms[k].name + suffix + "_noisy").c_str();
    all.push_back({noisy,
                   {.seed = seed, .recordings = 1, .noiseMetres = 0.5, .jitterMs = 30, .rhythm = &rhythms[k],
                    .rhythmOwnTravel = ownTravel}});
  }
  return all;
}

}  // namespace

const std::vector<RealisticDeviceShape>& deviceRhythmShapes() {
  static const std::vector<RealisticDeviceShape> shapes = rhythmShapesOf("", false);
  return shapes;
}

const std::vector<RealisticDeviceShape>& deviceRhythmOwnTravelShapes() {
  static const std::vector<RealisticDeviceShape> shapes = rhythmShapesOf("_own_travel", true);
  return shapes;
}

session_import::ParsedImportSession plainSortAndMerge(const RealisticDrive& drive,
                                                      const std::vector<std::int64_t>& stampsMs, std::size_t rows) {
  // Stamps and fixes go together by index, so each stamp used needs its fix. The sort is stable
  // and a tie replaces the sample before it, so the last row of a tie wins: stamps 5000, 3000,
  // 5000 give samples at 0 and 2000 ms, the second from the third row. No rows give a session
  // without samples or start.
  std::vector<std::size_t> order(std::min(rows, stampsMs.size()));
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return stampsMs[a] < stampsMs[b]; });
  session_import::ParsedImportSession session;
  if (order.empty()) return session;
  const std::int64_t first = stampsMs[order.front()];
  std::vector<session_import::ParsedImportSample> samples;
  for (const std::size_t i : order) {
    const RealisticFix& fix = drive.fixes[i];
    session_import::ParsedImportSample sample;
    sample.elapsedMs = stampsMs[i] - first;
    sample.latitude = fix.latitude;
    sample.longitude = fix.longitude;
    sample.speedKph = fix.speedKph;
    if (!samples.empty() && samples.back().elapsedMs == sample.elapsedMs) {
      samples.back() = sample;
    } else {
      samples.push_back(sample);
    }
  }
  session.samples = session_import::ParsedImportSamples(samples);
  session.metadata.startedAt = DateTime::fromEpochMilliseconds(first, true);
  return session;
}

std::vector<LoggerFileRow> loggerRowsOf(const RealisticDrive& drive, const std::vector<std::int64_t>& stampsMs,
                                        std::size_t count) {
  std::vector<LoggerFileRow> rows;
  count = std::min(count, drive.fixes.size());
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const RealisticFix& fix = drive.fixes[i];
    // An empty list means the fixes' own stamps; a list shorter than the rows written throws
    // std::out_of_range.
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
  // The header is replaced only where the text begins with exactly the expected line, so any other
  // beginning is left as it is. The time is written in UTC, and it follows drive.startMs even when
  // the caller passed other stamps.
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
    // Grows both lists together, so a stretch number indexes its points and its recording alike.
    if (stretches.size() <= static_cast<std::size_t>(fix.stretch)) {
      stretches.resize(static_cast<std::size_t>(fix.stretch) + 1);
      recordingOf.resize(stretches.size());
    }
    stretches[static_cast<std::size_t>(fix.stretch)].push_back(i);
    recordingOf[static_cast<std::size_t>(fix.stretch)] = fix.recording;
  }
  std::vector<std::size_t> order;
  for (std::size_t s = 0; s < stretches.size(); ++s) order.push_back(s);
  // For two recordings of two stretches each, the reversed layout gives 3, 2, 1, 0. Newest first
  // gives 2, 3, 0, 1, as the stable sort keeps the stretches of one recording in order of time.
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
    // betweens holds the text between neighbouring groups, one entry fewer than groups. For the
    // order 2, 3, 0, 1 that is a new segment, a new track, a new segment. The reversed layout
    // keeps to one track even where the recording changes.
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
