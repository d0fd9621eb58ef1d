/*
 * Ranks the recordings found on a camera against one session and plans where each chapter lies on
 * the session's timeline. rankMatches groups the video files into recordings, measures the session
 * once in a SessionFrame, and then tries up to four placements in turn: the file times as given,
 * the same times corrected by the kept clock error, the capture length, and a plain layout from
 * the session start. A group placed by one step is not offered to the next, so the order of the
 * steps shapes the result. Confidence stays within 0 to 1, while score adds small bonuses and
 * penalties and decides the sorting.
 */
#include "core/features/session_video/domain/gopro_video_matcher.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/features/session_video/domain/capture_window_rules.h"
#include "core/features/session_video/domain/session_video_file_paths.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/time_units.h"

namespace quorvane::session_video {

namespace {

using OptTime = std::optional<DateTime>;

constexpr std::int64_t kNearSessionMicros = 1'200'000'000;  // 20 min
// A camera start no further than this from an acknowledged capture counts as believable, and
// captureLengthMatches then refuses to overrule it by length.
constexpr std::int64_t kPlausibleClockMicros = 50'400'000'000;  // 14 h

struct ChapteredFile {
  ImportMediaFile file;
  std::int64_t chapter = 1;
};

// The chapters of one recording. groupFiles creates a group together with its first file and sorts
// the files by chapter, and the methods below rely on both.
struct Group {
  std::string id;
  std::vector<ChapteredFile> files;

  // Gives no length unless the chapter numbers run without a gap or repeat, because a missing
  // chapter would make the total too short. Chapters 2, 3 pass, since counting starts at the first
  // one held; chapters 1, 2, 4 fail at index 2, where 1 + 2 = 3 was expected.
  std::optional<RecordingLength> recordingLength() const {
    std::vector<std::optional<std::int64_t>> durations;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].chapter != files.front().chapter + static_cast<std::int64_t>(i)) return std::nullopt;
      durations.push_back(files[i].file.durationMs);
    }
    return session_video::recordingLength(durations);
  }
  // Takes the first creation time in chapter order, which is not necessarily the earliest one. If
  // chapter 1 has no time, the result is the start of a later chapter.
  OptTime firstStartedAt() const {
    for (const auto& f : files) {
      if (f.file.createdAt) return f.file.createdAt->toUtc();
    }
    return std::nullopt;
  }
  // Walks back from the last chapter. Creation time plus duration wins over the modification time
  // of the same file, and a file with neither hands over to the chapter before it.
  OptTime lastEndedAt() const {
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      if (it->file.createdAt && it->file.durationMs) return it->file.createdAt->toUtc().plusMilliseconds(*it->file.durationMs);
      if (it->file.modifiedAt) return it->file.modifiedAt->toUtc();
    }
    return std::nullopt;
  }
};

// The division drops the part below a millisecond, towards zero, so a gap of -1500 microseconds
// gives -1. The result is negative when `later` is in fact the earlier one.
std::int64_t msBetween(const DateTime& later, const DateTime& earlier) { return later.microsecondsSince(earlier) / 1000; }

// The session's times, worked out once and shared by the placements: s0 to s1 is the recorded
// span, a and b are the acknowledged start and stop of the capture if known, and t0 is the zero
// point of the planned positions.
struct SessionFrame {
  DateTime s0;
  DateTime s1;
  OptTime a;
  OptTime b;
  DateTime t0;
  // Serves as a divisor for coverage, so it must not be 0. rawLengthMs keeps the true value, which
  // can be 0 or negative.
  std::int64_t lengthMs = 1;  // at least 1
  std::int64_t rawLengthMs = 0;
  VideoCaptureWindow window;

  explicit SessionFrame(const SessionRecordingSummary& session)
      : s0(session.startedAtUtc()), s1(session.stoppedAtUtc()), window(session.videoCaptureWindowUtc()) {
    a = window.startAcknowledgedAt;
    b = window.stopAcknowledgedAt;
    // Planned positions count from the acknowledged capture start when there is one, while overlap
    // with the session is still measured from s0.
    t0 = a ? *a : s0;
    rawLengthMs = msBetween(s1, s0);
    lengthMs = std::max<std::int64_t>(1, rawLengthMs);
  }
};

// Milliseconds that start to end shares with from to to. Both ends of the clip must be known and
// in order, otherwise the answer is 0, which callers cannot tell from a clip lying outside.
std::int64_t overlapMs(const OptTime& start, const OptTime& end, const DateTime& from, const DateTime& to) {
  if (!start || !end || !end->isAfter(*start)) return 0;
  const DateTime& lo = start->isAfter(from) ? *start : from;
  const DateTime& hi = end->isBefore(to) ? *end : to;
  return hi.isAfter(lo) ? msBetween(hi, lo) : 0;
}

// With one end unknown the clip is treated as a single moment. The limits are exclusive: a clip
// ending exactly 20 minutes before s0 is not near.
bool isNearSession(OptTime start, OptTime end, const DateTime& s0, const DateTime& s1) {
  if (!start && !end) return false;
  if (!end) end = start;
  if (!start) start = end;
  return end->isAfter(s0.plusMicroseconds(-kNearSessionMicros)) && start->isBefore(s1.plusMicroseconds(kNearSessionMicros));
}

// Where a clip ends on the timeline, held between 0 and the session length. A clip with a start
// but no end runs to the acknowledged stop, or to s1 without one; a clip with no times fills the
// session.
std::int64_t sessionEndMs(const SessionFrame& frame, const OptTime& end, const OptTime& start) {
  if (!start && !end) return std::max<std::int64_t>(0, frame.rawLengthMs);
  const DateTime endPoint = end ? *end : (frame.b ? *frame.b : frame.s1);
  // The upper bound is raised to 0 because std::clamp is undefined when its upper bound is below
  // its lower one, as a session stopping before its start would cause.
  return std::clamp<std::int64_t>(msBetween(endPoint, frame.t0), 0, std::max<std::int64_t>(0, frame.rawLengthMs));
}

OptTime captureEndedAt(const ImportMediaFile& file) {
  if (file.createdAt && file.durationMs) return file.createdAt->toUtc().plusMilliseconds(*file.durationMs);
  if (file.modifiedAt) return file.modifiedAt->toUtc();
  return std::nullopt;
}

// Zero when the span touches the session, otherwise the gap to the nearer edge. One known end
// stands in for the other, and no times at all give no distance rather than 0.
std::optional<std::int64_t> distanceFromSessionMs(OptTime first, OptTime last, const DateTime& s0, const DateTime& s1) {
  if (!first && !last) return std::nullopt;
  if (!first) first = last;
  if (!last) last = first;
  if (!last->isBefore(s0) && !first->isAfter(s1)) return 0;
  if (last->isBefore(s0)) return msBetween(s0, *last);
  return msBetween(*first, s1);
}

// Length of the union of the planned spans, so footage that overlaps counts once. Spans 0-100,
// 50-150 and 200-250 merge into 0-150 and 200-250 and give 200. The list is taken by value because
// merging needs it sorted by start.
std::int64_t coveredSessionMs(std::vector<VideoImportSegment> segments) {
  std::sort(segments.begin(), segments.end(),
            [](const auto& l, const auto& r) { return l.placedFromSessionMs < r.placedFromSessionMs; });
  std::int64_t covered = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> current;
  for (const auto& s : segments) {
    if (current && s.placedFromSessionMs <= current->second) {
      current->second = std::max(current->second, s.sessionEndMs);
      continue;
    }
    if (current) covered += current->second - current->first;
    current = {s.placedFromSessionMs, s.sessionEndMs};
  }
  if (current) covered += current->second - current->first;
  return covered;
}

// Several chapters can be clipped to the same start, such as 0, so the chapter number settles
// their order.
bool compareSegments(const VideoImportSegment& l, const VideoImportSegment& r) {
  if (l.placedFromSessionMs != r.placedFromSessionMs) return l.placedFromSessionMs < r.placedFromSessionMs;
  return l.chapterIndex < r.chapterIndex;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Fills in only what does not depend on the placement method. Each caller must still set the
// positions and the capture times.
VideoImportSegment segmentOf(const Group& group, const ChapteredFile& file) {
  VideoImportSegment segment;
  segment.file = file.file;
  segment.groupId = group.id;
  segment.chapterIndex = file.chapter;
  return segment;
}

// Places a group by its file times, optionally corrected by a known clock error. Chapters that
// miss the session are dropped, and a group with none left gives no match, which lets rankMatches
// try another way.
std::optional<VideoImportMatch> placeByClock(const Group& group, const SessionFrame& frame,
                                           std::optional<std::int64_t> clockErrorMs) {
  const std::int64_t c = clockErrorMs.value_or(0);
  // The error is subtracted for comparing with the session and added back when capture times are
  // stored. With an error of 60000 ms, a file stamped 10:01 is compared as 10:00 and stored as
  // 10:01.
  const auto shifted = [c](const OptTime& t) -> OptTime { return t ? OptTime(t->plusMilliseconds(-c)) : std::nullopt; };
  OptTime runningEnd = shifted(group.firstStartedAt());
  std::vector<VideoImportSegment> segments;
  std::int64_t overlapTotal = 0;
  std::int64_t windowOverlap = 0;
  std::int64_t bytes = 0;
  for (std::size_t i = 0; i < group.files.size(); ++i) {
    const auto& chaptered = group.files[i];
    const ImportMediaFile& file = chaptered.file;
    const OptTime own = file.createdAt ? shifted(file.createdAt->toUtc()) : std::nullopt;
    // After the first chapter, the end of the previous one wins over the file's own time. If
    // chapter 1 starts at 10:00 and lasts 8 minutes, chapter 2 starts at 10:08 even when its file
    // repeats 10:00. The own time is used only once the chain has broken.
    OptTime start = i == 0 ? (own ? own : runningEnd) : (runningEnd ? runningEnd : own);
    OptTime end;
    if (start && file.durationMs) {
      end = start->plusMilliseconds(*file.durationMs);
    } else if (file.modifiedAt) {
      end = shifted(file.modifiedAt->toUtc());
    }
    // Must be set before the skips below, because a chapter outside the session still decides
    // where the next one starts. An unknown end breaks the chain here.
    runningEnd = end;
    const std::int64_t overlap = overlapMs(start, end, frame.s0, frame.s1);
    // Overlap needs both ends, so a file with just one known time can only pass on nearness.
    if (overlap <= 0 && !isNearSession(start, end, frame.s0, frame.s1)) continue;
    VideoImportSegment segment = segmentOf(group, chaptered);
    segment.placedFromSessionMs = start ? std::max<std::int64_t>(0, msBetween(*start, frame.t0)) : 0;
    segment.sessionEndMs = sessionEndMs(frame, end, start);
    // Drops near clips that hold nothing of the timeline: one ending before t0 gets 0 for both
    // positions, and one starting after the session keeps a start beyond its clamped end.
    if (segment.placedFromSessionMs >= segment.sessionEndMs) continue;
    if (frame.a && frame.b) {
      const std::int64_t inWindow = overlapMs(start, end, *frame.a, *frame.b);
      if (inWindow > 0) windowOverlap += inWindow;
    }
    segment.captureStartedAt = start ? OptTime(start->plusMilliseconds(c)) : std::nullopt;
    segment.captureEndedAt = end ? OptTime(end->plusMilliseconds(c)) : std::nullopt;
    if (overlap >= 1) overlapTotal += overlap;
    bytes += file.sizeBytes.value_or(0);
    segments.push_back(std::move(segment));
  }
  if (segments.empty()) return std::nullopt;
  // Clamped because chapters that overlap each other are added up separately and can exceed the
  // session length.
  const double sessionCoverage = clamp01(static_cast<double>(overlapTotal) / static_cast<double>(frame.lengthMs));
  double windowCoverage = 0;
  if (frame.a && frame.b) {
    windowCoverage = clamp01(static_cast<double>(windowOverlap) /
                             static_cast<double>(std::max<std::int64_t>(1, msBetween(*frame.b, *frame.a))));
  }
  // Covering half the session and the whole capture window gives 0.375 + 0.25 = 0.625. Without
  // both acknowledgements the window part stays 0, so the result cannot pass 0.75.
  double confidence = clamp01(0.75 * sessionCoverage + 0.25 * windowCoverage);
  // A placement that needed the clock correction stays below 0.5 however well it covers the
  // session.
  if (clockErrorMs) confidence = std::min(confidence, 0.49);
  std::stable_sort(segments.begin(), segments.end(), compareSegments);
  VideoImportMatch match;
  match.score = confidence + (segments.size() >= 2 ? 0.03 : 0.0) + (bytes > 0 ? 0.01 : 0.0);
  match.confidence = confidence;
  match.overlapMs = overlapTotal;
  match.totalSizeBytes = bytes;
  match.segments = std::move(segments);
  return match;
}

// Matches groups to acknowledged captures by length alone, for files whose clock cannot be used.
// Each result carries the index of its group in `groups`, so the caller can tell which groups are
// settled.
std::vector<std::pair<std::size_t, VideoImportMatch>> captureLengthMatches(const std::vector<const Group*>& groups,
                                                                           const SessionFrame& frame) {
  std::vector<CaptureLengthEntry> entries;
  // One entry per group in the same order, even when the length is unknown, because the returned
  // indexes are used on `groups` below.
  for (const Group* group : groups) entries.push_back({true, group->recordingLength()});
  const auto identified = recordingsIdentifiedByCaptureLength(frame.window, entries);
  std::vector<std::pair<std::size_t, VideoImportMatch>> matches;
  for (const auto& [index, capture] : identified) {
    const Group& group = *groups[index];
    const OptTime c = group.files.front().file.createdAt ? OptTime(group.files.front().file.createdAt->toUtc()) : std::nullopt;
    // A believable camera start that still failed to place the group speaks against the length
    // match, so only groups with no start or one more than 14 hours off go on.
    if (c && std::llabs(c->microsecondsSince(capture.startedAt)) <= kPlausibleClockMicros) continue;
    DateTime start = capture.startedAt;
    OptTime cameraStart = c;
    std::vector<VideoImportSegment> segments;
    std::int64_t overlapTotal = 0;
    std::int64_t bytes = 0;
    for (const auto& chaptered : group.files) {
      const std::int64_t duration = chaptered.file.durationMs.value_or(0);
      const DateTime end = start.plusMilliseconds(duration);
      VideoImportSegment segment = segmentOf(group, chaptered);
      // The position comes from the capture, but the stored times stay on the camera's own clock.
      // Both run on side by side, each chapter beginning where the one before it ended.
      segment.captureStartedAt = cameraStart;
      segment.captureEndedAt = cameraStart ? OptTime(cameraStart->plusMilliseconds(duration)) : std::nullopt;
      overlapTotal += overlapMs(start, end, frame.s0, frame.s1);
      segment.placedFromSessionMs = std::max<std::int64_t>(0, msBetween(start, frame.t0));
      // Keeps the segment at least 1 ms long when the clip runs past the session end or has no
      // duration.
      segment.sessionEndMs = std::max(sessionEndMs(frame, end, start), segment.placedFromSessionMs + 1);
      bytes += chaptered.file.sizeBytes.value_or(0);
      segments.push_back(std::move(segment));
      start = end;
      cameraStart = segments.back().captureEndedAt;
    }
    const double coverage = clamp01(static_cast<double>(overlapTotal) / static_cast<double>(frame.lengthMs));
    const double f = clamp01(0.75 * coverage + 0.25);
    VideoImportMatch match;
    // Only the confidence is capped. With coverage 0.8, f is 0.6 + 0.25 = 0.85, so the score
    // starts from 0.85 while the confidence reads 0.49.
    match.confidence = std::min(f, 0.49);
    match.score = f + (segments.size() >= 2 ? 0.03 : 0.0) + (bytes > 0 ? 0.01 : 0.0);
    match.overlapMs = overlapTotal;
    match.totalSizeBytes = bytes;
    match.identifiedByLength = true;
    match.segments = std::move(segments);
    matches.emplace_back(index, std::move(match));
  }
  return matches;
}

// Offers several recordings as one match, for a session filmed in more than one take. It needs at
// least two matches that truly overlap the session and come from different groups.
std::optional<VideoImportMatch> combinedMatch(const std::vector<VideoImportMatch>& matches, const SessionFrame& frame) {
  std::vector<const VideoImportMatch*> overlapping;
  for (const auto& m : matches) {
    if (m.overlapMs > 0) overlapping.push_back(&m);
  }
  if (overlapping.size() < 2) return std::nullopt;
  std::vector<VideoImportSegment> segments;
  for (const auto* m : overlapping) segments.insert(segments.end(), m->segments.begin(), m->segments.end());
  std::stable_sort(segments.begin(), segments.end(), compareSegments);
  std::set<std::string> groupIds;
  for (const auto& s : segments) groupIds.insert(s.groupId);
  if (groupIds.size() < 2) return std::nullopt;
  // Uses the union of the spans, unlike the window sum below, which counts overlapping takes twice
  // and relies on the clamp.
  const std::int64_t covered = coveredSessionMs(segments);
  const double sessionCoverage = clamp01(static_cast<double>(covered) / static_cast<double>(frame.lengthMs));
  double windowCoverage = 0;
  if (frame.a && frame.b) {
    std::int64_t inWindow = 0;
    for (const auto& s : segments) inWindow += overlapMs(s.captureStartedAt, s.captureEndedAt, *frame.a, *frame.b);
    windowCoverage = clamp01(static_cast<double>(inWindow) /
                             static_cast<double>(std::max<std::int64_t>(1, msBetween(*frame.b, *frame.a))));
  }
  std::int64_t bytes = 0;
  for (const auto& s : segments) bytes += s.file.sizeBytes.value_or(0);
  VideoImportMatch match;
  match.confidence = clamp01(0.75 * sessionCoverage + 0.25 * windowCoverage);
  // The 0.06 lifts the combination above a single recording of equal coverage. More segments than
  // groups means that at least one recording has several chapters.
  match.score = 0.06 + match.confidence + (segments.size() > groupIds.size() ? 0.03 : 0.0) + (bytes > 0 ? 0.01 : 0.0);
  match.overlapMs = covered;
  match.totalSizeBytes = bytes;
  match.segments = std::move(segments);
  return match;
}

// Lays the chapters end to end from position 0 without regard to their times, which affect only
// the score. Chapters that no longer fit are left out.
VideoImportMatch fallbackMatchGroup(const Group& group, const SessionFrame& frame) {
  const std::int64_t total = std::max<std::int64_t>(1, frame.rawLengthMs);
  std::int64_t offset = 0;
  std::int64_t bytes = 0;
  VideoImportMatch match;
  for (const auto& chaptered : group.files) {
    const std::int64_t remaining = total - offset;
    if (remaining <= 0) break;
    // A chapter of unknown length takes all that remains. In a session of 600 s, chapters of 400 s
    // and 300 s get 0-400 and 400-600. The break above keeps `remaining` at 1 or more, so the
    // bounds stay valid.
    const std::int64_t length = std::clamp<std::int64_t>(chaptered.file.durationMs.value_or(remaining), 1, remaining);
    VideoImportSegment segment = segmentOf(group, chaptered);
    segment.placedFromSessionMs = offset;
    segment.sessionEndMs = offset + length;
    segment.captureStartedAt = chaptered.file.createdAt ? OptTime(chaptered.file.createdAt->toUtc()) : std::nullopt;
    segment.captureEndedAt = captureEndedAt(chaptered.file);
    offset += length;
    bytes += chaptered.file.sizeBytes.value_or(0);
    match.segments.push_back(std::move(segment));
  }
  const auto distance = distanceFromSessionMs(group.firstStartedAt(), group.lastEndedAt(), frame.s0, frame.s1);
  const double base = distance ? 0.10 : 0.05;
  // The penalty grows with the distance as a share of a day: 2.4 hours cost 0.10, and the cap of
  // 0.18 is reached after 4.32 hours. A group without times gets 0.05 - 0.18 = -0.13 before
  // bonuses, so scores can be negative.
  const double penalty =
      distance ? std::clamp(static_cast<double>(*distance) / static_cast<double>(kDayMs), 0.0, 0.18) : 0.18;
  match.confidence = base;
  match.score = base - penalty + (match.segments.size() >= 2 ? 0.02 : 0.0) + (bytes > 0 ? 0.01 : 0.0);
  match.totalSizeBytes = bytes;
  return match;
}

// Stable, so equal scores keep the order in which the matches were added.
void sortByScore(std::vector<VideoImportMatch>& matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const auto& l, const auto& r) { return l.score > r.score; });
}

std::vector<VideoImportMatch> fallbackMatches(const std::vector<const Group*>& groups, const SessionFrame& frame) {
  std::vector<VideoImportMatch> matches;
  for (const Group* group : groups) matches.push_back(fallbackMatchGroup(*group, frame));
  sortByScore(matches);
  return matches;
}

// Groups keep the order in which their first file was listed. The map stores indexes rather than
// pointers, since the vector moves its elements as it grows.
std::vector<Group> groupFiles(const std::vector<ImportMediaFile>& files) {
  std::vector<Group> groups;
  std::map<std::string, std::size_t> byKey;
  for (const auto& file : files) {
    const auto chapter = cameraClipChapterFor(file.key(), file.name, std::optional<std::string>(file.folder));
    auto [it, inserted] = byKey.emplace(chapter.recordingKey, groups.size());
    if (inserted) groups.push_back(Group{chapter.recordingKey, {}});
    groups[it->second].files.push_back({file, chapter.chapterNumber});
  }
  for (auto& group : groups) {
    std::stable_sort(group.files.begin(), group.files.end(), [](const auto& l, const auto& r) { return l.chapter < r.chapter; });
  }
  return groups;
}

}  // namespace

std::vector<VideoImportMatch> GoProVideoMatcher::rankMatches(const std::string& cameraRemoteId,
                                                             const std::vector<ImportMediaFile>& files,
                                                             const SessionRecordingSummary& session) const {
  std::vector<ImportMediaFile> videos;
  for (const auto& file : files) {
    if (isSupportedSessionVideoFilePath(file.name)) videos.push_back(file);
  }
  const std::vector<Group> groups = groupFiles(videos);
  const SessionFrame frame(session);
  const auto clockError = session.cameraClockErrorMsFor(cameraRemoteId);
  std::vector<VideoImportMatch> timeMatches;
  std::vector<VideoImportMatch> clockMatches;
  // Runs parallel to `groups` and decides which groups the later steps still get to see.
  std::vector<bool> placed(groups.size(), false);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (auto match = placeByClock(groups[i], frame, std::nullopt)) {
      timeMatches.push_back(std::move(*match));
      // An error of 0 would only repeat the attempt that just failed.
      placed[i] = true;
    } else if (clockError && *clockError != 0) {
      if (auto shifted = placeByClock(groups[i], frame, clockError)) {
        clockMatches.push_back(std::move(*shifted));
        placed[i] = true;
      }
    }
  }
  if (!clockMatches.empty()) {
    AppLog::of("gopro_video_import")
        .debug("Placed GoPro recordings by the camera clock error the session kept.",
               {{"sessionId", session.id},
                {"recordings", static_cast<std::int64_t>(clockMatches.size())},
                {"clockErrorMs", *clockError}});
  }
  // Once a group fits by its unshifted times, length matching is skipped, and the other groups
  // compete by score as clock or fallback matches.
  if (!timeMatches.empty()) {
    std::vector<const Group*> rest;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (!placed[i]) rest.push_back(&groups[i]);
    }
    std::vector<VideoImportMatch> all;
    if (auto combined = combinedMatch(timeMatches, frame)) all.push_back(std::move(*combined));
    all.insert(all.end(), timeMatches.begin(), timeMatches.end());
    all.insert(all.end(), clockMatches.begin(), clockMatches.end());
    auto fallbacks = fallbackMatches(rest, frame);
    all.insert(all.end(), fallbacks.begin(), fallbacks.end());
    sortByScore(all);
    return all;
  }
  std::vector<const Group*> unplaced;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!placed[i]) unplaced.push_back(&groups[i]);
  }
  auto byLength = captureLengthMatches(unplaced, frame);
  std::set<std::size_t> identified;
  std::vector<VideoImportMatch> lengthMatches;
  // These indexes point into `unplaced`, not into `groups`, which is why the loop below tests
  // positions in `unplaced`.
  for (auto& [index, match] : byLength) {
    identified.insert(index);
    lengthMatches.push_back(std::move(match));
  }
  sortByScore(lengthMatches);
  std::vector<const Group*> rest;
  for (std::size_t i = 0; i < unplaced.size(); ++i) {
    if (!identified.contains(i)) rest.push_back(unplaced[i]);
  }
  sortByScore(clockMatches);
  // Here the kinds are sorted separately and joined in a fixed order, so a clock match stays ahead
  // of a length match that has a higher score.
  std::vector<VideoImportMatch> all = std::move(clockMatches);
  all.insert(all.end(), lengthMatches.begin(), lengthMatches.end());
  auto fallbacks = fallbackMatches(rest, frame);
  all.insert(all.end(), fallbacks.begin(), fallbacks.end());
  return all;
}

}  // namespace quorvane::session_video
