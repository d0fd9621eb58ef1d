/*
 * Writes a composition to an MP4 file, either by composing and encoding its pictures or by copying
 * the first video track's packets; the sound is mixed and encoded as AAC in both cases. For an
 * encode, one thread reads and composes frames into a small queue, while the calling thread takes
 * them out, converts, encodes and writes them. Both paths keep one order: open the muxer, add
 * every stream, write the header, send packets, flush the encoders, write the trailer. Sound is
 * encoded slightly ahead of the picture so that the muxer can interleave the two. Cancellation is
 * a flag polled between steps, and errors leave as exceptions that exportTo() turns into the
 * session's status.
 */
#include "exportkit/media/media_export_session.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform/paths/private_storage.h"
#include "exportkit/media/composition_track_readers.h"
#include "exportkit/media/media_input.h"
#include "exportkit/models/track_video_export_failure.h"

namespace quorvane::exportkit {
namespace {

// How many composed frames may wait for the encoder.
constexpr std::size_t kComposeAhead = 2;

// A composed frame, or what stopped the composing.
struct ComposedFrame {
  std::shared_ptr<PixelBuffer> picture;
  // Set when reading or composing threw; the encoder's side rethrows it, and no further frame
  // follows.
  std::exception_ptr failure;
};

// The composed frames between the composing thread and the encoder, at most `capacity` waiting.
class ComposedFrameQueue {
 public:
  explicit ComposedFrameQueue(std::size_t capacity) : capacity_(capacity) {}
  // False once the encoder has stopped taking frames.
  bool push(ComposedFrame item) {
    std::unique_lock guard(lock_);
    // Waiting for room caps the memory held in composed frames; close() also ends this wait, so a
    // blocked composing thread can leave.
    changed_.wait(guard, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  // Waits for the next frame; the composing thread always ends with a frame or a failure.
  ComposedFrame pop() {
    std::unique_lock guard(lock_);
    // Does not look at `closed_`: after close() the queue is empty for good and this would wait
    // forever, so the thread that pops must be the one that closes, once it has finished popping.
    changed_.wait(guard, [&] { return !items_.empty(); });
    ComposedFrame item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }
  // Drops the waiting frames and wakes a blocked push(), which then returns false.
  void close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    items_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  // Serves both directions, room for the producer and items for the consumer, hence notify_all at
  // each change.
  std::condition_variable changed_;
  std::deque<ComposedFrame> items_;
  std::size_t capacity_;
  bool closed_ = false;
};

constexpr int kMaxRenderSide = 8192;
constexpr int kAudioBitRate = 192'000;
constexpr int kAudioLeadMs = 500;  // audio is encoded this far ahead of the video, for interleaving

MediaError cancelledError() { return MediaError(PlatformError::posix(ECANCELED, "The export was cancelled.")); }

MediaError timestampsRefused() {
  return MediaError({PlatformError::kMediaDomain, kMediaTimestampsRefused, "The muxer refused the frame timestamps.", nullptr});
}

// 4:2:0 chroma has half the picture's width and height, so coded sides must be even: 1081 becomes
// 1082.
int evenUp(int value) { return value + (value & 1); }
// 719 becomes 718; the floor of 2 keeps a very thin picture from shrinking to nothing (1 would
// give 0).
int evenDown(int value) { return std::max(2, value - (value & 1)); }

// The output file, written through FFmpeg's I/O with its faults.
struct OutputFile {
  int fd = -1;
  // Counts bytes handed over, not the file's length: bytes rewritten after a seek count again.
  std::int64_t written = 0;
  ExportSessionFaults faults;

  static int write(void* opaque, std::uint8_t* buffer, int size) {
    auto& file = *static_cast<OutputFile*>(opaque);
    // The whole buffer is refused before any of it is written. With a limit of 100000 and 65536
    // bytes already out, another 65536 would make 131072, so the call fails and the file stays at
    // 65536.
    if (file.faults.failWritesAfterBytes && file.written + size > *file.faults.failWritesAfterBytes) {
      return AVERROR(file.faults.writeErrno);
    }
    int done = 0;
    // write() may take only part of the buffer or be interrupted by a signal; the loop goes on
    // from where it stopped, so the muxer sees all or an error.
    while (done < size) {
      const ssize_t wrote = ::write(file.fd, buffer + done, static_cast<std::size_t>(size - done));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return AVERROR(errno);
      }
      done += static_cast<int>(wrote);
    }
    file.written += size;
    return size;
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto& file = *static_cast<OutputFile*>(opaque);
    // FFmpeg asks for the file's size through the seek callback; that request must not move the
    // position.
    if ((whence & AVSEEK_SIZE) != 0) {
      struct stat info {};
      return ::fstat(file.fd, &info) == 0 ? info.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and has to be removed, as lseek does not know it.
    const off_t at = ::lseek(file.fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }
};

// The muxer with its custom output: closing it frees the context and the I/O, then the file.
struct Muxer {
  AVFormatContext* context = nullptr;
  AVIOContext* io = nullptr;
  // The I/O context holds this member's address as its opaque pointer, so a Muxer must stay where
  // it is once openMuxer() has run.
  OutputFile file;

  ~Muxer() {
    if (context != nullptr) {
      // The context must not keep a pointer to I/O that it does not own and that is freed just
      // below.
      context->pb = nullptr;
      avformat_free_context(context);
    }
    if (io != nullptr) {
      // The buffer is taken from the I/O context, because FFmpeg may have replaced the one
      // allocated at the start.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (file.fd >= 0) ::close(file.fd);
  }

  // av_interleaved_write_frame takes over the packet's data and leaves the packet blank, which
  // lets drain() use one packet for its whole loop. EINVAL is how the muxer reports timestamps out
  // of order.
  void write(AVPacket& packet) {
    const int result = av_interleaved_write_frame(context, &packet);
    if (result == AVERROR(EINVAL)) throw timestampsRefused();
    if (result < 0) throw MediaError(platformErrorOfFfmpeg(result, "av_interleaved_write_frame"));
  }
};

struct Encoder {
  CodecContext codec;
  // Belongs to the muxer's context and is freed with it.
  AVStream* stream = nullptr;
};

void drain(Encoder& encoder, Muxer& muxer, bool video) {
  Packet packet = allocPacket();
  while (true) {
    const int received = avcodec_receive_packet(encoder.codec.get(), packet.get());
    // EAGAIN means the encoder wants more input first, AVERROR_EOF that it has been flushed to the
    // end; neither is a failure.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    if (received < 0) throw MediaError(platformErrorOfFfmpeg(received, "avcodec_receive_packet"));
    // The video encoder's time base is one frame, so a duration of 1 is one frame's length.
    if (video && packet->duration == 0) packet->duration = 1;
    // The two bases can differ, because writing the header may change the stream's. Packet 3 in a
    // base of 1/30 becomes 1536 if the stream counts in 1/15360.
    av_packet_rescale_ts(packet.get(), encoder.codec->time_base, encoder.stream->time_base);
    packet->stream_index = encoder.stream->index;
    muxer.write(*packet);
  }
}

// A null frame flushes the encoder, after which it accepts no more. Draining after every send
// keeps its output from filling up, so a send is not turned away with EAGAIN.
void send(Encoder& encoder, Muxer& muxer, AVFrame* frame, bool video) {
  const int sent = avcodec_send_frame(encoder.codec.get(), frame);
  if (sent < 0) throw MediaError(platformErrorOfFfmpeg(sent, "avcodec_send_frame"));
  drain(encoder, muxer, video);
}

void openEncoder(Encoder& encoder, const AVCodec& codec, AVDictionary** options, Muxer& muxer) {
  // MP4 keeps the codec's set-up bytes in its header instead of in the packets; the encoder has to
  // know this before it is opened.
  if ((muxer.context->oformat->flags & AVFMT_GLOBALHEADER) != 0) encoder.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(encoder.codec.get(), &codec, options);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
  // and failure alike.
  av_dict_free(options);
  if (opened < 0) throw MediaError(platformErrorOfFfmpeg(opened, "avcodec_open2"));
  encoder.stream = avformat_new_stream(muxer.context, nullptr);
  if (encoder.stream == nullptr) throw MediaError(PlatformError::posix(ENOMEM));
  // Must follow the opening, which is what fills in the set-up bytes copied here.
  checkFfmpeg(avcodec_parameters_from_context(encoder.stream->codecpar, encoder.codec.get()), "avcodec_parameters_from_context");
  encoder.stream->time_base = encoder.codec->time_base;
}

// Fills the columns and rows between the picture and the larger coded frame. For a 1921x1081
// picture in a 1922x1082 frame, that is luma column 1921 and row 1081; chroma needs nothing, as
// (1921 + 1) / 2 already equals 1922 / 2.
void paintEdgeBlack(AVFrame& frame, const EncodeSize& size) {
  if (size.contentWidth == size.frameWidth && size.contentHeight == size.frameHeight) return;
  const auto paint = [&](int plane, int contentWidth, int contentHeight, int width, int height, std::uint8_t value) {
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
      if (y >= contentHeight) {
        std::fill_n(row, width, value);
      } else if (contentWidth < width) {
        std::fill_n(row + contentWidth, width - contentWidth, value);
      }
    }
  };
  // In video range black is luma 16, with both chroma planes at their neutral 128.
  paint(0, size.contentWidth, size.contentHeight, size.frameWidth, size.frameHeight, 16);
  // A chroma sample half over the picture keeps the picture's colour.
  const int chromaWidth = (size.contentWidth + 1) / 2, chromaHeight = (size.contentHeight + 1) / 2;
  for (int plane = 1; plane < 3; ++plane) {
    paint(plane, chromaWidth, chromaHeight, size.frameWidth / 2, size.frameHeight / 2, 128);
  }
}

// Opens the output file for the muxer, through our own I/O so that a test's faults reach every write.
void openMuxer(Muxer& muxer, const std::filesystem::path& output, const ExportSessionFaults& faults) {
  muxer.file.faults = faults;
  checkFfmpeg(avformat_alloc_output_context2(&muxer.context, nullptr, "mp4", nullptr), "avformat_alloc_output_context2");
  // The explicit protocol keeps a path containing a colon from being read as a URL of another
  // kind.
  const std::string url = "file:" + std::filesystem::absolute(output).string();
  // The context frees this string with FFmpeg's allocator, so it has to come from there too.
  muxer.context->url = av_strdup(url.c_str());
  // Fast start reads the file back through its name: never through another protocol.
  muxer.context->protocol_whitelist = av_strdup("file");
  // An existing file at this path is emptied here, before anything has been encoded.
  muxer.file.fd = ::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
  if (muxer.file.fd < 0) throw MediaError(PlatformError::posix(errno));
  constexpr int kIoBufferSize = 64 * 1024;
  auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  muxer.io = avio_alloc_context(ioBuffer, kIoBufferSize, 1, &muxer.file, nullptr, &OutputFile::write, &OutputFile::seek);
  if (muxer.io == nullptr) {
    // The I/O context takes over the buffer only when it was created, so on failure it is still
    // ours to free.
    av_free(ioBuffer);
    throw MediaError(PlatformError::posix(ENOMEM));
  }
  muxer.context->pb = muxer.io;
  // Tells FFmpeg that `pb` belongs to the caller and must not be closed with the context.
  muxer.context->flags |= AVFMT_FLAG_CUSTOM_IO;
}

// The stream's display matrix (16.16 fixed point, the last column 2.30), unless the transform is the identity.
void tagDisplayTransform(AVStream& stream, const std::optional<AffineTransform>& transform) {
  // Has to run before the header is written, since the matrix is stored there.
  if (!transform || *transform == AffineTransform{}) return;
  auto* matrix = reinterpret_cast<std::int32_t*>(
      av_stream_new_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
  if (matrix == nullptr) throw MediaError(PlatformError::posix(ENOMEM));
  // Example: 1.0 becomes 65536 and -1.0 becomes -65536. transformOf() divides by the same factor
  // when such a file is loaded, so the values survive a round trip.
  const auto fixed = [](double value) { return static_cast<std::int32_t>(std::lround(value * 65536.0)); };
  const AffineTransform& t = *transform;
  const std::int32_t values[9] = {fixed(t.a), fixed(t.b), 0, fixed(t.c), fixed(t.d), 0, fixed(t.tx), fixed(t.ty), 1 << 30};
  std::copy(std::begin(values), std::end(values), matrix);
}

void writeHeader(Muxer& muxer, bool fastStart) {
  AVDictionary* muxOptions = nullptr;
  // The index is known only at the end; with this flag the muxer moves it ahead of the media data
  // while writing the trailer.
  if (fastStart) av_dict_set(&muxOptions, "movflags", "+faststart", 0);
  const int header = avformat_write_header(muxer.context, &muxOptions);
  av_dict_free(&muxOptions);
  if (header < 0) throw MediaError(platformErrorOfFfmpeg(header, "avformat_write_header"));
}

// The trailer, then the file's bytes on disk before the session reports success.
void finishFile(Muxer& muxer) {
  const int trailer = av_write_trailer(muxer.context);
  if (trailer < 0) throw MediaError(platformErrorOfFfmpeg(trailer, "av_write_trailer"));
  // Output is buffered, so a failed write may be remembered only in the I/O context and not show
  // in the trailer's result.
  if (muxer.io->error < 0) throw MediaError(platformErrorOfFfmpeg(muxer.io->error, "avio_write"));
  // EINVAL means that this kind of file cannot be synced, which is no reason to fail the export.
  if (::fsync(muxer.file.fd) != 0 && errno != EINVAL) throw MediaError(PlatformError::posix(errno));
}

// The composition's audio tracks mixed to 48 kHz stereo and encoded as AAC up to `limit` at most, a frame
// at a time as the video asks for it.
class MixedAudioEncoder {
 public:
  // Adds the sound's stream to the muxer, so it must run before writeHeader(). When no audio track
  // has segments, or the limit is 0, no encoder is made, the file gets no audio stream, and the
  // other methods do nothing.
  MixedAudioEncoder(const MediaComposition& composition, MediaTime limit, Muxer& muxer) : muxer_(muxer) {
    MediaTime end = MediaTime::zero();
    for (const CompositionTrack* track : composition.tracksOf(MediaType::audio)) {
      if (track->segments.empty()) continue;
      readers_.push_back(std::make_unique<AudioTrackReader>(*track));
      end = maxTime(end, track->timeRange().end());
    }
    end = minTime(end, limit);
    // The sound's whole length in samples: 2 seconds at 48 kHz are 96000.
    samples_ = readers_.empty() ? 0 : av_rescale_rnd(end.value, AudioTrackReader::kSampleRate, end.timescale, AV_ROUND_NEAR_INF);
    if (samples_ <= 0) return;
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) throw MediaError(platformErrorOfFfmpeg(AVERROR_ENCODER_NOT_FOUND, "aac"));
    encoder_.emplace(Encoder{CodecContext(avcodec_alloc_context3(aac))});
    AVCodecContext& aenc = *encoder_->codec;
    aenc.sample_rate = AudioTrackReader::kSampleRate;
    aenc.sample_fmt = AV_SAMPLE_FMT_FLTP;
    aenc.bit_rate = kAudioBitRate;
    // With a tick of one sample, a frame's timestamp is simply the index of its first sample.
    aenc.time_base = AVRational{1, AudioTrackReader::kSampleRate};
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&aenc.ch_layout, &stereo);
    AVDictionary* audioOptions = nullptr;
    openEncoder(*encoder_, *aac, &audioOptions, muxer);
  }

  // Encodes until the video reaches `at`, and the lead beyond it.
  void encodeAlong(MediaTime at) {
    // At 1 second into the video the target is 48000 + 48000 * 500 / 1000 = 72000 samples, cut to
    // the sound's length in encodeUntil().
    encodeUntil(av_rescale_rnd(at.value, AudioTrackReader::kSampleRate, at.timescale, AV_ROUND_NEAR_INF) +
                AudioTrackReader::kSampleRate * kAudioLeadMs / 1000);
  }

  void finish() {
    encodeUntil(samples_);
    // The flush brings out the packets the encoder still holds; without it the end of the sound
    // would be lost.
    if (encoder_) send(*encoder_, muxer_, nullptr, false);
  }

 private:
  void encodeUntil(std::int64_t untilSample) {
    if (!encoder_) return;
    // An encoder that reports no fixed frame size gets blocks of 1024.
    const int frameSize = encoder_->codec->frame_size > 0 ? encoder_->codec->frame_size : 1024;
    untilSample = std::min(untilSample, samples_);
    while (written_ < untilSample) {
      // Measured against the end of the sound, not against `untilSample`: encoding may run past
      // the request, but only the very last frame is short. For 96000 samples and frames of 1024,
      // 93 full frames are followed by one of 768.
      const int count = static_cast<int>(std::min<std::int64_t>(frameSize, samples_ - written_));
      // The encoder may still hold the previous frame's samples, so each round takes a new buffer.
      // Unreferencing also resets the frame's fields, which is why they are all set again.
      av_frame_unref(frame_.get());
      frame_->nb_samples = count;
      frame_->format = AV_SAMPLE_FMT_FLTP;
      frame_->sample_rate = AudioTrackReader::kSampleRate;
      av_channel_layout_copy(&frame_->ch_layout, &encoder_->codec->ch_layout);
      checkFfmpeg(av_frame_get_buffer(frame_.get(), 0), "av_frame_get_buffer");
      auto* left = reinterpret_cast<float*>(frame_->data[0]);
      auto* right = reinterpret_cast<float*>(frame_->data[1]);
      // The buffer comes uninitialised; starting from silence lets each reader mix into it, and
      // gaps stay silent.
      std::fill(left, left + count, 0.0f);
      std::fill(right, right + count, 0.0f);
      for (auto& reader : readers_) reader->mixInto(left, right, written_, count);
      frame_->pts = written_;
      send(*encoder_, muxer_, frame_.get(), false);
      written_ += count;
    }
  }

  // The muxer must outlive this object; both export paths declare it first.
  Muxer& muxer_;
  std::vector<std::unique_ptr<AudioTrackReader>> readers_;
  std::optional<Encoder> encoder_;
  std::int64_t samples_ = 0;
  std::int64_t written_ = 0;
  Frame frame_ = allocFrame();
};

}  // namespace

namespace {
constexpr const char* kX265SpeedPreset = "veryfast";
}  // namespace

// One table for every encoding preset; a name that is not listed gives nullopt, which create()
// turns into no session. The two sizes are a box the picture must fit in, 0 meaning no limit, and
// a lower crf means higher quality and a larger file.
std::optional<ExportEncoderSettings> exportEncoderSettings(std::string_view preset) {
  using namespace export_presets;
  if (preset == kHighestQuality) return ExportEncoderSettings{"libx264", 18, false, 0, 0};
  if (preset == k1920x1080) return ExportEncoderSettings{"libx264", 18, false, 1920, 1080};
  if (preset == k1280x720) return ExportEncoderSettings{"libx264", 18, false, 1280, 720};
  // A proxy is the only encode of its run: it may take every core.
  if (preset == k960x540) return ExportEncoderSettings{"libx264", 23, false, 960, 540, 0};
  if (preset == k640x480) return ExportEncoderSettings{"libx264", 23, false, 640, 480, 0};
  if (preset == kMediumQuality) return ExportEncoderSettings{"libx264", 26, false, 0, 0};
  if (preset == kHevcHighestQuality) return ExportEncoderSettings{"libx265", 22, true, 0, 0};
  if (preset == kHevc3840x2160) return ExportEncoderSettings{"libx265", 23, true, 3840, 2160};
  if (preset == kHevc1920x1080) return ExportEncoderSettings{"libx265", 24, true, 1920, 1080};
  return std::nullopt;
}

// A compatible preset also depends on the FFmpeg in use: libx264 and libx265 are optional parts of
// its build.
bool isExportPresetCompatible(std::string_view preset, const MediaComposition& composition) {
  const auto settings = exportEncoderSettings(preset);
  if (!settings || composition.tracksOf(MediaType::video).empty()) return false;
  return avcodec_find_encoder_by_name(settings->encoder) != nullptr;
}

// Example: the 1920x1080 H.264 preset gives "libx264/veryfast/crf18/1920x1080" when the
// environment sets no other speed. An unknown preset is returned under its own name.
std::string exportPresetLabel(std::string_view preset) {
  if (preset == export_presets::kPassthrough) return "copy";
  const auto settings = exportEncoderSettings(preset);
  if (!settings) return std::string(preset);
  std::string label = std::string(settings->encoder) + "/" + (settings->hevc ? std::string(kX265SpeedPreset) : x264SpeedPreset()) +
                      "/crf" + std::to_string(settings->crf);
  if (settings->maxWidth > 0 && settings->maxHeight > 0) {
    label += "/" + std::to_string(settings->maxWidth) + "x" + std::to_string(settings->maxHeight);
  }
  return label;
}

// The environment is read at each call, and a variable that is set but empty counts as unset.
std::string x264SpeedPreset() {
  const char* chosen = std::getenv("QUORVANE_EXPORT_X264_PRESET");
  return chosen != nullptr && *chosen != '\0' ? chosen : "veryfast";
}

EncodeSize encodeSizeFor(const ExportEncoderSettings& settings, int renderWidth, int renderHeight) {
  // Without scaling, the picture keeps its exact size and only the coded frame grows to even
  // sides: 1921x1081 is coded as 1922x1082.
  EncodeSize size{evenUp(renderWidth), evenUp(renderHeight), renderWidth, renderHeight};
  if (settings.maxWidth <= 0 || settings.maxHeight <= 0) return size;
  // A picture that already fits is never enlarged.
  if (renderWidth <= settings.maxWidth && renderHeight <= settings.maxHeight) return size;
  // The tighter side decides, which keeps the proportions: 4000x3000 in a box of 1920x1080 gives
  // the smaller of 0.48 and 0.36, hence 1440x1080.
  const double scale = std::min(static_cast<double>(settings.maxWidth) / renderWidth,
                                static_cast<double>(settings.maxHeight) / renderHeight);
  const int width = evenDown(static_cast<int>(renderWidth * scale + 0.5));
  const int height = evenDown(static_cast<int>(renderHeight * scale + 0.5));
  return {width, height, width, height};
}

std::unique_ptr<MediaExportSession> MediaExportSession::create(std::shared_ptr<const MediaComposition> composition,
                                                               std::string preset) {
  if (!composition || !isExportPresetCompatible(preset, *composition)) return nullptr;
  const auto settings = exportEncoderSettings(preset);
  return std::unique_ptr<MediaExportSession>(new MediaExportSession(std::move(composition), std::move(preset), *settings));
}

std::unique_ptr<MediaExportSession> MediaExportSession::createPassthrough(
    std::shared_ptr<const MediaComposition> composition) {
  if (!composition || composition->tracksOf(MediaType::video).empty()) return nullptr;
  // Passthrough encodes no picture, so default settings are enough; runPassthrough() does not read
  // them.
  auto session = std::unique_ptr<MediaExportSession>(
      new MediaExportSession(std::move(composition), export_presets::kPassthrough, ExportEncoderSettings{}));
  session->passthrough_ = true;
  return session;
}

void MediaExportSession::exportTo(const std::filesystem::path& output) {
  status_ = ExportSessionStatus::waiting;
  try {
    run(output);
    status_ = ExportSessionStatus::completed;
  } catch (const TrackVideoExportFailure&) {
    // The flag decides, not the error: any failure met after a cancel request is reported as
    // cancelled.
    status_ = cancelRequested_ ? ExportSessionStatus::cancelled : ExportSessionStatus::failed;
    throw;
  } catch (const MediaError&) {
    status_ = cancelRequested_ ? ExportSessionStatus::cancelled : ExportSessionStatus::failed;
    throw;
  } catch (...) {
    status_ = cancelRequested_ ? ExportSessionStatus::cancelled : ExportSessionStatus::failed;
    // Everything else, such as FfmpegException from checkFfmpeg(), is converted, so callers see
    // only MediaError or TrackVideoExportFailure.
    throw MediaError(platformErrorOf(std::current_exception()));
  }
}

void MediaExportSession::run(const std::filesystem::path& output) {
  quietFfmpegLog();
  if (passthrough_) {
    runPassthrough(output);
    return;
  }
  const MediaComposition& composition = *composition_;
  VideoComposition video;
  if (videoComposition_) {
    video = *videoComposition_;
  } else {
    // With no video composition given, the first video track fills the frame, at the size and rate
    // of its first segment that is not a gap.
    const CompositionTrack& first = *composition.tracksOf(MediaType::video).front();
    const CompositionSegment* shown = nullptr;
    for (const CompositionSegment& segment : first.segments) {
      if (!segment.isEmpty()) {
        shown = &segment;
        break;
      }
    }
    const AssetTrack* source = shown != nullptr ? shown->asset->track(shown->sourceTrackId) : nullptr;
    video.renderWidth = source != nullptr ? source->width : 0;
    video.renderHeight = source != nullptr ? source->height : 0;
    video.frameDuration = videoFrameDuration(source != nullptr ? source->nominalFrameRate : 0.0f);
    video.requiredSourceTrackIds = {first.trackId};
    video.compositor = std::make_shared<FillVideoCompositor>(first.trackId);
  }
  // Also catches the default above when the track holds nothing but gaps, since its size is then
  // 0x0.
  if (video.renderWidth < 1 || video.renderHeight < 1 || video.renderWidth > kMaxRenderSide ||
      video.renderHeight > kMaxRenderSide || !video.compositor || !video.frameDuration.isNumeric() ||
      video.frameDuration.value <= 0) {
    throw MediaError({PlatformError::kMediaDomain, AVERROR(EINVAL), "The video composition is not valid.", nullptr});
  }
  const MediaTime duration = composition.duration();
  const std::int64_t frameCount = estimatedFrameCount(duration, video.frameDuration);
  const EncodeSize size = encodeSizeFor(settings_, video.renderWidth, video.renderHeight);

  // Declared before the encoders, the audio and the frame queue, so that it is destroyed after
  // everything that refers to it.
  Muxer muxer;
  openMuxer(muxer, output, faults_);

  // Video encoder.
  const AVCodec* videoCodec = avcodec_find_encoder_by_name(settings_.encoder);
  if (videoCodec == nullptr) throw MediaError(platformErrorOfFfmpeg(AVERROR_ENCODER_NOT_FOUND, settings_.encoder));
  Encoder videoEncoder{CodecContext(avcodec_alloc_context3(videoCodec))};
  AVCodecContext& venc = *videoEncoder.codec;
  venc.width = size.frameWidth;
  venc.height = size.frameHeight;
  venc.pix_fmt = AV_PIX_FMT_YUV420P;
  venc.color_range = AVCOL_RANGE_MPEG;
  venc.colorspace = AVCOL_SPC_BT709;
  venc.color_primaries = AVCOL_PRI_BT709;
  venc.color_trc = AVCOL_TRC_BT709;
  AVRational frameBase{static_cast<int>(video.frameDuration.value), video.frameDuration.timescale};
  av_reduce(&frameBase.num, &frameBase.den, frameBase.num, frameBase.den, INT32_MAX);
  // One tick is one frame: a frame duration of 1001/30000 is the time base itself, its inverse
  // 30000/1001 is the frame rate, and frame number i can serve as the timestamp.
  venc.time_base = frameBase;
  venc.framerate = av_inv_q(frameBase);
  venc.thread_count = settings_.threads;
  AVDictionary* videoOptions = nullptr;
  av_dict_set(&videoOptions, "crf", std::to_string(settings_.crf).c_str(), 0);
  if (settings_.hevc) {
    av_dict_set(&videoOptions, "preset", kX265SpeedPreset, 0);
    // x265 prints through a logger of its own, which FFmpeg's log level does not reach.
    av_dict_set(&videoOptions, "x265-params", "log-level=error", 0);
  } else {
    av_dict_set(&videoOptions, "preset", x264SpeedPreset().c_str(), 0);
  }
  openEncoder(videoEncoder, *videoCodec, &videoOptions, muxer);
  // Apple's players accept HEVC in MP4 under this tag but not under "hev1". It has to be set after
  // openEncoder() has filled the parameters and before the header is written.
  if (settings_.hevc) videoEncoder.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  tagDisplayTransform(*videoEncoder.stream, displayTransform_);

  // Audio encoder, when the composition has sound.
  const MediaTime videoEnd{video.frameDuration.value * frameCount, video.frameDuration.timescale};
  MixedAudioEncoder audio(composition, videoEnd, muxer);
  writeHeader(muxer, fastStart_);

  std::vector<std::pair<std::int32_t, std::unique_ptr<VideoTrackReader>>> videoReaders;
  for (const std::int32_t trackId : video.requiredSourceTrackIds) {
    // Ids without a video track are passed over; the compositor then finds no source frame for
    // them.
    if (const CompositionTrack* track = composition.track(trackId); track != nullptr && track->mediaType == MediaType::video) {
      videoReaders.emplace_back(trackId, std::make_unique<VideoTrackReader>(*track, decoderHandOver_));
    }
  }
  const auto pool = PixelBufferPool::create(video.renderWidth, video.renderHeight);
  Frame encoded = allocFrame();
  encoded->format = AV_PIX_FMT_YUV420P;
  encoded->width = size.frameWidth;
  encoded->height = size.frameHeight;
  checkFfmpeg(av_frame_get_buffer(encoded.get(), 0), "av_frame_get_buffer");
  Scaler toYuv;
  // The compositor may hand over a 4:2:0 picture when it is the encoder's own size.
  const bool yuv420Allowed = size.frameWidth == video.renderWidth && size.frameHeight == video.renderHeight;

  status_ = ExportSessionStatus::exporting;
  // Frames are read and composed on a thread of their own, a few ahead of the encoder, so that decoding
  // and composing overlap the conversion and encoding of the frames before.
  ComposedFrameQueue composed(kComposeAhead);
  // The thread works on this function's locals by reference, so it must have ended before any of
  // them is destroyed.
  std::thread composer([&] {
    for (std::int64_t i = 0; i < frameCount; ++i) {
      ComposedFrame item;
      try {
        if (cancelRequested_) throw cancelledError();
        const MediaTime at{video.frameDuration.value * i, video.frameDuration.timescale};
        VideoCompositionRequest request{at, i, {}, pool, yuv420Allowed};
        for (auto& [trackId, reader] : videoReaders) {
          // A track with no picture at this time, as in a gap, is left out of the request.
          if (auto frame = reader->frameAt(at)) request.sourceFrames.emplace(trackId, std::move(frame));
        }
        item.picture = video.compositor->compose(request);
      } catch (...) {
        // An exception leaving the thread would end the process, so it travels through the queue
        // instead.
        item.failure = std::current_exception();
      }
      // Read before the item is moved into the queue. After a failure the thread stops, as the
      // encoder will not ask for more.
      const bool failed = item.failure != nullptr;
      if (!composed.push(std::move(item)) || failed) return;
    }
  });
  // Runs on every way out, thrown errors included, and as the last local declared it is destroyed
  // first. Closing comes before joining: a composing thread blocked on a full queue would
  // otherwise never end.
  struct JoinComposer {
    ComposedFrameQueue& queue;
    std::thread& thread;
    ~JoinComposer() {
      queue.close();
      thread.join();
    }
  } joinComposer{composed, composer};

  for (std::int64_t i = 0; i < frameCount; ++i) {
    if (cancelRequested_) throw cancelledError();
    const MediaTime at{video.frameDuration.value * i, video.frameDuration.timescale};
    // The sound goes first, so the muxer already has audio to set beside this frame.
    audio.encodeAlong(at);
    ComposedFrame item = composed.pop();
    if (item.failure) std::rethrow_exception(item.failure);
    // Checked again because pop() may have waited a long time for a slow frame.
    if (cancelRequested_) throw cancelledError();
    const std::shared_ptr<PixelBuffer> picture = std::move(item.picture);
    if (!picture || picture->width != video.renderWidth || picture->height != video.renderHeight) {
      throw TrackVideoExportFailure::compositorFrameFailed();
    }
    AVFrame* frame = encoded.get();
    if (picture->yuv420) {
      // Composed as the encoder takes it: sent as it is (the encoder keeps its own reference).
      frame = picture->yuv420.get();
      // A ready 4:2:0 picture skips conversion, so it has to match the encoder's format and size
      // exactly.
      if (!yuv420Allowed || frame->format != AV_PIX_FMT_YUV420P || frame->width != size.frameWidth ||
          frame->height != size.frameHeight) {
        throw TrackVideoExportFailure::compositorFrameFailed();
      }
    } else {
      // The encoder may still hold the previous frame; if so, this moves to a new buffer so that
      // the conversion does not overwrite a picture yet to be encoded.
      checkFfmpeg(av_frame_make_writable(encoded.get()), "av_frame_make_writable");
      convertToVideoRange420(*picture, *encoded, size.contentWidth, size.contentHeight, toYuv);
      // The edge an odd size grows by is black (the scaler may have written past the picture).
      paintEdgeBlack(*encoded, size);
    }
    frame->pts = i;
    if (faults_.refuseTimestampsAtFrame && *faults_.refuseTimestampsAtFrame == i) throw timestampsRefused();
    send(videoEncoder, muxer, frame, true);
    progress_ = static_cast<double>(i + 1) / static_cast<double>(frameCount);
  }
  if (cancelRequested_) throw cancelledError();
  // The encoder holds frames back for look-ahead and reordering; this brings out the last of them,
  // and both streams must be complete before the trailer.
  send(videoEncoder, muxer, nullptr, true);
  audio.finish();
  finishFile(muxer);
}

// Copies the packets of the first video track without decoding them, moved to their place on the
// timeline. Gaps write no packets and remain as jumps in the timestamps.
void MediaExportSession::runPassthrough(const std::filesystem::path& output) {
  const MediaComposition& composition = *composition_;
  const CompositionTrack& track = *composition.tracksOf(MediaType::video).front();
  std::vector<const CompositionSegment*> pieces;
  for (const CompositionSegment& segment : track.segments) {
    if (!segment.isEmpty()) pieces.push_back(&segment);
  }
  if (pieces.empty()) throw MediaError({PlatformError::kMediaDomain, AVERROR(EINVAL), "The video track is empty.", nullptr});
  const auto streamOf = [](const CompositionSegment& segment) {
    const AssetTrack* source = segment.asset->track(segment.sourceTrackId);
    if (source == nullptr) throw MediaError({PlatformError::kMediaDomain, AVERROR(EINVAL), "The segment's track is gone.", nullptr});
    return source->streamIndex;
  };
  const MediaTime total = composition.duration();

  Muxer muxer;
  openMuxer(muxer, output, faults_);
  // Opened only for the stream's parameters, which the header needs; each piece opens its own file
  // again further down.
  FormatInput first = openMediaInput(pieces.front()->asset->path(), MediaAsset::kDemuxerWhitelist);
  const AVStream& firstStream = *first->streams[streamOf(*pieces.front())];
  AVStream* video = avformat_new_stream(muxer.context, nullptr);
  if (video == nullptr) throw MediaError(PlatformError::posix(ENOMEM));
  checkFfmpeg(avcodec_parameters_copy(video->codecpar, firstStream.codecpar), "avcodec_parameters_copy");
  video->time_base = firstStream.time_base;
  video->avg_frame_rate = firstStream.avg_frame_rate;
  tagDisplayTransform(*video, displayTransform_);
  // Taken by value, because closing the input on the next line frees the stream it comes from.
  const AVRational inputBase = firstStream.time_base;
  first.reset();
  MixedAudioEncoder audio(composition, total, muxer);
  writeHeader(muxer, fastStart_);
  // Read only now, as writing the header may have replaced the time base set above.
  const AVRational outputBase = video->time_base;

  status_ = ExportSessionStatus::exporting;
  std::int64_t lastDts = AV_NOPTS_VALUE;
  for (const CompositionSegment* piece : pieces) {
    FormatInput input = openMediaInput(piece->asset->path(), MediaAsset::kDemuxerWhitelist);
    const int streamIndex = streamOf(*piece);
    const AVRational base = input->streams[streamIndex]->time_base;
    // Timestamps of all pieces are compared in one unit through `lastDts`, so a piece counting in
    // 1/600 cannot follow one in 1/30000.
    if (av_cmp_q(base, inputBase) != 0) {
      throw MediaError({PlatformError::kMediaDomain, AVERROR(EINVAL), "The segments' time bases differ.", nullptr});
    }
    const auto ticks = [&](MediaTime time) {
      return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, base,
                              static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    };
    // Moves source time to timeline time. In a base of 1/600, a piece taken from 0 and placed at 4
    // seconds has a shift of 2400, so timestamp 300 becomes 2700.
    const std::int64_t shift = ticks(piece->target.start) - ticks(piece->source.start);
    const std::int64_t end = ticks(piece->target.end());
    // A segment's packets are kept until its last one is known, so that one can be shortened.
    std::vector<Packet> packets;
    Packet packet = allocPacket();
    while (true) {
      if (cancelRequested_) throw cancelledError();
      const int read = av_read_frame(input.get(), packet.get());
      if (read == AVERROR_EOF) break;
      if (read < 0) throw MediaError(platformErrorOfFfmpeg(read, "av_read_frame"));
      if (packet->stream_index != streamIndex) {
        av_packet_unref(packet.get());
        continue;
      }
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
      packets.push_back(std::move(packet));
      // The packet read was moved into the list, so the next read needs a fresh one.
      packet = allocPacket();
    }
    Packet* last = nullptr;
    for (Packet& held : packets) {
      // The last one shown is found by presentation time, because reordered frames are not stored
      // in the order they are shown.
      if (held->pts != AV_NOPTS_VALUE && (last == nullptr || held->pts > (*last)->pts)) last = &held;
    }
    // Keeps the last picture from reaching into the next piece: at 290 with duration 20 and an end
    // of 300, the duration becomes 10. It never drops below one tick.
    if (last != nullptr && (*last)->pts + (*last)->duration > end) (*last)->duration = std::max<std::int64_t>(1, end - (*last)->pts);
    for (Packet& held : packets) {
      if (cancelRequested_) throw cancelledError();
      if (held->dts != AV_NOPTS_VALUE) {
        // Decode times must rise strictly, also across pieces, and no frame may be shown before it
        // is decoded. After 500, a packet with dts 480 and pts 490 is written with both at 501.
        if (lastDts != AV_NOPTS_VALUE && held->dts <= lastDts) held->dts = lastDts + 1;
        if (held->pts != AV_NOPTS_VALUE && held->pts < held->dts) held->pts = held->dts;
        lastDts = held->dts;
      }
      const std::int64_t at = held->pts != AV_NOPTS_VALUE ? held->pts : held->dts;
      if (at != AV_NOPTS_VALUE) {
        // `at` is still in the input's time base here, so the sound and the progress are worked
        // out before the packet is rescaled.
        audio.encodeAlong(MediaTime{av_rescale_q(at, base, AVRational{1, 1'000'000}), 1'000'000});
        if (total.isNumeric() && total.seconds() > 0) {
          progress_ = std::clamp(av_q2d(base) * static_cast<double>(at) / total.seconds(), 0.0, 1.0);
        }
      }
      held->stream_index = video->index;
      // The byte position in the source file means nothing in the new one; -1 marks it as unknown.
      held->pos = -1;
      av_packet_rescale_ts(held.get(), base, outputBase);
      muxer.write(*held);
    }
  }
  if (cancelRequested_) throw cancelledError();
  audio.finish();
  finishFile(muxer);
  // Set only when the file is complete, since the last packet need not reach the composition's
  // end.
  progress_ = 1.0;
}

}  // namespace quorvane::exportkit
