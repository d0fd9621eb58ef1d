#include "core/features/session_video/data/mp4_video_metadata_probe.h"

#include <filesystem>
#include <system_error>

#include "core/platform/logging/app_log.h"

namespace quorvane::session_video {

VideoFileMetadata Mp4VideoMetadataProbe::probe(const std::string& path) const {
  const auto probed = frames_.probeMediaResolvingClock(path);
  VideoFileMetadata metadata;
  metadata.durationUs = probed.durationUs;
  metadata.creationTime = probed.time.createdAt ? probed.time.createdAt : probed.time.cameraClockStartedAt;
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(path, sizeError);
  if (!sizeError) metadata.sizeBytes = static_cast<std::int64_t>(size);
  if (probed.frame) {
    metadata.media.displayWidth = probed.frame->width;
    metadata.media.displayHeight = probed.frame->height;
  }

  LogFields fields;
  fields.set("durationMs", metadata.durationMs() ? LogValue(*metadata.durationMs()) : LogValue());
  fields.set("hasCreationTime", metadata.creationTime.has_value());
  if (const auto& check = probed.time.goProCheck) {
    fields.set("goProFamily", check->family);
    fields.set("goProGpsOffsetMinutes", check->cameraOffsetMinutes ? LogValue(*check->cameraOffsetMinutes) : LogValue());
  }
  fields.set("frame", probed.frame ? LogValue(probed.frame->text()) : LogValue());
  fields.set("sizeBytes", metadata.sizeBytes ? LogValue(*metadata.sizeBytes) : LogValue());
  AppLog::of("mp4_probe").debug("Probed video metadata from the container", std::move(fields));
  return metadata;
}

}  // namespace quorvane::session_video
