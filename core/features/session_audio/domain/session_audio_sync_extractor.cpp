/*
 * Fills a mono buffer, sized up front and initially silent, from stereo pieces decoded one after
 * another. Each piece is written at a position computed from its time offset, so a short piece
 * leaves silence and does not shift later sound.
 */
#include "core/features/session_audio/domain/session_audio_sync_extractor.h"

#include <algorithm>

namespace quorvane::session_audio {

namespace {
constexpr std::int64_t kPieceMs = 1000;
}

QCoro::Task<std::optional<VideoAudioWindow>> SessionAudioSyncExtractor::extract(AsyncContext /*context*/, std::string path,
                                                                                std::int64_t startMs,
                                                                                std::int64_t durationMs,
                                                                                std::int64_t sampleRate) {
  // Rounds up to whole frames: 3 ms at 11,025 per second is 33.075, so 34. A negative duration
  // gives an empty window.
  const std::int64_t total = std::max<std::int64_t>(0, (durationMs * sampleRate + 999) / 1000);
  VideoAudioWindow window{std::vector<float>(std::size_t(total), 0.0f), sampleRate, startMs};
  for (std::int64_t offset = 0; offset < durationMs; offset += kPieceMs) {
    // Cancelling discards the pieces already decoded.
    if (isCancelled_ && isCancelled_()) co_return std::nullopt;
    const std::int64_t pieceMs = std::min(std::max<std::int64_t>(durationMs - offset, 1), kPieceMs);
    auto decoding = decoder_->decode(AudioDecodeRequest{.path = path,
                                                        .streamIndex = streamIndex_,
                                                        .startUs = (startMs + offset) * 1000,
                                                        .durationUs = pieceMs * 1000,
                                                        .sampleRate = sampleRate});
    const AudioPcmWindow piece = co_await std::move(decoding);
    const std::int64_t first = sampleRate * offset / 1000;
    const auto frames = std::int64_t(piece.samples.size() / 2);
    // The second bound keeps a piece with surplus frames from writing past the buffer.
    for (std::int64_t i = 0; i < frames && first + i < total; ++i) {
      window.samples[std::size_t(first + i)] = (piece.samples[2 * i] + piece.samples[2 * i + 1]) / 2.0f;
    }
  }
  co_return window;
}

}  // namespace quorvane::session_audio
