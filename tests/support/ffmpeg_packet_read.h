#pragma once

#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quorvane::testing {

// Reads every packet of `file` with FFmpeg's demuxer (`format` when named, else its own probe), as a reader
// elsewhere in the program would (an export, a proxy): of a file cut short FFmpeg logs its errors on the way.
// The packets read; -1 when the file does not open.
inline int readEveryPacketWithFfmpeg(const std::filesystem::path& file, const char* format = nullptr) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, file.c_str(), format ? av_find_input_format(format) : nullptr, nullptr) < 0) {
    return -1;
  }
  AVPacket* packet = av_packet_alloc();
  int packets = 0;
  while (av_read_frame(context, packet) >= 0) {
    av_packet_unref(packet);
    ++packets;
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return packets;
}

}  // namespace quorvane::testing
