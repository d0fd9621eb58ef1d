#pragma once

// The camera-timer method of a clip group's automatic sync: whether a recording is the capture the app
// started during the session (and so may take the offset its capture window gives), and the run's last
// tier, which adds the camera-timer outcome to what the detection cascade found. Both keep no state.
// Log scope "video_sync".

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/video_sync/domain/video_auto_sync_outcome.h"

namespace quorvane::video_sync {

// Whether the chapters of one clip group are the capture the app started: the capture window's fit against
// the recording's length, its own start clock and the session's primary camera kind. With `logWithheld`, a
// refusal is logged when the window has an acknowledged start.
bool sessionVideoRecordingTakesCaptureWindowSeed(const std::vector<session_video::SessionVideoSegment>& chapters,
                                                 bool logWithheld, const SessionRecordingSummary& session);

// Gives the camera-timer offset, or none.
using CaptureWindowEstimate = std::function<QCoro::Task<std::optional<std::int64_t>>()>;
using CaptureWindowReport = std::function<void(VideoAutoSyncMethod, std::optional<VideoAutoSyncMethodOutcome>)>;

// The breakdown followed by the camera-timer outcome. Its estimate becomes the applied result only when the
// recording takes the seed and nothing earlier applied; an automatic run that already applied is returned
// unchanged, as is one that skips the method.
QCoro::Task<VideoAutoSyncBreakdown> appendSessionVideoCaptureWindowTier(VideoAutoSyncBreakdown breakdown,
                                                                        bool takesSeed, bool canEstimate,
                                                                        CaptureWindowEstimate estimate,
                                                                        VideoAutoSyncMode mode,
                                                                        CaptureWindowReport report,
                                                                        std::set<VideoAutoSyncMethod> skipped);

}  // namespace quorvane::video_sync
