/*
 * Renders audio intervals into a single WAV file, one bounded chunk at a time. render() checks the
 * total length, opens a partial file next to the output and passes a RenderJob to writeMix(),
 * which decodes the enabled sources for a chunk, sums them as floats, converts to 16-bit and
 * appends. The file begins with a zeroed header that is overwritten once the frame count is known.
 * The rename follows flush, fsync and close, so the output path does not name a half-written mix.
 * Failures come back to render() as a settled outcome, where the partial file is removed and the
 * reason logged.
 */
#include "core/features/session_audio/data/session_audio_renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/features/session_audio/domain/session_audio_filters.h"
#include "core/platform/async/settled.h"
#include "core/features/session_audio/data/session_audio_log.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::session_audio {

namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
// Must equal the size of the array header() returns, because the real header is written over a
// placeholder of this size and the samples start right behind it.
constexpr std::size_t kHeaderBytes = 44;

[[noreturn]] void fail(SessionAudioFailure failure) { throw SessionAudioException(failure); }

// Frames of `durationUs` at the mix rate, rounded to the nearest frame.
std::int64_t framesOf(std::int64_t durationUs) {
  // The 128-bit product cannot overflow for a 64-bit duration. Adding half the divisor rounds to
  // nearest: 10 µs gives 980,000 / 1,000,000 = 0 frames, 11 µs gives 1,028,000 / 1,000,000 = 1.
  return std::int64_t((__int128(durationUs) * SessionAudioRenderer::kSampleRate + kUsPerSecond / 2) / kUsPerSecond);
}

// Discards the result of fclose, which is why writeMix() closes the file by hand on the success
// path.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

void writeOrThrow(std::FILE* file, const void* data, std::size_t size, const std::filesystem::path& path) {
  if (std::fwrite(data, 1, size, file) != size) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
  }
}

// The rumble filters of one source in one interval, made when first needed; their state runs across chunks.
struct SourceFilters {
  std::optional<SessionAudioRumbleCut> left;
  std::optional<SessionAudioRumbleCut> right;
};

// Adds window frames [first, first + n) of one source to the chunk, filtered, mixed and scaled. Frames outside the
// window add nothing. Throws invalidFile for a sample that is not finite.
void mixInto(float* chunk, std::int64_t n, const std::vector<float>& window, std::int64_t first, float gain,
             const SessionAudioChannelMix& mix, SourceFilters& filters) {
  const auto windowFrames = std::int64_t(window.size() / 2);
  // Chunk frame i takes window frame first + i, so i is limited to frames the window holds. With
  // first = -100, n = 1000 and a 600-frame window, chunk frames 100 to 699 are mixed; without
  // overlap, to is not above from and the loop is skipped.
  const std::int64_t from = std::max<std::int64_t>(0, -first);
  const std::int64_t to = std::min<std::int64_t>(n, windowFrames - first);
  const auto ll = float(mix.leftFromLeft), lr = float(mix.leftFromRight);
  const auto rl = float(mix.rightFromLeft), rr = float(mix.rightFromRight);
  SessionAudioRumbleCut* leftCut = filters.left ? &*filters.left : nullptr;
  SessionAudioRumbleCut* rightCut = filters.right ? &*filters.right : nullptr;
  const float* in = window.data() + 2 * first;
  for (std::int64_t i = from; i < to; ++i) {
    float left = in[2 * i];
    float right = in[2 * i + 1];
    // Tested before filtering and summing, so a NaN or infinity reaches neither the filter state
    // kept for later chunks nor the sum.
    if (!std::isfinite(left) || !std::isfinite(right)) fail(SessionAudioFailure::invalidFile);
    // The cut works on the source channel before the cross-mix, so it also affects the share of
    // left that is sent to the right output.
    if (leftCut != nullptr) left = float(leftCut->process(left));
    if (rightCut != nullptr) right = float(rightCut->process(right));
    // Adds rather than assigns, because the sources share the chunk. The sum may pass ±1 here;
    // toPcm16() clips it.
    chunk[2 * i] += (ll * left + lr * right) * gain;
    chunk[2 * i + 1] += (rl * left + rr * right) * gain;
  }
}

// Clips to full scale (±32767) and writes signed 16-bit little-endian samples.
void toPcm16(const float* samples, std::size_t count, std::uint8_t* bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    const float v = std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f;
    // The cast truncates toward zero, so half a step is first added away from zero: 0.5 gives
    // 16383.5 + 0.5 = 16384, and -0.5 gives -16384.
    const auto sample = static_cast<std::int16_t>(v < 0 ? v - 0.5f : v + 0.5f);
    bytes[2 * i] = std::uint8_t(std::uint16_t(sample) & 0xff);
    bytes[2 * i + 1] = std::uint8_t(std::uint16_t(sample) >> 8);
  }
}

// Track ids of enabled tracks whose channel mix changes the signal.
std::int64_t channelMixedTracks(const std::vector<AudioRenderInterval>& intervals) {
  // A set, because the same track can appear in several intervals and should count once in the
  // log.
  std::set<std::string> ids;
  for (const AudioRenderInterval& interval : intervals) {
    for (const ResolvedAudioSource& source : interval.sources) {
      if (source.track.enabled && source.track.channelMix() != SessionAudioChannelMix::identity()) {
        ids.insert(source.track.id);
      }
    }
  }
  return std::int64_t(ids.size());
}

// Owned by render() and lent to writeMix() as a raw pointer, so it has to outlive that task.
// render() still needs it afterwards, to close the file on failure or log framesWritten on
// success.
struct RenderJob {
  SessionAudioDecoder::Ptr decoder;
  std::vector<AudioRenderInterval> intervals;
  std::function<bool()> isCancelled;
  std::filesystem::path output;
  std::filesystem::path partial;
  OpenFile file;
  std::int64_t framesWritten = 0;

  // An empty callback means the render cannot be cancelled.
  bool cancelled() const { return isCancelled && isCancelled(); }
};

// Everything after the partial file was opened: the chunks, the header, closing and the rename.
QCoro::Task<void> writeMix(RenderJob* job) {
  std::vector<float> chunk(std::size_t(2 * SessionAudioRenderer::kChunkFrames));
  std::vector<std::uint8_t> bytes(std::size_t(4 * SessionAudioRenderer::kChunkFrames));
  std::array<std::uint8_t, kHeaderBytes> placeholder{};
  writeOrThrow(job->file.get(), placeholder.data(), placeholder.size(), job->partial);
  for (const AudioRenderInterval& interval : job->intervals) {
    // One entry per source position, made anew for each interval, so filter state carries over
    // between chunks but not between intervals.
    std::vector<SourceFilters> filters(interval.sources.size());
    const std::int64_t frames = framesOf(interval.durationUs);
    for (std::int64_t offset = 0; offset < frames; offset += SessionAudioRenderer::kChunkFrames) {
      if (job->cancelled()) fail(SessionAudioFailure::cancelled);
      // The last chunk may be short: 1,000,000 frames are written as 384,000, 384,000 and 232,000.
      const std::int64_t n = std::min(SessionAudioRenderer::kChunkFrames, frames - offset);
      // Clears the previous chunk, and leaves silence where no source is heard.
      std::fill_n(chunk.begin(), 2 * n, 0.0f);
      // Derived from the frame offset instead of adding up chunk lengths, so rounding errors do
      // not accumulate.
      const std::int64_t chunkStartUs =
          (offset * kUsPerSecond + SessionAudioRenderer::kSampleRate / 2) / SessionAudioRenderer::kSampleRate;
      // Rounded up so the request covers the last frame: one frame lasts 20.83 µs and asks for 21.
      const std::int64_t chunkUs =
          (n * kUsPerSecond + SessionAudioRenderer::kSampleRate - 1) / SessionAudioRenderer::kSampleRate;
      for (std::size_t s = 0; s < interval.sources.size(); ++s) {
        const ResolvedAudioSource& source = interval.sources[s];
        const SessionAudioTrack& track = source.track;
        if (!track.enabled) continue;
        // The chunk's start on the source's own clock; it is negative when the source begins after
        // the chunk does.
        const std::int64_t start = track.mapping.offsetUs + interval.startUs + chunkStartUs;
        // Decodes just the part that exists in the source. With start at -2,000,000 and an 8 s
        // chunk, the range is 0 to 6,000,000, or less for a shorter track.
        const std::int64_t readFrom = std::max<std::int64_t>(start, 0);
        const std::int64_t readTo = std::min(track.durationUs, start + chunkUs);
        if (readTo <= readFrom) continue;
        auto decoding = job->decoder->decode(AudioDecodeRequest{.path = source.path,
                                                                .streamIndex = track.streamIndex,
                                                                .startUs = readFrom,
                                                                .durationUs = readTo - readFrom,
                                                                .sampleRate = SessionAudioRenderer::kSampleRate});
        const AudioPcmWindow window = co_await std::move(decoding);
        if (window.sampleRate != SessionAudioRenderer::kSampleRate || window.samples.size() % 2 != 0) {
          fail(SessionAudioFailure::invalidFile);
        }
        // Measured from start, not readFrom, and against the window's reported start, so a late
        // source lands in the right place: start -2,000,000 with a window at 0 gives -96,000, and
        // mixing begins at chunk frame 96,000.
        const auto first = std::int64_t(
            std::llround(double(start - window.startUs) * double(SessionAudioRenderer::kSampleRate) / kUsPerSecond));
        const SessionAudioChannelMix mix = track.channelMix();
        SourceFilters& sourceFilters = filters[s];
        if (mix.leftRumbleCut && !sourceFilters.left) sourceFilters.left.emplace(double(SessionAudioRenderer::kSampleRate));
        if (mix.rightRumbleCut && !sourceFilters.right) {
          sourceFilters.right.emplace(double(SessionAudioRenderer::kSampleRate));
        }
        mixInto(chunk.data(), n, window.samples, first, float(dbToGain(track.gainDb)), mix, sourceFilters);
      }
      toPcm16(chunk.data(), std::size_t(2 * n), bytes.data());
      writeOrThrow(job->file.get(), bytes.data(), std::size_t(4 * n), job->partial);
      job->framesWritten += n;
    }
  }
  // The header goes in last, for the frames actually written.
  const auto header = SessionAudioRenderer::header(std::uint32_t(job->framesWritten * 4));
  if (std::fseek(job->file.get(), 0, SEEK_SET) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot seek " + job->partial.string());
  }
  writeOrThrow(job->file.get(), header.data(), header.size(), job->partial);
  // fflush must precede fsync, which sees just the data already handed to the system. Both come
  // before the rename.
  if (std::fflush(job->file.get()) != 0 || ::fsync(::fileno(job->file.get())) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot flush " + job->partial.string());
  }
  // release() gives up ownership first, so the deleter cannot close the same file again, even when
  // fclose reports an error.
  if (std::fclose(job->file.release()) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot close " + job->partial.string());
  }
  if (job->cancelled()) fail(SessionAudioFailure::cancelled);
  std::filesystem::rename(job->partial, job->output);
}

void putLe(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, 44> SessionAudioRenderer::header(std::uint32_t dataBytes) {
  std::array<std::uint8_t, 44> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the samples. At
  // kMaxDataBytes this is 4,294,967,295, the largest 32-bit value.
  putLe(h.data() + 4, dataBytes + 36, 4);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  putLe(h.data() + 16, 16, 4);
  putLe(h.data() + 20, 1, 2);  // PCM
  putLe(h.data() + 22, 2, 2);  // channels
  putLe(h.data() + 24, std::uint32_t(kSampleRate), 4);
  putLe(h.data() + 28, std::uint32_t(kSampleRate * 4), 4);
  putLe(h.data() + 32, 4, 2);   // bytes per frame
  putLe(h.data() + 34, 16, 2);  // bits per sample
  std::memcpy(h.data() + 36, "data", 4);
  putLe(h.data() + 40, dataBytes, 4);
  return h;
}

QCoro::Task<std::filesystem::path> SessionAudioRenderer::render(std::vector<AudioRenderInterval> intervals,
                                                                std::function<bool()> isCancelled,
                                                                std::filesystem::path output) {
  __int128 total = 0;
  for (const AudioRenderInterval& interval : intervals) {
    if (interval.durationUs < 1) fail(SessionAudioFailure::invalidFile);
    // Rounded per interval exactly as in writeMix(), so the total checked here equals the frames
    // written there.
    total += framesOf(interval.durationUs);
  }
  // A total of zero is possible despite the check above, as a lone 5 µs interval rounds to no
  // frames. The upper limit also keeps the 32-bit byte count in writeMix() from wrapping.
  if (total <= 0 || total * 4 > __int128(kMaxDataBytes)) fail(SessionAudioFailure::invalidFile);

  sessionAudioLog().info("Audio mix render started",
             {{"intervals", std::int64_t(intervals.size())}, {"channelMixed", channelMixedTracks(intervals)}});
  if (output.has_parent_path()) createPrivateFolders(output.parent_path());
  const auto nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::filesystem::path partial = output;
  // Keeping the partial file in the output's folder lets the final rename stay within one file
  // system.
  partial += "." + std::to_string(nowUs) + ".partial";
  // fopen makes a file readable to every user; one that cannot be made here is reported by the open below.
  std::error_code made;
  replaceWithEmptyPrivateFile(partial, made);
  // Opening an existing file with "wb" empties it but keeps its permissions, so this has to follow
  // the call above.
  OpenFile file{std::fopen(partial.c_str(), "wb")};
  if (!file) throw std::system_error(errno, std::generic_category(), "cannot open " + partial.string());

  auto job = std::make_unique<RenderJob>(RenderJob{decoder_, std::move(intervals), std::move(isCancelled), output,
                                                   partial, std::move(file)});
  Settled<void> outcome = co_await settle(writeMix(job.get()));
  if (outcome.failed()) {
    job->file.reset();  // a failure to close is of no interest now
    std::error_code ignored;
    // An error while removing is dropped so that it does not hide the failure that stopped the
    // render.
    std::filesystem::remove(partial, ignored);
    std::string reason = "io";
    try {
      // Rethrown just to learn its type for the log; anything but a SessionAudioException is
      // logged as "io".
      std::rethrow_exception(outcome.error);
    } catch (const SessionAudioException& error) {
      reason = std::string(sessionAudioFailureName(error.failure()));
    } catch (...) {
    }
    sessionAudioLog().warning("Audio mix render stopped", {{"reason", reason}});
    std::move(outcome).get();
  }
  sessionAudioLog().info("Audio mix render completed", {{"frames", job->framesWritten}});
  co_return output;
}

}  // namespace quorvane::session_audio
