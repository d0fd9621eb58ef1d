#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/import_bounds.h"
#include "core/features/session_import/domain/parsed_import_session.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"

namespace quorvane::session_import {

// One picked file: its name as the picker gives it and its whole content.
struct PickedImportBytes {
  std::string name;
  std::string bytes;
};

// A picked file that cannot be imported as it is: too large, or unreadable. The message names the file.
class ImportFileReadError : public std::runtime_error {
 public:
  enum class Code { tooLarge, unreadable };

  ImportFileReadError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
  Code code() const { return code_; }

 private:
  Code code_;
};

// Reads a picked file whole; refuses one above `maxBytes` without reading it.
PickedImportBytes readImportFile(const std::filesystem::path& path, std::uintmax_t maxBytes = kMaxImportFileBytes);

// Turns the picked files of one candidate into a parsed session: a single zip archive goes to the archive
// parser, anything else is decoded to text and handed to the registry.
class SessionImportFileSource {
 public:
  // The session archive reader: the archive bytes and the file name in, the session or none out.
  using ArchiveParser = std::function<std::optional<ParsedImportSession>(std::string_view bytes, std::string_view name)>;

  explicit SessionImportFileSource(SessionImportParserRegistry registry, ArchiveParser archiveParser = {});

  // Over the built-in parsers, with detector faults logged: what the parse worker builds for each candidate.
  // Without an archive parser, session archives go to the RaceChrono archive reader.
  static SessionImportFileSource withBuiltInParsers(ArchiveParser archiveParser = {});

  // Takes the files over, so that a file's bytes become its text without a second copy.
  std::optional<ParsedImportSession> parseFiles(std::vector<PickedImportBytes> files) const;
  std::optional<ParsedImportSession> parse(const ImportCandidate& candidate) const;

  // A detector fault reporter that logs under "session_import"; the registry of a file source uses it.
  static SessionImportParserRegistry::DetectorFaultReporter loggingDetectorFaultReporter();

 private:
  SessionImportParserRegistry registry_;
  ArchiveParser archiveParser_;
};

}  // namespace quorvane::session_import
