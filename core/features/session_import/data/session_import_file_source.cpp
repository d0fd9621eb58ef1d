#include "core/features/session_import/data/session_import_file_source.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/features/session_import/data/import_text_decoding.h"
#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/data/parsers/race_chrono_session_archive.h"
#include "core/features/session_import/domain/heart_rate_binding.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/random_access_file.h"
#include "core/platform/text/number_text.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane::session_import {

namespace {

const AppLogger& log() { return AppLog::of("session_import"); }


std::string megabytes(std::uintmax_t bytes) {
  return fixedDecimalText(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MB";
}

// Where the text of a mapped file starts (past a byte-order mark) when its bytes are UTF-8; none when they
// are not. Checked a few megabytes at a time, each piece's pages handed back once checked.
std::optional<std::size_t> mappedUtf8TextStart(const MappedFile& file) {
  constexpr std::size_t kPieceBytes = 4u << 20;
  const std::string_view bytes = file.bytes();
  const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t at = start; at < bytes.size();) {
    std::size_t end = std::min(bytes.size(), at + kPieceBytes);
    // Pieces end before a character's first byte, so none is split between two pieces.
    while (end < bytes.size() && end > at && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    if (end == at) return std::nullopt;  // a piece of nothing but continuation bytes
    if (!isValidUtf8(bytes.substr(at, end - at))) return std::nullopt;
    file.releaseBefore(end);
    at = end;
  }
  return start;
}

// What was read from a file that another program cut short meanwhile is partly zeros: the read fails.
void throwIfCutShort(const std::string& name, const MappedFile* file) {
  if (file != nullptr && file->wasCutShort()) {
    throw ImportFileReadError(ImportFileReadError::Code::unreadable, name + ": the file changed while it was read");
  }
}

}  // namespace

PickedImportBytes readImportFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                 std::uintmax_t mapFromBytes) {
  const std::string name = path.filename().string();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    throw ImportFileReadError(ImportFileReadError::Code::unreadable, name + ": cannot be read (" + error.message() + ")");
  }
  if (size > maxBytes) {
    throw ImportFileReadError(ImportFileReadError::Code::tooLarge, name + ": the file is too large to import (" +
                                                                       megabytes(size) + "; the limit is " +
                                                                       megabytes(maxBytes) + ")");
  }
  if (size >= mapFromBytes && size > 0 && std::filesystem::is_regular_file(path, error)) {
    try {
      auto mapped = MappedFile::open(path);
      // A file that grew since it was measured is taken as far as the limit allows.
      if (mapped->bytes().size() <= maxBytes) return {name, {}, std::move(mapped)};
    } catch (const FileSystemException&) {
      // Read the ordinary way, which reports what is wrong.
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImportFileReadError(ImportFileReadError::Code::unreadable, name + ": cannot be opened");
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that grew or shrank since it was measured is read as far as it goes, never beyond the limit.
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) throw ImportFileReadError(ImportFileReadError::Code::unreadable, name + ": cannot be read");
  return {name, std::move(bytes)};
}

SessionImportFileSource::SessionImportFileSource(SessionImportParserRegistry registry, ArchiveParser archiveParser)
    : registry_(std::move(registry)), archiveParser_(std::move(archiveParser)) {}

SessionImportFileSource SessionImportFileSource::withBuiltInParsers(ArchiveParser archiveParser) {
  return SessionImportFileSource(
      SessionImportParserRegistry(builtInSessionImportParsers(), loggingDetectorFaultReporter()),
      archiveParser ? std::move(archiveParser) : ArchiveParser(&RaceChronoSessionArchive::parse));
}

std::optional<ParsedImportSession> SessionImportFileSource::parseFiles(std::vector<PickedImportBytes> files) const {
  if (files.size() == 1 && RaceChronoSessionArchive::looksLikeZip(files.front().content())) {
    if (!archiveParser_) {
      log().info("Session archive skipped: no archive reader.");
      return std::nullopt;
    }
    auto session = archiveParser_(files.front().content(), files.front().name);
    throwIfCutShort(files.front().name, files.front().mapped.get());
    if (!session) return std::nullopt;
    return bindRecognisedHeartRate(std::move(*session));
  }
  ImportCandidate candidate;
  candidate.files.reserve(files.size());
  for (auto& file : files) {
    if (!file.mapped) {
      candidate.files.push_back({std::move(file.name), decodeImportText(std::move(file.bytes))});
    } else if (const auto textFrom = mappedUtf8TextStart(*file.mapped)) {
      candidate.files.push_back({std::move(file.name), {}, std::move(file.mapped), *textFrom});
    } else {
      candidate.files.push_back({std::move(file.name), decodeImportText(file.mapped->bytes())});
    }
  }
  files.clear();
  auto session = parse(candidate);
  for (const auto& file : candidate.files) throwIfCutShort(file.name, file.mapped.get());
  return session;
}

std::optional<ParsedImportSession> SessionImportFileSource::parse(const ImportCandidate& candidate) const {
  return registry_.parseBest(candidate);
}

SessionImportParserRegistry::DetectorFaultReporter SessionImportFileSource::loggingDetectorFaultReporter() {
  return [](ImportSourceApp source, std::string_view what) {
    log().error("Import format detection failed.", {{"parser", std::string(idOf(source))}, {"error", std::string(what)}});
  };
}

}  // namespace quorvane::session_import
