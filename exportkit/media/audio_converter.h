#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "exportkit/media/ffmpeg_objects.h"

namespace quorvane::exportkit {

// A resampler from a decoded frame's layout, format and rate to `outChannels` channels of `outFormat` at
// `outRate`. Mono to stereo copies the one channel to both sides at full level; more channels than asked are
// mixed down by libswresample's standard matrix.
Resampler openResampler(const AVFrame& input, int outChannels, AVSampleFormat outFormat, int outRate);

// Decoded audio frames to interleaved 32-bit float samples at one rate and channel count. The resampler is set
// up from the first frame and again when a frame's layout, format or rate changes.
class InterleavedFloatConverter {
 public:
  InterleavedFloatConverter(int channels, int rate) : channels_(channels), rate_(rate) {}
  ~InterleavedFloatConverter();
  InterleavedFloatConverter(const InterleavedFloatConverter&) = delete;
  InterleavedFloatConverter& operator=(const InterleavedFloatConverter&) = delete;

  struct Chunk {
    std::span<const float> samples;  // interleaved; valid until the next call
    std::int64_t heldFrames = 0;     // output frames the resampler held back from earlier frames, now at the front
  };

  // The converted samples of this frame, which begin heldFrames output frames before the frame's own time.
  Chunk convert(const AVFrame& frame);
  // What the resampler still holds, after the last frame.
  std::span<const float> drain();

 private:
  bool sameInput(const AVFrame& frame) const;

  int channels_;
  int rate_;
  Resampler resampler_;
  AVChannelLayout inputLayout_{};
  int inputFormat_ = -1;
  int inputRate_ = 0;
  std::vector<float> buffer_;
};

}  // namespace quorvane::exportkit
