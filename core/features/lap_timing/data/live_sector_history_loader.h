#pragma once

// Earlier sessions' sector bests for the live sector strip: a sector time is an all-time best only when
// no earlier session of the same car on the same layout did better before the current one started.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/lap_timing/domain/live_sector_history.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::lap_timing {

// Where the earlier sessions come from: the whole library (failing while its list is not known to be
// complete) and one session's GPS rows (none when it has none).
class SectorHistorySessionSource {
 public:
  virtual ~SectorHistorySessionSource() = default;
  virtual QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() = 0;
  virtual QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary session) = 0;
};

// The current session, as the live strip sees it.
struct LiveSectorHistoryQuery {
  std::string carId;
  std::string sessionKey;
  std::optional<std::string> layoutId;
  // The intermediate sector lines, one fewer than the sectors.
  std::vector<TrackSectorSplitLine> splitLines;
  std::int64_t sectorCount = 0;
  // Only what had happened before this instant counts.
  DateTime startedAt;
  std::string trackId;
};

// A session's memo key: storage key, lap count and a hash of its laps' numbers and bounds, so re-timed
// or edited laps give a new key.
std::string sectorHistoryMemoKey(const SessionRecordingSummary& session);
// The laps' hash: from 0, per lap number, start and end in turn, hash = (hash × 31 + value) mod 2²⁹.
std::int64_t sectorHistoryLapHash(const std::vector<SessionLapSummary>& laps);

// One loader for the whole run. Each earlier session is re-timed from its GPS rows against the current
// split lines (on workers, three sessions at a time) and the results are memoised per session while the
// track, layout, car and sector count stay the same, for sessions whose laps all ended before the
// cut-off. Any doubt (the list cannot be had, a session cannot be re-timed) gives the empty history,
// so the strip claims no all-time best; warnings go to scope "sector_integrity". Main loop only.
class LiveSectorHistoryLoader {
 public:
  // The per-sector bests of one earlier session; by default `computeSectorBests`.
  using SectorTiming = std::function<QCoro::Task<std::vector<OptionalSectorMicros>>(LiveSectorHistoryTimingRequest)>;

  LiveSectorHistoryLoader(std::shared_ptr<SectorHistorySessionSource> source,
                          std::shared_ptr<const TrackLayoutCatalog> catalog, WorkerPool& workers = WorkerPool::shared(),
                          SectorTiming timing = {});

  QCoro::Task<LiveSectorHistory> load(LiveSectorHistoryQuery query);
  // Times one session on a worker; inline, after a warning, when no worker can take it.
  QCoro::Task<std::vector<OptionalSectorMicros>> computeSectorBests(LiveSectorHistoryTimingRequest request);

  // Sessions whose bests are memoised for the current scope.
  std::size_t memoSize() const;

 private:
  struct State;
  static QCoro::Task<std::vector<OptionalSectorMicros>> computeSectorBestsOn(WorkerPool* workers,
                                                                             LiveSectorHistoryTimingRequest request);
  static QCoro::Task<LiveSectorHistory> loadTraced(std::shared_ptr<State> state, LiveSectorHistoryQuery query,
                                                   std::uint64_t generation);
  static QCoro::Task<std::vector<OptionalSectorMicros>> sectorBestsFor(std::shared_ptr<State> state,
                                                                       SessionRecordingSummary candidate,
                                                                       LiveSectorHistoryQuery query,
                                                                       std::uint64_t generation);

  std::shared_ptr<State> state_;
};

}  // namespace quorvane::lap_timing
