#pragma once

#include "core/platform/logging/app_log.h"

namespace quorvane::session_audio {

// The logger of every session-audio store, the renderer and the runtime.
inline const AppLogger& sessionAudioLog() { return AppLog::of("session_audio"); }

}  // namespace quorvane::session_audio
