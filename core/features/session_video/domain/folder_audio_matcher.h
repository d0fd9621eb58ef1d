#pragma once

#include <chrono>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/audio_import_match.h"
#include "core/features/session_video/domain/import_media_values.h"

namespace quorvane::session_video {

// Ranks the audio recordings of a folder listing against a session. A chunk's `path` is its file's key
// (folder, "/", name), by which the listing finds it again.
class FolderAudioMatcher {
 public:
  static constexpr std::chrono::seconds beforeSessionSlack{600};
  static constexpr std::chrono::seconds afterSessionSlack{300};
  static constexpr std::chrono::hours maxDistance{14};

  // Recordings (consecutive files of one recorder chained) by score, then overlap; then every file that is
  // in no match, alone with score 0, nearest to the session first, then by name.
  std::vector<AudioImportMatch> rankMatches(const std::vector<ImportMediaFile>& files,
                                            const SessionRecordingSummary& session) const;
};

}  // namespace quorvane::session_video
