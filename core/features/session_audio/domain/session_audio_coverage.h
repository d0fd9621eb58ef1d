#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_audio {

// A stretch of a clip group's video, ms from the start of the group's video.
struct SessionAudioCoverageRange {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  bool operator==(const SessionAudioCoverageRange&) const = default;
};

// How well a session's audio covers one clip group's video.
struct SessionAudioCoverage {
  std::int64_t videoMs = 0;
  // Uncovered stretches longer than 1 s, in time order; empty unless gaps were asked for.
  std::vector<SessionAudioCoverageRange> gaps;
  // Recording id → the part of the video it covers (none: no overlap); recordings covering the whole video
  // within 1 s at each end have no entry.
  std::map<std::string, std::optional<SessionAudioCoverageRange>> partial;

  bool coversWholeVideo(const std::string& trackId) const { return !partial.contains(trackId); }
};

// Where a chapter's embedded sound sits: its length (cut at the next chapter's start), the mapping offset (the
// chapter file's position at session time 0) and the source stream's length.
struct EmbeddedSessionAudioPlacement {
  std::int64_t durationUs = 0;
  std::int64_t offsetUs = 0;
  std::int64_t sourceDurationUs = 0;
  bool operator==(const EmbeddedSessionAudioPlacement&) const = default;
};

EmbeddedSessionAudioPlacement embeddedSessionAudioPlacement(const session_video::SessionVideoSegment& segment,
                                                            const std::vector<session_video::SessionVideoSegment>& segments,
                                                            const session_video::SessionVideoAlignment& alignment,
                                                            std::int64_t sourceDurationUs);

// A `video` track re-placed on its chapter (found by group and chapter index, else by the file path); any other
// track, or one whose chapter is gone, unchanged.
SessionAudioTrack mapEmbeddedSessionAudio(const SessionAudioTrack& track, const std::optional<std::string>& filePath,
                                          const std::vector<session_video::SessionVideoSegment>& segments,
                                          const session_video::SessionVideoAlignment& alignment);

// The coverage of the video of `segment`'s clip group, or none without a chapter, segments or video. Gaps are
// measured only for an explicit mix, over the tracks `isHeard` accepts; `pathOf` gives a track's bound file.
std::optional<SessionAudioCoverage> sessionAudioCoverage(
    const session_video::SessionVideoAlignment& alignment, bool explicitMix,
    const std::function<bool(const SessionAudioTrack&)>& isHeard,
    const std::function<std::optional<std::string>(const SessionAudioTrack&)>& pathOf,
    const std::optional<session_video::SessionVideoSegment>& segment,
    const std::vector<session_video::SessionVideoSegment>& segments, const std::vector<SessionAudioTrack>& tracks);

}  // namespace quorvane::session_audio
