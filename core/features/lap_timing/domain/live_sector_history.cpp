/*
 * Decides which earlier sessions and laps may feed the live sector bests, then re-times those laps
 * into one best per sector. Two predicates judge a session and one judges a lap, each against a
 * cutoff instant. `historicalSectorBestMicros` gathers the numbers of the laps that pass, has
 * `sectorDurationsMicrosForLaps` cut them at the split lines, and reduces the per-lap rows to
 * bests. No state is held between calls, and a time that could not be measured travels as an
 * absent entry, not as zero.
 */
#include "core/features/lap_timing/domain/live_sector_history.h"

#include <algorithm>

#include "core/features/lap_timing/domain/sector_split_timing.h"

namespace quorvane::lap_timing {

bool isCompatibleSectorHistorySession(const TrackLayoutCatalog& catalog, const SessionRecordingSummary& candidate,
                                      const std::string& carId, const std::string& currentSessionKey,
                                      const std::optional<std::string>& layoutId, const DateTime& cutoff,
                                      const std::string& trackId) {
  if (candidate.storageKey() == currentSessionKey) return false;
  // Strict comparison: a session that starts exactly at the cutoff is refused.
  if (!candidate.startedAtUtc().isBefore(cutoff)) return false;
  if (candidate.carId != carId) return false;
  if (!candidate.isSameTrackLayout(catalog, trackId, layoutId)) return false;
  return std::any_of(candidate.laps.begin(), candidate.laps.end(), [](const SessionLapSummary& lap) {
    return lap.type == SessionLapType::timed && lap.durationMs > 0;
  });
}

bool isCausalHistoryLap(const SessionLapSummary& lap, const DateTime& cutoff, const DateTime& sessionStartedAt) {
  // A lap's end is an offset from its session's start, so it is turned into an instant before the
  // comparison. With a start of 10:00:00 and `endedAtMs` 95000 the lap ends at 10:01:35, and a
  // cutoff of exactly 10:01:35 still admits it.
  return lap.type == SessionLapType::timed && lap.durationMs >= 1 &&
         !cutoff.isBefore(sessionStartedAt.plusMilliseconds(lap.endedAtMs));
}

bool hasOnlyCausalLaps(const SessionRecordingSummary& session, const DateTime& cutoff) {
  const DateTime start = session.startedAtUtc();
  // Laps of other types are checked too, not just timed ones, and a session without laps passes.
  return std::all_of(session.laps.begin(), session.laps.end(), [&](const SessionLapSummary& lap) {
    return !cutoff.isBefore(start.plusMilliseconds(lap.endedAtMs));
  });
}

std::map<std::int64_t, std::vector<OptionalSectorMicros>> sectorDurationsMicrosForLaps(
    const samples::GpsSampleListPtr& gpsRows, const std::set<std::int64_t>& lapNumbers,
    const std::vector<TrackSectorSplitLine>& splitLines, const SessionRecordingSummary& session) {
  std::vector<SessionLapSummary> laps;
  for (const auto& lap : session.laps) {
    if (lapNumbers.count(lap.number)) laps.push_back(lap);
  }
  // The order matters when a lap number repeats: the later start is processed last and its row
  // replaces the earlier one in the map.
  std::stable_sort(laps.begin(), laps.end(), [](const auto& a, const auto& b) {
    return a.startedAtMs != b.startedAtMs ? a.startedAtMs < b.startedAtMs : a.number < b.number;
  });
  std::map<std::int64_t, std::vector<OptionalSectorMicros>> result;
  for (const auto& lap : laps) {
    // N split lines make N + 1 sections. The row starts with absent entries and is stored even if
    // timing is skipped below, so a listed lap found in the session keeps its place.
    std::vector<OptionalSectorMicros> entries(splitLines.size() + 1);
    const auto span = recordedLapTimingSpan(lap);
    if (span.count() > 0 && lap.durationMs > 0) {
      const auto times = sectionTimesFromSplitLines(lapTimingFixes(gpsRows, lap.number, session.laps), span, splitLines);
      for (std::size_t i = 0; i < entries.size() && i < times.size(); ++i) {
        if (times[i]) entries[i] = times[i]->count();
      }
    }
    result[lap.number] = std::move(entries);
  }
  return result;
}

std::vector<OptionalSectorMicros> historicalSectorBestMicros(const DateTime& cutoff,
                                                             const samples::GpsSampleListPtr& gpsRows,
                                                             const std::vector<TrackSectorSplitLine>& splitLines,
                                                             std::int64_t sectorCount,
                                                             const SessionRecordingSummary& session) {
  // Clamped before the conversion, because a negative count would become a huge unsigned size.
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, sectorCount));
  const DateTime start = session.startedAtUtc();
  std::set<std::int64_t> causal;
  for (const auto& lap : session.laps) {
    if (isCausalHistoryLap(lap, cutoff, start)) causal.insert(lap.number);
  }
  // Keeps the result's length at the sector count even when no lap qualifies.
  if (causal.empty()) return std::vector<OptionalSectorMicros>(count);
  std::vector<std::vector<OptionalSectorMicros>> lists;
  for (auto& [number, times] : sectorDurationsMicrosForLaps(gpsRows, causal, splitLines, session)) {
    lists.push_back(std::move(times));
  }
  return sectorBestMicrosFromLapTimes(lists, count);
}

}  // namespace quorvane::lap_timing
