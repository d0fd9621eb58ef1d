/*
 * Works out which known tracks a recorded drive may have been on. The usable fixes are gathered
 * once; their median is the point tracks are ranked around, and the nearby tracks that have a
 * start/finish line are scored by the crossings counted there and by the words their names share
 * with the file's. The sorted candidates then give a confidence, which decides whether the best is
 * preselected.
 */
#include "core/features/session_import/domain/import_track_matching.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/tracks/domain/rank_tracks_by_proximity.h"

namespace quorvane::session_import {
namespace import_track_matching {
namespace {

// Only the position of a fix takes part; keeping the two numbers alone keeps an hour of fixes small.
std::vector<TrackLocation> matchingFixesOf(const ParsedImportSamples& samples) {
  std::vector<TrackLocation> fixes;
  fixes.reserve(samples.size());
  const auto& accuracies = samples.column(&ParsedImportSample::accuracy);
  const auto& latitudes = samples.column(&ParsedImportSample::latitude);
  const auto& longitudes = samples.column(&ParsedImportSample::longitude);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // This check comes first because the position is dereferenced below. A fix that states no
    // accuracy is kept.
    if (!samples.hasGps(i)) continue;
    // Written so that a NaN accuracy fails.
    if (const ImportReading accuracy = accuracies.at(i); accuracy && !(*accuracy <= kTrackMatchAccuracyLimitMetres)) {
      continue;
    }
    fixes.push_back({*latitudes.at(i), *longitudes.at(i)});
  }
  return fixes;
}

// The median latitude and the median longitude, each on its own (the upper middle for an even count).
TrackLocation medianOrigin(const std::vector<TrackLocation>& fixes) {
  // A median keeps a few stray fixes from dragging the origin away from the track. The list must
  // not be empty, since the middle element is read; resolveTrackCandidates returns before this
  // with fewer than two fixes.
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  latitudes.reserve(fixes.size());
  longitudes.reserve(fixes.size());
  for (const auto& fix : fixes) {
    latitudes.push_back(fix.latitude);
    longitudes.push_back(fix.longitude);
  }
  const auto middle = fixes.size() / 2;
  std::nth_element(latitudes.begin(), latitudes.begin() + middle, latitudes.end());
  std::nth_element(longitudes.begin(), longitudes.begin() + middle, longitudes.end());
  return {latitudes[middle], longitudes[middle]};
}

// Words are runs of ASCII letters and digits, and any other byte separates them. Short forms are
// spelled out so that both spellings meet: "Club GP" and "Club Grand Prix" both give club, grand,
// prix. Being a set, it counts a repeated word once.
std::set<std::string> tokenize(const std::string& text) {
  static const std::map<std::string, std::vector<std::string>> kExpansions = {
      {"gp", {"grand", "prix"}}, {"nat", {"national"}}, {"intl", {"international"}}, {"int", {"international"}}};
  std::set<std::string> tokens;
  std::string word;
  const auto flush = [&] {
    if (word.empty()) return;
    if (const auto it = kExpansions.find(word); it != kExpansions.end()) {
      tokens.insert(it->second.begin(), it->second.end());
    } else {
      tokens.insert(word);
    }
    word.clear();
  };
  for (const char raw : text) {
    const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word.push_back(c);
    } else {
      flush();
    }
  }
  // The last word has no separator after it to store it.
  flush();
  return tokens;
}

// Shared words over all distinct words: {club, grand, prix} against {club, national} is 1 / (3 + 2
// - 1) = 0.25. An empty side gives 0, so two names without words do not count as alike.
double jaccard(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.empty() || b.empty()) return 0;
  std::size_t shared = 0;
  for (const auto& word : a) shared += b.count(word);
  if (shared == 0) return 0;
  return static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
}

double distanceOrInfinity(const TrackMatchCandidate& candidate) {
  return candidate.distanceMetres.value_or(std::numeric_limits<double>::infinity());
}

bool ranksBefore(const TrackMatchCandidate& a, const TrackMatchCandidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.track->isDefault != b.track->isDefault) return a.track->isDefault;
  return distanceOrInfinity(a) < distanceOrInfinity(b);
}

bool lapsWithinOneOf(int laps, std::optional<int> expected) {
  return !expected || std::abs(laps - *expected) <= 1;
}

// Counts passes from behind the line to ahead of it, within the gate's width. Fixes inside the
// side band are skipped without replacing `previous`, so jitter on the line is not counted, while
// a slow pass with fixes in the band still is. A pass the other way only updates `previous`.
int countForwardCrossingsOf(const std::vector<TrackLocation>& fixes, const TrackStartFinishLine& line) {
  const lap_timing::SplitLinePlane plane(line.latitude, line.longitude, line.bearingDegrees);
  const double halfWidth = line.widthMetres / 2;
  int crossings = 0;
  std::optional<lap_timing::SplitLineProjection> previous;
  for (const auto& fix : fixes) {
    const auto offset = plane.offsetOf(fix.latitude, fix.longitude);
    // offsetMetres: ahead of the line in its direction of travel; alongMetres: sideways along the gate.
    const auto here = plane.project(offset.x, offset.y);
    const bool ahead = here.offsetMetres > lap_timing::kSplitLineSideBandMetres;
    const bool behind = here.offsetMetres < -lap_timing::kSplitLineSideBandMetres;
    if (!ahead && !behind) continue;
    if (ahead && previous && previous->offsetMetres < -lap_timing::kSplitLineSideBandMetres) {
      const double f = lap_timing::splitLineCrossingFraction(here.offsetMetres, previous->offsetMetres);
      // Where the path met the line, sideways from its centre: from 2 m to 6 m with f = 0.25 gives
      // 3 m, which counts on a gate 10 m wide (half width 5).
      const double lateral = previous->alongMetres + (here.alongMetres - previous->alongMetres) * f;
      if (std::fabs(lateral) <= halfWidth) ++crossings;
    }
    previous = here;
  }
  return crossings;
}

}  // namespace
}  // namespace import_track_matching

double trackNameSimilarity(const std::optional<std::string>& name, const TestTrack& track) {
  using namespace import_track_matching;
  if (!name) return 0;
  const auto words = tokenize(*name);
  if (words.empty()) return 0;
  return std::max(jaccard(words, tokenize(track.name)), jaccard(words, tokenize(track.displayName())));
}


int countForwardCrossings(const ParsedImportSamples& samples, const TrackStartFinishLine& line) {
  using namespace import_track_matching;
  return countForwardCrossingsOf(matchingFixesOf(samples), line);
}

TrackMatchResult resolveTrackCandidates(const std::vector<TestTrackPtr>& tracks,
                                        const ParsedImportSamples& samples,
                                        std::optional<int> expectedLapCount,
                                        const std::optional<std::string>& fileTrackName) {
  using namespace import_track_matching;
  const auto fixes = matchingFixesOf(samples);
  TrackMatchResult result;
  // A crossing needs two fixes. This result has neither candidates nor a custom seed, which sets
  // it apart from a drive with no known track nearby.
  if (fixes.size() < 2) return result;

  std::vector<RankedTrack> near;
  for (auto& ranked : rankTracksByProximity(tracks, medianOrigin(fixes))) {
    // The loops below dereference the track and its line without asking again, so both must be
    // present here.
    if (ranked.track && ranked.track->startFinishLine && ranked.distanceMetres &&
        *ranked.distanceMetres <= kTrackMatchRadiusMetres) {
      near.push_back(std::move(ranked));
    }
  }
  if (near.empty()) {
    result.customSeed = CustomTrackSeed{};
    return result;
  }

  std::map<std::string, int> layoutsPerVenue;
  for (const auto& ranked : near) ++layoutsPerVenue[ranked.track->id];

  for (const auto& ranked : near) {
    TrackMatchCandidate candidate;
    candidate.track = ranked.track;
    candidate.distanceMetres = ranked.distanceMetres;
    candidate.crossingCount = countForwardCrossingsOf(fixes, *ranked.track->startFinishLine);
    // Laps lie between crossings: 5 crossings enclose 4 laps, and a single one encloses none.
    candidate.lapCount = candidate.crossingCount > 0 ? candidate.crossingCount - 1 : 0;
    double crossingScore = 0.15;
    if (candidate.crossingCount > 0) {
      crossingScore = lapsWithinOneOf(candidate.lapCount, expectedLapCount) ? 1.0 : 0.7;
    }
    candidate.nameSimilarity = trackNameSimilarity(fileTrackName, *ranked.track);
    // A crossed line outranks an uncrossed one whatever the names say: a wrong lap count with no
    // shared word scores 0.75 * 0.7 = 0.525, no crossing with a perfect name 0.75 * 0.15 + 0.25 =
    // 0.3625.
    candidate.score = 0.75 * crossingScore + 0.25 * candidate.nameSimilarity;
    result.candidates.push_back(std::move(candidate));
  }
  // Being stable, the sort leaves full ties in the order the proximity ranking gave.
  std::stable_sort(result.candidates.begin(), result.candidates.end(), ranksBefore);

  const auto& best = result.candidates.front();
  // Tracks with an empty id cannot be told to share a venue, so such a best counts as the only
  // layout of its own.
  const int venueCount = best.track->id.empty() ? 1 : layoutsPerVenue[best.track->id];
  // A lone candidate has no rival, and 1.0 clears the margin asked for below.
  const double margin = result.candidates.size() > 1 ? best.score - result.candidates[1].score : 1.0;
  TrackMatchConfidence confidence = TrackMatchConfidence::medium;
  // A fitting lap count is not enough for high when a venue has several layouts nearby, as they
  // may share one line. If two layouts both fit, with name similarities 0.25 and 0, the margin is
  // only 0.0625 and the best stays medium.
  if (best.crossingCount == 0) {
    confidence = TrackMatchConfidence::low;
  } else if (lapsWithinOneOf(best.lapCount, expectedLapCount) &&
             (best.nameSimilarity >= 0.6 || venueCount == 1 || margin >= 0.3)) {
    confidence = TrackMatchConfidence::high;
  }
  // A medium best is preselected like a high one; the user may change either.
  if (confidence != TrackMatchConfidence::low) result.best = best;
  return result;
}

}  // namespace quorvane::session_import
