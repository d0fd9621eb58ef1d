#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "exportkit/media/media_asset.h"

namespace quorvane::exportkit {

// One edit of a composition track: `target` of the track shows `source` of a file's track at the same speed;
// an empty segment (no asset) is a gap.
struct CompositionSegment {
  MediaAssetPtr asset;
  std::int32_t sourceTrackId = 0;
  MediaTimeRange source;
  MediaTimeRange target;

  bool isEmpty() const { return asset == nullptr; }
};

struct CompositionTrack {
  std::int32_t trackId = 0;
  MediaType mediaType = MediaType::video;
  AffineTransform preferredTransform;
  std::vector<CompositionSegment> segments;  // in timeline order, end to end from 0

  // From 0 to the end of the last segment.
  MediaTimeRange timeRange() const;
  // The non-empty segment whose target holds the time; none in a gap or past the end.
  const CompositionSegment* segmentAt(MediaTime time) const;
};

// Tracks cut from files and laid on one timeline, for an export session to read. Track ids count from 1.
class MediaComposition {
 public:
  static constexpr std::size_t kMaxTracks = 16;

  // A new empty track; none past kMaxTracks. The pointer stays valid until that track is removed, whatever
  // else is added or removed.
  CompositionTrack* addTrack(MediaType type);
  void removeTrack(std::int32_t trackId);
  CompositionTrack* track(std::int32_t trackId);
  const CompositionTrack* track(std::int32_t trackId) const;
  const std::list<CompositionTrack>& tracks() const { return tracks_; }
  std::vector<const CompositionTrack*> tracksOf(MediaType type) const;

  // Inserts `range` of the asset's track at `at` on the composition track, moving what lay from `at` on by
  // the range's length; a gap before `at` is filled with an empty segment. Throws MediaError when the range
  // is not numeric, empty, or outside the source track (a video track reaches back to its file's 0, where its
  // first picture stands in).
  void insertTimeRange(CompositionTrack& track, MediaTimeRange range, const MediaAssetPtr& asset,
                       std::int32_t sourceTrackId, MediaTime at);
  // Removes `range` of the track's timeline; what lay after it moves back by the removed length.
  void removeTimeRange(CompositionTrack& track, MediaTimeRange range);
  // The end of the longest track.
  MediaTime duration() const;

 private:
  std::list<CompositionTrack> tracks_;
  std::int32_t nextTrackId_ = 1;
};

}  // namespace quorvane::exportkit
