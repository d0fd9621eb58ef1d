#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/video_sync/data/clip_audio_reuse.h"
#include "core/features/video_sync/data/video_audio_extractor.h"

namespace quorvane::video_sync {

// The clip audio extractor of the automatic sync searches. While a clip audio reuse scope is open for a clip,
// the clip's audio is decoded once per stretch at 16 kHz into the scope's store and every request for the
// clip (16, 8, 4, 2 or 1 kHz) is served from there, low-pass filtered and decimated; other rates, requests
// outside a scope and requests beyond the store's budget go to the inner extractor as they are.
class ReusingVideoAudioExtractor final : public VideoAudioExtractor {
 public:
  static constexpr std::int64_t kStoreSampleRate = 16'000;
  static constexpr std::chrono::seconds kDefaultBudget{1'800};

  explicit ReusingVideoAudioExtractor(VideoAudioExtractor::Ptr inner, std::chrono::seconds budget = kDefaultBudget);

  QCoro::Task<std::optional<VideoAudioWindow>> extract(AsyncContext context, std::string path, std::int64_t startMs,
                                                       std::int64_t durationMs, std::int64_t targetSampleRate) override;

  const VideoAudioExtractor::Ptr& inner() const { return inner_; }

 private:
  VideoAudioExtractor::Ptr inner_;
  std::int64_t maxHeldSamples_;
};

// The windowed-sinc (Blackman) low-pass of the decimation by `factor`: 16 × factor + 1 taps, cutoff 0.45 ÷ factor
// of the input rate, summing to 1.
std::vector<double> decimationTaps(int factor);

// Every factor-th sample of the low-passed input (length ÷ factor of them); indices outside the input read its
// first or last sample. A factor of 1 or less gives the input back.
std::vector<float> decimateAudio(int factor, std::vector<float> samples);

}  // namespace quorvane::video_sync
