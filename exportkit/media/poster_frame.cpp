/*
 * Turns a media file into one upright JPEG still. posterFrameJpeg opens the file, picks a video
 * stream, seeks and decodes to the chosen time, scales the frame to RGB, rotates it and encodes
 * it. Each stage that fails ends the work with its own failure value, and exceptions from opening
 * or decoding are turned into such values too. The stream reference and decoder depend on the
 * opened input, which therefore lives for the whole call.
 */
#include "exportkit/media/poster_frame.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include <QBuffer>
#include <QImage>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "exportkit/media/media_input.h"

namespace quorvane::exportkit {

namespace {

int firstVideoStream(const AVFormatContext& format) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream& stream = *format.streams[i];
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::optional<std::int64_t> mediaDurationUs(const AVFormatContext& format, const AVStream& stream) {
  // The container's duration is already in microseconds, while a stream's own counts in its time
  // base and must be converted.
  if (format.duration != AV_NOPTS_VALUE && format.duration > 0) return format.duration;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) return timestampUs(stream.duration, stream.time_base);
  return std::nullopt;
}

// The first frame at or after the target time, or the last one when the stream ends before it.
Frame decodeFrameNear(AVFormatContext& format, int streamAt, AVCodecContext& decoder, std::int64_t targetUs) {
  const AVStream& stream = *format.streams[streamAt];
  // Timestamps may not begin at 0, so the target is shifted by the start: at 1/90000 with a start
  // of 9000, one second in is 99000.
  const std::int64_t base = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  const std::int64_t target = base + av_rescale_q(targetUs, AVRational{1, 1'000'000}, stream.time_base);
  // A stream that cannot seek is read from where it stands, the start.
  (void)av_seek_frame(&format, streamAt, target, AVSEEK_FLAG_BACKWARD);

  Frame kept;
  // The end of the file, or a truncated one: what was decoded so far still counts.
  decodeStreamFrames(
      format, streamAt, decoder,
      [&](AVFrame& frame) {
        // Every frame replaces the one before, which leaves the last one when the stream ends
        // early. Moving the reference avoids copying pixels and leaves the decoder's frame blank
        // for reuse. A frame without a timestamp stops the read, as it cannot be compared with the
        // target.
        kept = allocFrame();
        av_frame_move_ref(kept.get(), &frame);
        return kept->best_effort_timestamp != AV_NOPTS_VALUE && kept->best_effort_timestamp < target;
      },
      true);
  return kept;
}

QImage scaledRgb(const AVFrame& frame, AVRational sampleAspect, int maxDimension) {
  double displayWidth = frame.width;
  // Non-square pixels are widened first: 1440×1080 at 4:3 displays as 1920×1080, and a limit of
  // 480 then gives 480×270.
  if (sampleAspect.num > 0 && sampleAspect.den > 0) displayWidth = frame.width * av_q2d(sampleAspect);
  const double scale = std::min(1.0, maxDimension / std::max(displayWidth, double(frame.height)));
  // A very thin picture could round to 0: 4000×2 limited to 480 has a height of 0.24, raised here
  // to 1.
  const int width = std::max(1, static_cast<int>(std::lround(displayWidth * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(frame.height * scale)));
  Scaler scaler(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width, height,
                               AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
  if (!scaler) return {};
  QImage image(width, height, QImage::Format_RGB888);
  if (image.isNull()) return {};
  std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  // QImage pads its rows to 4 bytes, so the stride must come from the image and not from width ×
  // 3.
  int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) <= 0) return {};
  return image;
}

// Clockwise degrees that turn the stored picture upright, from the display matrix.
int uprightRotation(const AVStream& stream) {
  const auto* matrix =
      reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (matrix == nullptr) return 0;
  const double counterClockwise = av_display_rotation_get(matrix);
  if (std::isnan(counterClockwise)) return 0;
  // A matrix angle of 90 counterclockwise becomes -90 and then 270 clockwise.
  int clockwise = static_cast<int>(std::lround(-counterClockwise)) % 360;
  if (clockwise < 0) clockwise += 360;
  return clockwise;
}

}  // namespace

std::int64_t posterFrameTimeUs(std::optional<std::int64_t> durationUs) {
  if (!durationUs || *durationUs <= 0) return 0;
  // A 1.2 s clip is taken at 0.6 s, a 10 s clip at 1 s.
  return std::min<std::int64_t>(*durationUs / 2, 1'000'000);
}

PosterFrame posterFrameJpeg(const std::filesystem::path& path, int maxDimension) {
  FormatInput format;
  try {
    format = openMediaInput(path);
  } catch (const std::exception&) {
    return {{}, PosterFrameFailure::noVideo};
  }
  const int streamAt = firstVideoStream(*format);
  if (streamAt < 0) return {{}, PosterFrameFailure::noVideo};
  const AVStream& stream = *format->streams[streamAt];

  QImage image;
  try {
    CodecContext decoder = openStreamDecoder(stream);
    const Frame frame = decodeFrameNear(*format, streamAt, *decoder, posterFrameTimeUs(mediaDurationUs(*format, stream)));
    if (!frame) return {{}, PosterFrameFailure::decode};
    image = scaledRgb(*frame, av_guess_sample_aspect_ratio(format.get(), const_cast<AVStream*>(&stream), frame.get()),
                      maxDimension);
  } catch (const std::exception&) {
    return {{}, PosterFrameFailure::decode};
  }
  if (image.isNull()) return {{}, PosterFrameFailure::decode};
  // Turning after scaling moves fewer pixels, and a quarter turn only swaps the sides, so both
  // still fit the limit.
  if (const int rotation = uprightRotation(stream); rotation != 0) {
    image = image.transformed(QTransform().rotate(rotation));
  }

  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", kPosterJpegQuality) || jpeg.isEmpty()) return {{}, PosterFrameFailure::encode};
  return {jpeg, std::nullopt};
}

}  // namespace quorvane::exportkit
