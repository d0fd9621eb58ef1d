/*
 * Turns a lap timer's CSV log into samples, lap boundaries, extra channels and metadata.
 * parseRaceRenderStyleLog finds the header row, resolves its columns once and then walks the rows
 * a single time, turning each row's clock into milliseconds since the first and filing the lap
 * number, extra channels and sample under that same time. finalizeSampleColumns then settles the
 * row times and reports its changes in ImportClockFixes. The lap column, the start time and the
 * extra channels are finished after it, because they need those fixes.
 */
#include "core/features/session_import/data/parsers/race_render_style_log.h"

#include "core/features/session_import/data/parsers/engine_pedal_columns.h"
#include "core/features/session_import/data/parsers/parser_support.h"


#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "core/features/session_import/domain/column_resolver.h"
#include "core/features/session_import/domain/import_clock.h"
#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_extra_channel_collector.h"
#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

namespace {

constexpr double kSecondsPerDay = 86'400;
// Epoch seconds beyond this are not a date any clock of ours can hold (about year 275,000).


bool hasLatitudeAndLongitude(const ColumnResolver& columns) {
  // These are the same lookups that RaceRenderColumns makes, so a line accepted as the header is
  // certain to give both positions there. The short names must match the whole cell: "lat" also
  // begins "lateral", and "lon" begins "longitudinal".
  const auto latitude = firstPresent({columns.contains({"latitude"}), columns.exact({"lat"})});
  const auto longitude = firstPresent({columns.contains({"longitude"}), columns.exact({"lon", "long", "lng"})});
  return latitude && longitude;
}

// Column positions, looked up once per header and then used for each row. The header test
// guarantees only latitude and longitude; the rest may be unset.
struct RaceRenderColumns {
  std::optional<int> time, utc, date, lap, gpsUpdate;
  std::optional<int> latitude, longitude, altitudeMetres, altitudeBare, altitudeFeet, heading;
  std::optional<int> accuracyFeet, accuracy, satellites, fixType, dilution, differential;
  std::optional<int> speedKph, speedMph, speedMps, speedBare;
  std::optional<int> accelX, accelY, accelZ;
  bool accelYByExactName = false;
  EnginePedalColumns engine;

  explicit RaceRenderColumns(const ColumnResolver& c) {
    time = firstPresent({c.contains({"time", "from", "start"}), c.exact({"time", "timestamp", "time (s)"}),
                  c.contains({"time", "(s)"})});
    utc = firstPresent({c.exact({"utc time", "utc"}), c.contains({"utc"})});
    date = c.exact({"date"});
    lap = firstPresent({c.exact({"lap", "lap #", "lapnumber", "lap number"}), c.contains({"lap", "number"})});
    gpsUpdate = firstPresent({c.exact({"gps_update"}), c.contains({"gps", "update"})});
    latitude = firstPresent({c.contains({"latitude"}), c.exact({"lat"})});
    longitude = firstPresent({c.contains({"longitude"}), c.exact({"lon", "long", "lng"})});
    altitudeMetres = firstPresent({c.contains({"altitude", "m"}), c.contains({"height", "m"})});
    altitudeBare = c.exact({"altitude", "height"});
    altitudeFeet = firstPresent({c.contains({"altitude", "ft"}), c.contains({"height", "ft"})});
    heading = firstPresent({c.contains({"bearing"}), c.contains({"heading"}), c.contains({"direction"})});
    accuracyFeet = c.contains({"accuracy", "ft"});
    // Looked up only when no feet column exists, because the plain word would match that column
    // too and its feet would be read as if they needed no conversion.
    if (!accuracyFeet) accuracy = c.contains({"accuracy"});
    satellites = c.contains({"satellite"});
    fixType = firstPresent({c.contains({"gpsfix"}), c.exact({"fix"})});
    dilution = firstPresent({c.exact({"hop", "hdop"}), c.contains({"dilution"})});
    differential = firstPresent({c.contains({"gpsdifferential"}), c.contains({"differential"})});
    speedKph = firstPresent({c.contains({"speed", "kph"}), c.contains({"speed", "km/h"})});
    speedMph = c.contains({"speed", "mph"});
    speedMps = c.contains({"speed", "m/s"});
    speedBare = c.exact({"speed"});
    accelX = firstPresent({c.exact({"accel x", "x"}), c.contains({"longitudinal"}), c.contains({"lineal"}),
                    c.contains({"linear"})});
    // How the column was found matters later: readSample may turn the sign of a column named
    // exactly like this, but leaves one found by "lateral" as written.
    if (auto exactY = c.exact({"accel y", "y"})) {
      accelY = exactY;
      accelYByExactName = true;
    } else {
      accelY = c.contains({"lateral"});
    }
    accelZ = firstPresent({c.exact({"accel z", "z"}), c.contains({"vertical"})});
    engine.rpm = c.contains({"rpm"});
    engine.throttle = c.contains({"throttle"});
    engine.accelerator = firstPresent({c.exact({"accelerator"}), c.contains({"accelerator"})});
    engine.brake = firstPresent({c.exact({"brake"}), c.contains({"brake", "pos"}), c.contains({"brake", "%"})});
    engine.engineLoad = firstPresent({c.exact({"engine load"}), c.contains({"engine", "load"})});
    engine.gear = firstPresent({c.exact({"gear"}), c.contains({"gear"})});
    engine.coolant = c.contains({"coolant"});
  }

  // Tells the extra channel collector which columns are already taken, so a column field added to
  // this struct belongs in the list below as well. One column can serve two fields, which the set
  // absorbs: a lone "utc time (s)" is found as both time and utc.
  std::set<int> positions() const {
    std::set<int> used;
    for (const auto& column :
         {time, utc, date, lap, gpsUpdate, latitude, longitude, altitudeMetres, altitudeBare, altitudeFeet, heading,
          accuracyFeet, accuracy, satellites, fixType, dilution, differential, speedKph, speedMph, speedMps, speedBare,
          accelX, accelY, accelZ}) {
      if (column) used.insert(*column);
    }
    engine.addPositions(used);
    return used;
  }
};

// Scales a reading and passes an absent one through as absent, so a blank cell does not turn into
// zero.
std::optional<double> times(std::optional<double> value, double factor) {
  if (!value) return std::nullopt;
  return *value * factor;
}


// Chooses the unit row by row, not once per file: a blank km/h cell falls through to mph, then
// m/s, and a 10 found there gives 36. The column without a unit comes last because its unit is
// only the caller's assumption.
std::optional<double> resolveSpeedKph(const CsvCells& row, const RaceRenderColumns& columns, AssumedSpeedUnit bareUnit) {
  if (auto kph = cellDouble(row, columns.speedKph)) return kph;
  if (auto mph = cellDouble(row, columns.speedMph)) return *mph * kKphPerMph;
  if (auto mps = cellDouble(row, columns.speedMps)) return *mps * kKphPerMetrePerSecond;
  if (auto bare = cellDouble(row, columns.speedBare)) return speedToKph(bareUnit, *bare);
  return std::nullopt;
}

// Fills in everything except elapsedMs, which the caller sets. Position and fix details depend on
// the GPS update flag; speed, acceleration and engine readings are taken from the row either way.
void readSample(const CsvCells& row, const RaceRenderColumns& columns, AssumedSpeedUnit bareUnit,
                bool accelYPositiveLeft, ParsedImportSample& sample) {
  bool gpsOpen = true;
  if (columns.gpsUpdate) {
    const auto update = roundedReading(cellDouble(row, columns.gpsUpdate));
    // Only a reading that rounds to zero closes the gate. A blank or unreadable flag leaves it
    // open, as does a log without the column.
    gpsOpen = !(update && *update == 0);
  }
  if (gpsOpen) {
    sample.latitude = cellDouble(row, columns.latitude);
    sample.longitude = cellDouble(row, columns.longitude);
    sample.altitude = cellDouble(row, columns.altitudeMetres);
    // The fallback works per row, and a bare altitude is taken as metres.
    if (!sample.altitude) sample.altitude = cellDouble(row, columns.altitudeBare);
    if (!sample.altitude) sample.altitude = times(cellDouble(row, columns.altitudeFeet), kMetresPerFoot);
    if (auto heading = cellDouble(row, columns.heading)) sample.heading = normalizeHeading(*heading);
    sample.accuracy = columns.accuracyFeet ? times(cellDouble(row, columns.accuracyFeet), kMetresPerFoot)
                                           : cellDouble(row, columns.accuracy);
    sample.satellites = roundedReading(cellDouble(row, columns.satellites));
    // The log's 1 and 2 are stored as 2 and 3; other values leave the fix type as it was.
    if (auto fix = roundedReading(cellDouble(row, columns.fixType))) {
      if (*fix == 1) sample.fixType = 2;
      if (*fix == 2) sample.fixType = 3;
    }
    sample.dilutionOfPrecision = cellDouble(row, columns.dilution);
    // With the column present, a blank cell counts as false; without the column the field is left
    // untouched.
    if (columns.differential) {
      const auto differential = roundedReading(cellDouble(row, columns.differential));
      sample.differential = differential && *differential == 2;
    }
  }
  sample.speedKph = resolveSpeedKph(row, columns, bareUnit);
  sample.accelX = times(cellDouble(row, columns.accelX), kMetresPerSecondSquaredPerG);
  sample.accelY = times(cellDouble(row, columns.accelY), kMetresPerSecondSquaredPerG);
  // The flip needs both the caller's option and a column found by its exact name. Zero is skipped
  // because negating it would give -0.0.
  if (sample.accelY && accelYPositiveLeft && columns.accelYByExactName && *sample.accelY != 0) {
    sample.accelY = -*sample.accelY;
  }
  sample.accelZ = times(cellDouble(row, columns.accelZ), kMetresPerSecondSquaredPerG);
  columns.engine.read(row, sample, GearReading::asWritten);
}

// A value of the form "key: value" among the comments, for the first of the field's keys to appear.
std::optional<std::string> commentValue(const std::vector<std::string>& comments,
                                        std::initializer_list<std::string_view> keys) {
  for (const auto& comment : comments) {
    // Splits at the first colon only, so the value may hold more of them: "Session: Run 10:30"
    // gives "Run 10:30". A comment starting with a colon has no key and is passed over.
    const size_t colon = comment.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    const std::string key = lowerCaseText(trimText(std::string_view(comment).substr(0, colon)));
    const std::string_view value = trimText(std::string_view(comment).substr(colon + 1));
    // An empty value does not end the search, so a later comment can still supply the field.
    if (value.empty()) continue;
    for (std::string_view wanted : keys) {
      if (key == wanted) return std::string(value);
    }
  }
  return std::nullopt;
}

// Returns 1 to 12 for a three-letter English month in either case; a longer form such as "June"
// does not match.
std::optional<int> monthFromAbbreviation(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string lower = lowerCaseText(text);
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (lower == kMonths[i]) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// Empty text counts as not numeric, which lets the date reader reject a missing year with this one
// test.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

// Expects text already checked to be digits, and short enough for an int. The callers here pass at
// most four digits; there is no check for overflow.
int digitsValue(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

// Reads one to three colon-separated parts, each step multiplying the total by 60: "1:02:03.5"
// goes 1, 62, 3723.5. A plain "75.5" stays 75.5, and parts are not held below 60, so "90:00" gives
// 5400.
std::optional<double> clockTextToSeconds(std::string_view text) {
  text = trimText(text);
  int parts = 0;
  double total = 0;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(':', start);
    const std::string_view part = trimText(text.substr(start, colon == std::string_view::npos ? text.npos : colon - start));
    if (++parts > 3) return std::nullopt;
    const auto value = parseImportNumber(part);
    if (!value) return std::nullopt;
    total = total * 60 + *value;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // Finite parts can still overflow when multiplied, and callers rely on a finite result.
  if (!std::isfinite(total)) return std::nullopt;
  return total;
}

// Combines a date such as "5-Mar-24" with the row's clock text, and gives nothing if either is
// missing or unreadable.
std::optional<DateTime> raceRenderRowDateTimeUtc(std::optional<std::string_view> date,
                                                 std::optional<std::string_view> time) {
  if (!date || !time) return std::nullopt;
  const std::string_view text = trimText(*date);
  // day, separator, three-letter month, separator, two- or four-digit year
  size_t dayLength = 0;
  while (dayLength < text.size() && dayLength < 3 && isAsciiDigit(text[dayLength])) ++dayLength;
  // The scan stops at three digits so that a year-first date such as "2024-03-05" fails here
  // instead of having its first digits taken for a day.
  if (dayLength < 1 || dayLength > 2) return std::nullopt;
  // Guarantees that both separators can be indexed. The year may still be empty at this point, and
  // allDigits rejects that below.
  if (text.size() < dayLength + 5) return std::nullopt;
  const char firstSeparator = text[dayLength];
  const char secondSeparator = text[dayLength + 4];
  if ((firstSeparator != '-' && firstSeparator != '/') || (secondSeparator != '-' && secondSeparator != '/')) {
    return std::nullopt;
  }
  const auto month = monthFromAbbreviation(text.substr(dayLength + 1, 3));
  const std::string_view yearText = text.substr(dayLength + 5);
  if (!month || !allDigits(yearText) || (yearText.size() != 2 && yearText.size() != 4)) return std::nullopt;
  const auto seconds = clockTextToSeconds(*time);
  if (!seconds) return std::nullopt;
  // A clock beyond about 30,000 years is no time of day; keeping it small keeps the date in range.
  if (std::abs(*seconds) > 1e12) return std::nullopt;
  const auto micros = roundedToInt64(*seconds * 1'000'000);
  if (!micros) return std::nullopt;
  int year = digitsValue(yearText);
  // Two-digit years from 00 to 69 become 2000 to 2069, and 70 to 99 become 1970 to 1999.
  if (year < 100) year += year < 70 ? 2000 : 1900;
  // The clock is added as a duration, so one past 24 hours rolls into the next day: "25:30:00"
  // lands at 01:30 on the day after.
  return DateTime::utc(year, *month, digitsValue(text.substr(0, dayLength))).plusMicroseconds(*micros);
}

// Call this once per timed row, in file order, since each answer depends on the two rows before
// it. For 86,390 followed by 5 it finds 15 seconds across midnight, counts a day and returns 15.
// Smaller steps back are passed on as they are: 100 then 90 returns -10.
double ClockTimeCounter::secondsSinceFirst(double seconds) {
  // The clock falling from within this before midnight to within this after it passed midnight.
  constexpr double kMidnightGapSeconds = 3'600;
  // A clock falling further than this passed midnight too, whatever the gap (a recording paused across it).
  constexpr double kHalfDaySeconds = kSecondsPerDay / 2;
  if (!first_) first_ = seconds;
  // Only times of day pass midnight; a first time past a day is a count of seconds (or a damaged stamp), which
  // a later one is simply behind.
  const bool timesOfDay = *first_ >= 0 && *first_ < kSecondsPerDay && seconds >= 0;
  bool dayAdded = false;
  bool dayAddedByTheFall = false;
  if (timesOfDay && previous_ && seconds < *previous_ && *previous_ < kSecondsPerDay) {
    const double acrossMidnight = seconds + kSecondsPerDay - *previous_;
    // Guards against a damaged stamp that jumps forward and returns. In 100, 86,000, 101 the last
    // step falls by more than half a day, but 86,000 lay over an hour past the row before it, so
    // no day is counted.
    const bool previousOnClock = !beforePrevious_ || (*previous_ >= *beforePrevious_ &&
                                                      *previous_ - *beforePrevious_ <= kMidnightGapSeconds);
    const bool nearMidnight = acrossMidnight <= kMidnightGapSeconds;
    // Only with a row before the fall on the clock of the one before it: a first time far off the rest is a
    // damaged stamp, for finishing to leave out.
    const bool fellHalfADay = *previous_ - seconds > kHalfDaySeconds && beforePrevious_.has_value();
    dayAdded = (nearMidnight || fellHalfADay) && previousOnClock;
    if (dayAdded) days_ += 1;
    // Only a day resting on the large fall alone stays open to being taken back. In 50,000,
    // 50,001, 10, 50,002 the fall to 10 adds a day and the climb removes it, so the last row
    // returns 2. The row at 10 has already returned 36,410 by then.
    dayAddedByTheFall = dayAdded && !nearMidnight;
  }
  // A day counted by a fall of half a day alone, undone by the row after it climbing back: one damaged stamp.
  if (!dayAdded && dayByTheFall_ && previous_ && seconds - *previous_ > kHalfDaySeconds) days_ -= 1;
  // Replaced on each call, so only the row directly after the fall can undo the day.
  dayByTheFall_ = dayAddedByTheFall;
  beforePrevious_ = previous_;
  previous_ = seconds;
  return seconds + days_ * kSecondsPerDay - *first_;
}

// Replays the recorded lap changes and returns the time of each one that leads to a different lap
// number. Laps 1, 2 and 3 starting at 0, 60,000 and 118,000 give 60,000 and 118,000: the first lap
// number only sets the starting point. The recorded changes are cleared at the end, so a second
// call finds nothing.
std::vector<std::int64_t> LapColumnBoundaries::take(const ImportClockFixes& fixes) {
  std::vector<std::int64_t> boundaries;
  std::optional<int> last;
  // A change at a row left out moves to the next kept row, where the driving resumed; of several changes that
  // land on one kept row the last one counts.
  std::optional<std::int64_t> pendingMs;
  std::optional<int> pendingLap;
  // A change is held back until the time moves on, because a later change at the same time may
  // replace it. If the lap that remains equals the last settled one, no boundary is written.
  const auto settle = [&] {
    if (!pendingLap) return;
    if (last && *pendingLap != *last) boundaries.push_back(*pendingMs);
    last = pendingLap;
    pendingLap.reset();
  };
  for (const auto& change : changes_) {
    std::optional<std::int64_t> at;
    // Without row times from finalizing, each change keeps the time it was recorded with.
    if (fixes.rowTimes.empty()) {
      at = change.elapsedMs;
    } else {
      // change.row indexes rowTimes, so both must count the same rows in the same order.
      for (std::size_t row = change.row; row < fixes.rowTimes.size() && !at; ++row) {
        if (fixes.rowTimes[row] != kImportRowLeftOut) at = fixes.rowTimes[row];
      }
      if (!at) break;  // no kept row after it: the file ended first
    }
    // Changes to laps 2 and 3 that both move to a kept row at 61,000 leave one boundary there,
    // with 3 as the current lap.
    if (pendingLap && *pendingMs != *at) settle();
    pendingMs = at;
    pendingLap = change.lap;
  }
  // The last change has no successor to settle it, and this also covers leaving the loop early.
  settle();
  changes_.clear();
  return boundaries;
}

// Runs the pairs through the same rules as a log's lap column, with no clock fixes, so each
// boundary keeps the time given in its pair.
std::vector<std::int64_t> lapBoundariesFromColumn(const std::vector<ImportLapPair>& pairs) {
  LapColumnBoundaries boundaries;
  for (const auto& pair : pairs) boundaries.add(pair.elapsedMs, pair.lap);
  return boundaries.take();
}

// Uses the summary only to count laps. Three counted laps return 1, 2, 3, 4: one entry more than
// there are laps, numbered upwards and carrying no lap times. Without a header or a countable row
// it returns nothing and adds no warning.
std::vector<std::int64_t> lapBoundariesFromSummary(const ImportSourceFile& summary,
                                                   std::vector<ImportWarning>& warnings) {
  NonBlankLines lines(summary.content());
  std::optional<ColumnResolver> header;
  while (const auto rawLine = lines.next()) {
    const std::string_view line = trimText(*rawLine);
    if (line.starts_with('#')) continue;
    ColumnResolver candidate(splitCsvRow(line));
    // Lines before the first one that names both a lap and a time or duration are passed over, so
    // a title block may come first.
    if (candidate.contains({"lap"}) && (candidate.contains({"time"}) || candidate.contains({"duration"}))) {
      header.emplace(std::move(candidate));
      break;
    }
  }
  if (!header) return {};
  // The most specific name is tried first, so a general time column is used only when no lap time
  // or duration column exists.
  const auto lapTime = firstPresent({header->contains({"lap", "time"}), header->contains({"duration"}),
                              header->contains({"time"})});
  std::int64_t count = 0;
  while (const auto rawLine = lines.next()) {
    const std::string_view line = trimText(*rawLine);
    if (line.starts_with('#')) continue;
    const auto cell = cellString(splitCsvRow(line), lapTime);
    // Counts a row only if its cell reads as a number or a clock, such as "83.2" or "1:23.2";
    // blank cells and words are not laps.
    if (cell && (parseImportNumber(*cell) || clockTextToSeconds(*cell))) ++count;
  }
  if (count == 0) return {};
  warnings.push_back({ImportWarningKind::lapCountFromSummary, count, summary.name});
  std::vector<std::int64_t> boundaries;
  boundaries.reserve(static_cast<size_t>(count) + 1);
  for (std::int64_t i = 1; i <= count + 1; ++i) boundaries.push_back(i);
  return boundaries;
}

// Throws ImportParseException when no header names a latitude and a longitude, or when no row
// below it has a usable time. Other gaps in the data leave fields empty.
RaceRenderParseResult parseRaceRenderStyleLog(const ImportSourceFile& log, AssumedSpeedUnit bareSpeedUnit,
                                              const RaceRenderLogOptions& options) {
  // Blank lines are skipped everywhere, and never kept: a file padded with them stays small in memory.
  NonBlankLines lines(log.content());
  std::vector<std::string> comments;
  std::optional<CsvRow> headerCells;
  while (const auto rawLine = lines.next()) {
    const std::string_view line = trimText(*rawLine);
    if (line.starts_with('#')) {
      // Only comments above the header are kept for the metadata; those between the rows are
      // skipped.
      comments.emplace_back(trimText(line.substr(1)));
      continue;
    }
    CsvRow cells = splitCsvRow(line);
    if (hasLatitudeAndLongitude(ColumnResolver(cells))) {
      headerCells = std::move(cells);
      break;
    }
  }
  if (!headerCells) throw ImportParseException(log.name + ": no GPS column header found");

  const ColumnResolver resolver(*headerCells);
  const RaceRenderColumns columns(resolver);
  ImportExtraChannelCollector collector(*headerCells, columns.positions());
  const bool collecting = !collector.columns().empty();

  ParsedImportSamples samples;
  LapColumnBoundaries lapColumn;
  std::optional<double> epochStart;  // the first epoch-sized UTC value, of the row at epochRowElapsedMs
  std::int64_t epochRowElapsedMs = 0;
  ClockTimeCounter clockTimes;
  std::optional<double> firstUtc;
  std::optional<DateTime> rowDateTime;
  // An upper bound for reserving space, since comment lines and rows without a time are counted
  // here but not stored.
  const size_t rowCount = lines.countRemaining();
  samples.reserve(rowCount);
  collector.reserveRows(rowCount);
  bool endsEarly = false;
  CsvCells row;
  while (const auto rawLine = lines.next()) {
    log.readPast(rawLine->data());
    const std::string_view line = trimText(*rawLine);
    if (line.starts_with('#')) continue;
    row.splitCsv(line);
    // A last line cut off inside its row is left out and the file reported as ending early.
    if (isCutOffLastLine(log.content(), *rawLine, row.size(), headerCells->size())) {
      endsEarly = true;
      break;
    }

    const auto utc = cellDouble(row, columns.utc);
    // The lower limit keeps times of day and short counters in a UTC column from being taken for
    // an epoch. The value is accepted further down, once this row is known to have an elapsed time
    // to pair it with.
    const bool startsTheEpoch = utc && *utc > 1'000'000'000 && *utc <= kLargestEpochSeconds && !epochStart;

    std::optional<double> time = cellDouble(row, columns.time);
    const auto timeText = cellText(row, columns.time);
    // A clock such as "12:30:05" is not a plain number, so it gets this second attempt.
    if (!time && timeText) time = clockTextToSeconds(*timeText);

    if (!rowDateTime) {
      rowDateTime = raceRenderRowDateTimeUtc(cellText(row, columns.date), timeText);
    }

    std::optional<std::int64_t> elapsedMs;
    // The time column takes precedence and goes through the midnight handling; UTC is a plain
    // difference from the first value used.
    if (time) {
      elapsedMs = roundedToInt64(clockTimes.secondsSinceFirst(*time) * 1000);
    } else if (utc) {
      if (!firstUtc) firstUtc = utc;
      elapsedMs = roundedToInt64((*utc - *firstUtc) * 1000);
    }
    // Rows without a time must drop out before anything is stored, or the lap column, the
    // collector and the samples would stop counting the same rows.
    if (!elapsedMs) continue;
    if (startsTheEpoch) {
      epochStart = utc;
      epochRowElapsedMs = *elapsedMs;
    }

    // Called even when the lap cell is blank. From here to push_back there must be no early exit:
    // take() later looks up a change's row in the row times by index.
    lapColumn.add(*elapsedMs, roundedReading(cellDouble(row, columns.lap)));
    if (collecting) collector.addRow(*elapsedMs, row);
    ParsedImportSample sample;
    sample.elapsedMs = *elapsedMs;
    readSample(row, columns, bareSpeedUnit, options.accelYPositiveLeft, sample);
    samples.push_back(sample);
  }
  if (samples.empty()) throw ImportParseException(log.name + ": no telemetry rows");

  RaceRenderParseResult result;
  if (endsEarly) result.warnings.push_back({ImportWarningKind::fileEndsEarly, std::nullopt, log.name});
  ImportClockFixes fixes;
  // Fills in fixes, so it must run before take, shiftedStart and finishRows, all of which read it.
  result.samples = finalizeSampleColumns(std::move(samples), &result.warnings, ImportRowOrder::asRecorded, &fixes);
  result.samples = calibrateImportedAccelAxes(std::move(result.samples), result.warnings);

  // A summary with at least one countable lap wins over the lap column; an empty result falls back
  // to the column.
  if (options.lapSummaryFile) result.lapBoundaries = lapBoundariesFromSummary(*options.lapSummaryFile, result.warnings);
  if (result.lapBoundaries.empty()) result.lapBoundaries = lapColumn.take(fixes);
  result.untimedClockStepsMs = std::move(fixes.untimedStepsMs);

  const auto fileNameClock = trackAddictFileNameClock(log.name);
  // With 1,700,000,010 first seen on a row 10,000 ms into the log, the start becomes
  // 1,700,000,000.
  std::optional<DateTime> epochInstant;
  if (epochStart) {
    // The instant the rows are counted from: that of the first row, wherever the first epoch time is.
    if (auto millis = roundedToInt64(*epochStart * 1000 - static_cast<double>(epochRowElapsedMs))) {
      epochInstant = DateTime::fromEpochMilliseconds(*millis, true);
    }
  }
  ParsedImportMetadata& metadata = result.metadata;
  // Sources in order of preference: the epoch column, then a dated row, then the clock in the file
  // name, which is read in this device's time zone.
  if (epochInstant) {
    metadata.startedAt = epochInstant;
  } else if (rowDateTime) {
    metadata.startedAt = rowDateTime;
  } else if (fileNameClock) {
    metadata.startedAt = clockReadingOnThisDevice(*fileNameClock);
  }
  // Runs after the choice so that the clock fixes apply to whichever source supplied the start.
  metadata.startedAt = shiftedStart(metadata.startedAt, fixes);
  // An offset needs both a local reading and a true instant: a name saying 14:00 against 12:00 UTC
  // points to 120 minutes.
  if (epochInstant && fileNameClock) {
    metadata.utcOffsetMinutes = clockReadingUtcOffsetMinutes(*fileNameClock, *epochInstant);
  }
  metadata.title = commentValue(comments, {"session", "session title", "title"});
  metadata.trackName = commentValue(comments, {"track", "track name", "venue", "circuit"});
  metadata.driver = commentValue(comments, {"driver", "driver name"});
  metadata.vehicle = commentValue(comments, {"vehicle", "car"});
  metadata.fileNames = {log.name};

  // Extra channels receive the same row fixes as the samples before they are built, which keeps
  // both on one timeline. build consumes the collector, so it comes last.
  collector.finishRows(fixes);
  result.extraChannels = std::move(collector).build(result.warnings);
  result.canonicalSourceNames = columns.engine.sourceNames(*headerCells);
  return result;
}

}  // namespace quorvane::session_import
