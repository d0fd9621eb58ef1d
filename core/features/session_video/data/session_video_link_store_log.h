#pragma once

#include "core/platform/logging/app_log.h"

namespace quorvane::session_video {

// The logger of everything that reads, repairs and writes a session's video links.
inline const AppLogger& sessionVideoLinkStoreLog() { return AppLog::of("session_video_link_store"); }

}  // namespace quorvane::session_video
