#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/import_bounds.h"
#include "core/features/session_import/domain/parsed_import_session.h"
#include "core/features/session_import/domain/session_import_parser_registry.h"
#include "core/platform/storage/mapped_file.h"

namespace quorvane::session_import {

// One picked file: its name as the picker gives it and its whole content, held in `bytes` or, for a large
// file, mapped from the file (`mapped`, see readImportFile).
struct PickedImportBytes {
  std::string name;
  std::string bytes;
  std::shared_ptr<const MappedFile> mapped{};

  std::string_view content() const { return mapped ? mapped->bytes() : std::string_view(bytes); }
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

// Files of this size or more are mapped rather than read: their pages are handed back as the parser reads
// them, so a long log's text is never held whole beside its parsed rows.
inline constexpr std::uintmax_t kMappedImportFileBytes = 16u << 20;

// Reads a picked file whole, or maps it from `mapFromBytes` on; refuses one above `maxBytes` without reading
// it.
PickedImportBytes readImportFile(const std::filesystem::path& path, std::uintmax_t maxBytes = kMaxImportFileBytes,
                                 std::uintmax_t mapFromBytes = kMappedImportFileBytes);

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

  // Takes the files over, so that a file's bytes become its text without a second copy. Throws
  // ImportFileReadError when a mapped file was cut short by another program while it was read.
  std::optional<ParsedImportSession> parseFiles(std::vector<PickedImportBytes> files) const;
  std::optional<ParsedImportSession> parse(const ImportCandidate& candidate) const;

  // A detector fault reporter that logs under "session_import"; the registry of a file source uses it.
  static SessionImportParserRegistry::DetectorFaultReporter loggingDetectorFaultReporter();

 private:
  SessionImportParserRegistry registry_;
  ArchiveParser archiveParser_;
};

}  // namespace quorvane::session_import
