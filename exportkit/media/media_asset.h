#pragma once

extern "C" {
#include <libavutil/avutil.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exportkit/media/media_time.h"
#include "exportkit/models/track_video_export_failure.h"

namespace quorvane::exportkit {

// Codes of the export's media layer in PlatformError::kMediaDomain, beside FFmpeg's own.
inline constexpr std::int64_t kMediaOperationInterrupted = -11847;
inline constexpr std::int64_t kMediaDiskFull = -11807;
inline constexpr std::int64_t kMediaTimestampsRefused = -12815;

// What made a source file fail to read, in the few kinds the application words for the driver.
enum class MediaSourceProblem : std::int64_t {
  damaged = 1,       // its data is broken or ends early (a copy cut short)
  unreadable = 2,    // it cannot be opened or read at all
  rangeMissing = 3,  // it does not hold the stretch of time asked for
};
// "damaged", "unreadable", "range-missing": the problem's name in job records.
const char* nameOf(MediaSourceProblem problem);

// A source file whose reading failed, and why.
struct MediaSourceFailure {
  std::filesystem::path path;
  MediaSourceProblem problem = MediaSourceProblem::unreadable;
};

// A failure of the media layer, carrying its platform error (what() is its description).
class MediaError : public std::runtime_error {
 public:
  explicit MediaError(PlatformError error, std::optional<MediaSourceFailure> source = std::nullopt)
      : std::runtime_error(error.description), error_(std::move(error)), source_(std::move(source)) {}
  const PlatformError& error() const { return error_; }
  // The file whose reading failed, when the error came from reading one.
  const std::optional<MediaSourceFailure>& source() const { return source_; }

 private:
  PlatformError error_;
  std::optional<MediaSourceFailure> source_;
};

// `cause`, met while reading `path`, as a MediaError naming that file with its problem (told by the cause's code
// when none is given); an interruption and a full disk name no file.
MediaError sourceReadError(const std::filesystem::path& path, PlatformError cause,
                           std::optional<MediaSourceProblem> problem = std::nullopt);
// The file a MediaError names as the one whose reading failed, if any.
std::optional<MediaSourceFailure> sourceReadFailureOf(const std::exception_ptr& error);

// An FFmpeg return code as a platform error: AVERROR(e) is {"POSIX", e}, anything else FFmpeg's own.
PlatformError platformErrorOfFfmpeg(int code, const std::string& call);
// The platform error of any error the media layer or FFmpeg throws; other errors get the media domain's
// generic code.
PlatformError platformErrorOf(const std::exception_ptr& error);

// What went wrong, in words a driver reads after "failed: " ("the disk is full", "this video's format cannot
// be read"); never a bare code.
std::string platformErrorInWords(const PlatformError& error);

// A 2-D affine transform (x' = a x + c y + tx, y' = b x + d y + ty), as a track's display matrix holds it.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const AffineTransform&) const = default;
};

struct MediaSize {
  double width = 0, height = 0;
};
// The size's corners mapped through the transform's linear part.
MediaSize appliedTo(const AffineTransform& transform, MediaSize size);

enum class MediaType { video, audio };
// The type's identifier in descriptions: "vide" or "soun".
const char* mediaTypeIdentifier(MediaType type);

// One track of an opened file: what a composition needs to read from it.
struct AssetTrack {
  std::int32_t trackId = 0;  // the stream's position + 1
  int streamIndex = 0;
  MediaType mediaType = MediaType::video;
  MediaTimeRange timeRange;
  std::string codecName;       // FFmpeg's decoder name ("h264", "hevc", "aac")
  std::uint32_t codecTag = 0;  // the container's four-character code
  std::vector<std::uint8_t> extradata;  // the decoder's set-up bytes (parameter sets), empty when none
  // Video.
  int width = 0, height = 0;
  AffineTransform preferredTransform;
  float nominalFrameRate = 0;  // frames a second, at most MediaAsset::kMaxNominalFrameRate; 0 when unknown
  MediaTime minFrameDuration = MediaTime::invalid();
  // Audio.
  int sampleRate = 0, channels = 0;

  MediaSize naturalSize() const { return {static_cast<double>(width), static_cast<double>(height)}; }
};

// An MPEG-4 family file opened for export: its duration and its video and audio tracks in stream order
// (attached pictures, subtitles and data tracks left out). Only local files are read, never a URL,
// playlist, concat list or image sequence.
class MediaAsset {
 public:
  static constexpr const char* kDemuxerWhitelist = "mov,mp4,m4a,3gp,3g2,mj2";
  // The highest nominal frame rate a video track is given, the fastest cameras' slow motion.
  static constexpr double kMaxNominalFrameRate = 240.0;

  // Throws MediaError when the file cannot be read, its duration is not finite, or a video track lists no
  // sample; its error is wrapped as the file's read failure (sourceReadError).
  static std::shared_ptr<const MediaAsset> load(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  MediaTime duration() const { return duration_; }
  const std::vector<AssetTrack>& tracks() const { return tracks_; }
  std::vector<const AssetTrack*> tracksOf(MediaType type) const;
  const AssetTrack* track(std::int32_t trackId) const;

 private:
  static std::shared_ptr<const MediaAsset> loadFile(const std::filesystem::path& path);

  std::filesystem::path path_;
  MediaTime duration_;
  std::vector<AssetTrack> tracks_;
};

using MediaAssetPtr = std::shared_ptr<const MediaAsset>;

}  // namespace quorvane::exportkit
