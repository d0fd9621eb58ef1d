#pragma once

// The sector times of a session in one value, with its stored JSON form (a queued export carries it), and
// two judgements of every lap's sectors: causal (only against laps that had ended before the lap began, as
// a video shows them) and final (against the whole session, for the review after the fact). Times in µs.

#include <cstdint>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "core/features/lap_timing/domain/lap_outliers.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

using lap_timing::SessionVideoSectorStatus;
using SectorMicrosList = std::vector<std::optional<std::int64_t>>;

class SessionVideoSectorTimingSnapshot {
 public:
  // Every list is cut or padded with nulls to `sectorCount` entries; the all-time references are kept only
  // with a complete history (the lap duration only from 1 ms on).
  SessionVideoSectorTimingSnapshot(int sectorCount, std::map<std::int64_t, SectorMicrosList> laps,
                                   SectorMicrosList sessionBest, SectorMicrosList optimal,
                                   std::optional<SectorMicrosList> allTimeBestReferenceMicros = std::nullopt,
                                   std::optional<SectorMicrosList> allTimeSectorBestReferenceMicros = std::nullopt,
                                   std::optional<std::int64_t> allTimeBestLapDurationMs = std::nullopt,
                                   bool allTimeHistoryComplete = false);

  int sectorCount() const { return sectorCount_; }
  const std::map<std::int64_t, SectorMicrosList>& laps() const { return laps_; }
  const SectorMicrosList& sessionBest() const { return sessionBest_; }
  const SectorMicrosList& optimal() const { return optimal_; }
  const SectorMicrosList& allTimeBest() const { return allTimeBest_; }
  std::optional<std::int64_t> allTimeBestLapDurationMs() const { return allTimeBestLapDurationMs_; }
  const SectorMicrosList& allTimeSectorBest() const { return allTimeSectorBest_; }
  bool allTimeHistoryComplete() const { return allTimeHistoryComplete_; }

  // The lap's sector list, or none.
  const SectorMicrosList* durationsForLap(std::int64_t lapNumber) const;

  // The same session times judged against `allTimeSectorBest` over a complete history; no all-time lap.
  SessionVideoSectorTimingSnapshot withAllTimeReferences(SectorMicrosList allTimeSectorBest) const;

  // "sectorCount", "laps" (lap number as text → times), "sessionBest", "optimal", "allTimeHistoryComplete",
  // then "allTimeBest", "allTimeBestLapDurationMs" and "allTimeSectorBest" only when they hold a value.
  Json toJson() const;
  // Lenient: none for a non-object or a sector count below 1; unreadable lap keys are skipped and times
  // that are not numbers read as none.
  static std::optional<SessionVideoSectorTimingSnapshot> fromJson(const Json& json);

  bool operator==(const SessionVideoSectorTimingSnapshot&) const = default;

 private:
  int sectorCount_;
  std::map<std::int64_t, SectorMicrosList> laps_;
  SectorMicrosList sessionBest_;
  SectorMicrosList optimal_;
  SectorMicrosList allTimeBest_;
  std::optional<std::int64_t> allTimeBestLapDurationMs_;
  SectorMicrosList allTimeSectorBest_;
  bool allTimeHistoryComplete_;
};

// One lap's sectors as known when it started.
struct SessionVideoSectorCausalContext {
  std::vector<SessionVideoSectorStatus> statuses;
  // The sector times of the fastest clean lap that had ended before this lap began; all none without one.
  SectorMicrosList referenceMicros;

  bool operator==(const SessionVideoSectorCausalContext&) const = default;
};

// Per lap number, for every lap with a sector list: each sector judged against the best positive times of
// the timed laps that had ended before the lap began. The reference lap is the fastest earlier clean lap
// (timed, positive duration, no missed sector, every sector timed, not an outlier among the earlier clean
// laps). Empty below one sector.
std::map<std::int64_t, SessionVideoSectorCausalContext> buildSessionVideoSectorCausalContexts(
    const SessionRecordingSummary& session, const SessionVideoSectorTimingSnapshot& snapshot);

// For every lap with a sector list, in the session's lap order, keyed by lap number: each sector judged
// against the session's best of that sector over its timed laps of positive duration (and the all-time
// bests with a complete history). Empty below one sector.
std::map<std::int64_t, std::vector<SessionVideoSectorStatus>> buildSessionVideoSectorFinalStatuses(
    const SessionRecordingSummary& session, const SessionVideoSectorTimingSnapshot& snapshot);

}  // namespace quorvane::session_video
