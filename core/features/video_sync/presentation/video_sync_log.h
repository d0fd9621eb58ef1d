#pragma once

#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

// The log scope of the video sync controllers, the camera-timer rules and the camera clock notice.
inline const AppLogger& syncLog() { return AppLog::of("video_sync"); }

}  // namespace quorvane::video_sync
