#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/features/session_audio/domain/session_audio_decoder.h"
#include "core/platform/channels/method_channel.h"

namespace quorvane::session_audio {

// The session-audio decoder over the host's quorvane/video_audio channel. It keeps nothing but the channel;
// requests may overlap and are answered as the host finishes them. Host errors reach the caller as
// channels::MethodChannelError with the host's code ("audio-invalid", "audio-decode-failed",
// "video-audio-unavailable"); answers of the wrong shape are SessionAudioExceptions.
class MethodChannelSessionAudioDecoder final : public SessionAudioDecoder {
 public:
  static constexpr const char* kChannelName = "quorvane/video_audio";

  explicit MethodChannelSessionAudioDecoder(channels::BinaryMessenger& messenger) : channel_(messenger, kChannelName) {}

  QCoro::Task<std::vector<AudioStreamInfo>> probe(std::string path) override;
  QCoro::Task<AudioPcmWindow> decode(AudioDecodeRequest request) override;
  QCoro::Task<void> encodeMix(std::string outputPath, std::string wavPath) override;

 private:
  channels::MethodChannel channel_;
};

// Bytes read as little-endian 32-bit floats, length / 4 of them (a trailing part of a float is ignored).
std::vector<float> decodeLittleEndianFloat32(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::session_audio
