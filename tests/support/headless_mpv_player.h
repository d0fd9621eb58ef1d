#pragma once

// libmpv players for tests on machines without a sound card (the null audio output reports a paused start
// as an error, so sound goes as PCM into /dev/null).

// A libmpv player that decodes without a window or a sound card: no video output.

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

// A libmpv player that draws its picture where a surface renders it, with PCM sound into /dev/null: a stage
// on a machine without a sound device.
inline std::unique_ptr<desktop::MpvPlayer> silentMpvPlayer() {
  desktop::MpvPlayerOptions options;
  options.audioOutput = "pcm";
  options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
  return std::make_unique<desktop::MpvPlayer>(options);
}

}  // namespace quorvane::testing
