#pragma once

// One owner per FFmpeg object: unique_ptr aliases whose deleters call the matching free function, and the
// exception every failed FFmpeg call becomes.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <stdexcept>
#include <string>

namespace quorvane::exportkit {

// A failed FFmpeg call: `code()` is FFmpeg's (negative) error code; the text is
// "FfmpegException(<code>): <call>: <av_strerror text>".
class FfmpegException : public std::runtime_error {
 public:
  FfmpegException(int code, const std::string& call);

  int code() const { return code_; }

 private:
  int code_;
};

// FFmpeg's text for an error code.
std::string ffmpegErrorText(int code);

// Throws FfmpegException when `result` is negative; returns it otherwise.
int checkFfmpeg(int result, const char* call);

struct FormatInputDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct FormatOutputDeleter {
  void operator()(AVFormatContext* context) const;
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerDeleter {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
struct ScalerDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
// An output context with its file: closing it closes the file.
using FormatOutput = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;

// FFmpeg writes only errors to standard error from the first call on; its warnings about our own
// temporary names and its encoder statistics are noise in the host's output.
void quietFfmpegLog();

Frame allocFrame();
Packet allocPacket();

}  // namespace quorvane::exportkit
