/*
 * Turns picked files into candidates, one per recorded session, and parses a candidate on a worker
 * pool. Files are grouped by a key taken from their names, and each group becomes a candidate.
 * Parsing empties the candidate into a job, which builds its own file source through the factory.
 * A warning about an unread candidate depends on its files, so it has to be worked out before
 * parsing takes them.
 */
#include "core/features/session_import/data/picked_import_files.h"

#include "core/features/session_import/data/parsers/race_chrono_session_archive.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_import {

namespace {

const AppLogger& pickedFilesLog() { return AppLog::of("session_import"); }

void eraseFirst(std::string& text, std::string_view marker) {
  if (const auto at = text.find(marker); at != std::string::npos) text.erase(at, marker.size());
}

// The candidate's buffers, moved into the job and parsed there.
std::optional<ParsedImportSession> parseOnWorker(const SessionImportFileSourceFactory& makeSource,
                                                 std::vector<PickedImportBytes>& files) {
  return makeSource().parseFiles(std::move(files));
}

// The coroutine frame owns the files and the factory, so they survive the suspension. The pool is
// only pointed to, and the caller keeps it alive.
QCoro::Task<std::optional<ParsedImportSession>> runParseJob(WorkerPool* pool, std::vector<PickedImportBytes> files,
                                                            SessionImportFileSourceFactory makeSource) {
  pickedFilesLog().debug("Import candidate sent to its parse job.",
                         {{"job", "session-import-parse"}, {"files", static_cast<std::int64_t>(files.size())}});
  co_return co_await pool->run(&parseOnWorker, std::move(makeSource), std::move(files));
}

}  // namespace

PickedImportCandidate::PickedImportCandidate(std::vector<PickedImportBytes> files) : files_(std::move(files)) {
  fileNames_.reserve(files_.size());
  for (const auto& file : files_) {
    fileNames_.push_back(file.name);
    // Counted through content(), because `bytes` is empty for a mapped file.
    totalBytes_ += file.content().size();
  }
}

std::vector<PickedImportBytes> PickedImportCandidate::takeFiles() {
  std::vector<PickedImportBytes> taken;
  // The swap leaves the names and the byte total as they were; a second call returns an empty
  // list.
  taken.swap(files_);
  return taken;
}

ImportWarningKind unreadCandidateWarningKind(const PickedImportCandidate& candidate) {
  constexpr size_t kBinaryProbeBytes = 4096;
  bool empty = true;
  for (const auto& file : candidate.files()) {
    const std::string_view bytes = file.content();
    // Tested before the NUL probe, since zip headers normally hold NUL bytes and a damaged archive
    // would otherwise count as unsupported.
    if (RaceChronoSessionArchive::looksLikeZip(bytes)) return ImportWarningKind::unrecognisedFile;
    if (bytes.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos) {
      return ImportWarningKind::unsupportedFile;
    }
    // One file with text is enough to make the candidate non-empty; a candidate without files
    // counts as empty.
    if (!trimText(bytes).empty()) empty = false;
  }
  return empty ? ImportWarningKind::emptyFile : ImportWarningKind::unrecognisedFile;
}

// "Run1 LapTimerDB.csv" and "Run1 LapTimerGPSRecDB.csv" both give "run1 .csv". A name with
// "laptimer" but neither marker keeps its whole lower-case form as key.
std::optional<std::string> lapTimerPairKey(std::string_view name) {
  std::string key = lowerCaseText(name);
  if (key.find("laptimer") == std::string::npos) return std::nullopt;
  eraseFirst(key, "laptimergpsrecdb");
  eraseFirst(key, "laptimerdb");
  return key;
}

std::vector<PickedImportCandidate> groupPickedImportBytes(std::vector<PickedImportBytes> files) {
  auto groups = groupImportFilesByName<PickedImportBytes>(
      std::move(files), [](const PickedImportBytes& file) { return file.name; });
  std::vector<PickedImportCandidate> candidates;
  candidates.reserve(groups.size());
  for (auto& group : groups) candidates.emplace_back(std::move(group));
  return candidates;
}

std::string importFileExtensionForLog(std::string_view name) {
  // Only the part after the last dot counts: "a.tar.gz" gives "gz", while "log." gives "none".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "none";
  const std::string extension = lowerCaseText(name.substr(dot + 1));
  if (extension.size() > 5) return "other";
  const bool plain = std::all_of(extension.begin(), extension.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  return plain ? extension : "other";
}

SessionImportFileSourceFactory builtInSessionImportFileSource() {
  return [] { return SessionImportFileSource::withBuiltInParsers(); };
}

QCoro::Task<std::optional<ParsedImportSession>> parsePickedImportCandidate(WorkerPool& pool,
                                                                           PickedImportCandidate& candidate,
                                                                           SessionImportFileSourceFactory makeSource) {
  // The files leave the candidate here, before the first suspension, so the caller's candidate is empty as
  // soon as this returns and the job owns the only copy of the bytes.
  return runParseJob(&pool, candidate.takeFiles(), std::move(makeSource));
}

}  // namespace quorvane::session_import
