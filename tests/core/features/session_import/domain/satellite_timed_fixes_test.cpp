#include "core/features/session_import/domain/satellite_timed_fixes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/features/session_import/domain/import_conversions.h"

namespace quorvane::session_import {
namespace {

using Warnings = std::vector<ImportWarning>;

// Fixes that carry the satellites' time are placed by it: pieces in any order and a clock set back are sorted
// in, the times counted from the earliest fix kept; only a lone stamp a day or more off the rows beside it in the
// file is left out, at either end too, so it neither moves the start nor stretches the session. Where fixes of a
// clock set back lie among the earlier ones (here with no positions to tell one path by), no lap there is timed.
TEST(SatelliteTimedFixesTest, SatelliteTimedFixesAreOnlySortedAndMerged) {
  constexpr std::int64_t kYear = 31'536'000'000;
  struct Case {
    std::string name;
    std::vector<std::int64_t> times;
    std::vector<std::int64_t> kept;
    std::int64_t startShiftMs;
    std::int64_t farPast;
    std::int64_t merged;
    std::vector<std::int64_t> untimed;  // the times of fixes lying among another stretch's: no lap there timed
  };
  const std::vector<Case> cases{
      {"in order", {0, 1'000, 2'000}, {0, 1'000, 2'000}, 0, 0, 0, {}},
      {"a piece recorded earlier written after", {0, 1'000, -5'000, -4'000}, {0, 1'000, 5'000, 6'000}, -5'000, 0, 0, {}},
      {"a clock set back by 2 s", {0, 1'000, 2'000, 3'000, 1'000, 2'000}, {0, 1'000, 2'000, 3'000}, 0, 0, 2, {1'000, 2'000}},
      {"the first fix a year ahead", {kYear, 1'000, 2'000, 3'000}, {0, 1'000, 2'000}, 1'000, 1, 0, {}},
      {"the first fix a year back", {0, kYear, kYear + 1'000}, {0, 1'000}, kYear, 1, 0, {}},
      {"a lone fix a year back", {0, 1'000, -kYear, 3'000}, {0, 1'000, 3'000}, 0, 1, 0, {}},
      {"the last fix a year ahead", {0, 1'000, kYear}, {0, 1'000}, 0, 1, 0, {}},
      {"the last fix a year back", {0, 1'000, 2'000, -kYear}, {0, 1'000, 2'000}, 0, 1, 0, {}},
      {"two recordings a week apart", {0, 1'000, 7 * 86'400'000LL, 7 * 86'400'000LL + 1'000},
       {0, 1'000, 7 * 86'400'000LL, 7 * 86'400'000LL + 1'000}, 0, 0, 0, {}},
      {"two fixes a year apart", {kYear, 0}, {0, kYear}, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedImportSamples samples;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      samples.push_back({.elapsedMs = c.times[i], .rpm = static_cast<int>(i)});
    }
    Warnings warnings;
    ImportClockFixes fixes;
    const ParsedImportSamples result = finalizeSampleColumns(samples, &warnings, ImportRowOrder::satelliteTimed, &fixes);
    EXPECT_EQ(std::vector<std::int64_t>(result.elapsedMs().begin(), result.elapsedMs().end()), c.kept);
    EXPECT_EQ(fixes.startShiftMs, c.startShiftMs);
    EXPECT_EQ(fixes.untimedStepsMs, c.untimed);
    // Every row kept is at its own instant, counted from the new start.
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      const auto time = fixedRowTime(fixes, static_cast<std::uint32_t>(i), c.times[i]);
      if (time) {
        EXPECT_EQ(*time, c.times[i] - c.startShiftMs) << i;
      }
    }
    Warnings expected;
    if (c.farPast > 0) expected.push_back({ImportWarningKind::farFutureSamplesDropped, c.farPast, std::nullopt});
    if (!c.untimed.empty()) expected.push_back({ImportWarningKind::fixesInterleaved, std::nullopt, std::nullopt});
    if (c.merged > 0) expected.push_back({ImportWarningKind::overlappingSamplesMerged, c.merged, std::nullopt});
    std::int64_t longest = 0;
    for (std::size_t k = 1; k < c.kept.size(); ++k) longest = std::max(longest, c.kept[k] - c.kept[k - 1]);
    if (longest >= 3'600'000) expected.push_back({ImportWarningKind::clockJumpedAhead, longest / 3'600'000, std::nullopt});
    EXPECT_EQ(warnings, expected);
  }
}

// GPS fixes at 1 Hz of a car driving at 30 m/s that stands at one place from 40 s to 70 s, each fix in the file at
// its own stamp. Stretches that lie among each other are two recordings of one time where their fixes lie far
// apart, and also where each holds a fix of every second of the overlap while the car stands (each instant recorded
// twice, at one place; but for a dropout of its own there): no lap there is timed. Fixes that take turns (each stretch every other second), and a fix
// written late, are one path. A clock put right later, or set ahead before it went back, leaves a step forward of
// a row's travel and the time the clock was off: the laps that meet there are not timed either; a step forward
// that holds more time than the steps the car drove beside it and the step back is no such step.
TEST(SatelliteTimedFixesTest, FixesOfOneTimeRecordedTwiceAreFoundWhereverTheyLie) {
  constexpr double kMetresPerDegree = 111'320.0;
  // Where the car is `t` seconds into the drive.
  const auto metresAt = [](std::int64_t t) {
    return 30.0 * static_cast<double>(std::min<std::int64_t>(t, 40) + std::max<std::int64_t>(t - 70, 0));
  };
  const auto run = [](std::int64_t from, std::int64_t to, std::int64_t step = 1) {
    std::vector<std::int64_t> seconds;
    for (std::int64_t t = from; t <= to; t += step) seconds.push_back(t);
    return seconds;
  };
  const auto joined = [](std::vector<std::vector<std::int64_t>> parts) {
    std::vector<std::int64_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    std::string name;
    std::vector<std::int64_t> driven;                  // the second each fix was taken, in file order
    std::function<std::int64_t(std::int64_t)> stamp;   // its stamp, in seconds
    std::vector<std::int64_t> untimed;                 // ms
    std::function<double(std::int64_t)> metres = {};  // where the car is at a second, where not metresAt
  };
  const auto truthful = [](std::int64_t t) { return t; };
  const auto ms = [](std::vector<std::int64_t> seconds) {
    for (auto& t : seconds) t *= 1000;
    return seconds;
  };
  const std::vector<Case> cases{
      {"set back 8 s while standing", run(0, 120), [](std::int64_t t) { return t >= 55 ? t - 8 : t; },
       ms(run(47, 54))},
      // Three fixes not recorded right after the clock went back leave the stretch after it fewer fixes over the
      // overlap, but over the time it did record it holds every second as the stretch before does.
      {"set back 8 s while standing, 3 s not recorded right after", joined({run(0, 55), run(59, 120)}),
       [](std::int64_t t) { return t >= 55 ? t - 8 : t; }, ms(run(47, 54))},
      {"two segments taking turns while standing",
       joined({run(0, 40), run(42, 60, 2), run(41, 59, 2), run(61, 120)}), truthful, {}},
      {"a stretch copied whole into the file, standing and driving", joined({run(0, 120), run(30, 60)}), truthful, {}},
      {"a fix written 2 s late while standing", joined({run(0, 50), {52, 53, 51}, run(54, 120)}), truthful, {}},
      // On an uneven rhythm while standing, the clock set back 8 s leaves the fix after it 2 s before the one before,
      // at one place: sorted into a 5 s step among steps of 1–10 s, it fills no gap there as a fix written late
      // would, and no travel tells how far the clock went back, so the laps that meet there are not timed.
      {"set back 8 s while standing on an uneven rhythm", joined({run(0, 40), {45, 46, 56, 61, 67, 70}, run(71, 120)}),
       [](std::int64_t t) { return t >= 67 ? t - 8 : t; }, {59'000, 61'000}},
      {"set back 8 s while driving, put right 30 s later", run(0, 120),
       [](std::int64_t t) { return t >= 80 && t < 110 ? t - 8 : t; }, joined({ms(run(72, 79)), {101'001, 110'000}})},
      // Put right where 4 s were not recorded: the step travels 150 m, more than three rows' travel, but the car
      // drove straight on through it at 30 m/s, so its travel tells the 5 s it held, and the 8 s beyond are the clock's.
      {"set back 8 s while driving, put right 30 s later where a dropout ends", joined({run(0, 105), run(110, 120)}),
       [](std::int64_t t) { return t >= 80 && t < 110 ? t - 8 : t; }, joined({ms(run(72, 79)), {97'001, 110'000}})},
      // A 10 s stop without fixes 20 s before the clock went back (slowing to 7 m/s into it, pulling away at
      // 18 m/s out of it, 40 m) holds about the clock's 8 s beyond its travel, and so does the step putting it
      // right; but braking from 30 m/s to a stand and pulling away to 30 m/s again take far more than that step's
      // 30 m, while 40 m leave room to brake from 7 m/s and pull away to 18 m/s: the clock was put right there, the
      // car stood at the stop, and the laps before it stay at their own stamps.
      {"set back 8 s while driving, put right 30 s later, a stop without fixes before",
       joined({run(0, 60), run(70, 120)}), [](std::int64_t t) { return t >= 80 && t < 110 ? t - 8 : t; },
       joined({ms(run(72, 79)), {101'001, 110'000}}),
       [](std::int64_t t) {
         const auto after = [&](std::int64_t from) { return static_cast<double>(std::max<std::int64_t>(t - from, 0)); };
         if (t <= 55) return 30.0 * static_cast<double>(t);
         if (t <= 60) return 1650.0 + 7.0 * after(55);
         if (t <= 72) return 1725.0 + 18.0 * after(70);
         return 1761.0 + 30.0 * after(72);
       }},
      // A 15 s step of a row's travel braking into the stand, well before the clock went back for good, holds more
      // time than its travel but more than the steps the car drove beside the step back: no clock put right.
      {"set back 8 s for good while driving, a step braking into a stand before", joined({run(0, 39), run(54, 120)}),
       [](std::int64_t t) { return t >= 90 ? t - 8 : t; }, ms(run(82, 89))},
      // A fix 500 m off its place 20 s after the clock went back for good places no line crossed in the steps into
      // and out of it at any time: the laps that meet there are not timed either.
      {"set back 8 s for good while driving, then a fix 500 m off", run(0, 120),
       [](std::int64_t t) { return t >= 80 ? t - 8 : t; }, joined({ms(run(72, 79)), {91'001, 92'000, 93'000}}),
       [metresAt](std::int64_t t) { return metresAt(t) + (t == 100 ? 500.0 : 0.0); }},
      {"10 fixes 20 s ahead while driving", run(0, 120), [](std::int64_t t) { return t >= 80 && t < 90 ? t + 20 : t; },
       joined({{79'001}, ms(run(90, 109))})},
      // On a 3 s rhythm at 30 m/s the fixes a second apart after the clock went back 8 s lie 270 m apart: within
      // three times a step's travel, but no path the car drove in a second. A line crossed in the step into them
      // (from the fix of 81 s to the one of 90 s, stamped 82 s) or out of them (from 87 s to 96 s, stamped 88 s)
      // is crossed at no time the stamps tell: the laps that meet there are not timed either.
      {"set back 8 s for good while driving on a 3 s rhythm", run(0, 120, 3),
       [](std::int64_t t) { return t >= 90 ? t - 8 : t; }, {81'001, 82'000, 84'000, 85'000, 87'000, 88'000}},
      // On an 8 s rhythm that ends in a 1 s step, the clock set back 8 s leaves the fix after it 2 s before the
      // last fix but one, 180 m on, and 6 s after the fix before, 420 m back: each within thrice the car's speed over
      // those seconds, but together further than twice the 240 m the car drove over that step.
      {"set back 8 s for good while driving on an 8 s rhythm, a 1 s step before",
       joined({run(0, 168, 8), {169}, run(174, 230, 8)}),
       [](std::int64_t t) { return t >= 170 ? t - 8 : t; }, {160'001, 166'000, 168'000, 169'000, 174'000}},
      // Every lap within a run stamped ahead lies 10 s after it was driven: from the step into it on.
      {"30 fixes 10 s ahead while driving", run(0, 120), [](std::int64_t t) { return t >= 75 && t < 105 ? t + 10 : t; },
       joined({{74'001}, ms(run(85, 114))})},
      // Five fixes lost at the run's end leave the clock only 4 s back there: the step into the run holds the 10 s
      // the clock went back and the 6 s the car drove across the dropout.
      {"30 fixes 10 s ahead while driving, a dropout at the run's end", joined({run(0, 104), run(110, 120)}),
       [](std::int64_t t) { return t >= 75 && t < 105 ? t + 10 : t; }, joined({{74'001}, ms(run(85, 114))})},
      // A 32 s stand without fixes three rows before the step into the run is no step of the run's own rhythm:
      // the step into it departs from the steps after it, and every lap within the run is still not timed.
      {"30 fixes 10 s ahead while driving, a stand without fixes just before", joined({run(0, 39), run(72, 120)}),
       [](std::int64_t t) { return t >= 75 && t < 105 ? t + 10 : t; }, joined({{74'001}, ms(run(85, 114))})},
      // On an uneven 2–8 s rhythm, a 15 s step while standing within a run 20 s ahead holds some time beyond its
      // travel, but not the clock's: the step into the run, 22 s of a step's travel, is still the run's start.
      {"a run 20 s ahead on an uneven rhythm, a long step standing within it",
       {0, 2, 8, 11, 19, 24, 26, 28, 30, 35, 38, 40, 46, 55, 70, 72, 78, 81, 89, 90, 92, 97, 100, 108, 113, 115, 121},
       [](std::int64_t t) { return t >= 30 && t <= 90 ? t + 20 : t; },
       joined({{28'001}, ms({50, 55, 58, 60, 66, 75, 90, 92, 97, 98, 100, 101, 108, 109, 110, 113})})},
      // As above, with 5 s not recorded 16 s before the run (a 16 s step among the steps beside its start): the
      // step into the run still departs from the run's own steps after it, and is its start.
      {"a run 20 s ahead on an uneven rhythm, a long step standing within it, a dropout just before",
       {0, 2, 8, 24, 26, 28, 30, 35, 38, 40, 46, 55, 70, 72, 78, 81, 89, 90, 92, 97, 100, 108, 113, 115, 121},
       [](std::int64_t t) { return t >= 30 && t <= 90 ? t + 20 : t; },
       joined({{28'001}, ms({50, 55, 58, 60, 66, 75, 90, 92, 97, 98, 100, 101, 108, 109, 110, 113})})},
      // On an uneven 1–3 s rhythm, 4 s not recorded where a run 20 s ahead begins: the step into it travels 150 m,
      // more than three of the 1 s steps beside it, but within three of its 3 s steps at the car's speed, and is
      // still the run's start.
      {"a run 20 s ahead on a 1–3 s rhythm, a dropout at its start", joined({run(0, 96), run(99, 100), run(105, 150)}),
       [](std::int64_t t) { return t >= 105 && t < 130 ? t + 20 : t; }, joined({{100'001}, ms(run(125, 149))})},
      // On a 5 s rhythm the car moves on at 3 m/s into a step where a fix is lost and pulls away to 30 m/s at once:
      // 273 m in 10 s, which at the mean of its speeds either side would take 16.5 s. The clock's 20 s lies within
      // the time the step holds beyond its travel at the faster speed, so the step is still the run's start.
      {"a run 20 s ahead from a fix lost pulling away on a 5 s rhythm", joined({run(0, 95, 5), run(105, 400, 5)}),
       [](std::int64_t t) { return t >= 105 && t < 300 ? t + 20 : t; }, joined({{95'001}, ms(run(125, 315, 5))}),
       [](std::int64_t t) {
         return 3.0 * static_cast<double>(std::min<std::int64_t>(t, 96)) +
                30.0 * static_cast<double>(std::max<std::int64_t>(t - 96, 0));
       }},
      // On an uneven 1–9 s rhythm the car stands 20 s without fixes, then two minutes on the clock goes back 12 s
      // for good: the stop's step holds 20 s beyond its travel, not the clock's 12 s, so the two do not agree as the
      // ends of a run stamped ahead, and the laps across the stop stay timed.
      {"set back 12 s for good on an uneven rhythm, a stop without fixes two minutes before",
       [] {
         std::vector<std::int64_t> seconds;
         const std::vector<std::int64_t> steps{1, 4, 3, 9, 3, 2, 4};
         for (std::int64_t t = 0, k = 0; t <= 230; t += steps[k++ % steps.size()]) {
           if (t <= 30 || t >= 51) seconds.push_back(t);
         }
         return seconds;
       }(),
       [](std::int64_t t) { return t >= 152 ? t - 12 : t; }, {138'001, 140'000, 144'000, 145'000, 147'000, 149'000, 150'000, 152'000},
       [](std::int64_t t) {
         return 30.0 * static_cast<double>(std::min<std::int64_t>(t, 30) + std::max<std::int64_t>(t - 50, 0));
       }},
      // A run 20 s ahead that begins while the car stands: the 21 s step into it, at one place, holds a row and
      // the clock's 20 s, but no travel tells whether the car stood that long without fixes, so only the laps that
      // meet in that step are not timed beside those among the fixes of one time.
      {"30 fixes 20 s ahead from a step while standing", run(0, 120),
       [](std::int64_t t) { return t >= 50 && t < 80 ? t + 20 : t; }, joined({{49'001, 70'000}, ms(run(80, 99))})},
      // A sport watch at 3 m/s on its uneven 1–7 s rhythm, the clock set back 8 s for good at a 7 s step right after
      // a 1 s one: the first fix after it is stamped 1 s behind the fix before, yet lies 21 m on along the way the
      // runner went, no further from it than a few steps' travel. The runner went on while the time went back: the
      // laps that meet among the times both stretches hold are not timed, nor those in the step from the fix of 26 s
      // to the one stamped 31 s (taken at 39 s), which joins the two stretches 39 m apart.
      {"set back 8 s for good at walking pace, the fixes a step's travel apart",
       {0, 5, 6, 9, 11, 16, 20, 25, 26, 33, 39, 45, 50, 55, 59, 61, 66, 67, 72, 78, 83, 88},
       [](std::int64_t t) { return t >= 33 ? t - 8 : t; }, {25'000, 26'000, 31'000},
       [](std::int64_t t) { return 3.0 * static_cast<double>(t); }},
      // On a 5 s rhythm at 5 m/s the clock set back 8 s for good leaves the fix after it 3 s before the fix before,
      // 50 m on from the one of 2 s earlier and 25 m from the later: each within thrice the car's speed over those
      // seconds and 30 m, but together 75 m, 25 m past twice the car's travel over that step: far past the fixes' noise.
      {"set back 8 s for good on a 5 s rhythm at 5 m/s", run(0, 200, 5),
       [](std::int64_t t) { return t >= 90 ? t - 8 : t; }, {80'001, 82'000, 85'000, 87'000},
       [](std::int64_t t) { return 5.0 * static_cast<double>(t); }},
      // A lone fix 3 s ahead shares its stamp with the fix taken then, 90 m on: the step into it is the clock's.
      {"one fix 3 s ahead while driving", run(0, 120), [](std::int64_t t) { return t == 100 ? t + 3 : t; },
       {99'001, 101'000, 102'000, 103'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> times;
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    for (const std::int64_t t : c.driven) {
      times.push_back(c.stamp(t) * 1000);
      latitudes.push_back(51.0 + (c.metres ? c.metres(t) : metresAt(t)) / kMetresPerDegree);
      longitudes.push_back(-1.0);
    }
    EXPECT_EQ(interleavedFixTimes(times, LoggerRowPlaces{latitudes, longitudes}), c.untimed);
  }
}

}  // namespace
}  // namespace quorvane::session_import
