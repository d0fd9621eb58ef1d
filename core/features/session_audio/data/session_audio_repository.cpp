/*
 * Keeps one session's audio settings in a JSON file and answers queries about its tracks,
 * removals, file bindings and switched-off clip sounds. raw_ is the working JSON, tracks_ a parsed
 * cache of its tracks, and committed_ the text of the state last loaded or saved. Edits run
 * through queue_, change raw_ and call persist(), which writes a partial file, renames it and
 * emits changed(); if writing fails, raw_ is put back from committed_. load() has to come first,
 * because the queries read raw_ as it stands. The owner is checked again around waits and writes,
 * since it can change in between.
 */
#include "core/features/session_audio/data/session_audio_repository.h"

#include <QCryptographicHash>
#include <algorithm>
#include <set>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/database/state_error.h"
#include "core/platform/json/json_text.h"
#include "core/features/session_audio/data/session_audio_log.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/storage/session_folder.h"

namespace quorvane::session_audio {

namespace {

constexpr const char* kDocumentFile = "audio.json";
constexpr const char* kPartialFile = "audio.json.partial";
// Limits nesting when the file is parsed; a deeper document is refused as invalidFile.
constexpr int kMaxJsonDepth = 32;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool fileExists(const std::string& path) {
  // The error_code overload turns a failed lookup into false instead of an exception. A directory
  // also counts as no file.
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The last non-empty part of a path split on either slash; empty when there is none.
std::string lastPart(const std::string& path) {
  // Trailing separators are dropped first, so "/a/b/" gives "b" and "/" gives an empty string.
  std::size_t end = path.size();
  while (end > 0 && isSeparator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

// The text after the last separator (the file name as stored, possibly empty).
std::string lastSegment(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The tail after a separator, the directory's last part and a separator, from the first or last occurrence.
std::optional<std::string> reRooted(const std::string& path, const std::string& directory, bool last) {
  // For "/old/s1/x/s1/a.wav" and directory "/new/s1", the first occurrence gives
  // "/new/s1/x/s1/a.wav" and the last gives "/new/s1/a.wav". Requiring a separator on both sides
  // keeps "s1" from matching inside "s10".
  const std::string part = lastPart(directory);
  if (part.empty()) return std::nullopt;
  std::optional<std::size_t> found;
  // The 2 stands for the two separators around the part; this bound keeps the index of the second
  // one inside the path.
  for (std::size_t at = 0; at + part.size() + 2 <= path.size(); ++at) {
    if (isSeparator(path[at]) && path.compare(at + 1, part.size(), part) == 0 &&
        isSeparator(path[at + 1 + part.size()])) {
      found = at;
      if (!last) break;
    }
  }
  if (!found) return std::nullopt;
  const std::string rest = path.substr(*found + part.size() + 2);
  if (rest.empty()) return std::nullopt;
  return directory + "/" + rest;
}

const Json& objectOrEmpty(const Json& json, std::string_view key) {
  // Static, so the returned reference stays valid after the call. A reference to a found member
  // lives just as long as the JSON passed in.
  static const Json empty = Json::object();
  const Json& value = jsonMemberOrNull(json, key);
  return value.is_object() ? value : empty;
}

bool isVersionOne(const Json& json) {
  const Json& version = jsonMemberOrNull(json, "version");
  // Compared as a double, so 1 and 1.0 both pass while the string "1" does not.
  return version.is_number() && version.get<double>() == 1.0;
}

}  // namespace

// The result lies two levels below the session folder, and the repository's constructor relies on
// that depth to find its way back.
std::filesystem::path sessionAudioDirectory(const std::filesystem::path& root, std::string_view sessionKey,
                                            std::string_view owner) {
  const std::filesystem::path session = sessionFolderPath(root, sessionKey);
  return session / "audio" / sessionAudioOwnerDigest(owner);
}

// The hex digest gives a folder name of fixed length that is free of separators, whatever
// characters the owner text holds.
std::string sessionAudioOwnerDigest(std::string_view owner) {
  return QCryptographicHash::hash(QByteArray(owner.data(), qsizetype(owner.size())), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Builds a new document and leaves its input alone. Deletion wins over patching: ids already
// stored as deleted are joined with the new ones, their patches are skipped and their tracks
// erased, so a late patch cannot bring back a removed track.
Json mergeSessionAudioDocument(const Json& document, const Json& patches, const std::vector<std::string>& deletedIds) {
  // An empty document counts as a new one and needs no version.
  if (!document.empty() && !isVersionOne(document)) throw SessionAudioException(SessionAudioFailure::version);
  std::set<std::string> deleted(deletedIds.begin(), deletedIds.end());
  const Json& stored = jsonMemberOrNull(document, "deleted");
  if (stored.is_array()) {
    for (const Json& id : stored) {
      if (id.is_string()) deleted.insert(id.get<std::string>());
    }
  }
  Json tracks = objectOrEmpty(document, "tracks");
  for (const auto& [id, patch] : patches.items()) {
    if (deleted.contains(id)) continue;
    Json entry = tracks.contains(id) ? tracks[id] : Json::object();
    const Json& before = jsonMemberOrNull(entry, "mapping");
    const Json* after = jsonMember(patch, "mapping");
    // The old mapping is kept just when the new one really differs, so saving the same mapping
    // again does not overwrite previousMapping. This must run before the loop below replaces the
    // mapping.
    if (after != nullptr && !before.is_null() && jsonCompactText(*after) != jsonCompactText(before)) {
      entry["previousMapping"] = before;
    }
    // A shallow merge: a patched key replaces its whole value, and keys the patch does not name
    // stay as stored.
    for (const auto& [key, value] : patch.items()) entry[key] = value;
    tracks[id] = std::move(entry);
  }
  for (const std::string& id : deleted) tracks.erase(id);
  // Starts from the stored document so that its other top-level fields, such as clipSoundOff,
  // survive.
  Json merged = document.is_object() ? document : Json::object();
  merged["version"] = 1;
  merged["tracks"] = std::move(tracks);
  merged["deleted"] = Json(std::vector<std::string>(deleted.begin(), deleted.end()));  // std::set sorts by byte
  return merged;
}

// A missing or non-array field gives an empty set, and entries that are not strings are skipped.
std::set<std::string> sessionAudioClipSoundSwitchedOff(const Json& document) {
  std::set<std::string> groups;
  const Json& stored = jsonMemberOrNull(document, "clipSoundOff");
  if (!stored.is_array()) return groups;
  for (const Json& id : stored) {
    if (id.is_string()) groups.insert(id.get<std::string>());
  }
  return groups;
}

SessionAudioRepository::SessionAudioRepository(SessionAudioRepositoryOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  // Undoes the two levels added by sessionAudioDirectory(): from session/audio/digest back to
  // session.
  sessionDirectory_ = options_.directory.parent_path().parent_path();
  if (!options_.files) options_.files = std::make_shared<SessionAudioFileOperations>();
  if (!options_.fingerprints) options_.fingerprints = SessionAudioFingerprints::shared();
}

void SessionAudioRepository::checkAccount() const {
  // A missing callback counts as an owner who is no longer current, so the repository refuses to
  // work without one.
  if (!options_.isOwnerCurrent || !options_.isOwnerCurrent()) {
    throw SessionAudioException(SessionAudioFailure::unavailable);
  }
}

QCoro::Task<void> SessionAudioRepository::load() {
  return queue_.run([this] { return loadNow(); });
}

QCoro::Task<void> SessionAudioRepository::loadNow() {
  // Runs even when the file is already loaded, so load() fails once the owner has changed.
  checkAccount();
  if (loaded_) co_return;
  const RegularFileRead read = readRegularFile(options_.directory / kDocumentFile);
  std::int64_t reRooted = 0;
  // A missing file is normal and leaves raw_ as it is. Other read problems throw, because carrying
  // on without the stored settings would let the next save replace them.
  if (read.status != RegularFileStatus::missing) {
    if (read.status != RegularFileStatus::read) throw SessionAudioException(SessionAudioFailure::invalidFile);
    std::optional<Json> decoded = parseJsonText(read.bytes, kMaxJsonDepth);
    if (!decoded || !decoded->is_object()) throw SessionAudioException(SessionAudioFailure::invalidFile);
    const Json& owner = jsonMemberOrNull(*decoded, "owner");
    // A document of another owner is refused with the same failure as an unknown version.
    if (!isVersionOne(*decoded) || !owner.is_string() || owner.get<std::string>() != options_.owner) {
      throw SessionAudioException(SessionAudioFailure::version);
    }
    const Json& storedBindings = jsonMemberOrNull(*decoded, "bindings");
    if (!storedBindings.is_null() && !storedBindings.is_object()) {
      throw SessionAudioException(SessionAudioFailure::invalidFile);
    }
    // Works on a copy, so a bad binding or a failed wait midway leaves raw_ unchanged.
    Json bindings = storedBindings.is_object() ? storedBindings : Json::object();
    for (auto& [id, binding] : bindings.items()) {
      if (!binding.is_object()) throw SessionAudioException(SessionAudioFailure::invalidFile);
      const Json& path = jsonMemberOrNull(binding, "path");
      if (!path.is_string()) continue;
      const std::string stored = path.get<std::string>();
      std::optional<std::string> replacement;
      if (jsonMemberOrNull(binding, "owned") == Json(true)) {
        // Owned copies always follow this directory, whatever root they were written under; a stored path
        // without a file name would lead out of it.
        const std::string name = lastSegment(stored);
        if (name.empty() || name == "." || name == "..") {
          sessionAudioLog().warning("Owned audio binding has no file name; left as stored", {{"track", id}});
          continue;
        }
        // Just the file name is kept: "/old/place/a.wav" becomes a.wav in this directory. Unlike
        // the branch below, this does not check that the file exists.
        replacement = options_.directory.string() + "/" + name;
      } else {
        replacement = co_await reRootedIfLost(stored);
      }
      // A path that stays the same is not counted, so an intact document causes no save below.
      if (replacement && *replacement != stored) {
        binding["path"] = *replacement;
        ++reRooted;
      }
    }
    if (reRooted > 0) sessionAudioLog().info("Audio bindings re-rooted into this install", {{"bindings", reRooted}});
    (*decoded)["bindings"] = std::move(bindings);
    raw_ = std::move(*decoded);
    tracks_.reset();
    // The snapshot already holds the repaired paths, so a later rollback does not bring the old
    // ones back.
    committed_ = jsonCompactText(raw_);
  }
  std::error_code error;
  // Remembered for persist(): a folder that was there at load and has since gone means the session
  // was deleted.
  sessionDirectoryExisted_ = std::filesystem::is_directory(sessionDirectory_, error);
  // Checked again because the loop above may have waited while the owner changed. If it throws,
  // loaded_ stays false and the next load() reads the file anew.
  checkAccount();
  loaded_ = true;
  // Skipped when the session folder is absent, so that merely loading does not create it.
  if (reRooted > 0 && sessionDirectoryExisted_) persist();
}

void SessionAudioRepository::persist() {
  checkAccount();
  std::error_code error;
  // Without this check, createDirectories() would bring back the folder of a session deleted since
  // load. A folder that was absent at load may still be created.
  if (sessionDirectoryExisted_ && !std::filesystem::is_directory(sessionDirectory_, error)) {
    sessionAudioLog().warning("Audio settings dropped; the session no longer exists");
    throw SessionAudioException(SessionAudioFailure::unavailable);
  }
  try {
    options_.files->createDirectories(options_.directory);
    // The version, owner and session are stamped on a copy; loadNow() demands the first two when
    // it reads the file back.
    Json stored = raw_;
    stored["version"] = 1;
    stored["owner"] = options_.owner;
    stored["session"] = options_.session;
    options_.files->writeFlushed(options_.directory / kPartialFile, jsonCompactText(stored));
    // The owner may have changed during the write; this is the last point at which the stored
    // document can still be left untouched.
    checkAccount();
    options_.files->rename(options_.directory / kPartialFile, options_.directory / kDocumentFile);
  } catch (...) {
    // Returns to the last committed state, so memory does not run ahead of the file. The cache
    // goes too, as it may have been parsed from the failed edit.
    raw_ = *parseJsonText(committed_);
    tracks_.reset();
    throw;
  }
  // Follows the rename, so the snapshot matches what is on disk. The signal comes last, when
  // listeners can already read the new state.
  committed_ = jsonCompactText(raw_);
  emit changed();
}

std::vector<SessionAudioTrack> SessionAudioRepository::tracks() {
  // Parsed on first use and kept until tracks_ is reset, so code that changes the stored tracks
  // has to reset it. The cache is filled after the loop, and an exception while parsing leaves it
  // empty.
  if (!tracks_) {
    std::vector<SessionAudioTrack> parsed;
    for (const auto& [id, json] : objectOrEmpty(objectOrEmpty(raw_, "document"), "tracks").items()) {
      parsed.push_back(SessionAudioTrack::fromJson(json));
    }
    tracks_ = std::move(parsed);
  }
  return *tracks_;
}

bool SessionAudioRepository::explicitMix() const { return jsonMemberOrNull(raw_, "explicit") == Json(true); }

Json SessionAudioRepository::document() const { return objectOrEmpty(raw_, "document"); }

std::set<std::string> SessionAudioRepository::clipSoundSwitchedOff() const {
  return sessionAudioClipSoundSwitchedOff(objectOrEmpty(raw_, "document"));
}

Json SessionAudioRepository::bindings() const { return objectOrEmpty(raw_, "bindings"); }

std::optional<std::string> SessionAudioRepository::pathFor(const std::string& trackId) const {
  // Gives the path as stored; a result does not mean that the file exists.
  const Json& path = jsonMemberOrNull(jsonMemberOrNull(objectOrEmpty(raw_, "bindings"), trackId), "path");
  if (!path.is_string()) return std::nullopt;
  return path.get<std::string>();
}

bool SessionAudioRepository::owns(const std::string& trackId) const {
  return jsonMemberOrNull(jsonMemberOrNull(objectOrEmpty(raw_, "bindings"), trackId), "owned") == Json(true);
}

bool SessionAudioRepository::wasRemoved(const std::string& trackId) const {
  const Json& deleted = jsonMemberOrNull(objectOrEmpty(raw_, "document"), "deleted");
  return deleted.is_array() && std::find(deleted.begin(), deleted.end(), Json(trackId)) != deleted.end();
}

QCoro::Task<std::optional<std::string>> SessionAudioRepository::availablePath(std::string path) {
  // Without a resolver the path comes back unchanged and its existence is not tested.
  if (!options_.resolveAvailablePath) co_return path;
  co_return co_await options_.resolveAvailablePath(std::move(path));
}

QCoro::Task<std::optional<std::string>> SessionAudioRepository::availablePathFor(std::string trackId) {
  const std::optional<std::string> path = pathFor(trackId);
  if (!path) co_return std::nullopt;
  co_return co_await availablePath(*path);
}

QCoro::Task<std::vector<ResolvedAudioSource>> SessionAudioRepository::resolve() {
  co_await load();
  std::vector<ResolvedAudioSource> sources;
  // tracks() returns a copy, so the loop stays valid if an edit resets the cache while a path is
  // being awaited.
  for (const SessionAudioTrack& track : tracks()) {
    if (!track.enabled) continue;
    const std::optional<std::string> path = co_await availablePathFor(track.id);
    // A track whose file cannot be found is left out without an error, so the result may be
    // shorter than the list of enabled tracks.
    if (path && fileExists(*path)) sources.push_back(ResolvedAudioSource{track, *path});
  }
  checkAccount();
  co_return sources;
}

// Changes memory alone; the caller has to follow with persist(). A patch for a deleted id is
// dropped by the merge.
void SessionAudioRepository::edit(const Json& patch, const std::string& trackId) {
  raw_["document"] = mergeSessionAudioDocument(document(), Json{{trackId, patch}}, {});
  tracks_.reset();
  raw_["explicit"] = true;
}

QCoro::Task<void> SessionAudioRepository::update(SessionAudioTrack track) {
  return queue_.run([this, track = std::move(track)] {
    checkAccount();
    const std::vector<SessionAudioTrack> current = tracks();
    const auto found = std::find_if(current.begin(), current.end(),
                                    [&](const SessionAudioTrack& each) { return each.id == track.id; });
    // Reached for an unknown id as well as for a track removed before this job ran.
    if (found == current.end()) throw db::StateError("No element");
    const Json before = found->toJson();
    const Json after = track.toJson();
    Json patch = Json::object();
    for (const auto& [key, value] : after.items()) {
      // Only fields that differ go into the patch, so a gain change leaves the other stored fields
      // untouched, including those the track type does not know.
      if (jsonCompactText(value) != jsonCompactText(jsonMemberOrNull(before, key))) patch[key] = value;
    }
    // When the mapping changes, the three sync fields are stored with it even if they are equal to
    // the old ones, so the entry describes one consistent state.
    if (patch.contains("mapping")) {
      for (const char* key : {"syncSource", "autoOffsetUs", "autoSyncSource"}) patch[key] = after[key];
    }
    edit(patch, track.id);
    persist();
    sessionAudioLog().info("Audio track settings saved");
  });
}

QCoro::Task<void> SessionAudioRepository::setClipSoundSwitchedOff(std::string groupId, bool switchedOff) {
  return queue_.run([this, groupId = std::move(groupId), switchedOff] {
    checkAccount();
    std::set<std::string> groups = clipSoundSwitchedOff();
    // Both branches report whether the set really changed; switching off a group that is already
    // off returns without a save or a signal.
    const bool changed = switchedOff ? groups.insert(groupId).second : groups.erase(groupId) > 0;
    if (!changed) return;
    // An empty merge still applies the version check and keeps the other fields.
    Json document = mergeSessionAudioDocument(this->document(), Json::object(), {});
    // An empty list is dropped rather than stored as []; both read back as an empty set.
    if (groups.empty()) {
      document.erase("clipSoundOff");
    } else {
      document["clipSoundOff"] = Json(std::vector<std::string>(groups.begin(), groups.end()));
    }
    raw_["document"] = std::move(document);
    raw_["explicit"] = true;
    persist();
    sessionAudioLog().info(switchedOff ? "Clip sound switched off" : "Clip sound no longer switched off");
  });
}

QCoro::Task<void> SessionAudioRepository::remove(std::string trackId) {
  return queue_.run([this, trackId = std::move(trackId)] {
    checkAccount();
    // Moves the id to the deleted list and drops its track, while its binding and audio file stay.
    // After this wasRemoved() answers true and later patches for the id are ignored.
    raw_["document"] = mergeSessionAudioDocument(document(), Json::object(), {trackId});
    tracks_.reset();
    persist();
    sessionAudioLog().info("Audio attachment removed; local bytes retained");
  });
}

QCoro::Task<void> SessionAudioRepository::bindEmbeddedTrack(std::string trackId, std::string path) {
  return queue_.run([this, trackId = std::move(trackId), path = std::move(path)] {
    checkAccount();
    // Tested when the queued job runs, so a file that vanished after the call is still caught.
    if (!fileExists(path)) throw SessionAudioException(SessionAudioFailure::missingFile);
    Json all = bindings();
    // Replaces the whole binding. With owned set to false, loadNow() leaves the path alone as long
    // as it can be found, instead of forcing it into this directory.
    all[trackId] = Json{{"path", path}, {"owned", false}};
    raw_["bindings"] = std::move(all);
    persist();
    sessionAudioLog().info("Embedded audio rebound to its own clip", {{"track", trackId}});
  });
}

QCoro::Task<void> SessionAudioRepository::rebindPath(std::string from, std::string to) {
  return queue_.run([this, from = std::move(from), to = std::move(to)] {
    checkAccount();
    Json all = bindings();
    std::int64_t moved = 0;
    for (auto& [id, binding] : all.items()) {
      const Json& path = jsonMemberOrNull(binding, "path");
      if (!path.is_string()) continue;
      const std::string stored = path.get<std::string>();
      // A binding also matches when its stored path is an older one that currentRecordingPath maps
      // to from.
      const bool matches = stored == from || (options_.currentRecordingPath && options_.currentRecordingPath(stored) == from);
      if (!matches) continue;
      binding["path"] = to;
      // Were this left true, the next load would point the path back into this directory.
      binding["owned"] = false;
      ++moved;
    }
    if (moved == 0) return;
    raw_["bindings"] = std::move(all);
    persist();
    sessionAudioLog().info("Audio bindings moved to the recording store", {{"bindings", moved}});
  });
}

QCoro::Task<std::optional<std::string>> SessionAudioRepository::reRootedIfLost(std::string path) {
  // An empty result tells loadNow() to keep the stored path, here because it still works.
  if (fileExists(path)) co_return std::nullopt;
  const std::optional<std::string> available = co_await availablePath(path);
  // The resolver can still reach the file from the stored path, so no rewrite is needed.
  if (available && fileExists(*available)) co_return std::nullopt;
  // Tried in this order, and the first file that exists wins: the session folder, the folder above
  // it, then the recording store.
  const std::optional<std::string> candidates[] = {
      reRootedIntoSession(path, sessionDirectory_.string()),
      reRootedIntoSessionsRoot(path, sessionDirectory_.parent_path().string()),
      options_.currentRecordingPath ? options_.currentRecordingPath(path) : std::nullopt,
  };
  for (const auto& candidate : candidates) {
    if (candidate && fileExists(*candidate)) co_return candidate;
  }
  co_return std::nullopt;
}

std::optional<std::string> SessionAudioRepository::reRootedIntoSession(const std::string& path,
                                                                       const std::string& directory) {
  // Matching the first occurrence keeps the longest tail, including an inner folder that shares
  // the session's name.
  return reRooted(path, directory, false);
}

std::optional<std::string> SessionAudioRepository::reRootedIntoSessionsRoot(const std::string& path,
                                                                            const std::string& directory) {
  // Matching the last occurrence keeps the shortest tail: with a root named "sessions",
  // "/sessions/old/sessions/s1/a.wav" yields "s1/a.wav" below the root.
  return reRooted(path, directory, true);
}

std::string SessionAudioRepository::repairedBindingPath(const std::string& path, const std::string& sessionDirectory) {
  if (fileExists(path)) return path;
  const std::optional<std::string> candidate = reRootedIntoSession(path, sessionDirectory);
  // Falls back to the path as given, so callers get a path even when nothing was found. It asks no
  // resolver and saves nothing.
  return candidate && fileExists(*candidate) ? *candidate : path;
}

}  // namespace quorvane::session_audio
