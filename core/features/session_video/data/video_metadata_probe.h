#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/features/session_video/domain/video_media_format.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// What a probe read from a video container's header. Every value may be unknown.
struct VideoFileMetadata {
  std::optional<std::int64_t> durationUs{};
  std::optional<DateTime> creationTime{};
  std::optional<std::int64_t> sizeBytes{};  // none when the file cannot be statted
  // The display size after the rotation; the codec and audio fields stay unknown.
  VideoMediaFormat media{};

  // Whole milliseconds, truncated.
  std::optional<std::int64_t> durationMs() const {
    if (!durationUs) return std::nullopt;
    return *durationUs / 1000;
  }

  // The display size alone, which is what a linked clip keeps of a probe; none when neither is known.
  std::optional<VideoMediaFormat> format() const {
    if (!media.displayWidth && !media.displayHeight) return std::nullopt;
    return VideoMediaFormat{.displayWidth = media.displayWidth, .displayHeight = media.displayHeight};
  }
};

// Thrown by a probe that cannot read the container. `code()` is "video-probe-failed".
class VideoProbeFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static constexpr const char* code() { return "video-probe-failed"; }
};

// Reads duration, creation time and display size of a video file. Called from worker threads: an
// implementation keeps no mutable state.
class VideoMetadataProbe {
 public:
  virtual ~VideoMetadataProbe() = default;
  virtual VideoFileMetadata probe(const std::string& path) const = 0;
};

}  // namespace quorvane::session_video
