#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace quorvane::exportkit {

// The failure kinds of the session-audio PCM service.
enum class AudioError {
  invalidArguments,  // a decode argument out of range (or, at the channel, missing or mistyped)
  missingStream,     // the stream index is not below the number of the file's audio streams
  decode,            // the media could not be read or written as asked
};

class SessionAudioPcmError : public std::runtime_error {
 public:
  SessionAudioPcmError(AudioError kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  AudioError kind() const { return kind_; }

 private:
  AudioError kind_;
};

// One usable audio stream of a file, as the probe lists it.
struct AudioTrackEntry {
  std::int64_t index = 0;       // position among all the file's audio streams, from 0
  std::int64_t durationUs = 0;  // end of the stream's time range (start + duration), truncated
  std::int64_t channels = 0;    // 1 or 2
  std::int64_t sampleRate = 0;  // hertz, truncated
  bool operator==(const AudioTrackEntry&) const = default;
};

struct SessionAudioDecodeRequest {
  std::filesystem::path path;
  std::int64_t streamIndex = 0;
  std::int64_t startUs = 0;
  std::int64_t durationUs = 0;
  std::int64_t sampleRate = 0;
};

// The application's session-audio file operations on FFmpeg: list a file's audio streams, decode a short window
// of one to interleaved stereo float PCM, and encode a rendered mix as AAC in an M4A file. Calls share nothing
// but a few cached demuxers and may run on any number of threads at once.
class SessionAudioPcm {
 public:
  static constexpr std::int64_t kMaxWindowUs = 10'000'000;
  static constexpr std::int64_t kMinSampleRate = 8'000;
  static constexpr std::int64_t kMaxSampleRate = 48'000;
  static constexpr std::int64_t kEncodedSampleRate = 48'000;
  static constexpr std::int64_t kEncodedBitRate = 192'000;

  // The file's audio streams with 1 or 2 channels, a known positive rate and a finite end, in container order;
  // streams left out keep their positions. An empty list for a file without such streams.
  static std::vector<AudioTrackEntry> probe(const std::filesystem::path& path);

  // Exactly 2 × ceil(durationUs × sampleRate / 1e6) floats: stereo frames from startUs on, 0.0 where the stream
  // has nothing. Arguments are checked before the file is touched.
  static std::vector<float> decode(const SessionAudioDecodeRequest& request);

  // Encodes the file at `source` to AAC (48 kHz stereo) in an M4A container at `output`, written under a
  // temporary name and renamed; a failed encode leaves no file of its own behind.
  static void encode(const std::filesystem::path& source, const std::filesystem::path& output);

  // Throws invalidArguments unless the request is in range.
  static void checkDecodeArguments(const SessionAudioDecodeRequest& request);
};

}  // namespace quorvane::exportkit
