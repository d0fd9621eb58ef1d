#pragma once

#include <string>

#include "core/features/session_video/domain/camera_clock_brand.h"
#include "core/features/session_video/domain/session_video_clock_error.h"

namespace quorvane::session_video {

// A camera whose clock was found off when its footage was matched, told to the member once: the brand, the
// clip group that showed the error, the error and the start of the session (UTC).
struct CameraClockNotice {
  CameraClockBrand brand = CameraClockBrand::other;
  SessionVideoClockError clockError;
  std::string groupId{};
  DateTime sessionStartedAt{};

  bool operator==(const CameraClockNotice&) const = default;
};

}  // namespace quorvane::session_video
