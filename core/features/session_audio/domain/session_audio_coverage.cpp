/*
 * Places sound and video on one session timeline in milliseconds and reports where a clip group's
 * video lacks audio. Chapters of the group become spans through the same mapping that real
 * embedded tracks use, so both sides of the comparison share one set of alignment rules. The spans
 * are united, the outer edges give the video's extent, and recordings are measured against it. For
 * an explicit mix, a cursor then walks over the united spans of the heard tracks and notes the
 * holes. Reported ranges are relative to the video's start, while the spans themselves stay in
 * session time.
 */
#include "core/features/session_audio/domain/session_audio_coverage.h"

#include <algorithm>

#include "core/features/session_video/domain/session_video_composition.h"

namespace quorvane::session_audio {

namespace {

using session_video::SessionVideoAlignment;
using session_video::SessionVideoSegment;

// Differences of exactly 1000 ms are still tolerated, because the comparisons with this value are
// strict.
constexpr std::int64_t kToleranceMs = 1000;

// The session stretch a track occupies, ms.
struct Span {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;

  // The mapping offset is the file position at session time 0, so its negation is the session time
  // at which the file starts. An offset of -2,000,000 us with a length of 3,000,000 us gives 2000
  // to 5000 ms.
  static Span of(const SessionAudioTrack& track) {
    const std::int64_t start = -track.mapping.offsetUs / 1000;
    return {start, start + track.durationUs / 1000};
  }
};

// The sorted union; empty spans dropped, touching spans merged.
std::vector<Span> unite(std::vector<Span> spans) {
  // Must come before the merge, which would otherwise keep an empty or reversed span as a result
  // of its own.
  std::erase_if(spans, [](const Span& span) { return span.startMs >= span.endMs; });
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.startMs < b.startMs; });
  std::vector<Span> united;
  for (const Span& span : spans) {
    // The strict comparison joins touching spans: 0–1000 and 1000–2000 become 0–2000. The result
    // is ascending and disjoint, so its last span also has the latest end.
    if (united.empty() || united.back().endMs < span.startMs) {
      united.push_back(span);
    } else {
      // A span can lie wholly inside the previous one, so the end may only grow.
      united.back().endMs = std::max(united.back().endMs, span.endMs);
    }
  }
  return united;
}

}  // namespace

// Lengths and offsets come from different chapters: the length depends on the chapter that
// follows, the anchor and clip offset on the first chapter of the group, so that all its chapters
// move together.
EmbeddedSessionAudioPlacement embeddedSessionAudioPlacement(const SessionVideoSegment& segment,
                                                            const std::vector<SessionVideoSegment>& segments,
                                                            const SessionVideoAlignment& alignment,
                                                            std::int64_t sourceDurationUs) {
  std::vector<const SessionVideoSegment*> group;
  for (const SessionVideoSegment& each : segments) {
    if (each.groupId == segment.groupId) group.push_back(&each);
  }
  std::stable_sort(group.begin(), group.end(), [](const SessionVideoSegment* a, const SessionVideoSegment* b) {
    return a->sessionStartMs < b->sessionStartMs;
  });
  std::int64_t durationUs = sourceDurationUs;
  // A segment that is not in the list has no known successor and keeps its full source length.
  const auto at = std::find_if(group.begin(), group.end(), [&](const SessionVideoSegment* each) { return *each == segment; });
  if (at != group.end() && at + 1 != group.end()) {
    const std::int64_t nextUs = ((*(at + 1))->sessionStartMs - segment.sessionStartMs) * 1000;
    // Only a later start that falls inside the source cuts the sound. Chapters at 0 and 60,000 ms
    // with a 60,500,000 us source give 60,000,000 us, which avoids half a second of overlap. Two
    // chapters with the same start give 0 here, which is ignored, so the length stays positive.
    if (nextUs >= 1 && nextUs < sourceDurationUs) durationUs = nextUs;
  }
  // Without a group member in the list, the segment acts as its own first chapter. A clip with an
  // empty group id is looked up by its path instead.
  const SessionVideoSegment& first = group.empty() ? segment : *group.front();
  const std::int64_t anchor =
      alignment.anchorStartMsOf(first.groupId.empty() ? first.localPath : first.groupId, first.sessionStartMs);
  const std::int64_t clip = alignment.clipOffsetMs(first);
  // The last argument is session time 0, which makes the result a mapping offset.
  const std::int64_t offsetMs =
      session_video::independentSourceVideoPositionMsForTelemetry(anchor, clip, segment.sessionStartMs, 0);
  return {durationUs, offsetMs * 1000, sourceDurationUs};
}

SessionAudioTrack mapEmbeddedSessionAudio(const SessionAudioTrack& track, const std::optional<std::string>& filePath,
                                          const std::vector<SessionVideoSegment>& segments,
                                          const SessionVideoAlignment& alignment) {
  if (track.kind != SessionAudioKind::video || segments.empty()) return track;
  const SessionVideoSegment* chapter = nullptr;
  // Group and index are tried before the path, so a track still finds its chapter after the file
  // has moved. A track without a group id matches no chapter here.
  if (track.videoChapterIndex) {
    for (const SessionVideoSegment& each : segments) {
      if (track.videoGroupId == each.groupId && each.chapterIndex == *track.videoChapterIndex) {
        chapter = &each;
        break;
      }
    }
  }
  if (chapter == nullptr && filePath) {
    for (const SessionVideoSegment& each : segments) {
      if (each.localPath == *filePath) {
        chapter = &each;
        break;
      }
    }
  }
  if (chapter == nullptr) return track;
  // Starts from the uncut source length when it is known. Using the already cut length would keep
  // a track short after the next chapter moved later or disappeared.
  const EmbeddedSessionAudioPlacement placed = embeddedSessionAudioPlacement(
      *chapter, segments, alignment, track.sourceDurationUs.value_or(track.durationUs));
  return track.copyWith({.durationUs = placed.durationUs,
                         .mapping = AudioTimeMapping{placed.offsetUs},
                         .sourceDurationUs = placed.sourceDurationUs});
}

std::optional<SessionAudioCoverage> sessionAudioCoverage(
    const SessionVideoAlignment& alignment, bool explicitMix, const std::function<bool(const SessionAudioTrack&)>& isHeard,
    const std::function<std::optional<std::string>(const SessionAudioTrack&)>& pathOf,
    const std::optional<SessionVideoSegment>& segment, const std::vector<SessionVideoSegment>& segments,
    const std::vector<SessionAudioTrack>& tracks) {
  if (!segment || segments.empty()) return std::nullopt;
  std::vector<Span> chapters;
  for (const SessionVideoSegment& chapter : segments) {
    if (chapter.groupId != segment->groupId) continue;
    const std::int64_t lengthMs = chapter.durationMs.value_or(chapter.sessionEndMs - chapter.sessionStartMs);
    // Has to precede the track below, since checked() throws on a length that is not positive.
    if (lengthMs <= 0) continue;
    // A temporary track lets the chapter pass through mapEmbeddedSessionAudio, including the cut
    // at the next chapter.
    const SessionAudioTrack stand = SessionAudioTrack::checked({.id = "coverage-" + std::to_string(chapter.chapterIndex),
                                                                .label = "",
                                                                .fingerprint = "coverage",
                                                                .durationUs = lengthMs * 1000,
                                                                .kind = SessionAudioKind::video,
                                                                .videoGroupId = chapter.groupId,
                                                                .videoChapterIndex = chapter.chapterIndex});
    chapters.push_back(Span::of(mapEmbeddedSessionAudio(stand, chapter.localPath, segments, alignment)));
  }
  const std::vector<Span> video = unite(std::move(chapters));
  if (video.empty()) return std::nullopt;
  // The extent runs from the first start to the last end, so a pause between chapters counts
  // towards videoMs.
  const std::int64_t videoStart = video.front().startMs;
  const std::int64_t videoEnd = video.back().endMs;
  SessionAudioCoverage coverage{.videoMs = videoEnd - videoStart};

  for (const SessionAudioTrack& track : tracks) {
    if (track.kind != SessionAudioKind::recording) continue;
    const Span span = Span::of(track);
    const std::int64_t s = std::max(span.startMs, videoStart);
    const std::int64_t e = std::min(span.endMs, videoEnd);
    // Ranges are clipped to the video first. With video from 0 to 60,000 ms, a recording from 1500
    // to 70,000 ms is stored as 1500–60,000, and one starting at 800 ms gets no entry.
    if (e - s < 1) {
      coverage.partial[track.id] = std::nullopt;
    } else if (s - videoStart > kToleranceMs || videoEnd - e > kToleranceMs) {
      coverage.partial[track.id] = SessionAudioCoverageRange{s - videoStart, e - videoStart};
    }
  }

  if (!explicitMix) return coverage;
  std::vector<Span> heard;
  for (const SessionAudioTrack& track : tracks) {
    if (!isHeard(track)) continue;
    const SessionAudioTrack placed =
        track.kind == SessionAudioKind::video ? mapEmbeddedSessionAudio(track, pathOf(track), segments, alignment) : track;
    heard.push_back(Span::of(placed));
  }
  std::vector<Span> spans = unite(std::move(heard));
  // This empty span at the end makes the loop examine the tail too. It is added after unite(),
  // which would drop it. With 10,000 ms of video heard only up to 4000 ms, it yields the gap
  // 4000–10,000.
  spans.push_back({videoEnd, videoEnd});
  std::int64_t cursor = videoStart;
  for (const Span& span : spans) {
    const std::int64_t g = std::min(span.startMs, videoEnd);
    if (g - cursor > kToleranceMs) coverage.gaps.push_back({cursor - videoStart, g - videoStart});
    // Sound that ended before the video began must not pull the cursor back.
    cursor = std::max(cursor, span.endMs);
    if (cursor >= videoEnd) break;
  }
  return coverage;
}

}  // namespace quorvane::session_audio
