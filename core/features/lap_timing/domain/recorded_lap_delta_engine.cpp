/*
 * Computes how far ahead or behind a lap runs against a reference lap, at a given session time.
 * The constructor prepares a table of the best lap so far, which `bestCompletedLapAt` searches and
 * `deltaReferenceAt` offers to the reference resolver along with the carried-over reference. Trace
 * methods compare two lap profiles, smooth the outcome and cache it; the delta methods then read
 * one value from that trace. Profiles sit in a cache shared by both kinds of trace. Lookups fill
 * these maps without a lock.
 */
#include "core/features/lap_timing/domain/recorded_lap_delta_engine.h"

#include <algorithm>

namespace quorvane::lap_timing {
namespace recorded_lap_delta_engine {
namespace {

// Out laps and laps the logger's clock left untimed have no trace: the time along them is not a lap's.
bool hasDeltaTrace(const SessionLapSummary& lap) {
  return lap.type != SessionLapType::out && lap.type != SessionLapType::clockFault;
}

}  // namespace
}  // namespace recorded_lap_delta_engine

// Builds two parallel lists: timed laps in order of completion, and at the same index the fastest
// lap up to that point. Durations of 92, 90 and 91 s give running bests of 92, 90 and 90 s. The
// strict comparison keeps the earlier lap on a tie.
RecordedLapDeltaEngine::RecordedLapDeltaEngine(std::optional<CarriedOverDeltaReference> carriedOver,
                                               samples::GpsSampleListPtr gpsRows,
                                               const std::vector<SessionLapSummary>& laps,
                                               DeltaReferenceSelection selection, SessionRecordingSummary session)
    : gpsRows_(std::move(gpsRows)),
      selection_(selection),
      carriedOver_(std::move(carriedOver)),
      session_(std::move(session)) {
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed) timedByCompletion_.push_back(lap);
  }
  // `bestCompletedLapAt` runs a binary search on `endedAtMs`, so this order must hold before the
  // running bests are built.
  std::stable_sort(timedByCompletion_.begin(), timedByCompletion_.end(),
                   [](const auto& a, const auto& b) { return a.endedAtMs < b.endedAtMs; });
  for (const auto& lap : timedByCompletion_) {
    if (runningBest_.empty() || lap.duration() < runningBest_.back().duration()) {
      runningBest_.push_back(lap);
    } else {
      runningBest_.push_back(runningBest_.back());
    }
  }
}

std::optional<SessionLapSummary> RecordedLapDeltaEngine::bestCompletedLapAt(std::int64_t sessionMs) const {
  // Finds the first lap that ends after `sessionMs`, so a lap ending exactly then counts as
  // completed. With ends at 100000 and 190000, a query at 190000 gives n = 2 and reads entry 1,
  // while 99999 gives n = 0 and no lap.
  const auto end = std::upper_bound(timedByCompletion_.begin(), timedByCompletion_.end(), sessionMs,
                                    [](std::int64_t t, const SessionLapSummary& lap) { return t < lap.endedAtMs; });
  const auto n = static_cast<std::size_t>(end - timedByCompletion_.begin());
  if (n == 0) return std::nullopt;
  return runningBest_[n - 1];
}

std::optional<ResolvedDeltaReference> RecordedLapDeltaEngine::deltaReferenceAt(std::int64_t sessionMs) {
  DeltaReferenceInputs inputs{selection_, bestCompletedLapAt(sessionMs), {}, carriedOver_, session_};
  if (inputs.bestLap) {
    const SessionLapSummary best = *inputs.bestLap;
    // Deferred so that the profile is built only if the resolver asks for it. The callback holds
    // its own copy of the lap but a plain pointer to the engine, so it must not outlive the
    // engine.
    inputs.loadBestLapProfile = [this, best] { return profileFor(best); };
  }
  return resolveDeltaReference(inputs);
}

std::optional<ResolvedDeltaReference> RecordedLapDeltaEngine::deltaReferenceBefore(const SessionLapSummary& lap) {
  // A lap that ends after it starts cannot be its own best here, while the previous lap qualifies
  // even if it ended at this very millisecond.
  return deltaReferenceAt(lap.startedAtMs);
}

std::string RecordedLapDeltaEngine::lapKey(const SessionLapSummary& lap) {
  // The start time separates laps that share a number: lap 3 starting at 181500 becomes
  // "3:181500".
  return std::to_string(lap.number) + ":" + std::to_string(lap.startedAtMs);
}

std::string RecordedLapDeltaEngine::referenceKey(const ResolvedDeltaReference& reference) {
  // The selection kind is part of the key, so one lap chosen under two kinds gets separate cache
  // entries.
  return std::string(nameOf(reference.selection.kind())) + ":" + lapKey(reference.lap) + ":" +
         std::to_string(reference.lap.durationMs);
}

LapDeltaReferenceLap::Ptr RecordedLapDeltaEngine::profileFor(const SessionLapSummary& lap) {
  const std::string key = lapKey(lap);
  if (const auto found = profiles_.find(key); found != profiles_.end()) return found->second;
  auto profile = LapDeltaReferenceLap::fromGpsSamples(lap, gpsRows_);
  // The result is stored whatever it is, so a lap that yields a null profile is not built again.
  profiles_.emplace(key, profile);
  return profile;
}

LapDeltaTrace::Ptr RecordedLapDeltaEngine::displayTraceForLap(const SessionLapSummary& lap) {
  const std::string key = lapKey(lap);
  if (const auto found = traces_.find(key); found != traces_.end()) return found->second;
  LapDeltaTrace::Ptr trace;
  if (recorded_lap_delta_engine::hasDeltaTrace(lap)) {
    // The reference is resolved first, which spares building this lap's profile when there is
    // nothing to compare it with.
    if (const auto reference = deltaReferenceBefore(lap)) {
      const auto profile = profileFor(lap);
      if (profile && reference->profile) {
        if (const auto raw = LapDeltaTrace::fromProfiles(*profile, lap, *reference->profile)) trace = raw->toDisplaySmoothed();
      }
    }
  }
  // A null trace is cached as well, so a lap without a reference or profile is worked out once.
  traces_.emplace(key, trace);
  return trace;
}

std::optional<double> RecordedLapDeltaEngine::displayDeltaSecondsAt(const SessionLapSummary& lap, std::int64_t sessionMs) {
  const auto trace = displayTraceForLap(lap);
  if (!trace) return std::nullopt;
  return trace->displayDeltaAt(sessionMs);
}

LapDeltaTrace::Ptr RecordedLapDeltaEngine::displayTraceAgainst(const SessionLapSummary& lap,
                                                               const ResolvedDeltaReference& reference) {
  if (!recorded_lap_delta_engine::hasDeltaTrace(lap)) return nullptr;
  // One lap can be compared with several references, so the key joins both sides. These traces
  // stay apart from `traces_`, whose key names the lap alone because its reference follows from
  // the lap's start.
  const std::string key = lapKey(lap) + ">" + referenceKey(reference);
  if (const auto found = tracesAgainst_.find(key); found != tracesAgainst_.end()) return found->second;
  LapDeltaTrace::Ptr trace;
  const auto profile = profileFor(lap);
  if (profile && reference.profile) {
    if (const auto raw = LapDeltaTrace::fromProfiles(*profile, lap, *reference.profile)) trace = raw->toDisplaySmoothed();
  }
  tracesAgainst_.emplace(key, trace);
  return trace;
}

std::optional<double> RecordedLapDeltaEngine::displayDeltaSecondsAgainst(const SessionLapSummary& lap,
                                                                         const ResolvedDeltaReference& reference,
                                                                         std::int64_t sessionMs) {
  const auto trace = displayTraceAgainst(lap, reference);
  if (!trace) return std::nullopt;
  // An absent value can come from a missing trace above or from the trace itself having no delta
  // at this time.
  return trace->displayDeltaAt(sessionMs);
}

}  // namespace quorvane::lap_timing
