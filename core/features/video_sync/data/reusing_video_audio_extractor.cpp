/*
 * Serves windows of a clip's audio and, while a reuse scope is open for that clip, keeps the
 * decoded samples so that overlapping requests need not decode them again. The public extract
 * looks up the scope by path and goes straight to the inner extractor when none is open; otherwise
 * it hands the request to the store attached to the scope. The store decodes the missing stretches
 * at one fixed rate, joins the held pieces and filters them down to the requested rate. Requests
 * it cannot serve go to the inner extractor unchanged.
 */
#include "core/features/video_sync/data/reusing_video_audio_extractor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "core/features/video_sync/data/auto_sync_workers.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

namespace {

constexpr std::int64_t kSamplesPerMs = ReusingVideoAudioExtractor::kStoreSampleRate / 1'000;
constexpr std::int64_t kDecodeMarginMs = 50;
// Shorter arrays are decimated on the caller's loop, longer ones on a worker.
constexpr std::size_t kWorkerDecimationSamples = 200'000;

// Half-open: end is the first sample after the range.
struct SampleRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The decoded audio of one clip for one reuse scope, as sample indices at 16 kHz. Lives on the main loop;
// requests interleave at their decodes, and holding recomputes what is missing when samples arrive, so two
// requests decoding the same stretch leave one copy.
class HeldClipAudio final : public ClipAudioStore, public std::enable_shared_from_this<HeldClipAudio> {
 public:
  HeldClipAudio(VideoAudioExtractor::Ptr inner, std::int64_t maxHeldSamples, std::weak_ptr<ClipAudioScope> scope,
                std::string path)
      : inner_(std::move(inner)), maxHeldSamples_(maxHeldSamples), scope_(std::move(scope)), path_(std::move(path)) {}

  ClipAudioStoreCounters counters() const override { return counters_; }

  // Drops the samples but keeps the learned audio end and the other counters; a later request
  // would decode again.
  void release() override {
    spans_.clear();
    counters_.heldSamples = 0;
  }

  QCoro::Task<std::optional<VideoAudioWindow>> extract(AsyncContext context, std::int64_t startMs,
                                                       std::int64_t durationMs, std::int64_t rate) {
    auto self = shared_from_this();  // the scope may let go of the store while a decode is under way
    ++counters_.requests;
    // The rate must divide 16 kHz and be a whole number of kHz, so that decimation has an integer
    // factor: 8,000 gives 2, while 44,100 is passed through.
    const bool servable = !disabled_ && durationMs > 0 && rate > 0 && rate % 1'000 == 0 &&
                          ReusingVideoAudioExtractor::kStoreSampleRate % rate == 0;
    if (!servable) co_return co_await passThrough(std::move(context), startMs, durationMs, rate);
    // The end comes from the unclipped start, so a request for 1,500 ms from -500 covers 0 to
    // 1,000 ms.
    std::int64_t end = (startMs + durationMs) * kSamplesPerMs;
    if (audioEnd_) end = std::min(end, *audioEnd_);
    const std::int64_t start = std::max<std::int64_t>(startMs, 0) * kSamplesPerMs;
    if (start >= end) co_return std::nullopt;

    // The gaps are a snapshot. Another request may fill one while this loop waits, in which case
    // the decode is repeated but hold() keeps only what is still missing.
    for (const auto gap : gapsOf({start, end})) {
      if (counters_.heldSamples + (gap.end - gap.start) > maxHeldSamples_) {
        if (!fullLogged_) {
          fullLogged_ = true;
          AppLog::of("audio_slate")
              .debug("Clip audio reuse is full; decoding further windows on their own",
                     {{"clip", clipNameOf(path_)}, {"heldAudioMs", counters_.heldSamples / kSamplesPerMs}});
        }
        // Gaps filled earlier in this loop stay held, although this request is now decoded as a
        // whole by the inner extractor.
        co_return co_await passThrough(std::move(context), startMs, durationMs, rate);
      }
      const bool filled = co_await fill(context, gap);
      // This has to come before the test of filled: fill() also returns false for a closed scope,
      // and that must end the request rather than start another decode.
      if (scopeClosed()) co_return std::nullopt;
      if (!filled) co_return co_await passThrough(std::move(context), startMs, durationMs, rate);
    }

    // A fill may just have learned where the audio ends, so the range is trimmed again; without
    // this, assemble() would look for samples that do not exist.
    if (audioEnd_) end = std::min(end, *audioEnd_);
    if (start >= end) co_return std::nullopt;
    auto assembled = assemble({start, end});
    // Pieces can still be missing here, for instance when release() ran during a decode or a
    // window began later than the gap.
    if (!assembled) co_return co_await passThrough(std::move(context), startMs, durationMs, rate);
    counters_.servedSamples += static_cast<std::int64_t>(assembled->size());
    const auto factor = static_cast<int>(ReusingVideoAudioExtractor::kStoreSampleRate / rate);
    std::vector<float> samples = std::move(*assembled);
    if (factor != 1) {
      if (samples.size() >= kWorkerDecimationSamples) {
        samples = co_await autoSyncWorkers().run(&decimateAudio, factor, std::move(samples));
      } else {
        samples = decimateAudio(factor, std::move(samples));
      }
    }
    // The start is a whole number of milliseconds by construction, so this division loses nothing.
    // It differs from the requested start when that was negative.
    co_return VideoAudioWindow{std::move(samples), rate, start / kSamplesPerMs};
  }

 private:
  struct Span {
    std::int64_t start = 0;
    std::vector<float> samples;
    std::int64_t end() const { return start + static_cast<std::int64_t>(samples.size()); }
  };

  // A scope that no longer exists counts as closed.
  bool scopeClosed() const {
    const auto scope = scope_.lock();
    return !scope || scope->closed();
  }

  QCoro::Task<std::optional<VideoAudioWindow>> passThrough(AsyncContext context, std::int64_t startMs,
                                                           std::int64_t durationMs, std::int64_t rate) {
    ++counters_.passThroughs;
    co_return co_await inner_->extract(std::move(context), path_, startMs, durationMs, rate);
  }

  // The stretches of [range) that no span holds, in ascending order.
  std::vector<SampleRange> gapsOf(SampleRange range) const {
    // Walks the sorted spans with a cursor at the first sample not yet accounted for. With [0,
    // 100) and [300, 400) held, the range [50, 500) gives [100, 300) and [400, 500).
    std::vector<SampleRange> gaps;
    std::int64_t cursor = range.start;
    for (const auto& span : spans_) {
      if (span.end() <= cursor) continue;
      if (span.start >= range.end) break;
      if (span.start > cursor) gaps.push_back({cursor, span.start});
      cursor = span.end();
      if (cursor >= range.end) break;
    }
    if (cursor < range.end) gaps.push_back({cursor, range.end});
    return gaps;
  }

  // Decodes the gap widened by the decode margin on both sides; false when nothing usable came back.
  QCoro::Task<bool> fill(const AsyncContext& context, SampleRange gap) {
    // Rounds outwards to whole milliseconds so that the decode covers the gap completely. A gap
    // from 1,000 to 2,000 ms is requested from 950 ms for 1,100 ms; near the clip start the left
    // margin is cut at 0.
    const std::int64_t gapStartMs = gap.start / kSamplesPerMs;
    const std::int64_t gapEndMs = (gap.end + kSamplesPerMs - 1) / kSamplesPerMs;
    ++counters_.decodes;
    const auto began = std::chrono::steady_clock::now();
    const auto elapsedMs = [began] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    };
    const std::int64_t decodeStartMs = std::max<std::int64_t>(gapStartMs - kDecodeMarginMs, 0);
    std::optional<VideoAudioWindow> window;
    try {
      auto decoding = inner_->extract(context, path_, decodeStartMs, gapEndMs - decodeStartMs + kDecodeMarginMs,
                                      ReusingVideoAudioExtractor::kStoreSampleRate);
      window = co_await std::move(decoding);
    } catch (...) {
      // Failed decodes count towards the decode time too.
      counters_.decodeMs += elapsedMs();
      throw;
    }
    counters_.decodeMs += elapsedMs();
    // The scope may have closed during the decode; nothing may be stored for it after that.
    if (scopeClosed()) co_return false;
    if (window && !window->isEmpty()) {
      if (window->sampleRate != ReusingVideoAudioExtractor::kStoreSampleRate) {
        // Sample indices hold only at the store rate, so a window at another rate turns reuse off
        // for this store, and later requests are passed through.
        disabled_ = true;
        co_return false;
      }
      const auto length = static_cast<std::int64_t>(window->samples.size());
      counters_.decodedSamples += length;
      // Placed by the start the window reports, which need not be the one requested.
      const std::int64_t first = window->startMs * kSamplesPerMs;
      hold(first, std::move(window->samples));
      const std::int64_t last = first + length;
      // A window that stops inside the gap marks the end of the audio. For the gap 16,000 to
      // 32,000, a window starting at 950 ms with 13,600 samples ends at 28,800, or 1.8 s. One that
      // stops before the gap proves nothing about it.
      if (last < gap.end && last > gap.start) learnAudioEnd(last);
      co_return true;
    }
    // Nothing decoded directly after held audio means the audio ends there. Without a held
    // neighbour an empty result could have other causes, so it counts as a failure.
    if (gap.start > 0 && isHeld(gap.start - 1)) {
      learnAudioEnd(gap.start);
      co_return true;
    }
    co_return false;
  }

  // The end only ever moves earlier.
  void learnAudioEnd(std::int64_t sample) {
    audioEnd_ = audioEnd_ ? std::min(*audioEnd_, sample) : sample;
    counters_.audioEndSamples = audioEnd_;
  }

  // Keeps the parts of a decoded window that are not held yet; held audio is never replaced or duplicated.
  void hold(std::int64_t first, std::vector<float> samples) {
    const std::int64_t last = first + static_cast<std::int64_t>(samples.size());
    // Computed now and not taken from the caller, because other requests may have stored samples
    // during the decode.
    const auto gaps = gapsOf({first, last});
    for (const auto gap : gaps) {
      std::vector<float> piece;
      // The whole window is missing, so this is the only gap and samples is not read again after
      // the move.
      if (gap.start == first && gap.end == last) {
        piece = std::move(samples);
      } else {
        piece.assign(samples.begin() + (gap.start - first), samples.begin() + (gap.end - first));
      }
      counters_.heldSamples += static_cast<std::int64_t>(piece.size());
      // Inserting before the first later span keeps the order that gapsOf() and assemble() rely
      // on.
      const auto at = std::find_if(spans_.begin(), spans_.end(), [&](const Span& span) { return span.start > gap.start; });
      spans_.insert(at, Span{gap.start, std::move(piece)});
    }
  }

  // The held samples of [range), none when any of it is missing.
  std::optional<std::vector<float>> assemble(SampleRange range) const {
    std::vector<float> out(static_cast<std::size_t>(range.end - range.start));
    std::int64_t cursor = range.start;
    for (const auto& span : spans_) {
      if (span.end() <= cursor) continue;
      if (span.start > cursor) return std::nullopt;
      const std::int64_t until = std::min(span.end(), range.end);
      std::copy(span.samples.begin() + (cursor - span.start), span.samples.begin() + (until - span.start),
                out.begin() + (cursor - range.start));
      if (until >= range.end) return out;
      cursor = until;
    }
    return std::nullopt;
  }

  bool isHeld(std::int64_t sample) const {
    return std::any_of(spans_.begin(), spans_.end(),
                       [&](const Span& span) { return span.start <= sample && sample < span.end(); });
  }

  VideoAudioExtractor::Ptr inner_;
  std::int64_t maxHeldSamples_;
  // Weak because the scope holds this store; a strong pointer back would keep both alive.
  std::weak_ptr<ClipAudioScope> scope_;
  std::string path_;
  std::vector<Span> spans_;  // sorted by start, never overlapping
  // One past the last sample of the clip's audio, or none until a decode has come up short.
  std::optional<std::int64_t> audioEnd_;
  bool disabled_ = false;
  bool fullLogged_ = false;
  ClipAudioStoreCounters counters_;
};

}  // namespace

// The budget is seconds of audio at the store rate: 600 s allow 9.6 million samples.
ReusingVideoAudioExtractor::ReusingVideoAudioExtractor(VideoAudioExtractor::Ptr inner, std::chrono::seconds budget)
    : inner_(std::move(inner)), maxHeldSamples_(kStoreSampleRate * budget.count()) {}

QCoro::Task<std::optional<VideoAudioWindow>> ReusingVideoAudioExtractor::extract(AsyncContext context,
                                                                                std::string path,
                                                                                std::int64_t startMs,
                                                                                std::int64_t durationMs,
                                                                                std::int64_t targetSampleRate) {
  const auto scopes = ClipAudioReuse::openScopes(context);
  const auto open = scopes.find(path);
  if (open == scopes.end() || open->second->closed()) {
    co_return co_await inner_->extract(std::move(context), std::move(path), startMs, durationMs, targetSampleRate);
  }
  const auto& scope = open->second;
  // The cast gives null for a missing store or one of another type. No await lies between this
  // lookup and attachStore, so two requests on the loop cannot each create a store.
  auto store = std::dynamic_pointer_cast<HeldClipAudio>(scope->store());
  if (!store) {
    store = std::make_shared<HeldClipAudio>(inner_, maxHeldSamples_, scope, path);
    scope->attachStore(store);
  }
  co_return co_await store->extract(std::move(context), startMs, durationMs, targetSampleRate);
}

// A low-pass filter: a sinc shaped by a Blackman window. The cutoff of 0.45 / factor stays below
// half the output rate, which limits aliasing. Factor 2 gives 33 taps and a cutoff of 3.6 kHz for
// 16 kHz input, where the output can carry up to 4 kHz.
std::vector<double> decimationTaps(int factor) {
  const int n = 16 * factor + 1;
  const int half = n / 2;
  const double cutoff = 0.45 / factor;
  std::vector<double> taps(static_cast<std::size_t>(n));
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const int k = i - half;
    // At k = 0 the quotient would be 0/0; its limit is 2 * cutoff.
    const double h = k == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * k) / (std::numbers::pi * k);
    const double phase = static_cast<double>(i) / (n - 1);
    const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * phase) + 0.08 * std::cos(4 * std::numbers::pi * phase);
    taps[static_cast<std::size_t>(i)] = h * w;
    sum += h * w;
  }
  // Scaling the taps to a sum of 1 leaves a constant signal at its level.
  for (auto& tap : taps) tap /= sum;
  return taps;
}

// The taps are centred on input sample i * factor, so the output is not delayed. Only those
// positions are computed, and a remainder is dropped: 9 samples at factor 4 give 2.
std::vector<float> decimateAudio(int factor, std::vector<float> samples) {
  if (factor <= 1 || samples.empty()) return samples;
  const auto taps = decimationTaps(factor);
  const auto half = static_cast<std::int64_t>(taps.size() / 2);
  const auto length = static_cast<std::int64_t>(samples.size());
  std::vector<float> out(static_cast<std::size_t>(length / factor));
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(out.size()); ++i) {
    const std::int64_t first = i * factor - half;
    double sum = 0;
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(taps.size()); ++j) {
      // Beyond either end the edge sample is repeated, so the output does not fade towards zero
      // there.
      const std::int64_t at = std::clamp<std::int64_t>(first + j, 0, length - 1);
      sum += taps[static_cast<std::size_t>(j)] * samples[static_cast<std::size_t>(at)];
    }
    out[static_cast<std::size_t>(i)] = static_cast<float>(sum);
  }
  return out;
}

}  // namespace quorvane::video_sync
