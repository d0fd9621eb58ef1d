/*
 * Runs a whole job as one render pass: it parses the arguments, hands the job a flag for that
 * pass, folds the job's cancel and pause signals into the pass's options and returns what
 * renderSinglePass returns. The chunk duration is ignored.
 */
#include "exportkit/render/track_video_single_pass_chunked_renderer.h"

#include "exportkit/render/track_video_single_pass_render.h"

namespace quorvane::exportkit {

channels::ChannelMap SinglePassTrackVideoChunkedRenderer::renderChunked(const channels::ChannelMap& arguments,
                                                                       std::int64_t,
                                                                       const TrackVideoChunkedRenderCallbacks& callbacks) {
  const TrackVideoExportRequest request = TrackVideoExportRequest::parse(arguments);
  // The pass is the job's one chunk: a pause cancels its flag.
  auto passFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  if (callbacks.onChunkActivated) callbacks.onChunkActivated(passFlag);
  // Checked once the flag is handed over, so a pause or cancel already requested ends the job
  // before any rendering starts.
  throwIfInterrupted(callbacks.isCancelled, callbacks.isPauseRequested);
  SinglePassOptions options;
  options.progress = callbacks.progress;
  options.isCancelled = [passFlag, isCancelled = callbacks.isCancelled, isPauseRequested = callbacks.isPauseRequested] {
    return passFlag->isCancelled() || (isCancelled && isCancelled()) || (isPauseRequested && isPauseRequested());
  };
  options.cancellationFlag = passFlag;
  // The handler shares ownership of passFlag, so a late cancel still finds it alive.
  if (callbacks.cancellationFlag) callbacks.cancellationFlag->setCancellationHandler([passFlag] { passFlag->cancel(); });
  return renderSinglePass(request, arguments, options);
}

}  // namespace quorvane::exportkit
