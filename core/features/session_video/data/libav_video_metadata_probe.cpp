/*
 * Opens a local clip with libavformat and copies container and stream facts into a
 * VideoFileMetadata. The path must name a regular file before the demuxer sees it, and the options
 * that restrict the demuxer must be set before the open call. After that, values that are absent
 * or not usable are left unset instead of failing the probe. The object holds no state, and the
 * libav handles are freed by local owners on return or throw.
 */
#include "core/features/session_video/data/libav_video_metadata_probe.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

namespace quorvane::session_video {

namespace {

// The libav call wants the address of the pointer so that it can null it; here it nulls only this
// parameter copy, which is enough because the unique_ptr is done with it.
struct FormatContextCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

struct DictionaryFreer {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

// The header of a camera file fits well within this; the demuxer reads no further than it needs.
constexpr const char* kProbeSize = "1048576";

std::optional<std::int64_t> positive(std::int64_t value) {
  return value > 0 ? std::optional<std::int64_t>(value) : std::nullopt;
}

// Quarter turns of the stream's display matrix (0 without one).
int displayQuarterTurns(const AVStream* stream) {
  std::size_t size = 0;
  const auto* matrix = reinterpret_cast<const std::int32_t*>(
      av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
  // The matrix is nine 32-bit integers, so anything under 36 bytes would be read past its end.
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
  const double degrees = av_display_rotation_get(matrix);
  // A matrix without a usable rotation gives NaN, which lround cannot turn into a meaningful
  // integer.
  if (std::isnan(degrees)) return 0;
  // Rounds to the nearest quarter turn and wraps negatives into 0 to 3: -90 degrees gives -1, and
  // -1 & 3 is 3.
  return static_cast<int>(std::lround(degrees / 90.0)) & 3;
}

}  // namespace

VideoFileMetadata LibavVideoMetadataProbe::probe(const std::string& path) const {
  // A pipe or a device would block the probe or never end: only plain files are clips.
  std::error_code kindError;
  // With an error code passed in, a missing or unreadable path gives false instead of a filesystem
  // exception, so it ends in the same VideoProbeFailed.
  if (!std::filesystem::is_regular_file(path, kindError)) throw VideoProbeFailed("The clip is not a plain file.");
  AVDictionary* rawOptions = nullptr;
  av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
  av_dict_set(&rawOptions, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
  av_dict_set(&rawOptions, "probesize", kProbeSize, 0);
  AVFormatContext* rawContext = nullptr;
  // The "file:" prefix keeps a name holding a colon from being taken for another protocol.
  const std::string url = "file:" + path;
  const int opened = avformat_open_input(&rawContext, url.c_str(), nullptr, &rawOptions);
  // The open call replaces the dictionary with the options it did not use, so ownership is taken
  // only after it, and before the failure check so that the throw frees it too.
  std::unique_ptr<AVDictionary, DictionaryFreer> options(rawOptions);
  if (opened < 0) {
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(opened, reason, sizeof reason);
    throw VideoProbeFailed(std::string("The video container could not be read: ") + reason);
  }
  // A failed open has already freed the context and left the pointer null, so there is something
  // to own only from here on.
  std::unique_ptr<AVFormatContext, FormatContextCloser> context(rawContext);

  VideoFileMetadata metadata;
  if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
    metadata.durationMs = av_rescale(context->duration, 1000, AV_TIME_BASE);
  }
  if (const AVDictionaryEntry* created = av_dict_get(context->metadata, "creation_time", nullptr, 0)) {
    if (const auto parsed = DateTime::parse(created->value)) metadata.creationTime = parsed->toUtc();
  }
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(path, sizeError);
  if (!sizeError) metadata.sizeBytes = static_cast<std::int64_t>(size);

  // The two -1 arguments ask for no particular stream and no related one. A negative result means
  // the file has no such stream, and the video fields then stay unset.
  const int video = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video >= 0) {
    const AVStream* stream = context->streams[video];
    const AVCodecParameters* codec = stream->codecpar;
    std::int64_t width = codec->width;
    std::int64_t height = codec->height;
    // An odd number of quarter turns lays the picture on its side: 1920 by 1080 stored with a 90
    // degree rotation is shown as 1080 by 1920.
    if (displayQuarterTurns(stream) % 2 == 1) std::swap(width, height);
    metadata.media.displayWidth = positive(width);
    metadata.media.displayHeight = positive(height);
    if (codec->codec_id != AV_CODEC_ID_NONE) metadata.media.videoCodec = avcodec_get_name(codec->codec_id);
  }
  const int audio = av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // Set from the stream alone, so a track with an unknown codec still counts as audio, just
  // without a codec name.
  metadata.media.hasAudio = audio >= 0;
  if (audio >= 0) {
    const AVCodecParameters* codec = context->streams[audio]->codecpar;
    if (codec->codec_id != AV_CODEC_ID_NONE) metadata.media.audioCodec = avcodec_get_name(codec->codec_id);
    metadata.media.audioSampleRateHz = positive(codec->sample_rate);
    metadata.media.audioChannels = positive(codec->ch_layout.nb_channels);
  }
  return metadata;
}

}  // namespace quorvane::session_video
