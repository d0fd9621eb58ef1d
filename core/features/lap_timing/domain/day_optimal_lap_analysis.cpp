/*
 * Works out the lap a day could have held by taking its fastest sections across sessions. A run
 * collects the usable lap traces, lets the quickest lap fix where sections are cut, times each
 * usable lap against those cuts and assembles sections, gains and sources. Each call of step does
 * one piece of this, and the result can be read only once step has returned false.
 * stepDayOptimalSlice groups steps under a time budget, while the cache and the sessions
 * fingerprint let a finished day be reused until its sessions change.
 */
#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"

#include <algorithm>

#include "core/features/corners/domain/coaching_lap_trace_builder.h"
#include "core/features/lap_timing/domain/lap_outliers.h"
#include "core/features/lap_timing/domain/sector_split_timing.h"
#include "core/platform/database/state_error.h"

namespace quorvane::lap_timing {

namespace day_optimal_lap_analysis {

struct TaggedTrace {
  std::size_t session = 0;  // index into the run's sessions
  corners::CoachingLapTrace trace;
};

// Section k lies between boundaries k and k + 1; an unset entry means there is no time for it.
struct LapTiming {
  std::vector<OptionalDuration> boundaries;
  std::vector<OptionalDuration> sectionTimes;
};

// Points into session.laps, so it holds only while that vector is unchanged. The first lap with
// the number wins; null means there is none.
const SessionLapSummary* summaryOf(const DayOptimalSessionInput& session, std::int64_t lapNumber) {
  const auto at = std::find_if(session.laps.begin(), session.laps.end(),
                               [&](const SessionLapSummary& lap) { return lap.number == lapNumber; });
  return at == session.laps.end() ? nullptr : &*at;
}

// Gives where section k of a lap lies in the session, in milliseconds. For a lap started at 60000
// with boundaries of 20000400 and 41500900 microseconds around the section, the window runs from
// 80000 to 101500.
std::optional<DayOptimalSectionSourceWindow> sectionSourceWindow(const DayOptimalSessionInput& session,
                                                                 std::int64_t lapNumber,
                                                                 const std::vector<OptionalDuration>& boundaries,
                                                                 std::size_t sectionCount, std::size_t k) {
  const SessionLapSummary* lap = summaryOf(session, lapNumber);
  if (!lap || boundaries.size() <= k + 1) return std::nullopt;
  // The first section starts at zero and the last ends at the recorded lap span, whatever the
  // outer boundaries hold.
  const OptionalDuration start = k == 0 ? OptionalDuration(std::chrono::microseconds{0}) : boundaries[k];
  const OptionalDuration end = k + 1 == sectionCount ? OptionalDuration(recordedLapTimingSpan(*lap)) : boundaries[k + 1];
  if (!start || !end) return std::nullopt;
  const std::int64_t startMs = start->count() / 1000;
  const std::int64_t endMs = end->count() / 1000;
  // A section that shrinks to nothing once cut to whole milliseconds has no window.
  if (!(startMs < endMs)) return std::nullopt;
  return DayOptimalSectionSourceWindow{session.sessionKey, lapNumber, lap->startedAtMs + startMs,
                                       lap->startedAtMs + endMs};
}

corners::RecordedCoachingLapTraces tracesWithBuilder(const DayOptimalSessionInput& session) {
  static const corners::RecordedCoachingLapTraceBuilder builder;
  return builder.build(session.coastProfile, session.gpsSamples, session.laps, session.obdSamples,
                       {.vehicleType = session.vehicleType});
}

}  // namespace day_optimal_lap_analysis

struct DayOptimalLapAnalysisRun::State {
  enum class Phase { sessions, decision, timing, assembly, done };

  DayOptimalTraceSource traceSource;
  std::string fingerprint;
  std::vector<TrackSectorSplitLine> splitLines;
  std::vector<DayOptimalSessionInput> sessions;

  Phase phase = Phase::sessions;
  // Tells a day without GPS from one with too few usable laps when decide gives up.
  bool anyGps = false;
  std::size_t nextSession = 0;
  std::vector<day_optimal_lap_analysis::TaggedTrace> usable;
  // Set by the decision.
  std::size_t best = 0;
  // Kept from decide so timeLap need not derive them again for the best lap.
  std::vector<SectorTimingFix> bestFixes;
  // Parallel to cutDistances, both by rising distance along the best lap.
  std::vector<TrackSectorSplitLine> orderedLines;
  std::vector<double> cutDistances;
  std::size_t sectionCount = 1;
  bool sectorsAreEstimated = false;
  std::vector<day_optimal_lap_analysis::LapTiming> timings;  // one per usable lap, in order

  // Appends to timings, which assemble reads by the index of usable, so laps have to be timed in
  // order from 0, after decide has set orderedLines.
  void timeLap(std::size_t u) {
    const auto& tagged = usable[u];
    const auto& session = sessions[tagged.session];
    const auto fixes = u == best ? bestFixes : lapTimingFixes(session.gpsSamples, tagged.trace.lapNumber, session.laps);
    const SessionLapSummary* lap = day_optimal_lap_analysis::summaryOf(session, tagged.trace.lapNumber);
    // The recorded bounds give the duration, held at zero when the end lies before the start. The
    // trace's own duration serves only when no summary has the lap's number.
    const std::chrono::microseconds duration =
        lap ? std::chrono::microseconds(std::chrono::milliseconds(std::max<std::int64_t>(0, lap->endedAtMs - lap->startedAtMs)))
            : tagged.trace.lapDuration;
    day_optimal_lap_analysis::LapTiming timing;
    timing.boundaries = sectionBoundaryElapsedFromSplitLines(fixes, duration, orderedLines);
    timing.sectionTimes = sectionTimesFromBoundaryElapsed(timing.boundaries);
    timings.push_back(std::move(timing));
  }

  // Steps 3 to 7 of a day: none when the analysis can go on.
  std::optional<DayOptimalLapAnalysis> decide() {
    const int usableCount = static_cast<int>(usable.size());
    // A single lap has no other to gain from, so at least two usable ones are needed.
    if (usable.size() < 2) {
      return DayOptimalLapAnalysis::unavailable(
          anyGps ? OptimalLapUnavailableReason::insufficientLaps : OptimalLapUnavailableReason::noGps, fingerprint,
          usableCount);
    }
    if (splitLines.empty()) {
      return DayOptimalLapAnalysis::unavailable(OptimalLapUnavailableReason::noCornerModel, fingerprint, usableCount);
    }
    sectorsAreEstimated = splitLines.front().source == std::optional<std::string>("estimated");
    for (std::size_t u = 1; u < usable.size(); ++u) {
      // Strictly shorter, so on equal durations the earlier lap stays best.
      if (usable[u].trace.lapDuration < usable[best].trace.lapDuration) best = u;
    }
    const auto& bestSession = sessions[usable[best].session];
    bestFixes = lapTimingFixes(bestSession.gpsSamples, usable[best].trace.lapNumber, bestSession.laps);
    const auto distances = sectorBoundaryDistances(bestFixes, splitLines);
    std::vector<std::pair<double, std::size_t>> crossed;
    for (std::size_t i = 0; i < splitLines.size() && i < distances.size(); ++i) {
      if (distances[i]) crossed.emplace_back(*distances[i], i);
    }
    if (crossed.empty()) {
      return DayOptimalLapAnalysis::unavailable(OptimalLapUnavailableReason::noCornerModel, fingerprint, usableCount);
    }
    std::stable_sort(crossed.begin(), crossed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [distance, line] : crossed) {
      cutDistances.push_back(distance);
      orderedLines.push_back(splitLines[line]);
    }
    sectionCount = orderedLines.size() + 1;
    return std::nullopt;
  }

  DayOptimalLapAnalysis assemble() const {
    const std::size_t n = sectionCount;
    std::vector<OptionalDuration> fastest(n);
    std::vector<std::size_t> fastestLap(n, 0);
    std::vector<std::vector<DayOptimalSectionCandidate>> candidates(n);
    for (std::size_t u = 0; u < usable.size(); ++u) {
      const auto& times = timings[u].sectionTimes;
      const auto& session = sessions[usable[u].session];
      for (std::size_t k = 0; k < n && k < times.size(); ++k) {
        if (!times[k]) continue;
        // On a tie the lap that came first in usable stays.
        if (!fastest[k] || *times[k] < *fastest[k]) {
          fastest[k] = times[k];
          fastestLap[k] = u;
        }
        // A time without a source window can still be the fastest but is not offered as a
        // candidate.
        if (auto window = day_optimal_lap_analysis::sectionSourceWindow(session, usable[u].trace.lapNumber, timings[u].boundaries, n, k)) {
          candidates[k].push_back({std::move(*window), *times[k]});
        }
      }
    }
    for (auto& list : candidates) {
      std::stable_sort(list.begin(), list.end(),
                       [](const DayOptimalSectionCandidate& a, const DayOptimalSectionCandidate& b) {
                         // Session key and lap number break ties, so the order does not hang on
                         // the order of the sessions.
                         if (a.sectionTime != b.sectionTime) return a.sectionTime < b.sectionTime;
                         if (a.window.sessionKey != b.window.sessionKey) return a.window.sessionKey < b.window.sessionKey;
                         return a.window.lapNumber < b.window.lapNumber;
                       });
    }

    DayOptimalLapAnalysis day;
    SessionOptimalLapAnalysis& result = day.analysis;
    const auto& bestTrace = usable[best].trace;
    const auto& bestSession = sessions[usable[best].session];
    const auto& bestTimes = timings[best].sectionTimes;
    std::chrono::microseconds totalGain{0};
    for (std::size_t k = 0; k < n; ++k) {
      OptimalLapSectionResult section;
      section.sectionNumber = static_cast<int>(k) + 1;
      section.bestLapTime = k < bestTimes.size() ? bestTimes[k] : std::nullopt;
      section.fastestTime = fastest[k];
      // Unless a faster lap is found below, the best lap is the source, even when it has no time
      // for this section.
      std::size_t source = best;
      // Best lap sections of 30.0, 40.0 and 35.0 s against fastest ones of 29.8, 40.0 and 34.5 s
      // gain 0.2, nothing and 0.5 s, so a lap of 105.0 s has an optimal duration of 104.3 s.
      if (section.bestLapTime && section.fastestTime && *section.fastestTime < *section.bestLapTime) {
        source = fastestLap[k];
        section.fastestLapNumber = usable[source].trace.lapNumber;
        const std::chrono::microseconds gain = *section.bestLapTime - *section.fastestTime;
        section.gainSeconds = static_cast<double>(gain.count()) / 1e6;
        totalGain += gain;
      }
      result.sections.push_back(section);
      const auto& sourceSession = sessions[usable[source].session];
      day.sectionSessionKeys.push_back(sourceSession.sessionKey);
      // Pushed even when unset, so windows, session keys and sections keep the same index.
      day.sectionSourceWindows.push_back(
          day_optimal_lap_analysis::sectionSourceWindow(sourceSession, usable[source].trace.lapNumber, timings[source].boundaries, n, k));
    }
    for (std::size_t i = 0; i < cutDistances.size(); ++i) {
      result.cutDistancesMetres.push_back(cutDistances[i]);
      // Cut i ends section i + 1, so the number is that of the section starting there: the first
      // cut carries 2.
      result.sectorCuts.push_back({cutDistances[i], static_cast<int>(i) + 2});
    }
    result.available = true;
    result.bestLapNumber = bestTrace.lapNumber;
    result.bestLapDuration = bestTrace.lapDuration;
    // Gains come off the whole lap instead of section times being summed, so a section without a
    // time does not distort the total.
    result.optimalDuration = bestTrace.lapDuration - totalGain;
    result.potentialGainSeconds = static_cast<double>(totalGain.count()) / 1e6;
    result.usableLapCount = static_cast<int>(usable.size());
    result.sectorsAreEstimated = sectorsAreEstimated;

    day.sectionCandidates = std::move(candidates);
    day.bestLapSessionKey = bestSession.sessionKey;
    // The best lap's session comes first even if it supplied no section; the others follow once
    // each, in section order.
    day.contributingSessionKeys.push_back(bestSession.sessionKey);
    for (const auto& key : day.sectionSessionKeys) {
      if (std::find(day.contributingSessionKeys.begin(), day.contributingSessionKeys.end(), key) ==
          day.contributingSessionKeys.end()) {
        day.contributingSessionKeys.push_back(key);
      }
    }
    day.usableLapCount = static_cast<int>(usable.size());
    day.sessionsFingerprint = fingerprint;
    return day;
  }
};

DayOptimalLapAnalysisRun::DayOptimalLapAnalysisRun(DayOptimalTraceSource traces, std::string fingerprint,
                                                   std::vector<TrackSectorSplitLine> splitLines,
                                                   std::vector<DayOptimalSessionInput> sessions)
    : state_(std::make_unique<State>()) {
  state_->traceSource = std::move(traces);
  state_->fingerprint = std::move(fingerprint);
  state_->splitLines = std::move(splitLines);
  state_->sessions = std::move(sessions);
  for (const auto& session : state_->sessions) {
    if (session.gpsSamples && session.gpsSamples->size() > 0) state_->anyGps = true;
  }
  // Without sessions the first step must not index the empty list, so the run starts at the
  // decision, which reports the day as unavailable.
  if (state_->sessions.empty()) state_->phase = State::Phase::decision;
}

// Defaulted here, where State is fully defined, as deleting it requires.
DayOptimalLapAnalysisRun::~DayOptimalLapAnalysisRun() = default;
DayOptimalLapAnalysisRun::DayOptimalLapAnalysisRun(DayOptimalLapAnalysisRun&&) noexcept = default;
DayOptimalLapAnalysisRun& DayOptimalLapAnalysisRun::operator=(DayOptimalLapAnalysisRun&&) noexcept = default;

// Does one piece of work and returns true while more remains. Three sessions with five usable laps
// take nine calls: three for traces, one for the decision and the first lap, four for the other
// laps, and one for assembly, which returns false.
bool DayOptimalLapAnalysisRun::step() {
  // Covers a finished run as well as one whose state has been moved away.
  if (!state_) return false;
  State& s = *state_;
  using Phase = State::Phase;
  switch (s.phase) {
    case Phase::sessions: {
      const std::size_t index = s.nextSession++;
      const auto& session = s.sessions[index];
      auto traces = s.traceSource(session);
      // Outliers are judged among one session's laps, not across the day.
      const auto outliers = outlierTimedLapNumbers(session.laps);
      for (auto& trace : traces.traces) {
        // Without split lines decide always ends as unavailable, so laps passing the metrics test
        // then only feed the reason and the usable lap count.
        const bool quality = s.splitLines.empty() ? trace.quality.isUsableForMetrics()
                                                  : trace.quality.isUsableForSplitLineTiming();
        if (quality && std::find(outliers.begin(), outliers.end(), trace.lapNumber) == outliers.end()) {
          // The session index goes with the trace because a lap number alone does not tell
          // sessions apart.
          s.usable.push_back({index, std::move(trace)});
        }
      }
      if (s.nextSession >= s.sessions.size()) s.phase = Phase::decision;
      return true;
    }
    case Phase::decision: {
      if (auto unavailable = s.decide()) {
        result_ = std::move(*unavailable);
        s.phase = Phase::done;
        state_.reset();
        return false;
      }
      s.timeLap(0);
      s.phase = s.timings.size() < s.usable.size() ? Phase::timing : Phase::assembly;
      return true;
    }
    case Phase::timing:
      // The count of timings is also the index of the next lap to time.
      s.timeLap(s.timings.size());
      if (s.timings.size() >= s.usable.size()) s.phase = Phase::assembly;
      return true;
    case Phase::assembly:
      result_ = s.assemble();
      state_.reset();
      return false;
    case Phase::done: return false;
  }
  return false;
}

const DayOptimalLapAnalysis& DayOptimalLapAnalysisRun::result() const {
  if (!result_) throw db::StateError("The day analysis has not finished.");
  return *result_;
}

// Carries the fingerprint too, so the cache can check an unavailable day like a full one.
DayOptimalLapAnalysis DayOptimalLapAnalysis::unavailable(OptimalLapUnavailableReason reason, std::string fingerprint,
                                                         int usableLapCount) {
  DayOptimalLapAnalysis day;
  day.analysis.reason = reason;
  day.analysis.usableLapCount = usableLapCount;
  day.sessionsFingerprint = std::move(fingerprint);
  return day;
}

// Gives the lap number and session key a section is taken from. A section without a
// fastestLapNumber belongs to the best lap; an index past the sections, or a missing lap or key,
// gives none.
std::optional<std::pair<std::int64_t, std::string>> DayOptimalLapAnalysis::sourceForSection(
    std::size_t sectionIndex) const {
  if (sectionIndex >= analysis.sections.size()) return std::nullopt;
  const auto lap = analysis.sections[sectionIndex].fastestLapNumber ? analysis.sections[sectionIndex].fastestLapNumber
                                                                    : analysis.bestLapNumber;
  const auto key = sectionIndex < sectionSessionKeys.size() ? std::optional(sectionSessionKeys[sectionIndex])
                                                            : bestLapSessionKey;
  if (!lap || !key) return std::nullopt;
  return std::pair{*lap, *key};
}

DayOptimalLapAnalyzer::DayOptimalLapAnalyzer() : traces_(&day_optimal_lap_analysis::tracesWithBuilder) {}

DayOptimalLapAnalyzer::DayOptimalLapAnalyzer(DayOptimalTraceSource traces) : traces_(std::move(traces)) {}

const DayOptimalLapAnalyzer& DayOptimalLapAnalyzer::shared() {
  static const DayOptimalLapAnalyzer analyzer;
  return analyzer;
}

// The run gets its own copy of the trace source and so does not depend on this analyzer's
// lifetime.
DayOptimalLapAnalysisRun DayOptimalLapAnalyzer::analysisRun(std::string sessionsFingerprint,
                                                            std::vector<TrackSectorSplitLine> splitLines,
                                                            std::vector<DayOptimalSessionInput> sessions) const {
  return DayOptimalLapAnalysisRun(traces_, std::move(sessionsFingerprint), std::move(splitLines), std::move(sessions));
}

// Returns true when the budget is spent with work left, false when the run has ended. The clock is
// read after each step, so at least one step runs and a slice can overrun: steps of 2500 µs under
// a budget of 6000 stop after the third, at 7500.
bool stepDayOptimalSlice(DayOptimalLapAnalysisRun& run, const std::function<std::chrono::microseconds()>& clock,
                         std::chrono::microseconds budget) {
  const auto start = clock();
  while (true) {
    if (!run.step()) return false;
    if (clock() - start >= budget) return true;
  }
}

// Entries run from least to most recently used. A hit moves to the back; an entry with another
// fingerprint is dropped for good.
std::optional<DayOptimalLapAnalysis> InMemoryDayOptimalLapCache::get(const std::string& key,
                                                                      const std::string& fingerprint) {
  const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
  if (at == entries_.end()) return std::nullopt;
  auto entry = std::move(*at);
  entries_.erase(at);
  if (entry.second.sessionsFingerprint != fingerprint) return std::nullopt;
  entries_.push_back(std::move(entry));
  return entries_.back().second;
}

void InMemoryDayOptimalLapCache::put(const std::string& key, DayOptimalLapAnalysis analysis) {
  // Removing the old entry keeps keys unique, and adding at the back makes the new one the last to
  // be evicted.
  entries_.remove_if([&](const auto& e) { return e.first == key; });
  entries_.emplace_back(key, std::move(analysis));
  while (entries_.size() > kCapacity) entries_.pop_front();
}

std::string dayOptimalSessionsFingerprint(const std::vector<SessionRecordingSummary>& sessions) {
  std::vector<std::string> texts;
  texts.reserve(sessions.size());
  for (const auto& s : sessions) {
    std::string digest;
    for (const auto& lap : s.laps) {
      if (lap.type != SessionLapType::timed) continue;
      if (!digest.empty()) digest += ",";
      // A dash means the missed sectors are not known, an empty text that the list is empty. Lap 3
      // of 91250 ms, marked best, with missed indexes 0 and 2 becomes "3:91250:true:0.2".
      std::string missed = "-";
      if (lap.missedSectorIndexes) {
        missed.clear();
        for (std::size_t i = 0; i < lap.missedSectorIndexes->size(); ++i) {
          if (i > 0) missed += ".";
          missed += std::to_string((*lap.missedSectorIndexes)[i]);
        }
      }
      digest += std::to_string(lap.number) + ":" + std::to_string(lap.durationMs) + ":" +
                (lap.isBest ? "true" : "false") + ":" + missed;
    }
    // A stored lap count wins over the size of the lap list.
    const auto lapCount = s.lapCount ? *s.lapCount : static_cast<std::int64_t>(s.laps.size());
    const auto saved = s.firebaseSavedAt ? s.instantOf(*s.firebaseSavedAt).millisecondsSinceEpoch() : -1;
    texts.push_back(s.storageKey() + "#" + s.id + "#" + std::to_string(s.startedAtUtc().millisecondsSinceEpoch()) +
                    "#" + std::to_string(s.stoppedAtUtc().millisecondsSinceEpoch()) + "#" + std::to_string(lapCount) +
                    "#" + std::to_string(s.bestLapMs().value_or(-1)) + "#" + std::to_string(saved) + "#" +
                    std::string(nameOf(s.vehicleType)) + "#" + digest);
  }
  // Sorted so that the same sessions in another order give the same fingerprint.
  std::sort(texts.begin(), texts.end());
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += "|";
    out += texts[i];
  }
  return out;
}

}  // namespace quorvane::lap_timing
