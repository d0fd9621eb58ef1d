#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::session_audio {

// One audio stream of a media file.
struct AudioStreamInfo {
  std::int64_t index = 0;       // the stream's position among the file's audio streams; a list may skip numbers
  std::int64_t durationUs = 0;  // length of the stream
  std::int64_t channels = 0;    // 1 or 2 on this host, which leaves other streams out
  bool operator==(const AudioStreamInfo&) const = default;
};

// Decoded samples of one window: interleaved stereo frames (left, right, …), an even count.
struct AudioPcmWindow {
  std::vector<float> samples;
  std::int64_t startUs = 0;     // as requested
  std::int64_t sampleRate = 0;  // frames per second, as requested
};

// What to decode: `durationUs` of stream `streamIndex` from `startUs`, at `sampleRate` frames per second. Every
// field is required; callers name them with designated initialisers.
struct AudioDecodeRequest {
  std::string path;
  std::int64_t streamIndex = 0;
  std::int64_t startUs = 0;
  std::int64_t durationUs = 0;
  std::int64_t sampleRate = 0;
};

// The one way session audio reads and writes audio files: the host lists a file's audio streams, decodes short
// windows of one, and encodes a rendered mix. Import, the mix renderer, the sync extractor and the level meters
// all go through it; the start-up sequence creates the one instance.
class SessionAudioDecoder {
 public:
  using Ptr = std::shared_ptr<SessionAudioDecoder>;
  virtual ~SessionAudioDecoder() = default;

  // The file's usable audio streams in stream order; empty when it has none.
  virtual QCoro::Task<std::vector<AudioStreamInfo>> probe(std::string path) = 0;
  // Exactly ceil(sampleRate × durationUs / 1e6) stereo frames, silent where the stream has no sound.
  virtual QCoro::Task<AudioPcmWindow> decode(AudioDecodeRequest request) = 0;
  // Encodes the rendered 16-bit stereo WAV at wavPath to AAC in an M4A file at outputPath.
  virtual QCoro::Task<void> encodeMix(std::string outputPath, std::string wavPath) = 0;
};

}  // namespace quorvane::session_audio
