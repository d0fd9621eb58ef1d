#pragma once

// A libmpv player that decodes without a window or a sound card: no video output, PCM sound into /dev/null
// (the null audio output reports a paused start as an error).

#include <memory>

#include "desktop/features/video/mpv_player.h"

namespace quorvane::testing {

inline std::unique_ptr<desktop::MpvPlayer> headlessMpvPlayer() {
  desktop::MpvPlayerOptions options;
  options.videoOutput = "null";
  options.audioOutput = "pcm";
  options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
  return std::make_unique<desktop::MpvPlayer>(options);
}

}  // namespace quorvane::testing
