/*
 * Keeps a mark file in a session's folder while its import is unfinished and, at a later start,
 * settles the folders that still hold one. The sweep lists the marked folders on a worker, asks
 * the catalogue about each key in turn, then hands the answer to a worker that removes either the
 * mark or the whole folder. The file system itself is the only state shared between these steps,
 * so the test for a pending folder is run both when listing and just before removing.
 */
#include "core/features/session_import/data/interrupted_import_sweep.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/storage/session_folder.h"

namespace quorvane::session_import {

namespace interrupted_import_sweep {

namespace fs = std::filesystem;

const AppLogger& sweepLog() { return AppLog::of("session_import"); }

// symlink_status describes the link itself, so a link to a directory gives false here, as does a
// missing or unreadable path.
bool isRealFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error)) && !error;
}

bool holdsRegularFile(const fs::path& folder, const char* name) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(folder / name, error)) && !error;
}

// Only the mark's name and file type count, not its text, so a mark left empty by a failed write
// still makes the folder pending.
bool isPendingImportFolder(const fs::path& folder) {
  return isRealFolder(folder) && holdsRegularFile(folder, kPendingImportMark) && !holdsRegularFile(folder, "manifest.json");
}

// Settles one pending key: the mark alone when the library has the session, else the whole folder. Checked
// again here, on the worker, so that nothing but a marked real folder is ever removed.
InterruptedImportSweep settlePendingImport(const fs::path& root, const std::string& key, bool inLibrary) {
  InterruptedImportSweep result;
  const fs::path folder = sessionFolderPath(root, key);
  // A folder that stopped being pending after the listing gives all zeros: neither a success nor a
  // failure.
  if (!isPendingImportFolder(folder)) return result;
  std::error_code error;
  if (inLibrary) {
    fs::remove(folder / kPendingImportMark, error);
    if (error) {
      sweepLog().warning("Could not clear the mark of a finished import.", {{"sessionId", key}, {"error", error.message()}});
      ++result.failedFolders;
    } else {
      ++result.clearedMarks;
    }
    return result;
  }
  // Measured before the removal, since afterwards there is nothing left to measure.
  const std::int64_t bytes = regularFileBytesBelow(folder);
  // A link inside the folder is removed as a link, never followed.
  fs::remove_all(folder, error);
  if (error) {
    sweepLog().warning("Could not remove an interrupted import.", {{"sessionId", key}, {"error", error.message()}});
    // Some files may already be gone by now, but reclaimedBytes stays 0: bytes are counted only
    // for a folder removed completely.
    ++result.failedFolders;
    return result;
  }
  ++result.removedFolders;
  result.reclaimedBytes = bytes;
  return result;
}

}  // namespace interrupted_import_sweep

using namespace interrupted_import_sweep;

void markImportPending(const fs::path& root, std::string_view key) {
  const fs::path folder = createSessionFolder(root, key);
  // Private like every file of the data folder, and never written through a link.
  constexpr std::string_view kMarkText = "import\n";
  const int fd = ::open((folder / kPendingImportMark).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        kPrivateFileMode);
  // A short write counts as a failure just as a refused open does.
  bool written = fd >= 0 && ::write(fd, kMarkText.data(), kMarkText.size()) == static_cast<ssize_t>(kMarkText.size());
  // The descriptor is closed even after a failed write, and an error from close also means the
  // mark is not taken as written.
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    throw fs::filesystem_error("Could not mark the import as pending", folder / kPendingImportMark,
                               std::make_error_code(std::errc::io_error));
  }
}

void clearImportPending(const fs::path& root, std::string_view key) {
  std::error_code error;
  // A file that is not there comes back as a false return value with no error set, so clearing
  // twice does not throw.
  fs::remove(sessionFolderPath(root, key) / kPendingImportMark, error);
  if (error) throw fs::filesystem_error("Could not clear the pending import", sessionFolderPath(root, key), error);
}

std::vector<std::string> pendingImportKeys(const fs::path& root) {
  std::vector<std::string> keys;
  const fs::path sessions = sessionsDirectory(root);
  if (!isRealFolder(sessions)) return keys;
  std::error_code error;
  // A failed open or increment sets error and ends the loop; the keys found up to then are still
  // returned.
  for (fs::directory_iterator it(sessions, error), end; !error && it != end; it.increment(error)) {
    const std::string key = it->path().filename().string();
    if (!isValidSessionStorageKey(key)) continue;
    if (isPendingImportFolder(it->path())) keys.push_back(key);
  }
  if (error) sweepLog().warning("Stopped looking for interrupted imports.", {{"error", error.message()}});
  return keys;
}

QCoro::Task<InterruptedImportSweep> sweepInterruptedImports(fs::path root,
                                                             std::shared_ptr<session::SessionCatalogue> catalogue) {
  InterruptedImportSweep total;
  auto listing = co_await settle(WorkerPool::shared().run(&pendingImportKeys, root));
  if (listing.failed()) {
    sweepLog().reportable(listing.error, StackTrace{"sweepInterruptedImports"}, "Interrupted import sweep failed");
    co_return total;
  }
  const std::vector<std::string> keys = std::move(listing).get();
  for (const auto& key : keys) {
    auto lookup = [catalogue, key] { return catalogue->loadSessionByStorageKey(key); };
    auto row = co_await settleAction(lookup);
    if (row.failed()) {
      // Without an answer the folder may belong to a session: it stays until a start that can tell.
      sweepLog().reportable(row.error, StackTrace{"sweepInterruptedImports"}, "Interrupted import sweep could not read the library");
      // Keys settled earlier in the loop stay settled and are in the returned total, but the
      // closing log line is skipped.
      co_return total;
    }
    // An empty answer leads to the folder's deletion, which is why a failed look-up must never
    // reach this line.
    const bool inLibrary = std::move(row).get().has_value();
    auto settling = co_await settle(WorkerPool::shared().run(&settlePendingImport, root, key, inLibrary));
    if (settling.failed()) {
      // One key's failure does not stop the rest: with three keys, a worker failure on the second
      // and folders removed for the others, the total is removedFolders 2 and failedFolders 1.
      ++total.failedFolders;
      continue;
    }
    const InterruptedImportSweep one = std::move(settling).get();
    total.removedFolders += one.removedFolders;
    total.clearedMarks += one.clearedMarks;
    total.failedFolders += one.failedFolders;
    total.reclaimedBytes += one.reclaimedBytes;
  }
  if (!keys.empty()) {
    sweepLog().info("Swept interrupted imports.", {{"removedFolders", total.removedFolders},
                                                  {"clearedMarks", total.clearedMarks},
                                                  {"failedFolders", total.failedFolders},
                                                  {"reclaimedBytes", total.reclaimedBytes}});
  }
  co_return total;
}

}  // namespace quorvane::session_import
