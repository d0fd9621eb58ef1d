/*
 * Ranks the parsers on short heads of the files, then runs them on the full texts in that order
 * until one parse succeeds. A parser that claims the files and then rejects them only costs its
 * turn.
 */
#include "core/features/session_import/domain/session_import_parser_registry.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/features/session_import/domain/heart_rate_binding.h"
#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

SessionImportParserRegistry::SessionImportParserRegistry(std::vector<SessionImportParser::Ptr> parsers,
                                                         DetectorFaultReporter reportDetectorFault)
    : parsers_(std::move(parsers)), reportDetectorFault_(std::move(reportDetectorFault)) {}

std::vector<ParserMatch> SessionImportParserRegistry::detect(const ImportCandidate& candidate) const {
  std::vector<ImportSourceFile> heads;
  heads.reserve(candidate.files.size());
  for (const auto& file : candidate.files) {
    // The head is a copy held in `text` with no mapping, so a detector's `content()` gives the
    // prefix alone.
    heads.push_back({file.name, std::string(utf16Prefix(file.content(), kDetectionCharLimit))});
  }
  std::vector<ParserMatch> matches;
  for (const auto& parser : parsers_) {
    ParserDetection detection;
    try {
      detection = parser->detect(heads);
    } catch (const std::exception& error) {
      if (reportDetectorFault_) reportDetectorFault_(parser->source(), error.what());
      continue;
    } catch (...) {
      if (reportDetectorFault_) reportDetectorFault_(parser->source(), "unknown error");
      continue;
    }
    // Written so that NaN is dropped too.
    if (!(detection.confidence > 0)) continue;
    matches.push_back({parser, std::move(detection)});
  }
  // A plain sort could swap equals: confidences 0.9, 0.95, 0.9 in registry order must come out as
  // second, first, third.
  std::stable_sort(matches.begin(), matches.end(), [](const ParserMatch& a, const ParserMatch& b) {
    return a.detection.confidence > b.detection.confidence;
  });
  return matches;
}

std::optional<ParsedImportSession> SessionImportParserRegistry::parseBest(const ImportCandidate& candidate) const {
  for (const auto& match : detect(candidate)) {
    try {
      // Heart-rate binding runs inside the try as well, so an ImportParseException from it would
      // also pass the turn on.
      return bindRecognisedHeartRate(match.parser->parse(candidate.files));
    } catch (const ImportParseException&) {
      // Not this format after all; the next most confident parser gets its turn.
    }
  }
  return std::nullopt;
}

}  // namespace quorvane::session_import
