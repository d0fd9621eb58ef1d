#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/session_video/domain/import_media_values.h"
#include "core/features/session_video/domain/session_video_clock_error.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {

// One candidate recording for a session: its planned files and how well it fits.
struct VideoImportMatch {
  std::vector<VideoImportSegment> segments{};
  double score = 0;       // the ranking key
  double confidence = 0;  // 0..1; from 0.5 up the match may be linked without asking
  std::int64_t overlapMs = 0;
  std::int64_t totalSizeBytes = 0;  // the sum of the files' known sizes
  bool identifiedByLength = false;
  // The camera's header clock lies a whole time zone from where the match places the recording: the files'
  // capture times are the header's less that offset.
  std::optional<SessionVideoClockError> cameraClockError{};

  // One of the other match's files (same folder and name) is also one of this match's.
  bool sharesFootageWith(const VideoImportMatch& other) const;

  bool operator==(const VideoImportMatch&) const = default;
};

// Whether a linked segment already holds the file that `planned` would import: the same name, and the
// same size, or the same folder with capture starts at most 2 s and durations at most 2,000 ms apart and
// sizes (when both are known) at most 1 % of the larger apart.
bool linkedSegmentHoldsImportChapter(const SessionVideoSegment& linked, const VideoImportSegment& planned);

// The match without the files that the linked segments already hold: the same match when none is, none
// when nothing is left, else a match of the remaining files with their total size recomputed.
std::optional<VideoImportMatch> withoutLinkedChapters(const VideoImportMatch& match,
                                                      const std::vector<SessionVideoSegment>& linked);

// The matches, in order, without those that share a file with a match kept before them.
std::vector<VideoImportMatch> withoutSharedFootage(const std::vector<VideoImportMatch>& matches);

}  // namespace quorvane::session_video
