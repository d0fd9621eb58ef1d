/*
 * Works out where a clip sits on the session timeline from slate hits alone, without a wall-clock
 * start. combineUnanchored chooses which hits to trust and passes them to alignUnanchoredHits,
 * which sorts the slates by time and runs a depth-first search over order-preserving hit-to-slate
 * pairings. Each pairing is tested by fitting a straight line from session time to clip position,
 * whose slope is the clock drift and whose value at session time zero is the offset. The pairing
 * with the most matches wins, then the smallest residual; a near tie gives no result rather than a
 * guess.
 */
#include "core/features/video_sync/data/slate_timeline_alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/features/video_sync/data/clip_audio_reuse.h"

namespace quorvane::video_sync {
namespace {

// Added to the drift allowance so that whole-millisecond positions do not fail a short span: 10 s
// at 250 ppm allows only 2.5 ms by itself, 4 ms with this.
constexpr double kDriftSlackMs = 1.5;
// Below this span of session time the slope is held at 1, since a few milliseconds of jitter would
// look like a large drift.
constexpr double kMinDriftSpanMs = 10'000;
// Fits whose largest residuals are this close count as equally good: 3.0 and 3.4 ms tie, 3.0 and
// 3.6 ms do not.
constexpr double kTieMs = 0.5;

struct SortedSlate {
  std::string kind;
  std::int64_t sessionTimeMs = 0;
};

// Depth-first walk over the matchings, keeping only the fits of the largest size.
class AlignmentSearch {
 public:
  AlignmentSearch(const std::vector<UnanchoredHit>& hits, std::vector<SortedSlate> slates,
                  const SlateTimelineLimits& limits)
      : hits_(hits), slates_(std::move(slates)), limits_(limits) {
    const auto [first, last] = std::minmax_element(slates_.begin(), slates_.end(), [](const auto& a, const auto& b) {
      return a.sessionTimeMs < b.sessionTimeMs;
    });
    // The span of all slates bounds that of any fit. One hour at 250 ppm and 50 ms residual gives
    // 100 + 1.5 + 900 = 1,001.5 ms.
    const double span = slates_.empty() ? 0.0 : static_cast<double>(last->sessionTimeMs - first->sessionTimeMs);
    // Two offsets of one accepted fit differ by at most twice the residual plus the drift over the fit's span.
    maxOffsetSpreadMs_ = 2.0 * static_cast<double>(limits_.maxResidualMs) + kDriftSlackMs +
                         limits_.maxClockDriftPpm * span / 1'000'000.0 + 1e-6;
  }

  // The reversed extremes make the first pair's offset both the low and the high bound.
  void run() { extend(0, 0, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()); }

  std::vector<UnanchoredAlignment> best;

 private:
  // Pairs a hit from firstHit on with a slate from firstSlate on, then recurses past both, so
  // neither is used twice and a later hit never gets an earlier slate. Hits are walked in the
  // order given, which must therefore be ascending in time.
  void extend(int firstHit, int firstSlate, std::int64_t lowOffset, std::int64_t highOffset) {
    for (int i = firstHit; i < static_cast<int>(hits_.size()); ++i) {
      const auto& hit = hits_[static_cast<size_t>(i)];
      for (int j = firstSlate; j < static_cast<int>(slates_.size()); ++j) {
        const auto& slate = slates_[static_cast<size_t>(j)];
        // A hit without a kind may stand for any slate.
        if (hit.slateKind && *hit.slateKind != slate.kind) continue;
        const std::int64_t offset = hit.positionMs - slate.sessionTimeMs;
        const auto low = std::min(lowOffset, offset);
        const auto high = std::max(highOffset, offset);
        // Adding pairs can only widen the spread, so the whole branch is dropped here.
        if (static_cast<double>(high - low) > maxOffsetSpreadMs_) continue;
        path_.push_back({i, j,
                         SlateSyncCandidate{.slateKind = slate.kind,
                                            .offsetMs = offset,
                                            .positionMs = hit.positionMs,
                                            .pslr = hit.pslr,
                                            .identified = hit.slateKind == slate.kind,
                                            .ambiguous = false}});
        // A rejected fit is still extended: two slates 12 s apart whose offsets differ by 10 ms
        // exceed the 4.5 ms drift allowance, yet a third an hour later can flatten the line enough
        // to pass.
        if (auto fit = fitUnanchoredAlignment(path_, limits_)) keep(std::move(*fit));
        extend(i + 1, j + 1, low, high);
        path_.pop_back();
      }
    }
  }

  // Fits of equal size accumulate, because the caller needs the rivals to detect a tie.
  void keep(UnanchoredAlignment fit) {
    if (!best.empty() && fit.hypotheses.size() < best.front().hypotheses.size()) return;
    if (!best.empty() && fit.hypotheses.size() > best.front().hypotheses.size()) best.clear();
    best.push_back(std::move(fit));
  }

  // Held by reference, like limits_, so both must outlive the search.
  const std::vector<UnanchoredHit>& hits_;
  std::vector<SortedSlate> slates_;
  const SlateTimelineLimits& limits_;
  double maxOffsetSpreadMs_ = 0;
  std::vector<UnanchoredHypothesis> path_;
};

}  // namespace

// Truncates toward zero and is negative for a slate emitted before the session start.
std::int64_t slateSessionTimeMs(const SessionAudioSlate& slate, const DateTime& sessionStart) {
  return slate.emittedAt.microsecondsSince(sessionStart) / 1000;
}

// Hits 0 and 2 matched to slates 1 and 3 give "0:1,2:3"; slate indices count in time order.
std::string UnanchoredAlignment::assignmentKey() const {
  std::string key;
  for (const auto& hypothesis : hypotheses) {
    if (!key.empty()) key += ',';
    key += std::to_string(hypothesis.hitIndex) + ':' + std::to_string(hypothesis.slateIndex);
  }
  return key;
}

// Least-squares line through (session time, clip position). Returns nothing for no pairs,
// coinciding session times, too much drift or too large a residual.
std::optional<UnanchoredAlignment> fitUnanchoredAlignment(const std::vector<UnanchoredHypothesis>& hypotheses,
                                                          const SlateTimelineLimits& limits) {
  if (hypotheses.empty()) return std::nullopt;
  const auto n = static_cast<double>(hypotheses.size());
  std::vector<double> xs;
  std::vector<double> ys;
  for (const auto& hypothesis : hypotheses) {
    xs.push_back(static_cast<double>(hypothesis.candidate.positionMs - hypothesis.candidate.offsetMs));
    ys.push_back(static_cast<double>(hypothesis.candidate.positionMs));
  }
  double slope = 1.0;
  double intercept = 0.0;
  if (hypotheses.size() == 1) {
    intercept = ys[0] - xs[0];
  } else {
    double meanX = 0;
    double meanY = 0;
    for (size_t k = 0; k < xs.size(); ++k) {
      meanX += xs[k];
      meanY += ys[k];
    }
    meanX /= n;
    meanY /= n;
    double sxx = 0;
    double sxy = 0;
    for (size_t k = 0; k < xs.size(); ++k) {
      sxx += (xs[k] - meanX) * (xs[k] - meanX);
      sxy += (ys[k] - meanY) * (xs[k] - meanX);
    }
    // Zero when all session times are equal, which leaves the slope undefined; the negated test
    // also catches NaN.
    if (!(sxx > 0)) return std::nullopt;
    const double span = *std::max_element(xs.begin(), xs.end()) - *std::min_element(xs.begin(), xs.end());
    if (span >= kMinDriftSpanMs) {
      slope = sxy / sxx;
      if (!std::isfinite(slope)) return std::nullopt;
      if (std::abs(slope - 1.0) * span > span * limits.maxClockDriftPpm / 1'000'000.0 + kDriftSlackMs) {
        return std::nullopt;
      }
      intercept = meanY - slope * meanX;
    } else {
      // With the slope fixed at 1 the best intercept is the mean offset: 1,000 and 1,030 give
      // 1,015 with a residual of 15 ms.
      for (size_t k = 0; k < xs.size(); ++k) intercept += ys[k] - xs[k];
      intercept /= n;
    }
  }
  double largest = 0;
  for (size_t k = 0; k < xs.size(); ++k) largest = std::max(largest, std::abs(ys[k] - (slope * xs[k] + intercept)));
  if (!std::isfinite(intercept) || largest > static_cast<double>(limits.maxResidualMs)) return std::nullopt;
  return UnanchoredAlignment{hypotheses, intercept, (slope - 1.0) * 1'000'000.0, largest};
}

UnanchoredAlignmentOutcome alignUnanchoredHits(std::string_view clipPath, const std::vector<UnanchoredHit>& hits,
                                               const DateTime& sessionStart,
                                               const std::vector<SessionAudioSlate>& slates,
                                               const SlateTimelineLimits& limits, const AppLogger& log) {
  // The number of pairings grows combinatorially with the hits, so the search is refused above
  // this limit.
  if (hits.size() > static_cast<size_t>(kMaxAlignmentHits)) {
    log.warning("Slate sync rejected unanchored alignment with too many hits",
                {{"clip", clipNameOf(clipPath)},
                 {"detectedHits", hits.size()},
                 {"maxAlignmentHits", kMaxAlignmentHits}});
    return {};
  }
  auto sorted = slates;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.emittedAt.isBefore(b.emittedAt); });
  std::vector<SortedSlate> timed;
  for (const auto& slate : sorted) timed.push_back({slate.kind, slateSessionTimeMs(slate, sessionStart)});

  AlignmentSearch search(hits, std::move(timed), limits);
  search.run();
  if (search.best.empty()) return {};

  const int bestAgreement = static_cast<int>(search.best.front().hypotheses.size());
  double bestResidual = std::numeric_limits<double>::infinity();
  for (const auto& fit : search.best) bestResidual = std::min(bestResidual, fit.maxResidualMs);
  std::vector<const UnanchoredAlignment*> tied;
  for (const auto& fit : search.best) {
    // A single pair always has residual 0, so one hit without a kind and two slates tie here.
    if (fit.maxResidualMs <= bestResidual + kTieMs) tied.push_back(&fit);
  }
  if (tied.size() != 1) {
    log.debug(
        "Slate sync found chirps without a wall-clock anchor but could not identify one unique timeline alignment",
        {{"clip", clipNameOf(clipPath)},
         {"detectedHits", hits.size()},
         {"bestAgreement", bestAgreement},
         {"tiedAlignments", tied.size()},
         {"bestResidualMs", bestResidual},
         {"maxClockDriftPpm", limits.maxClockDriftPpm}});
    // The agreement is reported without a result, so combineUnanchored can tell an ambiguous
    // alignment from none.
    return {bestAgreement, {}};
  }
  const auto& fit = *tied.front();
  const auto offset = static_cast<std::int64_t>(std::llround(fit.offsetMs));
  std::vector<SlateSyncCandidate> candidates;
  for (const auto& hypothesis : fit.hypotheses) candidates.push_back(hypothesis.candidate);
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.pslr > b.pslr; });
  const int n = static_cast<int>(fit.hypotheses.size());
  if (n >= 2) {
    log.debug("Slate sync fitted timestamp-less camera clock", {{"clip", clipNameOf(clipPath)},
                                                                {"clockDriftPpm", fit.clockDriftPpm},
                                                                {"maxResidualMs", fit.maxResidualMs},
                                                                {"sessionStartOffsetMs", offset}});
  }
  // One match gives medium confidence, two or more give high.
  return {bestAgreement,
          SlateSyncResult{n >= 2 ? SlateSyncConfidence::high : SlateSyncConfidence::medium, offset,
                          std::move(candidates), n}};
}

SlateSyncResult combineUnanchored(std::string_view clipPath, const std::vector<UnanchoredHit>& hits,
                                  const DateTime& sessionStart, const std::vector<SessionAudioSlate>& slates,
                                  const SlateTimelineLimits& limits, const AppLogger& log) {
  if (hits.empty() || slates.empty()) return {};
  std::vector<UnanchoredHit> identified;
  std::copy_if(hits.begin(), hits.end(), std::back_inserter(identified),
               [](const auto& hit) { return hit.slateKind.has_value(); });
  // Mixed hits are aligned twice, since hits without a kind can create rival pairings that hide a
  // unique one among the identified hits.
  if (identified.size() >= 2 && identified.size() < hits.size()) {
    const auto coded = alignUnanchoredHits(clipPath, identified, sessionStart, slates, limits, log);
    std::optional<UnanchoredAlignmentOutcome> all;
    if (hits.size() <= static_cast<size_t>(kMaxAlignmentHits)) {
      all = alignUnanchoredHits(clipPath, hits, sessionStart, slates, limits, log);
    }
    // A larger agreement over all hits overrides the identified ones even when it is ambiguous, in
    // which case nothing is found.
    if (all && all->bestAgreement > coded.result.agreementCount) return all->result;
    if (coded.result.agreementCount >= 2) {
      log.debug("Slate sync aligned the coded hits apart from uncoded transients",
                {{"clip", clipNameOf(clipPath)},
                 {"detectedHits", hits.size()},
                 {"identifiedHits", identified.size()},
                 {"agreement", coded.result.agreementCount}});
      return coded.result;
    }
    if (all) return all->result;
  }
  // Also reached when there are too many hits and the identified ones did not settle it; this call
  // then logs the warning and finds nothing.
  return alignUnanchoredHits(clipPath, hits, sessionStart, slates, limits, log).result;
}

}  // namespace quorvane::video_sync
