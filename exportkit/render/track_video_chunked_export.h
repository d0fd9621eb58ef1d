#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/platform/channels/channel_value.h"
#include "exportkit/models/track_video_export_request.h"
#include "exportkit/render/track_video_chunked_renderer.h"
#include "exportkit/render/track_video_export_renderer.h"
#include "exportkit/render/track_video_single_pass_render.h"

// A whole export job rendered in chunk files that survive pauses and restarts, joined with the audio into
// the output; and the host's direct render, which keeps the machine awake while it runs.
namespace quorvane::exportkit {

// The chunk length of both the job manager's and the direct render's exports.
inline constexpr std::int64_t kExportChunkDurationMs = 10'000;

// How one pass is rendered (renderSinglePass; tests wrap it).
using SinglePassFunction = std::function<channels::ChannelMap(
    const TrackVideoExportRequest& request, const channels::ChannelMap& arguments, const SinglePassOptions& options)>;

// Plans the export, then renders a job of one chunk without an audio mix in one pass straight into the
// output (retried once with safer settings); every other job chunk by chunk into "chunks" beside the output
// (one at a time, or as many at once as there are video encoders), skipping chunks finished by an earlier
// run, and joins them. A cancel wins over a pause; both are thrown as their coded failures, and finished
// chunks stay for the next run.
class FfmpegTrackVideoChunkedRenderer final : public TrackVideoChunkedRenderer {
 public:
  explicit FfmpegTrackVideoChunkedRenderer(SinglePassFunction renderPass = renderSinglePass,
                                           std::function<double()> now = {});

  channels::ChannelMap renderChunked(const channels::ChannelMap& arguments, std::int64_t chunkDurationMs,
                                     const TrackVideoChunkedRenderCallbacks& callbacks) override;
  // This host has no Photos library: always "video-save-failed" "Video could not be saved to Photos.".
  channels::ChannelMap saveToPhotos(const channels::ChannelMap& result) override;

 private:
  SinglePassFunction renderPass_;
  std::function<double()> now_;
};

// The host's "renderVideo": a request with a main video plan renders chunked, any other in one pass, under
// the process activity that keeps the machine awake; the activity ends on every way out.
class DirectTrackVideoExportRenderer final : public TrackVideoExportRenderer {
 public:
  explicit DirectTrackVideoExportRenderer(
      std::shared_ptr<TrackVideoChunkedRenderer> chunked = std::make_shared<FfmpegTrackVideoChunkedRenderer>(),
      SinglePassFunction renderPass = renderSinglePass);

  // On a worker thread.
  QCoro::Task<channels::ChannelMap> render(channels::ChannelMap arguments, Progress progress) override;
  // Blocks.
  channels::ChannelMap renderNow(const channels::ChannelMap& arguments, const Progress& progress,
                                 const std::function<bool()>& isCancelled = {},
                                 const CancellationFlagPtr& cancellationFlag = nullptr);

 private:
  std::shared_ptr<TrackVideoChunkedRenderer> chunked_;
  SinglePassFunction renderPass_;
};

}  // namespace quorvane::exportkit
