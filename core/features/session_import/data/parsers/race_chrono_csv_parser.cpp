/*
 * Turns one comma-separated telemetry log into samples, lap boundaries, extra channels and
 * metadata. The detect step scores a file by its text or header shape; parse then goes through the
 * preamble up to the header, the rows between header and data, and the data rows.
 * RaceChronoColumns holds the column positions the data pass reads by. A timed row feeds the
 * samples, the lap column and the extra-channel collector under one elapsed time. Finalizing the
 * samples yields clock fixes that laps, start time and extra channels then use, so that step has
 * to come first.
 */
#include "core/features/session_import/data/parsers/race_chrono_csv_parser.h"

#include "core/features/session_import/data/parsers/engine_pedal_columns.h"
#include "core/features/session_import/data/parsers/parser_support.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/features/session_import/data/parsers/import_text_scanner.h"
#include "core/features/session_import/data/parsers/race_render_style_log.h"
#include "core/features/session_import/domain/column_resolver.h"
#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_extra_channel_collector.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/features/session_import/domain/import_units.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"

namespace quorvane::session_import {

namespace {

// Unix seconds beyond this are not a date a DateTime can hold.


bool isDetectionHeader(std::string_view line) {
  // Two header shapes count: bare names such as "lap_number", or names that carry their units.
  // This is stricter than isHeader, which accepts a plain "time" column and asks for no units,
  // because a match here is enough for detect to claim the file.
  const ColumnResolver c(splitCsvRow(line));
  if (c.exact({"timestamp"}) && c.exact({"lap_number"}) && c.exact({"latitude"})) return true;
  return c.contains({"timestamp", "(s)"}) && c.contains({"latitude", "(deg)"}) && c.contains({"longitude", "(deg)"});
}

bool isHeader(const ColumnResolver& c) {
  return c.contains({"latitude"}) && c.contains({"longitude"}) && (c.contains({"timestamp"}) || c.exact({"time"}));
}

// "calc", or a device number followed by a colon ("100: gps"): the cell of a row naming each column's source.
bool isSourceCell(std::string_view cell) {
  const std::string lower = lowerCaseText(trimText(cell));
  if (lower == "calc") return true;
  // The digits are counted first and at least one is required: "100: gps" stops at i = 3 on the
  // colon and matches, while "12.5" stops on the point and ":" has no digit, so neither does.
  size_t i = 0;
  while (i < lower.size() && isAsciiDigit(lower[i])) ++i;
  if (i == 0) return false;
  while (i < lower.size() && isAsciiSpace(lower[i])) ++i;
  return i < lower.size() && lower[i] == ':';
}

// One matching cell is enough, so a source row may leave other cells blank.
bool isSourceRow(const CsvRow& row) { return std::any_of(row.begin(), row.end(), isSourceCell); }

// The answer decides the sign of lateral acceleration and one calibration argument in parse. The
// banner is tried first, then the preamble's "device" value.
bool writtenByRaceChrono(std::string_view firstLine, const std::optional<std::string>& device) {
  ImportTextScanner banner(firstLine);
  banner.spaces();
  if (banner.literal("This file is created using ")) {
    for (std::string_view maker : {"RaceChrono", "Quorvane"}) {
      // Each maker is tried on a copy of the scanner, so both attempts start right after the
      // banner phrase. The word boundary keeps a longer name that merely begins with a maker's
      // name from matching.
      ImportTextScanner name = banner;
      if (name.literal(maker) && name.atWordBoundary()) return true;
    }
  }
  return device && lowerCaseText(*device).find("racechrono") != std::string::npos;
}

// Column positions resolved once from the header, so that the data pass reads cells by index. An
// empty optional means the file has no such column.
struct RaceChronoColumns {
  std::optional<int> time, lap, latitude, longitude, speedKph, speedMps, speedMph, speedBare, altitude, heading;
  std::optional<int> longitudinal, lateral, accuracy, satellites, gpsRate;
  EnginePedalColumns engine;

  // Inside firstPresent the order is the preference: exact names come before looser matches, so a
  // file holding both "rpm" and a longer name containing it uses the exact one.
  RaceChronoColumns(const ColumnResolver& c, const std::optional<CsvRow>& sourceRow) {
    time = firstPresent({c.contains({"timestamp"}), c.exact({"time", "timestamp (s)"})});
    lap = firstPresent({c.exact({"lap_number"}), c.contains({"lap", "#"}), c.exact({"lap"})});
    latitude = c.contains({"latitude"});
    longitude = c.contains({"longitude"});
    speedKph = firstPresent({c.contains({"speed", "kph"}), c.contains({"speed", "km/h"})});
    speedMps = c.contains({"speed", "m/s"});
    speedMph = c.contains({"speed", "mph"});
    speedBare = c.exact({"speed"});
    altitude = c.contains({"altitude"});
    heading = firstPresent({c.contains({"bearing"}), c.contains({"heading"})});
    longitudinal = firstPresent({c.exact({"longitudinal_acc"}), c.contains({"longitudinal", "acceleration"})});
    lateral = firstPresent({c.exact({"lateral_acc"}), c.contains({"lateral", "acceleration"})});
    accuracy = firstPresent({c.exact({"accuracy"}), c.contains({"accuracy"})});
    satellites = c.contains({"satellite"});
    engine.rpm = firstPresent({c.exact({"rpm"}), c.contains({"rpm"})});
    engine.throttle =
        firstPresent({c.exact({"throttle_pos", "throttle", "throttle (%)"}), c.contains({"throttle"})});
    engine.accelerator = firstPresent({c.exact({"accelerator_pos"}), c.contains({"accelerator"})});
    engine.brake = firstPresent({c.exact({"brake_pos"}), c.contains({"brake", "pos"}), c.contains({"brake", "%"})});
    engine.gear = c.exact({"gear"});
    engine.coolant = firstPresent({c.exact({"coolant_temp", "coolant"}), c.contains({"coolant"})});
    engine.engineLoad = firstPresent({c.exact({"engine_load"}), c.contains({"engine", "load"})});
    if (!sourceRow) {
      // Without a source row there is nothing to tell several update-rate columns apart, so the
      // header name alone decides.
      gpsRate = firstPresent({c.exact({"device_update_rate"}), c.contains({"device_update_rate"})});
    } else {
      // The source row may be shorter than the header, so only positions present in both are
      // looked at. If no update-rate column has a source cell naming a gps, gpsRate stays empty
      // and the session gets no rate.
      const size_t shared = std::min(c.headers().size(), sourceRow->size());
      for (size_t i = 0; i < shared; ++i) {
        if (ColumnResolver::normalize(c.headers()[i]).find("device_update_rate") != std::string::npos &&
            lowerCaseText((*sourceRow)[i]).find("gps") != std::string::npos) {
          gpsRate = static_cast<int>(i);
          break;
        }
      }
    }
  }

  // The positions already spoken for, which parse hands to the extra-channel collector. All four
  // speed columns are included although a row uses just one of them. A column added to this struct
  // has to be added here as well.
  std::set<int> positions() const {
    std::set<int> used;
    for (const auto& column : {time, lap, latitude, longitude, speedKph, speedMps, speedMph, speedBare, altitude,
                               heading, longitudinal, lateral, accuracy, satellites, gpsRate}) {
      if (column) used.insert(*column);
    }
    engine.addPositions(used);
    return used;
  }
};


// What a bare speed column's reading is multiplied by to give km/h, from the unit row's cell.
double bareSpeedKphFactor(const std::string& unit) {
  // The comparison is case-sensitive, so the caller lowers the unit first. Anything unrecognised,
  // including the empty text of a file without a unit row, is taken as metres per second: a
  // reading of 10 becomes 36 km/h.
  if (unit == "km/h" || unit == "kph") return 1;
  if (unit == "mph") return kKphPerMph;
  return kKphPerMetrePerSecond;
}

// The median of readings counted by value: a rate column repeats a few values on every row, so the counts
// stay small where a list of every reading would grow with the file.
std::optional<double> median(const std::map<double, std::size_t>& counts) {
  std::size_t total = 0;
  for (const auto& [value, count] : counts) total += count;
  if (total == 0) return std::nullopt;
  // The readings at sorted positions (total - 1) / 2 and total / 2: one reading for an odd total.
  const std::size_t lower = (total - 1) / 2;
  const std::size_t upper = total / 2;
  std::optional<double> lowerValue;
  std::size_t seen = 0;
  for (const auto& [value, count] : counts) {
    seen += count;
    // Both middle positions can fall on the same value, so the lower one is recorded before the
    // upper is tested. With {5: 1, 10: 1} the positions are 0 and 1: 5 is stored first, then 10
    // ends the loop with 7.5. With {10: 3, 25: 1} the positions 1 and 2 both fall on 10.
    if (!lowerValue && seen > lower) lowerValue = value;
    if (seen > upper) return lower == upper ? value : (*lowerValue + value) / 2;
  }
  return lowerValue;
}

std::optional<std::string> metadataValue(const std::map<std::string, std::string>& metadata,
                                         std::initializer_list<const char*> keys) {
  // Earlier keys win. They have to be given in lower case, because parse stores the preamble keys
  // that way.
  for (const char* key : keys) {
    if (auto it = metadata.find(key); it != metadata.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DateTime> RaceChronoV3Parser::readCreated(std::string_view text) {
  text = trimText(text);
  if (text.empty()) return std::nullopt;
  if (auto iso = DateTime::parse(text)) return iso;
  // A date and time parted by a blank is tried once more with a "T" in place of the first blank.
  std::string withT(text);
  if (const size_t blank = withT.find(' '); blank != std::string::npos) {
    withT[blank] = 'T';
    if (auto iso = DateTime::parse(withT)) return iso;
  }
  // The first "dd/mm/yyyy", optionally followed by white space and "h:mm".
  for (size_t start = 0; start < text.size(); ++start) {
    ImportTextScanner scan(text, start);
    const auto day = scan.digits(2, 2);
    if (!day || !scan.character('/')) continue;
    const auto month = scan.digits(2, 2);
    if (!month || !scan.character('/')) continue;
    const auto year = scan.digits(4, 4);
    if (!year) continue;
    // Hour and minute are replaced together, and only once both have been read: "14/05/2023 9:07"
    // gives 09:07, while "14/05/2023 9" keeps 12:00.
    int hour = 12;
    int minute = 0;
    if (scan.spaces()) {
      const auto h = scan.digits(1, 2);
      if (h && scan.character(':')) {
        if (auto m = scan.digits(2, 2)) {
          hour = *h;
          minute = *m;
        }
      }
    }
    return DateTime::utc(*year, *month, *day, hour, minute);
  }
  return std::nullopt;
}

ParserDetection RaceChronoV3Parser::detect(const std::vector<ImportSourceFile>& files) const {
  // The layout is a single file, so a selection of several files is left to other parsers.
  if (files.size() != 1) return ParserDetection::no();
  const std::string& text = files.front().text;
  // The name is looked for in the whole text and scores higher than the header shape, which is
  // looked for only within the sniff limit.
  if (containsIgnoringAsciiCase(text, "racechrono")) return {0.95, "RaceChrono banner"};
  for (std::string_view line : splitLines(text, kHeaderSniffCharLimit)) {
    if (isDetectionHeader(line)) return {0.85, "RaceChrono column shape"};
  }
  return ParserDetection::no();
}

ParsedImportSession RaceChronoV3Parser::parse(const std::vector<ImportSourceFile>& files) const {
  if (files.empty()) throw ImportParseException("RaceChrono: no file provided");
  const ImportSourceFile& file = files.front();
  // Blank lines are skipped everywhere, and never kept: a file padded with them stays small in memory.
  NonBlankLines lines(file.content());

  // Preamble and header.
  std::map<std::string, std::string> metadata;
  std::optional<std::string_view> firstLine;
  std::optional<ColumnResolver> header;
  while (const auto line = lines.next()) {
    // Kept for the banner test after the loop. In a file without a preamble this is the header
    // line itself.
    if (!firstLine) firstLine = *line;
    CsvRow cells = splitCsvRow(*line);
    ColumnResolver candidate(cells);
    if (isHeader(candidate)) {
      header.emplace(std::move(candidate));
      break;
    }
    // Cells after the key are joined with blanks, so a title containing a comma survives in part:
    // "Session,Spa,morning" gives "Spa morning". Rows with an empty key or an empty second cell
    // are ignored, and emplace keeps the first of two equal keys.
    if (cells.size() >= 2 && !cells[0].empty() && !cells[1].empty()) {
      std::string value;
      for (size_t i = 1; i < cells.size(); ++i) {
        if (cells[i].empty()) continue;
        if (!value.empty()) value += ' ';
        value += cells[i];
      }
      metadata.emplace(lowerCaseText(trimText(cells[0])), std::move(value));
    }
  }
  if (!header) throw ImportParseException(file.name + ": no RaceChrono GPS header found");
  // A saved reading position. The search for unit and source rows, the row count and the data pass
  // each start from a copy of it.
  const NonBlankLines afterHeader = lines;

  // The same choice as in the RaceChronoColumns constructor, and the two have to stay alike. It is
  // needed earlier here because the source row, which that constructor takes, is found with the
  // help of the time column.
  const auto time = firstPresent({header->contains({"timestamp"}), header->exact({"time", "timestamp (s)"})});
  if (!time || !header->contains({"latitude"}) || !header->contains({"longitude"})) {
    throw ImportParseException(file.name + ": RaceChrono header missing time/lat/lon");
  }

  // The unit and source rows sit between the header and the first row with a time.
  std::optional<CsvRow> unitRow;
  std::optional<CsvRow> sourceRow;
  for (NonBlankLines scan = afterHeader; const auto line = scan.next();) {
    CsvRow row = splitCsvRow(*line);
    if (cellDouble(row, time)) break;
    // Copied rather than moved, because the next line still reads the row.
    if (!sourceRow && isSourceRow(row)) sourceRow = row;
    // A unit row is recognised by text in the time column where a number would stand, such as "s".
    if (!unitRow && cellString(row, time)) unitRow = std::move(row);
  }

  const RaceChronoColumns columns(*header, sourceRow);
  const bool fromRaceChrono =
      writtenByRaceChrono(firstLine.value_or(std::string_view()), metadataValue(metadata, {"device"}));
  std::string bareSpeedUnit;
  if (unitRow) {
    if (auto unit = cellString(*unitRow, columns.speedBare)) bareSpeedUnit = lowerCaseText(*unit);
  }
  const double bareSpeedFactor = bareSpeedKphFactor(bareSpeedUnit);

  ImportExtraChannelCollector collector(
      header->headers(), columns.positions(),
      [&](int position, std::string_view lowerCaseHeader) {
        // False for every column when there is no source row, and for columns beyond its end.
        // Otherwise a filled cell naming neither "calc" nor a gps gives true: "200: obd" does,
        // "100: gps" does not. The lambdas capture the rows by reference, so both rows have to
        // outlive the collector.
        if (!sourceRow || static_cast<size_t>(position) >= sourceRow->size()) return false;
        if (lowerCaseHeader.find("device_update_rate") != std::string_view::npos) return false;
        const std::string source = lowerCaseText(trimText((*sourceRow)[static_cast<size_t>(position)]));
        return !source.empty() && source != "calc" && source.find("gps") == std::string::npos;
      },
      [&](int position) -> std::optional<std::string> {
        if (!unitRow) return std::string();
        std::string unit = cellString(*unitRow, position).value_or(std::string());
        if (unit == ".C") unit = "°C";
        return unit;
      });
  const bool collecting = !collector.columns().empty();

  ParsedImportSamples samples;
  LapColumnBoundaries lapColumn;
  std::map<double, std::size_t> rates;
  std::optional<double> t0;
  bool endsEarly = false;
  // An upper bound used for reserving memory: unit rows, source rows and rows without a time are
  // counted too.
  const size_t rowCount = afterHeader.countRemaining();
  samples.reserve(rowCount);
  collector.reserveRows(rowCount);
  CsvCells row;
  ParsedImportSample sample;
  for (NonBlankLines data = afterHeader; const auto line = data.next();) {
    file.readPast(line->data());
    row.splitCsv(*line);
    // A last line cut off inside its row is left out and the file reported as ending early.
    if (isCutOffLastLine(file.content(), *line, row.size(), header->headers().size())) {
      endsEarly = true;
      break;
    }
    const auto t = cellDouble(row, columns.time);
    // The pass starts right after the header, so this test is also what steps over the unit and
    // source rows.
    if (!t) continue;
    if (!t0) t0 = t;
    // Times are in seconds: with a first time of 100.0, a row at 100.25 lands at 250 ms. A row
    // whose offset cannot be converted is skipped before anything is recorded for it.
    const auto elapsedMs = roundedToInt64((*t - *t0) * 1000);
    if (!elapsedMs) continue;

    // The object is reused between rows, so it is cleared here; otherwise an empty cell would keep
    // the reading of the row before.
    sample = ParsedImportSample{};
    sample.elapsedMs = *elapsedMs;
    sample.latitude = cellDouble(row, columns.latitude);
    sample.longitude = cellDouble(row, columns.longitude);
    // The choice is made per row: an empty cell in a preferred speed column falls through to the
    // next unit.
    if (auto kph = cellDouble(row, columns.speedKph)) {
      sample.speedKph = kph;
    } else if (auto mps = cellDouble(row, columns.speedMps)) {
      sample.speedKph = *mps * kKphPerMetrePerSecond;
    } else if (auto mph = cellDouble(row, columns.speedMph)) {
      sample.speedKph = *mph * kKphPerMph;
    } else if (auto bare = cellDouble(row, columns.speedBare)) {
      sample.speedKph = *bare * bareSpeedFactor;
    }
    if (auto heading = cellDouble(row, columns.heading)) sample.heading = normalizeHeading(*heading);
    if (auto longitudinal = cellDouble(row, columns.longitudinal)) {
      sample.accelX = *longitudinal * kMetresPerSecondSquaredPerG;
    }
    if (auto lateral = cellDouble(row, columns.lateral)) {
      double accelY = *lateral * kMetresPerSecondSquaredPerG;
      // RaceChrono's own exports count lateral acceleration positive to the left.
      if (fromRaceChrono && accelY != 0) accelY = -accelY;
      sample.accelY = accelY;
    }
    // Zero and negative rates are not counted, so they cannot pull the median down.
    if (auto rate = cellDouble(row, columns.gpsRate); rate && *rate > 0) ++rates[*rate];
    lapColumn.add(*elapsedMs, roundedReading(cellDouble(row, columns.lap)));
    if (collecting) collector.addRow(*elapsedMs, row);
    columns.engine.read(row, sample, GearReading::rounded);
    sample.satellites = roundedReading(cellDouble(row, columns.satellites));
    sample.altitude = cellDouble(row, columns.altitude);
    sample.accuracy = cellDouble(row, columns.accuracy);
    samples.push_back(sample);
  }
  if (samples.empty()) throw ImportParseException(file.name + ": no telemetry rows");

  ParsedImportSession session;
  session.source = ImportSourceApp::raceChrono;
  if (endsEarly) session.warnings.push_back({ImportWarningKind::fileEndsEarly, std::nullopt, file.name});
  ImportClockFixes fixes;
  // This call fills fixes, which the lap boundaries, the untimed steps, the start time and the
  // collector use below. Moving any of those above it would give them empty fixes.
  session.samples = finalizeSampleColumns(std::move(samples), &session.warnings, ImportRowOrder::asRecorded, &fixes);
  session.samples = calibrateImportedAccelAxes(std::move(session.samples), session.warnings, false,
                                               fromRaceChrono ? std::optional<double>(0.7) : std::nullopt);
  session.lapBoundaries = lapColumn.take(fixes);
  session.untimedClockStepsMs = fixes.untimedStepsMs;

  ParsedImportMetadata& meta = session.metadata;
  // A first time above 1e9 is read as Unix seconds: 1700000000.5 becomes 1700000000500 ms. A
  // smaller one, such as 12.5, counts from some other zero, so the preamble's "created" value is
  // used if there is one. The optional is set here, because samples would be empty without a first
  // time.
  if (*t0 > 1e9 && *t0 <= kLargestEpochSeconds) {
    meta.startedAt = DateTime::fromEpochMilliseconds(std::llround(*t0 * 1000), true);
  } else if (auto created = metadataValue(metadata, {"created"})) {
    meta.startedAt = readCreated(*created);
  }
  meta.startedAt = shiftedStart(meta.startedAt, fixes);
  meta.gpsRateHz = median(rates);
  meta.title = metadataValue(metadata, {"session title", "session"});
  meta.trackName = metadataValue(metadata, {"track name", "track"});
  meta.driver = metadataValue(metadata, {"driver name", "driver"});
  meta.vehicle = metadataValue(metadata, {"vehicle", "car"});
  meta.fileNames = {file.name};

  // The collector was fed unshifted elapsed times, so it receives the clock fixes before build,
  // which consumes it.
  collector.finishRows(fixes);
  session.extraChannels = std::move(collector).build(session.warnings);
  session.canonicalSourceNames = columns.engine.sourceNames(header->headers());
  return session;
}

}  // namespace quorvane::session_import
