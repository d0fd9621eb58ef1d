#include "exportkit/jobs/track_video_export_job_manager.h"

#include "exportkit/models/track_video_export_request.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quorvane::exportkit {

channels::ChannelMap trackVideoExportCapabilities() {
  return channels::ChannelMap{{"canExportInBackground", false},
                              {"requiresForeground", true},
                              {"supportsHevcExport", avcodec_find_encoder(AV_CODEC_ID_HEVC) != nullptr},
                              {"supportsFastH264Export", false}};
}

QCoro::Task<channels::ChannelMap> UnavailableTrackVideoExportJobManager::enqueue(channels::ChannelMap arguments) {
  (void)TrackVideoExportRequest::parse(std::move(arguments));
  throw TrackVideoExportFailure(TrackVideoExportFailure::kFailed, kMessage);
  co_return channels::ChannelMap{};
}

}  // namespace quorvane::exportkit
