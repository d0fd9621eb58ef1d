#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/media_import/domain/media_import_defaults.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_audio/data/session_audio_fingerprints.h"
#include "core/features/session_audio/data/session_audio_playback_status_value.h"
#include "core/features/session_audio/data/session_audio_recording_library.h"
#include "core/features/session_audio/data/session_audio_repository.h"
#include "core/features/session_audio/domain/session_audio_decoder.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_file_identity.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/json/json_value.h"

namespace quorvane::video_sync {
class RecordingEnvelopeStore;
}  // namespace quorvane::video_sync
namespace quorvane::playback {
class SessionVideoPlayerAdapter;
}  // namespace quorvane::playback

namespace quorvane::session_audio {

// True when one of the captured audio documents an unfinished export carries binds the file at `path`: the
// same path, or an owned copy whose last four path parts (session key, "audio", owner digest, file name) are
// the same under another root.
bool exportAudioSnapshotsHold(const std::vector<Json>& snapshots, const std::string& path);

// The one owner of session audio storage in the process, made by start-up over the data folder and the
// signed-in account. It places every session's audio folder per owner ("sessions/<key>/audio/<owner digest>"),
// keeps one repository per folder and one recording library per owner ("audio_library/<owner digest>/"), maps
// paths written by another installation onto this one, moves shared recordings into the library's store,
// publishes each session's playback status, keeps files that unfinished exports still need, and captures a
// session's audio for an export. The owner is asked for at every call, so a change of account re-roots
// everything; objects of the former owner refuse their work by themselves. Main loop only.
class SessionAudioRuntime {
 public:
  // The signed-in account's user id, or none when nobody is signed in (owner "local").
  using AccountKey = std::function<std::optional<std::string>()>;
  using LinkedPathResolver = std::function<QCoro::Task<std::optional<std::string>>(std::string)>;
  // The captured audio documents of every export queue entry that has not ended, once the queue was restored;
  // none when the queue cannot be read, and then every file counts as held.
  using PendingExportSnapshots = std::function<QCoro::Task<std::optional<std::vector<Json>>>()>;
  // The export mixes that jobs not yet ended still name, or none when that cannot be known now.
  using ExportMixesInUse = std::function<QCoro::Task<std::optional<std::set<std::string>>>()>;

  SessionAudioRuntime(AccountKey currentAccountKey, SessionAudioDecoder::Ptr decoder, std::filesystem::path storageRoot,
                      SessionAudioFingerprints::Ptr fingerprints = nullptr);
  SessionAudioRuntime(const SessionAudioRuntime&) = delete;
  SessionAudioRuntime& operator=(const SessionAudioRuntime&) = delete;

  // The owner key now: the account's user id, or "local".
  std::string ownerKey() const;
  std::optional<std::string> currentAccountKey() const { return currentAccountKey_(); }
  const SessionAudioDecoder::Ptr& decoder() const { return decoder_; }
  const SessionAudioFingerprints::Ptr& fingerprints() const { return fingerprints_; }
  // The data folder without trailing slashes ("/" stays "/").
  const std::string& storageRoot() const { return storageRoot_; }
  const std::string& mixRoot() const { return mixRoot_; }
  // The loudness envelopes of recordings, cached in "audio_envelopes" under the data folder; made on first use.
  video_sync::RecordingEnvelopeStore& envelopes();

  // Makes the audio-only player of a playback voice for one file; its initialize opens the file paused.
  using VoicePlayerFactory = std::function<std::shared_ptr<playback::SessionVideoPlayerAdapter>(
      const session_video::SessionVideoFileIdentity&)>;
  // Set by start-up with the desktop players; until then no session audio plays through voices.
  void setVoicePlayerFactory(VoicePlayerFactory factory) { voicePlayerFactory_ = std::move(factory); }
  const VoicePlayerFactory& voicePlayerFactory() const { return voicePlayerFactory_; }

  // Set by start-up after construction; until then stored paths are used as they are.
  void setLinkedPathResolver(LinkedPathResolver resolver) { linkedPathResolver_ = std::move(resolver); }
  const LinkedPathResolver& linkedPathResolver() const { return linkedPathResolver_; }
  void setMediaImportDefaults(std::function<media_import::MediaImportDefaults()> defaults) {
    mediaImportDefaults_ = std::move(defaults);
  }
  const std::function<media_import::MediaImportDefaults()>& mediaImportDefaults() const { return mediaImportDefaults_; }

  // The audio folder of a session for an owner, under the data folder and under the mix root. Throws
  // InvalidSessionStorageKey for a key that is not one folder name.
  std::filesystem::path directoryFor(const SessionRecordingSummary& summary, const std::string& owner) const;
  std::filesystem::path mixDirectoryFor(const SessionRecordingSummary& summary,
                                        const std::string& owner) const;

  // The session's repository for the current owner; the same object for the life of the runtime.
  std::shared_ptr<SessionAudioRepository> repository(const SessionRecordingSummary& summary);
  // The cached or new repository of an audio folder; the first call fixes its session id.
  std::shared_ptr<SessionAudioRepository> repositoryAt(const std::filesystem::path& directory, const std::string& owner,
                                                       const std::string& sessionId);
  // The current owner's recording library.
  std::shared_ptr<SessionAudioRecordingLibrary> library();

  // The session's playback status for the current owner, `legacy` until a binding publishes.
  SessionAudioPlaybackStatusValue& playbackStatus(const SessionRecordingSummary& summary);
  void publishPlaybackStatus(SessionAudioPlaybackStatusValue& value, const void* binding,
                             SessionAudioPlaybackStatus status);
  // Puts the status back to `legacy`, only when `binding` is still the one that last published it.
  void retirePlaybackStatus(SessionAudioPlaybackStatusValue& value, const void* binding);

  // From now on a file that a pending export's captured audio binds counts as held: owned copies holding it
  // are not deleted and shared recordings are not moved.
  void protectExports(PendingExportSnapshots pendingSnapshots);
  // Where the export mix preparation learns which finished mixes must survive its sweep; absent: none do.
  void setExportMixesInUse(ExportMixesInUse mixes) { exportMixesInUse_ = std::move(mixes); }
  const ExportMixesInUse& exportMixesInUse() const { return exportMixesInUse_; }
  // True when a pending export needs the file; none before protectExports.
  QCoro::Task<std::optional<bool>> isHeldByExport(std::string path);

  // The frozen audio an export of the session carries ({"version", "owner", "document", "bindings"}), with
  // bindings repaired for this installation and video tracks placed on the given footage; none when the
  // session has no audio document or it was never set up explicitly. SessionAudioException(version) for a
  // document of another version or owner.
  std::optional<Json> capture(const SessionRecordingSummary& summary,
                              const session_video::SessionVideoAlignment& alignment,
                              const std::vector<session_video::SessionVideoSegment>& segments);
  // Re-places the session's video tracks on its current footage, saving the tracks that moved.
  QCoro::Task<void> refreshVideoMappings(SessionRecordingSummary summary,
                                         std::vector<session_video::SessionVideoSegment> segments,
                                         session_video::SessionVideoAlignment alignment);

  // A path through a folder named "sessions" or "audio_library" mapped onto this installation's folder of
  // that name; none for any other path.
  std::optional<std::string> currentRecordingPath(const std::string& path) const;
  // True for a file of the owner's shared store or of a session's audio folder of the owner, after links are
  // resolved: the only places the runtime and the library delete or move recordings.
  bool isManagedRecordingPath(const std::string& path, const std::string& owner) const;

 private:
  std::filesystem::path audioDirectoryForKey(const std::string& root, const std::string& sessionKey,
                                             const std::string& owner) const;
  std::string libraryDirectory(const std::string& owner) const;
  std::shared_ptr<SessionAudioRecordingLibrary> libraryFor(const std::string& owner);
  QCoro::Task<bool> bindsRecording(std::string sessionKey, std::string owner, std::string path);
  QCoro::Task<std::optional<std::string>> moveIntoLibraryStore(std::string owner, RecordingLibraryEntry entry);
  QCoro::Task<std::optional<std::string>> moveIntoLibraryStoreNow(std::string owner, RecordingLibraryEntry entry);
  std::string repairedForExport(const std::string& path, const std::string& sessionDirectory) const;

  AccountKey currentAccountKey_;
  SessionAudioDecoder::Ptr decoder_;
  std::string storageRoot_;
  std::string mixRoot_;
  SessionAudioFingerprints::Ptr fingerprints_;
  LinkedPathResolver linkedPathResolver_;
  VoicePlayerFactory voicePlayerFactory_;
  std::function<media_import::MediaImportDefaults()> mediaImportDefaults_;
  PendingExportSnapshots pendingSnapshots_;
  ExportMixesInUse exportMixesInUse_;
  std::map<std::string, std::shared_ptr<SessionAudioRepository>> repositories_;
  std::shared_ptr<video_sync::RecordingEnvelopeStore> envelopes_;
  std::map<std::string, std::shared_ptr<SessionAudioRecordingLibrary>> libraries_;
  std::map<std::string, std::unique_ptr<SessionAudioPlaybackStatusValue>> statuses_;
  std::map<const SessionAudioPlaybackStatusValue*, const void*> statusPublishers_;
};

}  // namespace quorvane::session_audio
