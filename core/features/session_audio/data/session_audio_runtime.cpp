/*
 * Builds and keeps one audio repository per session and owner and one recording library per owner,
 * and links the two through callbacks that answer whether a file may be moved or deleted. Paths
 * saved under another storage root are mapped onto this one before they are compared or opened. A
 * file counts as needed while a pending export or a session document refers to it, and where that
 * cannot be determined the answer leans towards keeping it. The same storage layout serves export
 * captures, which are read straight from the saved "audio.json", and the refresh of video track
 * placement, which goes through the repository.
 */
#include "core/features/session_audio/data/session_audio_runtime.h"

#include <typeinfo>

#include "core/features/session_audio/data/session_audio_log.h"
#include "core/features/session_audio/domain/session_audio_coverage.h"
#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "core/platform/async/settled.h"
#include "core/platform/json/json_text.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/regular_file.h"

namespace quorvane::session_audio {

namespace fs = std::filesystem;

namespace {

// The nesting limit for every "audio.json" parsed here, so the binding check and the export
// capture accept the same documents.
constexpr int kRuntimeMaxJsonDepth = 32;

// "/data//" becomes "/data", while "/" alone is kept. Directory texts serve as map keys, so one
// folder must not appear in two spellings.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool isRuntimeFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// Empty segments are skipped, so "/a//b/" gives "a" and "b". Without a further slash, min turns
// npos into the text's length, which takes the last segment and then ends the loop.
std::vector<std::string> pathSegments(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// count must not exceed the number of segments, or the unsigned subtraction wraps around; the
// caller checks for at least four first.
std::string lastSegmentsJoined(const std::vector<std::string>& segments, std::size_t count) {
  std::string joined;
  for (std::size_t i = segments.size() - count; i < segments.size(); ++i) {
    if (!joined.empty()) joined += "/";
    joined += segments[i];
  }
  return joined;
}

// Answers a shared empty object for a missing or wrongly typed member, so callers can loop over
// the result without a check of their own.
const Json& objectMemberOrEmpty(const Json& json, std::string_view key) {
  static const Json empty = Json::object();
  const Json& value = jsonMemberOrNull(json, key);
  return value.is_object() ? value : empty;
}

// filesystem_error is itself a std::exception, so the specific handlers have to come before the
// general one. The name goes into a log line only.
std::string errorTypeName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SessionAudioException&) {
    return "SessionAudioException";
  } catch (const fs::filesystem_error&) {
    return "FileSystemException";
  } catch (const std::exception& other) {
    return typeid(other).name();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

// Looks for the path in the bindings of pending exports. An exact match always counts. An owned
// copy also matches by its last four segments, so "/old/sessions/k1/audio/d/f.wav" holds
// "/new/sessions/k1/audio/d/f.wav", both ending in "k1/audio/d/f.wav".
bool exportAudioSnapshotsHold(const std::vector<Json>& snapshots, const std::string& path) {
  const std::vector<std::string> wanted = pathSegments(path);
  for (const Json& snapshot : snapshots) {
    for (const auto& [id, binding] : objectMemberOrEmpty(snapshot, "bindings").items()) {
      const Json& stored = jsonMemberOrNull(binding, "path");
      if (!stored.is_string()) continue;
      const std::string storedPath = stored.get<std::string>();
      if (storedPath == path) return true;
      // Linked files may lie anywhere, so an equal tail proves nothing about them and only the
      // exact comparison above applies.
      if (jsonMemberOrNull(binding, "owned") != Json(true)) continue;
      const std::vector<std::string> segments = pathSegments(storedPath);
      if (segments.size() >= 4 && wanted.size() >= 4 &&
          lastSegmentsJoined(segments, 4) == lastSegmentsJoined(wanted, 4)) {
        return true;
      }
    }
  }
  return false;
}

SessionAudioRuntime::SessionAudioRuntime(AccountKey currentAccountKey, SessionAudioDecoder::Ptr decoder,
                                         fs::path storageRoot, SessionAudioFingerprints::Ptr fingerprints)
    : currentAccountKey_(std::move(currentAccountKey)),
      decoder_(std::move(decoder)),
      storageRoot_(withoutTrailingSlashes(storageRoot.string())),
      mixRoot_(storageRoot_),
      fingerprints_(fingerprints ? std::move(fingerprints) : SessionAudioFingerprints::shared()) {}

// Created on first use and then kept, so callers share one store under the storage root.
video_sync::RecordingEnvelopeStore& SessionAudioRuntime::envelopes() {
  if (!envelopes_) envelopes_ = std::make_shared<video_sync::RecordingEnvelopeStore>(fs::path(storageRoot_) / "audio_envelopes");
  return *envelopes_;
}

// Asked afresh on each call, because the signed-in account can change while the runtime lives. A
// missing callback and a missing account both give the local owner.
std::string SessionAudioRuntime::ownerKey() const {
  std::optional<std::string> account = currentAccountKey_ ? currentAccountKey_() : std::nullopt;
  return account ? *account : std::string(kLocalAudioOwner);
}

fs::path SessionAudioRuntime::audioDirectoryForKey(const std::string& root, const std::string& sessionKey,
                                                   const std::string& owner) const {
  return withoutTrailingSlashes(sessionAudioDirectory(root, sessionKey, owner).string());
}

fs::path SessionAudioRuntime::directoryFor(const SessionRecordingSummary& summary,
                                           const std::string& owner) const {
  return audioDirectoryForKey(storageRoot_, summary.storageKey(), owner);
}

fs::path SessionAudioRuntime::mixDirectoryFor(const SessionRecordingSummary& summary,
                                              const std::string& owner) const {
  return audioDirectoryForKey(mixRoot_, summary.storageKey(), owner);
}

// Moves a path from another installation under this root: with root "/data",
// "/old/app/sessions/k1/audio/d/f.wav" becomes "/data/sessions/k1/audio/d/f.wav". The "sessions"
// folder is tried before "audio_library". Nothing checks that the file exists, and a path with
// neither folder gives none, for which callers usually fall back to the path itself.
std::optional<std::string> SessionAudioRuntime::currentRecordingPath(const std::string& path) const {
  // A root of "/" is emptied so that the joined folder is "/sessions" and not "//sessions".
  const std::string root = storageRoot_ == "/" ? "" : storageRoot_;
  if (auto sessions = SessionAudioRepository::reRootedIntoSessionsRoot(path, root + "/sessions")) return sessions;
  return SessionAudioRepository::reRootedIntoSessionsRoot(path, root + "/audio_library");
}

bool SessionAudioRuntime::isManagedRecordingPath(const std::string& path, const std::string& owner) const {
  std::error_code error;
  const fs::path file = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path root = fs::weakly_canonical(storageRoot_, error);
  if (error) return false;
  // For a file outside the root the relative path begins with "..", which matches neither shape
  // below.
  const std::vector<std::string> parts = pathSegments(file.lexically_relative(root).string());
  const std::string digest = sessionAudioOwnerDigest(owner);
  const bool inStore = parts.size() == 4 && parts[0] == "audio_library" && parts[1] == digest &&
                       parts[2] == "recordings";
  const bool inSession = parts.size() == 5 && parts[0] == "sessions" && parts[1] != ".." && parts[2] == "audio" &&
                         parts[3] == digest;
  return (inStore || inSession) && parts.back() != "..";
}

std::shared_ptr<SessionAudioRepository> SessionAudioRuntime::repository(const SessionRecordingSummary& summary) {
  const std::string owner = ownerKey();
  return repositoryAt(directoryFor(summary, owner), owner, summary.id);
}

// The directory contains the session key and the owner's digest, so it is a sufficient key for the
// map. When a repository already exists for it, the passed owner and session id are not used.
std::shared_ptr<SessionAudioRepository> SessionAudioRuntime::repositoryAt(const fs::path& directory,
                                                                          const std::string& owner,
                                                                          const std::string& sessionId) {
  const std::string key = withoutTrailingSlashes(directory.string());
  if (auto found = repositories_.find(key); found != repositories_.end()) return found->second;
  SessionAudioRepositoryOptions options{
      .directory = key,
      .owner = owner,
      .session = sessionId,
      .decoder = decoder_,
      .isOwnerCurrent = [this, owner] { return ownerKey() == owner; },
      .currentRecordingPath = [this](const std::string& path) { return currentRecordingPath(path); },
      .resolveAvailablePath = [this](std::string path) -> QCoro::Task<std::optional<std::string>> {
        if (!linkedPathResolver_) co_return path;
        co_return co_await linkedPathResolver_(std::move(path));
      },
      .files = nullptr,
      .isCopyInUse = [this, owner](std::string path) -> QCoro::Task<std::optional<bool>> {
        // Pending exports are asked first; the library is consulted only when none of them holds
        // the file.
        const std::optional<bool> held = co_await isHeldByExport(path);
        if (held.value_or(false)) co_return true;
        // Uses the library of the repository's owner, not of whoever is signed in when the
        // question comes.
        const std::shared_ptr<SessionAudioRecordingLibrary> library = libraryFor(owner);
        co_return co_await library->isSharedCopyInUse(std::move(path));
      },
      .fingerprints = fingerprints_};
  auto repository = std::make_shared<SessionAudioRepository>(std::move(options));
  repositories_.emplace(key, repository);
  return repository;
}

std::string SessionAudioRuntime::libraryDirectory(const std::string& owner) const {
  return (storageRoot_ == "/" ? "" : storageRoot_) + "/audio_library/" + sessionAudioOwnerDigest(owner);
}

std::shared_ptr<SessionAudioRecordingLibrary> SessionAudioRuntime::library() { return libraryFor(ownerKey()); }

// Libraries are kept by owner digest, the same text that names their folder, so each owner has one
// object for one "library.json".
std::shared_ptr<SessionAudioRecordingLibrary> SessionAudioRuntime::libraryFor(const std::string& owner) {
  const std::string digest = sessionAudioOwnerDigest(owner);
  if (auto found = libraries_.find(digest); found != libraries_.end()) return found->second;
  SessionAudioRecordingLibraryHooks hooks{
      .resolveCurrentPath = [this](const std::string& path) { return currentRecordingPath(path).value_or(path); },
      .sessionBindsPath = [this, owner](std::string sessionKey, std::string path) {
        return bindsRecording(std::move(sessionKey), owner, std::move(path));
      },
      .isOwnerCurrent = [this, owner] { return ownerKey() == owner; },
      .isHeldByExport = [this](std::string path) -> QCoro::Task<std::optional<bool>> {
        const std::optional<bool> held = co_await isHeldByExport(std::move(path));
        // Without an export source the answer is none, which the library receives as not held.
        co_return held.value_or(false);
      },
      .isManagedPath = [this, owner](const std::string& path) { return isManagedRecordingPath(path, owner); },
      .moveIntoStore = [this, owner](RecordingLibraryEntry entry) { return moveIntoLibraryStore(owner, std::move(entry)); }};
  auto created = std::make_shared<SessionAudioRecordingLibrary>(fs::path(libraryDirectory(owner)) / "library.json",
                                                                std::move(hooks));
  libraries_.emplace(digest, created);
  return created;
}

// Reads the session's saved document directly, without opening a repository for it. A missing file
// binds nothing.
QCoro::Task<bool> SessionAudioRuntime::bindsRecording(std::string sessionKey, std::string owner, std::string path) {
  Settled<bool> outcome = settleNow([&] {
    const fs::path file = audioDirectoryForKey(storageRoot_, sessionKey, owner) / "audio.json";
    const RegularFileRead read = readRegularFile(file);
    if (read.status == RegularFileStatus::missing) return false;
    // An unreadable document binds everything: no file is deleted on the strength of it.
    if (read.status != RegularFileStatus::read) return true;
    const std::optional<Json> decoded = parseJsonText(read.bytes, kRuntimeMaxJsonDepth);
    if (!decoded || !decoded->is_object()) return true;
    const Json& document = objectMemberOrEmpty(*decoded, "document");
    const Json& tracks = objectMemberOrEmpty(document, "tracks");
    const Json& deleted = jsonMemberOrNull(document, "deleted");
    // The wanted path and each stored path are mapped to this installation first, so two spellings
    // from different roots compare equal.
    const std::string wanted = currentRecordingPath(path).value_or(path);
    for (const auto& [id, binding] : objectMemberOrEmpty(*decoded, "bindings").items()) {
      // A binding outlives the removal of its track, so it counts only while the track is in the
      // document and its id is not among the deleted ones.
      if (!tracks.contains(id)) continue;
      if (deleted.is_array() && std::find(deleted.begin(), deleted.end(), Json(id)) != deleted.end()) continue;
      const Json& stored = jsonMemberOrNull(binding, "path");
      if (!stored.is_string()) continue;
      if (currentRecordingPath(stored.get<std::string>()).value_or(stored.get<std::string>()) == wanted) return true;
    }
    return false;
  });
  // A failure anywhere above, such as a refused session key, also counts as bound, so the
  // recording is kept.
  co_return outcome.failed() ? true : *outcome.value;
}

// Turns every failure of the move into none, with only the error's type logged, so the library
// sees a recording that was simply not moved.
QCoro::Task<std::optional<std::string>> SessionAudioRuntime::moveIntoLibraryStore(std::string owner,
                                                                                  RecordingLibraryEntry entry) {
  Settled<std::optional<std::string>> outcome = co_await settle(moveIntoLibraryStoreNow(owner, std::move(entry)));
  if (!outcome.failed()) co_return *outcome.value;
  sessionAudioLog().debug("Shared recording not moved into the store", {{"type", errorTypeName(outcome.error)}});
  co_return std::nullopt;
}

// Moves a recording from its session folder into the owner's shared store, named by its
// fingerprint, and answers the new path. None means it was left alone because the file is gone,
// held by an export or outside the app's folders.
QCoro::Task<std::optional<std::string>> SessionAudioRuntime::moveIntoLibraryStoreNow(std::string owner,
                                                                                     RecordingLibraryEntry entry) {
  const std::string current = currentRecordingPath(entry.path).value_or(entry.path);
  if (!isRuntimeFile(current)) co_return std::nullopt;
  // An export snapshot names files by path, so a recording it holds must stay where it is.
  const std::optional<bool> held = co_await isHeldByExport(current);
  if (held.value_or(false)) co_return std::nullopt;
  // Only the app's own folders are touched, whatever a damaged library names.
  if (!isManagedRecordingPath(current, owner)) co_return std::nullopt;
  const std::string extension = sessionAudioCopyExtension(current);
  const fs::path store = fs::path(libraryDirectory(owner)) / "recordings";
  createPrivateFolders(store);
  const std::string target = (store / sessionAudioCopyName(entry.fingerprint, extension)).string();
  // The entry may lack a session id for its owning session; the storage key then stands in for it.
  const std::string* sessionId = entry.sessions.find(entry.ownerStorageKey);
  auto repository = repositoryAt(audioDirectoryForKey(storageRoot_, entry.ownerStorageKey, owner), owner,
                                 sessionId != nullptr ? *sessionId : entry.ownerStorageKey);
  co_await repository->load();
  // The bindings move first: a failed rebind leaves the file where the bindings still find it.
  const bool existed = fs::exists(target);
  if (!existed) fs::rename(current, target);
  // The file already has its new name at this point. If the new path cannot be saved, the rename
  // is undone, so that the old bindings lead to the file again, and the failure is rethrown.
  Settled<void> rebound = co_await settle(repository->rebindPath(current, target));
  if (rebound.failed()) {
    if (!existed) {
      std::error_code ignored;
      fs::rename(target, current, ignored);
    }
    std::move(rebound).get();
  }
  if (existed) {
    std::error_code ignored;
    fs::remove(current, ignored);
  }
  co_return target;
}

// The key joins owner and session, so two accounts never share a status. Each value is allocated
// separately and keeps its address as the map grows, which the publisher table depends on.
SessionAudioPlaybackStatusValue& SessionAudioRuntime::playbackStatus(const SessionRecordingSummary& summary) {
  const std::string key = ownerKey() + ":" + summary.storageKey();
  auto& value = statuses_[key];
  if (!value) value = std::make_unique<SessionAudioPlaybackStatusValue>();
  return *value;
}

// The latest binding to publish becomes the one in charge of the value; the pointer only serves as
// an identity.
void SessionAudioRuntime::publishPlaybackStatus(SessionAudioPlaybackStatusValue& value, const void* binding,
                                                SessionAudioPlaybackStatus status) {
  statusPublishers_[&value] = binding;
  value.set(status);
}

// If A publishes and then B, A's retirement is ignored and B's resets the value to legacy. A late
// goodbye from an old binding therefore cannot wipe the status of its successor.
void SessionAudioRuntime::retirePlaybackStatus(SessionAudioPlaybackStatusValue& value, const void* binding) {
  const auto found = statusPublishers_.find(&value);
  if (found == statusPublishers_.end() || found->second != binding) return;
  statusPublishers_.erase(found);
  value.set(SessionAudioPlaybackStatus::legacy);
}

void SessionAudioRuntime::protectExports(PendingExportSnapshots pendingSnapshots) {
  pendingSnapshots_ = std::move(pendingSnapshots);
}

// None means no export source was set with protectExports. A source that answers without snapshots
// counts as holding the file, since what it needs is then unknown.
QCoro::Task<std::optional<bool>> SessionAudioRuntime::isHeldByExport(std::string path) {
  if (!pendingSnapshots_) co_return std::nullopt;
  const std::optional<std::vector<Json>> snapshots = co_await pendingSnapshots_();
  if (!snapshots) co_return true;
  co_return exportAudioSnapshotsHold(*snapshots, path);
}

// Tries the session folder first, then the mapping onto this storage root, each only if a file is
// really there. When neither finds one, the first result is returned although no file exists at
// it.
std::string SessionAudioRuntime::repairedForExport(const std::string& path, const std::string& sessionDirectory) const {
  const std::string repaired = SessionAudioRepository::repairedBindingPath(path, sessionDirectory);
  if (isRuntimeFile(repaired)) return repaired;
  const std::optional<std::string> current = currentRecordingPath(path);
  if (current && isRuntimeFile(*current)) return *current;
  return repaired;
}

// Builds the audio part of an export from the saved file. None means there is nothing to capture:
// no file, or a mix that was not set up explicitly. An unreadable file, another version or another
// owner throws instead, so an export does not silently lose its audio.
std::optional<Json> SessionAudioRuntime::capture(const SessionRecordingSummary& summary,
                                                 const session_video::SessionVideoAlignment& alignment,
                                                 const std::vector<session_video::SessionVideoSegment>& segments) {
  const std::string owner = ownerKey();
  const fs::path directory = directoryFor(summary, owner);
  const RegularFileRead read = readRegularFile(directory / "audio.json");
  if (read.status == RegularFileStatus::missing) return std::nullopt;
  if (read.status != RegularFileStatus::read) throw SessionAudioException(SessionAudioFailure::invalidFile);
  const std::optional<Json> decoded = parseJsonText(read.bytes, kRuntimeMaxJsonDepth);
  if (!decoded) throw SessionAudioException(SessionAudioFailure::invalidFile);
  const Json& version = jsonMemberOrNull(*decoded, "version");
  // The version is compared as a number, so 1 and 1.0 both pass. This check precedes the one for
  // an explicit mix, so a foreign document throws even if its mix was not explicit.
  if (!decoded->is_object() || !version.is_number() || version.get<double>() != 1.0 ||
      jsonMemberOrNull(*decoded, "owner") != Json(owner)) {
    throw SessionAudioException(SessionAudioFailure::version);
  }
  if (jsonMemberOrNull(*decoded, "explicit") != Json(true)) return std::nullopt;
  const Json& storedDocument = jsonMemberOrNull(*decoded, "document");
  if (!storedDocument.is_object()) throw SessionAudioException(SessionAudioFailure::invalidFile);
  // The directory ends in <key>/audio/<digest>, so two steps up give the session's own folder.
  const std::string sessionDirectory = directory.parent_path().parent_path().string();
  Json bindings = Json::object();
  // The bindings are repaired before the tracks are visited, because the track loop looks up its
  // files in the repaired set.
  for (const auto& [id, binding] : objectMemberOrEmpty(*decoded, "bindings").items()) {
    const Json& path = jsonMemberOrNull(binding, "path");
    // Only the path is replaced; other members, such as the owned flag, are carried over, and a
    // binding without a text path passes unchanged.
    Json copy = binding;
    if (binding.is_object() && path.is_string()) copy["path"] = repairedForExport(path.get<std::string>(), sessionDirectory);
    bindings[id] = std::move(copy);
  }
  Json document = storedDocument;
  Json tracks = Json::object();
  for (const auto& [id, json] : objectMemberOrEmpty(storedDocument, "tracks").items()) {
    const Json& bound = jsonMemberOrNull(jsonMemberOrNull(bindings, id), "path");
    const std::optional<std::string> path = bound.is_string() ? std::optional(bound.get<std::string>()) : std::nullopt;
    tracks[id] = mapEmbeddedSessionAudio(SessionAudioTrack::fromJson(json), path, segments, alignment).toJson();
  }
  // Only the tracks are replaced, so the document's other members go into the snapshot as stored.
  document["tracks"] = std::move(tracks);
  return Json{{"version", 1}, {"owner", owner}, {"document", std::move(document)}, {"bindings", std::move(bindings)}};
}

QCoro::Task<void> SessionAudioRuntime::refreshVideoMappings(SessionRecordingSummary summary,
                                                            std::vector<session_video::SessionVideoSegment> segments,
                                                            session_video::SessionVideoAlignment alignment) {
  std::shared_ptr<SessionAudioRepository> repository = this->repository(summary);
  co_await repository->load();
  // tracks() answers a copy, so the updates made inside the loop do not disturb the iteration.
  for (const SessionAudioTrack& track : repository->tracks()) {
    SessionAudioTrack placed = mapEmbeddedSessionAudio(track, repository->pathFor(track.id), segments, alignment);
    // Saves only a placement that really changed. Every update marks the mix as explicitly set up
    // and signals a change, so writing unchanged tracks would alter a mix nobody touched.
    if (jsonCompactText(placed.toJson()) != jsonCompactText(track.toJson())) co_await repository->update(placed);
  }
}

}  // namespace quorvane::session_audio
