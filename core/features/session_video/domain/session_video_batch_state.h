#pragma once

// A day's footage import as one value: one entry per session with its matches after what the session
// already holds was removed, the chosen video and audio matches, whether it is ticked and how its import
// went. The day import screen shows it as a checklist and updates it one copy per step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/features/session_video/domain/audio_import_match.h"
#include "core/features/session_video/domain/import_media_values.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/session_video/domain/video_import_match.h"
#include "core/features/session_video/domain/video_import_progress.h"

namespace quorvane::session_video {

// Whether a session already has video.
enum class SessionLinkedVideo { none, imported, phoneRecordingOnly };

// One session's candidates, as the matcher offers them (video matches best first).
struct SessionVideoMatchSet {
  SessionRecordingSummary session{};
  std::vector<VideoImportMatch> matches{};
  bool hasLinkedVideo = false;
  std::vector<AudioImportMatch> audioMatches{};
  std::vector<session_audio::SessionAudioTrack> audioTracks{};
  std::vector<SessionVideoSegment> linkedSegments{};

  // none without linked video; phoneRecordingOnly when every linked segment is the session's own phone
  // recording; imported otherwise.
  SessionLinkedVideo linkedVideo() const;
};

enum class SessionVideoBatchEntryResult { pending, importing, imported, skipped, failed };
enum class SessionVideoBatchStatus { idle, loadingMatches, ready, downloading, complete, failed, cancelled };

// "SessionVideoBatchEntryResult.skipped", "SessionVideoBatchStatus.ready".
std::string_view nameOf(SessionVideoBatchEntryResult result);
std::string_view nameOf(SessionVideoBatchStatus status);

struct SessionVideoBatchEntryUpdate;

struct SessionVideoBatchEntry {
  SessionRecordingSummary session{};
  std::vector<VideoImportMatch> matches{};          // after held footage was removed
  std::vector<VideoImportMatch> selectedMatches{};  // the chosen ones
  SessionLinkedVideo linkedVideo = SessionLinkedVideo::none;
  bool footageAlreadyLinked = false;  // a match disappeared because the session links all its chapters
  bool isChecked = false;
  SessionVideoBatchEntryResult result = SessionVideoBatchEntryResult::pending;
  std::vector<AudioImportMatch> audioMatches{};  // after held audio was removed
  std::vector<AudioImportMatch> selectedAudioMatches{};

  bool hasMatch() const { return !selectedMatches.empty(); }
  bool hasAudioMatch() const { return !selectedAudioMatches.empty(); }
  bool willImport() const { return isChecked && (hasMatch() || hasAudioMatch()); }
  bool isEligible() const { return !matches.empty() || !audioMatches.empty(); }

  SessionVideoBatchEntry copyWith(const SessionVideoBatchEntryUpdate& update) const;
};

struct SessionVideoBatchEntryUpdate {
  std::optional<bool> isChecked{};
  std::optional<SessionLinkedVideo> linkedVideo{};
  std::optional<SessionVideoBatchEntryResult> result{};
  std::optional<std::vector<AudioImportMatch>> selectedAudioMatches{};
  std::optional<std::vector<VideoImportMatch>> selectedMatches{};
};

struct SessionVideoBatchStateUpdate;

struct SessionVideoBatchState {
  std::vector<SessionVideoBatchEntry> entries{};
  SessionVideoBatchStatus status = SessionVideoBatchStatus::idle;
  VideoImportProgress progress{};
  std::optional<std::string> currentSessionId{};
  std::int64_t currentIndex = 0;
  std::int64_t selectedTotal = 0;
  std::int64_t completedCount = 0;

  // The entries that will import, and how many videos they chose.
  std::vector<SessionVideoBatchEntry> checkedEntries() const;
  std::int64_t checkedCount() const { return static_cast<std::int64_t>(checkedEntries().size()); }
  std::int64_t checkedVideoCount() const;
  // Checked entries with a chosen match whose import has not succeeded yet.
  std::vector<SessionVideoBatchEntry> pendingImports() const;
  std::int64_t pendingVideoCount() const;
  bool hasImportableSessions() const;

  // An omitted value keeps the old one; clearCurrentSessionId empties the current session whatever else
  // is given. The progress is the idle one.
  SessionVideoBatchState copyWith(const SessionVideoBatchStateUpdate& update) const;

  // Each replaces every entry of that session id; the rest stays.
  SessionVideoBatchState withEntryResult(const std::string& sessionId, SessionVideoBatchEntryResult result) const;
  SessionVideoBatchState withImportedVideo(const std::string& sessionId, const VideoImportMatch& match) const;
  SessionVideoBatchState withImportedAudio(const std::string& sessionId, const AudioImportMatch& match) const;
  // The chosen video, of matches sharing footage only the first; ticks an entry that had none chosen.
  SessionVideoBatchState withChosenMatches(const std::string& sessionId, std::vector<VideoImportMatch> matches) const;
  SessionVideoBatchState withChosenAudioMatches(const std::string& sessionId,
                                                std::vector<AudioImportMatch> matches) const;
  SessionVideoBatchState withoutChosenVideo(const std::string& sessionId) const;
  // Ticking an entry that has nothing to import leaves it unticked.
  SessionVideoBatchState withSessionChecked(const std::string& sessionId, bool checked) const;
};

struct SessionVideoBatchStateUpdate {
  std::optional<std::vector<SessionVideoBatchEntry>> entries{};
  std::optional<SessionVideoBatchStatus> status{};
  std::optional<std::string> currentSessionId{};
  bool clearCurrentSessionId = false;
  std::optional<std::int64_t> currentIndex{};
  std::optional<std::int64_t> selectedTotal{};
  std::optional<std::int64_t> completedCount{};
  bool clearError = false;  // accepted; the state holds no error
};

// One entry per match set, in the given order. Held footage and audio are removed first; then each video
// file goes to one session: sessions without linked video first, earlier sessions first, each offering its
// best match, then every other match by coverage. A match covering less than half is never chosen, and a
// match sharing a file with one already chosen is rejected whole.
std::vector<SessionVideoBatchEntry> planSessionVideoBatch(const std::vector<SessionVideoMatchSet>& matchSets);

}  // namespace quorvane::session_video
