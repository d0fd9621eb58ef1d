#pragma once

#include <QCoro/QCoroTask>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/features/session_audio/domain/audio_render_interval.h"
#include "core/features/session_audio/domain/session_audio_decoder.h"

namespace quorvane::session_audio {

// Mixes a list of intervals into one 48 kHz 16-bit stereo WAV file: every enabled source is decoded through the
// decoder for the stretch it is heard, gets its gain, channel mix and rumble cut, and is summed and clipped.
// Memory stays at one 8 s chunk whatever the mix's length. Keeps no state between renders.
class SessionAudioRenderer {
 public:
  static constexpr std::int64_t kSampleRate = 48'000;
  static constexpr std::int64_t kChunkFrames = 384'000;  // 8 s
  static constexpr std::uint64_t kMaxDataBytes = 4'294'967'259ull;  // the RIFF size must still fit in 32 bits

  explicit SessionAudioRenderer(SessionAudioDecoder::Ptr decoder) : decoder_(std::move(decoder)) {}

  // Writes the mix to `output` (through a partial file renamed into place, replacing what was there) and answers
  // it. Refuses an empty mix, an interval under 1 µs or a mix too long for a WAV file with
  // SessionAudioException(invalidFile) before touching any file. `isCancelled` is asked between chunks and once
  // more before the rename: a cancelled render fails with SessionAudioException(cancelled). On any failure after
  // the partial file was opened it is removed and the output path is left as it was.
  QCoro::Task<std::filesystem::path> render(std::vector<AudioRenderInterval> intervals,
                                            std::function<bool()> isCancelled, std::filesystem::path output);

  // The 44-byte canonical header of a 48 kHz 16-bit stereo PCM file with `dataBytes` of samples.
  static std::array<std::uint8_t, 44> header(std::uint32_t dataBytes);

 private:
  SessionAudioDecoder::Ptr decoder_;
};

}  // namespace quorvane::session_audio
