/*
 * Recognises a TrackAddict log and turns it into an import session, leaving the reading of rows to
 * parseRaceRenderStyleLog and moving its result over field by field.
 */
#include "core/features/session_import/data/parsers/track_addict_parser.h"

#include "core/features/session_import/data/parsers/race_render_style_log.h"
#include "core/features/session_import/domain/column_resolver.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"

namespace quorvane::session_import {

namespace {

// Needs latitude, longitude and time plus a speed column whose name also states its unit, so a
// header with a bare "speed" does not match.
bool isTrackAddictHeader(std::string_view line) {
  const ColumnResolver columns(splitCsvRow(line));
  return columns.contains({"latitude"}) && columns.contains({"longitude"}) && columns.exact({"time"}) &&
         (columns.contains({"speed", "mph"}) || columns.contains({"speed", "km/h"}) ||
          columns.contains({"speed", "kph"}));
}

}  // namespace

ParserDetection TrackAddictParser::detect(const std::vector<ImportSourceFile>& files) const {
  if (files.size() != 1) return ParserDetection::no();
  const std::string& text = files.front().text;
  // The banner words may stand anywhere in the text and are tried first; the header search below
  // runs when neither is found.
  if (containsIgnoringAsciiCase(text, "racerender") || containsIgnoringAsciiCase(text, "trackaddict")) {
    return {0.9, "RaceRender/TrackAddict banner"};
  }
  for (std::string_view line : splitLines(text, kHeaderSniffCharLimit)) {
    if (isTrackAddictHeader(line)) return {0.6, "TrackAddict column shape"};
  }
  return ParserDetection::no();
}

ParsedImportSession TrackAddictParser::parse(const std::vector<ImportSourceFile>& files) const {
  // Must come before files.front(), which is undefined on an empty list.
  if (files.empty()) throw ImportParseException("TrackAddict: no file provided");
  RaceRenderParseResult log =
      parseRaceRenderStyleLog(files.front(), AssumedSpeedUnit::mph, {.accelYPositiveLeft = true});
  // The result is handed over one field at a time, so a field added to RaceRenderParseResult
  // reaches the session only when it is moved here too.
  ParsedImportSession session;
  session.source = ImportSourceApp::trackAddict;
  session.samples = std::move(log.samples);
  session.metadata = std::move(log.metadata);
  session.lapBoundaries = std::move(log.lapBoundaries);
  session.extraChannels = std::move(log.extraChannels);
  session.warnings = std::move(log.warnings);
  session.canonicalSourceNames = std::move(log.canonicalSourceNames);
  session.untimedClockStepsMs = std::move(log.untimedClockStepsMs);
  return session;
}

}  // namespace quorvane::session_import
