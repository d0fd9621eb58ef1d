/*
 * Recognises the file names of phone clips and ties a clip to a session by its start time. Parsing
 * reads the name from left to right and gives up at the first part that does not fit; the time
 * tests then compare the parsed UTC start with the session start, also taken to UTC.
 */
#include "core/features/session_video/domain/phone_camera_clip_name.h"

#include "core/platform/text/ascii_case.h"
#include "core/platform/text/number_text.h"

namespace quorvane::session_video {

std::optional<PhoneCameraClipName> PhoneCameraClipName::tryParse(std::string_view fileName) {
  // 2020-01-01T00:00:00Z and 2100-01-01T00:00:00Z.
  constexpr std::int64_t kEarliestStartMs = 1'577'836'800'000;
  constexpr std::int64_t kEndOfRangeMs = 4'102'444'800'000;
  const std::string lower = asciiLowerCopy(fileName);
  // The view points into `lower`, which therefore has to live until the parse ends.
  const std::string_view name = lower;

  session_video::CameraSourceId source;
  std::size_t at = 0;
  if (name.starts_with("phonerear-")) {
    source = session_video::CameraSourceId::phoneRear;
    at = 10;
  } else if (name.starts_with("phonefront-")) {
    source = session_video::CameraSourceId::phoneFront;
    at = 11;
  } else {
    return std::nullopt;
  }
  const std::size_t digitsStart = at;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
  const std::size_t digitCount = at - digitsStart;
  // The range check further down is narrower: a 12-digit number lies below the earliest start, and
  // 14 digits can fit only with a leading zero.
  if (digitCount < 12 || digitCount > 14) return std::nullopt;

  // The only dot of the rest is the one before the extension; a copy suffix begins with one of " _-(".
  const std::size_t dot = name.find('.', at);
  if (dot == std::string_view::npos || name.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
  if (dot != at) {
    const char first = name[at];
    if (first != ' ' && first != '_' && first != '-' && first != '(') return std::nullopt;
  }
  const std::string_view extension = name.substr(dot + 1);
  if (extension != "mov" && extension != "mp4") return std::nullopt;

  // Positions found in the lower-case copy are used on the original name, which works because
  // ASCII lower-casing keeps the length.
  const std::string_view digits = std::string_view(fileName).substr(digitsStart, digitCount);
  const auto startMs = parseDecimalInteger(digits);
  if (!startMs || *startMs < kEarliestStartMs || *startMs >= kEndOfRangeMs) return std::nullopt;

  PhoneCameraClipName parsed;
  parsed.source = source;
  // The copy suffix is dropped here, so "phoneRear-1700000000000 (1).MOV" and
  // "phonerear-1700000000000.mov" get the same canonical name.
  parsed.canonicalFileName = std::string(wireNameOf(source)) + "-" + std::string(digits) + "." + std::string(extension);
  parsed.startedAt = DateTime::fromEpochMilliseconds(*startMs, true);
  return parsed;
}

bool PhoneCameraClipName::startedWithSession(const DateTime& sessionStart) const {
  const std::int64_t micros = startedAt.microsecondsSince(sessionStart.toUtc());
  return micros >= -5'000'000 && micros <= 30'000'000;
}

std::int64_t PhoneCameraClipName::requestedStartMsFor(const DateTime& sessionStart) const {
  const std::int64_t ms = startedAt.microsecondsSince(sessionStart.toUtc()) / 1'000;
  return ms < 0 ? 0 : ms;
}

std::optional<PhoneCameraClipName> phoneCameraClipOfSession(std::string_view fileName, const DateTime& sessionStart) {
  auto parsed = PhoneCameraClipName::tryParse(fileName);
  if (!parsed || !parsed->startedWithSession(sessionStart)) return std::nullopt;
  return parsed;
}

}  // namespace quorvane::session_video
