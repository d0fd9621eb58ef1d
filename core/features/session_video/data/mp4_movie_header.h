#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/features/session_video/data/mp4_atom.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// A frame as displayed: swapped for a track turned by a quarter. Text form "1920x1080".
struct Mp4DisplayFrame {
  std::int64_t width = 0;
  std::int64_t height = 0;

  std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
  bool operator==(const Mp4DisplayFrame&) const = default;
};

// The UTC instant `millisecondsSinceEpoch` after 1970, or none before 2000-01-01 (a camera whose clock was
// never set) or past what a date can hold.
std::optional<DateTime> plausibleVideoCreationTime(std::int64_t millisecondsSinceEpoch);

// The movie-header facts of a buffered moov; none for what does not fit.
std::optional<std::int64_t> mp4DurationUs(const Mp4BufferedAtom& moov);
std::optional<DateTime> mp4CreationTime(const Mp4BufferedAtom& moov);
std::optional<std::string> mp4Firmware(const Mp4BufferedAtom& moov);
std::optional<Mp4DisplayFrame> mp4FrameFromTkhd(const Mp4Atom& tkhd);
std::optional<Mp4DisplayFrame> mp4LargestTrackFrame(const Mp4BufferedAtom& moov);
// Whether any track's media handler is "vide": a file without one (an AAC-only .MP4, say) is sound alone.
bool mp4HoldsVideoTrack(const Mp4BufferedAtom& moov);

}  // namespace quorvane::session_video
