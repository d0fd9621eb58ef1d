#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/parsed_import_session.h"
#include "core/features/session_import/domain/session_import_parser.h"

namespace quorvane::session_import {

// Detection sees at most this many characters (UTF-16 code units) of each file.
inline constexpr size_t kDetectionCharLimit = 65'536;
// Parsers that sniff a header look at no more than this.
inline constexpr size_t kHeaderSniffCharLimit = 8'192;

struct ParserMatch {
  SessionImportParser::Ptr parser;
  ParserDetection detection;
};

// Chooses among the parsers: asks each how sure it is, then lets the most confident one that succeeds turn
// the files into a session. Stateless apart from its parser list; build one per candidate.
class SessionImportParserRegistry {
 public:
  // Told about a detector that threw (a fault in that parser): the parser's source and the error text. The
  // registry treats the throw as "not mine" so that one faulty detector never stops an import.
  using DetectorFaultReporter = std::function<void(ImportSourceApp source, std::string_view what)>;

  // `parsers` in the order that breaks ties of detection (builtInSessionImportParsers, in the parsers
  // folder, for every supported format).
  explicit SessionImportParserRegistry(std::vector<SessionImportParser::Ptr> parsers,
                                       DetectorFaultReporter reportDetectorFault = {});

  const std::vector<SessionImportParser::Ptr>& parsers() const { return parsers_; }

  // Every parser with a confidence above 0 on the files' heads, most confident first; equal confidences
  // keep registry order.
  std::vector<ParserMatch> detect(const ImportCandidate& candidate) const;

  // The session of the first detected parser whose parse succeeds, on the full texts, after heart-rate
  // binding; none when no parser matched or each one threw ImportParseException. Any other error reaches
  // the caller.
  std::optional<ParsedImportSession> parseBest(const ImportCandidate& candidate) const;

 private:
  std::vector<SessionImportParser::Ptr> parsers_;
  DetectorFaultReporter reportDetectorFault_;
};

}  // namespace quorvane::session_import
