#pragma once

#include <optional>
#include <vector>

#include "core/features/video_sync/data/video_audio_extractor.h"
#include "core/platform/channels/method_channel.h"

namespace quorvane::video_sync {

// Clip audio decoded by the host: "extractAudioWindow" on quorvane/video_audio. The host's coded errors and a
// missing handler are logged (scope "audio_slate") and answer none, as does a reply without usable samples;
// any other failure reaches the caller. Keeps nothing but the channel.
class MethodChannelVideoAudioExtractor final : public VideoAudioExtractor {
 public:
  static constexpr const char* kChannelName = "quorvane/video_audio";

  explicit MethodChannelVideoAudioExtractor(channels::BinaryMessenger& messenger) : channel_(messenger, kChannelName) {}

  QCoro::Task<std::optional<VideoAudioWindow>> extract(AsyncContext context, std::string path, std::int64_t startMs,
                                                       std::int64_t durationMs, std::int64_t targetSampleRate) override;

  // A reply's samples: its "samples" float array, else its "samplesF32LE" bytes read as little-endian floats when
  // their length is a multiple of 4; else none.
  static std::optional<std::vector<float>> samplesOf(const channels::ChannelMap& reply);

 private:
  channels::MethodChannel channel_;
};

}  // namespace quorvane::video_sync
