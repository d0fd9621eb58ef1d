#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/session_video/domain/camera_source_id.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// The name of a clip that this application's phone cameras record: "phoneRear-1700000000000.mov", the
// camera, "-", the start in milliseconds since the epoch (12 to 14 digits), and ".mov" or ".mp4". A copy
// of the file may carry a suffix without a dot before the extension (" (1)", "_2", "-copy").
struct PhoneCameraClipName {
  session_video::CameraSourceId source = session_video::CameraSourceId::phoneRear;  // phoneRear or phoneFront
  std::string canonicalFileName{};  // wire name, "-", the digits as written, ".", lower-case extension
  DateTime startedAt{};             // UTC

  // The whole name, in any letter case; none for any other name or for a start outside
  // 2020-01-01 ≤ start < 2100-01-01 UTC.
  static std::optional<PhoneCameraClipName> tryParse(std::string_view fileName);

  // The clip started from 5 s before to 30 s after the session's start (both included).
  bool startedWithSession(const DateTime& sessionStart) const;
  // Milliseconds from the session's start to the clip's, truncated towards zero; 0 when the clip started first.
  std::int64_t requestedStartMsFor(const DateTime& sessionStart) const;

  bool operator==(const PhoneCameraClipName&) const = default;
};

// The parsed name when it is a phone clip that started with the session; none otherwise.
std::optional<PhoneCameraClipName> phoneCameraClipOfSession(std::string_view fileName, const DateTime& sessionStart);

}  // namespace quorvane::session_video
