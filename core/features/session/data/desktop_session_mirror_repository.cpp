/*
 * Serves the local session catalogue and removes sessions in two ways, by the member's request or
 * by a cloud tombstone. Catalogue calls pass straight to the SQLite repository, while both
 * removals coordinate folder moves with row removal so that a failure partway leaves something
 * that can be undone or tried again. A member's deletion renames the folder first, then deletes
 * rows, then files; a tombstone deals with payloads and the folder before it touches the row. The
 * static functions at the end handle entries left in `deleting_sessions/`, and need the keys that
 * still have rows to tell leftovers from live files.
 */
#include "core/features/session/data/desktop_session_mirror_repository.h"

#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/session_folder.h"
#include "core/platform/text/uri_component.h"
#include "core/platform/time/clock.h"

namespace quorvane::session {
namespace {

namespace fs = std::filesystem;

const AppLogger& mirrorLog() { return AppLog::of("desktop.sessions.store"); }

// The OS message of a failure, or "" when there is none.
std::string messageOf(const std::error_code& error) { return error ? error.message() : std::string(); }

// Looks at the entry itself without following links, so a dangling link still counts as present.
// An entry whose status cannot be read counts as absent.
bool existsAsEntry(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// A real, empty directory: a link or a file counts as content to keep.
bool isEmptyRealFolder(const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(path, error))) return false;
  fs::directory_iterator it(path, error);
  // The error check matters: a directory that cannot be opened also yields an end iterator, and
  // would otherwise pass for empty and be removed instead of kept.
  return !error && it == fs::directory_iterator();
}

// A session's footage can take a while to remove: off the main loop.
std::error_code removeMovedFolder(std::shared_ptr<SessionMirrorFileOperations> files, fs::path folder) {
  // The operations object and the path arrive by value, so this work does not depend on the
  // repository staying alive.
  std::error_code error;
  files->removeAll(folder, error);
  return error;
}

}  // namespace

// A null `files` selects the standard file operations, and `payloads` and `ownerOf` may be null or
// empty. `sessions` and `reclaimable` are used without a check, so they must be set.
DesktopSessionMirrorRepository::DesktopSessionMirrorRepository(
    std::shared_ptr<session::SqliteSessionRecordingRepository> sessions,
    std::shared_ptr<session_media::ReclaimableSessionMediaStore> reclaimable,
    std::shared_ptr<session::SessionTelemetryPayloadStore> payloads, std::filesystem::path dataFolder,
    session::SessionSyncStateStore::OwnerLookup ownerOf, std::shared_ptr<SessionMirrorFileOperations> files)
    : sessions_(std::move(sessions)),
      reclaimable_(std::move(reclaimable)),
      payloads_(std::move(payloads)),
      dataFolder_(std::move(dataFolder)),
      ownerOf_(std::move(ownerOf)),
      files_(files ? std::move(files) : std::make_shared<SessionMirrorFileOperations>()) {}

// Percent-encoding turns a key into a single path component: a "/" inside it becomes "%2F" instead
// of opening a subfolder.
std::string DesktopSessionMirrorRepository::encodedFolderName(const std::string& storageKey) {
  return encodeUriComponent(storageKey);
}

// This and the catalogue calls that follow are plain functions that hand back the inner task, so
// its result and its failure reach the caller unchanged.
QCoro::Task<std::vector<SessionRecordingSummary>> DesktopSessionMirrorRepository::loadSessions() {
  return sessions_->loadSessions();
}

QCoro::Task<std::optional<SessionRecordingSummary>> DesktopSessionMirrorRepository::loadSessionByStorageKey(
    std::string storageKey) {
  return sessions_->loadSessionByStorageKey(std::move(storageKey));
}

QCoro::Task<void> DesktopSessionMirrorRepository::saveSession(SessionRecordingSummary summary) {
  return sessions_->saveSession(std::move(summary));
}

QCoro::Task<void> DesktopSessionMirrorRepository::saveSessionAuthoringTelemetryPresence(
    SessionRecordingSummary summary) {
  return sessions_->saveSessionAuthoringTelemetryPresence(std::move(summary));
}

QCoro::Task<void> DesktopSessionMirrorRepository::writeSessionNotes(std::string storageKey,
                                                                    std::optional<std::string> notes,
                                                                    std::optional<bool> pendingPublish) {
  return sessions_->writeSessionNotes(std::move(storageKey), std::move(notes), pendingPublish);
}

QCoro::Task<std::vector<std::string>> DesktopSessionMirrorRepository::loadStorageKeysOwingSessionNotes() {
  return sessions_->loadStorageKeysOwingSessionNotes();
}

QCoro::Task<void> DesktopSessionMirrorRepository::deleteSessionAtUserRequest(SessionRecordingSummary summary) {
  const std::string key = summary.storageKey();
  const std::string sessionId = summary.id;
  const fs::path folder = sessionFolderPath(dataFolder_, key);  // throws for a key naming no folder

  // Stays empty when the session has no folder; both the undo and the final removal depend on it.
  std::optional<fs::path> moved;
  if (existsAsEntry(folder)) {
    const fs::path deleting = dataFolder_ / "deleting_sessions";
    // The time suffix keeps a second deletion of the same key apart from a leftover of the first.
    // Key "run-7" at 1700000000000000 gives "run-7-1700000000000000", which abandonedEntryKey
    // takes apart again.
    const fs::path target = deleting / (encodedFolderName(key) + "-" + std::to_string(Clock::current().nowMicros()));
    std::error_code error;
    files_->createDirectories(deleting, error);
    // Skipped when the parent could not be created, so `error` still holds the first cause.
    if (!error) files_->rename(folder, target, error);
    if (error) {
      mirrorLog().warning("Session deletion deferred: a file in it is in use.",
                          {{"session", sessionId}, {"error", messageOf(error)}});
      throw fs::filesystem_error("session folder could not be moved aside", folder, target, error);
    }
    moved = target;
  }

  // The folder is no longer under sessions/, so this removes the rows alone.
  auto deletingRows = settle(sessions_->deleteSession(summary));
  // settle turns a failure into a value, which leaves room to move the folder back before the
  // exception goes on to the caller.
  auto rows = co_await std::move(deletingRows);
  if (rows.failed()) {
    if (moved) {
      std::error_code back;
      // The outcome in `back` is not reported, as the row failure is the one the caller needs. If
      // this move fails too, the entry stays in `deleting_sessions/`, where
      // clearAbandonedDeletions can restore it because its row still exists.
      files_->rename(*moved, folder, back);
    }
    std::rethrow_exception(rows.error);
  }

  bool filesRemoved = true;
  if (moved) {
    auto removing = WorkerPool::shared().runOrInline(&removeMovedFolder, files_, *moved);
    const std::error_code error = co_await std::move(removing);
    // The rows are already gone, so a removal failure is logged rather than thrown and the
    // deletion still counts as done.
    if (error) {
      filesRemoved = false;
      mirrorLog().warning("A deleted session's files could not all be removed yet.",
                          {{"session", sessionId}, {"error", messageOf(error)}});
    }
  }
  mirrorLog().info("Session removed from this computer at the member's request.",
                   {{"session", sessionId}, {"files_removed", filesRemoved}});
}

// Each early return leaves the session's row in place, and the row is what lets a later pull find
// the work again. That is why the row goes last. A deferral completes normally, so the caller sees
// no exception.
QCoro::Task<void> DesktopSessionMirrorRepository::deleteSession(SessionRecordingSummary summary) {
  const std::string key = summary.storageKey();
  const std::string sessionId = summary.id;
  const fs::path folder = sessionFolderPath(dataFolder_, key);  // throws for a key naming no folder

  session::SessionTelemetryPayloadDeletion payloads;
  if (payloads_) {
    auto deleting = payloads_->deleteTelemetryPayloads(summary);
    payloads = co_await std::move(deleting);
  }
  // One stuck payload file is enough to stop here, before the folder or the row is touched.
  // Payload files already removed stay removed.
  if (payloads.failed > 0) {
    mirrorLog().warning("Deferred a cloud tombstone: telemetry could not be removed.",
                        {{"session", sessionId}, {"stuck_files", payloads.failed}});
    co_return;
  }

  std::optional<std::string> retained;
  std::error_code error;
  if (existsAsEntry(folder)) {
    // An empty folder holds nothing worth keeping, so it is deleted and `retained` stays empty.
    if (isEmptyRealFolder(folder)) {
      files_->removeAll(folder, error);
    } else {
      const std::string name = encodedFolderName(key);
      const fs::path reclaimed = dataFolder_ / "reclaimed_media";
      const fs::path target = reclaimed / name;
      // A folder kept earlier under the same name is never overwritten; the session's folder then stays put.
      if (!existsAsEntry(target)) {
        files_->createDirectories(reclaimed, error);
        if (!error) files_->rename(folder, target, error);
      }
      // The record holds a path relative to the data folder, for example "reclaimed_media/run-7".
      if (!error) retained = "reclaimed_media/" + name;
    }
  }
  // One check covers all three file steps above: removing an empty folder, creating the parent and
  // renaming.
  if (error) {
    mirrorLog().warning("Deferred a cloud tombstone: retained media could not be set aside.",
                        {{"session", sessionId}, {"error", messageOf(error)}});
    co_return;
  }

  std::optional<std::string> owner = ownerOf_ ? ownerOf_(key) : std::nullopt;
  std::optional<std::string> id = sessionId.empty() ? std::nullopt : std::optional<std::string>(sessionId);
  // Taken now because `retained` is moved from in the next call, and the log line below still
  // needs the answer.
  const bool mediaRetained = retained.has_value();
  auto removing = reclaimable_->removeSessionAndRecord(key, std::move(retained), std::move(owner), std::move(id),
                                                       Clock::current().nowMicros());
  co_await std::move(removing);
  mirrorLog().info("Cloud tombstone removed the cached session and its telemetry.",
                   {{"session", sessionId}, {"telemetry_files", payloads.deleted}, {"media_retained", mediaRetained}});
}

namespace {

// The storage key an entry of `deleting_sessions/` was made for: the name before its last "-", decoded.
std::optional<std::string> abandonedEntryKey(const fs::path& entry) {
  const std::string name = entry.filename().string();
  // The last dash is the separator, since an encoded key may hold dashes of its own:
  // "run-7-1700000000000000" gives "run-7". A name without a dash, or one that does not decode to
  // a valid key, has no key.
  const auto dash = name.rfind('-');
  if (dash == std::string::npos) return std::nullopt;
  auto key = decodeUriComponent(std::string_view(name).substr(0, dash));
  if (!key || !isValidSessionStorageKey(*key)) return std::nullopt;
  return key;
}

// An absent folder gives an empty list, a read failure gives nullopt, so the caller can tell
// "nothing to do" from "do not act". The paths are collected in full first, because the caller
// then renames and removes entries of this same directory.
std::optional<std::vector<fs::path>> abandonedEntries(const fs::path& dataFolder) {
  const fs::path deleting = dataFolder / "deleting_sessions";
  std::vector<fs::path> entries;
  if (!existsAsEntry(deleting)) return entries;
  std::error_code error;
  for (fs::directory_iterator it(deleting, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) {
    mirrorLog().warning("Could not read the deleted-sessions folder.", {{"error", messageOf(error)}});
    return std::nullopt;
  }
  return entries;
}

}  // namespace

// Being a set, the result names a key once even if several deletions of it left entries behind.
std::set<std::string> DesktopSessionMirrorRepository::abandonedDeletionKeys(const std::filesystem::path& dataFolder) {
  std::set<std::string> keys;
  std::error_code error;
  const fs::path deleting = dataFolder / "deleting_sessions";
  if (!existsAsEntry(deleting)) return keys;
  for (fs::directory_iterator it(deleting, error), end; !error && it != end; it.increment(error)) {
    if (auto key = abandonedEntryKey(it->path())) keys.insert(std::move(*key));
  }
  return keys;
}

// Settles entries one at a time, so one that fails is counted as stuck and does not hold up the
// rest. An entry whose name gives no key cannot match a row and goes on to removal. `keysWithRows`
// must therefore be complete: a key left out of it has its files deleted.
DesktopSessionMirrorRepository::ClearedDeletions DesktopSessionMirrorRepository::clearAbandonedDeletions(
    const std::filesystem::path& dataFolder, SessionMirrorFileOperations& files,
    const std::set<std::string>& keysWithRows) {
  ClearedDeletions result;
  if (!existsAsEntry(dataFolder / "deleting_sessions")) return result;
  const auto entries = abandonedEntries(dataFolder);
  if (!entries) return result;
  for (const auto& entry : *entries) {
    const auto key = abandonedEntryKey(entry);
    if (key && keysWithRows.contains(*key)) {
      // The row survived its deletion: these are the session's files, never to be thrown away.
      const fs::path folder = dataFolder / "sessions" / encodedFolderName(*key);
      std::error_code moving;
      // Two entries can belong to one key. Once the first is moved back, the second finds the
      // folder present and stays where it is, so with both in place the counts are restored 1 and
      // stuck 1.
      if (existsAsEntry(folder)) {
        ++result.stuck;
        continue;
      }
      // The rename needs the `sessions` folder to exist, and its failure is counted the same way
      // as a failed rename.
      files.createDirectories(folder.parent_path(), moving);
      if (!moving) files.rename(entry, folder, moving);
      if (moving) {
        ++result.stuck;
      } else {
        ++result.restored;
      }
      continue;
    }
    std::error_code removal;
    files.removeAll(entry, removal);
    if (removal) {
      ++result.stuck;
    } else {
      ++result.cleared;
    }
  }
  mirrorLog().info("Cleared deleted sessions left from an earlier run.",
                   {{"cleared", result.cleared}, {"stuck", result.stuck}, {"restored", result.restored}});
  return result;
}

}  // namespace quorvane::session
