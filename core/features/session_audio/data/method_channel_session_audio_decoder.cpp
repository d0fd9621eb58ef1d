#include "core/features/session_audio/data/method_channel_session_audio_decoder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/channels/method_channel_error.h"

namespace quorvane::session_audio {

namespace {

using channels::ChannelMap;
using channels::ChannelValue;

// A probe entry's number, integer or floating point, truncated; anything else fails the whole probe.
std::int64_t probeNumber(const ChannelMap& entry, const char* key) {
  const ChannelValue* value = entry.find(key);
  if (value != nullptr && value->is<std::int64_t>()) return value->as<std::int64_t>();
  if (value != nullptr && value->is<double>()) return static_cast<std::int64_t>(value->as<double>());
  throw std::invalid_argument(std::string("probeSessionAudio: \"") + key + "\" is not a number");
}

// The stereo frames a window of the request holds at most: its length at its rate, rounded up, as the host
// sizes the windows it fills.
std::int64_t askedFrames(const AudioDecodeRequest& request) {
  if (request.durationUs <= 0 || request.sampleRate <= 0) return 0;
  const __int128 product = static_cast<__int128>(request.durationUs) * request.sampleRate;
  const __int128 frames = (product + 999'999) / 1'000'000;
  return frames > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(frames);
}

}  // namespace

std::vector<float> decodeLittleEndianFloat32(std::span<const std::uint8_t> bytes) {
  std::vector<float> samples(bytes.size() / 4);
  if constexpr (std::endian::native == std::endian::little) {
    // An empty span may have no data pointer at all, which memcpy must never be given.
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::uint32_t bits = std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 |
                                 std::uint32_t(bytes[4 * i + 2]) << 16 | std::uint32_t(bytes[4 * i + 3]) << 24;
      samples[i] = std::bit_cast<float>(bits);
    }
  }
  return samples;
}

QCoro::Task<std::vector<AudioStreamInfo>> MethodChannelSessionAudioDecoder::probe(std::string path) {
  // Calls are bound to a local before they are awaited (docs/async.md: braced temporaries in a co_await).
  auto calling = channel_.call("probeSessionAudio", ChannelMap{{"path", std::move(path)}});
  const ChannelValue answer = channels::replyValueOrThrow(co_await std::move(calling));
  if (answer.isNull()) throw SessionAudioException(SessionAudioFailure::unsupported);
  const channels::ChannelList* entries = answer.asList();
  if (entries == nullptr) throw std::invalid_argument("probeSessionAudio: the answer is not a list");
  std::vector<AudioStreamInfo> streams;
  streams.reserve(entries->size());
  for (const ChannelValue& element : *entries) {
    const ChannelMap* entry = element.asMap();
    if (entry == nullptr) throw std::invalid_argument("probeSessionAudio: an entry is not a map");
    AudioStreamInfo stream{probeNumber(*entry, "index"), probeNumber(*entry, "durationUs"),
                           probeNumber(*entry, "channels")};
    probeNumber(*entry, "sampleRate");  // checked, not kept
    streams.push_back(stream);
  }
  co_return streams;
}

QCoro::Task<AudioPcmWindow> MethodChannelSessionAudioDecoder::decode(AudioDecodeRequest request) {
  auto calling = channel_.call("decodeSessionAudio", ChannelMap{{"path", request.path},
                                                               {"streamIndex", request.streamIndex},
                                                               {"startUs", request.startUs},
                                                               {"durationUs", request.durationUs},
                                                               {"sampleRate", request.sampleRate}});
  const ChannelValue answer = channels::replyValueOrThrow(co_await std::move(calling));
  AudioPcmWindow window{{}, request.startUs, request.sampleRate};
  // Only whole stereo frames, and never more of them than the window asked for: a longer answer is not this
  // window's audio, and would misplace everything read after it.
  const auto maxSamples = static_cast<std::uint64_t>(askedFrames(request)) * 2;
  if (answer.is<std::vector<float>>() && answer.as<std::vector<float>>().size() % 2 == 0 &&
      answer.as<std::vector<float>>().size() <= maxSamples) {
    window.samples = answer.as<std::vector<float>>();
  } else if (answer.is<channels::ChannelBytes>() && answer.as<channels::ChannelBytes>().size() % 8 == 0 &&
             answer.as<channels::ChannelBytes>().size() / 4 <= maxSamples) {
    // 4-byte little-endian floats.
    window.samples = decodeLittleEndianFloat32(answer.as<channels::ChannelBytes>());
  } else {
    throw SessionAudioException(SessionAudioFailure::invalidFile);
  }
  co_return window;
}

QCoro::Task<void> MethodChannelSessionAudioDecoder::encodeMix(std::string outputPath, std::string wavPath) {
  auto calling =
      channel_.call("encodeSessionAudio", ChannelMap{{"path", std::move(wavPath)}, {"outputPath", std::move(outputPath)}});
  channels::replyValueOrThrow(co_await std::move(calling));
}

}  // namespace quorvane::session_audio
