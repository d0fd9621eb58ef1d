#include "exportkit/audio/session_audio_pcm.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "core/platform/paths/private_storage.h"
#include "exportkit/audio/pcm_window.h"
#include "exportkit/media/audio_converter.h"
#include "exportkit/media/demuxer_cache.h"
#include "exportkit/media/media_input.h"

namespace quorvane::exportkit {

namespace {

// Decoding starts this long before the window: the decoder needs the previous packets (AAC overlap, MP3's bit
// reservoir) to give the window's first samples right. What it decodes early is dropped by the placement.
constexpr std::int64_t kDecodePreRollUs = 300'000;

// End of a stream's time range in seconds, or nothing when it is unknown.
std::optional<double> streamEndSeconds(const AVFormatContext& format, const AVStream& stream) {
  const double timeBase = av_q2d(stream.time_base);
  const double start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time * timeBase : 0.0;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) return start + stream.duration * timeBase;
  if (format.duration != AV_NOPTS_VALUE && format.duration > 0) return start + format.duration / double(AV_TIME_BASE);
  return std::nullopt;
}

// A raw stream (ADTS AAC, an MP3 without a header that gives its length) carries no index, and FFmpeg takes its
// length from its bitrate, which is off by as much as the bitrate varies: a 20 s voice note by a third of a second,
// which places a note timed by its file's end that much late. Its length is counted from its packets instead.
// Packets are only read, never decoded; past this many (some 24 hours of AAC at 48 kHz) the estimate stands.
constexpr std::int64_t kMaxCountedPackets = 4'000'000;

// Where the stream's last packet ends, in seconds from the file's start, counting every packet of `streams`
// (indexes into the file's streams); nothing for a stream whose packets carry no time or when the count stops
// short. The reading starts where the opened file stands, at its first packet.
std::map<int, double> countedStreamEndSeconds(AVFormatContext& format, const std::vector<int>& streams) {
  std::map<int, std::int64_t> ends;  // in each stream's time base
  std::map<int, bool> timed;
  for (const int at : streams) timed[at] = true;
  Packet packet = allocPacket();
  std::int64_t read = 0;
  bool whole = false;
  while (read < kMaxCountedPackets) {
    const int status = av_read_frame(&format, packet.get());
    if (status == AVERROR_EOF) {
      whole = true;
      break;
    }
    if (status < 0) break;
    ++read;
    const int at = packet->stream_index;
    if (const auto found = timed.find(at); found != timed.end() && found->second) {
      if (packet->pts == AV_NOPTS_VALUE || packet->duration <= 0) {
        found->second = false;
      } else {
        auto& end = ends[at];
        end = std::max(end, packet->pts + packet->duration);
      }
    }
    av_packet_unref(packet.get());
  }
  std::map<int, double> seconds;
  if (!whole) return seconds;
  for (const auto& [at, end] : ends) {
    if (timed[at]) seconds[at] = end * av_q2d(format.streams[at]->time_base);
  }
  return seconds;
}

SessionAudioPcmError decodeFailure(const std::string& text) { return {AudioError::decode, text}; }

// A chunk whose time puts it this close to where the previous one ended continues it: the times of resampled
// chunks round to whole frames independently, and placing each by its own rounding would leave one-frame gaps
// and overlaps between chunks that are in fact continuous.
constexpr std::int64_t kContinuityFrames = 2;

// Reads the window's packets of one stream and places the converted chunks; returns when the stream ends or the
// chunks have passed the window's end.
void readWindow(AVFormatContext& format, int streamAt, AVCodecContext& decoder, const SessionAudioDecodeRequest& request,
                std::span<float> window) {
  const AVStream& stream = *format.streams[streamAt];
  const std::int64_t frames = static_cast<std::int64_t>(window.size() / 2);
  const int rate = static_cast<int>(request.sampleRate);
  InterleavedFloatConverter converter(2, rate);
  std::optional<std::int64_t> nextOffset;  // where output continues when a frame carries no time
  bool pastEnd = false;

  const auto place = [&](const AVFrame& decoded) {
    std::int64_t pts = decoded.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = decoded.pts;
    const auto chunk = converter.convert(decoded);
    std::int64_t offset;
    if (pts != AV_NOPTS_VALUE) {
      offset = pcmChunkOffset(pts, stream.time_base.num, stream.time_base.den, request.startUs, rate) - chunk.heldFrames;
      if (nextOffset && std::abs(offset - *nextOffset) <= kContinuityFrames) offset = *nextOffset;
    } else if (nextOffset) {
      offset = *nextOffset;
    } else {
      throw decodeFailure("an audio frame has no presentation time");
    }
    placeStereoFrames(window, offset, chunk.samples);
    nextOffset = offset + static_cast<std::int64_t>(chunk.samples.size() / 2);
    if (offset >= frames) pastEnd = true;
  };

  decodeStreamFrames(format, streamAt, decoder, [&](AVFrame& decoded) {
    place(decoded);
    return !pastEnd;
  });
  if (!pastEnd && nextOffset) placeStereoFrames(window, *nextOffset, converter.drain());
}

// Encoder side of encode: the AAC encoder, its stream in the M4A muxer and a FIFO that cuts the converted
// samples into the encoder's frame size.
struct AacSink {
  FormatOutput muxer;
  CodecContext encoder;
  AVStream* stream = nullptr;
  AVAudioFifo* fifo = nullptr;
  std::int64_t nextPts = 0;
  Packet packet = allocPacket();

  ~AacSink() {
    if (fifo != nullptr) av_audio_fifo_free(fifo);
  }

  void open(const std::filesystem::path& target) {
    AVFormatContext* raw = nullptr;
    checkFfmpeg(avformat_alloc_output_context2(&raw, nullptr, "ipod", nullptr), "avformat_alloc_output_context2");
    muxer.reset(raw);
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) throw FfmpegException(AVERROR_ENCODER_NOT_FOUND, "avcodec_find_encoder_by_name");
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) throw FfmpegException(AVERROR(ENOMEM), "avcodec_alloc_context3");
    encoder->sample_rate = static_cast<int>(SessionAudioPcm::kEncodedSampleRate);
    av_channel_layout_default(&encoder->ch_layout, 2);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->bit_rate = SessionAudioPcm::kEncodedBitRate;
    encoder->time_base = AVRational{1, encoder->sample_rate};
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    checkFfmpeg(avcodec_open2(encoder.get(), codec, nullptr), "avcodec_open2");
    stream = avformat_new_stream(muxer.get(), nullptr);
    if (stream == nullptr) throw FfmpegException(AVERROR(ENOMEM), "avformat_new_stream");
    checkFfmpeg(avcodec_parameters_from_context(stream->codecpar, encoder.get()), "avcodec_parameters_from_context");
    stream->time_base = encoder->time_base;
    fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, encoder->frame_size > 0 ? encoder->frame_size : 1024);
    if (fifo == nullptr) throw FfmpegException(AVERROR(ENOMEM), "av_audio_fifo_alloc");

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // FFmpeg's file protocol makes a missing file readable to every user and keeps an existing file's mode; a
    // file that cannot be made here is reported by the open below.
    std::error_code made;
    replaceWithEmptyPrivateFile(target, made);
    const std::string url = "file:" + target.string();
    const int opened = avio_open2(&muxer->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    checkFfmpeg(opened, "avio_open2");
    checkFfmpeg(avformat_write_header(muxer.get(), nullptr), "avformat_write_header");
  }

  void push(std::uint8_t** planes, int samples) {
    if (samples <= 0) return;
    if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), samples) < samples) {
      throw FfmpegException(AVERROR(ENOMEM), "av_audio_fifo_write");
    }
    const int frameSize = encoder->frame_size;
    while (av_audio_fifo_size(fifo) >= frameSize) encodeFromFifo(frameSize);
  }

  void encodeFromFifo(int samples) {
    Frame frame = allocFrame();
    frame->nb_samples = samples;
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    checkFfmpeg(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout), "av_channel_layout_copy");
    checkFfmpeg(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
    if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), samples) < samples) {
      throw FfmpegException(AVERROR(EIO), "av_audio_fifo_read");
    }
    frame->pts = nextPts;
    nextPts += samples;
    checkFfmpeg(avcodec_send_frame(encoder.get(), frame.get()), "avcodec_send_frame");
    writePackets();
  }

  void writePackets() {
    while (true) {
      const int received = avcodec_receive_packet(encoder.get(), packet.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      checkFfmpeg(received, "avcodec_receive_packet");
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      checkFfmpeg(av_interleaved_write_frame(muxer.get(), packet.get()), "av_interleaved_write_frame");
    }
  }

  void finish() {
    // The AAC encoder takes a short last frame.
    if (const int rest = av_audio_fifo_size(fifo); rest > 0) encodeFromFifo(rest);
    checkFfmpeg(avcodec_send_frame(encoder.get(), nullptr), "avcodec_send_frame");
    writePackets();
    checkFfmpeg(av_write_trailer(muxer.get()), "av_write_trailer");
    checkFfmpeg(avio_closep(&muxer->pb), "avio_closep");
  }
};

void encodeInto(const std::filesystem::path& source, const std::filesystem::path& target) {
  FormatInput input = openMediaInput(source);
  const int streamAt = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (streamAt < 0) throw decodeFailure("the mix has no audio stream");
  CodecContext decoder = openStreamDecoder(*input->streams[streamAt]);

  AacSink sink;
  sink.open(target);
  Resampler resampler;
  std::vector<float> left, right;
  const int rate = static_cast<int>(SessionAudioPcm::kEncodedSampleRate);
  const auto convertInto = [&](const AVFrame* decoded) {
    const int inSamples = decoded != nullptr ? decoded->nb_samples : 0;
    const int capacity = checkFfmpeg(swr_get_out_samples(resampler.get(), inSamples), "swr_get_out_samples");
    if (capacity <= 0) return;
    left.resize(capacity);
    right.resize(capacity);
    std::uint8_t* planes[2] = {reinterpret_cast<std::uint8_t*>(left.data()),
                               reinterpret_cast<std::uint8_t*>(right.data())};
    const int converted = checkFfmpeg(
        swr_convert(resampler.get(), planes, capacity,
                    decoded != nullptr ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr,
                    inSamples),
        "swr_convert");
    sink.push(planes, converted);
  };

  decodeStreamFrames(*input, streamAt, *decoder, [&](AVFrame& decoded) {
    if (!resampler) resampler = openResampler(decoded, 2, AV_SAMPLE_FMT_FLTP, rate);
    convertInto(&decoded);
    return true;
  });
  if (resampler) convertInto(nullptr);
  sink.finish();
}

}  // namespace

void SessionAudioPcm::checkDecodeArguments(const SessionAudioDecodeRequest& request) {
  const bool valid = request.streamIndex >= 0 && request.startUs >= 0 && request.durationUs >= 1 &&
                     request.durationUs <= kMaxWindowUs && request.sampleRate >= kMinSampleRate &&
                     request.sampleRate <= kMaxSampleRate;
  if (!valid) throw SessionAudioPcmError(AudioError::invalidArguments, "session audio decode arguments out of range");
}

std::vector<AudioTrackEntry> SessionAudioPcm::probe(const std::filesystem::path& path) {
  const FormatInput format = openMediaInput(path);
  std::map<int, double> counted;
  if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
    std::vector<int> audio;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio.push_back(static_cast<int>(i));
    }
    counted = countedStreamEndSeconds(*format, audio);
  }
  std::vector<AudioTrackEntry> tracks;
  std::int64_t position = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream& stream = *format->streams[i];
    if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const std::int64_t index = position++;
    const int channels = stream.codecpar->ch_layout.nb_channels;
    const int rate = stream.codecpar->sample_rate;
    std::optional<double> end = streamEndSeconds(*format, stream);
    if (const auto found = counted.find(static_cast<int>(i)); found != counted.end()) end = found->second;
    // The bound keeps the end in microseconds within 64 bits.
    const bool usable = channels >= 1 && channels <= 2 && rate > 0 && end && std::isfinite(*end) && *end >= 0 &&
                        *end < 9'223'372'036'854.775;
    if (!usable) continue;
    tracks.push_back({index, static_cast<std::int64_t>(*end * 1'000'000.0), channels, rate});
  }
  return tracks;
}

std::vector<float> SessionAudioPcm::decode(const SessionAudioDecodeRequest& request) {
  checkDecodeArguments(request);
  DemuxerLease demuxer(DemuxerCache::shared(), request.path);
  const int streamAt = nthStreamOfType(*demuxer, AVMEDIA_TYPE_AUDIO, request.streamIndex);
  if (streamAt < 0) throw SessionAudioPcmError(AudioError::missingStream, "no audio stream with that index");
  const AVStream& stream = *demuxer->streams[streamAt];
  CodecContext decoder = openStreamDecoder(stream);

  std::vector<float> window(static_cast<std::size_t>(2 * pcmWindowFrames(request.durationUs, request.sampleRate)), 0.0f);
  const std::int64_t seekUs = std::max<std::int64_t>(0, request.startUs - kDecodePreRollUs);
  const std::int64_t seekTarget = av_rescale_q(seekUs, AVRational{1, 1'000'000}, stream.time_base);
  checkFfmpeg(av_seek_frame(demuxer.get(), streamAt, seekTarget, AVSEEK_FLAG_BACKWARD), "av_seek_frame");
  readWindow(*demuxer, streamAt, *decoder, request, window);
  demuxer.keep();
  return window;
}

void SessionAudioPcm::encode(const std::filesystem::path& source, const std::filesystem::path& output) {
  if (output.empty() || output.filename().empty()) throw decodeFailure("no output path");
  std::filesystem::path partial = output;
  partial += ".partial";
  std::error_code error;
  try {
    encodeInto(source, partial);
  } catch (...) {
    std::filesystem::remove(partial, error);
    throw;
  }
  std::filesystem::rename(partial, output, error);
  if (error) {
    std::filesystem::remove(partial, error);
    throw decodeFailure("the encoded mix could not be moved into place");
  }
}

}  // namespace quorvane::exportkit
