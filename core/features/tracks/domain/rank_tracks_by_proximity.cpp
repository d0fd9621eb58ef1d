#include "core/features/tracks/domain/rank_tracks_by_proximity.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/session_import/domain/import_text.h"

namespace quorvane {

namespace {

struct RankingKey {
  RankedTrack ranked;
  std::string lowerName;
};

bool sameDistance(const RankedTrack& a, const RankedTrack& b) { return a.distanceMetres == b.distanceMetres; }

// Within one run of equal distances, the places each venue holds are handed to its default layouts
// first and then to its others, each group keeping its order. Doing it after a sort on plain keys
// keeps the order total: a comparator that put defaults first only between two layouts of one
// venue could contradict the name order of a third track and would not be a strict weak order.
void putDefaultsFirstWithinVenues(std::vector<RankedTrack>& run) {
  std::map<std::string, std::vector<std::size_t>> placesByVenue;
  for (std::size_t i = 0; i < run.size(); ++i) placesByVenue[run[i].track->id].push_back(i);
  for (const auto& [venue, places] : placesByVenue) {
    if (places.size() < 2) continue;
    std::vector<RankedTrack> members;
    members.reserve(places.size());
    for (const std::size_t place : places) members.push_back(run[place]);
    std::stable_partition(members.begin(), members.end(),
                          [](const RankedTrack& member) { return member.track->isDefault; });
    for (std::size_t k = 0; k < places.size(); ++k) run[places[k]] = std::move(members[k]);
  }
}

}  // namespace

std::vector<RankedTrack> rankTracksByProximity(const std::vector<TestTrackPtr>& tracks, TrackLocation location) {
  std::vector<RankingKey> keys;
  keys.reserve(tracks.size());
  for (const TestTrackPtr& track : tracks) {
    RankingKey key;
    key.ranked.track = track;
    key.lowerName = session_import::lowerCaseText(track->displayName());
    if (track->startFinishLine) {
      key.ranked.distanceMetres = gps::haversineMetres(location.latitude, location.longitude,
                                                       track->startFinishLine->latitude,
                                                       track->startFinishLine->longitude);
    }
    keys.push_back(std::move(key));
  }
  std::stable_sort(keys.begin(), keys.end(), [](const RankingKey& a, const RankingKey& b) {
    const auto& da = a.ranked.distanceMetres;
    const auto& db = b.ranked.distanceMetres;
    if (da.has_value() != db.has_value()) return da.has_value();
    if (da && *da != *db) return *da < *db;
    return a.lowerName < b.lowerName;
  });

  std::vector<RankedTrack> ranked;
  ranked.reserve(keys.size());
  for (auto& key : keys) ranked.push_back(std::move(key.ranked));
  for (auto begin = ranked.begin(); begin != ranked.end();) {
    const auto end = std::find_if(begin, ranked.end(), [&](const RankedTrack& t) { return !sameDistance(*begin, t); });
    if (end - begin > 1) {
      std::vector<RankedTrack> run(begin, end);
      putDefaultsFirstWithinVenues(run);
      std::move(run.begin(), run.end(), begin);
    }
    begin = end;
  }
  return ranked;
}

}  // namespace quorvane
