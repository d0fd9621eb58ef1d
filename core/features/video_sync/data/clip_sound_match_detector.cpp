/*
 * Finds the offset between a separate recording and the session by locating windows of an already
 * synced clip's sound in the recording. match() picks the references that cover enough of the
 * session and hands them, longest first, to a SoundReferenceMatcher. The matcher cuts band-passed
 * windows, scans the recording with the loudest two for candidate offsets, checks candidates
 * against all the windows and lets clipSoundConsensus() fit and grade a line. Candidates come from
 * around the hints first, and from the whole recording only if those gave no high confidence.
 * Band-pass and correlation run on the auto-sync workers.
 */
#include "core/features/video_sync/data/clip_sound_match_detector.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "core/features/video_sync/data/auto_sync_workers.h"
#include "core/features/video_sync/data/fft.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/number_text.h"

namespace quorvane::video_sync {

namespace {

// One millisecond is 8 samples, so a 16 s window holds 128,000. Sound read at another rate would
// give scaled positions.
constexpr std::int64_t kSoundRate = 8'000;
constexpr std::int64_t kSoundWindowMs = 16'000;
constexpr int kSoundWindowCount = 6;
// Comes to 120,000 ms, as two windows need only 32,000; the second term takes over once a window
// is longer than 60 s.
constexpr std::int64_t kSoundMinCoverageMs = std::max<std::int64_t>(120'000, 2 * kSoundWindowMs);
constexpr std::int64_t kSoundSearchRadiusMs = 90'000;
constexpr std::int64_t kSoundVerifyToleranceMs = 1'500;
constexpr double kSoundInlierToleranceMs = 25;
constexpr double kSoundMaxSlope = 100e-6;
constexpr std::size_t kSoundMinAgreeing = 3;
constexpr double kSoundMinCorrelation = 0.17;
constexpr double kSoundHighCorrelation = 0.2;
constexpr int kSoundMaxPeaks = 3;
constexpr double kSoundPeakRatio = 1.5;
constexpr double kSoundBandLowHz = 80;
constexpr double kSoundBandHighHz = 2'000;
// A power of two, so rounding the block size up cannot pass this cap. It holds 131,072 ms of
// sound.
constexpr std::int64_t kSoundMaxBlock = 1'048'576;
constexpr std::int64_t kSoundCandidateSeparationMs = 100;
constexpr std::int64_t kSoundScanSeparationMs = 2'000;

const AppLogger& soundMatchLog() { return AppLog::of("audio_slate"); }

// Works on its own copy because it sorts. An even count averages the middle two: 0.2, 0.3, 0.4 and
// 0.5 give 0.35.
double soundMedian(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Zeroes every bin outside the band (and its mirror) of a spectrum of size S.
void soundBandMask(std::vector<double>& re, std::vector<double>& im) {
  const std::size_t size = re.size();
  for (std::size_t i = 0; i <= size / 2; ++i) {
    const double hz = static_cast<double>(kSoundRate) / static_cast<double>(size) * static_cast<double>(i);
    if (hz >= kSoundBandLowHz && hz <= kSoundBandHighHz) continue;
    re[i] = im[i] = 0;
    // Real samples have a mirrored spectrum, so both halves are cleared together to keep the
    // inverse real. Bin 0 and the middle bin have no separate mirror, and size - 0 would index
    // past the end.
    if (i != 0 && i != size - i) re[size - i] = im[size - i] = 0;
  }
}

struct SoundWindow {
  std::int64_t startMs = 0;
  std::vector<float> samples;
  double energy = 0;
};

struct SoundPeak {
  std::int64_t positionMs = 0;
  double value = 0;
};

// Greedy choice from the strongest down, so a weaker peak is dropped only for being near one
// already kept. With a separation of 25, peaks at 1000 (0.5), 1020 (0.4) and 1030 (0.3) leave 1000
// and 1030.
std::vector<SoundPeak> keepSeparatedSoundPeaks(std::vector<SoundPeak> peaks, int count, std::int64_t separationMs) {
  std::stable_sort(peaks.begin(), peaks.end(), [](const SoundPeak& a, const SoundPeak& b) { return a.value > b.value; });
  std::vector<SoundPeak> kept;
  for (const auto& p : peaks) {
    if (static_cast<int>(kept.size()) >= count) break;
    const bool apart = std::all_of(kept.begin(), kept.end(), [&](const SoundPeak& k) {
      return std::llabs(k.positionMs - p.positionMs) > separationMs;
    });
    if (apart) kept.push_back(p);
  }
  return kept;
}

// Scans [fromMs, toMs] of the recording for the windows; none when a read failed or the work was cancelled.
QCoro::Task<std::optional<std::vector<std::vector<SoundPeak>>>> scanSoundWindows(std::vector<const SoundWindow*> windows, SoundReader reader,
                                                                    std::int64_t fromMs, std::int64_t toMs,
                                                                    std::function<bool()> isCancelled, int peakCount,
                                                                    std::int64_t separationMs) {
  std::vector<std::vector<float>> samples;
  std::size_t length = 0;
  for (const auto* w : windows) {
    samples.push_back(w->samples);
    length = std::max(length, w->samples.size());
  }
  const std::int64_t inRange = (toMs - fromMs) * kSoundRate / 1000;
  // A block is at least twice the longest window unless the cap applies. A 19 s verify range has
  // 152,000 samples, but 2 × 128,000 rounds up to 262,144, so one block covers it.
  const std::int64_t blockSize =
      Fft::nextPowerOfTwo(std::max<std::int64_t>(1, std::min(kSoundMaxBlock, std::max(inRange, 2 * static_cast<std::int64_t>(length)))));
  const std::int64_t blockMs = blockSize * 1000 / kSoundRate;
  std::vector<std::vector<SoundPeak>> found(windows.size());
  // A range shorter than one window is not read at all and yields empty lists, which is not a
  // failure.
  for (std::int64_t start = fromMs; toMs >= start + kSoundWindowMs;) {
    if (isCancelled && isCancelled()) co_return std::nullopt;
    const std::int64_t end = std::min(toMs, start + blockMs);
    auto block = co_await reader(start, end - start);
    if (!block) co_return std::nullopt;
    const auto peaks = co_await autoSyncWorkers().run(&soundCorrelationPeaks, std::move(*block), samples, peakCount,
                                                       separationMs * kSoundRate / 1000);
    for (std::size_t w = 0; w < peaks.size(); ++w) {
      // Turns a lag within the block into recording time: lag 12,000 in a block starting at 60,000
      // ms is 61,500 ms.
      for (const auto& peak : peaks[w]) found[w].push_back({start + peak.first * 1000 / kSoundRate, peak.second});
    }
    if (end >= toMs) break;
    // Blocks overlap by one window, so a match lying across a block's end is found whole in the
    // next one. A block of 131,072 ms starting at 0 is followed by one starting at 115,072.
    start = end - kSoundWindowMs;
  }
  // Each block kept its own best peaks, so the joined list is cut again to peakCount; this also
  // drops a place found twice in the overlap.
  for (auto& list : found) list = keepSeparatedSoundPeaks(std::move(list), peakCount, separationMs);
  co_return found;
}

// Holds what is the same for every reference: the recording, its length, the session length and
// the cancel check. Nothing is carried from one against() call to the next.
class SoundReferenceMatcher {
 public:
  SoundReferenceMatcher(std::function<bool()> isCancelled, SoundReader readRecording, std::int64_t sessionDurationMs,
          std::int64_t recordingDurationMs)
      : isCancelled_(std::move(isCancelled)),
        readRecording_(std::move(readRecording)),
        sessionDurationMs_(sessionDurationMs),
        recordingDurationMs_(recordingDurationMs) {}

  // The reference and hints are used across suspensions, so they must outlive the awaited task. A
  // failed recording read or a cancel gives the default result with confidence none.
  QCoro::Task<ClipSoundMatchResult> against(const ClipSoundReference& reference, const std::vector<std::int64_t>& hints,
                                            bool searchWholeFile) {
    const auto span = reference.coverage(sessionDurationMs_);
    const std::int64_t start = span.first, end = span.second;
    if (end - start < kSoundWindowMs) co_return ClipSoundMatchResult{};
    std::vector<SoundWindow> windows;
    for (int i = 0; i < kSoundWindowCount; ++i) {
      // Centres the windows in six equal parts of the room left for their starts; the 12 is twice
      // kSoundWindowCount and has to change with it. A span of 0 to 120,000 gives starts from
      // 8,666 to 95,333.
      const std::int64_t windowStart = start + (2 * i + 1) * (end - start - kSoundWindowMs) / 12;
      if (cancelled()) co_return ClipSoundMatchResult{};
      // windowStart is session time; adding the reference's offset gives the time on its own
      // timeline.
      auto read = co_await reference.read(windowStart + reference.offsetMs, kSoundWindowMs);
      // The reader returns none both for a failed read and for a cancel. Checking again here ends
      // the work on a cancel, while a failed read costs just this window.
      if (cancelled()) co_return ClipSoundMatchResult{};
      if (!read) continue;
      auto band = co_await autoSyncWorkers().run(&soundBandPassed, std::move(*read));
      double energy = 0;
      for (const float v : band) energy += static_cast<double>(v) * v;
      // Keeps a window only if its mean square after the band-pass is above 1e-8; near silence
      // would correlate with anything.
      if (!(energy <= static_cast<double>(band.size()) * 1e-8)) windows.push_back({windowStart, std::move(band), energy});
    }
    if (windows.size() < kSoundMinAgreeing) {
      soundMatchLog().debug("Sound match skipped: too little of the synced clip is audible",
                  {{"windows", static_cast<std::int64_t>(windows.size())}});
      co_return ClipSoundMatchResult{};
    }
    std::vector<const SoundWindow*> loudest;
    // These pointers refer into windows, which must not grow or be reordered from here on.
    for (const auto& w : windows) loudest.push_back(&w);
    std::stable_sort(loudest.begin(), loudest.end(), [](auto a, auto b) { return a->energy > b->energy; });
    // At least three windows got this far, so this only shortens the list and adds no null
    // pointers.
    loudest.resize(2);

    std::vector<std::int64_t> candidates;
    auto addCandidate = [](std::vector<std::int64_t>& list, std::int64_t offset, const std::vector<std::int64_t>& also) {
      auto near = [&](const std::vector<std::int64_t>& l) {
        return std::any_of(l.begin(), l.end(), [&](auto c) { return std::llabs(c - offset) <= kSoundCandidateSeparationMs; });
      };
      // The first offset found stands for others within 100 ms, since verify() searches 1,500 ms
      // to either side anyway.
      if (!near(list) && !near(also)) list.push_back(offset);
    };
    for (const auto* window : loudest) {
      std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
      for (const auto h : hints) {
        // The window may start up to 90 s either side of the hinted place, and its own 16 s are
        // added at the end. Start 8,666 with hint 200,000 scans 118,666 to 314,666.
        ranges.emplace_back(window->startMs + h - kSoundSearchRadiusMs, window->startMs + h + kSoundSearchRadiusMs + kSoundWindowMs);
      }
      for (const auto& range : merged(ranges)) {
        const std::int64_t from = range.first, to = range.second;
        const std::vector<const SoundWindow*> one{window};
        const auto scan = co_await scanSoundWindows(one, readRecording_, from, to, isCancelled_, kSoundMaxPeaks, kSoundScanSeparationMs);
        if (!scan) co_return ClipSoundMatchResult{};
        // Where the window was found minus where it sits in the session is the candidate offset.
        for (const auto& p : (*scan)[0]) addCandidate(candidates, p.positionMs - window->startMs, {});
      }
    }
    auto best = co_await verifyAll(candidates, windows);
    if (!best) co_return ClipSoundMatchResult{};
    // With no hints, best is still the default result here, so the whole recording is scanned if
    // the caller allows it.
    if (best->confidence != ClipSoundMatchConfidence::high && searchWholeFile && !cancelled()) {
      const auto scan =
          co_await scanSoundWindows(loudest, readRecording_, 0, recordingDurationMs_, isCancelled_, kSoundMaxPeaks, kSoundScanSeparationMs);
      if (!scan) co_return ClipSoundMatchResult{};
      std::vector<std::int64_t> more;
      for (std::size_t w = 0; w < loudest.size(); ++w) {
        // Offsets already checked around the hints are passed as also, so they are not verified
        // twice.
        for (const auto& p : (*scan)[w]) addCandidate(more, p.positionMs - loudest[w]->startMs, candidates);
      }
      soundMatchLog().trace("Sound match searching the whole recording", {{"candidates", static_cast<std::int64_t>(more.size())}});
      const auto whole = co_await verifyAll(more, windows);
      if (!whole) co_return ClipSoundMatchResult{};
      if (whole->outranks(*best)) best = whole;
    }
    co_return *best;
  }

 private:
  bool cancelled() const { return isCancelled_ && isCancelled_(); }

  // Clamps ranges to the recording, drops those too short for a window and joins those that
  // overlap or touch, so no stretch is scanned twice. Ranges -81,334 to 114,666 and 18,666 to
  // 214,666 become 0 to 214,666 in a long enough recording.
  std::vector<std::pair<std::int64_t, std::int64_t>> merged(std::vector<std::pair<std::int64_t, std::int64_t>> ranges) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> clamped;
    for (auto [from, to] : ranges) {
      from = std::clamp<std::int64_t>(from, 0, recordingDurationMs_);
      to = std::clamp<std::int64_t>(to, 0, recordingDurationMs_);
      if (to - from >= kSoundWindowMs) clamped.emplace_back(from, to);
    }
    // Joining compares a range with the last one output only, which needs them in order of start.
    std::stable_sort(clamped.begin(), clamped.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& r : clamped) {
      if (!out.empty() && r.first <= out.back().second) {
        out.back().second = std::max(out.back().second, r.second);
      } else {
        out.push_back(r);
      }
    }
    return out;
  }

  // None when a read failed or the work was cancelled.
  QCoro::Task<std::optional<ClipSoundMatchResult>> verifyAll(const std::vector<std::int64_t>& candidates,
                                                             const std::vector<SoundWindow>& windows) {
    ClipSoundMatchResult best;
    for (const auto candidate : candidates) {
      if (cancelled()) co_return std::nullopt;
      const auto result = co_await verify(candidate, windows);
      if (!result) co_return std::nullopt;
      soundMatchLog().trace("Sound match candidate checked", {{"offsetMs", candidate},
                                                    {"agreeing", result->agreeing},
                                                    {"compared", result->compared},
                                                    {"correlation", fixedDecimalText(result->correlation, 3)}});
      // A tie does not outrank, so the earlier candidate stays.
      if (result->outranks(best)) best = *result;
    }
    co_return best;
  }

  // Looks for each window near the place the candidate predicts and turns the finds into points
  // for the consensus. A window falling outside the recording adds no point and so does not count
  // as compared.
  QCoro::Task<std::optional<ClipSoundMatchResult>> verify(std::int64_t candidate, const std::vector<SoundWindow>& windows) {
    std::vector<ClipSoundPoint> points;
    for (const auto& window : windows) {
      const std::int64_t expected = window.startMs + candidate;
      const std::int64_t from = std::max<std::int64_t>(0, expected - kSoundVerifyToleranceMs);
      const std::int64_t to = std::min(recordingDurationMs_, expected + kSoundWindowMs + kSoundVerifyToleranceMs);
      if (to - from < kSoundWindowMs) continue;
      const std::vector<const SoundWindow*> one{&window};
      const auto scan = co_await scanSoundWindows(one, readRecording_, from, to, isCancelled_, 2,
                                          static_cast<std::int64_t>(kSoundInlierToleranceMs));
      if (!scan) co_return std::nullopt;
      const auto& peaks = (*scan)[0];
      if (peaks.empty()) continue;
      double value = peaks[0].value;
      // A runner-up close in strength makes the place ambiguous. 0.30 against 0.22 fails, as 1.5 ×
      // 0.22 is 0.33; against 0.19 it passes. The point is still added with value 0, so it counts
      // as compared but cannot support a line.
      if (peaks.size() > 1 && peaks[1].value > 0 && value < kSoundPeakRatio * peaks[1].value) value = 0;
      points.push_back({window.startMs, peaks[0].positionMs - window.startMs, value});
    }
    co_return clipSoundConsensus(points, sessionDurationMs_);
  }

  std::function<bool()> isCancelled_;
  SoundReader readRecording_;
  std::int64_t sessionDurationMs_;
  std::int64_t recordingDurationMs_;
};

}  // namespace

const char* clipSoundMatchConfidenceName(ClipSoundMatchConfidence confidence) {
  switch (confidence) {
    case ClipSoundMatchConfidence::high: return "high";
    case ClipSoundMatchConfidence::medium: return "medium";
    default: return "none";
  }
}

bool ClipSoundMatchResult::outranks(const ClipSoundMatchResult& other) const {
  if (confidence != other.confidence) return confidence > other.confidence;
  if (agreeing != other.agreeing) return agreeing > other.agreeing;
  return correlation > other.correlation;
}

// With offset -30,000, duration 200,000 and a 180,000 ms session this gives 30,000 to 180,000.
// Without overlap the end can lie before the start, so callers test the difference.
std::pair<std::int64_t, std::int64_t> ClipSoundReference::coverage(std::int64_t sessionDurationMs) const {
  return {std::max<std::int64_t>(0, -offsetMs), std::min(sessionDurationMs, -offsetMs + durationMs)};
}

// Pads with zeros to a power of two for the transform, 128,000 samples to 131,072, and cuts the
// result back to the input's length.
std::vector<float> soundBandPassed(const std::vector<float>& samples) {
  const auto size = static_cast<std::size_t>(Fft::nextPowerOfTwo(std::max<std::int64_t>(1, static_cast<std::int64_t>(samples.size()))));
  std::vector<double> re(size, 0), im(size, 0);
  std::copy(samples.begin(), samples.end(), re.begin());
  Fft::forward(re, im);
  soundBandMask(re, im);
  Fft::inverse(re, im);
  return std::vector<float>(re.begin(), re.begin() + static_cast<std::ptrdiff_t>(samples.size()));
}

// The block is band-limited here, but the windows must arrive already band-passed, because their
// energy is summed from the samples as given. The first window's length sets the lags and energy
// span for all, so they should be equally long.
std::vector<std::vector<std::pair<std::int64_t, double>>> soundCorrelationPeaks(const std::vector<float>& block,
                                                                                const std::vector<std::vector<float>>& windows,
                                                                                int peakCount, std::int64_t separation) {
  std::vector<std::vector<std::pair<std::int64_t, double>>> out(windows.size());
  const std::size_t n = block.size();
  if (windows.empty()) return out;
  const std::size_t length = windows[0].size();
  if (n < length || length == 0) return out;
  // Only lags where the window fits wholly inside the block count, so the circular correlation
  // never wraps. A block of 152,000 samples and a window of 128,000 give 24,001 lags.
  const std::size_t lags = n - length + 1;
  const auto size = static_cast<std::size_t>(Fft::nextPowerOfTwo(static_cast<std::int64_t>(n)));
  std::vector<double> bre(size, 0), bim(size, 0);
  std::copy(block.begin(), block.end(), bre.begin());
  Fft::forward(bre, bim);
  soundBandMask(bre, bim);
  std::vector<double> pre = bre, pim = bim;
  Fft::inverse(pre, pim);
  // Running sum of squares, from which the block's energy under the window at any lag is one
  // subtraction instead of a full pass.
  std::vector<double> prefix(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + pre[i] * pre[i];

  std::vector<double> wre(size), wim(size), values(lags);
  for (std::size_t w = 0; w < windows.size(); ++w) {
    const auto& window = windows[w];
    std::fill(wre.begin(), wre.end(), 0);
    std::fill(wim.begin(), wim.end(), 0);
    double energy = 0;
    for (std::size_t t = 0; t < window.size() && t < size; ++t) {
      wre[t] = window[t];
      energy += static_cast<double>(window[t]) * window[t];
    }
    Fft::forward(wre, wim);
    for (std::size_t k = 0; k < size; ++k) {
      // block × conj(window)
      const double r = bre[k] * wre[k] + bim[k] * wim[k];
      const double i = bim[k] * wre[k] - bre[k] * wim[k];
      wre[k] = r;
      wim[k] = i;
    }
    Fft::inverse(wre, wim);
    for (std::size_t j = 0; j < lags; ++j) {
      const double b = prefix[j + length] - prefix[j];
      // Dividing by both energies makes loud and quiet passages comparable. The absolute value
      // lets a recording with inverted polarity match as well, and stretches that are nearly
      // silent score 0.
      values[j] = !(b <= static_cast<double>(length) * 1e-8) ? std::abs(wre[j]) / (std::sqrt(b) * std::sqrt(energy)) : 0;
      // A window without energy divides by zero; its values become 0 and the peak search passes
      // over them.
      if (!std::isfinite(values[j])) values[j] = 0;
    }
    for (int p = 0; p < peakCount; ++p) {
      // lags is one past the last index and stands for nothing found yet. If no positive value is
      // left, the window gets fewer than peakCount peaks.
      std::size_t best = lags;
      for (std::size_t j = 0; j < lags; ++j) {
        if (values[j] > 0 && (best == lags || values[j] > values[best])) best = j;
      }
      if (best == lags) break;
      out[w].emplace_back(static_cast<std::int64_t>(best), values[best]);
      const auto from = static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(best) - separation));
      const auto to = std::min(lags - 1, best + static_cast<std::size_t>(separation));
      // Clears the peak and its surroundings, both ends included, so the next one lies more than
      // separation samples away.
      std::fill(values.begin() + static_cast<std::ptrdiff_t>(from), values.begin() + static_cast<std::ptrdiff_t>(to) + 1, 0.0);
    }
  }
  return out;
}

ClipSoundMatchResult clipSoundConsensus(const std::vector<ClipSoundPoint>& points, std::int64_t sessionDurationMs) {
  const auto compared = static_cast<std::int64_t>(points.size());
  std::vector<ClipSoundPoint> kept;
  for (const auto& p : points) {
    // This also removes the ambiguous points that verify() gave the value 0.
    if (p.correlation >= kSoundMinCorrelation) kept.push_back(p);
  }
  if (kept.size() < kSoundMinAgreeing) {
    std::vector<double> correlations;
    for (const auto& p : kept) correlations.push_back(p.correlation);
    // No line is fitted here: the offset is 0, and agreeing counts the points that were strong
    // enough.
    return {ClipSoundMatchConfidence::none, 0, static_cast<std::int64_t>(kept.size()), compared, soundMedian(correlations), 0};
  }
  std::vector<std::size_t> bestInliers;
  double bestScore = -1;
  for (std::size_t j = 0; j < kept.size(); ++j) {
    // Starting at k = j also tries a level line through each point. That line always contains its
    // own point, so bestInliers cannot end up empty and the division by n below is sound.
    for (std::size_t k = j; k < kept.size(); ++k) {
      const double span = static_cast<double>(kept[k].sessionMs - kept[j].sessionMs);
      const double slope = (j == k || span == 0) ? 0 : static_cast<double>(kept[k].offsetMs - kept[j].offsetMs) / span;
      // Two points 60,000 ms apart whose offsets differ by 7 ms would mean 117 ppm, so they define
      // no line.
      if (std::abs(slope) > kSoundMaxSlope) continue;
      std::vector<std::size_t> inliers;
      double correlationSum = 0;
      for (std::size_t m = 0; m < kept.size(); ++m) {
        const double predicted =
            static_cast<double>(kept[j].offsetMs) + static_cast<double>(kept[m].sessionMs - kept[j].sessionMs) * slope;
        if (std::abs(static_cast<double>(kept[m].offsetMs) - predicted) <= kSoundInlierToleranceMs) {
          inliers.push_back(m);
          correlationSum += kept[m].correlation;
        }
      }
      // The number of points decides, and the correlations only break ties: six points add at most
      // about 0.06.
      const double score = static_cast<double>(inliers.size()) + correlationSum / 100;
      if (score > bestScore) {
        bestScore = score;
        bestInliers = std::move(inliers);
      }
    }
  }
  const double n = static_cast<double>(bestInliers.size());
  double meanSession = 0, meanOffset = 0;
  for (const auto m : bestInliers) {
    meanSession += static_cast<double>(kept[m].sessionMs);
    meanOffset += static_cast<double>(kept[m].offsetMs);
  }
  meanSession /= n;
  meanOffset /= n;
  double sxy = 0, sxx = 0;
  std::vector<double> correlations;
  for (const auto m : bestInliers) {
    const double dx = static_cast<double>(kept[m].sessionMs) - meanSession;
    sxy += dx * (static_cast<double>(kept[m].offsetMs) - meanOffset);
    sxx += dx * dx;
    correlations.push_back(kept[m].correlation);
  }
  // Least-squares slope through the agreeing points, held to the same drift limit. Points all at
  // one session time leave sxx at 0, and the line stays level.
  const double slope = sxx > 0 ? std::clamp(sxy / sxx, -kSoundMaxSlope, kSoundMaxSlope) : 0;
  ClipSoundMatchResult result;
  // Takes the line's value at mid-session, so drift errs equally towards both ends. Mean offset
  // 5,000 at mean time 60,000, with 100 ppm and a 180,000 ms session, gives 5,003.
  result.offsetMs = std::llround(meanOffset + (static_cast<double>(sessionDurationMs) / 2 - meanSession) * slope);
  result.driftPpm = slope * 1e6;
  result.correlation = soundMedian(correlations);
  result.agreeing = static_cast<std::int64_t>(bestInliers.size());
  result.compared = compared;
  // At least three points and half of those compared must agree: 3 of 6 is enough for medium. High
  // needs four and a median of 0.2. The offset is filled in even for none, so callers must look at
  // the confidence.
  if (bestInliers.size() < kSoundMinAgreeing || 2 * result.agreeing < compared) {
    result.confidence = ClipSoundMatchConfidence::none;
  } else if (bestInliers.size() >= 4 && result.correlation >= kSoundHighCorrelation) {
    result.confidence = ClipSoundMatchConfidence::high;
  } else {
    result.confidence = ClipSoundMatchConfidence::medium;
  }
  return result;
}

QCoro::Task<ClipSoundMatchResult> ClipSoundMatchDetector::match(std::vector<std::int64_t> hints,
                                                                std::function<bool()> isCancelled,
                                                                std::vector<ClipSoundReference> references,
                                                                bool searchWholeFile, std::int64_t sessionDurationMs,
                                                                SoundReader readRecording,
                                                                std::int64_t recordingDurationMs) const {
  auto coverageMs = [&](const ClipSoundReference& r) {
    const auto [from, to] = r.coverage(sessionDurationMs);
    return to - from;
  };
  std::vector<ClipSoundReference> usable;
  for (auto& r : references) {
    // Moving elements out leaves the size of references unchanged, and the log below still reports
    // how many were offered.
    if (coverageMs(r) >= kSoundMinCoverageMs) usable.push_back(std::move(r));
  }
  if (usable.empty()) {
    soundMatchLog().debug("Sound match skipped: no synced clip covers enough of the session",
                {{"references", static_cast<std::int64_t>(references.size())}});
    co_return ClipSoundMatchResult{};
  }
  std::stable_sort(usable.begin(), usable.end(), [&](const auto& a, const auto& b) { return coverageMs(a) > coverageMs(b); });
  // isCancelled is copied rather than moved because the loop below still calls it.
  SoundReferenceMatcher matcher(isCancelled, std::move(readRecording), sessionDurationMs, recordingDurationMs);
  ClipSoundMatchResult best;
  for (std::size_t i = 0; i < usable.size() && i < 2; ++i) {
    // A cancel seen here also discards what the first reference found.
    if (isCancelled && isCancelled()) co_return ClipSoundMatchResult{};
    const auto result = co_await matcher.against(usable[i], hints, searchWholeFile);
    soundMatchLog().debug("Sound match against a synced clip", {{"reference", usable[i].reference},
                                                      {"confidence", clipSoundMatchConfidenceName(result.confidence)},
                                                      {"offsetMs", result.offsetMs},
                                                      {"agreeing", result.agreeing},
                                                      {"compared", result.compared},
                                                      {"correlation", fixedDecimalText(result.correlation, 3)},
                                                      {"driftPpm", fixedDecimalText(result.driftPpm, 1)}});
    if (result.outranks(best)) best = result;
    // A high result settles it, which saves the reads and scans for the second reference.
    if (best.confidence == ClipSoundMatchConfidence::high) break;
  }
  co_return best;
}

}  // namespace quorvane::video_sync
