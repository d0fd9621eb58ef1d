/*
 * Opens media files through FFmpeg and turns one chosen stream into decoded frames. A path passes
 * a file type check and a movie box check before the demuxer opens it; a caller then picks a
 * stream by type and ordinal, opens a decoder for it and runs the read loop. Failures surface as
 * exceptions, while running out of input or needing more of it is an ordinary result. The demuxer
 * and decoder contexts carry the position between calls, so a second pass does not start at the
 * beginning by itself.
 */
#include "exportkit/media/media_input.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <system_error>

#include "core/features/session_video/data/mp4_atom.h"

namespace quorvane::exportkit {

namespace {

struct DictionaryDeleter {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

}  // namespace

FormatInput openMediaInput(const std::filesystem::path& path) { return openMediaInput(path, kMediaDemuxerWhitelist); }

FormatInput openMediaInput(const std::filesystem::path& path, const char* demuxerWhitelist) {
  quietFfmpegLog();
  // Taking the error code makes a missing or unreadable path count as not a regular file, so it
  // ends in MediaInputRefused instead of a filesystem exception.
  std::error_code error;
  // A pipe or a device would block or never end; only plain files are media here.
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) throw MediaInputRefused(path.string());
  // FFmpeg's MP4 reader allocates what the movie box's tables claim before it reads a sample: tables that
  // cannot be true, or a compressed movie box, are refused before it sees them.
  if (const auto refusal = session_video::mp4MovieBoxRefusal(path)) {
    throw FfmpegException(AVERROR_INVALIDDATA, "movie box check (" + *refusal + ")");
  }

  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", demuxerWhitelist, 0);
  av_dict_set_int(&options, "probesize", kMediaProbeSizeBytes, 0);
  av_dict_set_int(&options, "analyzeduration", kMediaAnalyzeDurationUs, 0);
  // Owned from here so that a failed context allocation below still frees the options.
  std::unique_ptr<AVDictionary, DictionaryDeleter> owned(options);

  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) throw FfmpegException(AVERROR(ENOMEM), "avformat_alloc_context");
  // The "file:" prefix keeps a colon in a file name from being read as another protocol.
  const std::string url = "file:" + std::filesystem::absolute(path, error).string();
  // avformat_open_input frees the dictionary it is given and hands back one with the options it
  // did not use, so ownership is let go before the call and taken up again after it, also when
  // opening failed.
  AVDictionary* remaining = owned.release();
  const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &remaining);
  owned.reset(remaining);
  if (opened < 0) throw FfmpegException(opened, "avformat_open_input");  // raw is freed on failure
  FormatInput format(raw);
  checkFfmpeg(avformat_find_stream_info(format.get(), nullptr), "avformat_find_stream_info");
  return format;
}

CodecContext openStreamDecoder(const AVStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) throw FfmpegException(AVERROR_DECODER_NOT_FOUND, "avcodec_find_decoder");
  CodecContext decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw FfmpegException(AVERROR(ENOMEM), "avcodec_alloc_context3");
  checkFfmpeg(avcodec_parameters_to_context(decoder.get(), stream.codecpar), "avcodec_parameters_to_context");
  decoder->pkt_timebase = stream.time_base;
  decoder->thread_count = stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 2 : 1;
  checkFfmpeg(avcodec_open2(decoder.get(), codec, nullptr), "avcodec_open2");
  return decoder;
}

DecodeStep receiveFrame(AVCodecContext& decoder, AVFrame& frame) {
  const int received = avcodec_receive_frame(&decoder, &frame);
  if (received == 0) return DecodeStep::frame;
  if (received == AVERROR(EAGAIN)) return DecodeStep::needInput;
  if (received == AVERROR_EOF) return DecodeStep::finished;
  throw FfmpegException(received, "avcodec_receive_frame");
}

// Returns false when onFrame asks to stop and true once the input and the decoder are drained. The
// frame is unreferenced after each callback, so onFrame must take its own reference to keep the
// picture or samples. With readErrorsEnd a read error counts as the end of the file, and the
// frames decoded so far still come out.
bool decodeStreamFrames(AVFormatContext& format, int streamAt, AVCodecContext& decoder,
                        const std::function<bool(AVFrame&)>& onFrame, bool readErrorsEnd) {
  Packet packet = allocPacket();
  Frame frame = allocFrame();
  bool inputEnded = false;
  while (!inputEnded) {
    const int read = av_read_frame(&format, packet.get());
    if (read < 0) {
      if (read != AVERROR_EOF && !readErrorsEnd) throw FfmpegException(read, "av_read_frame");
      inputEnded = true;
      // The null packet starts draining: the loop below then delivers the frames the decoder held
      // back for reordering.
      checkFfmpeg(avcodec_send_packet(&decoder, nullptr), "avcodec_send_packet");
    } else {
      const bool ours = packet->stream_index == streamAt;
      const int sent = ours ? avcodec_send_packet(&decoder, packet.get()) : 0;
      av_packet_unref(packet.get());
      // A packet the decoder finds corrupt is skipped and decoding goes on with the next one.
      if (!ours || sent == AVERROR_INVALIDDATA) continue;
      checkFfmpeg(sent, "avcodec_send_packet");
    }
    while (receiveFrame(decoder, *frame) == DecodeStep::frame) {
      const bool more = onFrame(*frame);
      av_frame_unref(frame.get());
      if (!more) return false;
    }
  }
  return true;
}

// For example, 45000 in a 1/90000 time base gives 500000.
std::optional<std::int64_t> timestampUs(std::int64_t timestamp, AVRational timeBase) {
  if (timestamp == AV_NOPTS_VALUE) return std::nullopt;
  return av_rescale_q(timestamp, timeBase, AVRational{1, 1'000'000});
}

// The ordinal counts from zero within the type: with streams video, audio, audio, audio ordinal 1
// gives index 2, and ordinal 2 gives -1.
int nthStreamOfType(const AVFormatContext& format, AVMediaType type, std::int64_t ordinal) {
  std::int64_t seen = 0;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    if (format.streams[i]->codecpar->codec_type != type) continue;
    if (seen++ == ordinal) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace quorvane::exportkit
