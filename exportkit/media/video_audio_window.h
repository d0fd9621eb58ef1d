#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::exportkit {

// A mono window of a video's first audio stream, for automatic sync.
struct VideoAudioWindow {
  std::vector<float> samples;   // mono, at sampleRate, in time order; no padding
  std::int64_t sampleRate = 0;  // as requested
  std::int64_t startMs = 0;     // where the samples begin (at least 0)
};

// The window decode failed after the file's audio stream was found; the text says how.
class VideoAudioExtractError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most samples one extraction may gather (20 minutes at 48 kHz, 230 MB of floats); a longer request is
// refused before any memory is reserved.
inline constexpr std::int64_t kMaxExtractWindowSamples = 48'000LL * 1'200;

// The highest rate an extraction is asked for; beyond it a request is refused as absurd.
inline constexpr std::int64_t kMaxExtractSampleRate = 768'000;

// Whether a window of this length and rate stays within both bounds above.
bool extractWindowBounded(std::int64_t durationMs, std::int64_t sampleRate);

// durationMs × sampleRate / 1000, the samples a window holds; saturates instead of overflowing.
std::int64_t extractWindowSamples(std::int64_t durationMs, std::int64_t sampleRate);

// Where a window's samples begin: its first sample's time in milliseconds, truncated toward zero, at least 0.
std::int64_t extractStartMs(std::int64_t firstSampleUs);

// Decodes [max(0, startMs), that + durationMs) of the file's first audio stream, mixed to mono and resampled to
// sampleRate (durationMs ≥ 1, sampleRate ≥ 1). Nothing when the file cannot be opened, has no audio stream, or
// the window holds no sample; VideoAudioExtractError when decoding fails.
std::optional<VideoAudioWindow> extractVideoAudioWindow(const std::filesystem::path& path, std::int64_t startMs,
                                                        std::int64_t durationMs, std::int64_t sampleRate);

}  // namespace quorvane::exportkit
