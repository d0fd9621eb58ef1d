/*
 * Finds the offset between a clip and a telemetry session (clip time minus session time) by
 * testing where the engine's firing harmonics, predicted from the logged rpm, carry the clip's
 * sound energy. RpmSyncDetector::detect searches around the clip's start anchor if there is one,
 * first narrowly, then widely, and otherwise ranks coarse offsets over the whole clip and verifies
 * the best with the same fine match. The matching functions are pure and run on the auto sync
 * workers, while the detector's coroutines extract audio, judge confidence and log. Readings must
 * come in time order, and an rpm bin of 0 means no reading.
 */
#include "core/features/video_sync/data/rpm_sync_detector.h"

#include <algorithm>
#include <cmath>

#include "core/features/video_sync/data/auto_sync_workers.h"
#include "core/features/video_sync/data/engine_pitch_tracker.h"
#include "core/features/video_sync/data/fft.h"
#include "core/platform/logging/absolute_path_redaction.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/number_text.h"
#include "core/platform/time/clock.h"

namespace quorvane::video_sync {

namespace {

// At 8 kHz a frame lasts 128 ms and its spectrum bins are 7.8125 Hz apart. The 511 in rpmBandSetup
// and the 512'000 in the offset formulas are derived from this size, so they have to change with
// it.
constexpr std::size_t kRpmFrame = 1024;
constexpr std::int64_t kRpmSearchRadiusMs = 20'000;
constexpr std::int64_t kRpmWideSearchRadiusMs = 60'000;
constexpr std::int64_t kRpmAnalysisRate = 8'000;
constexpr std::int64_t kRpmHopMs = 25;
constexpr std::int64_t kRpmMaxAnalysisWindowMs = 180'000;
constexpr double kRpmMediumCorrelation = 0.15;
constexpr double kRpmHighCorrelation = 0.22;
constexpr double kRpmMinMargin = 0.1;
constexpr std::int64_t kRpmMinOverlapMs = 40'000;
constexpr std::int64_t kRpmMaxGapMs = 1'200;
constexpr std::int64_t kRpmHalvesToleranceMs = 300;
constexpr std::int64_t kRpmCoarseBinMs = 100;
// Has to stay a multiple of kRpmCoarseBinMs: the ranking finds a bin's chunk by dividing by
// 120,000 / 100 = 1,200, which works only if each chunk starts exactly on a bin.
constexpr std::int64_t kRpmWholeClipChunkMs = 120'000;
constexpr int kRpmWholeClipCandidates = 3;
// 40,000 / 25 = 1,600 frames, the least number of compared frames that gives a shift a score.
constexpr std::int64_t kRpmMinFrames = kRpmMinOverlapMs / kRpmHopMs;
constexpr std::int64_t kRpmActivityStepMs = 5'000;
// Counted in shifts of 25 ms, so 80 of them keep 2,000 ms on either side of a peak from counting
// as its rival.
constexpr std::int64_t kRpmMarginExclusionShifts = 80;
constexpr std::int64_t kRpmMinSamples = 50;
constexpr std::int64_t kRpmDistinctOffsetMs = 300;
// Multiples of the crankshaft's rotation frequency, rpm / 60. kRpmSlots must equal the number of
// entries, since it is the stride of the harmonic tables.
constexpr int kRpmHarmonics[] = {1, 2, 3, 4, 6, 8};
constexpr int kRpmSlots = 6;

const AppLogger& rpmSyncLog() { return AppLog::of("audio_slate"); }

std::string rpmClipName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3; positive and negative offsets round
// alike.
std::int64_t rpmRoundHalfAway(double v) { return std::llround(v); }

struct RpmBandSetup {
  int lo = 0, hi = 0, bands = 0;
  double binHz = 0;
  bool usable() const { return lo < hi; }
};

// Limits the spectrum to about 55 to 1,100 Hz, leaving out bin 0 (DC) and anything above bin 511.
// At 8,000 Hz, 55 / 7.8125 = 7.04 gives lo 7 and 1,100 / 7.8125 = 140.8 gives hi 141, so 135
// bands. At very high rates lo can reach hi, and usable() is then false.
RpmBandSetup rpmBandSetup(std::int64_t rate) {
  RpmBandSetup s;
  s.binHz = static_cast<double>(rate) / kRpmFrame;
  s.lo = static_cast<int>(std::max(std::floor(55 / s.binHz), 1.0));
  s.hi = static_cast<int>(std::min(std::ceil(1'100 / s.binHz), 511.0));
  s.bands = s.hi - s.lo + 1;
  return s;
}

// The dilated band row of the 1,024 samples at `frame`, into `row`; gives the frame's band energy.
double rpmBandRow(const float* frame, const RpmBandSetup& s, std::vector<double>& re, std::vector<double>& im,
               std::vector<double>& raw, float* row) {
  // The window must have at least kRpmFrame coefficients. re and im are scratch space of the same
  // length, transformed in place and overwritten for each frame.
  const auto& window = hannWindow();
  for (std::size_t j = 0; j < kRpmFrame; ++j) {
    re[j] = frame[j] * window[j];
    im[j] = 0;
  }
  Fft::forward(re, im);
  double energy = 0;
  for (int k = s.lo; k <= s.hi; ++k) {
    raw[k - s.lo] = re[k] * re[k] + im[k] * im[k];
    // The energy is summed from the raw powers, before dilation, so widening the peaks below does
    // not raise the divisor of the harmonic fraction.
    energy += raw[k - s.lo];
  }
  for (int b = 0; b < s.bands; ++b) {
    double v = raw[b];
    // Taking the largest of three neighbours lets a harmonic that lands one bin beside its peak
    // still read the peak's full power, which tolerates small rpm errors. The two edge bands stay
    // undilated, and harmonicBinTable never points at them.
    if (b > 0 && b < s.bands - 1) v = std::max({raw[b - 1], v, raw[b + 1]});
    row[b] = static_cast<float>(v);
  }
  return energy;
}

// The share of a frame's energy that lies on the predicted harmonics. The energy must be above 0,
// which both callers check first. The share can exceed 1, as close harmonics may read the same
// dilated peak: at 600 rpm the 6th and 8th fall on bins 8 and 10, and both take in bin 9.
double rpmHarmonicFraction(const float* row, const std::int32_t* bands, double energy) {
  double sum = 0;
  for (int h = 0; h < kRpmSlots; ++h) {
    if (bands[h] >= 0) sum += row[bands[h]];
  }
  return sum / energy;
}

// Index of the highest score, or -1 if nothing was scored. The value -2 marks a shift without
// enough data, while real scores are 0 or more; on a tie the lowest index wins.
std::int64_t rpmBestShiftIndex(const std::vector<double>& scores) {
  std::int64_t best = -1;
  for (std::size_t j = 0; j < scores.size(); ++j) {
    if (scores[j] > -2 && (best < 0 || scores[j] > scores[static_cast<std::size_t>(best)])) best = static_cast<std::int64_t>(j);
  }
  if (best < 0 || !(scores[static_cast<std::size_t>(best)] > -1)) return -1;
  return best;
}

struct RpmActiveWindow {
  double activity = 0;
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
};

// Picks the stretch of session time in which the rpm changes most, because steady revs fit many
// offsets equally well. Mind the parameter order: `to` comes before `from`. If the window covers
// the whole range, that range is returned with activity 0, which then means not measured.
RpmActiveWindow selectRpmActiveWindow(const std::vector<RpmPoint>& samples, std::int64_t to, std::int64_t from, std::int64_t window) {
  if (window >= to - from) return {0, from, to};
  std::vector<std::int64_t> times;
  std::vector<double> running;
  double sum = 0;
  std::optional<std::int64_t> previous;
  for (const auto& s : samples) {
    if (!s.rpm || *s.rpm < 1 || s.elapsedMs < from || s.elapsedMs > to) continue;
    // The running sum holds the absolute rpm changes up to each reading: 1,000, 1,500 and 1,200
    // rpm give 0, 500 and 800. The activity of a window is then one subtraction.
    if (previous) sum += std::llabs(*s.rpm - *previous);
    previous = s.rpm;
    times.push_back(s.elapsedMs);
    running.push_back(sum);
  }
  // One reading or none shows no change to compare, so the window is centred in the range.
  if (times.size() < 2) {
    const std::int64_t mid = (to + from) / 2;
    return {0, mid - window / 2, mid + window / 2};
  }
  auto activity = [&](std::int64_t s) -> double {
    const auto first = std::lower_bound(times.begin(), times.end(), s);
    const auto afterEnd = std::upper_bound(times.begin(), times.end(), s + window);
    if (first == afterEnd) return -1;
    const double endSum = running[static_cast<std::size_t>(afterEnd - times.begin()) - 1];
    // Subtracting the sum before the first reading inside the window means the step that leads
    // into that reading is counted too. Both searches rely on ascending times.
    const double beforeSum = first == times.begin() ? 0 : running[static_cast<std::size_t>(first - times.begin()) - 1];
    return endSum - beforeSum;
  };
  std::int64_t bestStart = from;
  double best = -1;
  bool tried = false;
  // Starts are 5 s apart and the window must fit whole: a 200 s range with a 180 s window tries 0,
  // 5, 10, 15 and 20 s after `from`. On a tie the earliest start stays.
  for (std::int64_t s = from; s + window <= to; s += kRpmActivityStepMs) {
    const double a = activity(s);
    if (!tried || a > best) {
      best = a;
      bestStart = s;
      tried = true;
    }
  }
  // A window without readings has activity -1, which is reported as 0.
  return {std::max(best, 0.0), bestStart, bestStart + window};
}

}  // namespace

const char* rpmSyncConfidenceName(RpmSyncConfidence confidence) {
  switch (confidence) {
    case RpmSyncConfidence::high: return "high";
    case RpmSyncConfidence::medium: return "medium";
    default: return "none";
  }
}

std::vector<RpmPoint> rpmPointsOf(const std::vector<samples::SessionTelemetrySample>& samples) {
  std::vector<RpmPoint> points;
  points.reserve(samples.size());
  for (const auto& s : samples) points.push_back({s.elapsedMs(), s.rpm()});
  return points;
}

// Samples the rpm at fromMs, fromMs + stepMs and so on, with toMs excluded. Values are
// interpolated between readings at most 1,200 ms apart; over a longer gap the last reading is held
// for 1,200 ms and the rest stays 0. With 1,000 rpm at 0 ms and 2,000 at 1,000 ms, the bin at 250
// ms is 1,250.
std::vector<float> binRpm(const std::vector<RpmPoint>& samples, std::int64_t fromMs, std::int64_t stepMs, std::int64_t toMs) {
  const std::int64_t n = stepMs > 0 ? std::max<std::int64_t>((toMs - fromMs) / stepMs, 0) : 0;
  // Guards the allocation below: too long a range gives an empty trace instead of a huge one.
  if (n > kMaxSizedDurationMs) return {};
  std::vector<float> bins(static_cast<std::size_t>(n), 0);
  std::vector<RpmPoint> kept;
  for (const auto& s : samples) {
    if (s.rpm && *s.rpm > 0) kept.push_back(s);
  }
  if (kept.empty()) return bins;
  std::size_t cursor = 0;
  bool started = false;
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int64_t t = fromMs + stepMs * j;
    // Bins before the first reading stay 0, as there is nothing earlier to hold or interpolate
    // from.
    if (!started && kept[0].elapsedMs > t) continue;
    started = true;
    while (cursor + 1 < kept.size() && kept[cursor + 1].elapsedMs <= t) ++cursor;
    const auto& cur = kept[cursor];
    const RpmPoint* next = cursor + 1 < kept.size() ? &kept[cursor + 1] : nullptr;
    if (next && t >= cur.elapsedMs && t < next->elapsedMs && next->elapsedMs - cur.elapsedMs <= kRpmMaxGapMs) {
      const double f = static_cast<double>(t - cur.elapsedMs) / static_cast<double>(next->elapsedMs - cur.elapsedMs);
      bins[j] = static_cast<float>(static_cast<double>(*cur.rpm) + f * static_cast<double>(*next->rpm - *cur.rpm));
    } else if (t - cur.elapsedMs >= 0 && t - cur.elapsedMs <= kRpmMaxGapMs) {
      bins[j] = static_cast<float>(*cur.rpm);
    }
  }
  return bins;
}

// For each trace bin, the band index of each harmonic, or -1 where there is no rpm or the harmonic
// is outside the bands. At 3,000 rpm and 8 kHz the harmonics are 50, 100, 150, 200, 300 and 400
// Hz, or bins 6, 13, 19, 26, 38 and 51; less a lowBin of 7, the first drops out and the others are
// 6, 12, 19, 31 and 44.
std::vector<std::int32_t> harmonicBinTable(const std::vector<float>& rpm, int bandCount, int lowBin, double binWidthHz) {
  std::vector<std::int32_t> table(rpm.size() * kRpmSlots, -1);
  for (std::size_t i = 0; i < rpm.size(); ++i) {
    if (!(rpm[i] > 0)) continue;
    for (int h = 0; h < kRpmSlots; ++h) {
      const auto k = rpmRoundHalfAway(rpm[i] / 60.0 * kRpmHarmonics[h] / binWidthHz) - lowBin;
      if (k > 0 && k < bandCount - 1) table[i * kRpmSlots + h] = static_cast<std::int32_t>(k);
    }
  }
  return table;
}

// Slides the rpm trace over the audio frames in steps of hopMs and scores each shift by the mean
// harmonic fraction over the frames that have both sound and rpm. Returns nothing if the audio is
// too short or no shift reaches minFrames. sampleRate and hopMs must be positive, and rpmTrace
// must be binned at hopMs.
std::optional<RpmMatchOutcome> matchRpmOffset(const RpmMatchRequest& r) {
  const std::int64_t hop = std::max<std::int64_t>(r.sampleRate * r.hopMs / 1000, 1);
  const auto count = static_cast<std::int64_t>(r.samples.size());
  if (count < static_cast<std::int64_t>(kRpmFrame)) return std::nullopt;
  // Only whole frames count. At 8 kHz the hop is 200 samples, so 220 s of audio (1,760,000
  // samples) gives 1,758,976 / 200 + 1 = 8,795 frames.
  const std::int64_t frames = (count - static_cast<std::int64_t>(kRpmFrame)) / hop + 1;
  if (frames < r.minFrames) return std::nullopt;
  const RpmBandSetup setup = rpmBandSetup(r.sampleRate);
  if (!setup.usable()) return std::nullopt;

  // The spectra are computed once per frame and reused for every shift; frame i's bands start at i
  // * bands.
  std::vector<float> rows(static_cast<std::size_t>(frames * setup.bands));
  std::vector<double> energies(static_cast<std::size_t>(frames));
  std::vector<double> re(kRpmFrame), im(kRpmFrame), raw(static_cast<std::size_t>(setup.bands));
  std::int64_t audible = 0;
  for (std::int64_t i = 0; i < frames; ++i) {
    energies[i] = rpmBandRow(r.samples.data() + i * hop, setup, re, im, raw, rows.data() + i * setup.bands);
    if (energies[i] > 0) ++audible;
  }
  // A frame stands for the time at its centre, 512 samples in, which is 64 ms at 8 kHz. Frame i
  // matched with trace bin i + s therefore means an offset of h - s * hopMs.
  const std::int64_t h = 512'000 / r.sampleRate + r.audioStartMs - r.rpmTraceStartMs;
  // Index 0 is the shift s0, the largest offset searched, and offsets fall by hopMs as the index
  // rises. A radius of 20,000 ms at 25 ms per shift gives 1,601 shifts when the trace starts one
  // radius early, as attempt() arranges.
  const std::int64_t s0 = (h - r.expectedOffsetMs - r.radiusMs) / r.hopMs;
  const std::int64_t shifts = (h + r.radiusMs - r.expectedOffsetMs) / r.hopMs - s0 + 1;
  if (shifts < 1) return std::nullopt;
  const auto table = harmonicBinTable(r.rpmTrace, setup.bands, setup.lo, setup.binHz);
  const auto traceLength = static_cast<std::int64_t>(r.rpmTrace.size());

  std::vector<double> total(shifts, 0), firstSum(shifts, 0), secondSum(shifts, 0);
  std::vector<std::int32_t> firstCount(shifts, 0), secondCount(shifts, 0);
  for (std::int64_t i = 0; i < frames; ++i) {
    // A silent frame has no energy to divide by and says nothing about the match, so it is left
    // out of the mean instead of lowering it.
    if (!(energies[i] > 0)) continue;
    const bool first = i < frames / 2;
    const float* row = rows.data() + i * setup.bands;
    // These limits keep index = s0 + i + j inside the trace, also where s0 is negative or the
    // trace is shorter than the search.
    const std::int64_t from = std::max<std::int64_t>(-i - s0, 0);
    const std::int64_t to = std::min(shifts, traceLength - i - s0);
    for (std::int64_t j = from; j < to; ++j) {
      const std::int64_t index = s0 + i + j;
      if (!(r.rpmTrace[index] > 0)) continue;
      const double fraction = rpmHarmonicFraction(row, table.data() + index * kRpmSlots, energies[i]);
      total[j] += fraction;
      if (first) {
        firstSum[j] += fraction;
        ++firstCount[j];
      } else {
        secondSum[j] += fraction;
        ++secondCount[j];
      }
    }
  }
  std::vector<double> full(shifts, -2), firstHalf(shifts, -2), secondHalf(shifts, -2);
  std::vector<std::int64_t> valid(shifts, 0);
  // A half needs only half as many frames: with 1,600 for the whole, 800 are enough for a half to
  // name its own best offset.
  const std::int64_t halfMin = std::max<std::int64_t>(r.minFrames / 2, 1);
  for (std::int64_t j = 0; j < shifts; ++j) {
    const std::int64_t both = firstCount[j] + secondCount[j];
    if (both >= r.minFrames) {
      full[j] = total[j] / static_cast<double>(both);
      valid[j] = both;
    }
    if (firstCount[j] >= halfMin) firstHalf[j] = firstSum[j] / firstCount[j];
    if (secondCount[j] >= halfMin) secondHalf[j] = secondSum[j] / secondCount[j];
  }
  const std::int64_t best = rpmBestShiftIndex(full);
  if (best < 0) return std::nullopt;
  auto offsetForIndex = [&](double index) { return rpmRoundHalfAway(static_cast<double>(h) - (static_cast<double>(s0) + index) * r.hopMs); };

  std::optional<double> other;
  // The margin is the lead over the best score more than 80 shifts (2 s) away, because shifts next
  // to the peak score high as part of the same peak. If nothing that far away was scored, the
  // margin is 1.
  for (std::int64_t j = 0; j < shifts; ++j) {
    if (std::llabs(j - best) > kRpmMarginExclusionShifts && full[j] > -2 && (!other || full[j] > *other)) other = full[j];
  }
  RpmMatchOutcome out;
  out.margin = other ? full[best] - *other : 1;
  auto copy = full;
  for (int p = 0; p < 3; ++p) {
    const std::int64_t peak = rpmBestShiftIndex(copy);
    if (peak < 0) break;
    out.topPeaks.push_back({full[peak], offsetForIndex(static_cast<double>(peak))});
    // Blanking the peak and its surroundings in the copy makes the next round find a separate
    // peak. These peaks only inform the log; the result is taken from `full`.
    std::fill(copy.begin() + std::max<std::int64_t>(peak - kRpmMarginExclusionShifts, 0),
              copy.begin() + std::min(peak + kRpmMarginExclusionShifts + 1, shifts), -2.0);
  }
  if (const auto b = rpmBestShiftIndex(firstHalf); b >= 0) out.firstHalfOffsetMs = offsetForIndex(static_cast<double>(b));
  if (const auto b = rpmBestShiftIndex(secondHalf); b >= 0) out.secondHalfOffsetMs = offsetForIndex(static_cast<double>(b));
  // Turns the diagnostic offset back into a shift index to read its score; it has no influence on
  // the match.
  if (r.diagnosticOffsetMs) {
    const std::int64_t v = rpmRoundHalfAway(static_cast<double>(h - *r.diagnosticOffsetMs) / static_cast<double>(r.hopMs)) - s0;
    if (v >= 0 && v < shifts && full[v] > -1) out.diagnosticCorrelation = full[v];
  }
  double position = static_cast<double>(best);
  // Refines the peak to a fraction of a hop from its neighbours' scores. At the edge of the
  // search, or beside an unscored shift, -2 would distort the parabola, so the whole index is
  // kept.
  if (best > 0 && best < shifts - 1 && full[best - 1] > -2 && full[best + 1] > -2) {
    position += parabolicPeakOffset(full[best - 1], full[best], full[best + 1]);
  }
  out.offsetMs = offsetForIndex(position);
  out.correlation = full[best];
  out.validBins = valid[best];
  out.audibleFrames = audible;
  out.frames = frames;
  return out;
}

// Takes one frame per coarse bin instead of overlapping ones, which is enough to rank offsets.
// Each frame starts at its bin's time and is not centred on it, so its centre lies 64 ms later at
// 8 kHz; scanWholeClip adds that half frame to offsetBaseMs.
CoarseSpectrum coarseBandSpectrum(const CoarseSpectrumRequest& r) {
  const RpmBandSetup setup = rpmBandSetup(r.sampleRate);
  CoarseSpectrum out;
  out.lowBin = setup.lo;
  out.binWidthHz = setup.binHz;
  if (!setup.usable() || r.binCount <= 0) return out;
  out.bandCount = setup.bands;
  out.bandPowers.assign(static_cast<std::size_t>(r.binCount * setup.bands), 0.0f);
  out.energies.assign(static_cast<std::size_t>(r.binCount), 0.0);
  std::vector<double> re(kRpmFrame), im(kRpmFrame), raw(static_cast<std::size_t>(setup.bands));
  const auto count = static_cast<std::int64_t>(r.samples.size());
  for (std::int64_t i = 0; i < r.binCount; ++i) {
    const std::int64_t start = rpmRoundHalfAway(static_cast<double>(r.sampleRate) *
                                             static_cast<double>(r.firstBinTimeMs + r.binMs * i - r.audioStartMs) / 1000.0);
    // A frame that does not lie wholly inside the samples keeps energy 0, and the ranking treats
    // it as silence.
    if (start < 0 || start + static_cast<std::int64_t>(kRpmFrame) > count) continue;
    out.energies[i] = rpmBandRow(r.samples.data() + start, setup, re, im, raw, out.bandPowers.data() + i * setup.bands);
  }
  return out;
}

// Scores each offset with enough overlap on the coarse grid and returns a few separate candidates,
// ordered by how far they stand out from their surroundings. windowStepBins and binsPerChunk must
// be above 0.
WholeClipRanking rankWholeClipOffsets(const WholeClipRankRequest& r) {
  const auto lc = static_cast<std::int64_t>(r.energies.size());
  const auto lr = static_cast<std::int64_t>(r.rpmTrace.size());
  const auto table = harmonicBinTable(r.rpmTrace, r.bandCount, r.lowBin, r.binWidthHz);
  // Prefix sums of the rpm change from bin to bin, so that the activity of a window is one
  // subtraction. Steps into or out of a bin without rpm are not counted, or gaps would look like
  // sharp revving.
  std::vector<double> activity(static_cast<std::size_t>(lr + 1), 0);
  for (std::int64_t i = 0; i < lr; ++i) {
    const bool both = i > 0 && r.rpmTrace[i] > 0 && r.rpmTrace[i - 1] > 0;
    activity[i + 1] = activity[i] + (both ? std::abs(r.rpmTrace[i] - r.rpmTrace[i - 1]) : 0.0);
  }
  const std::int64_t m = std::max<std::int64_t>(r.minOverlapBins, 1);
  // d is the clip bin minus the trace bin. It starts where the trace's last m bins meet the start
  // of the clip and ends where only m clip bins are left: 6,001 clip bins, 12,001 trace bins and
  // an m of 400 give d from -11,601 to 5,601, or 17,203 offsets.
  const std::int64_t d0 = m - lr;
  const std::int64_t n = lc - m - d0 + 1;
  WholeClipRanking ranking;
  if (n < 1) return ranking;
  std::vector<double> scores(static_cast<std::size_t>(n), -2);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t d = d0 + i;
    std::int64_t a = std::max<std::int64_t>(-d, 0), b = std::min(lr, lc - d);
    if (b - a < m) continue;
    // A long overlap is scored only in its liveliest window, which bounds the work per offset and
    // favours the stretch that tells offsets apart best.
    if (b - a > r.windowBins) {
      std::int64_t bestW = a;
      double best = -1;
      for (std::int64_t w = a; w + r.windowBins <= b; w += r.windowStepBins) {
        const double value = activity[w + r.windowBins] - activity[w];
        if (value > best) {
          best = value;
          bestW = w;
        }
      }
      a = bestW;
      b = bestW + r.windowBins;
    }
    double sum = 0;
    std::int64_t counted = 0;
    for (std::int64_t j = a; j < b; ++j) {
      const std::int64_t bin = d + j;
      if (!(r.rpmTrace[j] > 0) || !(r.energies[bin] > 0)) continue;
      const auto chunk = static_cast<std::size_t>(bin / r.binsPerChunk);
      const std::int64_t row = bin % r.binsPerChunk;
      // A chunk that was not decoded has no spectrum, and the last chunk may have fewer rows than
      // binsPerChunk; such bins are skipped, not scored as 0.
      if (chunk >= r.chunkSpectra.size() || !r.chunkSpectra[chunk]) continue;
      const auto& powers = *r.chunkSpectra[chunk];
      if ((row + 1) * r.bandCount > static_cast<std::int64_t>(powers.size())) continue;
      sum += rpmHarmonicFraction(powers.data() + row * r.bandCount, table.data() + j * kRpmSlots, r.energies[bin]);
      ++counted;
    }
    // The overlap alone is not enough: at least m bins must have had both sound and rpm, or the
    // offset stays unscored at -2.
    if (counted >= m) {
      scores[i] = sum / static_cast<double>(counted);
      ++ranking.scoredOffsets;
    }
  }
  // Prefix sums of the scores and of their number give the mean around any offset in constant
  // time, with unscored offsets left out.
  std::vector<double> prefix(static_cast<std::size_t>(n + 1), 0);
  std::vector<std::int64_t> counts(static_cast<std::size_t>(n + 1), 0);
  for (std::int64_t i = 0; i < n; ++i) {
    const bool scored = scores[i] > -1;
    prefix[i + 1] = prefix[i] + (scored ? scores[i] : 0);
    counts[i + 1] = counts[i] + (scored ? 1 : 0);
  }
  std::vector<std::pair<std::int64_t, double>> candidates;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!(scores[i] > -1)) continue;
    const std::int64_t from = std::max<std::int64_t>(i - r.prominenceRadiusBins, 0);
    const std::int64_t to = std::min(i + r.prominenceRadiusBins, n - 1) + 1;
    // Prominence is the score minus the mean of the scored offsets within the radius, itself
    // included: 0.40 beside 0.10 and 0.10 has a mean of 0.20 and a prominence of 0.20. A broad
    // plateau of high scores thus ranks below a sharp peak. The count is at least 1, since offset
    // i is scored.
    candidates.emplace_back(i, scores[i] - (prefix[to] - prefix[from]) / static_cast<double>(counts[to] - counts[from]));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  std::vector<std::int64_t> taken;
  for (const auto& [i, prominence] : candidates) {
    if (static_cast<int>(taken.size()) >= r.maxCandidates) break;
    // Skips offsets too close to one already taken, which would only lead to verifying the same
    // place again.
    if (std::any_of(taken.begin(), taken.end(), [&](auto t) { return std::llabs(t - i) <= r.minSeparationBins; })) continue;
    taken.push_back(i);
    ranking.candidates.push_back({r.offsetBaseMs + (d0 + i) * r.binMs, prominence, scores[i]});
  }
  if (r.diagnosticOffsetMs) {
    const std::int64_t u = rpmRoundHalfAway(static_cast<double>(*r.diagnosticOffsetMs - r.offsetBaseMs) / static_cast<double>(r.binMs)) - d0;
    if (u >= 0 && u < n && scores[u] > -1) ranking.diagnosticScore = scores[u];
  }
  return ranking;
}

// Tries the cheapest search first: ±20 s around the anchor, then ±60 s if the anchor is only
// approximate, then the whole clip if its length is known and the budget is not 0. A miss with an
// exact anchor is final. The helpers take input and context by reference, which holds because this
// coroutine owns both and awaits each helper.
QCoro::Task<RpmSyncResult> RpmSyncDetector::detect(AsyncContext context, DetectInput input) const {
  std::int64_t count = 0;
  RpmSpan span;
  for (const auto& s : input.obdSamples) {
    if (!s.rpm || *s.rpm < 1) continue;
    if (count == 0) span.firstMs = s.elapsedMs;
    span.lastMs = s.elapsedMs;
    ++count;
  }
  // Fewer than 50 readings of at least 1 rpm are too few to match. The span is taken from the
  // first and last such reading in list order, hence the need for time order.
  if (count < kRpmMinSamples) co_return RpmSyncResult{};
  const bool scanAllowed = input.clipDurationMs && (!input.wholeClipScanBudget || input.wholeClipScanBudget->count() != 0);
  if (input.clipStartAnchor) {
    // Clip time is session time plus offset, so a clip started 10 s into the session has an
    // expected offset of -10,000 ms.
    const std::int64_t expected = -(input.clipStartAnchor->microsecondsSince(input.sessionStartedAt) / 1000);
    const std::function<void()> noCallback;
    auto result = co_await detectAround(context, input, expected, DiagnosticLogLevel::Info, span, kRpmSearchRadiusMs, noCallback);
    if (!result.isNone() || !input.anchorIsApproximate) co_return result;
    rpmSyncLog().debug("RPM sync match retrying with the wide window (±60s): approximate anchor and no match in the normal window.");
    result = co_await detectAround(context, input, expected, DiagnosticLogLevel::Info, span, kRpmWideSearchRadiusMs, noCallback);
    if (!result.isNone() || !scanAllowed) co_return result;
  }
  co_return co_await scanWholeClip(context, input, input.clipStartAnchor.has_value(), span);
}

QCoro::Task<RpmSyncResult> RpmSyncDetector::detectAround(const AsyncContext& context, const DetectInput& input, std::int64_t expectedOffsetMs,
                                                         DiagnosticLogLevel level, RpmSpan span, std::int64_t radiusMs,
                                                         std::function<void()> onAudioUnavailable) const {
  // Clip limits are converted to session time by subtracting the offset: a 60,000 ms clip at
  // offset -10,000 covers 10,000 to 70,000 ms. If the clip length is unknown, the end of the
  // telemetry stands in for it.
  const std::int64_t clipEnd = input.clipDurationMs ? *input.clipDurationMs - expectedOffsetMs : span.lastMs;
  // Steps are logged one level below the search, so the whole-clip scan's verifications do not
  // crowd the log.
  const auto stepLevel = canonicalLogLevel(level == DiagnosticLogLevel::Info ? DiagnosticLogLevel::Debug : DiagnosticLogLevel::Trace);
  const std::int64_t to = std::min(span.lastMs, clipEnd);
  const std::int64_t from = std::max(span.firstMs, -expectedOffsetMs);
  if (to - from < kRpmMinOverlapMs) {
    rpmSyncLog().event(stepLevel, "RPM sync match skipped: clip/telemetry overlap too short", {{"overlapMs", to - from}});
    co_return RpmSyncResult{};
  }
  const auto window = selectRpmActiveWindow(input.obdSamples, to, from, std::min(to - from, kRpmMaxAnalysisWindowMs));
  rpmSyncLog().event(stepLevel, "RPM sync analysis window selected",
              {{"fromMs", window.fromMs},
               {"toMs", window.toMs},
               {"overlapStartMs", from},
               {"overlapEndMs", to},
               {"activity", fixedDecimalText(window.activity, 0)}});
  co_return co_await attempt(context, input, expectedOffsetMs, level, std::move(onAudioUnavailable), window.fromMs, window.toMs, radiusMs);
}

QCoro::Task<RpmSyncResult> RpmSyncDetector::attempt(const AsyncContext& context, const DetectInput& input, std::int64_t expected, DiagnosticLogLevel level,
                                                    std::function<void()> onAudioUnavailable, std::int64_t windowFromMs,
                                                    std::int64_t windowToMs, std::int64_t radiusMs) const {
  // The audio reaches one radius beyond the analysis window on both sides, so the window's sound
  // is still included if the true offset lies at the edge of the search. It is then cut to the
  // clip's limits.
  std::int64_t audioEnd = expected + windowToMs + radiusMs;
  if (input.clipDurationMs) audioEnd = std::min(audioEnd, *input.clipDurationMs);
  const std::int64_t audioStart = std::max<std::int64_t>(windowFromMs + expected - radiusMs, 0);
  if (audioEnd - audioStart < kRpmMinOverlapMs) co_return RpmSyncResult{};
  const auto started = Clock::current().nowMicros();
  const auto window = co_await extractor_->extract(context, input.clipPath, audioStart, audioEnd - audioStart, kRpmAnalysisRate);
  const std::int64_t extractMs = (Clock::current().nowMicros() - started) / 1000;
  if (!window || window->samples.empty() || window->sampleRate <= 0) {
    rpmSyncLog().debug("RPM sync match unavailable: no decodable audio window", {{"clip", redactAbsolutePaths(input.clipPath)}});
    // Lets the whole-clip scan tell a candidate that could not be heard from one that was heard
    // and rejected.
    if (onAudioUnavailable) onAudioUnavailable();
    co_return RpmSyncResult{};
  }
  const std::int64_t lengthMs = static_cast<std::int64_t>(window->samples.size()) * 1000 / window->sampleRate;
  // The trace is widened by the radius too, so each shift has telemetry to compare with. It uses
  // the start time and sample rate the extractor returned, which may differ from those requested.
  const std::int64_t traceStart = window->startMs - expected - radiusMs;
  RpmMatchRequest request;
  // The trace is binned at kRpmHopMs while the matcher steps by the request's hopMs, which is not
  // set here; its default must be the same 25 ms.
  request.rpmTrace = binRpm(input.obdSamples, traceStart, kRpmHopMs, window->startMs + lengthMs + radiusMs - expected);
  request.samples = window->samples;
  request.sampleRate = window->sampleRate;
  request.audioStartMs = window->startMs;
  request.rpmTraceStartMs = traceStart;
  request.expectedOffsetMs = expected;
  request.radiusMs = radiusMs;
  request.minFrames = kRpmMinFrames;
  request.diagnosticOffsetMs = input.diagnosticOffsetMs;
  const auto outcome = co_await autoSyncWorkers().run(&matchRpmOffset, std::move(request));
  const std::int64_t matchMs = (Clock::current().nowMicros() - started) / 1000 - extractMs;
  if (!outcome) co_return RpmSyncResult{};
  // Both halves of the audio must point to the same offset within 300 ms, which exposes a match
  // carried by one chance stretch. A half with too few frames has no offset and does not object.
  auto near = [&](const std::optional<std::int64_t>& half) { return !half || std::llabs(*half - outcome->offsetMs) <= kRpmHalvesToleranceMs; };
  const bool halvesAgree = near(outcome->firstHalfOffsetMs) && near(outcome->secondHalfOffsetMs);
  RpmSyncConfidence confidence = RpmSyncConfidence::none;
  // Agreeing halves and a margin of 0.1 are required before the correlation counts: 0.18 with a
  // margin of 0.12 is medium, while 0.30 with a margin of 0.08 is none.
  if (halvesAgree && outcome->margin >= kRpmMinMargin) {
    if (outcome->correlation >= kRpmHighCorrelation) {
      confidence = RpmSyncConfidence::high;
    } else if (outcome->correlation >= kRpmMediumCorrelation) {
      confidence = RpmSyncConfidence::medium;
    }
  }
  // A rejected match keeps its offset and scores with confidence none, so callers must check
  // isNone() before using the offset.
  const RpmSyncResult result{confidence, outcome->offsetMs, outcome->correlation, outcome->margin, outcome->validBins};
  std::string peaks;
  for (const auto& p : outcome->topPeaks) {
    if (!peaks.empty()) peaks += " ";
    peaks += std::to_string(p.offsetMs) + "ms@score=" + fixedDecimalText(p.correlation, 3);
  }
  LogFields fields{{"offsetMs", result.offsetMs},
                   {"correlation", fixedDecimalText(result.correlation, 3)},
                   {"margin", fixedDecimalText(result.margin, 3)},
                   {"validBins", result.validBins},
                   {"confidence", rpmSyncConfidenceName(confidence)},
                   {"halvesAgree", halvesAgree},
                   {"firstHalfOffsetMs", outcome->firstHalfOffsetMs ? LogValue(*outcome->firstHalfOffsetMs) : LogValue()},
                   {"secondHalfOffsetMs", outcome->secondHalfOffsetMs ? LogValue(*outcome->secondHalfOffsetMs) : LogValue()},
                   {"audioCoverage", fixedDecimalText(static_cast<double>(outcome->audibleFrames) / static_cast<double>(outcome->frames), 2)},
                   {"topPeaks", peaks}};
  if (input.diagnosticOffsetMs) fields.set("diagnosticOffsetMs", *input.diagnosticOffsetMs);
  if (outcome->diagnosticCorrelation) fields.set("diagnosticCorrelation", fixedDecimalText(*outcome->diagnosticCorrelation, 3));
  fields.set("extractMs", extractMs);
  fields.set("matchMs", matchMs);
  rpmSyncLog().event(canonicalLogLevel(level), confidence != RpmSyncConfidence::none ? "RPM sync match found" : "RPM sync match rejected",
              fields);
  co_return result;
}

// Works in three stages: a coarse spectrum of the whole clip chunk by chunk, a ranking of all
// offsets, and a fine match around each candidate. A result is given only if the verified
// candidates agree on one offset.
QCoro::Task<RpmSyncResult> RpmSyncDetector::scanWholeClip(const AsyncContext& context, const DetectInput& input, bool hasAnchor, RpmSpan span) const {
  const std::string clip = rpmClipName(input.clipPath);
  if (!input.clipDurationMs || *input.clipDurationMs < kRpmMinOverlapMs) {
    rpmSyncLog().debug("RPM whole-clip scan skipped: clip length unknown or too short",
                {{"clip", clip}, {"clipDurationMs", input.clipDurationMs ? LogValue(*input.clipDurationMs) : LogValue()}});
    co_return RpmSyncResult{};
  }
  if (input.wholeClipScanBudget && input.wholeClipScanBudget->count() == 0) {
    rpmSyncLog().debug("RPM whole-clip scan skipped: no scan budget", {{"clip", clip}});
    co_return RpmSyncResult{};
  }
  const std::int64_t duration = *input.clipDurationMs;
  if (duration > kMaxSizedDurationMs) co_return RpmSyncResult{};
  const auto started = Clock::current().nowMicros();
  auto elapsedMs = [&] { return (Clock::current().nowMicros() - started) / 1000; };
  const LogValue budgetMs = input.wholeClipScanBudget ? LogValue(static_cast<std::int64_t>(input.wholeClipScanBudget->count())) : LogValue();
  const std::int64_t bins = duration / kRpmCoarseBinMs + 1;
  const std::int64_t chunks = (duration + kRpmWholeClipChunkMs - 1) / kRpmWholeClipChunkMs;
  rpmSyncLog().debug("RPM sync scanning the whole clip", {{"clip", clip},
                                                   {"clipDurationMs", duration},
                                                   {"hasAnchor", hasAnchor},
                                                   {"chunks", chunks},
                                                   {"scanBudgetMs", budgetMs}});
  // Running out of budget discards the whole scan, including candidates already verified, because
  // the remaining ones could have made the result ambiguous. It is checked between steps, so a
  // step under way is finished first.
  auto overBudget = [&](const char* stage) {
    if (!input.wholeClipScanBudget || elapsedMs() < input.wholeClipScanBudget->count()) return false;
    rpmSyncLog().debug("RPM whole-clip scan discarded: the scan budget ran out",
                {{"clip", clip}, {"stage", stage}, {"elapsedMs", elapsedMs()}, {"scanBudgetMs", budgetMs}});
    return true;
  };
  const std::int64_t binsPerChunk = kRpmWholeClipChunkMs / kRpmCoarseBinMs;
  WholeClipRankRequest request;
  request.chunkSpectra.resize(static_cast<std::size_t>(chunks));
  request.energies.assign(static_cast<std::size_t>(bins), 0.0);
  request.binsPerChunk = binsPerChunk;
  std::optional<std::int64_t> rate;
  std::int64_t missed = 0, extractMs = 0;
  bool decodedAny = false;
  for (std::int64_t ci = 0; ci * kRpmWholeClipChunkMs < duration; ++ci) {
    const std::int64_t t = ci * kRpmWholeClipChunkMs;
    if (overBudget("spectrum")) co_return RpmSyncResult{};
    const std::int64_t chunkEnd = std::min(t + kRpmWholeClipChunkMs, duration);
    auto usable = [&](const std::optional<session_audio::VideoAudioWindow>& w) {
      // All chunks must share the first one's sample rate, because the ranking uses a single
      // lowBin and binWidthHz for all of them.
      return w && !w->samples.empty() && w->sampleRate > 0 && (!rate || w->sampleRate == *rate);
    };
    const auto extractStarted = Clock::current().nowMicros();
    // Reads a little past the chunk, since a frame starting near its end needs 128 ms at 8 kHz:
    // the one at 119,900 ms runs to 120,028 ms. Without this the last bin of each full chunk would
    // count as silent.
    auto window = co_await extractor_->extract(context, input.clipPath, t, std::min(chunkEnd + 229, duration) - t, kRpmAnalysisRate);
    if (!usable(window)) {
      rpmSyncLog().trace("RPM whole-clip scan retrying a chunk that did not decode", {{"clip", clip}, {"startMs", t}});
      window = co_await extractor_->extract(context, input.clipPath, t, std::min(chunkEnd + 229, duration) - t, kRpmAnalysisRate);
    }
    extractMs += (Clock::current().nowMicros() - extractStarted) / 1000;
    if (!usable(window)) {
      // If the first two chunks both fail, even after their retries, the clip is taken as having
      // no usable audio. Once a chunk has been decoded, later failures are only counted.
      if (!decodedAny && missed > 0) {
        rpmSyncLog().debug("RPM whole-clip scan unavailable: no decodable audio", {{"clip", clip}});
        co_return RpmSyncResult{};
      }
      ++missed;
      continue;
    }
    decodedAny = true;
    if (!rate) rate = window->sampleRate;
    const std::int64_t firstBin = (t + kRpmCoarseBinMs - 1) / kRpmCoarseBinMs;
    const std::int64_t endBin = std::min((chunkEnd + kRpmCoarseBinMs - 1) / kRpmCoarseBinMs, bins);
    if (firstBin >= endBin) continue;
    CoarseSpectrumRequest spectrumRequest{std::move(window->samples), window->sampleRate, window->startMs,
                                          kRpmCoarseBinMs * firstBin, endBin - firstBin, kRpmCoarseBinMs};
    auto spectrum = co_await autoSyncWorkers().run(&coarseBandSpectrum, std::move(spectrumRequest));
    if (spectrum.bandCount <= 0) {
      ++missed;
      continue;
    }
    std::copy(spectrum.energies.begin(), spectrum.energies.end(), request.energies.begin() + firstBin);
    request.chunkSpectra[static_cast<std::size_t>(ci)] = std::move(spectrum.bandPowers);
    request.bandCount = spectrum.bandCount;
    request.lowBin = spectrum.lowBin;
    request.binWidthHz = spectrum.binWidthHz;
  }
  const bool anySpectra = std::any_of(request.chunkSpectra.begin(), request.chunkSpectra.end(), [](const auto& c) { return c.has_value(); });
  // Must come before offsetBaseMs is computed, because `rate` is set only once a chunk has been
  // decoded.
  if (!decodedAny || !anySpectra) {
    rpmSyncLog().debug("RPM whole-clip scan unavailable: no decodable audio", {{"clip", clip}, {"missedChunks", missed}});
    co_return RpmSyncResult{};
  }
  if (overBudget("ranking")) co_return RpmSyncResult{};
  const std::int64_t spectrumMs = elapsedMs();
  // The end of binRpm is exclusive, so one more bin is added to include the last reading: a span
  // of 0 to 1,000 ms gives 11 bins.
  request.rpmTrace = binRpm(input.obdSamples, span.firstMs, kRpmCoarseBinMs, span.lastMs + kRpmCoarseBinMs);
  request.binMs = kRpmCoarseBinMs;
  // Coarse frame b is centred 64 ms after b * 100 at 8 kHz, and trace bin 0 lies at span.firstMs;
  // this is therefore the offset at which clip bin 0 meets trace bin 0.
  request.offsetBaseMs = 512'000 / *rate - span.firstMs;
  request.maxCandidates = kRpmWholeClipCandidates;
  request.diagnosticOffsetMs = input.diagnosticOffsetMs;
  const auto ranking = co_await autoSyncWorkers().run(&rankWholeClipOffsets, std::move(request));
  const std::int64_t rankingMs = elapsedMs() - spectrumMs;

  std::vector<RpmSyncResult> kept;
  std::int64_t unverified = 0;
  for (const auto& candidate : ranking.candidates) {
    if (overBudget("verification")) co_return RpmSyncResult{};
    const std::function<void()> countUnverified = [&unverified] { ++unverified; };
    // A coarse offset is only a hint; the fine match around it makes its own decision and may
    // settle up to about 20 s away.
    const auto result = co_await detectAround(context, input, candidate.offsetMs, DiagnosticLogLevel::Debug, span, kRpmSearchRadiusMs,
                                              countUnverified);
    if (!result.isNone()) kept.push_back(result);
  }
  std::vector<std::int64_t> distinct;
  for (const auto& r : kept) {
    // Verified offsets within 300 ms count as the same answer: 12,000 and 12,200 leave one
    // distinct offset, while 12,000 and 45,000 leave two and make the scan ambiguous.
    if (std::all_of(distinct.begin(), distinct.end(), [&](auto o) { return std::llabs(o - r.offsetMs) > kRpmDistinctOffsetMs; })) {
      distinct.push_back(r.offsetMs);
    }
  }
  RpmSyncResult result;
  std::string outcome;
  if (distinct.size() == 1) {
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.correlation > b.correlation; });
    result = kept.front();
    // High confidence claims that no other place fits, which cannot be known if a chunk was missed
    // or a candidate had no audio; it is then lowered to medium.
    if ((missed == 0 && unverified == 0) || result.confidence != RpmSyncConfidence::high) {
      outcome = "found";
    } else {
      result.confidence = RpmSyncConfidence::medium;
      outcome = "found, but part of the clip was not heard";
    }
  } else {
    // With no distinct offset or several, `result` stays at its default, so a tie is never settled
    // by picking the stronger match.
    outcome = distinct.empty() ? "nothing held up" : "ambiguous";
  }
  std::string verified, candidates;
  for (const auto o : distinct) verified += (verified.empty() ? "" : " ") + std::to_string(o);
  for (const auto& c : ranking.candidates) {
    candidates += (candidates.empty() ? "" : " ") + std::to_string(c.offsetMs) + "ms@score=" + fixedDecimalText(c.score, 3) +
                  "/prominence=" + fixedDecimalText(c.prominence, 3);
  }
  LogFields fields{{"clip", clip},
                   {"offsetMs", result.isNone() ? LogValue() : LogValue(result.offsetMs)},
                   {"confidence", rpmSyncConfidenceName(result.confidence)},
                   {"verifiedOffsets", verified},
                   {"candidates", candidates},
                   {"scoredOffsets", ranking.scoredOffsets},
                   {"missedChunks", missed},
                   {"unverifiedCandidates", unverified},
                   {"spectrumMs", spectrumMs},
                   {"spectrumExtractMs", extractMs},
                   {"rankingMs", rankingMs},
                   {"elapsedMs", elapsedMs()}};
  if (input.diagnosticOffsetMs) fields.set("diagnosticOffsetMs", *input.diagnosticOffsetMs);
  if (ranking.diagnosticScore) fields.set("diagnosticScore", fixedDecimalText(*ranking.diagnosticScore, 3));
  rpmSyncLog().info("RPM whole-clip scan: " + outcome, fields);
  co_return result;
}

}  // namespace quorvane::video_sync
