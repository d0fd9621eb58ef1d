#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_audio/domain/session_audio_decoder.h"

namespace quorvane::testing {

// A session-audio decoder over sounds held in memory: each path plays its interleaved stereo pattern over and
// over, at whatever rate is asked (the pattern's frames are taken as frames of that rate). Answers exactly
// ceil(rate × duration / 1e6) frames, as the host does, and keeps every request.
class FakeSessionAudioDecoder final : public session_audio::SessionAudioDecoder {
 public:
  void play(const std::string& path, std::vector<float> interleavedPattern) { sounds_[path] = std::move(interleavedPattern); }

  // One second of a sine at `hz` and `amplitude` on both channels, at 48 kHz.
  static std::vector<float> sine(double hz, float amplitude) {
    std::vector<float> pattern(96'000);
    for (std::size_t i = 0; i < 48'000; ++i) {
      const auto v = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / 48'000.0));
      pattern[2 * i] = v;
      pattern[2 * i + 1] = v;
    }
    return pattern;
  }

  // The streams `probe` lists for a path (none for a path not given).
  void giveStreams(const std::string& path, std::vector<session_audio::AudioStreamInfo> list) { streams_[path] = std::move(list); }

  QCoro::Task<std::vector<session_audio::AudioStreamInfo>> probe(std::string path) override {
    probed.push_back(path);
    const auto found = streams_.find(path);
    co_return found == streams_.end() ? std::vector<session_audio::AudioStreamInfo>{} : found->second;
  }

  QCoro::Task<session_audio::AudioPcmWindow> decode(session_audio::AudioDecodeRequest request) override {
    requests.push_back(request);
    const std::int64_t frames = (request.sampleRate * request.durationUs + 999'999) / 1'000'000;
    session_audio::AudioPcmWindow window{std::vector<float>(std::size_t(2 * frames), 0.0f), request.startUs,
                                         answerRate.value_or(request.sampleRate)};
    const auto found = sounds_.find(request.path);
    if (found != sounds_.end() && !found->second.empty()) {
      const std::vector<float>& pattern = found->second;
      const auto patternFrames = std::int64_t(pattern.size() / 2);
      std::int64_t at = (request.startUs * request.sampleRate / 1'000'000) % patternFrames;
      for (std::int64_t i = 0; i < frames; ++i) {
        window.samples[2 * i] = pattern[2 * at];
        window.samples[2 * i + 1] = pattern[2 * at + 1];
        if (++at == patternFrames) at = 0;
      }
    }
    co_return window;
  }

  // Writes the WAV's bytes to the output as the "encoded" mix.
  QCoro::Task<void> encodeMix(std::string outputPath, std::string wavPath) override {
    encoded.push_back(outputPath);
    std::filesystem::copy_file(wavPath, outputPath, std::filesystem::copy_options::overwrite_existing);
    co_return;
  }

  std::vector<session_audio::AudioDecodeRequest> requests;
  std::vector<std::string> probed;
  std::vector<std::string> encoded;
  std::optional<std::int64_t> answerRate;  // reports this rate instead of the one asked for

 private:
  std::map<std::string, std::vector<float>> sounds_;
  std::map<std::string, std::vector<session_audio::AudioStreamInfo>> streams_;
};

}  // namespace quorvane::testing
