/*
 * Finds the corners where the fastest lap of a session loses time to another lap, and in which
 * phase. The analysis first checks that enough laps can be measured, or reports what limits them,
 * then uses the stored corner model or learns one from the laps driven at pace. Corners get
 * windows along the lap, and the fastest lap's time through a window is set against the quickest
 * usable lap there. The losses that are large enough are ranked by the time to be gained, with
 * speed, braking and straight differences attached.
 */
#include "core/features/corners/domain/session_corner_analysis.h"

#include <algorithm>
#include <utility>

namespace quorvane::corners {

namespace session_corner_analysis {
namespace {

constexpr std::int64_t kMinimumSamples = 50;
constexpr double kMinimumAccurateShare = 0.8;
constexpr double kMaximumStepMetres = 30;
constexpr std::chrono::milliseconds kSparseFixInterval{100};
constexpr double kPhaseEdgeKph = 2;

TrackCornerModelBuilder profileModelBuilder(VehicleType vehicleType) {
  const auto& profile = CoachingTuningProfile::forVehicle(vehicleType);
  return {profile.detector, profile.modelMatchToleranceMetres};
}

// Both fields stay empty when no rejected lap fits either reason; the interval comes only with
// sparseGps.
struct RejectedTraceLimit {
  std::optional<SessionCornerAnalysisLimit> limit;
  std::optional<std::chrono::microseconds> typicalFixInterval;
};

// Why the laps that cannot be measured were rejected: spaced-out fixes or poor accuracy.
RejectedTraceLimit limitFromRejectedTraces(const std::vector<CoachingLapTrace>& traces) {
  std::vector<std::chrono::microseconds> sparseIntervals;
  int inaccurate = 0;
  for (const auto& trace : traces) {
    const auto& q = trace.quality;
    if (q.isUsableForMetrics()) continue;
    // A lap counts as sparse only if its accuracy is good, so wide steps are put down to spacing
    // and not to scattered fixes. Laps with fewer than 50 samples count for neither reason.
    if (q.sampleCount >= kMinimumSamples && q.accurateSampleShare >= kMinimumAccurateShare &&
        q.largestStepMetres > kMaximumStepMetres && q.medianFixInterval && *q.medianFixInterval > kSparseFixInterval) {
      sparseIntervals.emplace_back(*q.medianFixInterval);
    } else if (q.sampleCount >= kMinimumSamples && q.accurateSampleShare < kMinimumAccurateShare) {
      ++inaccurate;
    }
  }
  if (!sparseIntervals.empty() && inaccurate <= static_cast<int>(sparseIntervals.size())) {
    std::sort(sparseIntervals.begin(), sparseIntervals.end());
    // Takes the upper middle value for an even count: of 200, 250, 500 and 1000 ms it is 500 ms.
    return {SessionCornerAnalysisLimit::sparseGps, sparseIntervals[sparseIntervals.size() / 2]};
  }
  if (inaccurate > 0) return {SessionCornerAnalysisLimit::inaccurateGps, std::nullopt};
  return {};
}

struct StraightComparison {
  // Fastest lap minus reference, so positive means the fastest lap was slower here.
  std::int64_t deltaMs = 0;
  double lengthMetres = 0;
};

}  // namespace
}  // namespace session_corner_analysis

SessionCornerAnalysis SessionCornerAnalysis::withNames(std::map<int, std::string> names) const {
  auto named = *this;
  named.cornerNames = std::move(names);
  return named;
}

std::map<int, CornerAnalysisWindow> cornerAnalysisWindows(const std::vector<ModelCorner>& corners) {
  using Analyzer = SessionCornerAnalyzer;
  std::vector<const ModelCorner*> ordered;
  for (const auto& corner : corners) ordered.push_back(&corner);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ModelCorner* a, const ModelCorner* b) { return a->apexDistance < b->apexDistance; });
  std::map<int, CornerAnalysisWindow> windows;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const auto& corner = *ordered[i];
    double start = std::max(corner.entryDistance - Analyzer::windowLeadInMetres, 0.0);
    if (i > 0) {
      // Together with the limit on the end below, this keeps neighbouring windows from
      // overlapping, so no stretch is charged to both. Were the lead-out 20 m, an exit at 480
      // followed by an entry at 490 would end the first window at 490 and let the next start no
      // earlier.
      start = std::max(start, std::min(ordered[i - 1]->exitDistance + Analyzer::windowLeadOutMetres,
                                        corner.entryDistance));
    }
    double end = corner.exitDistance + Analyzer::windowLeadOutMetres;
    if (i + 1 < ordered.size()) end = std::min(end, ordered[i + 1]->entryDistance);
    // A corner that spans the finish line has its entry beyond its exit, which can leave nothing
    // between the bounds. Callers must therefore cope with an index that has no window.
    if (start < end) windows[corner.index] = {end, start};
  }
  return windows;
}

std::optional<std::chrono::microseconds> cornerWindowElapsed(const CoachingLapTrace& trace, double from, double to) {
  const auto atFrom = elapsedAtDistanceInTrace(trace.samples, from);
  const auto atTo = elapsedAtDistanceInTrace(trace.samples, to);
  if (!atFrom || !atTo || !(*atTo > *atFrom)) return std::nullopt;
  return *atTo - *atFrom;
}

SessionCornerAnalyzer::SessionCornerAnalyzer(VehicleType vehicleType)
    : modelBuilder_(session_corner_analysis::profileModelBuilder(vehicleType)) {}

std::optional<CornerLapMetrics> SessionCornerAnalyzer::cornerMetrics(const CoachingLapTrace& trace,
                                                                     const ModelCorner& corner, double start,
                                                                     double end) const {
  std::vector<CoachingTraceSample> inside;
  for (const auto& sample : trace.samples) {
    if (sample.distanceMetres >= start && sample.distanceMetres <= end) inside.push_back(sample);
  }
  if (inside.size() < 2) return std::nullopt;
  // The time handed over runs from the first to the last sample inside, so it can differ from what
  // cornerWindowElapsed gives for the same window.
  return extractor_.extract(corner, trace.lapNumber, inside, inside.back().elapsed - inside.front().elapsed);
}

SessionCornerAnalysis SessionCornerAnalyzer::analyze(bool hasGpsRows, const std::optional<TrackCornerModel>& storedModel,
                                                     const RecordedCoachingLapTraces& traces) {
  using namespace session_corner_analysis;
  SessionCornerAnalysis analysis;
  if (!hasGpsRows) return analysis;
  // Set before the lap checks, so a stored model is returned even when a limit ends the analysis.
  analysis.model = storedModel;
  if (traces.timedLapCount < 2) {
    analysis.limit = SessionCornerAnalysisLimit::tooFewLaps;
    return analysis;
  }
  std::vector<const CoachingLapTrace*> usable;
  for (const auto& trace : traces.traces) {
    if (trace.quality.isUsableForMetrics()) usable.push_back(&trace);
  }
  analysis.usableLapCount = static_cast<int>(usable.size());
  if (usable.size() < 2) {
    const auto rejected = limitFromRejectedTraces(traces.traces);
    analysis.limit = rejected.limit;
    analysis.typicalFixInterval = rejected.typicalFixInterval;
    return analysis;
  }
  if (!analysis.model) {
    // A pit or detour lap (more than twice the fastest) would drag the corners' typical speeds far below every
    // lap driven at pace: the model learns from the others.
    const auto fastest = std::min_element(usable.begin(), usable.end(), [](const auto* a, const auto* b) {
                           return a->lapDuration < b->lapDuration;
                         });
    std::vector<const CoachingLapTrace*> atPace;
    for (const auto* trace : usable) {
      // The fastest lap passes its own test, so the list is not empty. With a fastest lap of 90 s,
      // one of 180 s still counts and one of 181 s does not.
      if (trace->lapDuration <= 2 * (*fastest)->lapDuration) atPace.push_back(trace);
    }
    std::optional<TrackCornerModel> learned;
    for (const auto* trace : atPace) {
      if (trace->quality.isUsableForModel()) learned = modelBuilder_.update(*trace);
    }
    // Second attempt when updating lap by lap gave no corners: all laps at pace together, also
    // those not good enough for the model on their own. Without a consensus the earlier result
    // stays.
    if (!learned || learned->corners().empty()) {
      std::vector<CoachingLapTrace> laps;
      laps.reserve(atPace.size());
      for (const auto* trace : atPace) laps.push_back(*trace);
      if (auto consensus = modelBuilder_.consensusOf(laps)) {
        learned = std::move(consensus);
        analysis.modelFromConsensus = true;
      }
    }
    analysis.model = std::move(learned);
  }
  if (analysis.hasCornerData()) {
    std::int64_t measuredFrom = 0;
    analysis.opportunities = deriveOpportunities(*analysis.model, usable, measuredFrom);
    analysis.measuredFromLap = measuredFrom;
  } else {
    // Keeps the flag from being set for a model that offers no corner data.
    analysis.modelFromConsensus = false;
  }
  return analysis;
}

std::vector<SessionCornerOpportunity> SessionCornerAnalyzer::deriveOpportunities(
    const TrackCornerModel& model, const std::vector<const CoachingLapTrace*>& usable,
    std::int64_t& measuredFromLap) const {
  using namespace session_corner_analysis;
  using std::chrono::microseconds;
  // The list must not be empty, as the result of min_element is dereferenced at once; analyze
  // passes at least two laps.
  const CoachingLapTrace& fastest = **std::min_element(
      usable.begin(), usable.end(),
      [](const CoachingLapTrace* a, const CoachingLapTrace* b) { return a->lapDuration < b->lapDuration; });
  measuredFromLap = fastest.lapNumber;

  const auto windows = cornerAnalysisWindows(model.corners());
  std::vector<const ModelCorner*> ordered;
  for (const auto& corner : model.corners()) ordered.push_back(&corner);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ModelCorner* a, const ModelCorner* b) { return a->apexDistance < b->apexDistance; });

  const auto followingStraight = [&](const CoachingLapTrace& reference, const ModelCorner* next,
                                     double windowEnd) -> std::optional<StraightComparison> {
    const double lapLength = std::min(fastest.lapLengthMetres(), reference.lapLengthMetres());
    const ModelCorner& first = *ordered.front();
    double end = 0;
    if (next) {
      const auto window = windows.find(next->index);
      // The straight ends where the next window starts, or at the same lead-in when that corner
      // has no window.
      end = window != windows.end() ? window->second.start : next->entryDistance - windowLeadInMetres;
    } else if (first.wrapsStartFinish || first.entryDistance > first.exitDistance) {
      // This first corner begins before the finish line and so cuts the last straight short:
      // entered at 2950 on a 3000 m lap, it ends the straight at 2950 less the lead-in.
      end = std::min(lapLength, first.entryDistance - windowLeadInMetres);
    } else {
      // A first corner whose window reaches back across the line shortens the last straight.
      end = lapLength + std::min(0.0, first.entryDistance - windowLeadInMetres);
    }
    if (!(end - windowEnd >= minimumStraightMetres)) return std::nullopt;
    const auto fastTime = cornerWindowElapsed(fastest, windowEnd, end);
    const auto referenceTime = cornerWindowElapsed(reference, windowEnd, end);
    if (!fastTime || !referenceTime) return std::nullopt;
    return StraightComparison{(*fastTime - *referenceTime).count() / 1000, end - windowEnd};
  };

  std::vector<SessionCornerOpportunity> opportunities;
  for (std::size_t k = 0; k < ordered.size(); ++k) {
    const ModelCorner& corner = *ordered[k];
    const auto found = windows.find(corner.index);
    if (found == windows.end()) continue;
    const auto window = found->second;
    const auto fastestTime = cornerWindowElapsed(fastest, window.start, window.end);
    if (!fastestTime) continue;
    std::vector<std::optional<microseconds>> times;
    times.reserve(usable.size());
    const CoachingLapTrace* reference = nullptr;
    microseconds best{0};
    for (const auto* trace : usable) {
      times.push_back(cornerWindowElapsed(*trace, window.start, window.end));
      // The fastest lap is among these and has a time here, so a reference is found and the loss
      // below cannot be negative. On equal times the earlier lap in the list stays.
      if (times.back() && (!reference || *times.back() < best)) {
        best = *times.back();
        reference = trace;
      }
    }
    if (!reference) continue;
    const microseconds loss = *fastestTime - best;
    const double gain = static_cast<double>(loss.count()) / 1e6;
    if (gain < minimumGainSeconds) continue;
    // A lap counts as losing here from half the loss up. With a best of 5.0 s and the fastest lap
    // at 5.4 s the mark is 0.2 s: a lap of 5.25 s counts, one of 5.1 s does not, and the fastest
    // lap itself does.
    const microseconds half{loss.count() / 2};
    int lapsLostOn = 0;
    for (const auto& time : times) {
      if (time && *time - best >= half) ++lapsLostOn;
    }

    SessionCornerOpportunity opportunity;
    opportunity.cornerIndex = corner.index;
    opportunity.estimatedGainSeconds = gain;
    opportunity.referenceLapNumber = reference->lapNumber;
    opportunity.lapsLostOn = lapsLostOn;
    auto& delta = opportunity.delta;
    const auto fast = cornerMetrics(fastest, corner, window.start, window.end);
    const auto ref = cornerMetrics(*reference, corner, window.start, window.end);
    const auto both = [](const std::optional<double>& a, const std::optional<double>& b) { return a && b; };
    if (fast && ref) {
      // Speeds are reference minus fastest, so positive means the reference lap carried more. A
      // value missing on either lap leaves the delta unset instead of comparing with zero.
      if (both(fast->minSpeed, ref->minSpeed)) delta.minSpeedDeltaKph = *ref->minSpeed - *fast->minSpeed;
      if (both(fast->exitSpeed, ref->exitSpeed)) delta.exitSpeedDeltaKph = *ref->exitSpeed - *fast->exitSpeed;
      if (both(fast->brakeStart, ref->brakeStart)) delta.brakeStartDeltaMetres = *fast->brakeStart - *ref->brakeStart;
    }
    if (fast) delta.apexGear = fast->apexGear;
    if (ref) delta.referenceApexGear = ref->apexGear;
    const ModelCorner* next = k + 1 < ordered.size() ? ordered[k + 1] : nullptr;
    if (const auto straight = followingStraight(*reference, next, window.end)) {
      delta.followingStraightDeltaMs = straight->deltaMs;
      delta.followingStraightMetres = straight->lengthMetres;
    }
    // The first cause that fits wins: 3 km/h more minimum speed gives cornerSpeed even if the exit
    // differs by 8. Braking is what remains, also when the speeds are missing.
    if (delta.minSpeedDeltaKph && *delta.minSpeedDeltaKph > kPhaseEdgeKph) {
      opportunity.phase = SessionCornerPhase::cornerSpeed;
    } else if (delta.exitSpeedDeltaKph && *delta.exitSpeedDeltaKph > kPhaseEdgeKph) {
      opportunity.phase = SessionCornerPhase::exit;
    } else {
      opportunity.phase = SessionCornerPhase::braking;
    }
    opportunities.push_back(std::move(opportunity));
  }
  // Sorting before the cut keeps the largest gains; equal gains stay in lap order.
  std::stable_sort(opportunities.begin(), opportunities.end(), [](const auto& a, const auto& b) {
    return a.estimatedGainSeconds > b.estimatedGainSeconds;
  });
  if (opportunities.size() > maximumOpportunities) opportunities.resize(maximumOpportunities);
  return opportunities;
}

}  // namespace quorvane::corners
