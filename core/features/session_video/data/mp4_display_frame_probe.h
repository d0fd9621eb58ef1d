#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/features/session_video/data/mp4_atom.h"
#include "core/features/session_video/data/mp4_movie_header.h"
#include "core/features/session_video/data/video_metadata_probe.h"
#include "core/features/session_video/domain/gopro_header_clock.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// What the movie box tells of a clip: its length, its largest frame and its start by the best clock.
struct Mp4ProbedMedia {
  std::optional<std::int64_t> durationUs{};
  std::optional<Mp4DisplayFrame> frame{};
  ResolvedHeaderCreationTime time{};
};

// Reads a camera file's movie box (at most kMoovLimit of payload) and the facts the footage import needs,
// without decoding media. Never fails on a missing, unreadable or malformed file: the facts are absent and a
// debug record (scope "mp4_probe") says why. Synchronous file reads: run it off the main thread.
class Mp4DisplayFrameProbe {
 public:
  // The movie box the footage checks let through at all: a long recording's sample tables run past 8 MiB (two
  // hours at 60 frames a second with sound hold about 12 MB), and its length and creation time are read from them.
  static constexpr std::uint64_t kMoovLimit = kMp4MovieBoxCheckLimit;

  std::optional<Mp4DisplayFrame> probe(const std::filesystem::path& path) const;
  Mp4ProbedMedia probeMediaResolvingClock(const std::filesystem::path& path) const;

  // Whether the file holds a video track; none when its movie box does not read (the file may still be video).
  std::optional<bool> holdsVideoTrack(const std::filesystem::path& path) const;

  // The movie box of a file, or none (logged).
  std::optional<Mp4BufferedAtom> readMoov(const std::filesystem::path& path) const;
};

}  // namespace quorvane::session_video
