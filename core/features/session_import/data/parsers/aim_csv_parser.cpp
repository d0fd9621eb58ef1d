#include "core/features/session_import/data/parsers/aim_csv_parser.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/features/session_import/data/parsers/engine_pedal_columns.h"
#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_extra_channel_collector.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/features/session_import/domain/import_units.h"

namespace quorvane::session_import {

namespace {

constexpr std::string_view kFormatName = "AiM CSV";
constexpr std::string_view kSignature = "\"format\",\"aim csv file\"";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

size_t digitsAt(std::string_view text, size_t i, size_t most) {
  size_t n = 0;
  while (n < most && i + n < text.size() && isAsciiDigit(text[i + n])) ++n;
  return n;
}

int numberOf(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}


struct CalendarDate {
  int year;
  int month;
  int day;
};

// The first "<month name> <day>, <year>" in the text; a weekday before it is passed over.
std::optional<CalendarDate> calendarDateIn(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{"january", "february", "march",     "april",
                                                            "may",     "june",     "july",      "august",
                                                            "september", "october", "november", "december"};
  size_t i = 0;
  while (i < text.size()) {
    if (!isAsciiLetter(text[i])) {
      ++i;
      continue;
    }
    size_t wordEnd = i;
    while (wordEnd < text.size() && isAsciiLetter(text[wordEnd])) ++wordEnd;
    const std::string_view word = text.substr(i, wordEnd - i);
    i = wordEnd;
    size_t at = skipSpaces(text, wordEnd);
    if (at == wordEnd) continue;
    const size_t dayDigits = digitsAt(text, at, 2);
    if (dayDigits == 0 || at + dayDigits >= text.size() || text[at + dayDigits] != ',') continue;
    const int day = numberOf(text.substr(at, dayDigits));
    at = skipSpaces(text, at + dayDigits + 1);
    if (digitsAt(text, at, 4) != 4) continue;
    const int year = numberOf(text.substr(at, 4));
    // The first match decides, whatever its month name.
    const std::string name = lowerCaseText(word);
    const auto month = std::find(kMonths.begin(), kMonths.end(), name);
    if (month == kMonths.end()) return std::nullopt;
    return CalendarDate{year, static_cast<int>(month - kMonths.begin()) + 1, day};
  }
  return std::nullopt;
}

struct ClockTime {
  int hour;
  int minute;
  int second = 0;
  int microsecond = 0;
};

// The first "h:mm", "h:mm:ss" or "h:mm:ss.fff" in the text, with an optional AM or PM after it. The seconds
// have to be read even where they are not wanted, or the half-day marker after them is never reached.
std::optional<ClockTime> clockTimeIn(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t hourDigits = digitsAt(text, i, 2);
    if (hourDigits == 0) continue;
    // Two hour digits when a colon follows them, else one.
    size_t length = hourDigits;
    if (length == 2 && (i + 2 >= text.size() || text[i + 2] != ':')) length = 1;
    if (i + length >= text.size() || text[i + length] != ':') continue;
    const size_t minuteAt = i + length + 1;
    if (digitsAt(text, minuteAt, 2) != 2) continue;
    ClockTime clock{numberOf(text.substr(i, length)), numberOf(text.substr(minuteAt, 2))};
    size_t end = minuteAt + 2;
    if (end < text.size() && text[end] == ':' && digitsAt(text, end + 1, 2) == 2) {
      clock.second = numberOf(text.substr(end + 1, 2));
      end += 3;
      if (end < text.size() && (text[end] == '.' || text[end] == ',')) {
        const size_t fractionDigits = digitsAt(text, end + 1, text.size());
        // Microseconds are as fine as a start instant is kept; later digits are dropped.
        int scale = 100000;
        for (size_t k = 0; k < fractionDigits && k < 6; ++k, scale /= 10) {
          clock.microsecond += (text[end + 1 + k] - '0') * scale;
        }
        end += 1 + fractionDigits;
      }
    }
    const size_t marker = skipSpaces(text, end);
    if (marker + 1 < text.size() && (text[marker + 1] == 'm' || text[marker + 1] == 'M')) {
      const char half = text[marker];
      if ((half == 'p' || half == 'P') && clock.hour < 12) clock.hour += 12;
      if ((half == 'a' || half == 'A') && clock.hour == 12) clock.hour = 0;
    }
    return clock;
  }
  return std::nullopt;
}

// Column positions by exact header text; the first of repeated names counts.
std::optional<int> positionOf(const CsvRow& header, std::string_view name) {
  const auto found = std::find(header.begin(), header.end(), name);
  if (found == header.end()) return std::nullopt;
  return static_cast<int>(found - header.begin());
}

struct Columns {
  std::optional<int> time, latitude, longitude, speed, heading, altitude, accuracy, satellites, lonAcc, latAcc;
  EnginePedalColumns engine;  // the throttle is the ECU's TPS, the accelerator its PPS
};

}  // namespace

std::optional<std::string> AimCsvParser::metaText(const Metadata& metadata, std::string_view key) {
  const auto found = metadata.find(key);
  if (found == metadata.end() || found->second.empty()) return std::nullopt;
  const std::string_view value = trimText(found->second.front());
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::vector<double> AimCsvParser::metaDoubles(const Metadata& metadata, std::string_view key) {
  std::vector<double> values;
  const auto found = metadata.find(key);
  if (found == metadata.end()) return values;
  for (const auto& text : found->second) {
    if (const auto value = parseImportNumber(trimText(text))) values.push_back(*value);
  }
  return values;
}

std::optional<DateTime> AimCsvParser::parseDateTime(std::optional<std::string_view> date,
                                                    std::optional<std::string_view> time) {
  if (!date) return std::nullopt;
  const auto calendar = calendarDateIn(*date);
  if (!calendar) return std::nullopt;
  const ClockTime clock = time ? clockTimeIn(*time).value_or(ClockTime{12, 0}) : ClockTime{12, 0};
  // A day the month does not have, or an hour past the day, is no reading at all.
  if (clock.hour > 23 || clock.minute > 59 || clock.second > 59) return std::nullopt;
  const DateTime value = DateTime::utc(calendar->year, calendar->month, calendar->day, clock.hour, clock.minute,
                                       clock.second, clock.microsecond / 1000, clock.microsecond % 1000);
  if (value.day() != calendar->day || value.month() != calendar->month) return std::nullopt;
  return value;
}

ParserDetection AimCsvParser::detect(const std::vector<ImportSourceFile>& files) const {
  if (files.size() != 1) return ParserDetection::no();
  // Searched in place: a lower-cased copy of the whole file would double an import's memory.
  if (!containsIgnoringAsciiCase(files.front().text, kSignature)) return ParserDetection::no();
  return {0.95, "AiM CSV signature"};
}

ParsedImportSession AimCsvParser::parse(const std::vector<ImportSourceFile>& files) const {
  if (files.empty()) throw ImportParseException::about(files, kFormatName, "");
  const ImportSourceFile& file = files.front();

  std::vector<CsvRow> rows;
  std::string_view lastLine;
  for (NonBlankLines lines(file.content()); const auto line = lines.next();) {
    lastLine = *line;
    rows.push_back(splitCsvRow(trimText(*line)));
  }

  Metadata metadata;
  std::optional<size_t> headerIndex;
  for (size_t i = 0; i < rows.size(); ++i) {
    const CsvRow& row = rows[i];
    if (row.front() == "Time" && positionOf(row, "GPS Latitude") && positionOf(row, "GPS Longitude")) {
      headerIndex = i;
      break;
    }
    if (metadata.contains(row.front())) continue;
    std::vector<std::string> values;
    for (size_t k = 1; k < row.size(); ++k) {
      if (!row[k].empty()) values.push_back(row[k]);
    }
    metadata.emplace(row.front(), std::move(values));
  }
  if (!headerIndex) throw ImportParseException::about(files, kFormatName, "missing AiM CSV GPS header");
  const CsvRow& header = rows[*headerIndex];

  Columns c;
  c.time = positionOf(header, "Time");
  c.latitude = positionOf(header, "GPS Latitude");
  c.longitude = positionOf(header, "GPS Longitude");
  c.speed = positionOf(header, "GPS Speed");
  c.heading = positionOf(header, "GPS Heading");
  c.altitude = positionOf(header, "GPS Altitude");
  c.accuracy = positionOf(header, "GPS PosAccuracy");
  c.satellites = positionOf(header, "GPS Nsat");
  c.lonAcc = positionOf(header, "GPS LonAcc");
  c.latAcc = positionOf(header, "GPS LatAcc");
  c.engine.rpm = positionOf(header, "RPM");
  c.engine.throttle = positionOf(header, "ECU TPS");
  c.engine.accelerator = positionOf(header, "ECU PPS");
  c.engine.coolant = positionOf(header, "ECU ENG TMP");
  std::set<int> used;
  for (const std::string_view name : {"DISPLAY GEAR", "CALC GEAR", "ECU GEAR"}) {
    const auto position = positionOf(header, name);
    if (position) used.insert(*position);
    if (!c.engine.gear) c.engine.gear = position;
  }
  for (const auto& position : {c.time, c.latitude, c.longitude, c.speed, c.heading, c.altitude, c.accuracy,
                               c.satellites, c.lonAcc, c.latAcc}) {
    if (position) used.insert(*position);
  }
  c.engine.addPositions(used);

  // The units row directly follows the header, unless that row is already a sample.
  CsvRow units;
  if (*headerIndex + 1 < rows.size() && !cellDouble(rows[*headerIndex + 1], c.time)) units = rows[*headerIndex + 1];
  auto unitOf = [&units](std::optional<int> position) -> std::string {
    if (!position || *position >= static_cast<int>(units.size())) return {};
    return std::string(trimText(units[*position]));
  };
  const std::string speedUnit = lowerCaseText(unitOf(c.speed));
  const std::string altitudeUnit = lowerCaseText(unitOf(c.altitude));
  const std::string accuracyUnit = lowerCaseText(unitOf(c.accuracy));

  ImportExtraChannelCollector collector(header, used, {},
                                        [&unitOf](int position) -> std::optional<std::string> { return unitOf(position); });
  const bool collecting = !collector.columns().empty();

  ParsedImportSamples samples;
  samples.reserve(rows.size() - (*headerIndex + 1));
  std::optional<double> firstTime;
  // A last line cut off inside its row is left out and the file reported as ending early.
  const bool endsEarly = rows.size() > *headerIndex + 1 &&
                         isCutOffLastLine(file.content(), lastLine, rows.back().size(), header.size());
  const size_t dataEnd = endsEarly ? rows.size() - 1 : rows.size();
  for (size_t i = *headerIndex + 1; i < dataEnd; ++i) {
    const CsvRow& row = rows[i];
    const auto time = cellDouble(row, c.time);
    if (!time) continue;
    if (!firstTime) firstTime = time;
    const auto elapsedMs = roundedToInt64((*time - *firstTime) * 1000);
    if (!elapsedMs) continue;
    if (collecting) collector.addRow(*elapsedMs, row);

    ParsedImportSample sample;
    sample.elapsedMs = *elapsedMs;
    sample.latitude = cellDouble(row, c.latitude);
    sample.longitude = cellDouble(row, c.longitude);
    if (auto speed = cellDouble(row, c.speed)) {
      if (speedUnit == "mph") *speed *= kKphPerMph;
      if (speedUnit == "m/s") *speed *= kKphPerMetrePerSecond;
      sample.speedKph = speed;
    }
    if (const auto heading = cellDouble(row, c.heading)) sample.heading = normalizeHeading(*heading);
    if (auto altitude = cellDouble(row, c.altitude)) {
      if (altitudeUnit == "ft") *altitude *= kMetresPerFoot;
      sample.altitude = altitude;
    }
    if (auto accuracy = cellDouble(row, c.accuracy)) {
      if (accuracyUnit == "mm") *accuracy /= 1000;
      if (accuracyUnit == "ft") *accuracy *= kMetresPerFoot;
      sample.accuracy = accuracy;
    }
    if (const auto satellites = cellDouble(row, c.satellites)) sample.satellites = roundedToInt(*satellites);
    if (const auto lonAcc = cellDouble(row, c.lonAcc)) sample.accelX = *lonAcc * kMetresPerSecondSquaredPerG;
    if (const auto latAcc = cellDouble(row, c.latAcc)) sample.accelY = *latAcc * kMetresPerSecondSquaredPerG;
    c.engine.read(row, sample, GearReading::asWritten);
    samples.push_back(sample);
  }
  if (samples.empty()) throw ImportParseException::about(files, kFormatName, "no AiM CSV telemetry rows");

  ParsedImportSession session;
  session.source = ImportSourceApp::aim;
  if (endsEarly) session.warnings.push_back({ImportWarningKind::fileEndsEarly, std::nullopt, file.name});
  ImportClockFixes fixes;
  session.samples = finalizeSampleColumns(std::move(samples), &session.warnings, ImportRowOrder::asRecorded, &fixes);
  session.untimedClockStepsMs = fixes.untimedStepsMs;
  const std::int64_t lastMs = session.samples.back().elapsedMs;

  // A marker within half a second of the end marks the end of the session itself, not a lap.
  const std::vector<double> durations = metaDoubles(metadata, "Duration");
  const double sessionSeconds = durations.empty() ? static_cast<double>(lastMs) / 1000 : durations.front();
  for (const double marker : metaDoubles(metadata, "Beacon Markers")) {
    if (!(marker < sessionSeconds - 0.5)) continue;
    // Counted, as the rows are, from the earliest row kept when finishing moved the start.
    const auto boundary = roundedToInt64((marker - *firstTime) * 1000 - static_cast<double>(fixes.startShiftMs));
    if (!boundary) continue;
    // Markers before the first sample (or past the last) are held at the session's edge, never outside it.
    const std::int64_t clamped = std::clamp<std::int64_t>(*boundary, 0, lastMs);
    if (!session.lapBoundaries.empty() && session.lapBoundaries.back() == clamped) continue;
    session.lapBoundaries.push_back(clamped);
  }

  ParsedImportMetadata& meta = session.metadata;
  meta.title = metaText(metadata, "Session");
  meta.trackName = meta.title;
  meta.driver = metaText(metadata, "Racer");
  meta.vehicle = metaText(metadata, "Vehicle");
  const auto date = metaText(metadata, "Date");
  const auto time = metaText(metadata, "Time");
  meta.startedAt = parseDateTime(date ? std::optional<std::string_view>(*date) : std::nullopt,
                                 time ? std::optional<std::string_view>(*time) : std::nullopt);
  // The Time column counts from the header's start: the session starts at the instant finishing counts the rows
  // from on the column's clock (the first row's time, moved by `startShiftMs` where the first row was left out or
  // a row kept before it), so every row kept lies at the header's start and its own time whichever row comes
  // first, and a column that starts past 0 starts the session as far past the header's start.
  if (meta.startedAt) {
    if (const auto firstMs = roundedToInt64(*firstTime * 1000)) {
      meta.startedAt = meta.startedAt->plusMilliseconds(*firstMs + fixes.startShiftMs);
    }
  }
  meta.fileNames = {file.name};

  collector.finishRows(fixes);
  session.extraChannels = std::move(collector).build(session.warnings);
  session.canonicalSourceNames = c.engine.sourceNames(header);
  return session;
}

}  // namespace quorvane::session_import
