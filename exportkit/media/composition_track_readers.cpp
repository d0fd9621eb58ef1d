#include "exportkit/media/composition_track_readers.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <deque>

#include "exportkit/media/media_input.h"

namespace quorvane::exportkit {
namespace {

MediaTime frameTime(const AVFrame& frame, AVRational base) {
  const std::int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
  if (pts == AV_NOPTS_VALUE) return MediaTime::invalid();
  return MediaTime{pts * base.num, base.den};
}

void seekBefore(AVFormatContext& format, int stream, MediaTime time) {
  const AVRational base = format.streams[stream]->time_base;
  const std::int64_t target = av_rescale_q(time.roundedUs(), AVRational{1, 1'000'000}, base);
  // A failed seek leaves the demuxer at the start, which still reaches every frame.
  if (avformat_seek_file(&format, stream, INT64_MIN, target, target, 0) < 0) {
    av_seek_frame(&format, stream, 0, AVSEEK_FLAG_BACKWARD);
  }
}

// One file's stream with its decoder, reading frames one at a time.
struct StreamDecoder {
  FormatInput format;
  CodecContext decoder;
  int stream = -1;
  Packet packet = allocPacket();
  bool inputEnded = false;
  // The samples of the stream the decoder refused as damaged.
  std::int64_t refusedSamples = 0;

  // Reads the segment's source from `from` on (its start when invalid); the demuxer lands on the nearest key
  // frame at or before it, so callers drop what comes before.
  // Errors are thrown as the file's read failure (sourceReadError).
  explicit StreamDecoder(const CompositionSegment& segment, MediaTime from = MediaTime::invalid())
      : path(segment.asset->path()) {
    try {
      format = openMediaInput(path, MediaAsset::kDemuxerWhitelist);
      const AssetTrack* track = segment.asset->track(segment.sourceTrackId);
      stream = track != nullptr ? track->streamIndex : -1;
      if (stream < 0 || stream >= static_cast<int>(format->nb_streams)) {
        throw MediaError({PlatformError::kMediaDomain, AVERROR_STREAM_NOT_FOUND, "The source track is gone.", nullptr});
      }
      decoder = openStreamDecoder(*format->streams[stream]);
      seekBefore(*format, stream, from.isNumeric() && segment.source.start < from ? from : segment.source.start);
    } catch (...) {
      throw sourceReadError(path, platformErrorOf(std::current_exception()));
    }
  }

  // The next decoded frame into `frame`; false when the stream is drained.
  bool next(AVFrame& frame) {
    try {
      return decodeNext(frame);
    } catch (...) {
      throw sourceReadError(path, platformErrorOf(std::current_exception()));
    }
  }
  AVRational timeBase() const { return format->streams[stream]->time_base; }

  std::filesystem::path path;

 private:
  bool decodeNext(AVFrame& frame) {
    while (true) {
      if (receiveFrame(*decoder, frame) == DecodeStep::frame) return true;
      if (inputEnded) return false;
      const int read = av_read_frame(format.get(), packet.get());
      if (read < 0) {
        // A truncated file ends where it breaks; what was read still counts.
        inputEnded = true;
        avcodec_send_packet(decoder.get(), nullptr);
        if (receiveFrame(*decoder, frame) == DecodeStep::frame) return true;
        return false;
      }
      const bool ours = packet->stream_index == stream;
      const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
      av_packet_unref(packet.get());
      if (sent == AVERROR_INVALIDDATA) ++refusedSamples;
      if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) checkFfmpeg(sent, "avcodec_send_packet");
    }
  }
};

bool taggedBt709(const AVFrame& frame) {
  switch (frame.colorspace) {
    case AVCOL_SPC_BT709: return true;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M: return false;
    default: return frame.height >= 720;
  }
}

bool taggedFullRange(const AVFrame& frame) {
  return frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P ||
         frame.format == AV_PIX_FMT_YUVJ422P || frame.format == AV_PIX_FMT_YUVJ444P;
}

}  // namespace

namespace {
// How far ahead of a left decoder a reader still reads on rather than seeking (a seek decodes from the key
// frame before the time, up to a few seconds of frames).
constexpr std::int64_t kReadOnMs = 1'000;
constexpr std::size_t kParkedDecoders = 4;
}  // namespace

struct VideoTrackReader::Open {
  explicit Open(const CompositionSegment& segment) : source(segment), path(segment.asset->path()) {}
  StreamDecoder source;
  Scaler scaler;
  std::filesystem::path path;
};

// A decoder with the frames it had read: the one in force at `lastAsked` and the next one.
struct VideoDecoderHandOver::Parked {
  std::unique_ptr<VideoTrackReader::Open> open;
  Frame pending;
  std::shared_ptr<const CompositorSourceFrame> current;
  MediaTime currentTime = MediaTime::invalid();
  MediaTime lastAsked = MediaTime::invalid();
};

VideoDecoderHandOver::VideoDecoderHandOver() = default;
VideoDecoderHandOver::~VideoDecoderHandOver() = default;

std::size_t VideoDecoderHandOver::readOnCount() const {
  std::lock_guard guard(lock_);
  return readOn_;
}

void VideoDecoderHandOver::park(std::unique_ptr<Parked> parked) {
  std::lock_guard guard(lock_);
  parked_.push_back(std::move(parked));
  if (parked_.size() > kParkedDecoders) parked_.erase(parked_.begin());
}

std::unique_ptr<VideoDecoderHandOver::Parked> VideoDecoderHandOver::take(const std::filesystem::path& path, int stream,
                                                                         MediaTime sourceTime) {
  std::lock_guard guard(lock_);
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    const Parked& parked = **it;
    if (parked.open->path != path || parked.open->source.stream != stream || sourceTime < parked.lastAsked ||
        sourceTime > parked.lastAsked + MediaTime::milliseconds(kReadOnMs)) {
      continue;
    }
    std::unique_ptr<Parked> taken = std::move(*it);
    parked_.erase(it);
    ++readOn_;
    return taken;
  }
  return nullptr;
}

VideoTrackReader::VideoTrackReader(const CompositionTrack& track, std::shared_ptr<VideoDecoderHandOver> handOver)
    : track_(track), handOver_(std::move(handOver)) {}

VideoTrackReader::~VideoTrackReader() {
  if (!handOver_ || !open_ || drained_ || !lastAsked_.isNumeric()) return;
  auto parked = std::make_unique<VideoDecoderHandOver::Parked>();
  parked->open = std::move(open_);
  parked->pending = std::move(pending_);
  parked->current = std::move(current_);
  parked->currentTime = currentTime_;
  parked->lastAsked = lastAsked_;
  handOver_->park(std::move(parked));
}

void VideoTrackReader::openSegment(const CompositionSegment& segment, MediaTime sourceTime) {
  segment_ = &segment;
  lastAsked_ = MediaTime::invalid();
  drained_ = false;
  const AssetTrack* track = segment.asset->track(segment.sourceTrackId);
  if (handOver_ && track != nullptr) {
    if (auto parked = handOver_->take(segment.asset->path(), track->streamIndex, sourceTime)) {
      open_ = std::move(parked->open);
      pending_ = std::move(parked->pending);
      current_ = std::move(parked->current);
      currentTime_ = parked->currentTime;
      lastAsked_ = parked->lastAsked;
      return;
    }
  }
  open_ = std::make_unique<Open>(segment);
  pending_.reset();
  current_.reset();
  currentTime_ = MediaTime::invalid();
}

bool VideoTrackReader::decodeNext() {
  Frame frame = allocFrame();
  if (!open_->source.next(*frame)) return false;
  pending_ = std::move(frame);
  return true;
}

std::shared_ptr<const CompositorSourceFrame> VideoTrackReader::frameAt(MediaTime compositionTime) {
  const CompositionSegment* segment = track_.segmentAt(compositionTime);
  if (segment == nullptr) return nullptr;
  const MediaTime sourceTime = segment->source.start + (compositionTime - segment->target.start);
  if (segment != segment_ || !open_ || (lastAsked_.isNumeric() && sourceTime < lastAsked_)) openSegment(*segment, sourceTime);
  lastAsked_ = sourceTime;
  const AVRational base = open_->source.timeBase();
  Frame shown;
  while (!drained_) {
    if (!pending_ && !decodeNext()) {
      drained_ = true;
      break;
    }
    const MediaTime pendingTime = frameTime(*pending_, base);
    // The first frame after a seek stands in for the times before it; after that a later frame waits.
    if ((shown || current_) && pendingTime.isNumeric() && sourceTime < pendingTime) break;
    shown = std::move(pending_);
    currentTime_ = pendingTime;
  }
  if (shown) {
    auto converted = std::make_shared<CompositorSourceFrame>();
    converted->fullRange = taggedFullRange(*shown);
    converted->bt709 = taggedBt709(*shown);
    converted->presentationTime = currentTime_;
    converted->concealed = (shown->flags & AV_FRAME_FLAG_CORRUPT) != 0 || shown->decode_error_flags != 0;
    converted->afterDecodeErrors = converted->concealed || open_->source.refusedSamples > 0;
    if (shown->format == AV_PIX_FMT_YUV420P) {
      // Kept as decoded; the decoder may still read the planes (later frames refer to them).
      converted->planar = std::move(shown);
      current_ = std::move(converted);
      return current_;
    }
    converted->nv12 = allocFrame();
    AVFrame& nv12 = *converted->nv12;
    nv12.format = AV_PIX_FMT_NV12;
    nv12.width = shown->width;
    nv12.height = shown->height;
    checkFfmpeg(av_frame_get_buffer(&nv12, 0), "av_frame_get_buffer");
    SwsContext* context = sws_getCachedContext(open_->scaler.release(), shown->width, shown->height,
                                               static_cast<AVPixelFormat>(shown->format), nv12.width, nv12.height,
                                               AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    open_->scaler.reset(context);
    if (context == nullptr) throw FfmpegException(AVERROR(EINVAL), "sws_getCachedContext");
    const int* matrix = sws_getCoefficients(converted->bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    const int range = converted->fullRange ? 1 : 0;
    sws_setColorspaceDetails(context, matrix, range, matrix, range, 0, 1 << 16, 1 << 16);
    sws_scale(context, shown->data, shown->linesize, 0, shown->height, nv12.data, nv12.linesize);
    current_ = std::move(converted);
  }
  return current_;
}

struct AudioTrackReader::Open {
  Open(const CompositionSegment& segment, MediaTime from) : source(segment, from) {}
  StreamDecoder source;
  Resampler resampler;
  std::deque<float> left, right;
  std::int64_t headSample = 0;  // composition sample of the front of the queues
  std::int64_t dropBefore = 0;  // composition samples before this are not part of the segment
  std::int64_t endSample = 0;   // the segment's end
  bool ended = false;
  bool placed = false;
};

AudioTrackReader::AudioTrackReader(const CompositionTrack& track) : track_(track) {}
AudioTrackReader::~AudioTrackReader() = default;

namespace {
std::int64_t sampleAt(MediaTime time) {
  return av_rescale_rnd(time.value, AudioTrackReader::kSampleRate, time.timescale, AV_ROUND_NEAR_INF);
}
}  // namespace

void AudioTrackReader::openSegment(const CompositionSegment& segment, std::int64_t firstSample) {
  segment_ = &segment;
  // Opened in the middle (a player's seek), the source is read from a little before the first sample asked
  // for rather than from the segment's start; the samples before it are dropped as they come.
  const MediaTime from = segment.source.start + (MediaTime{firstSample, kSampleRate} - segment.target.start) -
                         MediaTime{kSampleRate / 10, kSampleRate};
  try {
    open_ = std::make_unique<Open>(segment, from);
  } catch (...) {
    open_.reset();  // an unreadable stretch is silence
    return;
  }
  open_->dropBefore = sampleAt(segment.target.start);
  open_->endSample = sampleAt(segment.target.end());
}

bool AudioTrackReader::decodeMore() {
  Open& open = *open_;
  if (open.ended) return false;
  Frame frame = allocFrame();
  bool got = false;
  try {
    got = open.source.next(*frame);
  } catch (...) {
    got = false;
  }
  if (!got) {
    open.ended = true;
    return false;
  }
  if (!open.resampler) {
    SwrContext* raw = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    checkFfmpeg(swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLTP, kSampleRate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr),
                "swr_alloc_set_opts2");
    open.resampler.reset(raw);
    checkFfmpeg(swr_init(raw), "swr_init");
  }
  if (!open.placed) {
    // Where the first decoded sample falls on the composition's timeline.
    const MediaTime at = frameTime(*frame, open.source.timeBase());
    const MediaTime offset = at.isNumeric() ? at - segment_->source.start : MediaTime::zero();
    open.headSample = sampleAt(segment_->target.start + offset);
    open.placed = true;
  }
  const int capacity = swr_get_out_samples(open.resampler.get(), frame->nb_samples) + 32;
  std::vector<float> l(static_cast<std::size_t>(capacity)), r(static_cast<std::size_t>(capacity));
  std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(l.data()), reinterpret_cast<std::uint8_t*>(r.data())};
  const int made = swr_convert(open.resampler.get(), out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                               frame->nb_samples);
  if (made > 0) {
    open.left.insert(open.left.end(), l.begin(), l.begin() + made);
    open.right.insert(open.right.end(), r.begin(), r.begin() + made);
  }
  return true;
}

void AudioTrackReader::mixInto(float* left, float* right, std::int64_t first, int count) {
  if (first != nextSample_) {
    // A jump (back, or ahead past what was read) opens the source anew where it lands.
    open_.reset();
    segment_ = nullptr;
  }
  std::int64_t position = first;
  const std::int64_t end = first + count;
  nextSample_ = end;
  while (position < end) {
    const MediaTime time{position, kSampleRate};
    const CompositionSegment* segment = track_.segmentAt(time);
    if (segment == nullptr) {
      ++position;  // silence
      continue;
    }
    if (segment != segment_) openSegment(*segment, position);
    const std::int64_t segmentEnd = std::min(end, sampleAt(segment->target.end()));
    if (!open_) {
      position = std::max(segmentEnd, position + 1);
      continue;
    }
    Open& open = *open_;
    while (position < segmentEnd) {
      if (open.left.empty() && !decodeMore()) break;
      if (open.left.empty()) continue;
      if (open.headSample < position || open.headSample < open.dropBefore) {
        open.left.pop_front();
        open.right.pop_front();
        ++open.headSample;
        continue;
      }
      if (open.headSample > position) {
        ++position;  // a hole in the source's timing is silence
        continue;
      }
      left[position - first] += open.left.front();
      right[position - first] += open.right.front();
      open.left.pop_front();
      open.right.pop_front();
      ++open.headSample;
      ++position;
    }
    position = std::max(position, segmentEnd);
  }
}

}  // namespace quorvane::exportkit
