#pragma once

#include <QCoro/QCoroTask>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_audio/domain/session_audio_decoder.h"
#include "core/features/video_sync/data/wav_file_info.h"

namespace quorvane::video_sync {

// How loud a recording is over time: one mean-square level in dB full scale per bin; -100 is the floor and
// marks bins without sound.
struct RecordingLoudnessEnvelope {
  std::uint16_t binMs = 100;
  std::vector<float> levelsDb{};

  // The ".lsenv" form: "LSEV", version 1, binMs, count, then the levels, all little-endian.
  std::vector<std::uint8_t> encode() const;
  // None unless the bytes are exactly one version-1 envelope with a non-zero bin width.
  static std::optional<RecordingLoudnessEnvelope> decode(std::span<const std::uint8_t> bytes);

  bool operator==(const RecordingLoudnessEnvelope&) const = default;
};

// Built envelopes in memory (the four last read or written) and on disk as "<safe key>.lsenv" in one folder.
// Used from the main loop only; the caller keeps one build per key.
class RecordingEnvelopeStore {
 public:
  static constexpr std::size_t kMemoryEntries = 4;

  explicit RecordingEnvelopeStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  const std::filesystem::path& directory() const { return directory_; }
  // The envelope of a key, or none when it was never stored or its file does not decode.
  std::optional<RecordingLoudnessEnvelope> read(const std::string& key);
  // Keeps the envelope in memory and writes it through a ".partial" file renamed into place; a failed disk
  // write is logged and leaves the memory copy.
  void write(const std::string& key, const RecordingLoudnessEnvelope& envelope);

  // Every character outside [A-Za-z0-9_.-] as "_".
  static std::string safeKey(const std::string& key);

 private:
  void remember(const std::string& key, const RecordingLoudnessEnvelope& envelope);
  std::filesystem::path fileFor(const std::string& key) const;

  std::filesystem::path directory_;
  std::list<std::pair<std::string, RecordingLoudnessEnvelope>> memory_{};
};

// A level in dB of a mean-square power, floored at -100.
float powerToDb(double power);

// The levels of a decodable WAV read straight from its samples, one per 100 ms. `progress` gets fractions in
// steps of at least 0.01; a set `cancel` flag, checked per block, gives none. Throws on a read failure.
std::optional<std::vector<float>> wavEnvelopeLevels(const std::filesystem::path& path, const WavFileInfo& info,
                                                    const std::atomic<bool>& cancel,
                                                    const std::function<void(double)>& progress = {});

// The envelope of stream `streamIndex` of a recording: read from the WAV file itself on a worker when it is a
// decodable WAV (stream 0), else through the host decoder in 10 s windows at 8 kHz. None when cancelled, when
// nothing could be read, or for a duration outside 0 < d ≤ 48 h. A failed window stays at the silence level;
// three failed in a row end the reading there, and the rest stays silent too. `heardAny` (when given) is set false when the
// decoder path gave an envelope without a single window decoded: silent throughout, and not worth caching.
QCoro::Task<std::optional<RecordingLoudnessEnvelope>> buildRecordingLoudnessEnvelope(
    session_audio::SessionAudioDecoder& decoder, std::int64_t durationUs, std::function<bool()> isCancelled,
    std::function<void(double)> progress, std::string path, std::int64_t streamIndex, bool* heardAny = nullptr);

// The stored envelope of `key`, else a new one built as above and stored, unless it heard nothing.
QCoro::Task<std::optional<RecordingLoudnessEnvelope>> cachedRecordingLoudnessEnvelope(
    RecordingEnvelopeStore& store, std::string key, session_audio::SessionAudioDecoder& decoder,
    std::int64_t durationUs, std::function<bool()> isCancelled, std::function<void(double)> progress, std::string path,
    std::int64_t streamIndex);

}  // namespace quorvane::video_sync
