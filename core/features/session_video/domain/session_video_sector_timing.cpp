/*
 * Holds a session's sector times in a form where every list has one entry per sector, converts
 * them to and from JSON, and judges laps by them. Both the public constructor and fromJson end in
 * the same normalising constructor, so the judging functions can index any list by sector without
 * checking its size. The causal judgement rebuilds its set of rivals for each lap from those that
 * had ended by its start, while the final one compares all laps with a single set of session
 * bests. Both return maps keyed by lap number.
 */
#include "core/features/session_video/domain/session_video_sector_timing.h"

#include <cmath>
#include <limits>

#include "core/platform/text/number_text.h"

namespace quorvane::session_video {
namespace session_video_sector_timing {
namespace {

// Cuts surplus entries or pads with none: with a count of 3, two times gain one empty entry and
// five lose the last two. A negative count gives an empty list.
SectorMicrosList normalized(SectorMicrosList list, int count) {
  list.resize(static_cast<std::size_t>(std::max(count, 0)), std::nullopt);
  return list;
}

// A number as an integer, fractions cut off; none for other kinds and for values beyond 64 bits.
std::optional<std::int64_t> truncatedInteger(const Json& value) {
  // Integers skip the route through double, which cannot hold every integer above 2^53 exactly.
  if (value.is_number_integer()) return jsonInteger(value);
  const auto number = jsonFiniteNumber(value);
  if (!number) return std::nullopt;
  const double cut = std::trunc(*number);
  // The limits are -2^63 and 2^63 as doubles. The lower one fits in 64 bits and is accepted, the
  // upper one is just past the largest integer and is refused, because casting a double outside
  // the range is undefined.
  if (cut < -9.2233720368547758e18 || cut >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<std::int64_t>(cut);
}

SectorMicrosList readMicrosList(const Json& value, int count) {
  SectorMicrosList list(static_cast<std::size_t>(std::max(count, 0)), std::nullopt);
  if (!value.is_array()) return list;
  // Extra JSON entries are ignored and missing ones stay none. Each entry is read on its own, so
  // an unreadable time in the second sector does not shift the third.
  for (std::size_t i = 0; i < list.size() && i < value.size(); ++i) list[i] = truncatedInteger(value[i]);
  return list;
}

Json microsJson(const SectorMicrosList& list) {
  Json out = Json::array();
  // Untimed sectors are written as null rather than left out, since an entry's position is its
  // sector number.
  for (const auto& t : list) out.push_back(jsonOrNull(t));
  return out;
}

bool anyPresent(const SectorMicrosList& list) {
  return std::any_of(list.begin(), list.end(), [](const auto& t) { return t.has_value(); });
}

// A time of 0 or less counts as not timed. An empty list would pass, but the caller has already
// returned when there are no sectors.
bool allTimed(const SectorMicrosList& list) {
  return std::all_of(list.begin(), list.end(), [](const auto& t) { return t && *t >= 1; });
}

}  // namespace
}  // namespace session_video_sector_timing

SessionVideoSectorTimingSnapshot::SessionVideoSectorTimingSnapshot(
    int sectorCount, std::map<std::int64_t, SectorMicrosList> laps, SectorMicrosList sessionBest,
    SectorMicrosList optimal, std::optional<SectorMicrosList> allTimeBestReferenceMicros,
    std::optional<SectorMicrosList> allTimeSectorBestReferenceMicros, std::optional<std::int64_t> allTimeBestLapDurationMs,
    bool allTimeHistoryComplete)
    : sectorCount_(sectorCount), allTimeHistoryComplete_(allTimeHistoryComplete) {
  using session_video_sector_timing::normalized;
  // The map was taken by value, so its lists can be moved out. The keys are already unique and no
  // emplace is refused.
  for (auto& [number, list] : laps) laps_.emplace(number, normalized(std::move(list), sectorCount));
  sessionBest_ = normalized(std::move(sessionBest), sectorCount);
  optimal_ = normalized(std::move(optimal), sectorCount);
  const bool keep = allTimeHistoryComplete;
  // Without a complete history the list becomes all none instead of empty, so
  // allTimeSectorBest()[k] stays valid for every sector.
  allTimeBest_ = normalized(keep && allTimeBestReferenceMicros ? std::move(*allTimeBestReferenceMicros) : SectorMicrosList{},
                            sectorCount);
  allTimeSectorBest_ = normalized(
      keep && allTimeSectorBestReferenceMicros ? std::move(*allTimeSectorBestReferenceMicros) : SectorMicrosList{},
      sectorCount);
  if (keep && allTimeBestLapDurationMs && *allTimeBestLapDurationMs >= 1) allTimeBestLapDurationMs_ = allTimeBestLapDurationMs;
}

// The pointer leads into this snapshot's own map, so it must not outlive the snapshot. A lap with
// a list of nothing but empty entries still gives a non-null result.
const SectorMicrosList* SessionVideoSectorTimingSnapshot::durationsForLap(std::int64_t lapNumber) const {
  const auto found = laps_.find(lapNumber);
  return found == laps_.end() ? nullptr : &found->second;
}

SessionVideoSectorTimingSnapshot SessionVideoSectorTimingSnapshot::withAllTimeReferences(
    SectorMicrosList allTimeSectorBest) const {
  // The final true is what makes the constructor keep the new list. The old all-time lap list and
  // its duration are dropped, as they are not passed on.
  return SessionVideoSectorTimingSnapshot(sectorCount_, laps_, sessionBest_, optimal_, std::nullopt,
                                          std::move(allTimeSectorBest), std::nullopt, true);
}

Json SessionVideoSectorTimingSnapshot::toJson() const {
  using session_video_sector_timing::anyPresent;
  using session_video_sector_timing::microsJson;
  Json laps = Json::object();
  // JSON object keys are text, so the lap number is written in decimal and parsed back by
  // fromJson.
  for (const auto& [number, list] : laps_) laps[std::to_string(number)] = microsJson(list);
  Json json = Json::object();
  json["sectorCount"] = sectorCount_;
  json["laps"] = std::move(laps);
  json["sessionBest"] = microsJson(sessionBest_);
  json["optimal"] = microsJson(optimal_);
  json["allTimeHistoryComplete"] = allTimeHistoryComplete_;
  // An omitted list reads back as all none, which is what the snapshot held, so leaving it out
  // loses nothing.
  if (anyPresent(allTimeBest_)) json["allTimeBest"] = microsJson(allTimeBest_);
  if (allTimeBestLapDurationMs_) json["allTimeBestLapDurationMs"] = *allTimeBestLapDurationMs_;
  if (anyPresent(allTimeSectorBest_)) json["allTimeSectorBest"] = microsJson(allTimeSectorBest_);
  return json;
}

std::optional<SessionVideoSectorTimingSnapshot> SessionVideoSectorTimingSnapshot::fromJson(const Json& json) {
  using session_video_sector_timing::readMicrosList;
  using session_video_sector_timing::truncatedInteger;
  if (!json.is_object()) return std::nullopt;
  const auto count = truncatedInteger(jsonMemberOrNull(json, "sectorCount"));
  // The check runs on the truncated value: 3.7 is read as 3 sectors, while 0.5 becomes 0 and
  // rejects the whole snapshot. The upper limit keeps the cast to int below from changing the
  // value.
  if (!count || *count < 1 || *count > std::numeric_limits<int>::max()) return std::nullopt;
  const int sectorCount = static_cast<int>(*count);
  std::map<std::int64_t, SectorMicrosList> laps;
  if (const auto* lapsJson = jsonMember(json, "laps"); lapsJson && lapsJson->is_object()) {
    for (const auto& [key, value] : lapsJson->items()) {
      // Should two keys parse to the same number, the one read later replaces the other.
      if (const auto number = parseDecimalInteger(key)) laps[*number] = readMicrosList(value, sectorCount);
    }
  }
  // A missing or unreadable flag reads as false, and the constructor then discards any all-time
  // values in the JSON.
  const auto complete = jsonBool(jsonMemberOrNull(json, "allTimeHistoryComplete")).value_or(false);
  return SessionVideoSectorTimingSnapshot(
      sectorCount, std::move(laps), readMicrosList(jsonMemberOrNull(json, "sessionBest"), sectorCount),
      readMicrosList(jsonMemberOrNull(json, "optimal"), sectorCount),
      readMicrosList(jsonMemberOrNull(json, "allTimeBest"), sectorCount),
      readMicrosList(jsonMemberOrNull(json, "allTimeSectorBest"), sectorCount),
      truncatedInteger(jsonMemberOrNull(json, "allTimeBestLapDurationMs")), complete);
}

std::map<std::int64_t, SessionVideoSectorCausalContext> buildSessionVideoSectorCausalContexts(
    const SessionRecordingSummary& session, const SessionVideoSectorTimingSnapshot& snapshot) {
  std::map<std::int64_t, SessionVideoSectorCausalContext> contexts;
  const int count = snapshot.sectorCount();
  if (count < 1) return contexts;
  const auto size = static_cast<std::size_t>(count);
  for (const auto& lap : session.laps) {
    const auto* times = snapshot.durationsForLap(lap.number);
    // For a repeated lap number the first lap in the session's order decides the result.
    if (!times || contexts.count(lap.number)) continue;
    std::vector<const SessionLapSummary*> earlier;
    for (const auto& other : session.laps) {
      // These laps may have missed or untimed sectors: their good sectors still count towards the
      // earlier bests, though only the stricter clean list can supply the reference lap.
      if (other.endedAtMs <= lap.startedAtMs && other.type == SessionLapType::timed && other.durationMs >= 1 &&
          snapshot.durationsForLap(other.number)) {
        earlier.push_back(&other);
      }
    }
    std::vector<SectorMicrosList> earlierTimes;
    std::vector<SessionLapSummary> clean;
    for (const auto* other : earlier) {
      const auto& list = *snapshot.durationsForLap(other->number);
      earlierTimes.push_back(list);
      if (!other->hasMissedSectors() && session_video_sector_timing::allTimed(list)) clean.push_back(*other);
    }
    // Outliers are worked out anew from the earlier clean laps alone, so a lap driven later cannot
    // change which reference this lap is given.
    const auto outliers = lap_timing::outlierTimedLapNumbers(clean);
    const SessionLapSummary* reference = nullptr;
    for (const auto& candidate : clean) {
      if (std::find(outliers.begin(), outliers.end(), candidate.number) != outliers.end()) continue;
      // Equal durations go to the lap that ended first. The pointer refers to an element of clean,
      // which must not grow or be reordered while it is in use.
      if (!reference || candidate.durationMs < reference->durationMs ||
          (candidate.durationMs == reference->durationMs && candidate.endedAtMs < reference->endedAtMs)) {
        reference = &candidate;
      }
    }
    const auto earlierBest = lap_timing::sectorBestMicrosFromLapTimes(earlierTimes, size);
    SessionVideoSectorCausalContext context;
    context.referenceMicros = reference ? *snapshot.durationsForLap(reference->number) : SectorMicrosList(size);
    const bool eligible = lap.type == SessionLapType::timed && lap.durationMs > 0;
    for (std::size_t k = 0; k < size; ++k) {
      const auto t = (*times)[k];
      if (!eligible || !t || *t < 1) {
        context.statuses.push_back(SessionVideoSectorStatus::offTarget);
        continue;
      }
      // The lap's own time is not part of earlierBest. With an earlier best of 30000000, a time of
      // 30000000 still counts as a session best and 30000001 does not; with no earlier time any
      // valid one does.
      const bool isSessionBest = !earlierBest[k] || *t <= *earlierBest[k];
      context.statuses.push_back(lap_timing::classifySectorAchievement(
          snapshot.allTimeSectorBest()[k], snapshot.allTimeHistoryComplete(), isSessionBest, *t, earlierBest[k]));
    }
    contexts.emplace(lap.number, std::move(context));
  }
  return contexts;
}

std::map<std::int64_t, std::vector<SessionVideoSectorStatus>> buildSessionVideoSectorFinalStatuses(
    const SessionRecordingSummary& session, const SessionVideoSectorTimingSnapshot& snapshot) {
  std::map<std::int64_t, std::vector<SessionVideoSectorStatus>> statuses;
  const int count = snapshot.sectorCount();
  if (count < 1) return statuses;
  const auto eligible = [&snapshot](const SessionLapSummary& lap) {
    return lap.type == SessionLapType::timed && lap.durationMs > 0 && snapshot.durationsForLap(lap.number);
  };
  std::vector<SectorMicrosList> eligibleTimes;
  for (const auto& lap : session.laps) {
    if (eligible(lap)) eligibleTimes.push_back(*snapshot.durationsForLap(lap.number));
  }
  // The bests cover the whole session, including the lap being judged, so a sector that was best
  // when driven can lose that standing to a later lap.
  const auto best = lap_timing::sectorBestMicrosFromLapTimes(eligibleTimes, static_cast<std::size_t>(count));
  for (const auto& lap : session.laps) {
    const auto* times = snapshot.durationsForLap(lap.number);
    if (!times || statuses.count(lap.number)) continue;
    std::vector<SessionVideoSectorStatus> row;
    for (int k = 0; k < count; ++k) {
      const auto t = (*times)[static_cast<std::size_t>(k)];
      const auto sessionBest = best[static_cast<std::size_t>(k)];
      if (!eligible(lap) || !t || *t < 1 || !sessionBest) {
        row.push_back(SessionVideoSectorStatus::offTarget);
        continue;
      }
      // As the lap's own time went into the best, the comparison holds only on equality: of
      // 30100000 and 29800000 only the second passes, and laps sharing the best time all pass.
      row.push_back(lap_timing::classifySectorAchievement(snapshot.allTimeSectorBest()[static_cast<std::size_t>(k)],
                                                          snapshot.allTimeHistoryComplete(), *t <= *sessionBest, *t,
                                                          sessionBest));
    }
    statuses.emplace(lap.number, std::move(row));
  }
  return statuses;
}

}  // namespace quorvane::session_video
