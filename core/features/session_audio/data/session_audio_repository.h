#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_audio/data/session_audio_file_operations.h"
#include "core/features/session_audio/data/session_audio_fingerprints.h"
#include "core/features/session_audio/domain/audio_render_interval.h"
#include "core/features/session_audio/domain/session_audio_decoder.h"
#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_audio {

// The owner key of session audio: the signed-in account's user id, "local" when nobody is signed in.
inline constexpr const char* kLocalAudioOwner = "local";

// The lower-case hexadecimal SHA-256 of the owner key: the owner's folder name in every audio folder.
std::string sessionAudioOwnerDigest(std::string_view owner);

// The file name of an owned copy: the stem (a fingerprint or a video id), "." and the extension, kept to one
// path component (separators, NUL bytes and ".." in the stem become "_").
std::string sessionAudioCopyName(const std::string& stem, const std::string& extension);

// The lower-cased text after the last "." of a path (the whole path without one) when it is 1 to 5 ASCII
// letters or digits; otherwise SessionAudioException(invalidFile).
std::string sessionAudioCopyExtension(const std::string& path);

// `<root>/sessions/<key>/audio/<lower-case hex SHA-256 of the owner key>`. A key that is not exactly one folder
// name is refused (InvalidSessionStorageKey) before any path is formed.
std::filesystem::path sessionAudioDirectory(const std::filesystem::path& root, std::string_view sessionKey,
                                            std::string_view owner);

// What a repository is opened with; the session audio runtime supplies the callbacks.
struct SessionAudioRepositoryOptions {
  std::filesystem::path directory;  // the session's audio directory for this owner
  std::string owner;                // the owner key
  std::string session;              // the session id written into the file
  SessionAudioDecoder::Ptr decoder;
  // True while `owner` is still the app's current owner key.
  std::function<bool()> isOwnerCurrent;
  // Maps a path of an app-managed file written by another installation onto this one, or none.
  std::function<std::optional<std::string>(const std::string&)> currentRecordingPath;
  // Makes a stored path usable here (folder grants on removable volumes); absent: the path as it is.
  std::function<QCoro::Task<std::optional<std::string>>(std::string)> resolveAvailablePath;
  // The saving steps; absent: the real file system.
  std::shared_ptr<SessionAudioFileOperations> files;
  // True when an owned copy must stay because an unfinished export or another session still needs it;
  // absent or none: not in use.
  std::function<QCoro::Task<std::optional<bool>>(std::string)> isCopyInUse = {};
  // Content fingerprints; absent: the process's shared service.
  SessionAudioFingerprints::Ptr fingerprints = {};
};

// How a file joins a session (importFile): what it is and where it sits.
struct SessionAudioImportOptions {
  SessionAudioKind kind = SessionAudioKind::recording;
  // A recording's content fingerprint the caller already knows; linking then skips hashing.
  std::optional<std::string> knownFingerprint = std::nullopt;
  bool moveSource = false;  // with copy: move the file into the audio folder instead of copying it
  std::int64_t offsetUs = 0;
  SessionAudioFingerprints::OnProgress onProgress = {};
  std::optional<std::int64_t> videoChapterIndex = std::nullopt;
  std::optional<std::string> videoGroupId = std::nullopt;
};

// The one reader and writer of a session's "audio.json" for one owner: tracks, removed ids, file bindings and
// whether the mix was set up explicitly. Holds the whole file in memory, runs loads and changes one at a time on
// its own queue, writes "audio.json.partial" and renames it after each change (a failed save puts memory back),
// refuses every queued action with SessionAudioException(unavailable) while another account is current, and
// repairs paths stored by another installation. The runtime keeps each repository for the process's life;
// `changed` fires after every successful save.
class SessionAudioRepository : public QObject {
  Q_OBJECT

 public:
  explicit SessionAudioRepository(SessionAudioRepositoryOptions options, QObject* parent = nullptr);

  const std::filesystem::path& directory() const { return options_.directory; }
  // The owner key the repository was opened for.
  const std::string& owner() const { return options_.owner; }

  // Reads "audio.json" once per object; later calls only check the account. A file of another owner or
  // version throws SessionAudioException(version) and leaves the repository unloaded.
  QCoro::Task<void> load();

  // The document's tracks in stored order; a stored entry that does not parse makes this throw.
  std::vector<SessionAudioTrack> tracks();
  bool explicitMix() const;
  // The clip groups whose own sound the driver switched off (sessionAudioClipSoundSwitchedOff of the document).
  std::set<std::string> clipSoundSwitchedOff() const;
  std::optional<std::string> pathFor(const std::string& trackId) const;
  bool owns(const std::string& trackId) const;
  bool wasRemoved(const std::string& trackId) const;
  QCoro::Task<std::optional<std::string>> availablePathFor(std::string trackId);

  // Whether the file has the track's fingerprint (a size fingerprint compares the length only).
  QCoro::Task<bool> matchesFingerprint(std::string path, SessionAudioTrack track,
                                       std::function<bool()> isCancelled = {}) {
    return fingerprints().matchesFingerprint(std::move(path), std::move(track), std::move(isCancelled));
  }

  // The enabled tracks whose files are reachable, bound to them.
  QCoro::Task<std::vector<ResolvedAudioSource>> resolve();

  // Stores the changed settings of an existing track (a logic error for an unknown id) and marks the mix as
  // set up explicitly.
  QCoro::Task<void> update(SessionAudioTrack track);
  // Keeps or drops clip group `groupId` among those whose own sound the driver switched off, and marks the mix as
  // set up explicitly; saves only a change. A document with no group switched off holds no "clipSoundOff".
  QCoro::Task<void> setClipSoundSwitchedOff(std::string groupId, bool switchedOff);
  // Moves a track to the removed ids; its binding and any owned copy stay.
  QCoro::Task<void> remove(std::string trackId);
  // Points every binding of the file `from` at `to` (no longer owned).
  QCoro::Task<void> rebindPath(std::string from, std::string to);
  // Binds a video track to its own clip file; SessionAudioException(missingFile) when it does not exist.
  QCoro::Task<void> bindEmbeddedTrack(std::string trackId, std::string path);

  // Brings a file in as one track per audio stream, linked where it lies or (copy) copied into the audio
  // folder under its content fingerprint, hashed and copied in one pass. Answers the streams' tracks; a stream
  // already imported answers its existing track unchanged, a removed one comes back under a new id.
  // SessionAudioException: unsupported (no audio stream), invalidFile (extension not 1–5 letters or digits when
  // copying; unreadable file), missingFile, cancelled (no temporary copy is left).
  QCoro::Task<std::vector<SessionAudioTrack>> importFile(std::filesystem::path file, bool copy,
                                                         std::function<bool()> isCancelled, std::string label,
                                                         SessionAudioImportOptions options = {});
  // Releases the session's copy and binding of a track: the copy is deleted when this session owns it, no
  // other track binds it and it lies inside the audio folder. SessionAudioException(inUse) while it is needed
  // elsewhere, (invalidFile) when it resolves outside the audio folder.
  QCoro::Task<void> removeLocalCopy(std::string trackId);
  // Binds a track to a moved file after proving it has the track's fingerprint, always through an owned copy.
  // SessionAudioException(differentFile) for another file; a state error for an unknown track.
  QCoro::Task<void> relink(std::string trackId, std::filesystem::path file);

  // The tail of `path` after the first (reRootedIntoSession) or last (reRootedIntoSessionsRoot) folder named like
  // the last part of `directory`, put under `directory`; none without such a folder or without a tail.
  static std::optional<std::string> reRootedIntoSession(const std::string& path, const std::string& directory);
  static std::optional<std::string> reRootedIntoSessionsRoot(const std::string& path, const std::string& directory);
  // The path when a file is there, else its re-rooting into the session directory when a file is there, else
  // the path.
  static std::string repairedBindingPath(const std::string& path, const std::string& sessionDirectory);

 signals:
  void changed();

 private:
  QCoro::Task<void> loadNow();
  QCoro::Task<std::optional<std::string>> reRootedIfLost(std::string path);
  QCoro::Task<std::optional<std::string>> availablePath(std::string path);
  void checkAccount() const;
  void persist();
  void edit(const Json& patch, const std::string& trackId);
  Json bindings() const;
  Json document() const;
  struct ImportIdentity {
    std::string fingerprint;
    std::string id;
  };
  QCoro::Task<ImportIdentity> identityFor(std::filesystem::path file, bool compute, std::function<bool()> isCancelled,
                                          SessionAudioImportOptions options);
  QCoro::Task<std::vector<SessionAudioTrack>> importQueued(std::filesystem::path file, bool copy,
                                                           std::function<bool()> isCancelled, std::string label,
                                                           SessionAudioImportOptions options,
                                                           std::vector<AudioStreamInfo> streams, ImportIdentity identity);
  QCoro::Task<void> reclaimSupersededCopy(std::string trackId, std::string newPath);
  QCoro::Task<void> releaseLocalCopy(std::string trackId);
  QCoro::Task<void> relinkQueued(SessionAudioTrack track, std::filesystem::path file);
  void bind(const std::string& trackId, const std::string& path, bool owned);
  SessionAudioFingerprints& fingerprints() const { return *options_.fingerprints; }

  SessionAudioRepositoryOptions options_;
  std::filesystem::path sessionDirectory_;
  SerialQueue queue_;
  Json raw_ = Json::object();
  std::string committed_ = "{}";
  bool loaded_ = false;
  bool sessionDirectoryExisted_ = false;
  std::optional<std::vector<SessionAudioTrack>> tracks_;
};

// The document with the patches (track id → track JSON keys) laid over its tracks and the ids removed: a patch
// for a removed id is dropped, a changed "mapping" keeps the one it replaced as "previousMapping", and "deleted"
// comes out sorted. A non-empty document of another version throws SessionAudioException(version).
Json mergeSessionAudioDocument(const Json& document, const Json& patches, const std::vector<std::string>& deletedIds);

// The clip groups whose own sound the driver switched off in the mix, from a document's "clipSoundOff" (a list of
// clip group ids, absent from documents where none is): a clip group whose tracks are merely not enabled may never
// have been switched on. Anything but a list of texts there reads as none.
std::set<std::string> sessionAudioClipSoundSwitchedOff(const Json& document);

}  // namespace quorvane::session_audio
