#pragma once

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

// Export wiring, preflight, queueing, destinations and delivery.
inline const AppLogger& videoExportLog() { return AppLog::of("desktop.video_export"); }

}  // namespace quorvane::desktop
