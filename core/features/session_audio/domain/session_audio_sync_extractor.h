#pragma once

#include <functional>

#include "core/features/session_audio/domain/session_audio_decoder.h"
#include "core/features/video_sync/data/video_audio_extractor.h"

namespace quorvane::session_audio {

// Lets the automatic sync detectors read a session audio file: the stream is decoded in pieces of at most one
// second, each folded to mono (the mean of left and right), with `isCancelled` asked before every piece.
// Decoder failures reach the caller; cancellation answers none. The run's context is not needed here.
class SessionAudioSyncExtractor final : public video_sync::VideoAudioExtractor {
 public:
  SessionAudioSyncExtractor(SessionAudioDecoder::Ptr decoder, std::int64_t streamIndex,
                            std::function<bool()> isCancelled = {})
      : decoder_(std::move(decoder)), streamIndex_(streamIndex), isCancelled_(std::move(isCancelled)) {}

  QCoro::Task<std::optional<VideoAudioWindow>> extract(AsyncContext context, std::string path, std::int64_t startMs,
                                                       std::int64_t durationMs, std::int64_t sampleRate) override;

 private:
  SessionAudioDecoder::Ptr decoder_;
  std::int64_t streamIndex_;
  std::function<bool()> isCancelled_;
};

}  // namespace quorvane::session_audio
