#include "core/features/session_import/data/session_import_file_source.h"

#include <fstream>
#include <system_error>

#include "core/features/session_import/data/import_text_decoding.h"
#include "core/features/session_import/data/parsers/built_in_session_import_parsers.h"
#include "core/features/session_import/data/parsers/race_chrono_session_archive.h"
#include "core/features/session_import/domain/heart_rate_binding.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/number_text.h"

namespace quorvane::session_import {

namespace {

const AppLogger& log() { return AppLog::of("session_import"); }


std::string megabytes(std::uintmax_t bytes) {
  return fixedDecimalText(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MB";
}

}  // namespace

PickedImportBytes readImportFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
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
  if (files.size() == 1 && RaceChronoSessionArchive::looksLikeZip(files.front().bytes)) {
    if (!archiveParser_) {
      log().info("Session archive skipped: no archive reader.");
      return std::nullopt;
    }
    auto session = archiveParser_(files.front().bytes, files.front().name);
    if (!session) return std::nullopt;
    return bindRecognisedHeartRate(std::move(*session));
  }
  ImportCandidate candidate;
  candidate.files.reserve(files.size());
  for (auto& file : files) {
    candidate.files.push_back({std::move(file.name), decodeImportText(std::move(file.bytes))});
  }
  files.clear();
  return parse(candidate);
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
