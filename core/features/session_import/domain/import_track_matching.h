#pragma once

// Which catalogue or custom track a parsed recording was driven on. Tracks near the drive are scored by
// how often the drive crossed their start/finish line the right way and by how well the file's own track
// name fits them; the best one is chosen for the user only when the drive crossed its line.

#include <optional>
#include <string>
#include <vector>

#include "core/features/session_import/domain/parsed_import_samples.h"
#include "core/features/tracks/domain/test_track.h"

namespace quorvane::session_import {

struct TrackMatchCandidate {
  TestTrackPtr track;  // always has a start/finish line
  double score = 0;    // 0.75 × crossing score + 0.25 × name similarity
  // From the drive's median position to the track's start/finish line.
  std::optional<double> distanceMetres;
  int crossingCount = 0;  // forward crossings of the start/finish line
  int lapCount = 0;       // crossingCount − 1, 0 without a crossing
  double nameSimilarity = 0;
};

// The drive had enough fixes but no track was near it: the user may make a custom track from it.
struct CustomTrackSeed {
  bool operator==(const CustomTrackSeed&) const = default;
};

struct TrackMatchResult {
  std::vector<TrackMatchCandidate> candidates;  // best first
  std::optional<TrackMatchCandidate> best;      // preselected for the user
  std::optional<CustomTrackSeed> customSeed;
};

enum class TrackMatchConfidence { high, medium, low };

// Tracks within this distance of the drive are considered.
inline constexpr double kTrackMatchRadiusMetres = 3000;
// Fixes less accurate than this take no part in matching.
inline constexpr double kTrackMatchAccuracyLimitMetres = 25;

// `tracks`: the catalogue's tracks followed by the account's custom tracks; `samples` in time order;
// `expectedLapCount`: the file's own lap count.
TrackMatchResult resolveTrackCandidates(const std::vector<TestTrackPtr>& tracks,
                                        const ParsedImportSamples& samples,
                                        std::optional<int> expectedLapCount,
                                        const std::optional<std::string>& fileTrackName);

// Jaccard similarity of the words of `name` with those of the track's name or its display name, the
// larger of the two; common short forms ("GP", "Intl", …) are spelled out first.
double trackNameSimilarity(const std::optional<std::string>& name, const TestTrack& track);

// The forward crossings of the line within its width by the fixes that matching uses; fixes within 2 m
// of the line take no side.
int countForwardCrossings(const ParsedImportSamples& fixes, const TrackStartFinishLine& line);

}  // namespace quorvane::session_import
