#pragma once

// The two repairs every segment list read from a session's video link file passes through, in this order:
// single-file groups that the file names show to be consecutive chapters of one recording are reunited
// into one group with one calibration (older imports linked each chapter as a clip of its own), then each
// recording's chapters are laid end to end from their media durations and a single clip is cut back to
// the session's length. Both are pure (they only log) and keep the list's order; a repaired list reaches
// the file only when a caller saves it.

#include <cstdint>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {

// max(0, stop − start) of the session's instants, in whole milliseconds.
std::int64_t sessionLengthMs(const SessionRecordingSummary& session);

// Joins runs of consecutive chapters (same camera, same recording key from the file name, capture starts
// within 120 s of the run) among the segments that are alone in their group: the run takes its first
// chapter's group id, each file its chapter number from its name, and the offsets of the first calibrated
// chapter moved to the recording's start. Logs "Reunited split camera chapters linked as separate clips".
std::vector<SessionVideoSegment> reuniteSplitCameraChapters(const SessionRecordingSummary& session,
                                                            std::vector<SessionVideoSegment> segments);

// Lays each run of consecutive chapter indexes end to end from the run's first start, each chapter lasting
// its media duration (else its stored length); trims a single clip's end to the session's length. Logs
// "Rebuilt video chapter timeline from persisted media durations" when chapters moved.
std::vector<SessionVideoSegment> normalizeChapterTimeline(const SessionRecordingSummary& session,
                                                          std::vector<SessionVideoSegment> segments);

}  // namespace quorvane::session_video
