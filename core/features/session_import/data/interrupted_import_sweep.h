#pragma once
// An import records its session's key as pending, with a mark in the session's folder, before it writes any
// stream there, and takes the mark away once the session is in the library. A folder that still holds the
// mark at the next start is an import that was killed or failed part-way: its streams belong to no session
// and are removed then, before anything can import again.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/data/session_catalogue.h"

namespace quorvane::session_import {

// The mark's file name inside `sessions/<key>/`.
inline constexpr const char* kPendingImportMark = ".import-pending";

// Creates `<root>/sessions/<key>/` (refusing links, as the stream writers do) and the mark in it. Blocking;
// throws when the folder or the mark cannot be created, so no stream is written unmarked.
void markImportPending(const std::filesystem::path& root, std::string_view key);
// Removes the mark; a missing one is no failure. Blocking; throws std::filesystem::filesystem_error.
void clearImportPending(const std::filesystem::path& root, std::string_view key);

// The keys of the real folders directly under `<root>/sessions/` that hold the mark, except those holding an
// older layout's "manifest.json": those belong to the older data layer's own importer. Links are never
// followed. Blocking.
std::vector<std::string> pendingImportKeys(const std::filesystem::path& root);

// What a sweep found and did.
struct InterruptedImportSweep {
  std::int64_t removedFolders = 0;  // imports that never reached the library
  std::int64_t clearedMarks = 0;    // imports in the library whose mark was left behind
  std::int64_t failedFolders = 0;   // could not be removed; tried again at the next start
  std::int64_t reclaimedBytes = 0;

  bool operator==(const InterruptedImportSweep&) const = default;
};

// Removes the folder of every pending import that has no library row, and only the mark of one that has.
// The file work runs on a worker, the look-ups in the catalogue on the calling loop. Failures are logged
// ("session_import") and counted, never thrown; a catalogue that cannot answer leaves every folder alone.
// Run it before anything can import: an import in progress is pending too.
QCoro::Task<InterruptedImportSweep> sweepInterruptedImports(std::filesystem::path root,
                                                             std::shared_ptr<session::SessionCatalogue> catalogue);

}  // namespace quorvane::session_import
