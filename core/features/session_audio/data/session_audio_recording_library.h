#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_audio/domain/recording_library_entry.h"
#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/platform/async/serial_queue.h"

namespace quorvane::session_audio {

// What a library is wired to; the session audio runtime supplies every hook.
struct SessionAudioRecordingLibraryHooks {
  // Where a stored path lives in this installation (app-managed files are re-rooted; others unchanged).
  std::function<std::string(const std::string&)> resolveCurrentPath;
  // True when that session's stored audio document binds a live track to the path.
  std::function<QCoro::Task<bool>(std::string sessionKey, std::string path)> sessionBindsPath;
  // True while the library's owner is the current owner.
  std::function<bool()> isOwnerCurrent;
  // True when an unfinished video export still needs the file; none: not known to be held.
  std::function<QCoro::Task<std::optional<bool>>(std::string path)> isHeldByExport;
  // True for a path inside the folders the app manages (the shared store, the sessions' audio folders); a
  // reclaim deletes nothing else.
  std::function<bool(const std::string& path)> isManagedPath;
  // Moves the entry's file into the shared store and answers its new path, or none when it stayed.
  std::function<QCoro::Task<std::optional<std::string>>(RecordingLibraryEntry entry)> moveIntoStore;
};

// The owner's shared recordings in "library.json": every external recording noted for a session, so that other
// sessions its time span covers can be offered it, app-made copies can move into a shared store and be
// reclaimed once no session binds them, and a session copy still bound elsewhere is not deleted. Every
// operation runs as one action on the library's own queue; the file is read once and then kept in memory.
// Logs on scope "session_audio".
class SessionAudioRecordingLibrary {
 public:
  SessionAudioRecordingLibrary(std::filesystem::path file, SessionAudioRecordingLibraryHooks hooks);

  const std::filesystem::path& file() const { return file_; }

  // Records or updates the entry of a recording track whose file is at `path` (`ownedCopy`: an app-made copy
  // of that session). Video tracks, size fingerprints and a foreign owner are ignored.
  QCoro::Task<void> noteTrack(bool ownedCopy, std::string path, SessionRecordingSummary summary,
                              SessionAudioTrack track);
  // The recordings the session may add, in library order; `isExcluded` gets a library key.
  QCoro::Task<std::vector<RecordingSuggestion>> suggestionsFor(SessionRecordingSummary summary,
                                                               std::function<bool(const std::string&)> isExcluded);
  QCoro::Task<void> dismiss(RecordingLibraryEntry entry, SessionRecordingSummary summary);
  // The entry, after moving an app-made copy into the shared store where possible.
  QCoro::Task<RecordingLibraryEntry> share(RecordingLibraryEntry entry);
  // Drops the sessions that no longer bind the recording and reclaims its file once none is left.
  QCoro::Task<void> noteRemoved(std::string libraryKey);
  // True when an app-made copy at `path` is still bound by a session other than the one that holds it.
  QCoro::Task<bool> isSharedCopyInUse(std::string path);

  // The entries as loaded and changed, in library order (loads first).
  QCoro::Task<std::vector<RecordingLibraryEntry>> entries();

 private:
  struct StartEstimate {
    std::int64_t startedAtMs = 0;
    std::string source;
  };

  void load();
  void save();
  std::string current(const std::string& path) const;
  std::optional<RecordingLibraryEntry> stillPresent(const RecordingLibraryEntry& entry) const;
  QCoro::Task<bool> reclaim(RecordingLibraryEntry entry);
  static std::optional<StartEstimate> startFrom(const SessionRecordingSummary& summary,
                                                const SessionAudioTrack& track);

  QCoro::Task<void> noteTrackNow(bool ownedCopy, std::string path, SessionRecordingSummary summary,
                                 SessionAudioTrack track);
  QCoro::Task<std::vector<RecordingSuggestion>> suggestionsNow(SessionRecordingSummary summary,
                                                               std::function<bool(const std::string&)> isExcluded);
  QCoro::Task<RecordingLibraryEntry> shareNow(RecordingLibraryEntry entry);
  QCoro::Task<void> noteRemovedNow(std::string libraryKey);
  QCoro::Task<bool> isSharedCopyInUseNow(std::string path);

  std::filesystem::path file_;
  SessionAudioRecordingLibraryHooks hooks_;
  SerialQueue queue_;
  std::optional<OrderedMap<RecordingLibraryEntry>> entries_;
};

}  // namespace quorvane::session_audio
