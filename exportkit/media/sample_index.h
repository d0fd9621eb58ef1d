#pragma once

#include <memory>
#include <optional>

#include "exportkit/media/ffmpeg_objects.h"
#include "exportkit/media/media_asset.h"

namespace quorvane::exportkit {

// One sample of a track on its own timeline.
struct SampleTiming {
  MediaTime start;
  MediaTime duration;
};

// Where a video track's samples fall, read from packet timing alone: each question is one packet scan from
// the key frame at or before the time (a backward seek), nothing decoded.
class SampleIndex {
 public:
  // None when the file or the track cannot be read.
  static std::unique_ptr<SampleIndex> open(const MediaAsset& asset, const AssetTrack& track);

  // The sample shown at or before the time (the first sample for a time before it); none when the scan
  // finds no packet within its bound.
  std::optional<SampleTiming> sampleAtOrBefore(MediaTime time);

 private:
  FormatInput format_;
  int stream_ = -1;
};

}  // namespace quorvane::exportkit
