#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exportkit/media/media_composition.h"
#include "exportkit/media/video_compositor.h"

namespace quorvane::exportkit {

class VideoDecoderHandOver;

// The export presets; the names are opaque ids (what a checkpoint stores).
namespace export_presets {
inline constexpr const char* kHighestQuality = "AVAssetExportPresetHighestQuality";
inline constexpr const char* k1920x1080 = "AVAssetExportPreset1920x1080";
inline constexpr const char* k1280x720 = "AVAssetExportPreset1280x720";
// Reduced copies (proxies) of camera files.
inline constexpr const char* k960x540 = "AVAssetExportPreset960x540";
inline constexpr const char* k640x480 = "AVAssetExportPreset640x480";
inline constexpr const char* kMediumQuality = "AVAssetExportPresetMediumQuality";
inline constexpr const char* kHevcHighestQuality = "AVAssetExportPresetHEVCHighestQuality";
inline constexpr const char* kHevc3840x2160 = "AVAssetExportPresetHEVC3840x2160";
inline constexpr const char* kHevc1920x1080 = "AVAssetExportPresetHEVC1920x1080";
// No encoding: the first video track's samples are copied as they are (MediaExportSession::createPassthrough);
// a render cannot ask for it.
inline constexpr const char* kPassthrough = "AVAssetExportPresetPassthrough";
}  // namespace export_presets

// What a preset means to the encoder (see docs/export.md).
struct ExportEncoderSettings {
  const char* encoder = "libx264";
  int crf = 18;
  bool hevc = false;
  int maxWidth = 0, maxHeight = 0;  // 0: the render size
  int threads = 2;                   // the encoder's threads; 0: as many as the machine has
};

// The settings of a known preset; none for any other name.
std::optional<ExportEncoderSettings> exportEncoderSettings(std::string_view preset);
// A known preset whose encoder this FFmpeg has, for a composition with a video track.
bool isExportPresetCompatible(std::string_view preset, const MediaComposition& composition);
// The x264 speed preset: "veryfast" unless QUORVANE_EXPORT_X264_PRESET names another.
std::string x264SpeedPreset();
// How a preset reads in the diagnostic log: the encoder, its speed preset, its quality and the frame size it
// caps to ("libx264/veryfast/crf18/1920x1080"); "copy" for the pass-through; any other name as it stands.
std::string exportPresetLabel(std::string_view preset);

// The frame size a preset encodes a render at: fitted into the preset's box (never upscaled, even sides),
// else the render size with odd sides grown to the next even number (the added edge is black).
struct EncodeSize {
  int frameWidth = 0, frameHeight = 0;      // the encoded frame
  int contentWidth = 0, contentHeight = 0;  // the rendered picture in its top left
};
EncodeSize encodeSizeFor(const ExportEncoderSettings& settings, int renderWidth, int renderHeight);

enum class ExportSessionStatus { pending, waiting, exporting, completed, failed, cancelled };

// Faults a test injects into the output: writes fail with `writeErrno` once the file would pass
// `failWritesAfterBytes`; the muxer refuses the timestamps of frame `refuseTimestampsAtFrame`.
struct ExportSessionFaults {
  std::optional<std::int64_t> failWritesAfterBytes;
  int writeErrno = 28;  // ENOSPC
  std::optional<std::int64_t> refuseTimestampsAtFrame;
};

// Encodes a composition into one MPEG-4 file with a preset: the video composition's frames (H.264 or H.265,
// yuv420p BT.709) and the composition's audio tracks mixed (AAC 192 kbit/s, 48 kHz stereo). With the
// pass-through preset the first video track's segments are copied packet by packet instead, each file's
// samples shifted to its segment's place and never dropped (a segment's last sample is shortened to end with
// the segment; all segments must share one format), and the audio is mixed and encoded to its own end. `status` and
// `progress` may be read from any thread while `exportTo` runs; `cancelExport` is seen on the next frame.
class MediaExportSession {
 public:
  // None for an unknown preset, a composition without video or an encoder this FFmpeg lacks.
  static std::unique_ptr<MediaExportSession> create(std::shared_ptr<const MediaComposition> composition,
                                                    std::string preset);

  // The pass-through session; none for a composition without video.
  static std::unique_ptr<MediaExportSession> createPassthrough(std::shared_ptr<const MediaComposition> composition);

  // Without one, the first video track fills frames of its own size at its own rate.
  void setVideoComposition(VideoComposition composition) { videoComposition_ = std::move(composition); }
  // Fast start: the index before the media, so a player can start while the file downloads.
  void setShouldOptimizeForNetworkUse(bool fastStart) { fastStart_ = fastStart; }
  void setFaults(ExportSessionFaults faults) { faults_ = faults; }
  // Tags the written video track with this display matrix (a picture kept as recorded, shown turned).
  // Without one the track carries none: a render draws its frames upright itself.
  void setOutputDisplayTransform(std::optional<AffineTransform> transform) { displayTransform_ = transform; }
  // The video decoders are left there at the end and taken from there when they fit (the chunks of one job).
  void setDecoderHandOver(std::shared_ptr<VideoDecoderHandOver> handOver) { decoderHandOver_ = std::move(handOver); }

  // Runs the export on the calling thread. Throws MediaError: a cancel is {"POSIX", ECANCELED}, the
  // muxer's refusal of timestamps {media domain, kMediaTimestampsRefused}; a failure thrown by the
  // compositor passes through unchanged.
  void exportTo(const std::filesystem::path& output);

  ExportSessionStatus status() const { return status_.load(); }
  double progress() const { return progress_.load(); }
  void cancelExport() { cancelRequested_.store(true); }
  const std::string& presetName() const { return preset_; }
  std::shared_ptr<const MediaComposition> composition() const { return composition_; }

 private:
  MediaExportSession(std::shared_ptr<const MediaComposition> composition, std::string preset,
                     ExportEncoderSettings settings)
      : composition_(std::move(composition)), preset_(std::move(preset)), settings_(settings) {}
  void run(const std::filesystem::path& output);
  void runPassthrough(const std::filesystem::path& output);

  std::shared_ptr<const MediaComposition> composition_;
  std::string preset_;
  ExportEncoderSettings settings_;
  std::optional<VideoComposition> videoComposition_;
  bool fastStart_ = false;
  std::optional<AffineTransform> displayTransform_;
  std::shared_ptr<VideoDecoderHandOver> decoderHandOver_;
  bool passthrough_ = false;
  ExportSessionFaults faults_;
  std::atomic<ExportSessionStatus> status_{ExportSessionStatus::pending};
  std::atomic<double> progress_{0.0};
  std::atomic<bool> cancelRequested_{false};
};

}  // namespace quorvane::exportkit
