#pragma once

#include <cstdint>
#include <functional>

#include "core/platform/channels/channel_value.h"
#include "exportkit/jobs/track_video_export_stop_signals.h"

namespace quorvane::exportkit {

// What a chunked render tells its job while it runs. Every callback may be called from any thread and
// must never wait for the job manager.
struct TrackVideoChunkedRenderCallbacks {
  std::function<void(channels::ChannelMap progress)> progress;
  std::function<bool()> isCancelled;
  std::function<bool()> isPauseRequested;
  CancellationFlagPtr cancellationFlag;
  // A chunk render starts with its own flag.
  std::function<void(CancellationFlagPtr chunkFlag)> onChunkActivated;
  std::function<void(int completedChunkCount, int chunkCount)> onChunkFinalized;
};

// The render the export job manager drives: a request in chunks that survive a restart, joined with the
// audio into the output, and the delivery of a finished file to the "photos" destination. Both are
// synchronous (the manager calls them on its worker) and throw TrackVideoExportFailure or another error.
class TrackVideoChunkedRenderer {
 public:
  virtual ~TrackVideoChunkedRenderer() = default;

  // Answers the result map {path, fileName, mimeType, fileSizeBytes, savedToPhotos}.
  virtual channels::ChannelMap renderChunked(const channels::ChannelMap& arguments, std::int64_t chunkDurationMs,
                                             const TrackVideoChunkedRenderCallbacks& callbacks) = 0;
  // Delivers a finished render's result to the "photos" destination and answers the delivered result.
  virtual channels::ChannelMap saveToPhotos(const channels::ChannelMap& result) = 0;
};

}  // namespace quorvane::exportkit
