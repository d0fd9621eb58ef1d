#include "core/features/session_video/data/mp4_display_frame_probe.h"

#include "core/features/session_video/data/mp4_gopro_gps_extractor.h"
#include "core/features/session_video/domain/manual_video_importer.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_video {

namespace {

const AppLogger& mp4ProbeLog() { return AppLog::of("mp4_probe"); }

void logHeaderFailure(const std::exception& error) {
  LogFields fields;
  if (const auto* fileError = dynamic_cast<const FileSystemException*>(&error)) {
    fields.set("error", static_cast<std::int64_t>(fileError->osErrorCode()));
  } else {
    fields.set("error", LogValue());
  }
  mp4ProbeLog().debug("Could not read video header", std::move(fields));
}

}  // namespace

std::optional<Mp4BufferedAtom> Mp4DisplayFrameProbe::readMoov(const std::filesystem::path& path) const {
  std::unique_ptr<PosixFile> file;
  std::uint64_t length = 0;
  try {
    file = PosixFile::openForReading(path);
    length = file->length();
  } catch (const FileSystemException& error) {
    logHeaderFailure(error);
    return std::nullopt;
  }
  if (length < 1) return std::nullopt;
  try {
    auto moov = readTopLevelMp4Atom(*file, length, kMoovLimit, [](std::uint64_t payload) {
      mp4ProbeLog().debug("Video header index too large to read; frame unknown",
                  {{"moovBytes", static_cast<std::int64_t>(payload)}});
    });
    if (!moov) mp4ProbeLog().debug("No moov box; frame unknown", {{"sizeBytes", static_cast<std::int64_t>(length)}});
    return moov;
  } catch (const FileSystemException& error) {
    logHeaderFailure(error);
    return std::nullopt;
  }
}

Mp4ProbedMedia Mp4DisplayFrameProbe::probeMediaResolvingClock(const std::filesystem::path& path) const {
  const auto moov = readMoov(path);
  if (!moov) return {};
  Mp4ProbedMedia media;
  const auto readFirstFix = [&] { return Mp4GoProGpsExtractor().firstFixUtcAtStart(path, &*moov); };
  media.time =
      resolveHeaderCreationTime(mp4CreationTime(*moov), fileNameOfPath(path.string()), mp4Firmware(*moov), readFirstFix);
  media.frame = mp4LargestTrackFrame(*moov);
  media.durationUs = mp4DurationUs(*moov);
  return media;
}

std::optional<Mp4DisplayFrame> Mp4DisplayFrameProbe::probe(const std::filesystem::path& path) const {
  const auto moov = readMoov(path);
  if (!moov) return std::nullopt;
  auto frame = mp4LargestTrackFrame(*moov);
  if (!frame) mp4ProbeLog().debug("No sized video track in moov");
  return frame;
}

std::optional<bool> Mp4DisplayFrameProbe::holdsVideoTrack(const std::filesystem::path& path) const {
  const auto moov = readMoov(path);
  if (!moov) return std::nullopt;
  return mp4HoldsVideoTrack(*moov);
}

}  // namespace quorvane::session_video
