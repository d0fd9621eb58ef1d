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
  std::optional<std::int64_t> durationMs{};
  std::optional<DateTime> creationTime{};
  std::optional<std::int64_t> sizeBytes{};  // none when the file cannot be statted
  // The encoding as far as it was read: display size after the rotation, codecs, audio rate and channels.
  VideoMediaFormat media{};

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

// Reads duration and display size of an MP4 or MOV file. Called from worker threads: an implementation
// keeps no mutable state. Throws when the container cannot be read.
class Mp4VideoMetadataProbe {
 public:
  virtual ~Mp4VideoMetadataProbe() = default;
  virtual VideoFileMetadata probe(const std::string& path) const = 0;
};

}  // namespace quorvane::session_video
