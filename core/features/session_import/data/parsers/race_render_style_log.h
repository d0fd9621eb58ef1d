#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_units.h"
#include "core/features/session_import/domain/parsed_import_session.h"
#include "core/features/session_import/domain/session_import_parser.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// The shared reader of the comma-separated logs that TrackAddict and Harry's LapTimer write (the
// RaceRender data layout): "#" comment lines, a header naming columns in words, one row per sample.

struct RaceRenderParseResult {
  ParsedImportSamples samples;  // finalised, acceleration axes calibrated
  std::vector<std::int64_t> lapBoundaries;
  ParsedImportMetadata metadata;
  std::vector<ImportWarning> warnings;  // in the order raised
  std::vector<ParsedImportExtraChannel> extraChannels;
  std::map<std::string, std::string> canonicalSourceNames;
  std::vector<std::int64_t> untimedClockStepsMs;  // see ParsedImportSession
};

struct RaceRenderLogOptions {
  // The log's lateral axis points left: a lateral column named "accel y" or "y" is negated.
  bool accelYPositiveLeft = false;
  // A file listing the laps; when it yields a lap count, the boundaries come from it.
  const ImportSourceFile* lapSummaryFile = nullptr;
};

// Reads one log. Throws ImportParseException when it has no header with both coordinates or no row with a
// usable time. `bareSpeedUnit` is the unit of a column headed just "speed".
RaceRenderParseResult parseRaceRenderStyleLog(const ImportSourceFile& log, AssumedSpeedUnit bareSpeedUnit,
                                              const RaceRenderLogOptions& options = {});

// One kept row's place in time and the lap number its lap cell gave, if any.
struct ImportLapPair {
  std::int64_t elapsedMs = 0;
  std::optional<int> lap;
};

// The elapsed time of every row whose lap number differs from the last lap number present before it; rows
// without a lap number neither start a lap nor forget the last one.
std::vector<std::int64_t> lapBoundariesFromColumn(const std::vector<ImportLapPair>& pairs);

// The same boundaries gathered row by row while a parser reads, so that no list of every row is kept: only
// the rows where the lap number changes.
class LapColumnBoundaries {
 public:
  // One call per row read, in file order: the rows are counted as finishing counts its input rows.
  void add(std::int64_t elapsedMs, std::optional<int> lap) {
    const std::uint32_t row = rows_++;
    if (!lap) return;
    if (!last_ || *lap != *last_) changes_.push_back({row, elapsedMs, *lap});
    last_ = lap;
  }
  // The boundaries at the times finishing gave the rows (`fixes` of rows as recorded), as if the rows it left
  // out had never been read: a lap those rows began goes on at the row after them, where the driving resumed.
  std::vector<std::int64_t> take(const ImportClockFixes& fixes = {});

 private:
  struct Change {
    std::uint32_t row;
    std::int64_t elapsedMs;
    int lap;
  };
  std::uint32_t rows_ = 0;
  std::optional<int> last_;
  std::vector<Change> changes_;
};

// Placeholder boundaries 1, 2, … count + 1 from a lap summary file's count of timed laps (with a
// lapCountFromSummary warning), or an empty list when the file has no lap-time header or no timed row.
std::vector<std::int64_t> lapBoundariesFromSummary(const ImportSourceFile& summary, std::vector<ImportWarning>& warnings);

// "1:02:03.5" → 3,723.5, "05:30" → 330, "12.5" → 12.5: up to three ":"-separated numbers, each part
// carrying the ones before it times 60. None for anything else.
std::optional<double> clockTextToSeconds(std::string_view text);

// A row's date ("05-Mar-24", "5/mar/2024") and clock time as a UTC instant; none when either is missing or
// not of that shape. Two-digit years below 70 are 20xx, the others 19xx.
std::optional<DateTime> raceRenderRowDateTimeUtc(std::optional<std::string_view> date,
                                                 std::optional<std::string_view> time);

// Seconds since the first clock time of a log, row by row, shared by the logs that give clock times: times of
// day that pass midnight count on into the next day. The clock falling is midnight where the rows either side lie
// within an hour of it, or where it falls by more than half a day (a recording paused across midnight), the row
// before being on the clock of the one before that; a fall of half a day that the next row climbs back from is a
// damaged stamp, and the day is not counted on. Any other step back (a first time far off the rest, a damaged
// stamp) stays as it is, for finishing to judge.
class ClockTimeCounter {
 public:
  double secondsSinceFirst(double seconds);

 private:
  std::optional<double> first_;
  std::optional<double> previous_;
  std::optional<double> beforePrevious_;
  double days_ = 0;
  bool dayByTheFall_ = false;  // the last row's day counted by a fall of half a day alone
};

}  // namespace quorvane::session_import
