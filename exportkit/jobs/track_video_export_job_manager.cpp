#include "exportkit/jobs/track_video_export_job_manager.h"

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

QCoro::Task<channels::ChannelMap> UnavailableTrackVideoExportJobManager::enqueue(channels::ChannelMap) {
  throw TrackVideoExportFailure("video-export-failed", kMessage);
  co_return channels::ChannelMap{};
}

}  // namespace quorvane::exportkit
