#pragma once

#include "core/features/session_video/domain/camera_clock_brand.h"
#include "core/features/session_video/domain/session_video_clock_error.h"

namespace quorvane::session_video {

// A camera whose clock was found off when its footage was matched, told to the member once.
struct CameraClockNotice {
  CameraClockBrand brand = CameraClockBrand::other;
  SessionVideoClockError clockError;

  bool operator==(const CameraClockNotice&) const = default;
};

}  // namespace quorvane::session_video
