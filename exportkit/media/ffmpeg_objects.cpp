/*
 * Turns FFmpeg's return codes into exceptions and hands out FFmpeg objects that free themselves: a
 * failed check or allocation ends in an FfmpegException whose text comes from av_strerror.
 */
#include "exportkit/media/ffmpeg_objects.h"

#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace quorvane::exportkit {

std::string ffmpegErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

FfmpegException::FfmpegException(int code, const std::string& call)
    : std::runtime_error("FfmpegException(" + std::to_string(code) + "): " + call + ": " + ffmpegErrorText(code)),
      code_(code) {}

int checkFfmpeg(int result, const char* call) {
  if (result < 0) throw FfmpegException(result, call);
  return result;
}

void FormatOutputDeleter::operator()(AVFormatContext* context) const {
  if (context == nullptr) return;
  // The file is closed before the context that points to it is freed; formats flagged AVFMT_NOFILE
  // have no file to close.
  if (context->oformat != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&context->pb);
  avformat_free_context(context);
}

void quietFfmpegLog() {
  // The level is process-wide, so one call sets it for all threads.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

Frame allocFrame() {
  Frame frame(av_frame_alloc());
  if (!frame) throw FfmpegException(AVERROR(ENOMEM), "av_frame_alloc");
  return frame;
}

Packet allocPacket() {
  Packet packet(av_packet_alloc());
  if (!packet) throw FfmpegException(AVERROR(ENOMEM), "av_packet_alloc");
  return packet;
}

}  // namespace quorvane::exportkit
