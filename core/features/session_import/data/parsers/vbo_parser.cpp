/*
 * Reads a VBO file, a text of bracketed sections, into an import session. The parser first sorts
 * the lines by section, then picks the columns by name and by whether they hold readings, and then
 * turns each data line into a sample. Lap boundaries and extra channels are gathered in the same
 * pass, row for row with the samples. Finishing the samples yields the clock fixes that the laps,
 * the extra channels and the start time depend on, so those are completed after it. The start
 * comes from a UTC comment, the file name or the creation line, in that order.
 */
#include "core/features/session_import/data/parsers/vbo_parser.h"

#include "core/features/session_import/data/parsers/engine_pedal_columns.h"
#include "core/features/session_import/data/parsers/parser_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "core/features/session_import/data/parsers/import_text_scanner.h"
#include "core/features/session_import/data/parsers/race_render_style_log.h"
#include "core/features/session_import/domain/column_resolver.h"
#include "core/features/session_import/domain/import_clock.h"
#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_extra_channel_collector.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/features/session_import/domain/import_units.h"

namespace quorvane::session_import {

namespace {



// The cells of a line cut at every run of white space.
CsvRow splitOnWhitespace(std::string_view line) {
  CsvCells cells;
  cells.splitOnWhitespace(line);
  return cells.toRow();
}

// The unit a column name states in a trailing parenthesis of 1 to 8 characters.
std::optional<std::string_view> unitInName(std::string_view name) {
  // "Speed (km/h)" gives "km/h". The closing bracket is checked first, so an opening one found by
  // rfind lies before it and the length below cannot wrap round. The limit counts UTF-16 units,
  // not bytes, so a degree sign counts as one.
  name = trimText(name);
  if (!name.ends_with(')')) return std::nullopt;
  const size_t open = name.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view inner = name.substr(open + 1, name.size() - open - 2);
  const size_t length = utf16Length(inner);
  if (length < 1 || length > 8) return std::nullopt;
  return inner;
}

// Units compared without case, degree signs or outer blanks: "°C" and "c" agree.
std::string unitKey(std::string_view unit) {
  std::string lower = lowerCaseText(unit);
  std::string withoutDegrees;
  for (size_t i = 0; i < lower.size(); ++i) {
    // The degree sign is two bytes in UTF-8: this step skips the second and the loop skips the
    // first. Blanks are trimmed after the removal, so "° C" also becomes "c".
    if (lower.compare(i, 2, "\xC2\xB0") == 0) {
      ++i;
      continue;
    }
    withoutDegrees.push_back(lower[i]);
  }
  return std::string(trimText(withoutDegrees));
}

// The first candidate, in preference order, that holds a non-zero reading somewhere in the data; loggers
// write an all-zero column for a channel they did not record.
std::optional<int> firstColumnWithReadings(const std::vector<std::string_view>& dataLines,
                                           std::initializer_list<std::optional<int>> candidates) {
  std::vector<int> order;
  for (const auto& candidate : candidates) {
    // Two name patterns may find the same column; it is kept once, at its earliest place, so the
    // preference order holds.
    if (candidate && std::find(order.begin(), order.end(), *candidate) == order.end()) order.push_back(*candidate);
  }
  if (order.empty()) return std::nullopt;
  std::vector<bool> noted(order.size(), false);
  CsvCells cells;
  for (std::string_view line : dataLines) {
    cells.splitOnWhitespace(line);
    for (size_t i = 0; i < order.size(); ++i) {
      if (auto value = cellDouble(cells, order[i]); value && *value != 0) noted[i] = true;
    }
    // Nothing can outrank the first candidate, so the search ends once it has a reading. A reading
    // in a later candidate does not end it, because a preferred column may still show one further
    // down.
    if (noted[0]) break;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    if (noted[i]) return order[i];
  }
  return std::nullopt;
}

// Takes the parts day first, as the stamps write them, and passes them to DateTime::utc year
// first.
std::optional<DateTime> dayMonthYearTimestamp(int day, int month, int year, int hour, int minute, int second) {
  return DateTime::utc(year, month, day, hour, minute, second);
}

// The position of each known channel in a data row, empty when the file has no such column. The
// exact acceleration columns are kept beside the chosen ones, which may be different columns.
struct VboColumns {
  std::optional<int> time, latitude, longitude, speed, heading, height, satellites;
  std::optional<int> longAccExact, latAccExact, accelX, accelY;
  EnginePedalColumns engine;
  std::optional<int> lap;

  VboColumns(const ColumnResolver& c, const std::vector<std::string_view>& dataLines) {
    // An exact name is tried before a partial one here and below, so a column that merely contains
    // the word does not displace the one named by it.
    time = firstPresent({c.exact({"time"}), c.contains({"time"})});
    latitude = c.exact({"lat", "latitude"});
    longitude = c.exact({"long", "longitude", "lng"});
    speed = firstPresent({c.exact({"velocity"}), c.contains({"velocity"}), c.contains({"speed"})});
    heading = firstPresent({c.exact({"heading"}), c.contains({"heading"})});
    height = firstPresent({c.exact({"height"}), c.contains({"height"}), c.contains({"altitude"})});
    satellites = firstPresent({c.exact({"sats"}), c.contains({"satellite"})});
    longAccExact = c.exact({"longacc", "long_acc"});
    latAccExact = c.exact({"latacc", "lat_acc"});
    // With a "longacc" of zeros throughout and readings in "longacc-calc", the second is chosen.
    // When no candidate has a non-zero reading, the axis stays empty and the samples get no value
    // for it.
    accelX = firstColumnWithReadings(dataLines, {longAccExact, c.exact({"longacc-calc"}), c.contains({"long", "acc"})});
    accelY = firstColumnWithReadings(dataLines, {latAccExact, c.exact({"latacc-calc"}), c.contains({"lat", "acc"})});
    engine.rpm = firstPresent({c.contains({"rpm"}), c.contains({"enginespeed"})});
    engine.throttle =
        firstPresent({c.contains({"throttleposition"}), c.contains({"throttle_pos"}), c.exact({"throttle"})});
    engine.accelerator = firstPresent({c.contains({"acceleratorposition"}), c.contains({"accelerator"})});
    engine.brake =
        firstPresent({c.contains({"brakeposition"}), c.contains({"brake", "pos"}), c.contains({"brake", "%"})});
    engine.engineLoad = firstPresent({c.contains({"engineload"}), c.contains({"engine", "load"})});
    engine.gear = c.exact({"gear"});
    engine.coolant = c.contains({"coolant"});
    lap = c.exact({"lap"});
  }

  // The columns already spoken for, passed to the extra channel collector. The exact acceleration
  // columns are included even when another was chosen, so an all-zero one still counts as used;
  // the set merges a column that fills two roles.
  std::set<int> positions() const {
    std::set<int> used;
    for (const auto& column : {time, latitude, longitude, speed, heading, height, satellites, longAccExact, latAccExact,
                               accelX, accelY, lap}) {
      if (column) used.insert(*column);
    }
    engine.addPositions(used);
    return used;
  }
};

// The offset is filled in just when a file name clock could be resolved against the rows' time of
// day.
struct RecordingStart {
  std::optional<int> utcOffsetMinutes;
  std::optional<DateTime> startedAt;
};

// Combines a stamp, which gives the date, with the rows' time of day, which gives the instant. A
// file name clock goes before the creation stamp. Without a time of day, or when the two cannot be
// resolved together, the stamp alone gives the start and no offset is stated.
RecordingStart recordingStart(const std::optional<DateTime>& creationStamp, const std::optional<DateTime>& fileNameClock,
                              std::optional<double> firstTimeOfDay) {
  if (!fileNameClock) {
    if (!creationStamp) return {};
    if (firstTimeOfDay) {
      if (auto resolved = resolveClockReadingUtc(*creationStamp, *firstTimeOfDay)) return {std::nullopt, resolved};
    }
    return {std::nullopt, creationStamp};
  }
  if (firstTimeOfDay) {
    if (auto resolved = resolveClockReadingUtc(*fileNameClock, *firstTimeOfDay)) {
      return {clockReadingUtcOffsetMinutes(*fileNameClock, *resolved), resolved};
    }
  }
  return {std::nullopt, clockReadingOnThisDevice(*fileNameClock)};
}

}  // namespace

// The clock is written as the digits hhmmss with a fraction: 134512.5 is 13 h, 45 min and 12.5 s,
// so 46,800 + 2,700 + 12.5 = 49,512.5 seconds.
double VboParser::timeOfDaySeconds(double clock) {
  const double hours = std::floor(clock / 10'000);
  const double minutes = std::floor(std::fmod(clock, 10'000) / 100);
  const double seconds = std::fmod(clock, 100);
  return hours * 3'600 + minutes * 60 + seconds;
}

// Checks that the digits can be read as hhmmss: 235959.9 passes, while 240000 fails on its hours
// and 126000 on its minutes. Negative and non-finite values are refused before any arithmetic.
bool VboParser::isClockReading(double clock) {
  if (!std::isfinite(clock) || clock < 0) return false;
  return std::floor(clock / 10'000) < 24 && std::floor(std::fmod(clock, 10'000) / 100) < 60 &&
         std::fmod(clock, 100) < 60;
}

std::map<int, std::string> VboParser::channelUnits(const std::vector<std::string>& columnNames,
                                                   const std::vector<std::string>& unitLines) {
  size_t n = columnNames.size();
  // The two video columns at the end may have no unit line. They are dropped one at a time, and
  // just until the counts agree, so a file that does list units for them keeps them.
  while (unitLines.size() < n && n > 0) {
    const std::string last = ColumnResolver::normalize(columnNames[n - 1]);
    if (last != "avifileindex" && last != "avisynctime") break;
    --n;
  }
  if (unitLines.empty() || unitLines.size() > n) return {};
  std::map<int, std::string> units;
  // Units are matched to the columns from the end: 10 columns with 8 unit lines give an offset of
  // 2, so the first unit belongs to the third column.
  const size_t offset = n - unitLines.size();
  for (size_t i = 0; i < unitLines.size(); ++i) {
    const std::string_view unit = trimText(unitLines[i]);
    if (unit.empty() || lowerCaseText(unit) == "(null)") continue;
    const size_t column = offset + i;
    // A unit that contradicts the one in the column's own name shows that the lines do not match
    // up as assumed, so the whole list is discarded, not just this entry.
    if (auto stated = unitInName(columnNames[column]); stated && unitKey(*stated) != unitKey(unit)) return {};
    units.emplace(static_cast<int>(column), std::string(unit));
  }
  return units;
}

std::optional<DateTime> VboParser::creationStamp(std::string_view line) {
  ImportTextScanner scan(trimText(line));
  if (!scan.literal("File") || !scan.spaces() || !scan.literal("created") || !scan.spaces() || !scan.literal("on") ||
      !scan.spaces()) {
    return std::nullopt;
  }
  // Scanning moves the position forward, so this copy lets the second format start again right
  // after the prefix when the first one fails part-way.
  const ImportTextScanner afterPrefix = scan;
  // dd/mm/yyyy at h:mm[:ss]
  const auto day = scan.digits(2, 2);
  if (day && scan.character('/')) {
    const auto month = scan.digits(2, 2);
    if (month && scan.character('/')) {
      const auto year = scan.digits(4, 4);
      if (year && scan.spaces() && (scan.literal("at") || scan.character('@'))) {
        scan.spaces();
        const auto hour = scan.digits(1, 2);
        if (hour && scan.character(':')) {
          if (auto minute = scan.digits(2, 2)) {
            std::optional<int> second;
            // Seconds are read on a copy and are optional: "10:20" gives second 0.
            if (ImportTextScanner withSeconds = scan; withSeconds.character(':')) second = withSeconds.digits(2, 2);
            return dayMonthYearTimestamp(*day, *month, *year, *hour, *minute, second.value_or(0));
          }
        }
      }
    }
  }
  // yyyymmdd-hhmmss
  scan = afterPrefix;
  const std::string_view rest = trimText(line).substr(scan.position());
  // Eight date digits, a hyphen and six time digits make 15 characters, with the hyphen at index
  // 8. The length check also keeps the cuts below within the text; whatever follows is ignored.
  if (rest.size() < 15 || rest[8] != '-') return std::nullopt;
  return compactClockStampReading({rest.substr(0, 4), rest.substr(4, 2), rest.substr(6, 2), rest.substr(9, 2),
                                   rest.substr(11, 2), rest.substr(13, 2)});
}

std::optional<DateTime> VboParser::utcDateStarted(std::string_view line) {
  // The phrase may stand anywhere in the line, so each position is tried as its start, and a
  // mismatch at any later step moves on to the next position.
  for (size_t start = 0; start < line.size(); ++start) {
    ImportTextScanner scan(line, start);
    if (!scan.literal("UTC") || !scan.spaces() || !scan.literal("Date") || !scan.spaces() || !scan.literal("Started")) {
      continue;
    }
    scan.spaces();
    if (!scan.character(':')) continue;
    scan.spaces();
    const auto day = scan.digits(2, 2);
    if (!day || !scan.character('/')) continue;
    const auto month = scan.digits(2, 2);
    if (!month || !scan.character('/')) continue;
    const auto year = scan.digits(4, 4);
    if (!year || !scan.spaces()) continue;
    const auto hour = scan.digits(1, 2);
    if (!hour || !scan.character(':')) continue;
    const auto minute = scan.digits(2, 2);
    if (!minute) continue;
    std::optional<int> second;
    if (ImportTextScanner withSeconds = scan; withSeconds.character(':')) second = withSeconds.digits(2, 2);
    return dayMonthYearTimestamp(*day, *month, *year, *hour, *minute, second.value_or(0));
  }
  return std::nullopt;
}

ParserDetection VboParser::detect(const std::vector<ImportSourceFile>& files) const {
  if (files.size() != 1) return ParserDetection::no();
  const std::string& text = files.front().text;
  // Both section headings are needed for a high confidence. One heading alone, or just the file
  // extension, gives a weak match that a more specific parser can outbid.
  const bool header = containsIgnoringAsciiCase(text, "[header]");
  if (header && containsIgnoringAsciiCase(text, "[data]")) {
    if (containsIgnoringAsciiCase(text, "vbox")) return {0.95, "VBOX file"};
    return {0.85, "VBO sections"};
  }
  if (header || files.front().normalizedName().ends_with(".vbo")) return {0.35, "VBO signature"};
  return ParserDetection::no();
}

ParsedImportSession VboParser::parse(const std::vector<ImportSourceFile>& files) const {
  if (files.empty()) throw ImportParseException("VBO: no file provided");
  const ImportSourceFile& file = files.front();

  std::optional<DateTime> creation;
  std::optional<DateTime> utcStart;
  bool exported = false;
  std::vector<std::string> headerNames;
  std::vector<std::string> unitLines;
  std::vector<std::string_view> dataLines;
  std::optional<CsvRow> columnNames;
  // Empty until the first bracketed heading; the creation line is looked for just in that opening
  // part. Lines of sections not named below are passed over.
  std::optional<std::string> section;
  for (NonBlankLines lines(file.content()); const auto rawLine = lines.next();) {
    const std::string_view line = trimText(*rawLine);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = lowerCaseText(line.substr(1, line.size() - 2));
      continue;
    }
    if (!section) {
      if (!creation) creation = creationStamp(line);
    } else if (*section == "data") {
      // Kept as views, not copies, so the file's text must stay in place until the rows have been
      // read.
      dataLines.push_back(line);
    } else if (*section == "header") {
      headerNames.emplace_back(line);
    } else if (*section == "channel units") {
      unitLines.emplace_back(line);
    } else if (*section == "comments") {
      if (!utcStart) utcStart = utcDateStarted(line);
      ImportTextScanner exportNote(line);
      if (exportNote.literal("Exported") && exportNote.spaces() && exportNote.literal("by") &&
          exportNote.atWordBoundary()) {
        exported = true;
      }
    } else if (*section == "column names") {
      if (!columnNames) columnNames = splitOnWhitespace(line);
    }
  }
  // The "column names" line wins, as it lists the cells in one row; without it, the lines of the
  // header section serve as names, one column each.
  const CsvRow names = columnNames ? *columnNames : CsvRow(headerNames.begin(), headerNames.end());
  // A last line cut off inside its row is left out, before any column is chosen by its readings, and the file
  // reported as ending early.
  bool endsEarly = false;
  if (!dataLines.empty()) {
    CsvCells lastRow;
    lastRow.splitOnWhitespace(dataLines.back());
    endsEarly = isCutOffLastLine(file.content(), dataLines.back(), lastRow.size(), names.size());
    if (endsEarly) dataLines.pop_back();
  }
  if (names.empty() || dataLines.empty()) throw ImportParseException(file.name + ": no VBO columns/data");

  const ColumnResolver resolver(names);
  const VboColumns columns(resolver, dataLines);
  if (!columns.latitude || !columns.longitude) throw ImportParseException(file.name + ": VBO missing lat/long columns");

  const std::map<int, std::string> units = channelUnits(names, unitLines);
  ImportExtraChannelCollector collector(names, columns.positions(), {}, [&](int position) -> std::optional<std::string> {
    if (auto it = units.find(position); it != units.end()) return it->second;
    return std::nullopt;
  });
  const bool collecting = !collector.columns().empty();

  ParsedImportSamples samples;
  samples.reserve(dataLines.size());
  collector.reserveRows(dataLines.size());
  LapColumnBoundaries lapColumn;
  std::optional<double> firstTimeOfDay;
  ClockTimeCounter timesOfDay;
  std::optional<double> firstClock;
  // Turns false at the first time cell that is not a clock reading. The elapsed times are still
  // used then, but no time of day is derived from them.
  bool clockTimed = true;
  CsvCells row;
  for (std::string_view line : dataLines) {
    file.readPast(line.data());
    row.splitOnWhitespace(line);
    const auto latitudeMinutes = cellDouble(row, columns.latitude);
    const auto longitudeMinutes = cellDouble(row, columns.longitude);
    // A row without both coordinates is skipped before its time is looked at, so it affects
    // neither the clock count nor the first time of day.
    if (!latitudeMinutes || !longitudeMinutes) continue;

    std::int64_t elapsedMs = 0;
    if (const auto clock = cellDouble(row, columns.time)) {
      if (!isClockReading(*clock)) clockTimed = false;
      // Differences must be taken in seconds, not in the written digits: from 100059 to 100100 is
      // 1 second, though the digits differ by 41.
      const double secondsOfDay = timeOfDaySeconds(*clock);
      if (!firstTimeOfDay) {
        firstTimeOfDay = secondsOfDay;
        firstClock = clock;
      }
      const auto elapsed = roundedToInt64(timesOfDay.secondsSinceFirst(secondsOfDay) * 1000);
      if (!elapsed) continue;
      elapsedMs = *elapsed;
    } else {
      // Without a time cell, a row is placed by the number of samples kept so far, at the default
      // interval.
      elapsedMs = static_cast<std::int64_t>(samples.size()) * kDefaultSampleIntervalMs;
    }

    // Laps and extra channels are added after the last "continue", so their row counts stay equal
    // to the samples'. The clock fixes refer to rows by that count, and adding a skipped row here
    // would shift them.
    lapColumn.add(elapsedMs, roundedReading(cellDouble(row, columns.lap)));
    if (collecting) collector.addRow(elapsedMs, row);

    ParsedImportSample sample;
    sample.elapsedMs = elapsedMs;
    // The file gives minutes of arc: 3119.1 / 60 = 51.985 degrees.
    sample.latitude = *latitudeMinutes / 60;
    sample.longitude = 0.0 - *longitudeMinutes / 60;  // the file counts west as positive
    sample.speedKph = cellDouble(row, columns.speed);
    if (auto heading = cellDouble(row, columns.heading)) sample.heading = normalizeHeading(*heading);
    sample.altitude = cellDouble(row, columns.height);
    if (auto satellites = roundedReading(cellDouble(row, columns.satellites))) {
      // The low six bits hold the count and bit 128 the differential flag: 136 gives 8 satellites
      // with differential true.
      sample.satellites = *satellites & 63;
      sample.differential = (*satellites & 128) != 0;
    }
    if (auto longitudinal = cellDouble(row, columns.accelX)) sample.accelX = *longitudinal * kMetresPerSecondSquaredPerG;
    // Subtracting from 0.0 flips the sign and, unlike a plain minus, keeps a zero reading from
    // turning into negative zero.
    if (auto lateral = cellDouble(row, columns.accelY)) sample.accelY = 0.0 - *lateral * kMetresPerSecondSquaredPerG;
    columns.engine.read(row, sample, GearReading::asWritten);
    samples.push_back(sample);
  }
  if (samples.empty()) throw ImportParseException(file.name + ": no VBO data rows");

  ParsedImportSession session;
  session.source = ImportSourceApp::vbo;
  if (endsEarly) session.warnings.push_back({ImportWarningKind::fileEndsEarly, std::nullopt, file.name});
  ImportClockFixes fixes;
  // Fills in the fixes that the lap boundaries, the start time and the extra channels use below,
  // so it has to run before them.
  session.samples = finalizeSampleColumns(std::move(samples), &session.warnings, ImportRowOrder::asRecorded, &fixes);
  if (columns.accelX || columns.accelY) {
    session.samples = calibrateImportedAccelAxes(std::move(session.samples), session.warnings, false, 0.7);
  }
  session.lapBoundaries = lapColumn.take(fixes);
  session.untimedClockStepsMs = fixes.untimedStepsMs;

  // The time of day is given up when a time cell was no clock reading, when no row had a time, or
  // when the first clock is below 1, as in a column that counts from zero.
  if (!clockTimed || !firstClock || *firstClock < 1) firstTimeOfDay.reset();
  // The session starts at the time of day finishing counted the rows from: the first row's, unless that was
  // left out or a row lies before it.
  std::optional<std::int64_t> startTimeOfDayMs;
  if (firstTimeOfDay) {
    // The shift may be negative, and its remainder then is too; adding a day before the last
    // remainder keeps the result within 0 to 86,399,999. A first row at 5 s with a shift of
    // -10,000 ms gives 86,395,000, which is 23:59:55 the evening before.
    startTimeOfDayMs = (std::llround(*firstTimeOfDay * 1000) + fixes.startShiftMs % 86'400'000 + 86'400'000) % 86'400'000;
  }
  ParsedImportMetadata& metadata = session.metadata;
  if (utcStart) {
    metadata.startedAt = shiftedStart(utcStart, fixes);
  } else {
    const RecordingStart start =
        recordingStart(exported ? std::nullopt : creation, trackAddictFileNameClock(file.name),
                       startTimeOfDayMs ? std::optional<double>(static_cast<double>(*startTimeOfDayMs) / 1000) : std::nullopt);
    // startTimeOfDayMs already contains the shift, so shifting the start again would count it
    // twice; a start found without it still needs the shift.
    metadata.startedAt = startTimeOfDayMs ? start.startedAt : shiftedStart(start.startedAt, fixes);
    metadata.utcOffsetMinutes = start.utcOffsetMinutes;
  }
  metadata.timeOfDayMs = startTimeOfDayMs;
  metadata.fileNames = {file.name};

  // The extra channels get the same fixes as the samples, and this must happen before build, which
  // consumes the collector.
  collector.finishRows(fixes);
  session.extraChannels = std::move(collector).build(session.warnings);
  session.canonicalSourceNames = columns.engine.sourceNames(names);
  return session;
}

}  // namespace quorvane::session_import
