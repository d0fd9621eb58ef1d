#pragma once

#include "exportkit/jobs/track_video_export_folder_delivery.h"
#include "exportkit/render/track_video_chunked_renderer.h"

namespace quorvane::exportkit {

// Renders a job's request in one pass, as one chunk that covers it all: a job paused or stopped midway
// starts again from the beginning. Pause and cancel stop the pass at once.
class SinglePassTrackVideoChunkedRenderer final : public TrackVideoChunkedRenderer {
 public:
  explicit SinglePassTrackVideoChunkedRenderer(TrackVideoExportFolderDelivery delivery) : delivery_(std::move(delivery)) {}

  channels::ChannelMap renderChunked(const channels::ChannelMap& arguments, std::int64_t chunkDurationMs,
                                     const TrackVideoChunkedRenderCallbacks& callbacks) override;
  // Copies the file into the delivery folder.
  channels::ChannelMap saveToPhotos(const channels::ChannelMap& result) override { return delivery_.deliver(result); }

 private:
  TrackVideoExportFolderDelivery delivery_;
};

}  // namespace quorvane::exportkit
