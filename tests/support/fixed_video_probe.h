#pragma once

#include <string>

#include "core/features/session_video/data/video_metadata_probe.h"

namespace quorvane::testing {

// Answers every file as one minute of 1920 × 1080 video, whatever it holds.
class FixedVideoProbe final : public session_video::VideoMetadataProbe {
 public:
  session_video::VideoFileMetadata probe(const std::string&) const override {
    session_video::VideoFileMetadata metadata;
    metadata.durationUs = 60'000'000;
    metadata.media.displayWidth = 1920;
    metadata.media.displayHeight = 1080;
    return metadata;
  }
};

}  // namespace quorvane::testing
