/*
 * Edits the timelines of composition tracks, each a run of segments that map a stretch of the
 * track to a stretch of a source file. Both edits work the same way: they split segments at the
 * edges of the edit, so that only whole segments need to be added, dropped or moved. Each edit
 * must leave the segments sorted and end to end from 0, because timeRange() reads the track's end
 * from the last segment and the other lookups build on that.
 */
#include "exportkit/media/media_composition.h"

#include <algorithm>

namespace quorvane::exportkit {
namespace {

// The code is a negative AVERROR kept in the media domain, not a POSIX error.
MediaError invalidRange(const char* what) {
  return MediaError({PlatformError::kMediaDomain, AVERROR(EINVAL), what, nullptr});
}

// Splits the track's segments at `time` so that a segment boundary falls there.
void splitAt(CompositionTrack& track, MediaTime time) {
  for (std::size_t i = 0; i < track.segments.size(); ++i) {
    CompositionSegment& segment = track.segments[i];
    // A time on a boundary or outside the segment needs no split, so a second split at the same
    // time changes nothing.
    if (!(segment.target.start < time && time < segment.target.end())) continue;
    const MediaTime head = time - segment.target.start;
    // Target and source are cut by the same length, since segments play at source speed. Splitting
    // target 0-10, source 5-15 at 4 leaves target 0-4, source 5-9 and a tail of target 4-10,
    // source 9-15.
    CompositionSegment tail = segment;
    tail.target = {time, segment.target.duration - head};
    tail.source = {segment.source.start + head, segment.source.duration - head};
    segment.target.duration = head;
    segment.source.duration = head;
    // Comes last, as inserting may move the vector's storage and leave `segment` dangling.
    track.segments.insert(track.segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
    return;
  }
}

}  // namespace

MediaTimeRange CompositionTrack::timeRange() const {
  if (segments.empty()) return {MediaTime::zero(), MediaTime::zero()};
  return {MediaTime::zero(), segments.back().target.end()};
}

const CompositionSegment* CompositionTrack::segmentAt(MediaTime time) const {
  for (const CompositionSegment& segment : segments) {
    if (segment.target.containsTime(time)) return segment.isEmpty() ? nullptr : &segment;
  }
  return nullptr;
}

CompositionTrack* MediaComposition::addTrack(MediaType type) {
  if (tracks_.size() >= kMaxTracks) return nullptr;
  // Ids are not reused: after tracks 1 and 2 are added and 2 is removed, the next one gets 3.
  tracks_.push_back(CompositionTrack{nextTrackId_++, type, {}, {}});
  return &tracks_.back();
}

void MediaComposition::removeTrack(std::int32_t trackId) {
  std::erase_if(tracks_, [&](const CompositionTrack& t) { return t.trackId == trackId; });
}

CompositionTrack* MediaComposition::track(std::int32_t trackId) {
  for (CompositionTrack& t : tracks_) {
    if (t.trackId == trackId) return &t;
  }
  return nullptr;
}

const CompositionTrack* MediaComposition::track(std::int32_t trackId) const {
  // The cast is sound because the other overload changes nothing; the result is const again on
  // return.
  return const_cast<MediaComposition*>(this)->track(trackId);
}

std::vector<const CompositionTrack*> MediaComposition::tracksOf(MediaType type) const {
  std::vector<const CompositionTrack*> out;
  for (const CompositionTrack& t : tracks_) {
    if (t.mediaType == type) out.push_back(&t);
  }
  return out;
}

void MediaComposition::insertTimeRange(CompositionTrack& track, MediaTimeRange range, const MediaAssetPtr& asset,
                                       std::int32_t sourceTrackId, MediaTime at) {
  // All checks come before the first change, so a refused insertion leaves the track as it was.
  if (!range.isNumeric() || !at.isNumeric() || at < MediaTime::zero()) throw invalidRange("The time range is not numeric.");
  if (range.duration <= MediaTime::zero()) throw invalidRange("The time range is empty.");
  const AssetTrack* source = asset ? asset->track(sourceTrackId) : nullptr;
  if (source == nullptr) throw invalidRange("The source track does not exist.");
  // A picture track's first picture covers from its file's start: a track that starts a little into its file
  // (cut by stream copy beside a sound that starts at 0) is read from its first picture there, as a player shows it.
  const MediaTime covered =
      source->mediaType == MediaType::video ? minTime(MediaTime::zero(), source->timeRange.start) : source->timeRange.start;
  if (range.start < covered || source->timeRange.end() < range.end()) {
    // The problem is passed explicitly, since this error's code alone would be sorted as
    // "unreadable".
    throw sourceReadError(asset->path(), invalidRange("The time range lies outside the source track.").error(),
                          MediaSourceProblem::rangeMissing);
  }
  const MediaTime end = track.timeRange().end();
  if (end < at) track.segments.push_back({nullptr, 0, {}, {end, at - end}});
  splitAt(track, at);
  // Whatever starts at or after `at` makes room. With a 3-second insertion at 4, a segment
  // starting at 4 moves to 7, so the search below finds it as the first one later than `at`.
  for (CompositionSegment& segment : track.segments) {
    if (at <= segment.target.start) segment.target.start = segment.target.start + range.duration;
  }
  const CompositionSegment inserted{asset, sourceTrackId, range, {at, range.duration}};
  const auto place = std::find_if(track.segments.begin(), track.segments.end(),
                                  [&](const CompositionSegment& s) { return at < s.target.start; });
  track.segments.insert(place, inserted);
}

void MediaComposition::removeTimeRange(CompositionTrack& track, MediaTimeRange range) {
  if (!range.isNumeric() || range.duration <= MediaTime::zero()) return;
  splitAt(track, range.start);
  splitAt(track, range.end());
  std::erase_if(track.segments, [&](const CompositionSegment& s) {
    // After the two splits a segment lies wholly inside or wholly outside the range. Removing 2-5
    // from a single segment 0-10 drops the middle piece, and the piece at 5 moves to 2.
    return range.start <= s.target.start && s.target.end() <= range.end();
  });
  for (CompositionSegment& segment : track.segments) {
    if (range.end() <= segment.target.start) segment.target.start = segment.target.start - range.duration;
  }
}

MediaTime MediaComposition::duration() const {
  MediaTime longest = MediaTime::zero();
  for (const CompositionTrack& t : tracks_) longest = maxTime(longest, t.timeRange().end());
  return longest;
}

}  // namespace quorvane::exportkit
