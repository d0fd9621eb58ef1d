/*
 * Converts the encoding facts of a video file between JSON and a struct of optionals, and compares
 * two such structs. Reading sends counts and codec names through small filters, so a value that
 * breaks the struct's rules ends up unknown instead of being stored. Writing skips unknown fields,
 * and the comparison treats them as compatible with anything. Wrongly typed numbers are the
 * exception to this leniency: their error passes straight through the reader to the caller.
 */
#include "core/features/session_video/domain/video_media_format.h"

#include <cmath>

#include "core/features/session_video/domain/video_json_type_error.h"
#include "core/platform/text/ascii_trim.h"

namespace quorvane::session_video {

namespace {

// A positive count or size, truncated; none below 1 and for values beyond 64 bits.
std::optional<std::int64_t> positiveCount(const Json& object, std::string_view key) {
  const auto number = videoJsonNumber(object, key);
  // NaN would fail both comparisons below and so reach the cast; it has to be dropped here.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  // Truncation comes before the range check, so 0.9 becomes 0 and is dropped, while 1.9 is kept as
  // 1.
  const double truncated = std::trunc(*number);
  // The upper bound is 2^63, the first double above the int64_t range. Casting it or anything
  // larger is undefined behaviour, so this check must stay ahead of the cast.
  if (truncated < 1 || truncated >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(truncated);
}

std::optional<std::string> codecName(const Json& object, std::string_view key) {
  const std::string* text = jsonText(jsonMemberOrNull(object, key));
  if (text == nullptr) return std::nullopt;
  const std::string_view trimmed = trimAsciiWhitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

template <typename T>
std::string textOrNull(const std::optional<T>& value) {
  if (!value) return "null";
  // std::to_string takes no strings and would print a bool as 1 or 0, so both types get their own
  // branch first.
  if constexpr (std::is_same_v<T, std::string>) {
    return *value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *value ? "true" : "false";
  } else {
    return std::to_string(*value);
  }
}

template <typename T>
bool differ(const std::optional<T>& a, const std::optional<T>& b) {
  // An unknown side never differs, so agreement does not carry over: 1920 agrees with unknown and
  // unknown with 1440, yet 1920 and 1440 differ.
  return a && b && *a != *b;
}

}  // namespace

std::optional<VideoMediaFormat> VideoMediaFormat::maybeFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  VideoMediaFormat format;
  format.displayWidth = positiveCount(value, "displayWidth");
  format.displayHeight = positiveCount(value, "displayHeight");
  format.videoCodec = codecName(value, "videoCodec");
  format.audioCodec = codecName(value, "audioCodec");
  format.hasAudio = jsonBool(jsonMemberOrNull(value, "hasAudio"));
  format.audioSampleRateHz = positiveCount(value, "audioSampleRateHz");
  format.audioChannels = positiveCount(value, "audioChannels");
  if (format == VideoMediaFormat{}) return std::nullopt;
  return format;
}

Json VideoMediaFormat::toJson() const {
  Json json = Json::object();
  if (displayWidth) json["displayWidth"] = *displayWidth;
  if (displayHeight) json["displayHeight"] = *displayHeight;
  if (videoCodec) json["videoCodec"] = *videoCodec;
  if (hasAudio) json["hasAudio"] = *hasAudio;
  if (audioCodec) json["audioCodec"] = *audioCodec;
  if (audioSampleRateHz) json["audioSampleRateHz"] = *audioSampleRateHz;
  if (audioChannels) json["audioChannels"] = *audioChannels;
  return json;
}

std::optional<std::string> VideoMediaFormat::mismatchAgainst(const VideoMediaFormat& other) const {
  // A difference in either dimension prints both, so an unknown one can show up in the text, as in
  // "displaySize 1920xnull vs 1280x720".
  if (differ(displayWidth, other.displayWidth) || differ(displayHeight, other.displayHeight)) {
    return "displaySize " + textOrNull(displayWidth) + "x" + textOrNull(displayHeight) + " vs " +
           textOrNull(other.displayWidth) + "x" + textOrNull(other.displayHeight);
  }
  const auto named = [](const char* name, const auto& a, const auto& b) {
    return std::string(name) + " " + textOrNull(a) + " vs " + textOrNull(b);
  };
  if (differ(videoCodec, other.videoCodec)) return named("videoCodec", videoCodec, other.videoCodec);
  if (differ(hasAudio, other.hasAudio)) return named("hasAudio", hasAudio, other.hasAudio);
  if (differ(audioCodec, other.audioCodec)) return named("audioCodec", audioCodec, other.audioCodec);
  if (differ(audioSampleRateHz, other.audioSampleRateHz)) {
    return named("audioSampleRate", audioSampleRateHz, other.audioSampleRateHz);
  }
  if (differ(audioChannels, other.audioChannels)) return named("audioChannels", audioChannels, other.audioChannels);
  return std::nullopt;
}

std::string VideoMediaFormat::toString() const {
  return "VideoMediaFormat(" + textOrNull(displayWidth) + "x" + textOrNull(displayHeight) + ", " +
         textOrNull(videoCodec) + ", hasAudio=" + textOrNull(hasAudio) + ", " + textOrNull(audioCodec) + " " +
         textOrNull(audioSampleRateHz) + "Hz x" + textOrNull(audioChannels) + ")";
}

}  // namespace quorvane::session_video
