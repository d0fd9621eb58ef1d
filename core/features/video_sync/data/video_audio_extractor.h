#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/features/session_audio/domain/video_audio_window.h"
#include "core/platform/async/async_context.h"

namespace quorvane::video_sync {

using session_audio::VideoAudioWindow;

// Reads a window of a clip's audio for the automatic sync searches: about `durationMs` from about `startMs` of
// the file at `path`, mono, at `targetSampleRate`; none when the clip yields no usable samples there. The
// context carries the run's open clip audio reuse scopes (ClipAudioReuse) to extractors that serve from them.
class VideoAudioExtractor {
 public:
  using Ptr = std::shared_ptr<VideoAudioExtractor>;
  virtual ~VideoAudioExtractor() = default;
  virtual QCoro::Task<std::optional<VideoAudioWindow>> extract(AsyncContext context, std::string path,
                                                               std::int64_t startMs, std::int64_t durationMs,
                                                               std::int64_t targetSampleRate) = 0;
};

}  // namespace quorvane::video_sync
