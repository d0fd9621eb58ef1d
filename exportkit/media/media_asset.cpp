/*
 * Reads a media file's duration and its video and audio streams into an immutable description, and
 * turns whatever goes wrong in the media layer into one error form. Loading opens the file, checks
 * it and copies out what later steps need, so the input can be closed at once. A failure passes
 * through platformErrorOf, which flattens the exception to a domain and a code, and then
 * sourceReadError, which uses that code to decide whether the file is named as the culprit.
 */
#include "exportkit/media/media_asset.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "exportkit/media/media_input.h"

namespace quorvane::exportkit {
namespace {

MediaTime streamTime(std::int64_t value, AVRational base) {
  // A missing timestamp or an unusable time base gives an invalid time, which callers test with
  // isNumeric(). Otherwise the ticks keep their own scale: 90000 ticks of 1/30000 become
  // 90000/30000, three seconds, without rounding.
  if (value == AV_NOPTS_VALUE || base.den <= 0) return MediaTime::invalid();
  return MediaTime{value * base.num, base.den};
}

AffineTransform transformOf(const AVStream& stream) {
  const auto* matrix = reinterpret_cast<const std::int32_t*>(
      av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (matrix == nullptr) return {};
  constexpr double kOne = 65536.0;  // 16.16 fixed point
  // The matrix is stored row by row, three values to a row; entries 2, 5 and 8 are the projective
  // column, which an affine transform has no place for.
  return {matrix[0] / kOne, matrix[1] / kOne, matrix[3] / kOne, matrix[4] / kOne, matrix[6] / kOne, matrix[7] / kOne};
}

}  // namespace

PlatformError platformErrorOfFfmpeg(int code, const std::string& call) {
  const std::string text = call.empty() ? ffmpegErrorText(code) : call + ": " + ffmpegErrorText(code);
  // AVERROR(e) is -e for every errno value; FFmpeg's own codes are tags far below that range.
  if (code < 0 && code > -4096) return PlatformError{PlatformError::kPosixDomain, -code, text, nullptr};
  return PlatformError{PlatformError::kMediaDomain, code, text, nullptr};
}

// Rethrows the exception to sort it by type. The specific handlers must stay above std::exception,
// which would otherwise catch them first and reduce them to AVERROR_UNKNOWN. `error` must hold an
// exception.
PlatformError platformErrorOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MediaError& media) {
    return media.error();
  } catch (const FfmpegException& ffmpeg) {
    return platformErrorOfFfmpeg(ffmpeg.code(), "");
  } catch (const TrackVideoExportFailure& failure) {
    return failure.asPlatformError();
  } catch (const MediaInputRefused& refused) {
    return PlatformError::posix(ENOENT, refused.what());
  } catch (const std::system_error& system) {
    return PlatformError::posix(system.code().value(), system.what());
  } catch (const std::exception& other) {
    return PlatformError{PlatformError::kMediaDomain, AVERROR_UNKNOWN, other.what(), nullptr};
  } catch (...) {
    return PlatformError{PlatformError::kMediaDomain, AVERROR_UNKNOWN, "unknown error", nullptr};
  }
}

const char* nameOf(MediaSourceProblem problem) {
  switch (problem) {
    case MediaSourceProblem::damaged: return "damaged";
    case MediaSourceProblem::unreadable: return "unreadable";
    case MediaSourceProblem::rangeMissing: return "range-missing";
  }
  // Reached only by a value outside the enumerators, such as a number cast to the enum.
  return "unreadable";
}

MediaError sourceReadError(const std::filesystem::path& path, PlatformError cause,
                           std::optional<MediaSourceProblem> problem) {
  // An interruption or a full disk says nothing about the source, so both return without a
  // MediaSourceFailure, even when the caller passed a problem.
  const bool stopped = cause.domain == PlatformError::kMediaDomain &&
                       (cause.code == kMediaOperationInterrupted || cause.code == AVERROR_EXIT);
  if (stopped || DeviceStorageError::isOutOfSpace(cause)) return MediaError(std::move(cause));
  if (!problem) {
    // Codes that mean broken or missing content count as damage: AVERROR_INVALIDDATA gives
    // "damaged", a POSIX EACCES gives "unreadable". A problem given by the caller skips this
    // choice.
    const bool broken = cause.domain == PlatformError::kMediaDomain &&
                        (cause.code == AVERROR_INVALIDDATA || cause.code == AVERROR_EOF ||
                         cause.code == AVERROR_STREAM_NOT_FOUND);
    problem = broken ? MediaSourceProblem::damaged : MediaSourceProblem::unreadable;
  }
  return MediaError(std::move(cause), MediaSourceFailure{path, *problem});
}

std::optional<MediaSourceFailure> sourceReadFailureOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MediaError& media) {
    return media.source();
  } catch (...) {
    return std::nullopt;
  }
}

std::string platformErrorInWords(const PlatformError& error) {
  if (error.domain == PlatformError::kPosixDomain) {
    switch (error.code) {
      case ENOSPC:
      case EDQUOT:
      case EFBIG:
        return "the disk is full";
      case EACCES:
      case EPERM:
      case EROFS:
        return "the folder cannot be written to";
      case ENOENT:
      case ENOTDIR:
        return "a file it needs is missing";
      case EIO:
        return "the disk could not be read or written";
      case ENOMEM:
        return "the computer ran out of memory";
      default:
        return "the system refused a file operation";
    }
  }
  if (error.domain == PlatformError::kMediaDomain) {
    switch (error.code) {
      case kMediaDiskFull:
        return "the disk is full";
      case kMediaOperationInterrupted:
        return "it was interrupted";
      case kMediaTimestampsRefused:
      case AVERROR_INVALIDDATA:
      case AVERROR_DECODER_NOT_FOUND:
      case AVERROR_DEMUXER_NOT_FOUND:
      case AVERROR_PATCHWELCOME:
      case AVERROR_STREAM_NOT_FOUND:
        return "this video's format cannot be read";
      case AVERROR_ENCODER_NOT_FOUND:
      case AVERROR_MUXER_NOT_FOUND:
        return "this computer cannot write the video's format";
      default:
        return "the video could not be written";
    }
  }
  // Both known domains have returned by now, so the underlying error is followed only for other
  // domains, down the chain until one can be worded.
  if (error.underlying) return platformErrorInWords(*error.underlying);
  return "the video could not be written";
}

// The signs survive: a quarter turn (a 0, b 1, c -1, d 0) takes 1920x1080 to -1080x1920, so a
// caller that needs lengths has to take absolute values.
MediaSize appliedTo(const AffineTransform& t, MediaSize size) {
  return {t.a * size.width + t.c * size.height, t.b * size.width + t.d * size.height};
}

const char* mediaTypeIdentifier(MediaType type) { return type == MediaType::video ? "vide" : "soun"; }

std::shared_ptr<const MediaAsset> MediaAsset::load(const std::filesystem::path& path) {
  try {
    return loadFile(path);
  } catch (...) {
    // Errors from loadFile name no file yet; this is the one place where the path is attached. A
    // missing duration, for example, arrives as AVERROR_INVALIDDATA and leaves as a "damaged"
    // source.
    throw sourceReadError(path, platformErrorOf(std::current_exception()));
  }
}

std::shared_ptr<const MediaAsset> MediaAsset::loadFile(const std::filesystem::path& path) {
  FormatInput format;
  try {
    format = openMediaInput(path, kDemuxerWhitelist);
  } catch (...) {
    throw MediaError(platformErrorOf(std::current_exception()));
  }
  auto asset = std::make_shared<MediaAsset>();
  asset->path_ = path;
  if (format->duration == AV_NOPTS_VALUE || format->duration < 0) {
    throw MediaError({PlatformError::kMediaDomain, AVERROR_INVALIDDATA, "The media has no finite duration.", nullptr});
  }
  // FFmpeg gives the container's duration in microseconds. Zero passes the check above; only an
  // unknown or negative duration is refused.
  asset->duration_ = MediaTime::microseconds(format->duration);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream& stream = *format->streams[i];
    const AVCodecParameters& codec = *stream.codecpar;
    const bool video = codec.codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
    const bool audio = codec.codec_type == AVMEDIA_TYPE_AUDIO;
    // Skipped streams still use up their number: video, data and audio at positions 0, 1 and 2
    // give track ids 1 and 3.
    if (!video && !audio) continue;
    AssetTrack track;
    track.trackId = static_cast<std::int32_t>(i) + 1;
    track.streamIndex = static_cast<int>(i);
    track.mediaType = video ? MediaType::video : MediaType::audio;
    const MediaTime start = stream.start_time == AV_NOPTS_VALUE ? MediaTime::zero() : streamTime(stream.start_time, stream.time_base);
    MediaTime length = streamTime(stream.duration, stream.time_base);
    // Without a duration of its own, the track is taken to run from its start to the end of the
    // file.
    if (!length.isNumeric()) length = asset->duration_ - start;
    track.timeRange = {start, length};
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec.codec_id);
    track.codecName = descriptor != nullptr ? descriptor->name : "none";
    track.codecTag = codec.codec_tag;
    if (codec.extradata != nullptr && codec.extradata_size > 0) {
      // Copied, because the stream's bytes are freed with `format` when this function returns,
      // while the track lives on in the asset.
      track.extradata.assign(codec.extradata, codec.extradata + codec.extradata_size);
    }
    if (video) {
      // A track listing no sample has no picture: FFmpeg then gives its timescale (thousands) as its rate, and
      // its length would be drawn blank frame by frame.
      if (avformat_index_get_entries_count(&stream) <= 0) {
        throw MediaError({PlatformError::kMediaDomain, AVERROR_INVALIDDATA, "The video track holds no samples.", nullptr});
      }
      track.width = codec.width;
      track.height = codec.height;
      track.preferredTransform = transformOf(stream);
      // The samples' own rate first; the guess from their timestamps only without it, and never above what
      // a camera records.
      AVRational rate = stream.avg_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) rate = stream.r_frame_rate;
      if (rate.num > 0 && rate.den > 0) {
        track.nominalFrameRate = static_cast<float>(std::min(av_q2d(rate), kMaxNominalFrameRate));
      }
      const AVRational fastest = stream.r_frame_rate;
      // The shortest frame is the inverse of the rate: 30000/1001 frames a second give 1001/30000
      // of a second. It stays invalid when the rate is unknown.
      if (fastest.num > 0 && fastest.den > 0) track.minFrameDuration = MediaTime{fastest.den, fastest.num};
    } else {
      track.sampleRate = codec.sample_rate;
      track.channels = codec.ch_layout.nb_channels;
    }
    asset->tracks_.push_back(track);
  }
  return asset;
}

// The pointers lead into the asset's own vector, so they are good only as long as the caller keeps
// the asset alive.
std::vector<const AssetTrack*> MediaAsset::tracksOf(MediaType type) const {
  std::vector<const AssetTrack*> out;
  for (const AssetTrack& track : tracks_) {
    if (track.mediaType == type) out.push_back(&track);
  }
  return out;
}

const AssetTrack* MediaAsset::track(std::int32_t trackId) const {
  for (const AssetTrack& track : tracks_) {
    if (track.trackId == trackId) return &track;
  }
  return nullptr;
}

}  // namespace quorvane::exportkit
