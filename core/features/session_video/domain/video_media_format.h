#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

// What a probe could read of one video file's encoding; every field may be unknown. Sizes and counts are
// at least 1 when known, codec names non-empty and trimmed.
struct VideoMediaFormat {
  std::optional<std::int64_t> displayWidth{};   // pixels, after the container's display transform
  std::optional<std::int64_t> displayHeight{};
  std::optional<std::string> videoCodec{};
  std::optional<std::string> audioCodec{};
  std::optional<bool> hasAudio{};
  std::optional<std::int64_t> audioSampleRateHz{};
  std::optional<std::int64_t> audioChannels{};

  // None for a value that is not an object, or one from which nothing is taken. Numbers are truncated and
  // taken from 1 up; codecs when they are text that is not blank (stored trimmed); "hasAudio" only as a
  // boolean. A number key holding anything but a number or null throws VideoJsonTypeError.
  static std::optional<VideoMediaFormat> maybeFromJson(const Json& value);

  // The known fields only, in the order "displayWidth", "displayHeight", "videoCodec", "hasAudio",
  // "audioCodec", "audioSampleRateHz", "audioChannels".
  Json toJson() const;

  // The first difference between two formats that both know a field, as a short text
  // ("displaySize 1920x1080 vs 1920x1440", "videoCodec hevc vs h264", "hasAudio true vs false",
  // "audioCodec …", "audioSampleRate …", "audioChannels …"); none when they are compatible. Codecs compare
  // exactly.
  std::optional<std::string> mismatchAgainst(const VideoMediaFormat& other) const;

  // "VideoMediaFormat(1920x1080, hevc, hasAudio=true, aac 48000Hz x2)", unknown values as "null".
  std::string toString() const;

  bool operator==(const VideoMediaFormat&) const = default;
};

}  // namespace quorvane::session_video
