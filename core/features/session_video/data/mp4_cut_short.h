#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvane::session_video {

// How much of an MPEG-4 clip's footage its file holds when the file ends before samples its movie box lists:
// a copy cut short keeps the movie box written first ("faststart") and loses the samples after the cut, which
// every reader would still count in the clip's length.
struct Mp4CutShort {
  std::int64_t presentUs = 0;  // from the clip's start to its first sample past the file's end
  std::int64_t listedUs = 0;   // the length the movie box gives
};

// None when every listed sample lies inside the file (at once, without FFmpeg, when the file's top-level boxes
// end exactly at its end: nothing of it was cut away), and for a file that is no MPEG-4 movie, whose movie box
// the checks refuse (mp4MovieBoxRefusal) or that FFmpeg cannot open: those fail in their own way.
// Reads the movie box (and, of a file cut short, its first packets); call it on a worker.
std::optional<Mp4CutShort> mp4CutShort(const std::filesystem::path& path);

// The footage a file cut short holds (mp4CutShort's `presentUs`, in ms); none for a whole file or one it cannot
// measure. Each file's answer is remembered by its size and modification time, so a reader of every linked clip
// measures a file again only once it changed. Safe on any thread.
std::optional<std::int64_t> mp4CutShortPresentMs(const std::filesystem::path& path);

}  // namespace quorvane::session_video
