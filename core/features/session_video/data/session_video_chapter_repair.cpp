/*
 * Repairs a session's segment list in two independent passes that share the layout helper
 * chapterLayout. One pass buckets lone clips by camera and recording key, takes a run of
 * consecutive chapter numbers and gives its files one group and one calibration; the other groups
 * segments by group id and rewrites their start and end times. Both compute from the untouched
 * input, collect changed copies in a parallel list and put them in place only at the end. The
 * reuniting pass has to come first, because the timeline pass lays out chapters only within a
 * group.
 */
#include "core/features/session_video/data/session_video_chapter_repair.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/features/session_video/data/session_video_link_store_log.h"
#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/platform/numeric/saturating_arithmetic.h"

namespace quorvane::session_video {

namespace {

// The chapters laid out from the first one's start, each lasting its duration or else its stored length.
std::vector<ChapterRange> chapterLayout(const std::vector<const SessionVideoSegment*>& chapters) {
  // The list must not be empty, since front() gives the start. With a first start of 3000 and
  // durations of 600000 and none, the second chapter starts at 603000 and lasts its stored end
  // minus start, or 1 ms when that is zero or negative.
  std::vector<std::optional<std::int64_t>> durations;
  durations.reserve(chapters.size());
  for (const auto* chapter : chapters) durations.push_back(chapter->durationMs);
  return chapterRangesForRecording(chapters.front()->sessionStartMs, durations, [&](std::size_t index, std::int64_t) {
    const auto* chapter = chapters[index];
    return std::max<std::int64_t>(saturatingSub(chapter->sessionEndMs, chapter->sessionStartMs), 1);
  });
}

// The sync values a reunited recording takes, each possibly absent.
struct JoinedCalibration {
  // The offset and source pairs are filled separately, so a source can be set without its offset,
  // and the two offsets can come from different chapters.
  std::optional<std::int64_t> syncOffsetMs;
  std::optional<std::string> syncSource;
  std::optional<std::int64_t> autoSyncOffsetMs;
  std::optional<std::string> autoSyncSource;
  std::optional<std::string> summaryAlignmentId;
};

// An offset measured against one chapter becomes the same offset against the recording's first chapter.
JoinedCalibration joinedCalibration(const std::vector<const SessionVideoSegment*>& chapters) {
  const auto ranges = chapterLayout(chapters);
  // How far chapter i starts after the first one in the new layout. If chapter 2 starts 600000 ms
  // in and has an offset of 250, the joined offset is 600250.
  const auto relativeStart = [&](std::size_t i) { return saturatingSub(ranges[i].startMs, ranges.front().startMs); };
  JoinedCalibration joined;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    if (!chapters[i]->syncOffsetMs) continue;
    joined.syncOffsetMs = saturatingAdd(*chapters[i]->syncOffsetMs, relativeStart(i));
    joined.syncSource = chapters[i]->syncSource;
    // The id is carried over only with an offset taken from the first chapter, which is not
    // shifted. With an offset from a later chapter it stays empty, and the caller then clears it
    // on each file of the run.
    if (i == 0) joined.summaryAlignmentId = chapters[i]->summaryAlignmentId;
    break;
  }
  // Reached without a source when no chapter has an offset or the chosen one names no source; the
  // first source named in the run is taken then.
  if (!joined.syncSource) {
    for (const auto* chapter : chapters) {
      if (chapter->syncSource) {
        joined.syncSource = chapter->syncSource;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    // Offset and source are taken only as a pair, so a chapter with just one of them is passed
    // over.
    if (!chapters[i]->autoSyncOffsetMs || !chapters[i]->autoSyncSource) continue;
    joined.autoSyncOffsetMs = saturatingAdd(*chapters[i]->autoSyncOffsetMs, relativeStart(i));
    joined.autoSyncSource = chapters[i]->autoSyncSource;
    break;
  }
  return joined;
}

// Takes what follows the last slash of either kind when no source name is stored; a path without a
// slash is returned whole.
std::string fileNameOf(const SessionVideoSegment& segment) {
  if (segment.sourceFileName) return *segment.sourceFileName;
  const auto slash = segment.localPath.find_last_of("/\\");
  return slash == std::string::npos ? segment.localPath : segment.localPath.substr(slash + 1);
}

}  // namespace

std::int64_t sessionLengthMs(const SessionRecordingSummary& session) {
  // Microseconds are divided down to whole milliseconds, so 1999 becomes 1; a stop before the
  // start gives 0.
  return std::max<std::int64_t>(0, session.stoppedAtUtc().microsecondsSince(session.startedAtUtc()) / 1'000);
}

std::vector<SessionVideoSegment> reuniteSplitCameraChapters(const SessionRecordingSummary& session,
                                                            std::vector<SessionVideoSegment> segments) {
  if (segments.size() <= 1) return segments;
  // Counted over the whole list first, so that a clip already sharing its group with another is
  // left alone below.
  std::map<std::string, std::size_t> groupSizes;
  for (const auto& segment : segments) ++groupSizes[segment.groupId];

  // Buckets of (chapter number, segment index) by camera and recording key, in order of creation.
  using Entry = std::pair<std::int64_t, std::size_t>;
  std::vector<std::vector<Entry>> buckets;
  std::map<std::pair<std::string, std::string>, std::size_t> bucketOf;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    if (groupSizes[segment.groupId] != 1) continue;
    const CameraClipChapter chapter = cameraClipChapterFor("", fileNameOf(segment), segment.sourceFolder);
    if (chapter.recordingKey.empty()) continue;
    // The next free bucket index is offered for the key; a key seen before keeps its old index,
    // and only a new one gets a new bucket.
    const auto [found, created] = bucketOf.try_emplace({segment.sourceId, chapter.recordingKey}, buckets.size());
    if (created) buckets.emplace_back();
    buckets[found->second].emplace_back(chapter.chapterNumber, i);
  }

  // Changes are held back here because `first` and the `chapters` pointers refer into `segments`,
  // and later buckets must still compare the original values.
  std::vector<std::optional<SessionVideoSegment>> replacements(segments.size());
  std::int64_t groupCount = 0;
  std::int64_t chapterCount = 0;
  for (auto& bucket : buckets) {
    if (bucket.size() < 2) continue;
    std::stable_sort(bucket.begin(), bucket.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    // The run starts at the lowest chapter number and ends at the first gap, repeated number or
    // capture time that does not continue the recording. Numbers 1, 2, 4 can join 1 and 2, and 4
    // stays a clip of its own.
    std::size_t runLength = 1;
    const auto& first = segments[bucket.front().second];
    while (runLength < bucket.size()) {
      const auto& [number, index] = bucket[runLength];
      const auto& previous = bucket[runLength - 1];
      if (number != saturatingAdd(previous.first, 1) ||
          !chapterContinuesRecording(segments[index].captureStartedAt, segments[previous.second].captureEndedAt,
                                     first.captureStartedAt)) {
        break;
      }
      ++runLength;
    }
    if (runLength < 2) continue;
    std::vector<const SessionVideoSegment*> chapters;
    for (std::size_t k = 0; k < runLength; ++k) chapters.push_back(&segments[bucket[k].second]);
    const JoinedCalibration joined = joinedCalibration(chapters);
    for (std::size_t k = 0; k < runLength; ++k) {
      const auto& [number, index] = bucket[k];
      const auto& segment = segments[index];
      // An offset or source missing from the joined values leaves the file's own in place, which
      // matters for an auto offset stored without its source. The summary id has no such fallback:
      // it is the joined one or cleared.
      replacements[index] = segment.copyWith({
          .groupId = first.groupId,
          .chapterIndex = number,
          .syncOffsetMs = joined.syncOffsetMs ? joined.syncOffsetMs : segment.syncOffsetMs,
          .syncSource = joined.syncSource ? joined.syncSource : segment.syncSource,
          .autoSyncOffsetMs = joined.autoSyncOffsetMs ? joined.autoSyncOffsetMs : segment.autoSyncOffsetMs,
          .autoSyncSource = joined.autoSyncSource ? joined.autoSyncSource : segment.autoSyncSource,
          .summaryAlignmentId = joined.summaryAlignmentId,
          .clearSummaryAlignmentId = !joined.summaryAlignmentId,
      });
      ++chapterCount;
    }
    ++groupCount;
  }
  if (chapterCount == 0) return segments;
  sessionVideoLinkStoreLog().info("Reunited split camera chapters linked as separate clips",
                      {{"sessionId", session.id}, {"groupCount", groupCount}, {"chapterCount", chapterCount}});
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (replacements[i]) segments[i] = std::move(*replacements[i]);
  }
  return segments;
}

std::vector<SessionVideoSegment> normalizeChapterTimeline(const SessionRecordingSummary& session,
                                                          std::vector<SessionVideoSegment> segments) {
  if (segments.empty()) return segments;
  // Segment indexes by group, groups in order of first appearance.
  std::vector<std::vector<std::size_t>> groups;
  std::map<std::string, std::size_t> groupOf;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto [found, created] = groupOf.try_emplace(segments[i].groupId, groups.size());
    if (created) groups.emplace_back();
    groups[found->second].push_back(i);
  }
  const std::int64_t length = sessionLengthMs(session);

  std::vector<std::optional<SessionVideoSegment>> replacements(segments.size());
  bool anyReplaced = false;
  std::int64_t groupCount = 0;
  std::int64_t chapterCount = 0;
  for (auto& group : groups) {
    if (group.size() == 1) {
      const auto& segment = segments[group.front()];
      const std::int64_t cap = std::min(length, segment.sessionEndMs);
      // The cap is never above the stored end, so a clip is only shortened. In a session of 60000
      // ms, a clip from 10000 to 75000 ends at 60000, while one starting at 61000 is left as it
      // is.
      if (segment.sessionStartMs < cap && segment.sessionEndMs != cap) {
        replacements[group.front()] = segment.copyWith({.sessionEndMs = cap});
        anyReplaced = true;
      }
      continue;
    }
    std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      const auto& x = segments[a];
      const auto& y = segments[b];
      return x.chapterIndex != y.chapterIndex ? x.chapterIndex < y.chapterIndex : x.sessionStartMs < y.sessionStartMs;
    });
    bool groupChanged = false;
    std::size_t runStart = 0;
    while (runStart < group.size()) {
      std::size_t runEnd = runStart + 1;
      // A gap or a repeated index starts a new run, laid out from its own first stored start. With
      // indexes 1, 2, 4, chapter 2 is moved to the end of 1, and 4 keeps its start.
      while (runEnd < group.size() &&
             segments[group[runEnd]].chapterIndex == saturatingAdd(segments[group[runEnd - 1]].chapterIndex, 1)) {
        ++runEnd;
      }
      std::vector<const SessionVideoSegment*> chapters;
      for (std::size_t k = runStart; k < runEnd; ++k) chapters.push_back(&segments[group[k]]);
      const auto ranges = chapterLayout(chapters);
      for (std::size_t k = 0; k < chapters.size(); ++k) {
        const auto& segment = *chapters[k];
        // Chapters already in place are not counted, so a list that has been laid out before
        // passes through without a log line.
        if (segment.sessionStartMs == ranges[k].startMs && segment.sessionEndMs == ranges[k].endMs) continue;
        replacements[group[runStart + k]] =
            segment.copyWith({.sessionStartMs = ranges[k].startMs, .sessionEndMs = ranges[k].endMs});
        ++chapterCount;
        groupChanged = true;
        anyReplaced = true;
      }
      runStart = runEnd;
    }
    if (groupChanged) ++groupCount;
  }
  if (!anyReplaced) return segments;
  // A trimmed single clip sets only anyReplaced, so trimming alone changes the list without this
  // message.
  if (chapterCount > 0) {
    sessionVideoLinkStoreLog().info("Rebuilt video chapter timeline from persisted media durations",
                        {{"sessionId", session.id}, {"groupCount", groupCount}, {"chapterCount", chapterCount}});
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (replacements[i]) segments[i] = std::move(*replacements[i]);
  }
  return segments;
}

}  // namespace quorvane::session_video
