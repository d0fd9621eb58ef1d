#include "core/features/session_import/domain/logger_clock_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/session_import/domain/import_conversions.h"
#include "tests/support/realistic_drive.h"
#include "tests/support/seeded_noise.h"

namespace quorvane::session_import {
namespace {

using Warnings = std::vector<ImportWarning>;

constexpr double kMetresPerDegree = 111'320.0;

// A drive as a logger saw it: each row's true instant and where the car was, north along a straight road (or,
// past a bend, east of it).
struct DrivenRow {
  std::int64_t trueMs;
  double northMetres;
  double eastMetres = 0;
  std::optional<double> speedKph = std::nullopt;  // the speed over ground the file gives, where it gives one
};

// Rows every `intervalMs` for `seconds` at `speed` m/s, from `startMs` and `startMetres`.
std::vector<DrivenRow> cruise(std::int64_t startMs, double startMetres, double seconds, std::int64_t intervalMs,
                              double speed) {
  std::vector<DrivenRow> rows;
  for (std::int64_t t = 0; t < static_cast<std::int64_t>(seconds * 1000); t += intervalMs) {
    rows.push_back({startMs + t, startMetres + speed * static_cast<double>(t) / 1000});
  }
  return rows;
}

// Drive pieces joined one after the other: each piece starts where and when the one before left off plus `gapMs`
// (rows not written), the car running on at `gapSpeed` through the gap.
struct Piece {
  double seconds;
  std::int64_t intervalMs;
  double speed;
  std::int64_t gapMsBefore = 0;
  double gapSpeed = 0;
};
std::vector<DrivenRow> drive(const std::vector<Piece>& pieces) {
  std::vector<DrivenRow> rows;
  for (const Piece& piece : pieces) {
    std::int64_t at = 0;
    double metres = 0;
    if (!rows.empty()) {
      const std::int64_t step = piece.gapMsBefore > 0 ? piece.gapMsBefore : piece.intervalMs;
      at = rows.back().trueMs + step;
      metres = rows.back().northMetres + piece.gapSpeed * static_cast<double>(step) / 1000 +
               (piece.gapMsBefore > 0 ? 0 : piece.speed * static_cast<double>(step) / 1000);
    }
    const auto more = cruise(at, metres, piece.seconds, piece.intervalMs, piece.speed);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  return rows;
}

// The road turned back from row `from` on: the car comes out of a hairpin `arcMetres` long (a half circle) that
// begins at the row before, and drives south from there.
std::vector<DrivenRow> turnedBackFrom(std::vector<DrivenRow> rows, std::size_t from, double arcMetres) {
  const double turnAt = rows[from - 1].northMetres;
  for (std::size_t i = from; i < rows.size(); ++i) {
    rows[i].northMetres = turnAt - (rows[i].northMetres - turnAt - arcMetres);
    rows[i].eastMetres = 2 * arcMetres / std::numbers::pi;
  }
  return rows;
}

// Seeded jitter of ±`ms` for row i.
std::int64_t jitterOf(std::size_t i, std::int64_t ms) {
  if (ms == 0) return 0;
  std::uint64_t x = (i + 77) * 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 31;
  return static_cast<std::int64_t>(x % static_cast<std::uint64_t>(2 * ms + 1)) - ms;
}

// The stamps of rows [from, to) moved by `byMs`, the others as they were.
auto moved(std::size_t from, std::size_t to, std::int64_t byMs) {
  return [=](std::size_t i, std::int64_t t) { return i >= from && i < to ? t + byMs : t; };
}
// Rows [from, to): the fault's stretch.
auto rowsOf(std::size_t from, std::size_t to) {
  return [=](std::size_t i) { return i >= from && i < to; };
}

struct Case {
  std::string name;
  std::vector<DrivenRow> rows;
  // The stamp the file gives row i, from its true instant.
  std::function<std::int64_t(std::size_t, std::int64_t)> stamp;
  Warnings warnings;                                              // the clock's warnings, all of them
  std::function<bool(std::size_t)> stretch = [](std::size_t) { return false; };  // rows of the fault
  std::int64_t slackMs = 0;  // how far a row of the fault's stretch may lie from its true instant
  bool lapsUntimed = false;  // whether the laps across the fault are not timed
  bool positions = true;
  std::function<void(std::size_t, double&)> moved = [](std::size_t, double&) {};  // a fix placed off the road
  // A fault the file's rhythm may hide: then it is not named (or the rows are said to be kept at their stamps).
  bool mayNameNothing = false;
  std::function<bool(std::size_t)> leftOut = [](std::size_t) { return false; };  // rows the rules leave out
  Warnings fileSays;  // what the file says without the fault (a gap of hours), after the fault's warnings
};

// Every row is kept (rows of one time merged); a row outside the fault's stretch lies at its own stamp (counted as the file's first row
// counts), a row of the stretch within the slack of its true instant, and the fault is named as the case says.
void expectEveryRowKept(const Case& c) {
  SCOPED_TRACE(c.name);
  ParsedImportSamples samples;
  const std::int64_t origin = c.stamp(0, c.rows.front().trueMs);
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    ParsedImportSample sample{.elapsedMs = c.stamp(i, c.rows[i].trueMs) - origin, .rpm = static_cast<int>(i)};
    if (c.positions) {
      double north = c.rows[i].northMetres;
      c.moved(i, north);
      sample.latitude = 47.0 + north / kMetresPerDegree;
      sample.longitude = 8.5 + c.rows[i].eastMetres / (kMetresPerDegree * std::cos(47.0 * std::numbers::pi / 180));
    }
    if (c.rows[i].speedKph) sample.speedKph = *c.rows[i].speedKph;
    samples.push_back(sample);
  }
  Warnings warnings;
  ImportClockFixes fixes;
  const ParsedImportSamples result = finalizeSampleColumns(samples, &warnings, ImportRowOrder::asRecorded, &fixes);
  // Rows of one stamp are merged into one, as every parser's finishing merges them.
  std::int64_t merged = 0;
  std::erase_if(warnings, [&](const ImportWarning& w) {
    if (w.kind != ImportWarningKind::overlappingSamplesMerged) return false;
    merged = w.count.value_or(0);
    return true;
  });
  // Where the stamps do not prove the fault, it is not named, or the rows are said to be kept at their stamps.
  const auto said = [&](Warnings fault) {
    fault.insert(fault.end(), c.fileSays.begin(), c.fileSays.end());
    return fault;
  };
  const bool unproven =
      c.mayNameNothing && (warnings == said({}) ||
                           warnings == said({{ImportWarningKind::fixesInterleaved, std::nullopt, std::nullopt}}) ||
                           warnings == said({{ImportWarningKind::clockAheadOrBack, std::nullopt, std::nullopt}}));
  if (!unproven) EXPECT_EQ(warnings, said(c.warnings));
  std::size_t leftOut = 0;
  for (std::size_t i = 0; i < c.rows.size(); ++i) leftOut += c.leftOut(i) ? 1 : 0;
  ASSERT_EQ(result.size() + static_cast<std::size_t>(merged) + leftOut, c.rows.size());
  std::size_t misplaced = 0;
  for (std::size_t k = 0; k < result.size(); ++k) {
    const auto row = static_cast<std::size_t>(*result[k].rpm);
    EXPECT_FALSE(c.leftOut(row)) << "row " << row << " kept";
    const std::int64_t at = result.elapsedMs()[k] + fixes.startShiftMs;
    if (c.stretch(row)) {
      if (std::abs(at + origin - c.rows[row].trueMs) > c.slackMs && misplaced++ < 3) {
        ADD_FAILURE() << "row " << row << " of the fault at " << at + origin << " ms, driven at " << c.rows[row].trueMs;
      }
    } else if (at + origin != c.stamp(row, c.rows[row].trueMs)) {
      if (misplaced++ < 3) {
        ADD_FAILURE() << "row " << row << " at " << at + origin << " ms, stamped " << c.stamp(row, c.rows[row].trueMs);
      }
    }
  }
  EXPECT_EQ(misplaced, 0u);
  if (!unproven) EXPECT_EQ(!fixes.untimedStepsMs.empty(), c.lapsUntimed);
}

// A real device's record as its rhythm (realistic_drive.h's deviceRhythms()): each step's time and travel, laid
// along a straight road.
std::vector<DrivenRow> rhythmOf(const std::string& name) {
  const auto& rhythms = quorvane::testing::deviceRhythms();
  const auto rhythm = std::find_if(rhythms.begin(), rhythms.end(), [&](const auto& r) { return r.name == name; });
  if (rhythm == rhythms.end()) throw std::runtime_error("no device rhythm " + name);
  std::vector<DrivenRow> rows{{0, 0}};
  for (const auto& step : rhythm->steps) {
    rows.push_back({rows.back().trueMs + step.stepMs, rows.back().northMetres + step.travelMetres});
  }
  return rows;
}

// What a record says of itself as it was recorded (a gap between two recordings, as it is), rows of one time
// merged aside.
Warnings whatTheRecordSays(const std::vector<DrivenRow>& rows) {
  ParsedImportSamples clean;
  for (const DrivenRow& row : rows) {
    ParsedImportSample sample{.elapsedMs = row.trueMs};
    sample.latitude = 47.0 + row.northMetres / kMetresPerDegree;
    sample.longitude = 8.5;
    clean.push_back(sample);
  }
  Warnings fileSays;
  finalizeSampleColumns(clean, &fileSays, ImportRowOrder::asRecorded);
  std::erase_if(fileSays, [](const ImportWarning& w) { return w.kind == ImportWarningKind::overlappingSamplesMerged; });
  return fileSays;
}

// A shape of realistic_drive.h (by name) as the fault table lays it on the circuit: its positions, and the speeds
// the file gives.
std::vector<DrivenRow> circuitDriveOf(const std::string& shapeName) {
  const auto& shapes = quorvane::testing::deviceRhythmOwnTravelShapes();
  const auto shape = std::find_if(shapes.begin(), shapes.end(), [&](const auto& s) { return s.name == shapeName; });
  if (shape == shapes.end()) throw std::runtime_error("no device shape " + shapeName);
  std::vector<DrivenRow> rows;
  for (const auto& fix : quorvane::testing::generateRealisticDrive(shape->options).fixes) {
    rows.push_back({fix.takenMs, (fix.latitude - 47.0) * kMetresPerDegree,
                    (fix.longitude - 8.5) * kMetresPerDegree * std::cos(47.0 * std::numbers::pi / 180), fix.speedKph});
  }
  return rows;
}

constexpr std::int64_t kYearMs = 365LL * 86'400'000;

// Runs stamped ahead or back, of any length, are kept: timed on from the row before them, each step among them
// keeping its length, the fault named once and the laps across it not timed.
TEST(LoggerClockWalkTest, RunsOffTheClockKeepEveryRow) {
  const auto tenHz = drive({{400, 100, 30}});
  const auto ahead = [](std::size_t from, std::size_t length, std::int64_t byMs) {
    return [=](std::size_t i, std::int64_t t) { return i >= from && i < from + length ? t + byMs : t; };
  };
  const auto within = [](std::size_t from, std::size_t length) {
    return [=](std::size_t i) { return i >= from && i < from + length; };
  };
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const Warnings ranAhead{{ImportWarningKind::clockRanAhead, 1, std::nullopt}};
  // A cycling computer at 1 Hz: steps of 1 and 2 s, a gap of 20 s not recorded while riding on.
  const auto cycling = drive({{300, 1'000, 8}, {40, 2'000, 8}, {300, 1'000, 8, 20'000, 8}});
  // 10 Hz at 30 m/s, a dropout of 2 s at 100 s with the car driving on.
  const auto dropout = drive({{100, 100, 30}, {200, 100, 30, 2'000, 30}});
  std::vector<Case> cases{
      {"one row 3 s ahead", tenHz, ahead(2'000, 1, 3'000), ranAhead, within(2'000, 1), 0, true},
      {"51 rows 20 s ahead", tenHz, ahead(2'000, 51, 20'000), ranAhead, within(2'000, 51), 0, true},
      {"51 rows 20 s ahead without positions", tenHz, ahead(2'000, 51, 20'000), ranAhead, within(2'000, 51), 0,
       true, false},
      {"500 rows an hour ahead", tenHz, ahead(1'000, 500, 3'600'000), ranAhead, within(1'000, 500), 0, true},
      {"two rows a year ahead", tenHz, ahead(2'000, 2, kYearMs), ranAhead, within(2'000, 2), 0, true},
      {"3 rows 30 s back", tenHz, ahead(2'000, 3, -30'000), steppedBack, within(2'000, 3), 0, true},
      {"3 rows 30 s back without positions", tenHz, ahead(2'000, 3, -30'000), steppedBack, within(2'000, 3), 0, true,
       false},
      {"a cycling computer's row 8 s ahead", cycling, ahead(150, 1, 8'000), ranAhead, within(150, 1), 0, true},
      {"a cycling computer's 51 rows 20 s ahead, the gap among them", cycling, ahead(320, 51, 20'000), ranAhead,
       within(320, 51), 0, true},
      {"30 s stamped 8 s back, a dropout driven through among them", dropout, ahead(800, 300, -8'000), steppedBack,
       within(800, 300), 0, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A pause or a dropout is never one end of a run whose other end is an unrelated step back: the step back is
// the clock set back, named once, and every row on either side of it keeps its place.
TEST(LoggerClockWalkTest, APauseIsNeverPairedWithAnotherStep) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  // 10 Hz at 30 m/s, a dropout of 2 s at 100 s (the car driving on), the clock 8 s back at 250 s.
  const auto dropout = drive({{100, 100, 30}, {300, 100, 30, 2'000, 30}});
  const std::size_t stepRow = 1'000 + 1'500;
  const auto backAt = [](std::size_t row, std::int64_t byMs) {
    return [=](std::size_t i, std::int64_t t) { return i >= row ? t - byMs : t; };
  };
  // Timed on from the row before the step: every later row at its true instant.
  const auto from = [](std::size_t row) { return [=](std::size_t i) { return i >= row; }; };
  // A logger paused for 30 s while the car stood, then 40 s back.
  const auto paused = drive({{100, 100, 30}, {200, 100, 30, 30'000, 0}});
  // A logger paused for 30 s while the car drove round a hairpin, then 10 s back 15 s later: the straight line
  // across the pause is about what the car covers in the pause less the step back, yet the pause is no gap
  // before rows stamped ahead.
  const auto hairpin = turnedBackFrom(drive({{100, 100, 30}, {200, 100, 30, 30'000, 30}}), 1'000, 900);
  // The other order: 8 s back at 100 s, then the dropout.
  const auto late = drive({{250, 100, 30}, {100, 100, 30, 2'000, 30}});
  // 20 Hz, then 10 Hz, 8 s back in the second half.
  const auto rates = drive({{100, 50, 30}, {200, 100, 30}});
  const std::vector<Case> cases{
      {"a dropout, then 8 s back", dropout, backAt(stepRow, 8'000), steppedBack, from(stepRow), 0, true},
      {"a dropout, then 8 s back, without positions", dropout, backAt(stepRow, 8'000), steppedBack, from(stepRow), 0,
       false, false},
      {"paused 30 s, then 40 s back", paused, backAt(2'000, 40'000), steppedBack, from(2'000), 0, true},
      {"paused 30 s round a hairpin, then 10 s back", hairpin, backAt(1'150, 10'000), steppedBack, from(1'150), 0, true},
      {"8 s back, then a dropout", late, backAt(1'000, 8'000), steppedBack, from(1'000), 0, true},
      {"20 Hz then 10 Hz, 8 s back", rates, backAt(2'000 + 1'000, 8'000), steppedBack, from(3'000), 0, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// Repeated and jittered stamps are ties and rows out of order, sorted in: nothing named, no row moved; a row
// 0.4 s off mid-lap is sorted in the same way whichever way it is off.
TEST(LoggerClockWalkTest, TiesAndNearTiesAreNoSteps) {
  // A receiver writing two fixes a second, both stamped with the whole second, carrying ±30 ms of jitter.
  const auto twoHz = drive({{600, 500, 30}});
  const auto wholeSeconds = [](std::int64_t jitterMs) {
    return [=](std::size_t i, std::int64_t t) { return t / 1'000 * 1'000 + jitterOf(i, jitterMs); };
  };
  const auto tenHz = drive({{300, 100, 30}});
  const auto off = [](std::size_t row, std::int64_t byMs) {
    return [=](std::size_t i, std::int64_t t) { return i == row ? t + byMs : t; };
  };
  // 25 Hz stamped to the centisecond with ±30 ms of jitter (three quarters of the interval).
  const auto vbox = drive({{200, 40, 30}});
  const auto centiseconds = [](std::size_t i, std::int64_t t) { return (t + jitterOf(i, 30)) / 10 * 10; };
  const std::vector<Case> cases{
      {"whole seconds repeated", twoHz, wholeSeconds(0), {}},
      {"whole seconds repeated, jittered", twoHz, wholeSeconds(30), {}},
      {"one row 0.4 s back", tenHz, off(1'500, -400), {}},
      {"one row 0.4 s ahead", tenHz, off(1'500, 400), {}},
      {"25 Hz jittered by three quarters of a row", vbox, centiseconds, {}},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A fault in a file at 25 Hz whose stamps jitter by three quarters of the interval is read like any other: every
// row kept, the fault named once.
TEST(LoggerClockWalkTest, AFaultAmongJitteredStampsKeepsEveryRow) {
  const auto vbox = drive({{200, 40, 30}});
  const auto jittered = [](std::size_t i, std::int64_t t) { return (t + jitterOf(i, 30)) / 10 * 10; };
  const std::vector<Case> cases{
      {"8 s back for good", vbox,
       [=](std::size_t i, std::int64_t t) { return jittered(i, t) - (i >= 2'500 ? 8'000 : 0); },
       {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 2'500; }, 80, true},
      {"51 rows 20 s ahead", vbox,
       [=](std::size_t i, std::int64_t t) { return jittered(i, t) + (i >= 2'500 && i < 2'551 ? 20'000 : 0); },
       {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
       [](std::size_t i) { return i >= 2'500 && i < 2'551; }, 80, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A logger that writes no rows while the car stands: braking hard into the box, 30 s standing, pulling away,
// its fixes wandering by up to 3 m. The step is a pause, not the clock set ahead: braking into the box and pulling
// away average more than walking pace over the second beside the step, yet the car stood at both its rows. The
// clock set ahead while driving still is.
TEST(LoggerClockWalkTest, APitStopOfALoggerThatStopsWritingIsAPause) {
  struct Stop {
    double brakingMps2;
    double pullingAwayMps2;
    std::int64_t intervalMs;
    double noiseMetres;
    std::uint64_t seed;
  };
  // At 10 Hz and 1 Hz, and with the fixes off by 2 m (seeds whose noise makes the second beside the step look
  // driven).
  const std::vector<Stop> stops{{8, 4, 100, 0, 0},  {10, 8, 100, 0, 0},  {10, 8, 100, 2, 35}, {10, 8, 100, 2, 45},
                                {10, 8, 1'000, 0, 0}, {10, 8, 1'000, 2, 61}, {10, 8, 1'000, 2, 68}};
  for (const Stop& stop : stops) {
    const std::int64_t step = stop.intervalMs;
    const double seconds = static_cast<double>(step) / 1000;
    std::vector<DrivenRow> rows = cruise(0, 0, 60, step, 30);
    // Braking from 30 m/s to standing, a row every interval while moving (faster than 0.3 m/s).
    std::int64_t at = rows.back().trueMs;
    double metres = rows.back().northMetres + 30 * seconds;
    for (double speed = 30 - stop.brakingMps2 * seconds; speed > 0.3; speed -= stop.brakingMps2 * seconds) {
      at += step;
      rows.push_back({at, metres});
      metres += speed * seconds;
    }
    // 30 s standing with no rows, then pulling away up to 30 m/s.
    at += 30'000;
    for (double speed = 0.3; speed < 30; speed += stop.pullingAwayMps2 * seconds) {
      rows.push_back({at, metres});
      at += step;
      metres += speed * seconds;
    }
    const auto more = cruise(at, metres, 60, step, 30);
    rows.insert(rows.end(), more.begin(), more.end());
    quorvane::testing::SeededNoise noise(stop.seed);
    for (DrivenRow& row : rows) {
      row.northMetres += stop.noiseMetres * noise.gaussian();
      row.eastMetres += stop.noiseMetres * noise.gaussian();
    }
    const std::string name = "braking at " + std::to_string(static_cast<int>(stop.brakingMps2)) + " m/s², pulling away at " +
                             std::to_string(static_cast<int>(stop.pullingAwayMps2)) + ", a row every " + std::to_string(step) +
                             " ms, fixes off by " + std::to_string(static_cast<int>(stop.noiseMetres)) + " m, seed " +
                             std::to_string(stop.seed);
    const auto truthful = [](std::size_t, std::int64_t t) { return t; };
    expectEveryRowKept({"into the box and out, " + name, rows, truthful, {}});
    const std::size_t row = 30'000 / static_cast<std::size_t>(step);
    expectEveryRowKept({"set ahead 31 s while driving, " + name, rows,
                        [=](std::size_t i, std::int64_t t) { return i >= row ? t + 31'000 : t; },
                        {{ImportWarningKind::clockSetAhead, 31, std::nullopt}}, [](std::size_t) { return false; }, 0,
                        true});
  }
}

// A GPS logger at 1 Hz whose car crawls at walking pace, stands three minutes with the logger asleep (20 m of
// travel over a step of 183 s) and crawls on, its fixes off by 3 to 5 m: a pause, read as recorded. The noise
// makes a second of its fixes look driven; three seconds do not.
TEST(LoggerClockWalkTest, AStandAtWalkingPaceIsAPause) {
  for (const auto& [noiseMetres, seed] : {std::pair{3.0, 50}, std::pair{5.0, 6}, std::pair{5.0, 172}}) {
    std::vector<DrivenRow> rows;
    std::int64_t at = 0;
    double metres = 0;
    const auto rowsAt = [&](int count, double speed) {
      for (int k = 0; k < count; ++k, at += 1'000, metres += speed) rows.push_back({at, metres});
    };
    rowsAt(300, 20);
    for (double speed = 18; speed > 1.4; speed -= 4) rowsAt(1, speed);
    rowsAt(20, 1.4);
    at += 182'000;
    metres += 20;
    rowsAt(20, 1.4);
    for (double speed = 1.4; speed < 20; speed += 4) rowsAt(1, speed);
    rowsAt(300, 20);
    quorvane::testing::SeededNoise noise(static_cast<std::uint64_t>(seed));
    for (DrivenRow& row : rows) {
      row.northMetres += noiseMetres * noise.gaussian();
      row.eastMetres += noiseMetres * noise.gaussian();
    }
    expectEveryRowKept({"fixes off by " + std::to_string(static_cast<int>(noiseMetres)) + " m, seed " + std::to_string(seed),
                        rows, [](std::size_t, std::int64_t t) { return t; }, {}});
  }
}

// The edges of a file and of a mend: a second row stamped far back, and a lone fix far off the road written a
// moment late after the clock was set back.
TEST(LoggerClockWalkTest, EdgesKeepTheirRowsAndTheMend) {
  const auto tenHz = drive({{300, 100, 30}});
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  expectEveryRowKept({"the second row 20 s back", tenHz,
                      [](std::size_t i, std::int64_t t) { return i == 1 ? t - 20'000 : t; }, steppedBack,
                      [](std::size_t i) { return i == 1; }, 0, true});
  // A first row stamped a year ahead of the second is a damaged stamp, left out, even where its fix lies 50 m
  // from the second's (a jump no row's travel covers): kept, it would make the session a year long.
  Case yearAhead{"the first row a year ahead, 50 m off the second", tenHz,
                 [](std::size_t i, std::int64_t t) { return i == 0 ? t + kYearMs : t; },
                 {{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}}};
  yearAhead.moved = [](std::size_t i, double& north) {
    if (i == 0) north -= 50;
  };
  yearAhead.leftOut = [](std::size_t i) { return i == 0; };
  expectEveryRowKept(yearAhead);
  // 8 s back for good at row 1,000, then row 2,000 placed 500 m off and stamped 0.5 s back: the rows after it keep
  // the mend, and that fix is sorted in where its stamp puts it.
  expectEveryRowKept({"a fix 500 m off, 0.5 s back, after a mend", tenHz,
                      [](std::size_t i, std::int64_t t) { return t - (i >= 1'000 ? 8'000 : 0) - (i == 2'000 ? 500 : 0); },
                      steppedBack, [](std::size_t i) { return i >= 1'000; }, 600, true, true,
                      [](std::size_t i, double& north) {
                        if (i == 2'000) north += 500;
                      }});
  // The same at 5 Hz stamped with the whole second: the stray fix is the second of its second's five rows, and the
  // rows after it come back to the clock at that second's stamp, no step ahead of a row.
  const auto fiveHz = drive({{300, 200, 30}});
  expectEveryRowKept({"a fix 500 m off, 0.5 s back, after a mend, in whole seconds", fiveHz,
                      [](std::size_t i, std::int64_t t) {
                        return t / 1'000 * 1'000 - (i >= 700 ? 8'000 : 0) - (i == 1'201 ? 500 : 0);
                      },
                      steppedBack, [](std::size_t i) { return i >= 700; }, 1'000, true, true,
                      [](std::size_t i, double& north) {
                        if (i == 1'201) north += 500;
                      }});
}

// On the rhythm of a real device's record (steps that vary from 1 to 9 s and more, pauses, standing), one fault
// moves no row but its own: an ordinary long step of the record is no start of a run stamped ahead, a run ends
// only at the step that undoes the one into it, and where the stamps do not tell which rows were stamped off,
// the rows stay at their own stamps, as the sort and merge reads them. A last row an hour ahead of the row before
// while the car stands is left out, as a first row is.
TEST(LoggerClockWalkTest, OnARealDevicesRhythmAFaultMovesNoRowButItsOwn) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const Warnings ranAhead{{ImportWarningKind::clockRanAhead, 1, std::nullopt}};
  for (const char* name :
       {"cycling_computer_1s", "cycling_computer_1s_with_pauses", "sport_watch_5s_uneven", "track_logger_5s_days_apart"}) {
    const auto rows = rhythmOf(name);
    const std::size_t F = rows.size() / 2;
    std::size_t rightAgain = F;  // 30 s on
    while (rightAgain < rows.size() && rows[rightAgain].trueMs < rows[F].trueMs + 30'000) ++rightAgain;
    const std::size_t last = rows.size() - 1;
    std::vector<Case> cases{
        {"one row 3 s ahead", rows, moved(F, F + 1, 3'000), ranAhead, rowsOf(F, F + 1), 3'000, true},
        {"51 rows 20 s ahead", rows, moved(F, F + 51, 20'000), ranAhead, rowsOf(F, F + 51), 20'000, true},
        {"8 s back put right 30 s later", rows, moved(F, rightAgain, -8'000), steppedBack, rowsOf(F, rightAgain),
         8'000, true},
        {"8 s back for good", rows, moved(F, rows.size(), -8'000), steppedBack, rowsOf(F, rows.size()), 8'000, true},
    };
    // A rhythm whose last step is the car standing: its last row stamped an hour ahead is left out.
    if (rows[last].northMetres - rows[last - 1].northMetres < 1) {
      Case lastRow{"the last row an hour ahead", rows, moved(last, last + 1, 3'600'000),
                   {{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}}};
      lastRow.leftOut = [=](std::size_t i) { return i == last; };
      cases.push_back(lastRow);
    }
    const Warnings fileSays = whatTheRecordSays(rows);
    for (Case& c : cases) {
      c.name = std::string(name) + ": " + c.name;
      c.mayNameNothing = c.slackMs > 0;
      c.fileSays = fileSays;
      expectEveryRowKept(c);
    }
  }
}

// A step of the record's own that the car drove through at about the speeds beside it is no end of a shift: a
// track logger's 1 s record at its own travel (a 34 s step of 366 m at row 21, the car at 11–21 m/s beside it),
// the clock set back 8 s at its middle row, for good or put right 30 s later. The step back pairs with nothing
// before it: the rows before it stay at their stamps, and it and the rows after it are timed on (to the put-right).
TEST(LoggerClockWalkTest, AStepBackPairsWithNoLongStepOfTheRecordDrivenThroughAtTheSpeedsBesideIt) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const auto rows = rhythmOf("track_logger_1s_with_gap");
  ASSERT_GT(rows[21].trueMs - rows[20].trueMs, 30'000);
  const std::size_t F = rows.size() / 2;
  std::size_t rightAgain = F;
  while (rows[rightAgain].trueMs < rows[F].trueMs + 30'000) ++rightAgain;
  const Warnings fileSays = whatTheRecordSays(rows);
  for (Case c : {Case{"8 s back for good", rows, moved(F, rows.size(), -8'000), steppedBack, rowsOf(F, rows.size()),
                      1'000, true},
                 Case{"8 s back put right 30 s later", rows, moved(F, rightAgain, -8'000), steppedBack,
                      rowsOf(F, rightAgain), 1'000, true}}) {
    c.fileSays = fileSays;
    expectEveryRowKept(c);
  }
}

// A stand of the record's own is no end of a shift where only a hidden dropout would make the step back undo it: a
// cycling computer's steady 1 s record at its own travel (13 s standing at row 315, the car at walking pace),
// the clock set back 8 s for good at row 860 while the car rolls at walking pace. Read as rows stamped ahead from
// the stand, the two steps would be 4 s apart, which only a dropout hidden at the step back makes up: the rows
// before the step back stay at their stamps, and it and the rows after it are timed on.
TEST(LoggerClockWalkTest, AStepBackPairsWithNoStandOfTheRecordItUndoesOnlyAcrossAHiddenDropout) {
  const auto rows = circuitDriveOf("cycling_computer_1s_steady_own_travel");
  ASSERT_EQ(rows[315].trueMs - rows[314].trueMs, 13'000);
  constexpr std::size_t F = 860;
  Case c{"8 s back for good", rows, [](std::size_t i, std::int64_t t) { return i >= F ? t - 8'000 : t; },
         {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= F; }, 1'000, true};
  c.fileSays = whatTheRecordSays(rows);
  expectEveryRowKept(c);
}

// A lone row stamped ahead at a crawl is the one off, not the clock set back after it, where the rows after it go
// on from the row before it at the rhythm there: a track logger's 1 s record at its own travel (barely moving, steps
// of 2–43 s among its 1 s ones), row 46 stamped 3 s ahead. Read as the clock set back at row 47, the step back would
// undo the lone row's excess exactly and every row after it would move 3 s; the lone row is placed between the
// rows either side, named once, the laps across it not timed, and every other row stays at its stamp.
TEST(LoggerClockWalkTest, ALoneRowAheadAtACrawlIsPlacedBetweenTheRowsOnOneClockBesideIt) {
  const auto rows = circuitDriveOf("track_logger_1s_uneven_own_travel");
  constexpr std::size_t F = 46;
  ASSERT_EQ(rows[F].trueMs - rows[F - 1].trueMs, 1'000);
  ASSERT_EQ(rows[F + 1].trueMs - rows[F].trueMs, 1'000);
  Case c{"one row 3 s ahead", rows, [](std::size_t i, std::int64_t t) { return i == F ? t + 3'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}}, [](std::size_t i) { return i == F; }, 20, true};
  c.fileSays = whatTheRecordSays(rows);
  expectEveryRowKept(c);
}

// A real first row written standing long before the second, or a real last row long after a stop, is kept where
// the record holds a stand as slow and as long of its own and writes its rows only while moving beside the edge: a
// handheld's 1–8 s record (a 21 s step creeping 2.4 m among them), its first row written 20.7 s before the second
// (1.6 m apart), or its last row 24.5 s after the row before (1.2 m on). Nothing is named and every row stays at
// its stamp.
TEST(LoggerClockWalkTest, AFirstOrLastRowAsSlowAsTheRecordsOwnStandsIsKept) {
  const auto record = rhythmOf("handheld_2s_uneven");
  std::vector<DrivenRow> firstStanding{{0, 0}};
  for (const DrivenRow& row : record) firstStanding.push_back({row.trueMs + 20'700, row.northMetres + 1.6});
  std::vector<DrivenRow> lastAfterAStop = record;
  lastAfterAStop.push_back({record.back().trueMs + 24'500, record.back().northMetres + 1.2});
  const auto asStamped = [](std::size_t, std::int64_t t) { return t; };
  for (Case c : {Case{"the first row 20.7 s before the second", firstStanding, asStamped, {}},
                 Case{"the last row 24.5 s after the one before", lastAfterAStop, asStamped, {}}}) {
    c.fileSays = whatTheRecordSays(record);
    expectEveryRowKept(c);
  }
}

// A step ahead that the file's travel proves no end of a shift is none: a track logger's record of 1 s fixes and
// steps of 1–43 s at walking pace (its own travel, about a metre a step), the clock set back 8 s at row 50 and put
// right 30 s later at row 58, where a 1 s step becomes 9 s. The step back is proven (the time goes back); the
// put-right is a step the car crawled through with room to stand within it, which the record's own 8 s stands
// explain as well. The file cannot tell a clock put right there from one set back for good and a stand, so the
// rows stay at their stamps (as the plain reading has them), the laps across both steps untimed, rather than the
// rows after the put-right (35 of them) stored 8 s late. So too with its stamps jittered by ±30 ms. Set back 8 s
// for good, with no such step ahead after it, the rows are timed on to the file's end.
TEST(LoggerClockWalkTest, ASetBackUndoneOnlyAtAStepTheCarCrawledThroughKeepsItsRowsAtTheirStamps) {
  const auto rows = rhythmOf("track_logger_1s_uneven");
  const std::size_t setBackAt = 50;
  std::size_t rightAgain = setBackAt;
  while (rows[rightAgain].trueMs < rows[setBackAt].trueMs + 30'000) ++rightAgain;
  ASSERT_EQ(rightAgain, 58u);
  ASSERT_EQ(rows[rightAgain].trueMs - rows[rightAgain - 1].trueMs, 1'000);
  const auto jittered = [=](std::size_t i, std::int64_t t) { return moved(setBackAt, rightAgain, -8'000)(i, t) + jitterOf(i, 30); };
  const Warnings fileSays = whatTheRecordSays(rows);
  const Warnings keptAtStamps{{ImportWarningKind::fixesInterleaved, std::nullopt, std::nullopt}};
  for (Case c : {Case{"8 s back, put right 30 s later at a 1 s step crawled through", rows,
                      moved(setBackAt, rightAgain, -8'000), keptAtStamps, rowsOf(setBackAt, rightAgain), 8'000, true},
                 Case{"8 s back, put right 30 s later at a 1 s step crawled through, stamps ±30 ms", rows, jittered,
                      keptAtStamps, rowsOf(setBackAt, rightAgain), 8'030, true},
                 Case{"8 s back for good", rows, moved(setBackAt, rows.size(), -8'000),
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, rowsOf(setBackAt, rows.size()), 1'000,
                      true}}) {
    c.fileSays = fileSays;
    expectEveryRowKept(c);
  }
}

// A set-back put right where a short dropout ends, on a steady record slow enough that the travel times neither
// end: a cycling computer's 1 s fixes at about 3 m/s (its own travel), the clock set back 8 s at row 860 and put
// right 30 rows later, the two rows before the put-right lost. The step ahead there (11 s, 8 m) undoes the set-back
// but for the dropout, and its travel takes about the 3 s that leaves at the pace beside it; a stand of the
// record's own as long would read alike. The rows from the step ahead on stay at their stamps, the laps across both
// steps untimed, rather than every row after the put-right (over 200 of them) stored 8 s early; the rows between
// lie 8 s early either way, so they are timed on. Set back for good, the rows are still timed on to the file's end,
// through the record's own 13 s stand at row 1,094 (no travel: no dropout a put-right hides).
TEST(LoggerClockWalkTest, ASetBackPutRightWhereADropoutEndsTheTravelDoesNotTimeTimesOnOnlyTheRowsBetween) {
  auto rows = rhythmOf("cycling_computer_1s_steady");
  const std::size_t setBackAt = 860;
  const std::size_t rightAgain = 890;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(rightAgain - 2), rows.begin() + static_cast<std::ptrdiff_t>(rightAgain));
  ASSERT_EQ(rows[rightAgain - 2].trueMs - rows[rightAgain - 3].trueMs, 3'000);
  const auto jittered = [=](std::size_t i, std::int64_t t) {
    return moved(setBackAt, rightAgain - 2, -8'000)(i, t) + jitterOf(i, 30);
  };
  const Warnings fileSays = whatTheRecordSays(rows);
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  for (Case c : {Case{"8 s back, put right 30 s later where a 2 s dropout ends", rows,
                      moved(setBackAt, rightAgain - 2, -8'000), steppedBack, rowsOf(setBackAt, rightAgain - 2), 1'000,
                      true},
                 Case{"8 s back, put right 30 s later where a 2 s dropout ends, stamps ±30 ms", rows, jittered,
                      steppedBack, rowsOf(setBackAt, rightAgain - 2), 1'030, true},
                 Case{"8 s back for good", rows, moved(setBackAt, rows.size(), -8'000),
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, rowsOf(setBackAt, rows.size()), 1'000,
                      true}}) {
    c.fileSays = fileSays;
    expectEveryRowKept(c);
  }
}

// The rows between a set-back and a step ahead that undoes it lie the set-back early in every reading the file
// allows, whether the clock was put right at the step ahead or set back for good with a stand there: a track
// logger's 1 s and 5 s stretches at its own travel (about 2 m/s), the clock set back 8 s at row 534 (a 2 s step of
// 5 m, now 6 s back) and put right 30 s later, at a 1 s step (now 9 s) or where a 2 s dropout ends (a 3 s step of
// 7 m, now 11 s). At walking pace the travel proves neither end of the step ahead, so the rows from it on stay at
// their stamps, as the plain reading has them, and the laps across both steps are untimed; but the rows between
// are timed on, rather than left 8 s early.
TEST(LoggerClockWalkTest, TheRowsBetweenASetBackAndAStepAheadThatUndoesItAreTimedOnWhereverTheClockWasPutRight) {
  const auto rows = rhythmOf("track_logger_1s_to_5s");
  const std::size_t setBackAt = 534;
  const std::size_t rightAgain = 552;
  ASSERT_EQ(rows[setBackAt].trueMs - rows[setBackAt - 1].trueMs, 2'000);
  ASSERT_EQ(rows[rightAgain].trueMs - rows[setBackAt].trueMs, 30'000);
  auto dropped = rows;
  dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(rightAgain),
                dropped.begin() + static_cast<std::ptrdiff_t>(rightAgain + 2));
  ASSERT_EQ(dropped[rightAgain].trueMs - dropped[rightAgain - 1].trueMs, 3'000);
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  for (Case c : {Case{"8 s back, put right 30 s later at a 1 s step", rows, moved(setBackAt, rightAgain, -8'000),
                      steppedBack, rowsOf(setBackAt, rightAgain), 1'000, true},
                 Case{"8 s back, put right 30 s later where a 2 s dropout ends", dropped,
                      moved(setBackAt, rightAgain, -8'000), steppedBack, rowsOf(setBackAt, rightAgain), 1'000, true},
                 Case{"8 s back for good", rows, moved(setBackAt, rows.size(), -8'000), steppedBack,
                      rowsOf(setBackAt, rows.size()), 1'000, true}}) {
    c.fileSays = whatTheRecordSays(c.rows);
    expectEveryRowKept(c);
  }
}

// A real step of the record's own that the travel proves as stamped begins no run of one row stamped ahead: a
// cycling computer's 1 s record with pauses at its own travel, a real 3 s step of 17 m into row 528 at 6 m/s, the
// row after it lost (a 1 s dropout) and the clock set back 8 s there, put right 16 rows later. The step back lands
// on the stamp of row 527, as one row stamped 3 s ahead would leave it, but row 528's travel takes its whole 3 s
// at the pace before it: it is no row off its clock and stays at its stamp, as the plain reading keeps it.
TEST(LoggerClockWalkTest, ALoneRowWhoseStepItsTravelTimesIsNoRowStampedAhead) {
  auto rows = rhythmOf("cycling_computer_1s_with_pauses");
  rows.erase(rows.begin() + 529);
  ASSERT_EQ(rows[528].trueMs - rows[527].trueMs, 3'000);
  ASSERT_EQ(rows[529].trueMs - rows[528].trueMs, 5'000);
  const auto stamp = [](std::size_t i, std::int64_t t) { return i >= 529 && i < 545 ? t - 8'000 : t; };
  const auto stretch = [](std::size_t i) { return i >= 529 && i < 545; };
  const Warnings fileSays = whatTheRecordSays(rows);
  for (Case c : {Case{"8 s back where a 1 s dropout ends after a real 3 s step, put right 16 rows later", rows, stamp,
                      {}, stretch, 8'000, true},
                 Case{"8 s back where a 1 s dropout ends after a real 3 s step, put right 16 rows later, stamps ±30 ms",
                      rows, [=](std::size_t i, std::int64_t t) { return stamp(i, t) + jitterOf(i, 30); }, {}, stretch,
                      8'030, true}}) {
    c.mayNameNothing = true;
    c.fileSays = fileSays;
    expectEveryRowKept(c);
  }
}

// A pause the record stood through begins no run that a later set-back ends: a cycling computer's 1 s record with
// pauses at its own travel, a driven 6 s step of 40 m into row 501, a real pause of 26 min (6 m) at row 507 and a
// stand of 8 s at row 509, then a 2 s dropout ending at row 512 (a 6 s step) and the clock set back 8 s there for good. Read as
// rows 501–511 stamped ahead, the driven step would end a shift the pause between explains; the set-back is the
// clock's, and the rows after it are timed on rather than left 8 s early.
TEST(LoggerClockWalkTest, APauseStoodThroughBeginsNoRunASetBackForGoodEnds) {
  auto rows = rhythmOf("cycling_computer_1s_with_pauses");
  rows.erase(rows.begin() + 512, rows.begin() + 514);
  const auto stepInto = [&](std::size_t i) { return rows[i].trueMs - rows[i - 1].trueMs; };
  ASSERT_EQ(stepInto(501), 6'000);
  ASSERT_GT(stepInto(507), 1'000'000);
  ASSERT_EQ(stepInto(509), 8'000);
  const std::size_t setBackAt = 512;
  // The dropout hides within the step back how long the step was; the rows after it lie off by no more than it.
  const std::int64_t hidden = stepInto(setBackAt);
  ASSERT_EQ(hidden, 6'000);
  const Warnings fileSays = whatTheRecordSays(rows);
  for (Case c : {Case{"8 s back for good where a 2 s dropout ends, past a stand", rows,
                      moved(setBackAt, rows.size(), -8'000), {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
                      rowsOf(setBackAt, rows.size()), hidden, true},
                 Case{"8 s back for good where a 2 s dropout ends, past a stand, stamps ±30 ms", rows,
                      [=](std::size_t i, std::int64_t t) { return moved(setBackAt, rows.size(), -8'000)(i, t) + jitterOf(i, 30); },
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, rowsOf(setBackAt, rows.size()), hidden + 30,
                      true}}) {
    c.fileSays = fileSays;
    expectEveryRowKept(c);
  }
}

// A stand of the record's own begins no run stamped ahead that a clock set back later ends, where a step ahead
// after that set-back undoes it as well: a track logger's 1 s record of 1–43 s steps at walking pace, a real 8 s
// stand into row 29 (1 m), the row before row 49 lost (a 1 s dropout) and the clock set back 8 s there, put right
// 30 s later at a stand (a 9 s step of no travel). Read as rows 29–48 stamped 7 s ahead, the stand would end a
// shift it does not prove; the set-back, hiding the dropout in its step, is short of the put-right by the 1 s the
// step's travel takes at the pace beside it. No row outside the fault's own lies off its stamp.
TEST(LoggerClockWalkTest, AStandBeginsNoRunThatASetBackPutRightLaterEnds) {
  auto rows = rhythmOf("track_logger_1s_uneven");
  rows.erase(rows.begin() + 49);
  const auto stepInto = [&](std::size_t i) { return rows[i].trueMs - rows[i - 1].trueMs; };
  ASSERT_EQ(stepInto(29), 8'000);
  ASSERT_EQ(stepInto(49), 2'000);
  ASSERT_EQ(stepInto(57), 1'000);
  Case c{"8 s back where a 1 s dropout ends, put right 30 s later", rows,
         [](std::size_t i, std::int64_t t) { return i >= 49 && i < 57 ? t - 8'000 : t; }, {},
         [](std::size_t i) { return i >= 49 && i < 57; }, 8'000, true};
  c.mayNameNothing = true;
  c.fileSays = whatTheRecordSays(rows);
  expectEveryRowKept(c);
}

// A slow step of the record's own that the car crawled through pairs with no later step back: a cycling computer's
// record of 1 s fixes at walking pace (its own travel, about 2 m/s), a real 9 s step of 15 m into row 1,753 and the
// clock set back 8 s for good four rows later. The step ahead's travel takes about its whole time at the pace
// beside it, so the plain reading explains it and it is no end of a shift; the step back's other end is the file's
// end, and the rows from it on are timed on, rather than kept at their stamps, 8 s early, with nothing named. So
// too with its stamps jittered by ±30 ms.
TEST(LoggerClockWalkTest, ASetBackAfterASlowStepTheCarCrawledThroughIsTimedOnToTheFilesEnd) {
  const auto rows = rhythmOf("cycling_computer_1s");
  const std::size_t slowStep = 1'753;
  const std::size_t setBackAt = 1'757;
  ASSERT_EQ(rows[slowStep].trueMs - rows[slowStep - 1].trueMs, 9'000);
  const auto back = [=](std::size_t i, std::int64_t t) { return i >= setBackAt ? t - 8'000 : t; };
  const auto jittered = [=](std::size_t i, std::int64_t t) { return back(i, t) + jitterOf(i, 30); };
  const auto fromTheSetBack = [=](std::size_t i) { return i >= setBackAt; };
  const Warnings timedOn{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  for (Case c : {Case{"8 s back for good after a real 9 s step crawled through", rows, back, timedOn, fromTheSetBack,
                      1'000, true},
                 Case{"8 s back for good after a real 9 s step crawled through, stamps ±30 ms", rows, jittered, timedOn,
                      fromTheSetBack, 1'030, true}}) {
    c.fileSays = whatTheRecordSays(rows);
    expectEveryRowKept(c);
  }
}

// A step back that undoes a stand only once its own travel's time is told proves no run where the record holds
// stands as long of its own: a cycling computer's record that stops writing while it
// stands, 51 rows from row 513 stamped 20 s ahead across its own 33-minute stand (which the step back does not
// undo, and which ends no run), a row lost right after them where the car stood (a 4 s step back of 4 m). The rows
// between may be stamped ahead, or the rows from the step back on stamped back: the rows stay at their stamps, the
// laps across both steps untimed, rather than every row after the run stored 16–18 s late, and the warning says
// either may be so.
// Where the record holds no stand as long, the step in, less what its travel takes at the pace beside it, is no
// stand of the logger's own, and the step out lacks as much for its travel: the two ends of one run, put right. A
// cycling computer's record of 1 s fixes and 2–9 s steps at walking pace (its own travel, about 2 m/s), 51 rows from
// row 1,757 stamped 20 s ahead, the run ending at a real 5 s step of 11 m: the step ahead into them is a 21 s step
// of 2 m, the step back (15 s) undoes it once the 5 s its travel took is told. So too on a track logger's record of
// 1–6 s steps at a crawl, 51 rows from row 533 stamped 20 s ahead, a row lost right after them: the steps right
// beside the step back tell the pace its travel took, where no steady rows lie beside it. So too on a steady
// cycling computer's record at 3 m/s that writes its 1 s rows on while it stands, its longest steps without rows two
// 13 s stands: 51 rows from row 854 stamped 20 s ahead right after a 3 s dropout, or from row 857 with a row lost
// right after them. The step in holds 20 s beyond its travel, a stand without rows far longer than any of the
// record's own, which half the step's length (11–12 s) would have let its 13 s ones pass for.
TEST(LoggerClockWalkTest, AStepBackUndoingAStandByItsOwnTravelsTimeKeepsTheRowsAtTheirStamps) {
  struct Run {
    const char* rhythm;
    std::size_t from;
    std::size_t dropoutRows;  // rows lost right before the run
    std::int64_t stepOutMs;   // the real step the run ends at
    std::size_t dropoutRowsAfter = 0;  // rows lost right after the run
    bool standsOfItsOwn = true;  // whether the record holds stands as long as the step into the run of its own
  };
  for (const Run run : {Run{"cycling_computer_1s", 1'757, 0, 5'000, 0, false},
                        Run{"cycling_computer_1s_steady", 857, 3, 1'000, 0, false},
                        Run{"cycling_computer_1s_steady", 857, 0, 2'000, 1, false},
                        Run{"cycling_computer_1s_with_pauses", 513, 0, 4'000, 1},
                        Run{"track_logger_1s_to_5s", 533, 0, 7'000, 1, false}}) {
    auto rows = rhythmOf(run.rhythm);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(run.from - run.dropoutRows),
               rows.begin() + static_cast<std::ptrdiff_t>(run.from));
    const std::size_t from = run.from - run.dropoutRows;
    const std::size_t to = from + 51;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(to),
               rows.begin() + static_cast<std::ptrdiff_t>(to + run.dropoutRowsAfter));
    ASSERT_EQ(rows[to].trueMs - rows[to - 1].trueMs, run.stepOutMs);
    const auto ahead = [=](std::size_t i, std::int64_t t) { return i >= from && i < to ? t + 20'000 : t; };
    const Warnings said = run.standsOfItsOwn
                              ? Warnings{{ImportWarningKind::clockAheadOrBack, std::nullopt, std::nullopt}}
                              : Warnings{{ImportWarningKind::clockRanAhead, 1, std::nullopt}};
    Case c{std::string(run.rhythm) + ": 51 rows 20 s ahead", rows, ahead, said,
           [=](std::size_t i) { return i >= from && i < to; }, run.standsOfItsOwn ? 20'000 : 1'000, true};
    c.fileSays = whatTheRecordSays(rows);
    expectEveryRowKept(c);
  }
}

// Rows stamped ahead at walking pace, a dropout at the step out of them: the stamps of the two ends do not undo
// each other (the dropout's time lies between), but their travel does. A walker's logger of 1–3 s steps at 2 m/s,
// rows 100–150 stamped 20 s ahead and the fixes of the 4 s after them lost: the step in is 21 s of 2 m (1 s at the
// pace beside it, 20 s over), the step out 15 s back across 10 m (5 s at that pace, 20 s short). The record holds no
// stand as long of its own, so the step in is no stand the plain reading explains: the run is put right. Where the
// record holds a 25 s stand of its own, the step in may be one as well, followed by the clock set back for good, so
// the rows stay at their stamps, the laps across both steps untimed.
// So too with the fixes of the 4 s before the run lost: the step in is 25 s of 10 m, its travel the dropout's (5 s
// at the pace beside it, 20 s over), the step out 19 s back across 2 m (1 s at that pace, 20 s short).
// A 13 s stand of the record's own, over half the step in yet far short of the 20 s it would stand, is no stand as
// long: the run is put right all the same.
TEST(LoggerClockWalkTest, RowsStampedAheadBesideADropoutAtWalkingPaceArePutRightByTheTravelOfBothEnds) {
  const std::int64_t cycle[] = {1'000, 1'000, 2'000, 1'000, 3'000, 1'000, 1'000, 2'000};
  const std::int64_t ownStands[] = {0, 25'000, 13'000};  // the longest step of the record's own without rows, if any
  for (std::size_t run = 0; run < 2 * std::size(ownStands); ++run) {
    const std::int64_t ownStandMs = ownStands[run / 2];
    const bool dropoutBefore = run % 2 == 1;
    const bool standOfItsOwn = ownStandMs >= 20'000;
    SCOPED_TRACE((ownStandMs > 0 ? "with a stand of its own of " + std::to_string(ownStandMs) + " ms"
                                 : std::string("no stand of its own")) +
                 (dropoutBefore ? ", the dropout before the run" : ", the dropout after the run"));
    std::vector<std::int64_t> trueMs{0};
    std::vector<double> north{0};
    for (std::size_t i = 1; i < 220; ++i) {
      std::int64_t step = cycle[i % 8];
      double metres = 2.0 * static_cast<double>(step) / 1000;
      if (i == 100 || i == 151) {
        step = (i == 100) == dropoutBefore ? 5'000 : 1'000;
        metres = 2.0 * static_cast<double>(step) / 1000;
      }
      if (ownStandMs > 0 && i == 30) {
        step = ownStandMs;
        metres = 0.5;
      }
      trueMs.push_back(trueMs.back() + step);
      north.push_back(north.back() + metres);
    }
    std::vector<std::int64_t> stamps;
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    for (std::size_t i = 0; i < trueMs.size(); ++i) {
      stamps.push_back(trueMs[i] + (i >= 100 && i < 151 ? 20'000 : 0));
      latitudes.push_back(47.0 + north[i] / kMetresPerDegree);
      longitudes.push_back(8.5);
    }
    const LoggerClockWalk walk = walkLoggerClock(stamps, {latitudes, longitudes});
    EXPECT_EQ(walk.stepsBack, 0);
    EXPECT_EQ(walk.runsAhead, standOfItsOwn ? 0 : 1);
    EXPECT_EQ(walk.stepsKeptAtStamps, standOfItsOwn ? 1 : 0);
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      const std::int64_t expected = standOfItsOwn ? stamps[i] : trueMs[i];
      ASSERT_NEAR(static_cast<double>(walk.times[i] + walk.startShiftMs), static_cast<double>(expected), 1'000)
          << "row " << i;
    }
  }
}

// A long dropout walked through tells its time only roughly: the pace may drop well below the pace beside it all
// through. A walker's logger of 1–3 s steps at 2 m/s loses 33 s of fixes at row 100 while walking 50 m (1.5 m/s),
// and the clock is set back 8 s for good at row 106: read at the pace beside it, the dropout's travel takes 25 s,
// leaving 9 s, about what the step back lacks for its own travel. That is no stand proven: the rows before the step
// back stay at their stamps, no run stamped ahead is named.
TEST(LoggerClockWalkTest, ALongDropoutWalkedThroughAtAnotherPaceBeginsNoRunStampedAhead) {
  const std::int64_t cycle[] = {1'000, 1'000, 2'000, 1'000, 3'000, 1'000, 1'000, 2'000};
  std::vector<std::int64_t> trueMs{0};
  std::vector<double> north{0};
  for (std::size_t i = 1; i < 220; ++i) {
    const std::int64_t step = i == 100 ? 34'000 : cycle[i % 8];
    trueMs.push_back(trueMs.back() + step);
    north.push_back(north.back() + (i == 100 ? 50.0 : 2.0 * static_cast<double>(step) / 1000));
  }
  std::vector<std::int64_t> stamps;
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  for (std::size_t i = 0; i < trueMs.size(); ++i) {
    stamps.push_back(trueMs[i] - (i >= 106 ? 8'000 : 0));
    latitudes.push_back(47.0 + north[i] / kMetresPerDegree);
    longitudes.push_back(8.5);
  }
  const LoggerClockWalk walk = walkLoggerClock(stamps, {latitudes, longitudes});
  EXPECT_EQ(walk.runsAhead, 0);
  for (std::size_t i = 0; i < 106; ++i) {
    ASSERT_EQ(walk.times[i] + walk.startShiftMs, stamps[i]) << "row " << i;
  }
}

// A dropout below driving pace is told by its travel at the pace beside it: a steady cycling computer's record of 1 s
// fixes at about 3 m/s (its own travel), two rows lost right before row 858, which is stamped 3 s ahead. The step
// into it holds 6 s by its stamps and 9 m of travel, three rows' at the pace beside it; less the two rows lost, the
// step back after it undoes it. That row is the one off, and the laps across it alone are the doubt: no longer paired
// with a real 3 s step of the record 538 rows before, the lap across both untimed. Every row stays at its stamp.
TEST(LoggerClockWalkTest, ADropoutBelowDrivingPaceIsToldByItsTravelAtThePaceBeside) {
  auto rows = rhythmOf("cycling_computer_1s_steady");
  rows.erase(rows.begin() + 858, rows.begin() + 860);
  const std::size_t ahead = 858;
  ASSERT_EQ(rows[ahead].trueMs - rows[ahead - 1].trueMs, 3'000);
  std::vector<std::int64_t> stamps;
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    stamps.push_back(rows[i].trueMs + (i == ahead ? 3'000 : 0));
    latitudes.push_back(47.0 + rows[i].northMetres / kMetresPerDegree);
    longitudes.push_back(8.5);
  }
  const LoggerClockWalk walk = walkLoggerClock(stamps, {latitudes, longitudes});
  EXPECT_EQ(walk.stepsBack, 0);
  EXPECT_EQ(walk.runsAhead, 0);
  for (std::size_t i = 0; i < stamps.size(); ++i) ASSERT_EQ(walk.times[i] + walk.startShiftMs, stamps[i]) << "row " << i;
  for (const std::int64_t at : walk.untimedStepsMs) {
    EXPECT_GE(at + walk.startShiftMs, stamps[ahead - 1]);
    EXPECT_LE(at + walk.startShiftMs, stamps[ahead + 3]);
  }
}

// So too where the car slows through the dropout: a track logger's 1 s record at its own travel, laid on the circuit,
// three rows lost at row 3,025 while the car brakes from 13 m/s to a crawl (25 m in 4 s), the 22 rows from there
// stamped 5.92 s ahead, the step back out of them driven through at 13 m/s. The travel times the step back, not the
// step ahead (the car may have stood within it), yet at the pace beside it that step lost three rows, and less them
// the step back undoes it: the rows stay at their stamps, the laps across both steps untimed, rather than the clock
// read as set back for good and every row after the run (403 of them) stored 5.9 s late.
TEST(LoggerClockWalkTest, ARunAheadAfterADropoutTheCarSlowedThroughKeepsTheRowsAfterItAtTheirStamps) {
  auto rows = circuitDriveOf("track_logger_1s_with_gap_own_travel");
  rows.erase(rows.begin() + 3'025, rows.begin() + 3'028);
  constexpr std::size_t F = 3'025;
  constexpr std::size_t L = 22;
  ASSERT_EQ(rows[F].trueMs - rows[F - 1].trueMs, 3'990);
  Case c{"22 rows 5.92 s ahead after a 3 s dropout", rows,
         [](std::size_t i, std::int64_t t) { return i >= F && i < F + L ? t + 5'920 : t; },
         {{ImportWarningKind::fixesInterleaved, std::nullopt, std::nullopt}},
         [](std::size_t i) { return i >= F && i < F + L; }, 5'920, true};
  c.mayNameNothing = true;
  c.fileSays = whatTheRecordSays(rows);
  expectEveryRowKept(c);
}

// The step back out of rows stamped ahead tells by its own travel how far the clock went back, and a step ahead among
// those rows too short for that shift begins no run of them: a running watch's 3 s rhythm at 7 m/s, the 41 rows from
// row 30 stamped 10.10 s ahead (the step into them round a corner, whose travel times nothing), a row lost right
// after them while the car runs on (a 6 s step of 42 m, stamped 4 s back). The real 7 s and 6 s steps among the
// rows, where the car slowed to a crawl and pulled away, are shorter than the 10.1 s the step back took the clock
// back: the run is timed on from the row before it, rather than the clock read as set back for good and every row
// after it stored 8 s late.
TEST(LoggerClockWalkTest, AStepAheadShorterThanTheShiftTheStepOutsTravelTellsBeginsNoRun) {
  // (step ms, metres) from the row before: a 3 s rhythm at 7 m/s, a crawl and a pull-away at rows 50–54, a row lost
  // after row 70 (a 6 s step driven through).
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 100; ++i) {
    const std::pair<std::int64_t, double> usual{3'000, 21.0};
    switch (i) {
      case 50: steps.emplace_back(3'000, 9.0); break;
      case 51: steps.emplace_back(2'000, 2.0); break;
      case 52: steps.emplace_back(7'000, 9.8); break;
      case 53: steps.emplace_back(6'000, 17.2); break;
      case 54: steps.emplace_back(3'000, 17.6); break;
      case 71: steps.emplace_back(6'000, 42.0); break;
      default: steps.push_back(usual);
    }
  }
  // North, and from row 30 on east, round a corner at the step into the run (its travel times no step there).
  std::vector<DrivenRow> rows{{0, 0}};
  for (const auto& [ms, metres] : steps) {
    const bool east = rows.size() >= 30;
    rows.push_back({rows.back().trueMs + ms, rows.back().northMetres + (east ? 0 : metres),
                    rows.back().eastMetres + (east ? metres : 0)});
  }
  constexpr std::size_t F = 30;
  constexpr std::size_t L = 41;
  Case c{"41 rows 10.10 s ahead, a row lost after them", rows,
         [](std::size_t i, std::int64_t t) { return i >= F && i < F + L ? t + 10'100 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}}, [](std::size_t i) { return i >= F && i < F + L; },
         3'000, true};
  c.fileSays = whatTheRecordSays(rows);
  expectEveryRowKept(c);
}

// A step back the time column shows is the clock's at walking pace too: a sport watch's record of 1–16 s steps at
// its own travel (about 3 m/s), the clock set back 8 s at row 418, a real 7 s step of 21 m that now reads 1 s
// back. The travel at the pace beside it takes 7 s, so the row was not written late: the rows from it on are timed
// on, rather than kept at their stamps with nothing named; and a real 11 s step of 29 m ten minutes before, which
// the travel takes nearly whole, begins no run the step back ends. Put right 30 s later at a real 1 s step (now
// 9 s), the rows after the put-right lie at their own stamps. Put right where a 2 s dropout ends (a 20 s step of
// 36 m), the put-right is a step the car may have stood within: the rows from it on stay at their stamps, the laps
// across both steps untimed, rather than every row after it stored 8 s late; the rows between are timed on.
TEST(LoggerClockWalkTest, AStepBackAtWalkingPaceIsTheClocksByTheTravelAtThePaceBesideIt) {
  const auto rows = rhythmOf("sport_watch_5s_uneven");
  const std::size_t setBackAt = 418;
  const std::size_t rightAgain = 426;
  ASSERT_EQ(rows[setBackAt].trueMs - rows[setBackAt - 1].trueMs, 7'000);
  ASSERT_EQ(rows[rightAgain].trueMs - rows[rightAgain - 1].trueMs, 1'000);
  ASSERT_GE(rows[rightAgain].trueMs - rows[setBackAt].trueMs, 30'000);
  // The two rows before the put-right lost: it lands where the dropout ends, a real 12 s step.
  const std::size_t afterTheDropout = rightAgain - 1;
  auto dropped = rows;
  dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(afterTheDropout),
                dropped.begin() + static_cast<std::ptrdiff_t>(afterTheDropout + 2));
  ASSERT_EQ(dropped[afterTheDropout].trueMs - dropped[afterTheDropout - 1].trueMs, 12'000);
  const auto back = [](std::size_t from, std::size_t to) {
    return [=](std::size_t i, std::int64_t t) { return i >= from && i < to ? t - 8'000 : t; };
  };
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  // Timed on within the 7 s step it was set back at: at walking pace the travel times that step no better.
  for (Case c : {Case{"set back 8 s for good at a 7 s step", rows, back(setBackAt, rows.size()), steppedBack,
                      rowsOf(setBackAt, rows.size()), 7'000, true},
                 Case{"8 s back, put right 30 s later at a 1 s step", rows, back(setBackAt, rightAgain), steppedBack,
                      rowsOf(setBackAt, rightAgain), 7'000, true},
                 Case{"8 s back, put right where a 2 s dropout ends", dropped, back(setBackAt, afterTheDropout),
                      steppedBack, rowsOf(setBackAt, afterTheDropout), 7'000, true}}) {
    c.fileSays = whatTheRecordSays(c.rows);
    expectEveryRowKept(c);
  }
}

// A later step whose pace no rows beside it tell may put a set-back at walking pace right only where its travel
// leaves the time for it: the sport watch's record at its own travel as above, set back 8 s for good at row 418 (a
// 7 s step, its fix 32 m off the road: 38 m from the row before, now 1 s back), and twelve rows on a stretch where
// it wrote three long steps, of 12 s, 17 s and 12 s, the middle one 80 m (no steady rows beside it: no pace told
// there). Read as taking no time, that 17 s step would hold a put-right of the 12 s beyond its 5 s interval, and
// the set-back would not be proven; but 80 m takes more than 16 s even at walking pace, so it holds no stand, and
// the rows are timed on to the file's end.
TEST(LoggerClockWalkTest, AStepWithNoPaceToldBesideItHoldsAPutRightOnlyWhereItsTravelLeavesTheTime) {
  const auto record = rhythmOf("sport_watch_5s_uneven");
  const std::size_t setBackAt = 418;
  const std::size_t longSteps = 430;
  ASSERT_EQ(record[setBackAt].trueMs - record[setBackAt - 1].trueMs, 7'000);
  auto rows = record;
  rows[setBackAt].eastMetres = 32;
  const std::int64_t stepsMs[] = {12'000, 17'000, 12'000};
  const double metres[] = {36, 80, 36};
  for (std::size_t k = 0; k < 3; ++k) {
    rows[longSteps + 1 + k] = {rows[longSteps + k].trueMs + stepsMs[k], rows[longSteps + k].northMetres + metres[k]};
  }
  const std::int64_t laterMs = rows[longSteps + 3].trueMs - record[longSteps + 3].trueMs;
  const double furtherMetres = rows[longSteps + 3].northMetres - record[longSteps + 3].northMetres;
  for (std::size_t i = longSteps + 4; i < rows.size(); ++i) {
    rows[i] = {record[i].trueMs + laterMs, record[i].northMetres + furtherMetres};
  }
  Case c{"8 s back for good, three long steps twelve rows on", rows, moved(setBackAt, rows.size(), -8'000),
         {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, rowsOf(setBackAt, rows.size()), 7'000, true};
  c.fileSays = whatTheRecordSays(rows);
  expectEveryRowKept(c);
}

// A put-right a runner may have stood within proves no end of the set-back: a running watch's record of 1–6 s
// steps around 3 s at its own travel, laid on the circuit (about 7.5 m/s, its fixes off by up to half a metre), the
// clock set back 10.84 s where a row is lost as the runner pulls away from a stand (a 9 s step of 49 m, now 1.8 s
// back) and put right 89 s later at a 3 s step of 22 m (now 13.8 s); or set back 6.56 s at a 3 s step and put right
// 48 s later where a row is lost (a 6 s step of 43 m, now 12.5 s). The step back is proven, the step
// ahead is not: a runner stands ten seconds within a step's travel as well, so the file cannot tell a clock put
// right there from one set back for good and a stand. The rows from the put-right on stay at their stamps, the laps
// across both steps untimed, rather than every row after the put-right stored the set-back late; the rows between
// lie the set-back early either way, so they are timed on. Set back for good, the rows are timed on to the file's
// end (within a row of the lost row's time, which the travel at the pace beside it tells no better).
TEST(LoggerClockWalkTest, ASetBackUndoneAtAStepARunnerMayHaveStoodWithinTimesOnOnlyTheRowsBetween) {
  const auto lost = [](std::vector<DrivenRow> rows, std::size_t row) {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
    return rows;
  };
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  for (const std::string shape : {"running_watch_3s_own_travel", "running_watch_3s_own_travel_noisy"}) {
    const auto record = circuitDriveOf(shape);
    // The row before row 204 lost: the set-back lands where the dropout ends, row 203 now.
    const auto dropoutAtTheSetBack = lost(record, 203);
    ASSERT_EQ((dropoutAtTheSetBack[233].trueMs - dropoutAtTheSetBack[203].trueMs + 500) / 1'000, 89);
    // The row before row 90 lost: the put-right lands where the dropout ends, row 89 now.
    const auto dropoutAtThePutRight = lost(record, 89);
    ASSERT_EQ((dropoutAtThePutRight[89].trueMs - dropoutAtThePutRight[72].trueMs + 500) / 1'000, 48);
    for (Case c : {Case{shape + ": 10.84 s back where a row is lost, put right 89 s later", dropoutAtTheSetBack,
                        moved(203, 233, -10'840), steppedBack, rowsOf(203, 233), 3'000, true},
                   Case{shape + ": 6.56 s back, put right 48 s later where a row is lost", dropoutAtThePutRight,
                        moved(72, 89, -6'560), steppedBack, rowsOf(72, 89), 3'000, true},
                   Case{shape + ": 10.84 s back for good where a row is lost", dropoutAtTheSetBack,
                        moved(203, dropoutAtTheSetBack.size(), -10'840), steppedBack,
                        rowsOf(203, dropoutAtTheSetBack.size()), 3'000, true}}) {
      c.fileSays = whatTheRecordSays(c.rows);
      expectEveryRowKept(c);
    }
  }
}

// A stand of the record's own begins no run stamped ahead that a set-back ends where a later step ahead undoes that
// set-back by the travel at a runner's pace: a running watch's record of 1–6 s steps around 3 s at its own travel,
// laid on the circuit, a real 20 s stand of 9 m into row 128, and the clock set back 13.37 s at row 239 (a 2 s step
// of 15 m at 7.4 m/s, now 11.4 s back), put right 33 s later at a 3 s step of 22 m (now 16.4 s). Read as rows
// 128–238 stamped ahead, the stand would end a shift it does not prove: the rows before the step back stay at their
// stamps (rather than 111 of them stored 15 s early), and the rows from it to the put-right are timed on from the row
// before it, within a second (a row at the rhythm there).
TEST(LoggerClockWalkTest, AStandBeginsNoRunThatASetBackUndoneAtARunnersPaceEnds) {
  const auto rows = circuitDriveOf("running_watch_3s_own_travel");
  ASSERT_EQ(rows[128].trueMs - rows[127].trueMs, 20'000);
  ASSERT_EQ(rows[239].trueMs - rows[238].trueMs, 2'000);
  ASSERT_EQ(rows[251].trueMs - rows[250].trueMs, 3'000);
  Case c{"13.37 s back at row 239, put right 33 s later", rows, moved(239, 251, -13'370),
         {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, rowsOf(239, 251), 1'000, true};
  c.fileSays = whatTheRecordSays(rows);
  expectEveryRowKept(c);
}

// A step ahead cannot have carried the clock further ahead than its excess over the rhythm's shortest step: a
// track logger's record of 5 s rows at its own travel (about 4 m/s), a 7 s crawl of 1 m into row 336, a 30 s pause
// (no rows while driving) from row 343, and the clock set back 8 s at row 349, a 5 s step of 24 m now 3 s back. The
// crawl holds 2 s beyond a row at most, the step back takes back 8 s at least: no run stamped ahead lies between
// them, so the step back is the clock's, timed on and named, rather than the rows kept at their stamps as the
// clock gone back or run ahead before it. For good, or put right 30 s later.
TEST(LoggerClockWalkTest, AStepBackFurtherThanAStepAheadHoldsBeyondTheRhythmEndsNoRunFromIt) {
  auto rows = rhythmOf("track_logger_5s_days_apart");
  ASSERT_EQ(rows[336].trueMs - rows[335].trueMs, 7'000);
  rows.erase(rows.begin() + 343, rows.begin() + 349);
  const std::size_t setBackAt = 349;
  ASSERT_EQ(rows[343].trueMs - rows[342].trueMs, 35'000);
  ASSERT_EQ(rows[setBackAt].trueMs - rows[setBackAt - 1].trueMs, 5'000);
  std::size_t rightAgain = setBackAt;
  while (rows[rightAgain].trueMs < rows[setBackAt].trueMs + 30'000) ++rightAgain;
  const auto back = [](std::size_t from, std::size_t to) {
    return [=](std::size_t i, std::int64_t t) { return i >= from && i < to ? t - 8'000 : t; };
  };
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  for (Case c : {Case{"set back 8 s for good after a 7 s crawl and a 30 s pause", rows, back(setBackAt, rows.size()),
                      steppedBack, rowsOf(setBackAt, rows.size()), 5'000, true},
                 Case{"8 s back, put right 30 s later, after a 7 s crawl and a 30 s pause", rows,
                      back(setBackAt, rightAgain), steppedBack, rowsOf(setBackAt, rightAgain), 5'000, true}}) {
    c.fileSays = whatTheRecordSays(c.rows);
    expectEveryRowKept(c);
  }
}

// A first row stamped 20 s back on a real device's record, the car standing or at walking pace at the start: left
// out where the record writes no step at least half that long at that pace (a watch that stands at its rhythm
// and pauses only on the move, a logger that never pauses), kept at its stamp where the record's own steps
// hold one as slow (a 25 s pause creeping 9 m, a 21 s one creeping 2 m, a 15 s stand, a 90 s start after the
// night). The first row of a record whose row after it was lost in a dropout at walking pace, an 11 s first
// step on a logger that writes 6 s steps as slow, stays.
TEST(LoggerClockWalkTest, AFirstRowFarBackIsLeftOutOnlyWhereTheRecordHoldsNoStepLikeItsFirst) {
  struct FirstRow {
    const char* rhythm;
    bool leftOut;
    bool dropoutAfterTheFirstRow = false;  // the record's second row not written, the first row at its own stamp
  };
  for (const FirstRow& first : {FirstRow{"running_watch_3s", true}, FirstRow{"sport_watch_5s_uneven", true},
                                FirstRow{"track_logger_1s_to_5s", true}, FirstRow{"cycling_computer_1s_with_pauses", false},
                                FirstRow{"handheld_2s_uneven", false}, FirstRow{"track_logger_1s_uneven", false},
                                FirstRow{"track_logger_5s_days_apart", false},
                                FirstRow{"track_logger_1s_to_5s", false, true}}) {
    // Driven by a car: the record's moving steps scaled so that their median speed is 30 m/s.
    auto rows = rhythmOf(first.rhythm);
    std::vector<double> speeds;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const double metres = rows[i].northMetres - rows[i - 1].northMetres;
      const auto ms = static_cast<double>(rows[i].trueMs - rows[i - 1].trueMs);
      if (metres >= 1 && ms > 0 && ms <= 10'000) speeds.push_back(metres / ms * 1'000);
    }
    std::nth_element(speeds.begin(), speeds.begin() + static_cast<std::ptrdiff_t>(speeds.size() / 2), speeds.end());
    for (DrivenRow& row : rows) row.northMetres *= 30 / speeds[speeds.size() / 2];
    if (first.dropoutAfterTheFirstRow) rows.erase(rows.begin() + 1);
    const std::int64_t backMs = first.dropoutAfterTheFirstRow ? 0 : 20'000;
    const Warnings fileSays = whatTheRecordSays(rows);
    Case c{std::string(first.rhythm) + (first.dropoutAfterTheFirstRow ? ", its second row lost" : ", the first row 20 s back"),
           rows, [=](std::size_t i, std::int64_t t) { return i == 0 ? t - backMs : t; }};
    if (first.leftOut) {
      c.warnings = {{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}};
      c.leftOut = [](std::size_t i) { return i == 0; };
    }
    c.fileSays = fileSays;
    expectEveryRowKept(c);
  }
}

// A first row stamped 20 s back on a 1 s logger that pauses while the car stands (a 15 s stand without rows
// later on, as slow a step as the first): by the stamps alone a pause at the start. The speeds the file gives at
// both rows tell it apart: the car at 20 m/s at the first row and 10 m/s at the second, braking into a stand
// right after it, covered 15 m across the step, shorter than braking to a stand and pulling away again take, so
// it never stood there and the first row's stamp is the one off: left out. Kept at its stamp where the speeds do
// not prove it: none given, the car creeping at both rows (a pause at the start, 9 m crept over 21 s), braking to
// walking pace at the second row (it may have stood in the step), or driving on at 30 m/s through a dropout as
// long as the step (its travel covers the time).
TEST(LoggerClockWalkTest, AFirstRowFarBackIsLeftOutWhereTheSpeedsAtItsRowsSayTheCarDroveOnThrough) {
  struct FirstStep {
    const char* name;
    double firstKph;   // the speed the file gives at the first row
    double secondKph;  // and at the second
    double metres;     // the travel across the first step
    std::int64_t stepMs;  // the first step as driven
    bool speedsGiven;
    bool leftOut;
  };
  const std::int64_t backMs = 20'000;
  for (const FirstStep& first : {
           FirstStep{"braking from 20 m/s into a stand, the first row 20 s back", 72, 36, 15, 1'000, true, true},
           FirstStep{"the same with no speeds given", 72, 36, 15, 1'000, false, false},
           FirstStep{"a pause of 21 s at the start, creeping 9 m", 2, 1.5, 9, 21'000, true, false},
           FirstStep{"braking from 20 m/s to walking pace at the second row, the first row 20 s back", 72, 3, 15,
                     1'000, true, false},
           FirstStep{"a dropout of 21 s at the start driven through at 30 m/s", 108, 108, 630, 21'000, true, false},
       }) {
    // From the second row on: braking to a stand by the third, 10 s standing with the logger running, 60 s at
    // 30 m/s, braking to a stand, 15 s standing without rows (the logger paused), then 60 s at 30 m/s.
    std::vector<DrivenRow> rows{{0, 0, 0, first.firstKph}, {first.stepMs, first.metres, 0, first.secondKph}};
    const auto add = [&](std::int64_t afterMs, double metres, double kph) {
      rows.push_back({rows.back().trueMs + afterMs, rows.back().northMetres + metres, 0, kph});
    };
    add(1'000, 5, 0);
    for (int k = 0; k < 10; ++k) add(1'000, 0, 0);
    add(1'000, 5, 36);
    add(1'000, 15, 72);
    add(1'000, 25, 108);
    for (int k = 0; k < 60; ++k) add(1'000, 30, 108);
    add(1'000, 25, 72);
    add(1'000, 15, 36);
    add(1'000, 5, 0);
    add(15'000, 0, 0);
    add(1'000, 5, 36);
    add(1'000, 15, 72);
    add(1'000, 25, 108);
    for (int k = 0; k < 60; ++k) add(1'000, 30, 108);
    if (!first.speedsGiven) {
      for (DrivenRow& row : rows) row.speedKph.reset();
    }
    const bool shifted = first.leftOut || first.stepMs == 1'000;
    Case c{first.name, rows, [=](std::size_t i, std::int64_t t) { return i == 0 && shifted ? t - backMs : t; }};
    if (first.leftOut) {
      c.warnings = {{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}};
      c.leftOut = [](std::size_t i) { return i == 0; };
    }
    expectEveryRowKept(c);
  }
}

// A first row left out, stamped a year off, leaves the start a row interval before the first row kept (a fix by
// its own time: at the first fix kept); where the car stood at the row left out (its own speed says so), how
// long it stood before it drove off no row tells, so the start is marked at the first row kept, no lap timed on
// a flying start the rows kept would make of it; so too a fix by its own time with a place and no speed (a GPX
// point), whose travel fits a stand as well as a pass at speed. A row left out at speed, or a row as recorded
// with no speed, marks nothing.
TEST(LoggerClockWalkTest, AFirstRowLeftOutWhereTheCarStoodMarksTheStart) {
  struct Case {
    const char* name;
    ImportRowOrder order;
    std::optional<double> firstSpeedKph;
    std::vector<std::int64_t> untimed;
  };
  const std::vector<Case> cases{
      {"as recorded, standing", ImportRowOrder::asRecorded, 0.0, {1'000}},
      {"as recorded, at walking pace", ImportRowOrder::asRecorded, 3.0, {1'000}},
      {"as recorded, at speed", ImportRowOrder::asRecorded, 90.0, {}},
      {"as recorded, no speed", ImportRowOrder::asRecorded, std::nullopt, {}},
      {"by the fixes' own times, standing", ImportRowOrder::satelliteTimed, 0.0, {0}},
      {"by the fixes' own times, at speed", ImportRowOrder::satelliteTimed, 90.0, {}},
      {"by the fixes' own times, no speed", ImportRowOrder::satelliteTimed, std::nullopt, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedImportSamples samples;
    for (std::size_t i = 0; i < 6; ++i) {
      // The first row a year ahead of the rest: counted from it, the others lie a year back.
      ParsedImportSample sample{.elapsedMs = i == 0 ? 0 : -kYearMs + static_cast<std::int64_t>(i) * 1'000,
                                .rpm = static_cast<int>(i)};
      sample.latitude = 47.0 + static_cast<double>(i) * 30 / kMetresPerDegree;
      sample.longitude = 8.5;
      sample.speedKph = i == 0 ? ImportReading(c.firstSpeedKph) : ImportReading(108.0);
      samples.push_back(sample);
    }
    Warnings warnings;
    ImportClockFixes fixes;
    const ParsedImportSamples result = finalizeSampleColumns(samples, &warnings, c.order, &fixes);
    ASSERT_EQ(result.size(), 5u);
    EXPECT_EQ(*result[0].rpm, 1);
    EXPECT_EQ(warnings, (Warnings{{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}}));
    EXPECT_EQ(fixes.untimedStepsMs, c.untimed);
    EXPECT_EQ(result.elapsedMs()[0], c.order == ImportRowOrder::asRecorded ? 1'000 : 0);
  }
}

// A first row left out, stamped a year ahead, where the car drove at it and at the first row kept (the file's
// speeds at both at least 5 km/h): the step between them took at least their travel, less the fixes' noise, at
// the faster of the two speeds, so the session starts that far before the first row kept where it is more than
// a row interval (a dropout right after the first row, pulling away at walking pace, leaves an out lap as long
// as it was driven, and the lap after it timed). Travel within the noise, a stand at the row left out (how long
// it stood no row tells), a start at speed (a flying one the lap timer tells from the opening rows) or no
// speeds leave the start a row interval before the first row kept.
TEST(LoggerClockWalkTest, AFirstRowLeftOutWhereTheCarDroveStartsTheSessionAsFarBackAsTheTravelAcrossTheStepTakes) {
  struct FirstStep {
    const char* name;
    std::optional<double> firstKph;   // the speed the file gives at the row left out
    std::optional<double> secondKph;  // and at the first row kept
    double metres;                    // the travel between them
    std::int64_t firstKeptMs;         // the first row kept, counted from the session's start
    std::vector<std::int64_t> untimed;
  };
  const std::vector<FirstStep> cases{
      {"pulling away at 17 km/h, then 8 km/h 33 m on", 16.9, 8.1, 33.2, 6'433, {}},
      {"the same the other way round", 8.1, 16.9, 33.2, 6'433, {}},
      {"at speed, 30 m in a row interval", 90.0, 108.0, 30, 1'000, {}},
      {"a dropout driven through at 108 km/h, 330 m", 108.0, 108.0, 330, 1'000, {}},
      {"at 60 km/h, 33 m", 60.0, 60.0, 33.2, 1'000, {}},
      {"creeping 2 m, within the fixes' noise", 8.0, 8.0, 2, 1'000, {}},
      {"standing at the row left out", 3.0, 8.1, 33.2, 1'000, {1'000}},
      {"walking pace at the first row kept", 16.9, 4.0, 33.2, 1'000, {}},
      {"no speed at the row left out", std::nullopt, 8.1, 33.2, 1'000, {}},
  };
  for (const FirstStep& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedImportSamples samples;
    for (std::size_t i = 0; i < 12; ++i) {
      // The first row a year ahead of the rest; from the first row kept on, 3 m a second at 1 s steps.
      ParsedImportSample sample{.elapsedMs = i == 0 ? 0 : -kYearMs + static_cast<std::int64_t>(i) * 1'000,
                                .rpm = static_cast<int>(i)};
      const double north = i == 0 ? 0 : c.metres + static_cast<double>(i - 1) * 3;
      sample.latitude = 47.0 + north / kMetresPerDegree;
      sample.longitude = 8.5;
      sample.speedKph = i == 0 ? ImportReading(c.firstKph) : i == 1 ? ImportReading(c.secondKph) : ImportReading(10.8);
      samples.push_back(sample);
    }
    Warnings warnings;
    ImportClockFixes fixes;
    const ParsedImportSamples result = finalizeSampleColumns(samples, &warnings, ImportRowOrder::asRecorded, &fixes);
    ASSERT_EQ(result.size(), 11u);
    EXPECT_EQ(*result[0].rpm, 1);
    EXPECT_EQ(warnings, (Warnings{{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}}));
    EXPECT_EQ(fixes.untimedStepsMs, c.untimed);
    EXPECT_NEAR(result.elapsedMs()[0], c.firstKeptMs, 5);
    // Every row kept keeps its step from the first row kept.
    for (std::size_t i = 1; i < result.size(); ++i) EXPECT_EQ(result.elapsedMs()[i] - result.elapsedMs()[i - 1], 1'000);
  }
}

// A first row stamped whole days off keeps its time of day (a date set wrong, a week number rolled over): where
// that time lies at most 5 s before the second row's, the car standing or pulling away at both and its travel
// fitting that time, the session starts there, so a dropout right after the first row while the car stands keeps
// its length (the out lap as long as it was driven). Any other far-off stamp tells nothing of the row's instant:
// the session starts a row interval before the first row kept.
TEST(LoggerClockWalkTest, AFirstRowLeftOutWholeDaysOffStartsTheSessionAtItsTimeOfDay) {
  constexpr std::int64_t kDayMs = 86'400'000;
  struct FirstRow {
    const char* name;
    std::int64_t offMs;   // the first row's stamp less its instant, 3 s before the second row's
    double firstKph;      // the speed the file gives at the row left out
    double secondKph;     // and at the first row kept
    double metres;        // the travel between them
    std::int64_t firstKeptMs;  // the first row kept, counted from the session's start
  };
  const std::vector<FirstRow> cases{
      {"a year ahead, standing", 365 * kDayMs, 0, 0, 0, 3'000},
      {"two years back, standing", -730 * kDayMs, 0, 0, 0, 3'000},
      {"1,024 weeks back, standing", -7'168 * kDayMs, 0, 0, 0, 3'000},
      {"a year ahead, pulling away 12 m at 17 and 20 km/h", 365 * kDayMs, 17, 20, 12, 3'000},
      {"a year and half an hour ahead", 365 * kDayMs + 1'800'000, 0, 0, 0, 1'000},
      {"454,305 min ahead", 454'305LL * 60'000, 0, 0, 0, 1'000},
      {"a year ahead, its time of day 8 s before the second row's", 365 * kDayMs - 5'000, 0, 0, 0, 1'000},
      {"a year ahead, at 60 km/h (a flying start)", 365 * kDayMs, 60, 60, 50, 1'000},
      {"a year ahead, standing 100 m from the first row kept", 365 * kDayMs, 0, 0, 100, 1'000},
  };
  for (const FirstRow& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedImportSamples samples;
    for (std::size_t i = 0; i < 12; ++i) {
      // The first row taken 3 s before the second (2 s not recorded), the rest at 1 s steps standing.
      const std::int64_t instant = i == 0 ? 0 : 2'000 + static_cast<std::int64_t>(i) * 1'000;
      ParsedImportSample sample{.elapsedMs = instant + (i == 0 ? c.offMs : 0), .rpm = static_cast<int>(i)};
      sample.latitude = 47.0 + (i == 0 ? 0.0 : c.metres) / kMetresPerDegree;
      sample.longitude = 8.5;
      sample.speedKph = i == 0 ? c.firstKph : i == 1 ? c.secondKph : 0.0;
      samples.push_back(sample);
    }
    Warnings warnings;
    ImportClockFixes fixes;
    const ParsedImportSamples result = finalizeSampleColumns(samples, &warnings, ImportRowOrder::asRecorded, &fixes);
    ASSERT_EQ(result.size(), 11u);
    EXPECT_EQ(*result[0].rpm, 1);
    EXPECT_EQ(warnings, (Warnings{{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}}));
    EXPECT_EQ(result.elapsedMs()[0], c.firstKeptMs);
    for (std::size_t i = 1; i < result.size(); ++i) EXPECT_EQ(result.elapsedMs()[i] - result.elapsedMs()[i - 1], 1'000);
  }
}

// A dropout is travel: across a gap the car drove on through at 30 or 40 m/s (its speed and heading on both
// sides agreeing with the travel across it), a step of the clock is timed by the time the travel took. The clock
// set back for good at the row after a dropout of 0.5–3 s, or a run stamped back that begins or ends there, is
// timed on with the dropout keeping its length; a step ahead across a dropout is the clock set ahead, named with
// its size. None of these is another recording.
TEST(LoggerClockWalkTest, AStepOfTheClockAtADropoutIsTimedOnByTheTravel) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const Warnings ranAhead{{ImportWarningKind::clockRanAhead, 1, std::nullopt}};
  // 400 s at 10 Hz and `speed` m/s, no rows over [fromMs, toMs) while the car drives on.
  const auto withDropout = [](double speed, std::int64_t fromMs, std::int64_t toMs) {
    std::vector<DrivenRow> rows;
    for (std::int64_t t = 0; t < 400'000; t += 100) {
      if (t < fromMs || t >= toMs) rows.push_back({t, speed * static_cast<double>(t) / 1000});
    }
    return rows;
  };
  const auto rowAt = [](const std::vector<DrivenRow>& rows, std::int64_t ms) {
    return static_cast<std::size_t>(std::find_if(rows.begin(), rows.end(), [=](const DrivenRow& r) { return r.trueMs >= ms; }) -
                                    rows.begin());
  };
  std::vector<Case> cases;
  for (const std::int64_t dropoutMs : {500, 1'000, 2'000, 3'000}) {
    for (const double speed : {30.0, 40.0}) {
      const std::string at = std::to_string(dropoutMs) + " ms dropout at " + std::to_string(static_cast<int>(speed)) + " m/s";
      const auto before = withDropout(speed, 100'000 - dropoutMs, 100'000);
      const std::size_t F = rowAt(before, 100'000);
      cases.push_back({at + ", then 8 s back for good", before, moved(F, before.size(), -8'000), steppedBack,
                       rowsOf(F, before.size()), 0, true});
      cases.push_back({at + ", then 20 s ahead for good", before, moved(F, before.size(), 20'000),
                       {{ImportWarningKind::clockSetAhead, 20, std::nullopt}}, rowsOf(0, 0), 0, true});
      // Stamped 8 s back from 100 s, put right where the dropout ends at 130 s; and 30 s stamped back with the
      // dropout among them.
      const auto ending = withDropout(speed, 130'000 - dropoutMs, 130'000);
      const std::size_t from = rowAt(ending, 100'000);
      const std::size_t to = rowAt(ending, 130'000);
      cases.push_back({at + ", 8 s back put right where it ends", ending, moved(from, to, -8'000), steppedBack,
                       rowsOf(from, to), 0, true});
    }
  }
  {
    // Steps of 1 and 2 s by turns at 30 m/s, 3 s not recorded after row 99 and row 100 stamped 3 s ahead: the
    // run of one row is timed back from the row after it by the rhythm of the steps before it (1 s), never by
    // the step into it, which is the fault's.
    std::vector<DrivenRow> rows{{0, 0}};
    for (std::size_t n = 1; n < 300; ++n) {
      const std::int64_t step = n == 100 ? 4'000 : n % 2 == 1 ? 1'000 : 2'000;
      rows.push_back({rows.back().trueMs + step, 30.0 * static_cast<double>(rows.back().trueMs + step) / 1000});
    }
    cases.push_back({"a row 3 s ahead after a 3 s dropout, on steps of 1 and 2 s", rows, moved(100, 101, 3'000),
                     ranAhead, rowsOf(100, 101), 0, true});
  }
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A set-back no longer than a dropout it falls at leaves the time column going forward: only the travel shows it.
// At 1 Hz and 40 m/s, the clock set back 1 s where a 2 s dropout ends (a 2 s step holding 120 m, 3 s of travel) or
// 8 s where a 10 s one ends (a 3 s step holding 440 m), for good or put right 30 s later, is timed on by the travel
// and named once, the laps across it not timed. A car that stops within a dropout only shortens the travel across
// it: a dropout as long as its travel proves nothing, and a row stamped a second early (the step after it giving the
// second back) is sorted in by its stamp.
TEST(LoggerClockWalkTest, ASetBackHiddenInADropoutIsTimedOnByTheTravel) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  constexpr double kSpeed = 40.0;
  // 1 Hz rows (or the steps `steps` cycles through) for 600 s, none over [fromMs, toMs) while the car drives on.
  const auto drivenWithDropout = [](std::vector<std::int64_t> steps, std::int64_t fromMs, std::int64_t toMs) {
    std::vector<DrivenRow> rows;
    std::size_t n = 0;
    for (std::int64_t t = 0; t < 600'000; t += steps[n++ % steps.size()]) {
      if (t < fromMs || t >= toMs) rows.push_back({t, kSpeed * static_cast<double>(t) / 1000});
    }
    return rows;
  };
  const auto rowAt = [](const std::vector<DrivenRow>& rows, std::int64_t ms) {
    return static_cast<std::size_t>(
        std::find_if(rows.begin(), rows.end(), [=](const DrivenRow& r) { return r.trueMs >= ms; }) - rows.begin());
  };
  std::vector<Case> cases;
  for (const auto& [dropoutMs, backMs] : {std::pair<std::int64_t, std::int64_t>{2'000, 1'000}, {10'000, 8'000}}) {
    const std::string at = std::to_string(backMs / 1000) + " s back where a " + std::to_string(dropoutMs / 1000) +
                           " s dropout ends";
    const auto rows = drivenWithDropout({1'000}, 300'000 - dropoutMs, 300'000);
    const std::size_t F = rowAt(rows, 300'000);
    const std::size_t rightAgain = rowAt(rows, 330'000);
    cases.push_back({at + ", for good", rows, moved(F, rows.size(), -backMs), steppedBack, rowsOf(F, rows.size()), 0,
                     true});
    cases.push_back({at + ", put right 30 s later", rows, moved(F, rightAgain, -backMs), steppedBack,
                     rowsOf(F, rightAgain), 0, true});
    // No fault: the dropout as long as its travel.
    cases.push_back({"no fault, a " + std::to_string(dropoutMs / 1000) + " s dropout driven through", rows,
                     [](std::size_t, std::int64_t t) { return t; }, {}, rowsOf(0, 0), 0, false});
  }
  {
    // A row stamped a second early where a 2 s dropout ends: the step after it gives the second back.
    const auto rows = drivenWithDropout({1'000}, 298'000, 300'000);
    const std::size_t F = rowAt(rows, 300'000);
    Case early{"a row a second early where a 2 s dropout ends", rows, moved(F, F + 1, -1'000), {}, rowsOf(F, F + 1),
               1'000, false};
    cases.push_back(early);
  }
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A step back is proven by the stamps. Where the car drove on through it, and through a long step of the record a
// few rows before it whose travel is nearer its stamps' length than none, the rows between were no run stamped
// ahead from there (read so, the long step would have held no time at all): the clock went back, and the rows
// from there on are timed on by the travel and named once, not kept at their stamps as a doubt. A watch's rhythm
// of 3 s steps with steps of 1, 2 and 4 s among them, driven at 30 m/s, a 5 s step through a slow corner (4 s of
// travel), the clock 8 s back three rows later, for good and put right 30 s on.
TEST(LoggerClockWalkTest, AStepBackDrivenThroughAfterALongStepDrivenThroughIsTimedOn) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const std::vector<std::int64_t> rhythm{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 4, 3, 3, 3, 1};
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 200; ++i) {
    const std::int64_t step = i == 105 ? 5'000 : rhythm[i % rhythm.size()] * 1'000;
    const double metres = i == 105 ? 120 : 30 * static_cast<double>(step) / 1000;
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + metres});
  }
  // Row 108 follows a 3 s step, three rows after the 5 s one into row 105; 30 s on is row 118.
  constexpr std::size_t F = 108;
  constexpr std::size_t rightAgain = 118;
  const std::vector<Case> cases{
      {"8 s back put right 30 s later", rows, moved(F, rightAgain, -8'000), steppedBack, rowsOf(F, rightAgain), 0, true},
      {"8 s back for good", rows, moved(F, rows.size(), -8'000), steppedBack, rowsOf(F, rows.size()), 0, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}
// A long step of the record whose travel falls short of its stamps (a slow corner) is no gap before rows stamped
// ahead where the step back that would end them is one the car drove on through for longer than a row: read as
// such a run, the step back would have held a row, and its travel says more. The clock went back there, and the
// rows before it stay at their own stamps. A watch's rhythm of 3 s steps with steps of 1, 2 and 4 s among them,
// driven at 30 m/s, a 5 s step through a corner taken at 16 m/s, then ten rows on a 2 s dropout the car drove on
// through ending where the clock was set back 8 s, for good and put right 30 s on. (On steps of 3 s, a dropout of
// 2 s lies within two rows' travel: the rows after the step back are timed on by a row, within the dropout.)
TEST(LoggerClockWalkTest, AStepBackAtADropoutEndsNoRunFromAnOrdinaryLongStep) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const std::vector<std::int64_t> rhythm{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 4, 3, 3, 3, 1};
  constexpr std::size_t kCorner = 105;
  constexpr std::size_t F = 116;  // the row after the dropout
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 200; ++i) {
    std::int64_t step = rhythm[i % rhythm.size()] * 1'000;
    if (i == kCorner) step = 5'000;
    if (i == F) step = 5'000;  // a 3 s step and 2 s without rows
    const double metres = i == kCorner ? 80 : 30 * static_cast<double>(step) / 1000;
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + metres});
  }
  std::size_t rightAgain = F;
  while (rows[rightAgain].trueMs < rows[F].trueMs + 30'000) ++rightAgain;
  const std::vector<Case> cases{
      {"8 s back for good at a dropout", rows, moved(F, rows.size(), -8'000), steppedBack, rowsOf(F, rows.size()),
       2'000, true},
      {"8 s back at a dropout, put right 30 s later", rows, moved(F, rightAgain, -8'000), steppedBack,
       rowsOf(F, rightAgain), 2'000, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A step back while the car stands and the logger writes on is the clock's, and undoes no gap far before it that
// the car drove through further than the time the gap would hold as the start of rows stamped ahead: read so,
// the car would jump there. A logger at 1 Hz at 30 m/s, standing at row 99, pulling away through 6 s not
// recorded (150 m) before row 100; minutes later standing again, its rows written on, and the clock 8 s back at
// row 300 where 2 s not recorded end: the rows from row 300 on are timed on from the rows before it (by a row:
// standing, the travel tells no time), the rows before stay at their stamps.
TEST(LoggerClockWalkTest, AStepBackWhileStandingUndoesNoGapItsTravelOutruns) {
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 400; ++i) {
    const std::int64_t step = i == 100 ? 6'000 : i == 300 ? 3'000 : 1'000;
    double metres = 30;
    if (i >= 95 && i < 100) metres = std::vector<double>{20, 12, 6, 2, 0}[i - 95];
    if (i == 100) metres = 150;
    if (i >= 290 && i < 310) metres = 0;
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + metres});
  }
  constexpr std::size_t F = 300;
  const Case c{"8 s back while standing, a gap outrun by its travel far before it", rows,
               [](std::size_t i, std::int64_t t) { return i >= F ? t - 8'000 : t; },
               {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
               [](std::size_t i) { return i >= F; }, 2'000, true};
  expectEveryRowKept(c);
}

// A long stand is no start of rows stamped ahead that a step back ends where the car drove on through that step
// back further than it covers, at half again its speed beside it, in the time the run would leave it; nor where
// the path runs straight through a dropout at the step back and the run would leave it a row's time more than
// its travel took (the clock set back by less than the stand). A watch of 1–5 s steps at 30 m/s, braking over 4 s
// steps, stopping for 28 s, pulling away, and the clock 28.3 s or 17.95 s back where a dropout ends, 240 m
// driven over 8 s: the rows of the stand stay at their stamps, the rows from the step back on are timed on.
TEST(LoggerClockWalkTest, AStandIsNoRunAheadWhereTheStepBackIsDrivenThroughFurther) {
  struct Step {
    std::int64_t ms;
    double metres;
  };
  const std::vector<std::int64_t> rhythm{3, 3, 2, 4, 3, 3, 5, 1, 3, 3};
  const std::vector<Step> stop{{4'000, 100}, {4'000, 50}, {4'000, 15}, {3'000, 0}, {28'000, 24}, {1'000, 17},
                               {3'000, 60}, {8'000, 240}};  // rows 97–104
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 200; ++i) {
    const std::int64_t watch = rhythm[i % rhythm.size()];
    const Step step = i >= 97 && i < 97 + stop.size() ? stop[i - 97] : Step{watch * 1'000, 30.0 * static_cast<double>(watch)};
    rows.push_back({rows.back().trueMs + step.ms, rows.back().northMetres + step.metres});
  }
  constexpr std::size_t F = 104;
  for (const std::int64_t backMs : {28'300, 17'950}) {
    const Case c{std::to_string(backMs) + " ms back where a dropout ends, two rows after a 28 s stand", rows,
                 [=](std::size_t i, std::int64_t t) { return i >= F ? t - backMs : t; },
                 {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
                 [](std::size_t i) { return i >= F; }, 8'000, true};
    expectEveryRowKept(c);
  }
}

// How far the rows after a step back are timed on is what the travel across it tells, within the record's own
// steps. A logger of 5 s steps crawling at 1 m/s through steps of 3 to 7 s, then driving on at 30 m/s through
// the clock set back 8 s fifteen rows later: read as rows stamped ahead from the last long step, that step would
// have held no time at all, so the step back is the clock's, timed on by a row. A record of 5 s steps with 1 s steps
// among them at 25 m/s, the clock 8 s back at a 1 s step: the travel across it says 1 s, not a row interval.
// A car standing through a step without rows, then pulling away through the clock set back: the stand is no gap
// whose travel tells its time, and the step back is the clock's.
TEST(LoggerClockWalkTest, TheTravelAcrossAStepBackTellsHowFarItsRowsAreTimedOn) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const auto backFrom = [](std::size_t row, std::int64_t byMs) {
    return [=](std::size_t i, std::int64_t t) { return i >= row ? t - byMs : t; };
  };
  const auto from = [](std::size_t row) { return [=](std::size_t i) { return i >= row; }; };
  // 5 s steps at 30 m/s, crawling at 1 m/s over rows 50–65 with steps of 3 and 7 s, then 30 m/s again.
  const std::vector<std::int64_t> crawling{5, 3, 7, 5, 3, 7, 5, 7, 3, 5};
  std::vector<DrivenRow> crawl{{0, 0}};
  for (std::size_t i = 1; i < 150; ++i) {
    const std::int64_t step = i > 50 && i <= 60 ? crawling[i - 51] * 1'000 : 5'000;
    const double speed = i > 50 && i <= 65 ? 1 : 30;
    crawl.push_back({crawl.back().trueMs + step, crawl.back().northMetres + speed * static_cast<double>(step) / 1000});
  }
  // 5 s steps and every fourth a 1 s one, at 25 m/s; the clock 8 s back at row 101, a 1 s step.
  std::vector<DrivenRow> watch{{0, 0}};
  for (std::size_t i = 1; i < 200; ++i) {
    const std::int64_t step = i % 4 == 1 ? 1'000 : 5'000;
    watch.push_back({watch.back().trueMs + step, watch.back().northMetres + 25 * static_cast<double>(step) / 1000});
  }
  // 1 s steps at 30 m/s (and gaps of 9 s driven through at rows 60 and 90), braking to a stand at row 74, 8 s
  // without rows while creeping 6 m, pulling away from row 76; the clock 8 s back at row 79, driving again: the
  // stand tells no time by its travel, so it is no gap before rows stamped ahead that the step back ends.
  std::vector<DrivenRow> stand{{0, 0}};
  const std::vector<double> braking{20, 12, 6, 2, 0};
  const std::vector<double> pullingAway{0, 10, 20, 28, 30};
  for (std::size_t i = 1; i < 200; ++i) {
    double metres = 30;
    if (i >= 70 && i < 75) metres = braking[i - 70];
    if (i >= 76 && i < 81) metres = pullingAway[i - 76];
    if (i == 75) metres = 6;
    const std::int64_t step = i == 75 ? 8'000 : i == 60 || i == 90 ? 9'000 : 1'000;
    if (i == 60 || i == 90) metres = 270;
    stand.push_back({stand.back().trueMs + step, stand.back().northMetres + metres});
  }
  const std::vector<Case> cases{
      {"8 s back while pulling away from a stand without rows", stand, backFrom(79, 8'000), steppedBack, from(79), 0,
       true},
      {"8 s back while driving, fifteen rows after long steps taken crawling", crawl, backFrom(75, 8'000), steppedBack,
       from(75), 0, true},
      {"8 s back at a 1 s step of a record of 5 s steps", watch, backFrom(101, 8'000), steppedBack, from(101), 0, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A step ahead whose travel is far more than the car covers in the time it would hold as the start of rows
// stamped ahead begins no run, whatever the car did right beside it: a logger at 35 m/s that holds its last fix
// for two rows and then loses the fixes for five more writes the car standing, then 280 m on, 6 s later. Read as
// the start of rows stamped 5 s ahead, that step would have held 1 s. So a clock set back 8 s far on, while the
// car stands in the pits, a 2 s dropout ending at it (the stamps 5 s back), is the clock's: timed on by a row,
// not every row kept at its stamp across both steps, the laps between them untimed and the rows after the step
// back merged into the stand's.
TEST(LoggerClockWalkTest, AStepAheadItsTravelOutrunsBeginsNoRunThatAStepBackWhileStandingEnds) {
  constexpr double kSpeed = 35;
  std::vector<DrivenRow> rows;
  std::int64_t at = 0;
  double north = 0;
  for (std::size_t i = 0; i < 460; ++i) {
    // 6 s from row 99 to row 100; 3 s from row 297 to row 298 (two rows of the stand not written).
    const std::int64_t step = i == 0 ? 0 : i == 100 ? 6'000 : i == 298 ? 3'000 : 1'000;
    const double speed = i > 250 && i <= 260 ? kSpeed * static_cast<double>(260 - i) / 10
                         : i > 260 && i <= 350 ? 0
                         : i > 350 && i <= 360 ? kSpeed * static_cast<double>(i - 350) / 10
                                               : kSpeed;
    at += step;
    north += speed * static_cast<double>(step) / 1000;
    rows.push_back({at, north});
  }
  // The logger holds row 97's fix at rows 98 and 99.
  rows[98].northMetres = rows[97].northMetres;
  rows[99].northMetres = rows[97].northMetres;
  constexpr std::size_t F = 298;
  const Case c{"set back 8 s while standing, 200 rows after a held fix and a 6 s gap",
               rows,
               [](std::size_t i, std::int64_t t) { return i >= F ? t - 8'000 : t; },
               {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
               [](std::size_t i) { return i >= F; },
               2'000,
               true};
  expectEveryRowKept(c);
}

// Rows stamped ahead whose run ends where the car stands, a dropout there: the car standing tells no time by its
// travel, so the step back that ends the run may come short of the step into it by a few seconds more than a row.
// 1 s rows at 10 m/s, braking from row 200 to a stand at row 204; rows 200–215 stamped 17 s ahead, then 3 s of
// the stand not written: the run is timed on from the row before it, and the rows after it, at their true stamps,
// stay there (timed on from the step back instead, every one of them would lie 14 s late).
TEST(LoggerClockWalkTest, ARunStampedAheadEndsAcrossADropoutWhileStanding) {
  std::vector<DrivenRow> rows;
  std::int64_t at = 0;
  double north = 0;
  const std::vector<double> braking{8, 5, 2};
  for (std::size_t i = 0; i < 400; ++i) {
    const std::int64_t step = i == 0 ? 0 : i == 216 ? 4'000 : 1'000;
    const double speed = i > 200 && i <= 203 ? braking[i - 201] : i > 203 && i <= 300 ? 0 : 10;
    at += step;
    north += speed * static_cast<double>(step) / 1000;
    rows.push_back({at, north});
  }
  const auto run = [](std::size_t i) { return i >= 200 && i < 216; };
  const Case c{"16 rows 17 s ahead, a 3 s dropout from their end while standing",
               rows,
               [=](std::size_t i, std::int64_t t) { return run(i) ? t + 17'000 : t; },
               {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
               run,
               0,
               true};
  expectEveryRowKept(c);
}

// Where the stamps prove no run, every row stays at its own stamp, as the sort and merge has them: a step ahead
// among a run's rows that the step out undoes about as nearly as the step into it (the run may as well begin
// there, a dropout at its end), and a step back that brings the clock back by most of a step read as set ahead
// (a dropout at the step back, the car standing beside it), or a stand without rows a few rows before a step back
// that undoes it, or a crawl without rows that a step back far on undoes only loosely. Neither reading is vouched
// for: nothing is moved, the step is said to be kept at its stamps, and no step ahead is named.
TEST(LoggerClockWalkTest, AStepTheStampsDoNotPairKeepsEveryRowAtItsStamp) {
  struct Table {
    const char* name;
    std::vector<std::int64_t> stamps;
    std::vector<double> northMetres;  // empty: no positions
  };
  std::vector<Table> tables;
  {
    // A record of 1–3 s steps around 2 s with one of 21 s at row 4 (the file's own), then rows 60–90 stamped
    // 20 s ahead, a dropout of 4 s where they end: the step back (−14 s) undoes the early 21 s step as nearly as
    // the run's own, so no run from row 4 is proven.
    const std::int64_t cycle[] = {2'000, 1'000, 3'000, 2'000, 2'000, 1'000, 2'000, 3'000};
    std::vector<std::int64_t> stamps{0, 5'000, 13'000, 16'000, 37'000};
    for (std::size_t k = 0; stamps.size() < 121; ++k) stamps.push_back(stamps.back() + cycle[k % 8] + (stamps.size() == 91 ? 4'000 : 0));
    for (std::size_t i = 60; i < 91; ++i) stamps[i] += 20'000;
    tables.push_back({"a run stamped ahead, another step of its size among the rows before it", stamps, {}});
  }
  {
    // 1 Hz at 30 m/s, rows 100–149 stamped 20 s ahead (the car driving on through the step: the clock set
    // ahead), the car standing from row 145 and 2 s not recorded there: the step back (−17 s) leaves 3 s of the
    // step ahead, no row's time.
    std::vector<std::int64_t> stamps;
    std::vector<double> north;
    double metres = 0;
    for (int i = 0; i < 300; ++i) {
      if (i > 0) metres += i < 145 || i >= 152 ? 30 : 0;
      if (i == 150 || i == 151) continue;
      stamps.push_back(i * 1'000 + (i >= 100 && i < 150 ? 20'000 : 0));
      north.push_back(metres);
    }
    tables.push_back({"set ahead while driving, back by most of it where the car stands", stamps, north});
  }
  {
    // 1 Hz at 30 m/s, braking into a stand at row 99, the logger writing nothing for 8 s while the car stands
    // (its fix wandering 5 m), one row more standing, then pulling away through 2 s not recorded before row 102, from where the clock is
    // 8 s back for good: the step back (−5 s) undoes the stand's step but for a row, and a stand is no start of
    // rows stamped ahead (a logger that stops writing while the car stands takes such steps).
    std::vector<std::int64_t> stamps;
    std::vector<double> north;
    const std::vector<double> braking{20, 12, 6, 2, 0};  // rows 95–99
    std::int64_t at = 0;
    double metres = 0;
    for (int i = 0; i < 300; ++i) {
      if (i > 0) {
        at += i == 100 ? 8'000 : i == 102 ? 3'000 : 1'000;
        metres += i >= 95 && i < 100 ? braking[static_cast<std::size_t>(i - 95)] : i == 100 ? 5 : i == 101 ? 0 : i == 102 ? 40 : 30;
      }
      stamps.push_back(at - (i >= 102 ? 8'000 : 0));
      north.push_back(metres);
    }
    tables.push_back({"a stand without rows, then set back while pulling away through a dropout", stamps, north});
  }
  {
    // A watch of 1–4 s steps at 30 m/s, braking over 5 s steps into a crawl without rows for 20 s (36 m), and the
    // clock 14 s back fifty rows on while driving: a step ahead the car was at walking pace beside begins a run
    // only where the step back undoes it closely (a row at the rhythm beside each end, within half the spread).
    const std::vector<std::int64_t> rhythm{3, 3, 2, 4, 3, 3, 3, 1, 3, 3};
    const std::vector<std::pair<std::int64_t, double>> crawl{{5'000, 120}, {5'000, 80}, {5'000, 40}, {8'000, 16},
                                                             {20'000, 36}, {1'000, 17}};  // rows 95–100
    std::vector<std::int64_t> stamps{0};
    std::vector<double> north{0};
    for (std::size_t i = 1; i < 250; ++i) {
      const std::int64_t watch = rhythm[i % rhythm.size()] * 1'000;
      const auto [ms, metres] = i >= 95 && i < 95 + crawl.size() ? crawl[i - 95]
                                                                 : std::pair{watch, 30.0 * static_cast<double>(watch) / 1000};
      stamps.push_back(stamps.back() + ms - (i == 150 ? 14'020 : 0));
      north.push_back(north.back() + metres);
    }
    tables.push_back({"a crawl without rows, the clock back fifty rows on by more than a row less", stamps, north});
  }
  {
    // A record of 1–4 s steps (its spread wide), the car standing through a pause of 9 s into row 100 and pulling
    // away at 5 m/s, the clock set back 8.5 s at row 104: read as rows 100–103 stamped ahead, the pause and the
    // step back (−7.5 s) would hold 1.5 s together, less than two of the record's 1 s steps, so no such run is
    // proven, nor the set-back (the pause may as well have been 1.5 s).
    const std::int64_t cycle[] = {1'000, 1'000, 2'000, 1'000, 1'000, 1'000, 2'000, 1'000, 1'000, 3'000, 1'000, 4'000};
    std::vector<std::int64_t> stamps{0};
    std::vector<double> north{0};
    for (std::size_t i = 1; i < 200; ++i) {
      const std::int64_t step = i == 100 ? 9'000 : cycle[i % 12];
      const double speed = i >= 98 && i <= 100 ? 0 : i > 100 && i <= 110 ? 5 : 25;
      stamps.push_back(stamps.back() + step);
      north.push_back(north.back() + speed * static_cast<double>(step) / 1000);
    }
    for (std::size_t i = 104; i < stamps.size(); ++i) stamps[i] -= 8'500;
    tables.push_back({"a pause while standing, the clock set back by more four rows later", stamps, north});
  }
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    for (const double north : t.northMetres) {
      latitudes.push_back(47.0 + north / kMetresPerDegree);
      longitudes.push_back(8.5);
    }
    const LoggerClockWalk walk = walkLoggerClock(t.stamps, {latitudes, longitudes});
    EXPECT_EQ(walk.stepsBack, 0);
    EXPECT_EQ(walk.stepsKeptAtStamps, 1);
    EXPECT_TRUE(walk.stepsAheadMs.empty());
    EXPECT_FALSE(walk.untimedStepsMs.empty());
    for (std::size_t i = 0; i < t.stamps.size(); ++i) {
      ASSERT_EQ(walk.times[i] + walk.startShiftMs, t.stamps[i]) << "row " << i;
    }
  }
}
// The car's speed at a row is told by the second of rows next to it, eased by how it changed from the second
// beyond, over no more than half a second even where the step next to the row is longer: on a sparse record a
// step of 5 s round a hairpin falls short of the drive by half, and read as braking over its whole length it
// would bring a car at 30 m/s down to walking pace. So a clock set 20 min ahead right after such a step, the car
// driving on by a row's travel through it, is the clock set ahead, named with its size.
TEST(LoggerClockWalkTest, ASparseStepRoundAHairpinLeavesTheCarDriving) {
  std::vector<std::int64_t> stamps;
  std::vector<double> north;
  std::vector<double> east;
  const auto add = [&](std::int64_t ms, double n, double e) {
    stamps.push_back(ms);
    north.push_back(n);
    east.push_back(e);
  };
  // North at 45 m/s by steps of 2, 2 and 1 s; then 5 s round a hairpin to the right (150 m of road, 95 m
  // across) to row 60; then east at 30 m/s out of it, from row 61 on stamped 20 min ahead.
  const auto stepAfter = [](int i) -> std::int64_t { return i == 59 ? 5'000 : i % 3 == 2 ? 1'000 : 2'000; };
  std::int64_t ms = 0;
  for (int i = 0; i < 60; ++i) {
    add(ms, 45.0 * static_cast<double>(ms) / 1000, 0);
    ms += stepAfter(i);
  }
  const double topNorth = north.back();
  double eastward = 2 * 150.0 / std::numbers::pi;
  for (int i = 60; i < 200; ++i) {
    add(ms + (i >= 61 ? 1'200'000 : 0), topNorth, eastward);
    ms += stepAfter(i);
    eastward += 30.0 * static_cast<double>(stepAfter(i)) / 1000;
  }
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    latitudes.push_back(47.0 + north[i] / kMetresPerDegree);
    longitudes.push_back(8.5 + east[i] / (kMetresPerDegree * std::cos(47.0 * std::numbers::pi / 180)));
  }
  const LoggerClockWalk walk = walkLoggerClock(stamps, {latitudes, longitudes});
  EXPECT_EQ(walk.stepsAheadMs, std::vector<std::int64_t>{1'200'000});
  EXPECT_EQ(walk.stepsBack, 0);
  EXPECT_FALSE(walk.untimedStepsMs.empty());
  for (std::size_t i = 0; i < stamps.size(); ++i) ASSERT_EQ(walk.times[i] + walk.startShiftMs, stamps[i]) << "row " << i;
}

// A clock set 20 min ahead at the row after a bend, on a record of 5 s rows at 35 m/s: north, then across the
// bend (a row's travel short of the road by a sixth, 33° east of north), then on at the heading the bend leaves
// the car in. Turned 57° from the line across, the car went on the way it went, at speed on both sides and about
// a row's travel on: 20 min is no pause of its, so the clock was set ahead, named with its size. Turned back
// (100° from the line across), the path is no drive on through the step: kept as a pause, unnamed. Every row
// stays at its own stamp either way.
TEST(LoggerClockWalkTest, AClockSetAheadAtABendIsToldWhereTheCarWentOnTheWayItWent) {
  struct Bend {
    const char* name;
    double headingAfterDegrees;  // from north, towards east
    bool named;
  };
  for (const Bend& bend : {Bend{"on out of the bend, 57° from the line across", 90, true},
                           Bend{"turned back, 100° from the line across", 133, false}}) {
    SCOPED_TRACE(bend.name);
    std::vector<std::int64_t> stamps;
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    const auto add = [&](std::int64_t ms, double north, double east) {
      stamps.push_back(ms);
      latitudes.push_back(47.0 + north / kMetresPerDegree);
      longitudes.push_back(8.5 + east / (kMetresPerDegree * std::cos(47.0 * std::numbers::pi / 180)));
    };
    constexpr double kRowMetres = 35.0 * 5;
    for (int i = 0; i < 60; ++i) add(i * 5'000LL, kRowMetres * i, 0);
    const double acrossRadians = 33.0 * std::numbers::pi / 180;
    const double bendNorth = kRowMetres * 59 + 147 * std::cos(acrossRadians);
    const double bendEast = 147 * std::sin(acrossRadians);
    const double afterRadians = bend.headingAfterDegrees * std::numbers::pi / 180;
    for (int i = 60; i < 120; ++i) {
      const double on = kRowMetres * (i - 60);
      add(i * 5'000LL + 1'200'000, bendNorth + on * std::cos(afterRadians), bendEast + on * std::sin(afterRadians));
    }
    const LoggerClockWalk walk = walkLoggerClock(stamps, {latitudes, longitudes});
    if (bend.named) {
      ASSERT_EQ(walk.stepsAheadMs.size(), 1u);
      EXPECT_NEAR(static_cast<double>(walk.stepsAheadMs.front()), 1'200'000.0, 5'000.0);
      EXPECT_FALSE(walk.untimedStepsMs.empty());
    } else {
      EXPECT_TRUE(walk.stepsAheadMs.empty());
    }
    EXPECT_EQ(walk.stepsBack, 0);
    for (std::size_t i = 0; i < stamps.size(); ++i) ASSERT_EQ(walk.times[i] + walk.startShiftMs, stamps[i]) << "row " << i;
  }
}

// The clock set ahead while driving is told by its size less the step it took, on a record that changed its rate
// just before it: 5 s rows at 30 m/s, then from row 60 one a second, and from row 62 on stamped 20 min ahead
// (the steps before row 62 still mostly 5 s, its own step 1 s by the travel).
TEST(LoggerClockWalkTest, AClockSetAheadAfterTheRateChangesIsToldByTheStepItTook) {
  const Case c{"20 min ahead two rows after 5 s rows give way to 1 s rows",
               drive({{300, 5'000, 30}, {120, 1'000, 30}}),
               [](std::size_t i, std::int64_t t) { return i >= 62 ? t + 1'200'000 : t; },
               {{ImportWarningKind::clockSetAhead, 1'200, std::nullopt}},
               [](std::size_t) { return false; },
               0,
               true};
  expectEveryRowKept(c);
}

// Where the fixes' own steps are too uneven to tell the speed beside a long step ahead (a 1 Hz record that writes
// 4 s steps now and then, one right before the step), the speeds the file gives still tell whether the car drove
// on through it: at 30 m/s on both sides, by a row's travel along its heading, the clock was set ahead and is
// named; the car standing at both rows of it, or driving on through a step as long as its travel took, is a pause
// of the record's own, nothing named.
TEST(LoggerClockWalkTest, TheFileSpeedsTellAClockSetAheadWhereTheFixesStepsTellNoSpeed) {
  // Rows one a second at 30 m/s, 4 s steps into rows 40, 80 and 119, and `step` ms into row 120 (the car covering
  // `travelled` m in it), the file giving `kph` at every row but `standingKph` at rows 119 and 120.
  const auto rowsOf = [](std::int64_t step, double travelled, double standingKph) {
    std::vector<DrivenRow> rows;
    std::int64_t ms = 0;
    double metres = 0;
    for (std::size_t i = 0; i < 240; ++i) {
      if (i > 0) {
        const std::int64_t took = i == 40 || i == 80 || i == 119 ? 4'000 : i == 120 ? step : 1'000;
        ms += took;
        metres += i == 120 ? travelled : 30.0 * static_cast<double>(took) / 1000;
      }
      rows.push_back({ms, metres, 0, i == 119 || i == 120 ? standingKph : 108.0});
    }
    return rows;
  };
  const auto setAhead = [](std::size_t i, std::int64_t t) { return i >= 120 ? t + 1'200'000 : t; };
  const auto asDriven = [](std::size_t, std::int64_t t) { return t; };
  const Case cases[] = {
      {"20 min ahead while driving on, a 4 s step before it", rowsOf(1'000, 30, 108), setAhead,
       {{ImportWarningKind::clockSetAhead, 1'200, std::nullopt}}, [](std::size_t) { return false; }, 0, true},
      {"a 20 min pause, the car standing at both of its rows", rowsOf(1'201'000, 0, 0), asDriven, {},
       [](std::size_t) { return false; }, 0, false},
      {"12 s not recorded while the car drove on through them", rowsOf(12'000, 360, 108), asDriven, {},
       [](std::size_t) { return false; }, 0, false},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A run stamped ahead whose step in the path proves no pause (the car driving on through it by a row's travel)
// begins there: a step ahead among its rows that the step out undoes as well (a stop without rows, the car
// standing) is a pause of the run's own, never where the run begins. 5 s rows at 25 m/s, the car standing over
// rows 55–68 and 16 s not recorded before row 66, rows 35–85 stamped 20 s ahead.
TEST(LoggerClockWalkTest, ARunProvenByThePathBeginsWhereThePathSays) {
  std::vector<DrivenRow> rows;
  std::int64_t ms = 0;
  double metres = 0;
  for (std::size_t i = 0; i < 200; ++i) {
    if (i > 0) {
      const std::int64_t step = i == 66 ? 16'000 : 5'000;
      ms += step;
      if (i < 55 || i > 68) metres += 25.0 * static_cast<double>(step) / 1000;
    }
    rows.push_back({ms, metres});
  }
  Case c{"51 rows 20 s ahead, a stop without rows among them", rows,
         [](std::size_t i, std::int64_t t) { return i >= 35 && i < 86 ? t + 20'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 35 && i < 86; }, 0, true};
  expectEveryRowKept(c);
}

// A run stamped ahead right after a dropout the car drove on through ends where the clock goes back, the gap
// before it holding the step into it less the step back and less the run's own row interval (its last row lies
// a row before the row after it): the travel across the gap proves that reading. 1 Hz at 60 m/s, 2 s not
// recorded before row 120 (a 3 s step, 180 m), rows 120–170 stamped 20 s ahead: the step in is 23 s, the step
// out 19 s back, the gap 3 s, not the 4 s the two steps alone leave.
TEST(LoggerClockWalkTest, ARunStampedAheadAfterADropoutLeavesTheGapItsTravel) {
  const auto rows = drive({{120, 1'000, 60}, {200, 1'000, 60, 3'000, 60}});
  Case c{"51 rows 20 s ahead after 2 s not recorded", rows,
         [](std::size_t i, std::int64_t t) { return i >= 120 && i < 171 ? t + 20'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 120 && i < 171; }, 0, true};
  expectEveryRowKept(c);
}

// On a steady record with jittered stamps, the steps into and out of a run each lie within the spread of the
// rhythm, so together within twice it: the step out still undoes the step in. 1 Hz at 22 m/s, stamps jittered
// by ±30 ms, rows 100–150 stamped 20 s ahead and 1 s not recorded right after them (44 m in the 2 s step, no
// more than two rows' travel: no gap the travel times), both steps 60 ms long by their jitter.
TEST(LoggerClockWalkTest, OnAJitteredRecordTheTwoEndsOfARunAgreeWithinTheirJitterTogether) {
  const auto rows = drive({{151, 1'000, 22}, {200, 1'000, 22, 2'000, 22}});
  const auto jittered = [](std::size_t i) {
    if (i == 99 || i == 150) return std::int64_t{-30};
    if (i == 100 || i == 151) return std::int64_t{30};
    return jitterOf(i, 30);
  };
  Case c{"51 rows 20 s ahead, 1 s not recorded after them, stamps jittered", rows,
         [=](std::size_t i, std::int64_t t) { return t + jittered(i) + (i >= 100 && i < 151 ? 20'000 : 0); },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 100 && i < 151; }, 1'000, true};
  expectEveryRowKept(c);
}

// A logger at 1 Hz that goes on at 5 s steps (most of its steps 1 s) stamps no rows alike: its 1 s steps are a
// fifth of its long ones, steps of its faster rate, no ties. So a run stamped ahead right after a dropout among
// its 1 s rows is told as on any 1 Hz record: 50 m/s, 2 s not recorded before row 100 (150 m), rows 100–150
// stamped 20 s ahead.
TEST(LoggerClockWalkTest, ALoggerThatChangesFromOneToFiveSecondStepsStampsNoRowsAlike) {
  const auto rows = drive({{100, 1'000, 50}, {60, 1'000, 50, 3'000, 50}, {600, 5'000, 50}});
  Case c{"51 rows 20 s ahead after 2 s not recorded, then 5 s steps", rows,
         [](std::size_t i, std::int64_t t) { return i >= 100 && i < 151 ? t + 20'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 100 && i < 151; }, 0, true};
  expectEveryRowKept(c);
}

// A pause a few rows before a step ahead is no step of the record's rhythm: the step is judged against the
// rhythm's own steps, and a run stamped ahead begins there. A watch's uneven record of 1–8 s steps at 25 m/s, the
// logger paused for 30 s (the car driving on) four rows before rows 100–150, stamped 20 s ahead: the run is
// timed on from the row before it, each row within a step of its instant, named once, not kept at its stamps.
TEST(LoggerClockWalkTest, APauseBesideAStepAheadIsNoStepOfTheRhythm) {
  const std::vector<std::int64_t> rhythm{6, 6, 7, 1, 4, 7, 6, 8, 6, 7, 2, 8, 7, 5, 5, 7, 5, 4, 4, 5, 6, 1, 5, 1};
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 250; ++i) {
    const std::int64_t step = rhythm[i % rhythm.size()] * 1'000 + (i == 96 ? 30'000 : 0);
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + 25.0 * static_cast<double>(step) / 1000});
  }
  Case c{"51 rows 20 s ahead, four rows after a 30 s pause", rows,
         [](std::size_t i, std::int64_t t) { return i >= 100 && i < 151 ? t + 20'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 100 && i < 151; }, 8'000, true};
  expectEveryRowKept(c);
}

// A step back is the clock's even where it is shorter than the spread of an uneven record's steps forward: a
// watch's record of 1–8 s steps at 25 m/s, rows 100–108 stamped 10.62 s ahead, the step out of them a 5 s one with
// 3 s not recorded after it (the car driving on), so the clock steps back by only 2.62 s. The run ends there:
// timed on, each row within a step of its instant, named once; not kept 10.62 s ahead.
TEST(LoggerClockWalkTest, AStepBackShorterThanTheRhythmsSpreadEndsARunAhead) {
  const std::vector<std::int64_t> rhythm{6, 6, 7, 1, 4, 7, 6, 8, 6, 7, 2, 8, 7, 5, 5, 7, 5, 4, 4, 5, 6, 1, 5, 1};
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 250; ++i) {
    const std::int64_t step = i == 100 ? 5'000 : i == 109 ? 8'000 : rhythm[i % rhythm.size()] * 1'000;
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + 25.0 * static_cast<double>(step) / 1000});
  }
  Case c{"9 rows 10.62 s ahead, a 3 s dropout after them", rows,
         [](std::size_t i, std::int64_t t) { return i >= 100 && i < 109 ? t + 10'620 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 100 && i < 109; }, 8'000, true};
  expectEveryRowKept(c);
}

// A run stamped ahead whose two ends leave no more room than the rhythm's steps is placed as the travel across
// its ends splits that room, where the car drove straight on through both, not half-way between the rows either
// side. A running watch's record of 1–4 s steps at 30 m/s, rows 100–150 stamped 20 s ahead, the step into them a
// 3 s one (90 m) and the step out a 1 s one (30 m): every row of the run at its instant.
TEST(LoggerClockWalkTest, ARunWithNoRoomToSpareIsPlacedAsTheTravelAcrossItsEndsSays) {
  const std::vector<std::int64_t> rhythm{3, 3, 3, 2, 3, 3, 4, 3, 3, 1};
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 250; ++i) {
    const std::int64_t step = i == 100 ? 3'000 : i == 151 ? 1'000 : rhythm[i % rhythm.size()] * 1'000;
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + 30.0 * static_cast<double>(step) / 1000});
  }
  Case c{"51 rows 20 s ahead between a 3 s step and a 1 s one", rows,
         [](std::size_t i, std::int64_t t) { return i >= 100 && i < 151 ? t + 20'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 100 && i < 151; }, 0, true};
  expectEveryRowKept(c);
}

// The clock set back and put right later is found where the step ahead that puts it right meets what the path
// and the rhythm say, even where its two ends lie further apart than a run's: a step the car drove on through,
// far longer than its travel took, that less the set-back is what the travel took or a step of the rhythm. The
// rows from there on lie at their own stamps (the shift reaches only between the two steps), never kept a
// pause's length late. 1 Hz at 25 m/s, 8 s back from row 100, put right at row 130 after 2 s not recorded
// through a slow corner (45 m in the 3 s step); and an uneven record of 1–5 s steps at 30 m/s, 8 s back from
// row 86 (after a 2 s step), put right at row 100 after a 5 s step through a slow corner (70 m).
TEST(LoggerClockWalkTest, AClockPutRightLaterEndsTheShiftWhereThePathAndTheRhythmSay) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  std::vector<DrivenRow> dropout{{0, 0}};
  for (std::size_t i = 1; i < 300; ++i) {
    const bool gap = i == 130;
    dropout.push_back({dropout.back().trueMs + (gap ? 3'000 : 1'000), dropout.back().northMetres + (gap ? 45 : 25)});
  }
  const std::vector<std::int64_t> cycle{2, 1, 1, 3, 1, 5, 2, 1, 2, 2, 3, 2, 3, 1, 2, 2};
  std::vector<DrivenRow> uneven{{0, 0}};
  for (std::size_t i = 1; i < 240; ++i) {
    const std::int64_t step = i == 86 ? 2'000 : i == 100 ? 5'000 : cycle[i % cycle.size()] * 1'000;
    const double metres = i == 100 ? 70 : 30 * static_cast<double>(step) / 1000;
    uneven.push_back({uneven.back().trueMs + step, uneven.back().northMetres + metres});
  }
  // The same record, the car slowing to 12 m/s over rows 130–135 and standing within an 8 s step of its own into
  // row 136 (20 m), pulling away at 8 m/s: less the set-back, that step is one of the rhythm, but a stand fits
  // within it, so it puts nothing right.
  std::vector<DrivenRow> standing{{0, 0}};
  for (std::size_t i = 1; i < 240; ++i) {
    const bool slow = i >= 130 && i < 143;
    const std::int64_t step = i == 86 ? 2'000 : i == 136 ? 8'000 : slow ? 2'000 : cycle[i % cycle.size()] * 1'000;
    const double speed = i < 136 ? 12 : 8;
    const double metres = i == 136 ? 20 : (slow ? speed : 30) * static_cast<double>(step) / 1000;
    standing.push_back({standing.back().trueMs + step, standing.back().northMetres + metres});
  }
  const std::vector<Case> cases{
      {"8 s back put right after a dropout through a slow corner", dropout, moved(100, 130, -8'000), steppedBack,
       rowsOf(100, 130), 1'000, true},
      {"8 s back put right at a long step of an uneven record", uneven, moved(86, 100, -8'000), steppedBack,
       rowsOf(86, 100), 1'000, true},
      {"8 s back for good, a stand within a long step later", standing, moved(86, standing.size(), -8'000),
       steppedBack, rowsOf(86, standing.size()), 1'000, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}
// A step ahead while the car stands (the logger writing nothing for a moment) and a step back long after, while it
// drives, that undoes it within a few rows: paired as the ends of a run stamped ahead, the two steps would hold
// less than two of the record's steps together, so they are no such run. The step back is the clock's, set back
// by more than the step ahead went, and the rows before it stay at their stamps. A 1 s record standing through a
// 3 s step, set back 3.5 s 200 rows later; an uneven record of 1–5 s steps standing through an 8 s step, set back
// 10.5 s 100 rows later.
TEST(LoggerClockWalkTest, AStepBackLongerThanAStepAheadLongBeforeEndsNoRunFromIt) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  // `stepAt(i)`: the step into row i; the car stands over rows [standFrom, standTo) and drives at 25 m/s else.
  const auto record = [](std::size_t rows, const std::function<std::int64_t(std::size_t)>& stepAt,
                         std::size_t standFrom, std::size_t standTo) {
    std::vector<DrivenRow> driven{{0, 0}};
    for (std::size_t i = 1; i < rows; ++i) {
      const std::int64_t step = stepAt(i);
      const bool standing = i > standFrom && i <= standTo;
      driven.push_back({driven.back().trueMs + step,
                        driven.back().northMetres + (standing ? 0 : 25 * static_cast<double>(step) / 1000)});
    }
    return driven;
  };
  const std::vector<std::int64_t> cycle{2, 1, 1, 3, 1, 4, 2, 1, 2, 2, 3, 2, 3, 1, 2, 2};
  const auto setBackFrom = [](std::size_t from, std::int64_t byMs) {
    return [=](std::size_t i, std::int64_t t) { return i >= from ? t - byMs : t; };
  };
  const auto from = [](std::size_t first) { return [=](std::size_t i) { return i >= first; }; };
  const std::vector<Case> cases{
      {"a 3 s step while standing, set back 3.5 s 200 rows later",
       record(500, [](std::size_t i) { return i == 100 ? 3'000 : 1'000; }, 95, 105), setBackFrom(300, 3'500),
       steppedBack, from(300), 1'000, true},
      {"an 8 s step of an uneven record while standing, set back 10.5 s 100 rows later",
       record(240, [&](std::size_t i) { return i == 20 ? 8'000 : cycle[i % cycle.size()] * 1'000; }, 17, 23),
       setBackFrom(120, 10'500), steppedBack, from(120), 4'000, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}
// A watch's record of 1–8 s steps around 5 s (its spread some 3 s) at 25 m/s, the clock set back 8 s for good:
// - at a 7 s step, its stamp 1 s before the row before: within the spread, but the car drove straight on through
//   the step for 7 s by its travel, so the row came after the row before and the clock went back by far more than a
//   row written late lies off. Sorted in by its stamp, the rows from there on would lie 8 s off;
// - at a 4 s step, then braking into a stand twenty rows on where the watch writes its rows every 1–10 s: a step
//   of 10 s at the stand, one of the stand's own, is no end of rows stamped back (the car stands, its travel tells
//   no time), and the rows after it stay timed on with the rest.
// - at a 7 s step right after a 10 s step of the watch's own (past its spread, as a row stamped ahead would be):
//   the travel across both steps puts row 60 17 s after row 58, not the 9 s their stamps span, so row 59 is at its
//   instant, no row stamped ahead that the step back ends, and the clock went back there.
// Either way every row from the step back on is timed on by one shift, within a step of its instant.
TEST(LoggerClockWalkTest, AStepBackTheTravelProvesIsTimedOnWhateverTheSpreadAndTheStandsAfterIt) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const std::vector<std::int64_t> watch{5, 6, 4, 7, 5, 6, 3, 5, 8, 6, 5, 4, 6, 2, 5, 7};
  const std::vector<std::int64_t> stand{5, 1, 10, 5, 6, 10, 2, 8, 3, 6, 3, 6, 9, 4};
  // `stepAt(i)`: the step into row i; the car stands over rows [standFrom, standTo) and drives at 25 m/s else.
  const auto record = [](std::size_t rows, const std::function<std::int64_t(std::size_t)>& stepAt,
                         std::size_t standFrom, std::size_t standTo) {
    std::vector<DrivenRow> driven{{0, 0}};
    for (std::size_t i = 1; i < rows; ++i) {
      const std::int64_t step = stepAt(i);
      const bool standing = i > standFrom && i <= standTo;
      driven.push_back({driven.back().trueMs + step,
                        driven.back().northMetres + (standing ? 0 : 25 * static_cast<double>(step) / 1000)});
    }
    return driven;
  };
  const auto setBackFrom = [](std::size_t from) {
    return [=](std::size_t i, std::int64_t t) { return i >= from ? t - 8'000 : t; };
  };
  const auto from = [](std::size_t first) { return [=](std::size_t i) { return i >= first; }; };
  const auto driving = [&](std::size_t i) { return (i == 60 ? 7 : watch[i % watch.size()]) * 1'000; };
  const auto standingLater = [&](std::size_t i) {
    if (i == 60) return std::int64_t{4'000};
    if (i >= 80 && i < 80 + stand.size()) return stand[i - 80] * 1'000;
    return watch[i % watch.size()] * 1'000;
  };
  const auto afterALongStep = [&](std::size_t i) {
    if (i == 59) return std::int64_t{10'000};
    return (i == 60 ? 7 : watch[i % watch.size()]) * 1'000;
  };
  const std::vector<Case> cases{
      {"8 s back at a 7 s step, its stamp 1 s before the row before", record(160, driving, 0, 0), setBackFrom(60),
       steppedBack, from(60), 2'000, true},
      {"8 s back at a 7 s step right after a 10 s step", record(160, afterALongStep, 0, 0), setBackFrom(60),
       steppedBack, from(60), 2'000, true},
      {"8 s back at a 4 s step, a stand of uneven steps twenty rows on", record(160, standingLater, 81, 94),
       setBackFrom(60), steppedBack, from(60), 2'000, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}
// On a record whose shortest steps lie short of its row interval by more than its spread (a watch's 1–8 s steps
// around 5 s, its spread some 3 s), a step back the car drove straight on through is timed on by the time its
// travel took, in the record's shortest steps there, wherever that falls short of the interval: at 25 m/s, the
// clock set back 8 s at a 4 s step (100 m) puts every row from there on at its instant, not a second late.
TEST(LoggerClockWalkTest, OnAnUnevenRecordTheTravelTimesAStepBackShorterThanTheInterval) {
  const std::vector<std::int64_t> watch{5, 6, 4, 7, 5, 1, 6, 3, 5, 8, 6, 5, 4, 6, 2, 5, 7};
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 160; ++i) {
    const std::int64_t step = (i == 60 ? 4 : watch[i % watch.size()]) * 1'000;
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + 25 * static_cast<double>(step) / 1000});
  }
  const Case c{"8 s back at a 4 s step of a watch's 1–8 s steps", rows,
               [](std::size_t i, std::int64_t t) { return i >= 60 ? t - 8'000 : t; },
               {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
               [](std::size_t i) { return i >= 60; }, 0, true};
  expectEveryRowKept(c);
}

// A record of uneven steps (1–3 s around 2 s) with the file's speed at every row, its clock set back 1.6 s at a
// 1.5 s step into row 80: the stamps go back 0.1 s, within the spread of the steps forward, and the travel across
// the step alone times it too short to prove more than a row written late. At 40 m/s the way from row 78 to row
// 80 (140 m) takes over 3 s at the rows' speeds, where their stamps leave 1.9 s: no row stamped alone explains
// it, so the clock went back; by how much the file does not tell, so the rows stay at their stamps, said to be
// kept so, and the laps across the step are not timed (sorted in by its stamp, the car would drive back and forth
// across the line there). At 12 m/s the same stamps leave the way (42 m) within a late row's reach: sorted in,
// nothing said.
TEST(LoggerClockWalkTest, AStepBackTheFileSpeedsProveButDoNotSizeKeepsItsRowsAtTheirStampsUntimed) {
  const std::vector<std::int64_t> rhythm{2'000, 1'000, 1'500, 3'000, 2'500, 1'000, 2'000, 1'500, 2'500, 3'000, 1'000, 2'000};
  const auto rowsAt = [&](double speed) {
    std::vector<DrivenRow> rows{{0, 0, 0, speed * 3.6}};
    for (std::size_t i = 1; i < 160; ++i) {
      const std::int64_t step = i == 80 ? 1'500 : i == 79 ? 2'000 : rhythm[i % rhythm.size()];
      rows.push_back({rows.back().trueMs + step, rows.back().northMetres + speed * static_cast<double>(step) / 1000, 0,
                      speed * 3.6});
    }
    return rows;
  };
  const auto setBack = [](std::size_t i, std::int64_t t) { return i >= 80 ? t - 1'600 : t; };
  const Case cases[] = {
      {"set back 1.6 s at a 1.5 s step, driven at 40 m/s", rowsAt(40), setBack,
       {{ImportWarningKind::fixesInterleaved, std::nullopt, std::nullopt}}, [](std::size_t) { return false; }, 0, true},
      {"set back 1.6 s at a 1.5 s step, driven at 12 m/s", rowsAt(12), setBack, {}, [](std::size_t) { return false; }, 0,
       false},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A sport watch's record of uneven steps (1–16 s around 5 s), laid at a car's pace (20 m/s) and standing where
// the watch stood (rows 55–66). The clock set back 8 s within the 6 s step into row 58, after a 10 s step of its
// own rhythm into row 56: the stamps go back 2 s, less than its steps forward spread. Rows at one place, which
// the path cannot order, stamped behind the row before are a step back of the clock, and a step of the rhythm
// with two rows after it began no run stamped ahead that the step back ends: named once, timed on from row 57
// (within a step of the rhythm), the laps across not timed. But one row 4 s ahead at row 59 (after the 10 s step
// into it, 2 s before row 60) makes the same step back: a lone row between a step of the rhythm and the step
// back is as well one row stamped ahead, so the rows stay at their own stamps. Clean, and with ±30 ms of jitter
// and fixes wandering by ±0.5 m.
TEST(LoggerClockWalkTest, AClockSetBackWhileStandingByLessThanTheRhythmsSpreadIsNamedAndTimedOn) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const auto& rhythms = quorvane::testing::deviceRhythms();
  const auto rhythm = std::find_if(rhythms.begin(), rhythms.end(), [](const auto& r) { return r.name == "sport_watch_5s_uneven"; });
  ASSERT_NE(rhythm, rhythms.end());
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 0; i < 200; ++i) {
    const auto& step = rhythm->steps[i];
    const double metres = step.travelMetres < 1 ? 0 : 20 * static_cast<double>(step.stepMs) / 1000;
    rows.push_back({rows.back().trueMs + step.stepMs, rows.back().northMetres + metres});
  }
  const auto stepInto = [&](std::size_t i) { return rows[i].trueMs - rows[i - 1].trueMs; };
  ASSERT_EQ(stepInto(56), 10'000);
  ASSERT_EQ(stepInto(58), 6'000);
  ASSERT_EQ(stepInto(59), 10'000);
  ASSERT_EQ(stepInto(60), 2'000);
  for (const std::int64_t jitterMs : {0, 30}) {
    const std::string jitter = ", jitter " + std::to_string(jitterMs) + " ms";
    Case setBack{"set back 8 s at row 58 while standing" + jitter, rows,
                 [=](std::size_t i, std::int64_t t) { return t + jitterOf(i, jitterMs) - (i >= 58 ? 8'000 : 0); },
                 steppedBack, [](std::size_t i) { return i >= 58; }, 5'000, true};
    Case ahead{"one row 4 s ahead at row 59 while standing" + jitter, rows,
               [=](std::size_t i, std::int64_t t) { return t + jitterOf(i, jitterMs) + (i == 59 ? 4'000 : 0); },
               steppedBack, [](std::size_t i) { return i == 59; }, 4'000, true};
    ahead.mayNameNothing = true;
    for (Case* c : {&setBack, &ahead}) {
      if (jitterMs > 0) c->moved = [](std::size_t i, double& north) { north += static_cast<double>(jitterOf(i + 500, 5)) / 10; };
      expectEveryRowKept(*c);
    }
  }
}
// On a watch's rhythm (steps of 1–16 s around 5 s), the car standing: the clock set back 8 s at row 60, two
// seconds after row 59, which came 10 s after row 58 (a step of the rhythm there). Row 60 is stamped 6 s behind
// row 59, further back than the spread and a late stamp's reach: the clock set back, named and timed on, though a
// lone row lies between the step ahead and the step back. A lone row stamped 6 s ahead at row 59 leaves the step
// back after it within that reach: every row stays at its own stamp, the laps across both steps not timed. So too
// where the car, after the stand and a pause of 42 s, drives on at 30 m/s through the step back (the clock set
// back 8 s in a 3 s step: 5 s back): the stand's step began no run, and the clock is timed on by the travel.
TEST(LoggerClockWalkTest, AClockSetBackWhileStandingPastTheSpreadAfterALoneRowIsTimedOn) {
  const auto& rhythms = quorvane::testing::deviceRhythms();
  const auto rhythm = std::find_if(rhythms.begin(), rhythms.end(), [](const auto& r) { return r.name == "sport_watch_5s_uneven"; });
  ASSERT_NE(rhythm, rhythms.end());
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 0; i < 200; ++i) {
    const auto& step = rhythm->steps[i];
    const double metres = step.travelMetres < 1 ? 0 : 20 * static_cast<double>(step.stepMs) / 1000;
    rows.push_back({rows.back().trueMs + step.stepMs, rows.back().northMetres + metres});
  }
  ASSERT_EQ(rows[59].trueMs - rows[58].trueMs, 10'000);
  ASSERT_EQ(rows[60].trueMs - rows[59].trueMs, 2'000);
  // The same stand to row 60, then a pause of 42 s standing, and the car pulling away at 30 m/s.
  std::vector<DrivenRow> pulledAway(rows.begin(), rows.begin() + 61);
  for (const auto [stepMs, metres] : std::vector<std::pair<std::int64_t, double>>{
           {42'000, 0}, {4'000, 0}, {2'000, 20}, {3'000, 90}, {3'000, 90}, {2'000, 60}, {3'000, 90}, {1'000, 30}}) {
    pulledAway.push_back({pulledAway.back().trueMs + stepMs, pulledAway.back().northMetres + metres});
  }
  for (int k = 0; k < 60; ++k) pulledAway.push_back({pulledAway.back().trueMs + 5'000, pulledAway.back().northMetres + 150});
  struct Row {
    const char* name;
    std::function<std::int64_t(std::size_t, std::int64_t)> stamp;
    Warnings warnings;
    std::function<bool(std::size_t)> stretch;
    const std::vector<DrivenRow>* drive = nullptr;  // the stand's own rows where none
  };
  const std::vector<Row> table{
      {"set back 8 s at row 60, standing", [](std::size_t i, std::int64_t t) { return t - (i >= 60 ? 8'000 : 0); },
       {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 60; }},
      {"set back 8 s at row 65 after a pause, driving on at 30 m/s", [](std::size_t i, std::int64_t t) { return t - (i >= 65 ? 8'000 : 0); },
       {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 65; }, &pulledAway},
      {"one row 6 s ahead at row 59, standing", [](std::size_t i, std::int64_t t) { return t + (i == 59 ? 6'000 : 0); },
       {{ImportWarningKind::clockAheadOrBack, std::nullopt, std::nullopt}}, [](std::size_t) { return false; }},
  };
  for (const Row& row : table) {
    expectEveryRowKept({row.name, row.drive != nullptr ? *row.drive : rows, row.stamp, row.warnings, row.stretch, 5'000, true});
  }
}

// A record of uneven steps (1–3 s around 2 s) at 5.5 m/s, the car crawling into a stop without rows (5 s steps
// into rows 30 and 31, an 8 s stop into row 32), the clock set back 8 s there, in the stop: row 32 is stamped as
// row 31 is. Then a 24 s step (a dropout where the car pulls away, 8.6 m on) and rows at 10 m/s. The clock set
// back in a stop without rows only shortens the stop: nothing tells it. Over the two rows of one stamp the car's
// speed is told over no time, so the travel across the 24 s step proves no clock set ahead there: every row at
// its own stamp, nothing said.
TEST(LoggerClockWalkTest, RowsOfOneStampBeforeALongStepTellNoClockSetAheadAcrossIt) {
  const std::vector<std::int64_t> cycle{2, 1, 3, 2, 2, 1, 3, 2};
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 30; ++i) {
    const std::int64_t step = cycle[i % cycle.size()] * 1'000;
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + 5.5 * static_cast<double>(step) / 1000});
  }
  for (const auto& [stepMs, metres] : std::vector<std::pair<std::int64_t, double>>{{5'000, 11}, {5'000, 21}, {8'000, 8.6}, {24'000, 8.6}}) {
    rows.push_back({rows.back().trueMs + stepMs, rows.back().northMetres + metres});
  }
  for (std::size_t i = 0; i < 100; ++i) {
    const std::int64_t step = cycle[i % cycle.size()] * 1'000;
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + 10 * static_cast<double>(step) / 1000});
  }
  const auto setBack = [](std::size_t i, std::int64_t t) { return t - (i >= 32 ? 8'000 : 0); };
  ASSERT_EQ(setBack(32, rows[32].trueMs), setBack(31, rows[31].trueMs));
  expectEveryRowKept({"set back 8 s in a stop without rows before a long step", rows, setBack, {}});
}

// Rows along a straight road, each step of `steps` (its time and the car's travel across it) after the one before.
std::vector<DrivenRow> stepped(const std::vector<std::pair<std::int64_t, double>>& steps) {
  std::vector<DrivenRow> rows{{0, 0}};
  for (const auto& [stepMs, metres] : steps) rows.push_back({rows.back().trueMs + stepMs, rows.back().northMetres + metres});
  return rows;
}

// A track logger at 1 Hz that writes every 1–8 s, most of its steps 1 s: those steps are its fastest rate's, no
// rows stamped alike (its long steps' fifth lies past them), so a step of a few seconds is no tie and a pause no
// step of the rhythm. The car at 20 m/s, a 40 s pause (the car standing through it) into row 60, and the clock set
// back 24 s for good three rows after it: a clock set back, its rows timed on and named, not a run stamped ahead
// from the pause, kept at its stamps.
TEST(LoggerClockWalkTest, OnARecordOfOneSecondStepsAndLongStandsNoRowsAreStampedAlike) {
  const std::vector<std::int64_t> cycle{1, 1, 2, 1, 8, 1, 1, 3, 1, 5, 1, 1, 6, 1, 4, 1};
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 140; ++i) {
    const std::int64_t stepMs = i == 60 ? 40'000 : cycle[i % cycle.size()] * 1'000;
    steps.emplace_back(stepMs, i == 60 ? 0 : 20 * static_cast<double>(stepMs) / 1000);
  }
  const auto rows = stepped(steps);
  Case c{"set back 24 s three rows after a 40 s pause", rows,
         [](std::size_t i, std::int64_t t) { return t - (i >= 63 ? 24'000 : 0); },
         {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
         [](std::size_t i) { return i >= 63; }, 8'000, true};
  expectEveryRowKept(c);
}

// A stand the plain reading explains is no end of a shift where the travel leaves the run between it and a later
// step back no time: a cycling computer at 1 Hz at walking pace (1.5 m/s), an 8 s step of 5 m where the car stood
// (row 22), and the clock set back 8 s for good four rows later, at a 2 s step of 2 m. Read as rows stamped ahead
// between them, the two steps would hold 2 s for 7 m at a pace that takes 5 s over them; so the step back is the
// clock's, its other end the file's end, and the rows from it on are timed on and named, not kept at their stamps
// 8 s early. So too with the fixes off by up to half a metre. Where a later step at a crawl may put it right, the
// rows stay at their stamps (the fault table's cases of the cycling computer's record with its own pauses).
TEST(LoggerClockWalkTest, ASetBackAfterAStandItsRunHasNoTimeForIsTimedOnToTheFilesEnd) {
  std::vector<std::pair<std::int64_t, double>> steps(20, {1'000, 1.5});
  steps.insert(steps.end(), {{1'000, 0}, {8'000, 5.0}, {1'000, 1.6}, {1'000, 1.3}, {1'000, 1.2}, {2'000, 2.0}});
  steps.insert(steps.end(), 24, {1'000, 2.0});
  const auto rows = stepped(steps);
  constexpr std::size_t setBackAt = 26;
  ASSERT_EQ(rows[22].trueMs - rows[21].trueMs, 8'000);
  ASSERT_EQ(rows[setBackAt].trueMs - rows[setBackAt - 1].trueMs, 2'000);
  const auto back = [](std::size_t i, std::int64_t t) { return i >= setBackAt ? t - 8'000 : t; };
  const auto fromTheSetBack = [](std::size_t i) { return i >= setBackAt; };
  const Warnings timedOn{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  for (const double noise : {0.0, 0.5}) {
    Case c{"8 s back for good four rows after an 8 s stand of 5 m", rows, back, timedOn, fromTheSetBack, 1'000, true};
    if (noise > 0) {
      c.name += ", fixes off by up to 0.5 m";
      c.moved = [=](std::size_t i, double& north) { north += (i % 3 == 0 ? -noise : i % 3 == 1 ? noise : 0); };
    }
    expectEveryRowKept(c);
  }
  // So too with 2 s not written right after the step back: the rows before it tell the pace there alone.
  auto dropped = steps;
  dropped[setBackAt] = {3'000, 6.0};
  Case lost{"8 s back for good four rows after an 8 s stand of 5 m, 2 s not written after it", stepped(dropped), back,
            timedOn, fromTheSetBack, 1'000, true};
  expectEveryRowKept(lost);
  // Put right ten rows later at a 1 s step of 1 m: the rows set back end there at the latest, and no row after the
  // put-right moves.
  const auto putRight = moved(setBackAt, setBackAt + 10, -8'000);
  auto rowsPutRight = rows;
  rowsPutRight[setBackAt + 10].northMetres = rowsPutRight[setBackAt + 9].northMetres + 1.0;
  for (std::size_t i = setBackAt + 11; i < rowsPutRight.size(); ++i) rowsPutRight[i].northMetres -= 1.0;
  Case kept{"8 s back four rows after an 8 s stand of 5 m, put right ten rows later at a crawl", rowsPutRight, putRight,
            timedOn, rowsOf(setBackAt, setBackAt + 10), 8'000, true};
  kept.mayNameNothing = true;
  expectEveryRowKept(kept);
}

// A run stamped back ends only where its two ends hold two steps of the rhythm at least: on a track logger's
// record of 1–8 s steps, the clock set back 8.5 s at a 3 s step while the car stands (row 6), and a 6 s step five
// rows later, the car pulling away and stopping again beside it, leave 0.5 s between them. That 6 s step is the
// rhythm's, not the clock put right: every row from 6 on is timed on, not only the five before it.
TEST(LoggerClockWalkTest, AStepOfTheRhythmEndsNoRunStampedBackItHoldsNoStepWith) {
  const auto rows0 = rhythmOf("track_logger_1s_uneven");
  std::vector<DrivenRow> rows(rows0.begin(), rows0.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(rows0.size(), 120)));
  ASSERT_EQ(rows[6].trueMs - rows[5].trueMs, 3'000);
  ASSERT_EQ(rows[11].trueMs - rows[10].trueMs, 6'000);
  // The car's travel into each of the first rows (standing from row 5 to 9, moving off and stopping by turns), then
  // on at 30 m/s.
  const std::vector<double> travel{0, 30, 0, 42, 30, 0, 0, 0, 0, 0, 30, 0, 30, 0, 0, 0, 30, 0, 30, 42, 0};
  double north = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    north += i < travel.size() ? travel[i] : 30 * static_cast<double>(rows[i].trueMs - rows[i - 1].trueMs) / 1000;
    rows[i].northMetres = north;
  }
  Case c{"set back 8.5 s while standing, a 6 s step five rows later", rows,
         [](std::size_t i, std::int64_t t) { return t - (i >= 6 ? 8'500 : 0); },
         {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
         [](std::size_t i) { return i >= 6; }, 4'000, true};
  expectEveryRowKept(c);
}

// A few rows after a step ahead kept as a pause (the car on at a row's travel beside it, but standing at its
// first row), the clock back by all of it but 4 s where a 3 s dropout ends and the car stops, whose time no travel
// tells: those three rows were stamped ahead and are timed on as a run, every row after them at its own stamp,
// not every row from the step back on timed on past the pause.
TEST(LoggerClockWalkTest, RowsAfterAPauseThatAStepBackUndoesButForADropoutAreARunStampedAhead) {
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 120; ++i) {
    const std::int64_t stepMs = i == 61 ? 4'000 : 1'000;
    double metres = 20 * static_cast<double>(stepMs) / 1000;
    if (i == 58 || (i >= 62 && i <= 70)) metres = 0;
    steps.emplace_back(stepMs, metres);
  }
  const auto rows = stepped(steps);
  Case c{"three rows 22.3 s ahead, a 3 s dropout at their end", rows,
         [](std::size_t i, std::int64_t t) { return i >= 58 && i < 61 ? t + 22'300 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 58 && i < 61; }, 4'000, true};
  expectEveryRowKept(c);
}

// A step back pairs with no step ahead before a pause the car drove on through whose time its travel does not
// tell: a running watch's 3 s rows at 30 m/s, a 20 s stand into row 40 (crawling in and out), a 32 s pause into row 80 driven through
// (960 m), and the clock set back 14 s five rows after it. The step back undoes the stand but for that pause,
// by chance: the clock was set back, its rows timed on and named, not every row at its stamp.
TEST(LoggerClockWalkTest, AStepBackPairsWithNoStepAheadBeforeAPauseDrivenThroughUntimed) {
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 160; ++i) {
    const std::int64_t stepMs = i == 40 ? 20'000 : i == 80 ? 32'000 : 3'000;
    const double speed = i == 40 ? 0 : i > 34 && i < 46 ? 1 : 30;  // crawling into the stand and out of it
    steps.emplace_back(stepMs, speed * static_cast<double>(stepMs) / 1000);
  }
  const auto rows = stepped(steps);
  Case c{"set back 14 s five rows after a 32 s pause driven through", rows,
         [](std::size_t i, std::int64_t t) { return t - (i >= 85 ? 14'000 : 0); },
         {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
         [](std::size_t i) { return i >= 85; }, 3'000, true};
  expectEveryRowKept(c);
}

// On a record of uneven steps the two ends of a run stamped ahead agree where each, less the run's shift, is a
// step of the rhythm beside it, though together they hold more than rows at the rhythm's median: a handheld's
// 1–3 s steps at 40 m/s, rows 86–136 stamped 20 s ahead, the step into them a 3 s one, the car crawling through
// the run's last step (8 s, 16 m) and pulling away through a 6 s step out of it (a dropout, 70 m on, 18 m/s after:
// about two rows' travel at that speed, so the travel times no gap). The run is timed on, named once.
TEST(LoggerClockWalkTest, OnAnUnevenRecordARunEndsWhereBothItsStepsAreTheRhythms) {
  const std::vector<std::int64_t> cycle{2, 1, 3, 2, 2, 1, 3, 2};
  std::vector<DrivenRow> rows{{0, 0}};
  const auto cruiseOn = [&](std::size_t count, double speed) {
    for (std::size_t k = 0; k < count; ++k) {
      const std::int64_t step = cycle[rows.size() % cycle.size()] * 1'000;
      rows.push_back({rows.back().trueMs + step, rows.back().northMetres + speed * static_cast<double>(step) / 1000});
    }
  };
  cruiseOn(135, 40);
  rows.push_back({rows.back().trueMs + 8'000, rows.back().northMetres + 16});
  rows.push_back({rows.back().trueMs + 6'000, rows.back().northMetres + 70});
  cruiseOn(60, 18);
  ASSERT_EQ(rows[86].trueMs - rows[85].trueMs, 3'000);
  Case c{"51 rows 20 s ahead, a 3 s step into them and a 6 s one out", rows,
         [](std::size_t i, std::int64_t t) { return i >= 86 && i < 137 ? t + 20'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 86 && i < 137; }, 3'000, true};
  expectEveryRowKept(c);
}
// A run stamped ahead right after a dropout whose time the travel tells (straight through it, to a tenth) is a run
// like any other: the step into it, less that time, departs from the rhythm, and the step back undoes it. On a
// record of uneven 1–3 s steps the run's last row need not lie a row at its median before the row after it, so
// the gap is no longer read as the two steps less such a row: 40 m/s, 4 s not recorded before row 85 (a 5 s step,
// 200 m), rows 85–135 stamped 20 s ahead, the step out of them a 3 s one (the rows before it 1–2 s apart).
TEST(LoggerClockWalkTest, ARunStampedAheadAfterATimedDropoutEndsWhereItsStepsAgree) {
  const std::vector<std::int64_t> cycle{3, 1, 1, 2, 1, 1, 2, 1};
  std::vector<DrivenRow> rows{{0, 0}};
  for (std::size_t i = 1; i < 200; ++i) {
    const std::int64_t step = i == 85 ? 5'000 : cycle[i % cycle.size()] * 1'000;
    rows.push_back({rows.back().trueMs + step, rows.back().northMetres + 40 * static_cast<double>(step) / 1000});
  }
  ASSERT_EQ(rows[136].trueMs - rows[135].trueMs, 3'000);
  Case c{"51 rows 20 s ahead after 4 s not recorded, a 3 s step out of them", rows,
         [](std::size_t i, std::int64_t t) { return i >= 85 && i < 136 ? t + 20'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 85 && i < 136; }, 2'000, true};
  expectEveryRowKept(c);
}
// A stand without rows that a step back undoes, where a later step ahead the car drove straight on through puts
// the clock right by about what the step back took: the rows between the step back and that step were stamped
// back, not the rows after the stand stamped ahead. A cycling computer of 1–5 s steps that stops writing while the
// car stands: an 8 s stand without rows, the car pulling away, the clock 8 s back where a 1 s dropout ends three
// rows later, and put right 21 rows on, the car at about 50 m/s through a 2 s step.
TEST(LoggerClockWalkTest, AStandIsNoRunAheadWhereALaterStepDrivenThroughPutsTheClockRight) {
  constexpr std::size_t kBack = 78;
  constexpr std::size_t kRight = 99;
  // Its travel scaled to a racing car's pace: the moving steps' median speed 30 m/s, none past 70 m/s, steps under
  // a metre standing.
  std::vector<DrivenRow> record = rhythmOf("cycling_computer_1s_with_pauses");
  std::vector<double> speeds;
  for (std::size_t i = 1; i < record.size(); ++i) {
    const double metres = record[i].northMetres - record[i - 1].northMetres;
    if (metres >= 1) speeds.push_back(metres * 1000 / static_cast<double>(record[i].trueMs - record[i - 1].trueMs));
  }
  std::nth_element(speeds.begin(), speeds.begin() + static_cast<std::ptrdiff_t>(speeds.size() / 2), speeds.end());
  const double scale = 30 / speeds[speeds.size() / 2];
  std::vector<DrivenRow> rows{record.front()};
  for (std::size_t i = 1; i < record.size(); ++i) {
    const double metres = record[i].northMetres - record[i - 1].northMetres;
    const double top = 70 * static_cast<double>(record[i].trueMs - record[i - 1].trueMs) / 1000;
    rows.push_back({record[i].trueMs, rows.back().northMetres + (metres < 1 ? 0 : std::min(metres * scale, top))});
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kBack));  // the dropout ending at the step back
  const Case c{"8 s back after a stand, put right 21 rows on", rows,
               [](std::size_t i, std::int64_t t) { return i >= kBack && i < kRight ? t - 8'000 : t; },
               {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
               [](std::size_t i) { return i >= kBack && i < kRight; }, 2'000, true};
  expectEveryRowKept(c);
}

// Nor before a pause the car stood at the start of and drove far off from by its end: a running watch's 3 s rows,
// a 28 s stand into row 20 (pulling away at its end), 40 rows driven at 25 m/s, a stand from row 55 and a 90 s
// pause into row 60 that ends 60 m on at 20 m/s, and the clock set back 21.7 s three rows after it. No travel
// tells how long the car stood in that pause, so the step back undoes the first stand only by chance: the clock
// was set back, its rows timed on and named, not every row kept at its stamp.
TEST(LoggerClockWalkTest, AStepBackPairsWithNoStepAheadBeforeAPauseTheCarPulledAwayIn) {
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 120; ++i) {
    const std::int64_t stepMs = i == 20 ? 28'000 : i == 60 ? 90'000 : 3'000;
    const double metres = i == 20 ? 5 : i == 60 ? 60 : (i > 14 && i < 20) || (i > 54 && i < 60) ? 0 : i < 60 ? 75 : 60;
    steps.emplace_back(stepMs, metres);
  }
  const auto rows = stepped(steps);
  Case c{"set back 21.7 s three rows after a 90 s pause pulled away in", rows,
         [](std::size_t i, std::int64_t t) { return t - (i >= 63 ? 21'700 : 0); },
         {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
         [](std::size_t i) { return i >= 63; }, 3'000, true};
  expectEveryRowKept(c);
}
// A run stamped ahead from where the car pulls away out of a stand, a dropout at its start: a cycling computer's
// 1–3 s rows, the car braking into a stand (rows written while it stands, then an 8 s stop without rows), 3 s not
// recorded while it pulls away (60 m to 40 m/s, far shorter than pulling away to that speed from a stand takes),
// rows 76–126 stamped 20 s ahead, the car crawling on after their end. Read as a stop of the logger's
// own at row 76 and the clock set back for good at row 127, the car would have stood within a step it drove
// through: the run is timed on, named once, the rows after it at their stamps.
TEST(LoggerClockWalkTest, ARunStampedAheadBeginsWhereTheCarPulledAwayTooFastToHaveStood) {
  const std::vector<std::int64_t> cycle{1, 1, 2, 1, 1, 3};
  const std::vector<double> braking{25, 20, 15, 10, 5, 2};
  std::vector<std::pair<std::int64_t, double>> steps;
  const auto at = [&](std::int64_t stepMs, double speed) {
    steps.emplace_back(stepMs, speed * static_cast<double>(stepMs) / 1000);
  };
  for (std::size_t i = 1; i < 60; ++i) at(cycle[i % cycle.size()] * 1'000, 30);
  for (const double speed : braking) at(1'000, speed);
  for (std::size_t i = 66; i < 75; ++i) at(1'000, 0);
  at(8'000, 0);
  steps.emplace_back(4'000, 60);  // row 76
  for (std::size_t i = 77; i < 121; ++i) at(cycle[i % cycle.size()] * 1'000, 40);
  for (const double speed : braking) at(1'000, speed);
  for (std::size_t i = 127; i < 145; ++i) at(1'000, 7);  // crawling on
  for (std::size_t i = 145; i < 220; ++i) at(cycle[i % cycle.size()] * 1'000, 30);
  const auto rows = stepped(steps);
  Case c{"51 rows 20 s ahead from a 3 s dropout pulling away", rows,
         [](std::size_t i, std::int64_t t) { return i >= 76 && i < 127 ? t + 20'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 76 && i < 127; }, 3'000, true};
  expectEveryRowKept(c);
}
// So too on a steady record where the car was moving at both ends of the step into the run: a track logger's 5 s
// rows, the car crawling at 5 m/s into the step and well above walking pace out of it (a fix lost there, 234 m
// on), rows 100–150 stamped 20 s ahead, the car driving on at 40 m/s through the step back, whose travel times it.
// No stand the car stood through lies in the step, so no stop of the logger's own and the clock set back for good
// after it: the two ends agree as a run's, a row and the fix lost.
TEST(LoggerClockWalkTest, ARunStampedAheadBeginsWhereTheCarMovedOnThroughAStepOfASteadyRecord) {
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 220; ++i) {
    const double speed = i < 94 ? 25 : i < 100 ? 5 : i < 140 ? 29 : 40;
    steps.emplace_back(i == 100 ? 10'000 : 5'000, i == 100 ? 234 : speed * 5);
  }
  const auto rows = stepped(steps);
  Case c{"51 rows 20 s ahead from a fix lost moving on", rows,
         [](std::size_t i, std::int64_t t) { return i >= 100 && i < 151 ? t + 20'000 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 100 && i < 151; }, 5'000, true};
  expectEveryRowKept(c);
}

// A stand without rows of the record's own is no start of a run stamped ahead that a step back undoes but for
// less than two steps of the rhythm, where the car drove into that step back at speed by a row's travel, nor one
// that the car pulled away through from the stand for longer than such a run would leave it: the clock was set
// back there, its rows timed on and named, not every row kept at its stamp. A cycling computer's 1 s rows at
// 25 m/s, braking into a stand, an 8 s step crawling 2 m into row 53 (no rows while the car stands), and the clock
// set back 8 s: five rows on at 25 m/s, alone and where a 3 s dropout begins (no speed after the step back to
// time it by); or right after the stand, where a 2 s dropout ends 66 m on at 40 m/s (2 s for that from a stand,
// as a run would leave it, is more than full power gives).
TEST(LoggerClockWalkTest, AStandIsNoRunAheadThatTheTravelAcrossAStepBackSoonAfterDisproves) {
  struct Variant {
    const char* name;
    std::size_t back;                                // the row the clock is set back at
    std::vector<std::pair<std::int64_t, double>> from44;  // the steps into rows 44 on, and their travel
    double speedAfter;
  };
  const std::vector<Variant> variants{
      {"set back 8 s five rows after a stand, the car driving", 58,
       {{1'000, 20}, {1'000, 15}, {1'000, 10}, {1'000, 5}, {1'000, 2}, {1'000, 0}, {1'000, 0}, {1'000, 0},
        {1'000, 0}, {8'000, 2}, {1'000, 0}, {1'000, 8}, {1'000, 15}, {1'000, 22}, {1'000, 25}},
       25},
      {"set back 8 s five rows after a stand, the car driving, a 3 s dropout after", 58,
       {{1'000, 20}, {1'000, 15}, {1'000, 10}, {1'000, 5}, {1'000, 2}, {1'000, 0}, {1'000, 0}, {1'000, 0},
        {1'000, 0}, {8'000, 2}, {1'000, 0}, {1'000, 8}, {1'000, 15}, {1'000, 22}, {1'000, 25}, {4'000, 100}},
       25},
      {"set back 8 s where a 2 s dropout pulled away through from a stand ends", 55,
       {{1'000, 20}, {1'000, 15}, {1'000, 10}, {1'000, 5}, {1'000, 2}, {1'000, 0}, {1'000, 0}, {1'000, 0},
        {1'000, 0}, {8'000, 2}, {1'000, 0}, {3'000, 66}},
       40},
  };
  for (const Variant& v : variants) {
    std::vector<std::pair<std::int64_t, double>> steps(43, {1'000, 25});
    steps.insert(steps.end(), v.from44.begin(), v.from44.end());
    while (steps.size() < 150) steps.emplace_back(1'000, v.speedAfter);
    const auto rows = stepped(steps);
    const std::size_t back = v.back;
    Case c{v.name, rows, [back](std::size_t i, std::int64_t t) { return t - (i >= back ? 8'000 : 0); },
           {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
           [back](std::size_t i) { return i >= back; }, 2'000, true};
    expectEveryRowKept(c);
  }
}

// A step ahead the car took at walking pace (a stand of the logger's own) and a later step back that undoes it,
// the two together holding less than the shortest step of the rhythm beside either: each end of a run holds a step
// of its own, so the rows between are no run stamped ahead, and the step back is the clock's, timed on and named,
// not every row kept at its stamp. A handheld's 1–3 s steps at 40 m/s, a 21 s stand into row 40 (8 m crept), the
// clock set back 23.5 s for good fifty rows later while crawling at 3 m/s (no travel times the step back: the
// stamps leave the two steps −0.5 s together); the same set back 21.4 s (1.6 s together) where the car drives into
// the step back at 40 m/s, 80 m across it, braking into a crawl: at twice that speed the travel took 0.96 s, which
// with a 1 s step of the rhythm at the stand is more than the two steps hold; a track logger's 5 s rows crawling
// at 2 m/s, a 14 s stand into row 30, the clock set back 19.4 s four rows later across a 2 s dropout (1.6 s
// together, its shortest step 5 s). Where the two hold more than one step and less than two, and the travel tells
// no more, neither reading is proven (AStepTheStampsDoNotPair...).
TEST(LoggerClockWalkTest, AStepBackWithAStandTooShortForARunBeforeItIsTheClocks) {
  const std::vector<std::int64_t> cycle{2, 1, 2, 3, 1, 2};
  std::vector<std::pair<std::int64_t, double>> handheld;
  for (std::size_t i = 1; i < 160; ++i) {
    const std::int64_t stepMs = i == 40 ? 21'000 : cycle[i % cycle.size()] * 1'000;
    const double speed = i > 84 && i < 96 ? 3 : 40;  // crawling through the step back
    handheld.emplace_back(stepMs, i == 40 ? 8 : speed * static_cast<double>(stepMs) / 1000);
  }
  std::vector<std::pair<std::int64_t, double>> braking;  // into a crawl right after the step back
  for (std::size_t i = 1; i < 160; ++i) {
    const std::int64_t stepMs = i == 40 ? 21'000 : cycle[i % cycle.size()] * 1'000;
    const double speed = i > 90 && i < 100 ? 4 : 40;
    braking.emplace_back(stepMs, i == 40 ? 8 : speed * static_cast<double>(stepMs) / 1000);
  }
  std::vector<std::pair<std::int64_t, double>> crawling;
  for (std::size_t i = 1; i < 120; ++i) {
    const std::int64_t stepMs = i == 30 ? 14'000 : i == 34 ? 7'000 : 5'000;
    crawling.emplace_back(stepMs, i == 30 ? 20 : 2 * static_cast<double>(stepMs) / 1000);
  }
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const std::vector<Case> cases{
      {"a handheld set back 23.5 s fifty rows after a stand", stepped(handheld),
       [](std::size_t i, std::int64_t t) { return t - (i >= 90 ? 23'500 : 0); }, steppedBack,
       [](std::size_t i) { return i >= 90; }, 3'000, true},
      {"a handheld set back 21.4 s fifty rows after a stand, braking into a crawl", stepped(braking),
       [](std::size_t i, std::int64_t t) { return t - (i >= 90 ? 21'400 : 0); }, steppedBack,
       [](std::size_t i) { return i >= 90; }, 3'000, true},
      {"a 5 s logger set back 19.4 s four rows after a stand, across a dropout", stepped(crawling),
       [](std::size_t i, std::int64_t t) { return t - (i >= 34 ? 19'400 : 0); }, steppedBack,
       [](std::size_t i) { return i >= 34; }, 7'000, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A fix held over (written again where the row before it lay, the car then 20 m on in the next second, further than
// pulling away from a stand covers) beside a step of the clock is no stand: the travel across the step still tells
// its time, and a step ahead beside it is no stop without rows. A cycling computer's 1–6 s steps at 20 m/s: rows
// 102–123 stamped 13.72 s ahead from a 2 s step, the first of them a fix held over, the step out of them a 4 s one;
// the clock set back 14.19 s at a 2 s step and put right 43 rows on at a 3 s step, right after a fix held over.
// Read as a stop, the first would leave every row from the step back on timed on 10.7 s late, the second every
// row after the put-right 13 s late.
TEST(LoggerClockWalkTest, AFixHeldOverBesideAStepIsNoStand) {
  const std::vector<std::int64_t> cycle{1, 1, 1, 4, 1, 1, 2, 1, 1, 3, 1, 1, 6, 1, 1, 4};
  const auto record = [&](std::size_t stepIn, std::int64_t stepInMs, std::size_t held, std::size_t stepOut,
                          std::int64_t stepOutMs) {
    std::vector<std::pair<std::int64_t, double>> steps;
    for (std::size_t i = 1; i < 240; ++i) {
      const std::int64_t stepMs = i == stepIn ? stepInMs : i == stepOut ? stepOutMs : cycle[i % cycle.size()] * 1'000;
      steps.emplace_back(stepMs, i == held ? 0 : 20 * static_cast<double>(stepMs) / 1000);
    }
    return stepped(steps);
  };
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const Warnings ranAhead{{ImportWarningKind::clockRanAhead, 1, std::nullopt}};
  const std::vector<Case> cases{
      {"22 rows 13.72 s ahead, a fix held over right after the step into them", record(102, 2'000, 103, 124, 4'000),
       moved(102, 124, 13'720), ranAhead, rowsOf(102, 124), 2'000, true},
      {"14.19 s back, put right right after a fix held over", record(100, 2'000, 142, 143, 3'000),
       moved(100, 143, -14'190), steppedBack, rowsOf(100, 143), 2'000, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}
// A run stamped ahead from a step of the rhythm whose other side no steady rows time (a cycling computer's 4 s steps
// right before it, at 40 m/s), ending where a 4 s dropout ends that the car drove straight on through: the travel
// over the 4 s step before it tells the car at speed there, no stop without rows, and a dropout its travel times
// is no jump to another recording. Rows 101–110 stamped 23.42 s ahead; read otherwise, they stay at their stamps.
TEST(LoggerClockWalkTest, ARunStampedAheadEndsAtATimedDropoutWhereStepsOfTheRhythmHideTheSpeedBeforeIt) {
  const std::vector<std::int64_t> cycle{1, 1, 1, 4, 1, 1, 2, 1, 1, 3, 1, 1, 1, 4, 1, 1};
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 240; ++i) {
    const std::int64_t stepMs = i == 97 || i == 98 || i == 100 || i == 101 ? 4'000 : i == 99 ? 1'000
                                : i == 111                                 ? 5'000
                                : i > 101 && i < 111                       ? 1'000
                                                                           : cycle[i % cycle.size()] * 1'000;
    steps.emplace_back(stepMs, 40 * static_cast<double>(stepMs) / 1000);
  }
  const auto rows = stepped(steps);
  Case c{"10 rows 23.42 s ahead from a 4 s step, a 4 s dropout at their end", rows,
         [](std::size_t i, std::int64_t t) { return i >= 101 && i < 111 ? t + 23'420 : t; },
         {{ImportWarningKind::clockRanAhead, 1, std::nullopt}},
         [](std::size_t i) { return i >= 101 && i < 111; }, 4'000, true};
  expectEveryRowKept(c);
}

// A step back that undoes a stand without rows twelve rows before it but for a row, where the car pulls away hard
// through it: read as the end of rows stamped ahead from the stand, the stand and the step back would hold one
// row together, less than the step each takes on a logger of 1 s rows. 1 s rows at 20 m/s, an 8 s stand into
// row 60 (the car crawling into it and out of it at 3 m/s), the clock set back 8 s for good at row 72.
// - pulled away hard: 10 m across the step back, 20 m/s after it, too little travel for a stand within it. The
//   clock was set back: its rows timed on and named, not every row kept at its stamp;
// - pulled away gently: 25 m across it, 8 m/s after it, room for a stop without rows within the step back; but
//   as the end of such a run it would hold at least the time its travel took (25 m at twice the 8 m/s beside it),
//   and the two steps together leave it less than that beside the row the stand's end takes: set back too.
TEST(LoggerClockWalkTest, AStepBackUndoingAStandButForARowEndsNoRunFromItWhereTheCarPullsAwayThroughIt) {
  const auto rowsPullingAway = [](double acrossMetres, double speedAfter) {
    std::vector<std::pair<std::int64_t, double>> steps;
    for (std::size_t i = 1; i < 130; ++i) {
      const std::int64_t stepMs = i == 60 ? 8'000 : 1'000;
      const double metres = i == 60 ? 0 : i > 54 && i < 72 ? 3 : i == 72 ? acrossMetres : i < 55 ? 20 : speedAfter;
      steps.emplace_back(stepMs, metres);
    }
    return stepped(steps);
  };
  const auto setBack = [](std::size_t i, std::int64_t t) { return t - (i >= 72 ? 8'000 : 0); };
  const auto setBackRows = [](std::size_t i) { return i >= 72; };
  expectEveryRowKept({"pulled away hard through the step back", rowsPullingAway(10, 20), setBack,
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, setBackRows, 1'000, true});
  expectEveryRowKept({"pulled away gently through the step back", rowsPullingAway(25, 8), setBack,
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, setBackRows, 1'000, true});
}
// On a steady record a fix far off the path at both of its steps (500 m off, the rows either side 40 m apart),
// stamped half a second early, the row after it back on the slots: its place tells nothing of its time, so it was
// taken at its slot, half-way between the rows either side, where the laps across it are timed as driven. A fix
// on the path keeps its stamp however far off its slot: there the path tells the time it was taken. 1 s rows at
// 20 m/s, stamped with ±10 ms of jitter, row 60 stamped 0.5 s early.
TEST(LoggerClockWalkTest, AStrayFixStampedOffItsSlotOnASteadyRecordIsTimedAtItsSlot) {
  const auto rows = cruise(0, 0, 120, 1'000, 20);
  const auto early = [](std::size_t i, std::int64_t t) { return t + jitterOf(i, 10) - (i == 60 ? 500 : 0); };
  Case stray{"a fix 500 m off stamped 0.5 s early", rows, early, {}, [](std::size_t i) { return i == 60; }, 20};
  stray.moved = [](std::size_t i, double& north) { north += i == 60 ? 500 : 0; };
  expectEveryRowKept(stray);
  expectEveryRowKept({"a fix on the path stamped 0.5 s early", rows, early, {}});
}
// A run stamped back ends at no step ahead that, less the time its gap held beyond a row by the car's travel,
// leaves the two ends less than two steps of the rhythm: 1 s rows at 20 m/s, the clock set back 2.03 s for good at
// row 60, and a 3 s dropout driven straight through 40 rows later (60 m). Read as the clock put right there, the
// dropout would have held about a row, where its travel took 3 s: the clock was set back for good, every row from
// 60 on timed on, not only those before the dropout.
TEST(LoggerClockWalkTest, ADropoutItsTravelTimesEndsNoRunStampedBackWithNoRowToSpare) {
  const auto rows = drive({{100, 1'000, 20}, {60, 1'000, 20, 3'000, 20}});
  ASSERT_EQ(rows[100].trueMs - rows[99].trueMs, 3'000);
  expectEveryRowKept({"set back 2.03 s, a 3 s dropout 40 rows later", rows,
                      [](std::size_t i, std::int64_t t) { return t - (i >= 60 ? 2'030 : 0); },
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 60; },
                      50, true});
}
// Nor at a step of a steady record's own rhythm that the travel does not time: 1 s rows at 20 m/s, the clock set
// back 2.03 s for good at row 60, and from row 70 on a 3 s step every ten rows that the car crawls through (20 m,
// slowing within it). Such a step departs from none of the steps beside it: the clock was set back for good, every
// row from 60 on timed on, not only those before the first 3 s step after it.
TEST(LoggerClockWalkTest, AStepOfASteadyRecordsRhythmEndsNoRunStampedBack) {
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 200; ++i) steps.emplace_back(i >= 70 && i % 10 == 5 ? 3'000 : 1'000, 20);
  const auto rows = stepped(steps);
  expectEveryRowKept({"set back 2.03 s, a 3 s step of the rhythm every ten rows after it", rows,
                      [](std::size_t i, std::int64_t t) { return t - (i >= 60 ? 2'030 : 0); },
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 60; },
                      50, true});
}
// On a track logger's rhythm of whole-second steps (1–43 s, the car creeping a metre or so a step), the clock set
// back by a part of a second leaves the rows after it off the record's grid of whole seconds until a step ahead
// brings them back onto it: that step puts the set-back right, though the travel tells no time (a stand fits
// within it as well), and the rows after it lie at their own stamps. Set back 12.5 s at row 58 (after a 1 s step),
// put right 31 rows later in an 8 s step; set back 12.81 s at row 81 (within an 8 s step, read as 3 s: the rows
// between lie 5 s early), put right at row 88. Set back 12.5 s for good, the rows never come back onto the grid
// and are timed on to the end. On a steady 1 s record, the car standing, set back 5.39 s where a 2 s dropout ends
// (its travel tells no time, and the step back is read as holding a row), the rows between lie 2 s early, and the
// 1 s step at the put-right holds those 2 s besides its own: it still brings the rows back onto the grid, and the
// rows after it lie at their own stamps.
TEST(LoggerClockWalkTest, ARecordOfWholeSecondStepsTellsAPartOfASecondSetBackPutRightByItsStampsAlone) {
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const auto& rhythms = quorvane::testing::deviceRhythms();
  const auto rhythm = std::find_if(rhythms.begin(), rhythms.end(), [](const auto& r) { return r.name == "track_logger_1s_uneven"; });
  ASSERT_NE(rhythm, rhythms.end());
  std::vector<DrivenRow> rows{{0, 0}};
  for (const auto& step : rhythm->steps) rows.push_back({rows.back().trueMs + step.stepMs, rows.back().northMetres + step.travelMetres});
  const auto stepInto = [&](std::size_t i) { return rows[i].trueMs - rows[i - 1].trueMs; };
  ASSERT_EQ(stepInto(58), 1'000);
  ASSERT_EQ(stepInto(81), 8'000);
  ASSERT_EQ(stepInto(88), 8'000);
  const auto back = [](std::size_t from, std::size_t to, std::int64_t byMs) {
    return [=](std::size_t i, std::int64_t t) { return i >= from && i < to ? t - byMs : t; };
  };
  const std::size_t end = rows.size();
  const std::vector<Case> cases{
      {"12.5 s back at row 58, put right at row 88", rows, back(58, 88, 12'500), steppedBack, rowsOf(58, 88), 1'000, true},
      {"12.81 s back at row 81, put right at row 88", rows, back(81, 88, 12'810), steppedBack, rowsOf(81, 88), 5'000, true},
      {"12.5 s back at row 58 for good", rows, back(58, end, 12'500), steppedBack, rowsOf(58, end), 1'000, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 240; ++i) steps.emplace_back(1'000, i >= 100 && i < 180 ? 0.0 : 20.0);
  auto standing = stepped(steps);
  standing.erase(standing.begin() + 118, standing.begin() + 120);
  expectEveryRowKept({"5.39 s back where a 2 s dropout ends while standing, put right 40 s later", standing,
                      back(118, 156, 5'390), steppedBack, rowsOf(118, 156), 2'000, true});
}

// A step ahead ends no run stamped back where the run would leave the car less time across it than its travel takes,
// though the car may have stood within it: on a running watch's record of 1–4 s steps (most of them 3 s) at 30 m/s,
// a 2 s dropout ends at row 60 (5 s, 150 m), where the clock is set back 7 s; 40 rows later the car brakes into a
// corner and crawls through a 7 s step (41 m), the record's own. Read as the clock put right, the rows between
// would leave that step well under a second for its 41 m, from 18 m/s to 12 m/s: the clock was set back for good,
// every row from 60 on timed on. Put right at a step driven through at speed (90 m in 3 s) 33 rows later, the
// rows after it lie at their own stamps.
TEST(LoggerClockWalkTest, AStepTheRunWouldLeaveTooShortForItsTravelEndsNoRunStampedBack) {
  const std::vector<std::int64_t> cycle{3, 3, 3, 2, 3, 4, 3, 1, 3, 3, 2, 3, 4, 3, 3, 1};
  // The corner: braking from 30 m/s, crawling through the 7 s step into row 104, pulling away after it.
  const std::vector<std::pair<std::int64_t, double>> corner{{4'000, 100}, {1'000, 22}, {2'000, 38}, {7'000, 41},
                                                            {6'000, 72}, {3'000, 75}};
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 180; ++i) {
    if (i >= 101 && i < 101 + corner.size()) {
      steps.push_back(corner[i - 101]);
      continue;
    }
    const std::int64_t stepMs = i == 60 ? 5'000 : cycle[i % cycle.size()] * 1'000;
    steps.emplace_back(stepMs, 30 * static_cast<double>(stepMs) / 1000);
  }
  const auto rows = stepped(steps);
  ASSERT_EQ(rows[104].trueMs - rows[103].trueMs, 7'000);
  ASSERT_EQ(rows[93].trueMs - rows[92].trueMs, 3'000);
  const auto back = [](std::size_t from, std::size_t to, std::int64_t byMs) {
    return [=](std::size_t i, std::int64_t t) { return i >= from && i < to ? t - byMs : t; };
  };
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const std::vector<Case> cases{
      {"set back 7 s for good at a dropout, a slow 7 s step 44 rows later", rows, back(60, rows.size(), 7'000),
       steppedBack, rowsOf(60, rows.size()), 2'000, true},
      {"set back 7 s at a dropout, put right 33 rows later at speed", rows, back(60, 93, 7'000), steppedBack,
       rowsOf(60, 93), 2'000, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// A step back within the spread of a record's steps is the clock set back where the row's fix lies far on from
// where the car was at its stamp, though a dropout right after it leaves no speed to time the step by: a cycling
// computer's 1–2 s steps at 31 m/s (its spread 1.6 s), a 6 s dropout driven through at row 50, and the clock set
// back 2.5 s for good at row 60, stamped 1.5 s behind the row before but 31 m on from it, a 4 s dropout right
// after it. Every row from 60 on is timed on and the step named; the dropout ten rows before, driven through as
// long as its stamps say, begins no run the step back ends. A row written late (stamped 1.5 s back, its fix where
// the car was then) is sorted in by its stamp.
TEST(LoggerClockWalkTest, AStepBackWithinTheSpreadIsTheClocksWhereTheFixLiesFarOnFromItsStampsPlace) {
  const std::vector<std::int64_t> cycle{1, 1, 2, 1, 1, 2, 1, 1, 1, 2};
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 160; ++i) {
    const std::int64_t stepMs = i == 50 ? 6'000 : i == 61 ? 4'000 : i == 60 ? 1'000 : cycle[i % cycle.size()] * 1'000;
    steps.emplace_back(stepMs, 31 * static_cast<double>(stepMs) / 1000);
  }
  const auto rows = stepped(steps);
  ASSERT_EQ(rows[60].trueMs - rows[59].trueMs, 1'000);
  ASSERT_EQ(rows[61].trueMs - rows[60].trueMs, 4'000);
  Case setBack{"set back 2.5 s for good, a 4 s dropout right after", rows,
               [](std::size_t i, std::int64_t t) { return t - (i >= 60 ? 2'500 : 0); },
               {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
               [](std::size_t i) { return i >= 60; }, 0, true};
  expectEveryRowKept(setBack);
  Case late{"a row written late, 1.5 s back", rows,
            [](std::size_t i, std::int64_t t) { return t - (i == 60 ? 2'500 : 0); }, {}};
  late.moved = [](std::size_t i, double& north) {
    if (i == 60) north -= 31 * 2.5;
  };
  expectEveryRowKept(late);
}

// A step back pairs with no step ahead before a pause of five rows and more the car drove on through whose time its
// travel does not tell (round a hairpin), on a record whose far-off pauses are longer still: a track logger's 5 s rows,
// a 7 s step crawled through at row 36 (20 m, at 6 m/s either side), a 35 s pause round a hairpin at row 43 at 40 m/s,
// and the clock set back 5.25 s at row 47 round a right-angle bend, put right three rows later. The 7 s step undoes the
// step back by the stamps alone, but the pause carries the clock across by its stamps: the three rows are a run stamped
// back, timed on, the rows after them at their stamps.
TEST(LoggerClockWalkTest, AStepBackPairsWithNoStepAheadBeforeAShortPauseDrivenThroughUntimed) {
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 120; ++i) {
    const std::int64_t stepMs = i == 36 ? 7'000 : i == 43 ? 35'000 : 5'000;
    const double speed = i >= 30 && i <= 41 ? 6 : i >= 42 ? 40 : 30;
    steps.emplace_back(stepMs, i == 43 ? 843 : i == 36 ? 20 : speed * static_cast<double>(stepMs) / 1000);
  }
  auto rows = turnedBackFrom(stepped(steps), 43, 843);
  // A right-angle bend at row 47, so that no travel times the step back either: east from there on.
  for (std::size_t i = rows.size() - 1; i >= 47; --i) {
    rows[i].eastMetres = rows[46].eastMetres + (rows[46].northMetres - rows[i].northMetres);
    rows[i].northMetres = rows[46].northMetres;
  }
  expectEveryRowKept({"set back 5.25 s three rows after a 35 s pause round a hairpin, put right three rows later", rows,
                      [](std::size_t i, std::int64_t t) { return i >= 47 && i < 50 ? t - 5'250 : t; },
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
                      [](std::size_t i) { return i >= 47 && i < 50; }, 0, true});
}

// A step back that undoes, by its stamps, a pause the car drove on through at speed ends no run stamped ahead from
// that pause where the car's travel across it is far more than it covers in the time the two steps together would
// leave it: the two ends of a run hold all the time of both steps, whatever the car did at the step back (here a
// dropout right after the pause leaves no speed beside it to time either step by). A cycling computer's 1–4 s
// steps at 25 m/s, the file's speed 90 km/h on every row, a 12 s pause driven through into row 40 (300 m), a 4 s
// step after it, and the clock set back 14.9 s at row 42 (stamped 11.9 s behind the row before): read as rows 40–41
// stamped ahead, the pause would hold 0.1 s for 300 m. The step back is the clock's, its rows timed on and named;
// put right 28 rows later at speed, the rows after it back at their stamps.
TEST(LoggerClockWalkTest, AStepBackPairsWithNoPauseWhoseTravelTheTwoStepsLeaveNoTimeFor) {
  const std::vector<std::int64_t> cycle{1, 2, 1, 1, 3, 1, 4, 1, 1, 2, 1, 3};
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 160; ++i) {
    const std::int64_t stepMs = i == 40 ? 12'000 : i == 41 ? 4'000 : i == 42 ? 3'000 : cycle[i % cycle.size()] * 1'000;
    steps.emplace_back(stepMs, 25 * static_cast<double>(stepMs) / 1000);
  }
  auto rows = stepped(steps);
  for (DrivenRow& row : rows) row.speedKph = 90;
  const auto back = [](std::size_t from, std::size_t to) {
    return [=](std::size_t i, std::int64_t t) { return i >= from && i < to ? t - 14'900 : t; };
  };
  const Warnings steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const std::vector<Case> cases{
      {"set back 14.9 s two rows after a 12 s pause, put right 28 rows later", rows, back(42, 70), steppedBack,
       rowsOf(42, 70), 3'000, true},
      {"set back 14.9 s two rows after a 12 s pause, for good", rows, back(42, rows.size()), steppedBack,
       rowsOf(42, rows.size()), 3'000, true},
  };
  for (const Case& c : cases) expectEveryRowKept(c);
}

// On a steady record a step back that goes back further than a step ahead before it went, less two steps of the
// rhythm, is the clock's where the logger wrote its rows on while the car stood right before it and the car moved
// off across the step back: no stop without rows hides in it, so each step holds at least one of the rhythm, as a
// run's two ends do, and the rows between are no run stamped ahead. A track logger's 5 s rows at 10 m/s, a 7 s
// step braking into a crawl at row 110 (40 m), eight rows crawling to a stand, and the clock set back 11.4 s for good
// at row 119 where a 5 s dropout ends, the car 12 m on (stamped 1.4 s behind the row before): timed on, named. A
// logger that stops writing while the car stands, where the car drives into the step back, may hide a stop there
// (its set-back then shortens the stop) and is left as the stamps have it (the rhythm tables' cycling computer).
TEST(LoggerClockWalkTest, AStepBackAfterRowsWrittenStandingPairsWithNoStepAheadItOvershoots) {
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 200; ++i) {
    const std::int64_t stepMs = i == 110 ? 7'000 : i == 119 ? 10'000 : 5'000;
    const double metres = i < 110 ? 50 : i == 110 ? 40 : i < 118 ? 15 : i == 118 ? 1 : i == 119 ? 12 : 15;
    steps.emplace_back(stepMs, metres);
  }
  const auto rows = stepped(steps);
  Case c{"set back 11.4 s for good as the car moves off a stand, a 5 s dropout ending at it", rows,
         [](std::size_t i, std::int64_t t) { return t - (i >= 119 ? 11'400 : 0); },
         {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
         [](std::size_t i) { return i >= 119; }, 5'000, true};
  expectEveryRowKept(c);
}

// A step back that undoes a step ahead a row or two before it (6 s, where the record's own steps run 5–14 s) is
// the clock's where the first later step ahead past the rhythm is a dropout the car drove straight on through at
// speed: its travel tells the time it held (10 s), and the step goes ahead beyond that by about what the step
// back took the clock back. The rows between are one run stamped back, timed on to the put-right and named once,
// not kept at their stamps as a doubt. A track logger's 5 s rows, the car slow (5 m/s) into a 6 s step at row 71,
// braking to a crawl across an 8 s step into row 73 where the clock went back 9.33 s (stamped 1.33 s behind the
// row before), put right at row 79 where a 10 s dropout at 10 m/s ends (a 19.33 s step). Where the travel across
// the later step is short of a row's (the car stood within it), nothing proves the set-back: the rows keep their
// stamps.
TEST(LoggerClockWalkTest, AStepBackIsTheClocksWhereALaterDropoutDrivenStraightThroughPutsItRight) {
  const auto rowsWith = [](double dropoutMetres) {
    std::vector<std::pair<std::int64_t, double>> steps;
    for (std::size_t i = 1; i < 140; ++i) {
      const std::int64_t stepMs = i == 71 ? 6'000 : i == 73 ? 8'000 : i == 79 ? 10'000 : 5'000;
      const double metres = i < 71 ? 25 : i == 71 ? 30 : i == 72 ? 40 : i == 73 ? 45 : i < 76 ? 25 : i == 79 ? dropoutMetres : 50;
      steps.emplace_back(stepMs, metres);
    }
    return stepped(steps);
  };
  const auto stamp = [](std::size_t i, std::int64_t t) { return t - (i >= 73 && i < 79 ? 9'330 : 0); };
  const auto stretch = [](std::size_t i) { return i >= 73 && i < 79; };
  Case c{"9.33 s back at row 73, put right at a 10 s dropout at row 79", rowsWith(100), stamp,
         {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, stretch, 1'000, true};
  expectEveryRowKept(c);
  // The car 10 m on across the 19.33 s step: it stood within it, and the travel proves no put-right.
  Case stood{"9.33 s back at row 73, a 19.33 s step the car stood through at row 79", rowsWith(10), stamp, {},
             [](std::size_t) { return false; }, 0, true};
  stood.mayNameNothing = true;
  expectEveryRowKept(stood);
}

// A cycling computer's whole-second rows (1–9 s steps, with stands) set back 8.57 s at row 130 while the car crawls
// out of a stand, put right 63 s on where a 1 s dropout ends, the car at 128 km/h round a gentle bend: 108 m in 3 s
// stamped 11.6 s. By the stamps the step back pairs with a 9 s crawl four rows before it, and the travel round the
// bend tells the time held only from below; but the step ahead goes past that time by about what the step back
// went back, and the speeds the file gives (36 m/s at both rows) leave no stand within 108 m: the clock was put
// right there, the rows between timed on and the step named once. Without the file's speeds a stand may hide in
// that step: the rows stay at their stamps, and the laps across it are not timed either (read by the stamps, the
// lap across would hold 8.57 s never driven).
TEST(LoggerClockWalkTest, ASetBackPairedByItsStampsIsPutRightByAStepAheadRoundABendThatPassesItsTravel) {
  const auto& shapes = quorvane::testing::deviceRhythmShapes();
  const auto shape = std::find_if(shapes.begin(), shapes.end(), [](const auto& s) {
    return std::string(s.name) == "cycling_computer_1s_with_pauses_noisy";
  });
  ASSERT_NE(shape, shapes.end());
  auto options = shape->options;
  options.extraGaps.push_back({338'000, 339'000});
  const auto drive = quorvane::testing::generateRealisticDrive(options);
  const auto& fixes = drive.fixes;
  const auto takenAt = [&](std::size_t i) { return fixes[i].takenMs - fixes.front().takenMs; };
  ASSERT_GT(fixes.size(), 200u);
  ASSERT_EQ(takenAt(130), 275'000);  // the drive this fixture was drawn on
  ASSERT_EQ(takenAt(155), 337'000);
  ASSERT_EQ(takenAt(156), 340'000);
  std::vector<std::int64_t> times;
  std::vector<double> latitudes, longitudes, speeds;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    times.push_back(fixes[i].stampMs - fixes.front().stampMs - (i >= 130 && i < 156 ? 8'570 : 0));
    latitudes.push_back(fixes[i].latitude);
    longitudes.push_back(fixes[i].longitude);
    speeds.push_back(fixes[i].speedKph);
  }
  for (const bool withSpeeds : {true, false}) {
    SCOPED_TRACE(withSpeeds ? "with the file's speeds" : "without speeds");
    const auto walk = walkLoggerClock(times, {latitudes, longitudes, withSpeeds ? std::span<const double>(speeds)
                                                                              : std::span<const double>()});
    ASSERT_EQ(walk.times.size(), times.size());
    const auto untimedBetween = [&](std::size_t a, std::size_t b) {
      return std::any_of(walk.untimedStepsMs.begin(), walk.untimedStepsMs.end(), [&](std::int64_t at) {
        return at > std::min(walk.times[a], walk.times[b]) && at <= std::max(walk.times[a], walk.times[b]);
      });
    };
    for (std::size_t i = 120; i < 170; ++i) {
      const bool moved = withSpeeds && i >= 130 && i < 156;
      if (moved) {
        EXPECT_NEAR(walk.times[i], takenAt(i), 1'000) << "row " << i;
      } else {
        EXPECT_EQ(walk.times[i], times[i] - times.front()) << "row " << i;
      }
    }
    EXPECT_EQ(walk.stepsBack, withSpeeds ? 1 : 0);
    EXPECT_TRUE(untimedBetween(129, 130));
    EXPECT_TRUE(untimedBetween(155, 156)) << "the laps across the step ahead that puts the clock right";
    EXPECT_FALSE(untimedBetween(157, 200)) << "no lap across the later steps of the record's own";
  }
}

// A clean 1 s logger's record whose last rows are a recording made 83 days later at a handheld's rhythm (its first
// steps of 5, 8, 3 and 21 s, the last at a stand): the last step is one of that recording's own, and every row is
// kept at its stamp. A last row that stands 21 s after a later recording of 1 s steps is still a stray of its
// rhythm, left out as before.
TEST(LoggerClockWalkTest, ARecordingJoinedDaysLaterJudgesItsLastRowByItsOwnSteps) {
  const auto record = rhythmOf("track_logger_1s_with_gap");
  const auto joined = [&](const std::string& laterName, std::size_t rows) {
    std::vector<DrivenRow> result = record;
    const auto later = rhythmOf(laterName);
    const std::int64_t at = record.back().trueMs + 83LL * 86'400'000 + 3'600'000;
    for (std::size_t j = 0; j < rows; ++j) {
      result.push_back({at + later[j].trueMs, record.back().northMetres + 5'000 + later[j].northMetres});
    }
    return result;
  };
  const auto asStamped = [](std::size_t, std::int64_t t) { return t; };
  Case handheld{"a handheld's five rows 83 days on", joined("handheld_2s_uneven", 5), asStamped, {}};
  handheld.fileSays = {{ImportWarningKind::clockJumpedAhead, 83 * 24 + 1, std::nullopt}};
  auto stray = joined("cycling_computer_1s_steady", 12);
  const std::size_t strayRow = stray.size();
  Case lastStray{"a last row 21 s after 1 s rows 83 days on", stray, asStamped,
                 {{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}}};
  lastStray.fileSays = whatTheRecordSays(stray);
  lastStray.rows.push_back({stray.back().trueMs + 21'000, stray.back().northMetres + 0.5});
  lastStray.leftOut = [=](std::size_t i) { return i == strayRow; };
  for (const Case& c : {handheld, lastStray}) expectEveryRowKept(c);
}

// On a record of uneven steps the travel across a clock set back at walking pace tells the step it held better than
// a typical step does: a track logger's 1–4 s rows at 2 m/s, most of them 2 s, the clock set back 8 s for good at
// one of its 1 s steps (2 m on). Timed on a typical 2 s step after the row before, every row from there on would lie
// a second late; at the pace the car kept along the rows beside it, those 2 m took a second. So too where the
// clock goes back at a 4 s step (8 m on): timed on 4 s, not 2 s.
TEST(LoggerClockWalkTest, AClockSetBackAtWalkingPaceOnUnevenStepsIsTimedOnByItsTravelAtThePaceBeside) {
  const std::vector<std::int64_t> cycle{2, 2, 1, 2, 2, 4, 2, 1, 2, 2, 3, 2};
  for (const std::int64_t faultStep : {1, 4}) {
    std::vector<std::pair<std::int64_t, double>> steps;
    for (std::size_t i = 1; i < 120; ++i) {
      const std::int64_t stepMs = (i == 60 ? faultStep : cycle[i % cycle.size()]) * 1'000;
      steps.emplace_back(stepMs, 2 * static_cast<double>(stepMs) / 1000);
    }
    expectEveryRowKept({"set back 8 s at a " + std::to_string(faultStep) + " s step", stepped(steps),
                        [](std::size_t i, std::int64_t t) { return t - (i >= 60 ? 8'000 : 0); },
                        {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 60; },
                        100, true});
  }
}

// A clock set back while the car moves on below driving pace, by less than the spread of a record's uneven steps,
// is told by the travel across the step: a sport watch's 1–11 s rows at 2.5 m/s (9 km/h), a real 11 s step crawled
// through at that pace, and the clock set back 8 s for good eight rows later at a 7 s step (17.5 m): stamped 1 s
// behind the row before, yet its fix lies 17.5 m on along the path, seven seconds at the pace beside it. No row
// written late lies there; nor does the 11 s step, crawled through as long as it is stamped, begin rows stamped
// ahead that the step back ends (the two steps together two rows at the rhythm): the clock was set back, its rows
// timed on by the 7 s their travel took and named.
TEST(LoggerClockWalkTest, AClockSetBackWithinTheSpreadWhileCrawlingIsToldByTheTravelAtThePaceBeside) {
  const std::vector<std::int64_t> cycle{5, 4, 6, 5, 3, 7, 5, 9, 5, 4, 6, 2, 5, 8, 5, 1};
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 160; ++i) {
    const std::int64_t stepMs = (i == 72 ? 11 : i == 80 ? 7 : cycle[i % cycle.size()]) * 1'000;
    steps.emplace_back(stepMs, 2.5 * static_cast<double>(stepMs) / 1000);
  }
  expectEveryRowKept({"set back 8 s at a 7 s step", stepped(steps),
                      [](std::size_t i, std::int64_t t) { return t - (i >= 80 ? 8'000 : 0); },
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 80; },
                      100, true});
}

// So too where the car crawls on one side of the step back and drives on the other: a running watch's record of
// 1–6 s steps around 3 s at its own travel, the runner pulling away from 3.5 m/s (a real 6 s step of 21 m, then a
// 5 s one of 22 m) through a 4 s step of 27 m into row 204, and the clock set back 4.2 s for good there, stamped
// 0.2 s behind the row before (within the spread of the record's steps); with the row after it lost or not. The
// travel at the pace beside takes 4–5 s, so no row written late lies there, and the travel across the 5 s step
// and the step back, at the mean of the speeds either side, takes 9 s where their stamps leave 4.8 s: no row
// stamped ahead between them either. The clock was set back, its rows timed on (within the 4 s step it was set
// back at: the runner's pace changes across it) and named.
TEST(LoggerClockWalkTest, AClockSetBackWithinTheSpreadAsTheCarPullsAwayIsToldByTheTravelAtThePaceBeside) {
  const auto record = rhythmOf("running_watch_3s");
  const std::size_t setBackAt = 204;
  ASSERT_EQ(record[setBackAt].trueMs - record[setBackAt - 1].trueMs, 4'000);
  ASSERT_EQ(record[setBackAt - 1].trueMs - record[setBackAt - 2].trueMs, 5'000);
  for (const bool rowAfterLost : {false, true}) {
    auto rows = record;
    if (rowAfterLost) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(setBackAt + 1));
    Case c{std::string("set back 4.2 s as the runner pulls away") + (rowAfterLost ? ", the row after it lost" : ""),
           rows, [=](std::size_t i, std::int64_t t) { return t - (i >= setBackAt ? 4'200 : 0); },
           {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}},
           [=](std::size_t i) { return i >= setBackAt; }, 4'000, true};
    c.fileSays = whatTheRecordSays(c.rows);
    expectEveryRowKept(c);
  }
}

// On a steady record whose logger writes on at its interval while the car stands or crawls, a step ahead and a step
// back that together hold less than two of its steps bound no run stamped ahead: each end of one holds a step of its
// own. A track logger's 5 s rows at 4 m/s, a 7 s step the car stood through (1 m) into row 50, a 40 s stand six
// rows on, and the clock set back 8 s for good at row 63 (a 5 s step, 20 m on): read as rows 50–62 stamped ahead,
// the two steps would hold 4 s. The clock was set back, its rows timed on and named, not every row kept at its stamp.
TEST(LoggerClockWalkTest, AStepBackOnASteadyRecordEndsNoRunFromAStandItUndoesInLessThanTwoRows) {
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 120; ++i) {
    const std::int64_t stepMs = i == 50 ? 7'000 : i == 56 ? 40'000 : 5'000;
    steps.emplace_back(stepMs, i == 50 || i == 56 ? 1.0 : 4 * static_cast<double>(stepMs) / 1000);
  }
  expectEveryRowKept({"a 7 s stand, set back 8 s thirteen rows later", stepped(steps),
                      [](std::size_t i, std::int64_t t) { return t - (i >= 63 ? 8'000 : 0); },
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 63; },
                      100, true});
}

// A cycling computer's 1 s rows at 2 m/s (7 km/h), real dropouts of 5 s (8 m) into row 50 and of 9 s (15 m) into row
// 53, and the clock set back 8 s for good at row 55 where a 2 s dropout ends (5.3 m on, stamped 5 s behind the row
// before). By the stamps the step back undoes the 5 s dropout, but read as rows 50–54 stamped ahead the two steps
// would hold no time at all for 13.6 m of travel: no travel alone clears the fixes' noise by much, the two together do. The clock was set back, its rows
// timed on and named. So too where a minute later the car stands five rows and pulls away through a real 7 s step of
// 10 m: by the stamps that step puts the clock right, but the set-back would leave its 10 m a second, where at the
// pace beside it they took ten. The plain reading explains that step, so it is no end of the shift.
TEST(LoggerClockWalkTest, AStepBackAtACrawlPairsWithNoStepTheTravelAcrossBothOrItsOwnLeavesNoRoomFor) {
  for (const bool standAfter : {false, true}) {
    std::vector<std::pair<std::int64_t, double>> steps;
    for (std::size_t i = 1; i < 160; ++i) {
      if (i == 50) {
        steps.emplace_back(5'000, 8.3);
      } else if (i == 51 || i == 52) {
        steps.emplace_back(1'000, 1.3);
      } else if (i == 53) {
        steps.emplace_back(9'000, 14.7);
      } else if (i == 55) {
        steps.emplace_back(3'000, 5.3);
      } else if (standAfter && i >= 110 && i < 115) {
        steps.emplace_back(1'000, 0.0);
      } else if (standAfter && i == 115) {
        steps.emplace_back(7'000, 10.0);
      } else if (standAfter && i > 115 && i < 119) {
        steps.emplace_back(1'000, 1.2 + 0.4 * static_cast<double>(i - 115));
      } else {
        steps.emplace_back(1'000, 2.0);
      }
    }
    expectEveryRowKept({standAfter ? "set back at a dropout's end, a stand and a pull-away later" : "set back at a dropout's end",
                        stepped(steps), [](std::size_t i, std::int64_t t) { return t - (i >= 55 ? 8'000 : 0); },
                        {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 55; },
                        3'000, true});
  }
}

// A gap whose travel took more than a few seconds, driven straight through with room to stand within it, puts
// right no clock set back before it unless, less the set-back, it holds the time its travel took to a tenth: a
// handheld's 1–3 s rows at 12 m/s, the clock set back 8 s for good at row 60 (a 2 s step), and a 32 s gap of 240 m
// six rows later (20 s at that speed; 24 s read as the set-back put right there). Read either way the car slowed
// through it, as the plain reading has it: the clock was set back for good, every row from 60 on timed on and
// named, not the rows after the gap left 8 s early.
TEST(LoggerClockWalkTest, AGapTheCarSlowedThroughPutsNoSetBackRight) {
  const std::vector<std::int64_t> cycle{2, 2, 1, 2, 3, 2, 1, 2, 2, 3, 1, 2};
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 140; ++i) {
    const std::int64_t stepMs = (i == 60 ? 2 : i == 66 ? 32 : cycle[i % cycle.size()]) * 1'000;
    steps.emplace_back(stepMs, i == 66 ? 240.0 : 12 * static_cast<double>(stepMs) / 1000);
  }
  expectEveryRowKept({"set back 8 s, a 32 s gap of 240 m six rows later", stepped(steps),
                      [](std::size_t i, std::int64_t t) { return t - (i >= 60 ? 8'000 : 0); },
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 60; },
                      100, true});
}

// A stand whose step the step back undoes by their travels at the pace beside them begins no rows stamped ahead
// where the step back takes back more than the stand holds beyond the rhythm's shortest step: a track logger's 5 s
// rows at walking pace, a 7 s stand of 1.3 m at row 40 (2 s beyond a step), the car on at 4.8 m/s from row 50, and
// the clock set back 8 s for good at row 60 (3 s back at a 5 s step of 24 m: 8 s taken back). The clock was set
// back, its rows timed on and named, not every row kept at its stamp as the clock gone back or run ahead.
TEST(LoggerClockWalkTest, AStandBeginsNoRunWhereTheStepBackTakesBackMoreThanItHolds) {
  std::vector<std::pair<std::int64_t, double>> steps;
  for (std::size_t i = 1; i < 120; ++i) {
    if (i == 40) {
      steps.emplace_back(7'000, 1.3);
    } else {
      steps.emplace_back(5'000, i < 50 ? 5.0 : 24.0);
    }
  }
  expectEveryRowKept({"a 7 s stand, set back 8 s twenty rows later", stepped(steps),
                      [](std::size_t i, std::int64_t t) { return t - (i >= 60 ? 8'000 : 0); },
                      {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 60; },
                      100, true});
}


// A step back driven through at speed pairs with no step ahead that the travel across both, at the pace beside
// each, leaves no room for: a handheld's 1–3 s record at its own travel (the car at 5–17 m/s from its row 15 on),
// its real 4 s step of 33 m into row 15 as the car pulls away from a crawl, and the clock set back 8 s for good
// where a dropout of 1–3 s ends at row 80 (stamped up to 5 s behind the row before). By the stamps the step back
// undoes the 4 s step, but read as rows 15–79 stamped ahead the two steps would hold a second at most for 45–60 m
// at 8–11 m/s; nor does the start's real 8 s stand of 2.4 m, which the plain reading explains, end a shift. The
// clock was set back, its rows timed on by their travel and named, not every row kept at its stamp.
TEST(LoggerClockWalkTest, ASetBackAtSpeedPairsWithNoStepTheTravelAtThePaceBesideFills) {
  for (const std::size_t lost : {1u, 2u}) {
    auto rows = rhythmOf("handheld_2s_uneven");
    rows.erase(rows.begin() + 80, rows.begin() + static_cast<std::ptrdiff_t>(80 + lost));  // the dropout's rows
    expectEveryRowKept({"set back 8 s for good where a dropout of " + std::to_string(lost) + " rows ends", rows,
                        [](std::size_t i, std::int64_t t) { return t - (i >= 80 ? 8'000 : 0); },
                        {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, [](std::size_t i) { return i >= 80; },
                        3'000, true});  // within the dropout, whose time the travel tells only so far
  }
}

}  // namespace

}  // namespace quorvane::session_import

