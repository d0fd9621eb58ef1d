#pragma once

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

// The chase map's log scope, shared by its tile cache, layers and frame pre-renderer.
inline const AppLogger& chaseMapLog() { return AppLog::of("desktop.chase_map"); }

}  // namespace quorvane::desktop
