#pragma once

#include <string_view>

namespace quorvane::session_audio {

// How a session's audio plays: `legacy` while no session audio binding has published anything.
enum class SessionAudioPlaybackStatus { legacy, preparing, ready, limited, incomplete, failed };

}  // namespace quorvane::session_audio
