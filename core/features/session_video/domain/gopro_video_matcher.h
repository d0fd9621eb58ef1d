#pragma once

#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/video_import_match.h"

namespace quorvane::session_video {

// Which recordings on a GoPro belong to a session and where their chapters lie on its timeline: by the
// camera's clock (files already in UTC), by the clock error the session kept for the camera, by the length
// of an acknowledged capture, or at the session start as a last resort. Stateless and pure.
class GoProVideoMatcher {
 public:
  // Best first.
  std::vector<VideoImportMatch> rankMatches(const std::string& cameraRemoteId, const std::vector<ImportMediaFile>& files,
                                            const SessionRecordingSummary& session) const;
};

}  // namespace quorvane::session_video
