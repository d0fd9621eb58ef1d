#pragma once

#include <cstdint>
#include <string>

#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {

// The session's video alignment as the audio placement reads it: the telemetry offset of a clip and the anchor
// start of a camera source. The overlay timeline provides it; neither question ever fails.
class SessionVideoAlignment {
 public:
  virtual ~SessionVideoAlignment() = default;
  // The clip's telemetry offset in ms.
  virtual std::int64_t clipOffsetMs(const SessionVideoSegment& segment) const = 0;
  // The earliest session start recorded for the source key under the alignment, or `fallbackMs`.
  virtual std::int64_t anchorStartMsOf(const std::string& sourceKey, std::int64_t fallbackMs) const = 0;
};

}  // namespace quorvane::session_video
