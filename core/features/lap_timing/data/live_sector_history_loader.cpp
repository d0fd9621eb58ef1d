/*
 * Builds per-sector best times from a car's earlier sessions. A load fixes the memo scope, lists
 * and filters the sessions, then times them in groups, each through a memo lookup or else a GPS
 * load and a timing call, and merges the results. One failure in listing or timing turns the whole
 * answer into an empty history. The coroutines share a reference-counted state, so a load can
 * outlive the loader object, and a generation number keeps loads of an earlier scope away from the
 * current memo.
 */
#include "core/features/lap_timing/data/live_sector_history_loader.h"

#include <algorithm>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::lap_timing {

namespace {

constexpr std::size_t kSessionsTimedAtOnce = 3;

const AppLogger& sectorIntegrityLog() { return AppLog::of("sector_integrity"); }

// A missing layout leaves its part empty, so track t, car c and 3 sectors give "t||c|3".
std::string sectorHistoryScopeKey(const LiveSectorHistoryQuery& query) {
  return query.trackId + "|" + query.layoutId.value_or("") + "|" + query.carId + "|" +
         std::to_string(query.sectorCount);
}

// Lets sectorBestsFor tell a session that ought to yield a sector time from one that may have
// none.
bool hasCleanCausalLap(const SessionRecordingSummary& session, const DateTime& cutoff) {
  const DateTime start = session.startedAtUtc();
  return std::any_of(session.laps.begin(), session.laps.end(), [&](const SessionLapSummary& lap) {
    return !lap.hasMissedSectors() && isCausalHistoryLap(lap, cutoff, start);
  });
}

}  // namespace

std::int64_t sectorHistoryLapHash(const std::vector<SessionLapSummary>& laps) {
  // Masking after each value keeps the hash below 2²⁹. One lap with number 1, start 0 and end 1000
  // goes 1, then 31, then 31 × 31 + 1000 = 1961; no laps give 0.
  constexpr std::uint64_t kMask = (std::uint64_t{1} << 29) - 1;
  std::uint64_t hash = 0;
  // Unsigned arithmetic wraps modulo 2⁶⁴, which keeps the low 29 bits exact for negative values too.
  const auto take = [&hash](std::int64_t value) { hash = (hash * 31 + static_cast<std::uint64_t>(value)) & kMask; };
  for (const SessionLapSummary& lap : laps) {
    take(lap.number);
    take(lap.startedAtMs);
    take(lap.endedAtMs);
  }
  return static_cast<std::int64_t>(hash);
}

// That single lap would give the storage key followed by "#1#1961".
std::string sectorHistoryMemoKey(const SessionRecordingSummary& session) {
  return session.storageKey() + "#" + std::to_string(session.laps.size()) + "#" +
         std::to_string(sectorHistoryLapHash(session.laps));
}

struct LiveSectorHistoryLoader::State {
  std::shared_ptr<SectorHistorySessionSource> source;
  std::shared_ptr<const TrackLayoutCatalog> catalog;
  // Not owned: the pool has to outlive the loader and its running loads.
  WorkerPool* workers;
  SectorTiming timing;
  std::map<std::string, std::vector<OptionalSectorMicros>> memo;
  std::optional<std::string> scopeKey;
  // Raised at each change of scope; a load compares its own copy with it before touching the memo.
  std::uint64_t generation = 0;
};

LiveSectorHistoryLoader::LiveSectorHistoryLoader(std::shared_ptr<SectorHistorySessionSource> source,
                                                 std::shared_ptr<const TrackLayoutCatalog> catalog,
                                                 WorkerPool& workers, SectorTiming timing)
    : state_(std::make_shared<State>()) {
  state_->source = std::move(source);
  state_->catalog = std::move(catalog);
  state_->workers = &workers;
  if (timing) {
    state_->timing = std::move(timing);
  } else {
    // Captures the pool and not the state: a function stored in the state that also owned it would
    // keep it alive forever.
    state_->timing = [pool = &workers](LiveSectorHistoryTimingRequest request) {
      return computeSectorBestsOn(pool, std::move(request));
    };
  }
}

std::size_t LiveSectorHistoryLoader::memoSize() const { return state_->memo.size(); }

QCoro::Task<LiveSectorHistory> LiveSectorHistoryLoader::load(LiveSectorHistoryQuery query) {
  // With nothing to time, the empty history comes back before the memo scope is touched.
  if (query.splitLines.empty() || query.sectorCount <= 0) co_return LiveSectorHistory{};
  std::string scopeKey = sectorHistoryScopeKey(query);
  if (state_->scopeKey != scopeKey) {
    state_->memo.clear();
    state_->scopeKey = std::move(scopeKey);
    ++state_->generation;
  }
  const std::uint64_t generation = state_->generation;
  // The lambda only starts a static coroutine that takes its arguments by value, so the captures
  // need not outlive the call.
  auto body = [state = state_, query, generation] { return loadTraced(state, query, generation); };
  auto tracing = PerformanceMonitor::trace("live_sector_history_load", std::move(body));
  co_return co_await std::move(tracing);
}

QCoro::Task<LiveSectorHistory> LiveSectorHistoryLoader::loadTraced(std::shared_ptr<State> state,
                                                                   LiveSectorHistoryQuery query,
                                                                   std::uint64_t generation) {
  const LogFields where{{"trackId", query.trackId}, {"layoutId", query.layoutId.value_or("")}};
  auto listing = settle(state->source->loadSessions());
  Settled<std::vector<SessionRecordingSummary>> listed = co_await std::move(listing);
  std::vector<SessionRecordingSummary> candidates;
  // get() rethrows a failed listing inside settleNow, so the one check below covers both that and
  // an error thrown while filtering.
  const auto listError = settleNow([&] {
    for (SessionRecordingSummary& session : accountVisibleSessions(std::move(listed).get())) {
      if (isCompatibleSectorHistorySession(*state->catalog, session, query.carId, query.sessionKey, query.layoutId,
                                           query.startedAt, query.trackId)) {
        candidates.push_back(std::move(session));
      }
    }
  });
  if (listError.failed()) {
    LogFields fields = where;
    fields.set("error", db::errorTypeName(listError.error));
    sectorIntegrityLog().warning(
        "Could not list sessions for the live all-time sector baseline; the live sector strip will not claim an "
        "all-time best.",
        std::move(fields));
    co_return LiveSectorHistory{};
  }

  std::vector<OptionalSectorMicros> bests(static_cast<std::size_t>(query.sectorCount));
  std::int64_t donors = 0;
  // Seven candidates run as groups of 3, 3 and 1; a group starts only when the one before it has
  // been timed and merged.
  for (std::size_t first = 0; first < candidates.size(); first += kSessionsTimedAtOnce) {
    const std::size_t end = std::min(candidates.size(), first + kSessionsTimedAtOnce);
    std::vector<QCoro::Task<Settled<std::vector<OptionalSectorMicros>>>> group;
    for (std::size_t i = first; i < end; ++i) {
      // QCoro tasks start running when created, so the sessions of a group overlap although they
      // are awaited one by one below.
      group.push_back(settle(sectorBestsFor(state, candidates[i], query, generation)));
    }
    std::vector<Settled<std::vector<OptionalSectorMicros>>> results;
    for (auto& timing : group) results.push_back(co_await std::move(timing));
    for (const auto& result : results) {
      if (!result.failed()) continue;
      LogFields fields = where;
      fields.set("candidates", static_cast<std::int64_t>(candidates.size()));
      fields.set("error", db::errorTypeName(result.error));
      sectorIntegrityLog().warning(
          "A compatible earlier session could not be re-timed for the live all-time sector baseline; the live "
          "sector strip will not claim an all-time best this session.",
          std::move(fields));
      // Bests merged from earlier groups are given up too: a partial history could let a slower
      // time pass as an all-time best.
      co_return LiveSectorHistory{};
    }
    for (const auto& result : results) {
      // A value is present here because the loop above returns on any failure.
      const std::vector<OptionalSectorMicros>& sessionBests = *result.value;
      if (std::any_of(sessionBests.begin(), sessionBests.end(), [](const auto& best) { return best.has_value(); })) {
        ++donors;
      }
      mergeSectorBestMicros(bests, sessionBests);
    }
  }
  LiveSectorHistory history;
  history.sectorBestMicros = std::move(bests);
  // Also reached without candidates: the history is then complete, with unset bests and zero
  // counts.
  history.complete = true;
  history.scannedSessions = static_cast<std::int64_t>(candidates.size());
  history.donorSessions = donors;
  co_return history;
}

QCoro::Task<std::vector<OptionalSectorMicros>> LiveSectorHistoryLoader::sectorBestsFor(
    std::shared_ptr<State> state, SessionRecordingSummary candidate, LiveSectorHistoryQuery query,
    std::uint64_t generation) {
  // A session with laps that fail the causal test is re-timed at each load, since its bests depend
  // on the cut-off, which the memo key leaves out.
  const bool causal = hasOnlyCausalLaps(candidate, query.startedAt);
  const std::string key = sectorHistoryMemoKey(candidate);
  // A load that outlived a change of scope neither reads nor fills the new scope's memo.
  const auto memoUsable = [&] { return causal && state->generation == generation; };
  if (memoUsable()) {
    if (const auto found = state->memo.find(key); found != state->memo.end()) {
      std::vector<OptionalSectorMicros> remembered = found->second;
      co_return remembered;
    }
  }
  auto loadingRows = state->source->loadGpsSamples(candidate);
  samples::GpsSampleListPtr rows = co_await std::move(loadingRows);
  if (!rows || rows->size() == 0) throw db::StateError("Sector history candidate has no GPS samples");
  LiveSectorHistoryTimingRequest request{query.splitLines, candidate, std::move(rows), query.startedAt,
                                         query.sectorCount};
  auto timing = state->timing(std::move(request));
  std::vector<OptionalSectorMicros> bests = co_await std::move(timing);
  const bool noTime = std::none_of(bests.begin(), bests.end(), [](const auto& best) { return best.has_value(); });
  // No time is accepted when no lap was both clean and causal. With such a lap it becomes a
  // failure, which is never memoised and empties the whole history.
  if (noTime && hasCleanCausalLap(candidate, query.startedAt)) {
    throw db::StateError("Sector history candidate GPS produced no sector timing");
  }
  // Asked again because the scope may have changed during the awaits above; the bests still go
  // back to the load that wanted them.
  if (memoUsable()) state->memo[key] = bests;
  co_return bests;
}

QCoro::Task<std::vector<OptionalSectorMicros>> LiveSectorHistoryLoader::computeSectorBests(
    LiveSectorHistoryTimingRequest request) {
  return computeSectorBestsOn(state_->workers, std::move(request));
}

QCoro::Task<std::vector<OptionalSectorMicros>> LiveSectorHistoryLoader::computeSectorBestsOn(
    WorkerPool* workers, LiveSectorHistoryTimingRequest request) {
  const auto time = [](LiveSectorHistoryTimingRequest r) {
    return historicalSectorBestMicros(r.cutoff, r.gpsRows, r.splitLines, r.sectorCount, r.session);
  };
  // The request is copied into the worker call because the fallback below needs it intact.
  auto running = settle(workers->run(time, request));
  Settled<std::vector<OptionalSectorMicros>> outcome = co_await std::move(running);
  if (!outcome.failed()) co_return std::move(outcome).get();
  // Rethrown to sort by type: only an unavailable worker is caught here, and an error from the
  // timing itself goes on to the caller.
  try {
    std::rethrow_exception(outcome.error);
  } catch (const WorkerUnavailableError&) {
    sectorIntegrityLog().warning("Live sector history timing fell back to the main thread.",
                                 {{"error", db::errorTypeName(outcome.error)}});
  }
  // Reached only after WorkerUnavailableError; the timing then blocks the calling thread until it
  // is done.
  co_return time(std::move(request));
}

}  // namespace quorvane::lap_timing
