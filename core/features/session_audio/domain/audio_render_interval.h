#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/features/session_audio/domain/session_audio_track.h"

namespace quorvane::session_audio {

// A track bound to the file it plays from; whoever makes one has checked that the file exists.
struct ResolvedAudioSource {
  SessionAudioTrack track;
  std::string path;
};

// One stretch of a mix: from `startUs` on the time line the tracks' mappings read from, `durationUs` long in
// the mix, with the sources heard in it (none: silence). Intervals follow each other in the mix in list order.
struct AudioRenderInterval {
  std::int64_t startUs = 0;
  std::int64_t durationUs = 0;
  std::vector<ResolvedAudioSource> sources;
};

}  // namespace quorvane::session_audio
