#pragma once

#include <string>

#include "core/features/session_video/data/mp4_display_frame_probe.h"
#include "core/features/session_video/data/video_metadata_probe.h"

namespace quorvane::session_video {

// The application's video metadata probe: the movie box of an MP4 or MOV file read with the frame probe.
// Always gives a value; a file it cannot read gives empty facts.
class Mp4VideoMetadataProbe final : public VideoMetadataProbe {
 public:
  VideoFileMetadata probe(const std::string& path) const override;

 private:
  Mp4DisplayFrameProbe frames_;
};

}  // namespace quorvane::session_video
