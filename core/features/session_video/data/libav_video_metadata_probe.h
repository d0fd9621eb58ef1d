#pragma once

#include "core/features/session_video/data/video_metadata_probe.h"

namespace quorvane::session_video {

// Reads an MP4 or MOV header with libavformat: only the local file protocol and the MP4 family of
// demuxers, a small probe size, no packets decoded. The display size takes the rotation of the stream's
// display matrix into account. Throws VideoProbeFailed when the container cannot be opened.
class LibavVideoMetadataProbe final : public Mp4VideoMetadataProbe {
 public:
  VideoFileMetadata probe(const std::string& path) const override;
};

}  // namespace quorvane::session_video
