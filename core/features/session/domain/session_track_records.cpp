/*
 * Reduces a list of recorded sessions to one record per car and venue, then optionally splits
 * those records into titled groups. A single pass over the sessions collects venue entries, each
 * holding its cars' fastest laps, its best time and the names from its latest session. The entries
 * are then sorted and flattened into records that copy the lap but share the session with the
 * input list. Grouping works on that finished list and keeps its order, so the sorting done in
 * sessionTrackRecords carries through to every group.
 */
#include "core/features/session/domain/session_track_records.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "core/features/session/domain/session_notes.h"
#include "core/platform/json/json_text.h"

namespace quorvane {

namespace {

// Holds a borrowed lap and the index of its session in the input list, so nothing is copied while
// faster laps keep replacing slower ones.
struct CarRecord {
  const SessionLapSummary* lap = nullptr;
  std::size_t session = 0;
};

// carOrder keeps the order in which cars were first met, because the hash map has no dependable
// order and the later stable sort leaves full ties as it finds them.
struct VenueEntry {
  std::string trackId;
  std::optional<std::string> layoutId;
  std::chrono::milliseconds allTimeBest{0};
  std::optional<DateTime> latestStart;
  std::string venueName;
  std::optional<std::string> layoutName;
  std::vector<std::string> carOrder;
  std::unordered_map<std::string, CarRecord> cars;
};

}  // namespace

std::string sessionCarKey(const SessionRecordingSummary& session) {
  // The prefixes keep an id and a name with the same text from becoming one car.
  if (!session.carId.empty()) return "id:" + session.carId;
  std::string name = trimUnicodeWhiteSpace(session.carName);
  // Going through unsigned char matters: std::tolower is undefined for negative values, which
  // bytes of non-ASCII names can be.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "name:" + name;
}

std::string SessionTrackRecord::key() const {
  return jsonCompactText(Json::array({trackId, jsonOrNull(layoutId), carKey}));
}

std::vector<SessionTrackRecord> sessionTrackRecords(const SessionRecordingListPtr& sessions,
                                                    const TrackLayoutBestLaps& bestLaps) {
  std::vector<SessionTrackRecord> records;
  if (!sessions) return records;
  std::vector<VenueEntry> entries;
  std::unordered_map<std::string, std::size_t> entryIndex;
  for (std::size_t i = 0; i < sessions->size(); ++i) {
    const SessionRecordingSummary& session = (*sessions)[i];
    const SessionLapSummary* lap = bestCountingLap(session);
    // A session without a counting lap adds nothing, so it can't supply the venue's name or its
    // latest start either.
    if (!lap) continue;
    const TrackLayoutKey key = bestLaps.keyOf(session.trackId, session.layoutId);
    // entries.size() is the index the new entry is about to get, so the push_back below must
    // happen exactly when the key was added.
    auto [at, added] = entryIndex.try_emplace(trackLayoutKeyText(key), entries.size());
    if (added) {
      VenueEntry entry;
      entry.trackId = key.trackId;
      entry.layoutId = key.layoutId;
      entry.allTimeBest = bestLaps.bestAt(session.trackId, session.layoutId).value_or(lap->duration());
      entries.push_back(std::move(entry));
    }
    // Taken after the push_back, which may move the entries and would leave an earlier reference
    // dangling.
    VenueEntry& entry = entries[at->second];
    if (!entry.latestStart || session.startedAt.isAfter(*entry.latestStart)) {
      entry.latestStart = session.startedAt;
      entry.venueName = session.trackName;
      entry.layoutName = sessionLayoutPlacement(session, bestLaps.catalog()).layoutName;
    }
    // Keeps the best no slower than any lap listed here: with a stored best of 90,000 ms and a lap
    // of 89,500 ms, the entry drops to 89,500 ms.
    if (lap->duration() < entry.allTimeBest) entry.allTimeBest = lap->duration();
    const std::string car = sessionCarKey(session);
    auto [record, newCar] = entry.cars.try_emplace(car, CarRecord{lap, i});
    if (newCar) {
      entry.carOrder.push_back(car);
    } else {
      const auto& held = (*sessions)[record->second.session];
      const bool faster = lap->duration() < record->second.lap->duration();
      // On equal times the session that started first holds the record, whatever the order of the
      // input list.
      const bool earlierTie =
          lap->duration() == record->second.lap->duration() && session.startedAt.isBefore(held.startedAt);
      if (faster || earlierTie) record->second = CarRecord{lap, i};
    }
  }

  // Pointers into entries are sound from here on because the vector no longer grows.
  std::vector<const VenueEntry*> ordered;
  ordered.reserve(entries.size());
  for (const auto& entry : entries) ordered.push_back(&entry);
  std::stable_sort(ordered.begin(), ordered.end(), [](const VenueEntry* a, const VenueEntry* b) {
    const int byStart = a->latestStart->compareTo(*b->latestStart);
    if (byStart != 0) return byStart > 0;
    if (a->trackId != b->trackId) return a->trackId < b->trackId;
    return a->layoutId.value_or("") < b->layoutId.value_or("");
  });

  for (const VenueEntry* entry : ordered) {
    // Marks where this venue's records begin, so the sort below orders its cars without disturbing
    // venues already written.
    const std::size_t first = records.size();
    for (const auto& car : entry->carOrder) {
      const CarRecord& held = entry->cars.at(car);
      records.push_back({entry->trackId, entry->venueName, entry->layoutId, entry->layoutName, car,
                         SessionRecordingPtr(sessions, &(*sessions)[held.session]), *held.lap, entry->allTimeBest});
    }
    std::stable_sort(records.begin() + static_cast<std::ptrdiff_t>(first), records.end(),
                     [](const SessionTrackRecord& a, const SessionTrackRecord& b) {
                       if (a.lap.duration() != b.lap.duration()) return a.lap.duration() < b.lap.duration();
                       return a.session->startedAt.isBefore(b.session->startedAt);
                     });
  }
  return records;
}

std::vector<SessionTrackRecordGroup> groupSessionTrackRecords(const std::vector<SessionTrackRecord>& records,
                                                              SessionTrackRecordGrouping grouping) {
  // Empty input still gives one group here, while the other groupings give none.
  if (grouping == SessionTrackRecordGrouping::none) return {{"", std::nullopt, records}};
  std::vector<SessionTrackRecordGroup> groups;
  std::unordered_map<std::string, std::size_t> index;
  // Per car group: the record whose session started latest, for the title.
  std::vector<const SessionTrackRecord*> latest;
  for (const auto& record : records) {
    const std::string key = grouping == SessionTrackRecordGrouping::track
                                ? jsonCompactText(Json::array({record.trackId, jsonOrNull(record.layoutId)}))
                                : record.carKey;
    auto [at, added] = index.try_emplace(key, groups.size());
    if (added) {
      groups.push_back({key, std::nullopt, {}});
      // latest grows in step with groups, so one index serves both; its pointers refer to the
      // caller's records, not to the copies in the groups.
      latest.push_back(&record);
      if (grouping == SessionTrackRecordGrouping::track) groups.back().title = record.displayName();
    } else if (record.session->startedAt.isAfter(latest[at->second]->session->startedAt)) {
      latest[at->second] = &record;
    }
    groups[at->second].records.push_back(record);
  }
  if (grouping == SessionTrackRecordGrouping::car) {
    for (std::size_t g = 0; g < groups.size(); ++g) groups[g].title = latest[g]->session->carName;
  }
  return groups;
}

}  // namespace quorvane
