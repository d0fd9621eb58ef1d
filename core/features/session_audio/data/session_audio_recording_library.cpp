/*
 * Keeps the owner's recordings in an ordered map that load() fills from the JSON file on first use
 * and save() writes back whole. The public methods queue their work on queue_, most of it in a
 * matching coroutine whose name ends in Now. noteTrack adds entries and ties sessions to them, and
 * suggestionsFor compares their time spans with a session's. noteRemoved drops sessions that no
 * longer bind the file, and an entry left with none has its file reclaimed there or on a later
 * suggestionsFor. load() must run before entries_ is dereferenced, which save() does without
 * checking.
 */
#include "core/features/session_audio/data/session_audio_recording_library.h"

#include <fstream>

#include "core/features/session_audio/data/session_audio_log.h"
#include "core/platform/json/json_text.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/regular_file.h"

namespace quorvane::session_audio {

namespace fs = std::filesystem;

namespace {

// Nesting limit given to parseJsonText; text that yields no value makes load() start with an empty
// library.
constexpr int kLibraryMaxJsonDepth = 32;

// The error_code overloads turn a missing or unreadable file into none instead of an exception. A
// folder also gives none, so callers can treat every such path as absent.
std::optional<std::int64_t> libraryFileLength(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return std::int64_t(size);
}

bool libraryFileExists(const std::string& path) { return libraryFileLength(path).has_value(); }

}  // namespace

SessionAudioRecordingLibrary::SessionAudioRecordingLibrary(fs::path file, SessionAudioRecordingLibraryHooks hooks)
    : file_(std::move(file)), hooks_(std::move(hooks)) {}

// Without the hook a path stands for itself. Paths are compared after this mapping, so an old and
// a present location of the same managed file count as equal.
std::string SessionAudioRecordingLibrary::current(const std::string& path) const {
  return hooks_.resolveCurrentPath ? hooks_.resolveCurrentPath(path) : path;
}

void SessionAudioRecordingLibrary::load() {
  if (entries_) return;
  // Filled before the read, so every early return below leaves an empty but loaded library, and a
  // later call does not read the file again.
  entries_.emplace();
  const RegularFileRead read = readRegularFile(file_);
  if (read.status == RegularFileStatus::missing) return;
  const std::optional<Json> decoded =
      read.status == RegularFileStatus::read ? parseJsonText(read.bytes, kLibraryMaxJsonDepth) : std::nullopt;
  if (!decoded) {
    sessionAudioLog().warning("Recording library unreadable; starting a new one");
    return;
  }
  const Json& version = jsonMemberOrNull(*decoded, "version");
  // Another version, or a root that is not an object, also gives an empty library, here without a
  // log line.
  if (!decoded->is_object() || !version.is_number() || version.get<double>() != 1.0) return;
  const Json& list = jsonMemberOrNull(*decoded, "entries");
  if (list.is_null()) return;
  if (!list.is_array()) {
    sessionAudioLog().warning("Recording library unreadable; starting a new one");
    return;
  }
  for (const Json& each : list) {
    // An entry that fromJson rejects is skipped alone; the rest still load.
    if (std::optional<RecordingLibraryEntry> entry = RecordingLibraryEntry::fromJson(each)) {
      entries_->set(entry->key(), std::move(*entry));
    }
  }
}

void SessionAudioRecordingLibrary::save() {
  // Asked again at write time, because the owner can change while a caller awaits a hook. A
  // missing hook counts as not current, and the change then stays in memory only.
  if (!hooks_.isOwnerCurrent || !hooks_.isOwnerCurrent()) return;
  Json list = Json::array();
  for (const auto& [key, entry] : *entries_) list.push_back(entry.toJson());
  const std::string text = jsonCompactText(Json{{"version", 1}, {"entries", std::move(list)}});
  createPrivateFolders(file_.parent_path());
  // The text goes to a sibling file and is renamed over the real one only when complete. A failed
  // create or write throws before the rename, so the previous library stays as it was.
  const fs::path partial = file_.string() + ".partial";
  {
    std::error_code made;
    if (!replaceWithEmptyPrivateFile(partial, made)) throw fs::filesystem_error("create", partial, made);
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
    // Buffered output can fail as late as the flush, so the stream is tested after it and not
    // after write().
    if (!out) throw fs::filesystem_error("write", partial, std::make_error_code(std::errc::io_error));
  }
  fs::rename(partial, file_);
}

QCoro::Task<std::vector<RecordingLibraryEntry>> SessionAudioRecordingLibrary::entries() {
  return queue_.run([this] {
    load();
    std::vector<RecordingLibraryEntry> list;
    for (const auto& [key, entry] : *entries_) list.push_back(entry);
    return list;
  });
}

// Estimates the recording's wall-clock start, taking the first source available: its own recorded
// start time, then the alignment with the session. A track with neither gives none, and its entry
// cannot be suggested until a start is known.
std::optional<SessionAudioRecordingLibrary::StartEstimate> SessionAudioRecordingLibrary::startFrom(
    const SessionRecordingSummary& summary, const SessionAudioTrack& track) {
  if (track.recordingStartedAtMs) return StartEstimate{*track.recordingStartedAtMs, "timecode"};
  if (!track.syncSource) return std::nullopt;
  const std::int64_t sessionStartMs = summary.instantOf(summary.startedAt).millisecondsSinceEpoch();
  const std::string& sync = *track.syncSource;
  const bool estimated = sync == "loudness" || sync == "recordingClock" || sync == "captureWindow";
  // The offset is in microseconds and the result in milliseconds: an offset of 2,500,000 puts the
  // recording's start 2,500 ms before the session's.
  return StartEstimate{sessionStartMs - track.mapping.offsetUs / 1000, estimated ? "estimated" : "aligned"};
}

QCoro::Task<void> SessionAudioRecordingLibrary::noteTrack(bool ownedCopy, std::string path,
                                                          SessionRecordingSummary summary,
                                                          SessionAudioTrack track) {
  return queue_.run([this, ownedCopy, path, summary, track] { return noteTrackNow(ownedCopy, path, summary, track); });
}

// Takes its arguments by value, so the coroutine owns them across any suspension. One entry exists
// per fingerprint and stream index, so the same recording noted from several sessions collects
// them all in one entry.
QCoro::Task<void> SessionAudioRecordingLibrary::noteTrackNow(bool ownedCopy, std::string path,
                                                             SessionRecordingSummary summary,
                                                             SessionAudioTrack track) {
  if (track.kind != SessionAudioKind::recording || !hooks_.isOwnerCurrent || !hooks_.isOwnerCurrent() ||
      track.fingerprint.starts_with("size:")) {
    co_return;
  }
  load();
  const std::string sessionKey = summary.storageKey();
  const std::string key = recordingLibraryKey(track.fingerprint, track.streamIndex);
  const RecordingLibraryEntry* stored = entries_->find(key);
  RecordingLibraryEntry entry;
  if (stored == nullptr) {
    const std::optional<std::int64_t> length = libraryFileLength(path);
    // An entry is not created without a readable file, because its length is what stillPresent
    // later compares.
    if (!length) co_return;
    entry = RecordingLibraryEntry{.fingerprint = track.fingerprint,
                                  .streamIndex = track.streamIndex,
                                  .label = track.label,
                                  .path = path,
                                  .ownerStorageKey = sessionKey,
                                  .ownedCopy = ownedCopy,
                                  .durationUs = track.sourceDurationUs.value_or(track.durationUs),
                                  .sizeBytes = *length};
    entry.sessions.set(sessionKey, summary.id);
  } else {
    // Works on a copy, since find gives read-only access to the stored entry; the set below puts
    // the result back.
    entry = *stored;
    if (!entry.sessions.contains(sessionKey)) entry.sessions.set(sessionKey, summary.id);
    // The path moves only when the stored file is gone and the new one exists, so a second copy
    // elsewhere does not displace a working one. sizeBytes can stay, as an equal content
    // fingerprint means equal bytes.
    if (current(path) != current(entry.path) && !libraryFileExists(current(entry.path)) && libraryFileExists(path)) {
      entry.path = path;
      entry.ownerStorageKey = sessionKey;
      entry.ownedCopy = ownedCopy;
      // The new path belongs to the session that supplied it and not to the shared store, so share
      // may move it again.
      entry.inStore = false;
      sessionAudioLog().info("Recording library entry follows a relinked file");
    }
  }
  if (const std::optional<StartEstimate> start = startFrom(summary, track)) {
    const int storedRank = recordingStartSourceRank(entry.startSource);
    const int newRank = recordingStartSourceRank(start->source);
    // A better-ranked source replaces a weaker one. At equal source the newer value wins, as after
    // a fresh alignment, except that a stored timecode start is kept.
    if (storedRank < newRank || (start->source != "timecode" && entry.startSource == start->source)) {
      entry.startedAtMs = start->startedAtMs;
      entry.startSource = start->source;
    }
  }
  entries_->set(key, std::move(entry));
  save();
}

std::optional<RecordingLibraryEntry> SessionAudioRecordingLibrary::stillPresent(
    const RecordingLibraryEntry& entry) const {
  const std::string path = current(entry.path);
  // An absent length compares unequal to every size, so this one test rejects both a missing file
  // and one whose length changed.
  if (libraryFileLength(path) != entry.sizeBytes) return std::nullopt;
  RecordingLibraryEntry present = entry;
  present.path = path;
  return present;
}

// Answers whether the entry may be forgotten, not whether a file was deleted: true also covers a
// file that is left alone on purpose. False means the copy remains and the caller should keep the
// entry, so that a later call can try again.
QCoro::Task<bool> SessionAudioRecordingLibrary::reclaim(RecordingLibraryEntry entry) {
  // The user's own file is never deleted.
  if (!entry.inStore && !entry.ownedCopy) co_return true;
  const std::string path = current(entry.path);
  if (!hooks_.isManagedPath || !hooks_.isManagedPath(path)) {
    // A damaged or foreign library must not make the app delete a file it does not manage.
    sessionAudioLog().warning("Shared recording outside the audio folders; file left alone");
    co_return true;
  }
  // Without the hook, or when it answers none, the copy counts as not held.
  std::optional<bool> held;
  if (hooks_.isHeldByExport) held = co_await hooks_.isHeldByExport(path);
  if (held.value_or(false)) {
    sessionAudioLog().debug("Shared recording copy held by an export; kept for now");
    co_return false;
  }
  std::error_code error;
  // A file that is already gone raises no error here and counts as reclaimed.
  if (fs::exists(path, error)) fs::remove(path, error);
  if (error) {
    sessionAudioLog().debug("Shared recording copy not reclaimed");
    co_return false;
  }
  sessionAudioLog().info("Shared recording copy reclaimed");
  co_return true;
}

QCoro::Task<std::vector<RecordingSuggestion>> SessionAudioRecordingLibrary::suggestionsFor(
    SessionRecordingSummary summary, std::function<bool(const std::string&)> isExcluded) {
  return queue_.run([this, summary, isExcluded] { return suggestionsNow(summary, isExcluded); });
}

QCoro::Task<std::vector<RecordingSuggestion>> SessionAudioRecordingLibrary::suggestionsNow(
    SessionRecordingSummary summary, std::function<bool(const std::string&)> isExcluded) {
  if (!hooks_.isOwnerCurrent || !hooks_.isOwnerCurrent()) co_return std::vector<RecordingSuggestion>{};
  load();
  const std::string sessionKey = summary.storageKey();
  const std::int64_t start = summary.instantOf(summary.startedAt).millisecondsSinceEpoch();
  const std::int64_t stop = summary.instantOf(summary.stoppedAt).millisecondsSinceEpoch();
  const std::int64_t required = requiredRecordingOverlapMs(start, stop);
  bool changed = false;
  // Iterates over a copy, because the loop erases from entries_ and suspends in reclaim.
  const std::vector<std::pair<std::string, RecordingLibraryEntry>> snapshot = entries_->entries();
  for (const auto& [key, entry] : snapshot) {
    // Entries without sessions are leftovers of a reclaim that failed in noteRemovedNow, for
    // instance while an export held the file; this is where it is retried.
    if (!entry.sessions.empty()) continue;
    const bool reclaimed = co_await reclaim(entry);
    if (reclaimed) {
      entries_->erase(key);
      changed = true;
    }
  }
  std::vector<RecordingSuggestion> suggestions;
  const std::vector<std::pair<std::string, RecordingLibraryEntry>> candidates = entries_->entries();
  for (const auto& [key, entry] : candidates) {
    // Skips recordings without a known start, those this session already has or dismissed, and
    // those the caller excludes.
    if (!entry.startedAtMs || entry.sessions.empty() || entry.dismissed.contains(sessionKey) ||
        entry.sessions.contains(sessionKey) || (isExcluded && isExcluded(key))) {
      continue;
    }
    const std::int64_t overlap =
        std::min(*entry.startedAtMs + entry.durationUs / 1000, stop) - std::max(*entry.startedAtMs, start);
    if (overlap < required) continue;
    const std::optional<RecordingLibraryEntry> present = stillPresent(entry);
    if (!present) continue;
    // The file was found under its re-rooted path, so that path is stored for later runs.
    if (present->path != entry.path) {
      entries_->set(key, *present);
      changed = true;
    }
    // The second value is how far into the recording the session starts, the same sign as a
    // track's offset: 1,200,000 ms for a recording from 10:00 and a session from 10:20.
    suggestions.push_back(RecordingSuggestion{*present, start - *entry.startedAtMs});
  }
  if (changed) {
    save();
    sessionAudioLog().debug("Recording library paths re-rooted into this install");
  }
  if (!suggestions.empty()) {
    sessionAudioLog().debug("Recordings suggested for a session", {{"count", std::int64_t(suggestions.size())}});
  }
  co_return suggestions;
}

QCoro::Task<void> SessionAudioRecordingLibrary::dismiss(RecordingLibraryEntry entry,
                                                        SessionRecordingSummary summary) {
  // Both keys are computed before queueing, so the action needs neither argument. An unknown key
  // changes nothing.
  return queue_.run([this, key = entry.key(), sessionKey = summary.storageKey()] {
    load();
    const RecordingLibraryEntry* stored = entries_->find(key);
    if (stored == nullptr) return;
    RecordingLibraryEntry changed = *stored;
    changed.dismissed.insert(sessionKey);
    entries_->set(key, std::move(changed));
    save();
    sessionAudioLog().info("Recording suggestion dismissed");
  });
}

QCoro::Task<RecordingLibraryEntry> SessionAudioRecordingLibrary::share(RecordingLibraryEntry entry) {
  return queue_.run([this, entry] { return shareNow(entry); });
}

QCoro::Task<RecordingLibraryEntry> SessionAudioRecordingLibrary::shareNow(RecordingLibraryEntry entry) {
  load();
  const RecordingLibraryEntry* found = entries_->find(entry.key());
  // The library's own entry wins over the caller's, which may be older. One the library does not
  // hold is used as given and is added if its move succeeds.
  RecordingLibraryEntry stored = found != nullptr ? *found : entry;
  // A user's own file is not moved, and a recording already in the store is returned as it is, so
  // repeated calls are harmless.
  if (stored.inStore || !stored.ownedCopy) co_return stored;
  std::optional<std::string> moved;
  if (hooks_.moveIntoStore) moved = co_await hooks_.moveIntoStore(stored);
  if (!moved) {
    sessionAudioLog().debug("Shared recording left in the session that imported it");
    co_return stored;
  }
  stored.path = *moved;
  stored.inStore = true;
  entries_->set(stored.key(), stored);
  save();
  sessionAudioLog().info("Shared recording moved into the library store");
  co_return stored;
}

QCoro::Task<void> SessionAudioRecordingLibrary::noteRemoved(std::string libraryKey) {
  return queue_.run([this, libraryKey] { return noteRemovedNow(libraryKey); });
}

// Asks about every session of the entry, not just the one that changed, so outdated bindings go in
// the same pass.
QCoro::Task<void> SessionAudioRecordingLibrary::noteRemovedNow(std::string libraryKey) {
  load();
  const RecordingLibraryEntry* found = entries_->find(libraryKey);
  if (found == nullptr) co_return;
  RecordingLibraryEntry entry = *found;
  OrderedMap<std::string> kept;
  for (const auto& [sessionKey, sessionId] : entry.sessions) {
    bool binds = false;
    if (hooks_.sessionBindsPath) binds = co_await hooks_.sessionBindsPath(sessionKey, entry.path);
    if (binds) kept.set(sessionKey, sessionId);
  }
  entry.sessions = std::move(kept);
  bool reclaimed = false;
  if (entry.sessions.empty()) reclaimed = co_await reclaim(entry);
  if (reclaimed) {
    entries_->erase(libraryKey);
  } else {
    // Kept while sessions remain, or with none when the file could not be reclaimed;
    // suggestionsNow picks the latter up again.
    entries_->set(libraryKey, std::move(entry));
  }
  save();
}

QCoro::Task<bool> SessionAudioRecordingLibrary::isSharedCopyInUse(std::string path) {
  return queue_.run([this, path] { return isSharedCopyInUseNow(path); });
}

QCoro::Task<bool> SessionAudioRecordingLibrary::isSharedCopyInUseNow(std::string path) {
  load();
  const std::string wanted = current(path);
  const std::vector<std::pair<std::string, RecordingLibraryEntry>> snapshot = entries_->entries();
  for (const auto& [key, entry] : snapshot) {
    if (!entry.ownedCopy || current(entry.path) != wanted) continue;
    for (const auto& [sessionKey, sessionId] : entry.sessions) {
      // The session that holds the copy does not count, since the question is whether others would
      // lose the file with it.
      if (sessionKey == entry.ownerStorageKey || !hooks_.sessionBindsPath) continue;
      const bool binds = co_await hooks_.sessionBindsPath(sessionKey, path);
      if (binds) co_return true;
    }
  }
  co_return false;
}

}  // namespace quorvane::session_audio
