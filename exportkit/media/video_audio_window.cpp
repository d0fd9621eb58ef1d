/*
 * Cuts a window of mono float samples out of a file's first audio stream. extractVideoAudioWindow
 * opens the file and picks the stream; decodeWindow then seeks to a point before the window,
 * passes the decoded frames through one converter and keeps the samples whose time lies in [start,
 * end). Sample times are held as µs × sampleRate in 128-bit integers, so no rounding builds up
 * from chunk to chunk.
 */
#include "exportkit/media/video_audio_window.h"

#include <algorithm>
#include <span>

#include "exportkit/media/audio_converter.h"
#include "exportkit/media/media_input.h"

namespace quorvane::exportkit {

namespace {

// As for session audio: the decoder warms up on what precedes the window, and that audio is dropped.
constexpr std::int64_t kExtractPreRollUs = 300'000;

using Wide = __int128;

std::int64_t saturate(Wide value) {
  return static_cast<std::int64_t>(std::clamp<Wide>(value, INT64_MIN, INT64_MAX));
}

// ceil(a / b) for b > 0.
Wide ceilDiv(Wide a, Wide b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

VideoAudioWindow decodeWindow(AVFormatContext& format, int streamAt, std::int64_t startMs, std::int64_t durationMs,
                              std::int64_t sampleRate) {
  const AVStream& stream = *format.streams[streamAt];
  CodecContext decoder = openStreamDecoder(stream);
  const std::int64_t startUs = saturate(Wide(startMs) * 1000);
  const std::int64_t endUs = saturate((Wide(startMs) + durationMs) * 1000);
  // A start at 2,000 ms seeks to 1,700,000 µs; one at 100 ms seeks to 0. The backward flag may
  // land earlier still, which does no harm: keep drops samples by their time, not by their number.
  const std::int64_t seekUs = std::max<std::int64_t>(0, startUs - kExtractPreRollUs);
  checkFfmpeg(av_seek_frame(&format, streamAt, av_rescale_q(seekUs, AVRational{1, 1'000'000}, stream.time_base),
                            AVSEEK_FLAG_BACKWARD),
              "av_seek_frame");

  VideoAudioWindow window;
  window.sampleRate = sampleRate;
  window.startMs = startMs;
  // The product is rounded down, but a window can hold one sample more, depending on where the
  // sample grid falls: 1 ms at 44,100 Hz is 44.1 periods and may cover 45 samples.
  const std::int64_t limit = extractWindowSamples(durationMs, sampleRate) + 1;
  window.samples.reserve(static_cast<std::size_t>(limit));
  std::optional<std::int64_t> firstUs;
  InterleavedFloatConverter converter(1, static_cast<int>(sampleRate));
  std::optional<Wide> nextUsScaled;  // time of the next sample × sampleRate, in µs·Hz, when frames carry no time
  bool pastEnd = false;

  // Keeps the samples of a chunk that start at chunkUsScaled / sampleRate µs and fall inside the window.
  const auto keep = [&](std::span<const float> samples, Wide chunkUsScaled) {
    const Wide startScaled = Wide(startUs) * sampleRate;
    const Wide endScaled = Wide(endUs) * sampleRate;
    const Wide perSample = 1'000'000;
    const Wide count = static_cast<Wide>(samples.size());
    // With a start at 1,000,000 µs, 48 kHz and a chunk at 999,990 µs, the gap is 480,000 scaled
    // units and rounds up to index 1: sample 0 is too early, sample 1 is the first inside.
    const Wide from = std::clamp<Wide>(ceilDiv(startScaled - chunkUsScaled, perSample), 0, count);
    // Rounding up here too makes the end exclusive: a sample exactly at endUs stays out.
    const Wide to = std::clamp<Wide>(ceilDiv(endScaled - chunkUsScaled, perSample), 0, count);
    // Set before the early return, so that dropped pre-roll also moves the clock on for a
    // following frame without a time.
    nextUsScaled = chunkUsScaled + count * perSample;
    if (chunkUsScaled >= endScaled) pastEnd = true;
    if (to <= from) return;
    if (!firstUs) firstUs = saturate((chunkUsScaled + from * perSample) / sampleRate);
    const auto room = static_cast<Wide>(limit) - static_cast<Wide>(window.samples.size());
    const Wide end = std::min(to, from + std::max<Wide>(room, 0));
    window.samples.insert(window.samples.end(), samples.begin() + static_cast<std::ptrdiff_t>(from),
                          samples.begin() + static_cast<std::ptrdiff_t>(end));
  };

  decodeStreamFrames(format, streamAt, *decoder, [&](AVFrame& decoded) {
    const std::int64_t pts =
        decoded.best_effort_timestamp != AV_NOPTS_VALUE ? decoded.best_effort_timestamp : decoded.pts;
    const auto chunk = converter.convert(decoded);
    Wide chunkUsScaled;
    if (pts != AV_NOPTS_VALUE) {
      // Multiplied out before the one division: pts 45,000 at 1/90,000 and 48 kHz gives
      // 24,000,000,000, which is 500,000 µs × 48,000.
      const Wide ptsUsScaled = Wide(pts) * stream.time_base.num * 1'000'000 * sampleRate / stream.time_base.den;
      // The chunk begins with samples the converter held back from earlier frames, so it starts
      // that many output samples before this frame's time.
      chunkUsScaled = ptsUsScaled - Wide(chunk.heldFrames) * 1'000'000;
    } else if (nextUsScaled) {
      chunkUsScaled = *nextUsScaled;
    } else {
      throw VideoAudioExtractError("an audio frame has no presentation time");
    }
    keep(chunk.samples, chunkUsScaled);
    return !pastEnd;
  });
  // The converter still holds a tail when the stream ends inside the window; it follows directly
  // on the last chunk.
  if (!pastEnd && nextUsScaled) keep(converter.drain(), *nextUsScaled);
  window.startMs = firstUs ? extractStartMs(*firstUs) : startMs;
  return window;
}

}  // namespace

std::int64_t extractWindowSamples(std::int64_t durationMs, std::int64_t sampleRate) {
  if (durationMs <= 0 || sampleRate <= 0) return 0;
  return saturate(Wide(durationMs) * sampleRate / 1000);
}

// 1,200,000 ms at 48 kHz is 57,600,000 samples and just passes; one millisecond more does not.
bool extractWindowBounded(std::int64_t durationMs, std::int64_t sampleRate) {
  return sampleRate <= kMaxExtractSampleRate && extractWindowSamples(durationMs, sampleRate) <= kMaxExtractWindowSamples;
}

std::int64_t extractStartMs(std::int64_t firstSampleUs) { return std::max<std::int64_t>(0, firstSampleUs / 1000); }

std::optional<VideoAudioWindow> extractVideoAudioWindow(const std::filesystem::path& path, std::int64_t startMs,
                                                        std::int64_t durationMs, std::int64_t sampleRate) {
  FormatInput format;
  try {
    format = openMediaInput(path);
  } catch (const std::exception&) {
    return std::nullopt;  // an unreadable file has no audio to give
  }
  const int streamAt = nthStreamOfType(*format, AVMEDIA_TYPE_AUDIO, 0);
  if (streamAt < 0) return std::nullopt;
  try {
    // The length counts from the clamped start: -500 ms with a duration of 1,000 ms reads [0,
    // 1,000).
    VideoAudioWindow window = decodeWindow(*format, streamAt, std::max<std::int64_t>(0, startMs), durationMs, sampleRate);
    if (window.samples.empty()) return std::nullopt;
    return window;
  } catch (const VideoAudioExtractError&) {
    // Rethrown as it is, so that the handler below does not wrap it a second time.
    throw;
  } catch (const std::exception& failure) {
    throw VideoAudioExtractError(failure.what());
  }
}

}  // namespace quorvane::exportkit
