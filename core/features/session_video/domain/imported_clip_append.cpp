/*
 * Adds newly imported clips to the clips a session already holds. appendImportedVideoClips first
 * lets continueLinkedRecordings attach imported groups that carry on a linked camera recording,
 * then gives the remaining groups ids of their own. groupIdBesideLinkedClips answers a related
 * question, which group id an import should take beside the linked clips. Where more than one
 * recording fits equally well, the import is kept separate. The helpers pass pointers into the
 * caller's segment lists, so those lists must stay unchanged and alive while the groups are in
 * use.
 */
#include "core/features/session_video/domain/imported_clip_append.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/features/session_video/domain/session_video_footage.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_video {

namespace imported_clip_append {

// Allowed difference of 5 seconds, in microseconds, for two capture times to count as close.
constexpr std::int64_t kCloseStartUs = 5'000'000;
constexpr std::string_view kAmbiguousMessage = "Left imported chapters separate: more than one recording continues";

const AppLogger& videoImportLog() { return AppLog::of("video_import"); }

// The camera chapter a segment's file name names; none for any other name.
std::optional<CameraClipChapter> chapterOf(const SessionVideoSegment& segment) {
  if (!segment.sourceFileName) return std::nullopt;
  auto chapter = cameraClipChapterFor("", *segment.sourceFileName, std::nullopt);
  if (chapter.recordingKey.empty()) return std::nullopt;
  return chapter;
}

// The media duration when it is at least 1 ms, else the session span, at least 1 ms.
std::int64_t chapterDurationMs(const SessionVideoSegment& segment) {
  if (segment.durationMs && *segment.durationMs >= 1) return *segment.durationMs;
  return std::max<std::int64_t>(segment.sessionEndMs - segment.sessionStartMs, 1);
}

// Prefers the stored end and otherwise adds the duration to the start. The session span is not
// used as a substitute, since it may differ from the time actually filmed.
std::optional<DateTime> capturedUntil(const SessionVideoSegment& segment) {
  if (segment.captureEndedAt) return segment.captureEndedAt;
  if (segment.captureStartedAt && segment.durationMs) return segment.captureStartedAt->plusMilliseconds(*segment.durationMs);
  return std::nullopt;
}

// The sync values a linked group shares, gathered so that joined chapters line up like the ones
// before them.
struct Calibration {
  std::optional<std::int64_t> syncOffsetMs;
  std::optional<std::string> summaryAlignmentId;
  SessionVideoGroupSyncProvenance provenance;
};

// One linked group that is a single camera recording. `first` and `tail` hold the lowest and
// highest chapter number read from the file names, not the lowest and highest chapterIndex.
struct LinkedRecording {
  std::vector<const SessionVideoSegment*> segments;
  const SessionVideoSegment* first = nullptr;
  const SessionVideoSegment* tail = nullptr;
  std::int64_t lastPart = 0;
  Calibration calibration;
};

// Groups by id, in order of first appearance.
std::vector<std::pair<std::string, std::vector<const SessionVideoSegment*>>> groupsOf(
    const std::vector<SessionVideoSegment>& segments) {
  std::vector<std::pair<std::string, std::vector<const SessionVideoSegment*>>> groups;
  std::map<std::string, std::size_t, std::less<>> indexOf;
  for (const auto& segment : segments) {
    auto [it, added] = indexOf.try_emplace(segment.groupId, groups.size());
    if (added) groups.emplace_back(segment.groupId, std::vector<const SessionVideoSegment*>{});
    groups[it->second].second.push_back(&segment);
  }
  return groups;
}

// Takes each value from the first chapter that has it, by chapterIndex, so the offset may come
// from chapter 1 and the alignment id from chapter 2. The pointer list is taken by value because
// it is sorted here.
Calibration calibrationOf(std::vector<const SessionVideoSegment*> segments) {
  std::ranges::stable_sort(segments, {}, [](const auto* s) { return s->chapterIndex; });
  Calibration calibration;
  std::vector<SessionVideoSegment> ordered;
  for (const auto* segment : segments) {
    if (!calibration.syncOffsetMs) calibration.syncOffsetMs = segment->syncOffsetMs;
    if (!calibration.summaryAlignmentId) calibration.summaryAlignmentId = segment->summaryAlignmentId;
    ordered.push_back(*segment);
  }
  calibration.provenance = resolveSessionVideoGroupSyncProvenance(ordered);
  return calibration;
}

// Linked groups whose chapters all belong to one camera recording, by recording key.
std::multimap<std::string, LinkedRecording> linkedRecordingsOf(const std::vector<SessionVideoSegment>& linked) {
  // A multimap, because two linked groups can hold chapters of the same recording;
  // continueLinkedRecordings then has to choose between them.
  std::multimap<std::string, LinkedRecording> recordings;
  for (const auto& [groupId, segments] : groupsOf(linked)) {
    LinkedRecording recording;
    recording.segments = segments;
    std::optional<std::string> key;
    bool single = true;
    for (const auto* segment : segments) {
      const auto chapter = chapterOf(*segment);
      // One file without a chapter name, or from another recording, rules out the whole group.
      if (!chapter || (key && *key != chapter->recordingKey)) {
        single = false;
        break;
      }
      key = chapter->recordingKey;
      if (!recording.first || chapter->chapterNumber < chapterOf(*recording.first)->chapterNumber) {
        recording.first = segment;
      }
      // The test for a missing tail makes the first segment count whatever its number. On equal
      // numbers the one met first stays.
      if (!recording.tail || chapter->chapterNumber > recording.lastPart) {
        recording.tail = segment;
        recording.lastPart = chapter->chapterNumber;
      }
    }
    if (!single || !key) continue;
    recording.calibration = calibrationOf(segments);
    recordings.emplace(*key, std::move(recording));
  }
  return recordings;
}

std::optional<DateTime> earliestCaptureStart(const LinkedRecording& recording) {
  std::optional<DateTime> earliest;
  for (const auto* segment : recording.segments) {
    if (segment->captureStartedAt && (!earliest || segment->captureStartedAt->isBefore(*earliest))) {
      earliest = segment->captureStartedAt;
    }
  }
  return earliest;
}

// Builds the linked form of an imported chapter: file, capture times and format come from the
// import, while group, source, sync and framing come from the recording it joins. The session end
// follows from the chapter's duration, so the imported segment's own position is dropped.
SessionVideoSegment joined(const SessionVideoSegment& imported, const LinkedRecording& recording,
                           std::int64_t chapterIndex, std::int64_t startMs) {
  const auto& first = *recording.first;
  const auto& calibration = recording.calibration;
  SessionVideoSegment segment{
      .localPath = imported.localPath,
      .sourceId = first.sourceId,
      .groupId = first.groupId,
      .chapterIndex = chapterIndex,
      .sourceFileName = imported.sourceFileName,
      .sessionStartMs = startMs,
      .sessionEndMs = startMs + chapterDurationMs(imported),
      .sourceFolder = imported.sourceFolder,
      .captureStartedAt = imported.captureStartedAt,
      .captureEndedAt = imported.captureEndedAt,
      .durationMs = imported.durationMs,
      .fileSizeBytes = imported.fileSizeBytes,
      .syncOffsetMs = calibration.syncOffsetMs,
      .syncSource = calibration.provenance.syncSource,
      .autoSyncOffsetMs = calibration.provenance.restorableOffsetMs,
      .autoSyncSource = calibration.provenance.restorableSource,
      .summaryAlignmentId = calibration.summaryAlignmentId,
      .rotationQuarterTurns = first.rotationQuarterTurns,
      .zoomScale = first.zoomScale,
      .panX = first.panX,
      .panY = first.panY,
      .mirrorImage = first.mirrorImage,
      .boxAspect = first.boxAspect,
      .boxX = first.boxX,
      .boxY = first.boxY,
      .boxWidth = first.boxWidth,
      .boxHeight = first.boxHeight,
      .format = imported.format,
  };
  return segment;
}

// Tells whether an id is the planned one or a numbered variant of it, as the id loops below create
// them. For "clip", the ids "clip", "clip-2" and "clip-15" pass, while "clip-1", "clip-" and
// "clip-x" do not.
bool isSuffixOf(const std::string& groupId, const std::string& plannedId) {
  if (groupId == plannedId) return true;
  if (!groupId.starts_with(plannedId + "-")) return false;
  const std::string_view digits = std::string_view(groupId).substr(plannedId.size() + 1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // A number too long to read is still an integer above 1.
  return error == std::errc::result_out_of_range || (error == std::errc() && number > 1);
}

// The limit is inclusive and applies in both directions. An unknown time is never within it.
bool within(const std::optional<DateTime>& a, const std::optional<DateTime>& b, std::int64_t limitUs) {
  if (!a || !b) return false;
  const auto difference = a->microsecondsSince(*b);
  return difference <= limitUs && difference >= -limitUs;
}

struct BesideCheck {
  bool continues = false;
  bool close = false;
};

// Checks whether an import fits before or after a linked group, where `split` is the import's
// lowest chapter index. The group must not be empty; groupsOf never produces an empty one.
BesideCheck joinBeside(std::vector<const SessionVideoSegment*> group, std::int64_t split,
                       const std::optional<DateTime>& importStart, const std::optional<DateTime>& importEnd) {
  std::ranges::stable_sort(group, {}, [](const auto* s) { return s->chapterIndex; });
  const auto& groupStart = group.front()->captureStartedAt;
  const SessionVideoSegment* lastBelow = nullptr;
  for (const auto* segment : group) {
    // The group is sorted, so this ends on the highest chapter below the split. With chapters 1,
    // 2, 5 and split 3 it is chapter 2.
    if (segment->chapterIndex < split) lastBelow = segment;
  }
  if (!lastBelow) {
    // The import comes before the group's chapters.
    return {.continues = chapterContinuesRecording(groupStart, importEnd, importStart),
            .close = within(groupStart, importEnd, kCloseStartUs) || within(groupStart, importStart, kCloseStartUs)};
  }
  // The import comes after this chapter, so its start is compared with that chapter's end.
  const auto lastEnd = capturedUntil(*lastBelow);
  return {.continues = chapterContinuesRecording(importStart, lastEnd, groupStart),
          .close = within(importStart, lastEnd, kCloseStartUs) || within(importStart, groupStart, kCloseStartUs)};
}

}  // namespace imported_clip_append

// Moves whole imported groups onto linked recordings they continue and returns the rest untouched
// in `remaining`. A group joins only if its first chapter follows the last linked one by number
// and by capture time, and exactly one recording qualifies.
LinkedRecordingContinuation continueLinkedRecordings(const std::vector<SessionVideoSegment>& linked,
                                                     const std::vector<SessionVideoSegment>& imported) {
  using namespace imported_clip_append;
  if (linked.empty() || imported.empty()) return {.remaining = imported};
  const auto recordings = linkedRecordingsOf(linked);
  if (recordings.empty()) return {.remaining = imported};

  std::vector<SessionVideoSegment> continuations;
  std::set<std::string> joinedGroups;
  std::int64_t ambiguousGroups = 0;
  for (auto& [groupId, group] : groupsOf(imported)) {
    const auto numberOf = [](const SessionVideoSegment* s) {
      const auto chapter = chapterOf(*s);
      // Files without a chapter name get 0 and so normally sort to the front. There they become
      // the head, and the group stays out as a whole.
      return chapter ? chapter->chapterNumber : 0;
    };
    std::ranges::stable_sort(group, [&](const auto* a, const auto* b) {
      const auto na = numberOf(a);
      const auto nb = numberOf(b);
      return na != nb ? na < nb : a->localPath < b->localPath;
    });
    const auto& head = *group.front();
    const auto headChapter = chapterOf(head);
    if (!headChapter) continue;

    std::vector<const LinkedRecording*> candidates;
    const auto [from, to] = recordings.equal_range(headChapter->recordingKey);
    for (auto it = from; it != to; ++it) {
      const auto& recording = it->second;
      // The numbers must follow directly: a recording linked up to chapter 3 accepts a group
      // starting at 4, but not one starting at 5.
      if (recording.lastPart + 1 != headChapter->chapterNumber) continue;
      if (!chapterContinuesRecording(head.captureStartedAt, capturedUntil(*recording.tail),
                                     earliestCaptureStart(recording))) {
        continue;
      }
      candidates.push_back(&recording);
    }
    const LinkedRecording* target = candidates.size() == 1 ? candidates.front() : nullptr;
    // With several candidates, only a match of both group id and source folder can decide. A
    // missing folder or the folder "imported" cannot, and the group then stays separate.
    if (!target && candidates.size() > 1 && head.sourceFolder && *head.sourceFolder != "imported") {
      std::vector<const LinkedRecording*> filed;
      for (const auto* recording : candidates) {
        if (recording->first->groupId == head.groupId && recording->first->sourceFolder == head.sourceFolder) {
          filed.push_back(recording);
        }
      }
      if (filed.size() == 1) target = filed.front();
    }
    if (!target) {
      if (candidates.size() > 1) ++ambiguousGroups;
      continue;
    }

    // Starts after the tail's media duration, not at its sessionEndMs. A tail at 60000 with a
    // duration of 30000 puts the next chapter at 90000, even if its session end says 80000.
    auto startMs = target->tail->sessionStartMs + chapterDurationMs(*target->tail);
    std::int64_t chapterIndex = 0;
    // Numbering goes on from the highest index in use, which need not equal the chapter number in
    // the file name.
    for (const auto* segment : target->segments) chapterIndex = std::max(chapterIndex, segment->chapterIndex);
    for (const auto* segment : group) {
      auto next = joined(*segment, *target, ++chapterIndex, startMs);
      // Each chapter begins where the one before it ends, so the joined chapters lie without gaps.
      startMs = next.sessionEndMs;
      continuations.push_back(std::move(next));
    }
    joinedGroups.insert(groupId);
  }

  if (ambiguousGroups > 0) videoImportLog().debug(kAmbiguousMessage, {{"recordings", ambiguousGroups}});
  if (continuations.empty()) return {.remaining = imported};
  videoImportLog().debug("Joined imported chapters onto a recording the session already holds",
                         {{"chapters", static_cast<std::int64_t>(continuations.size())},
                          {"recordings", static_cast<std::int64_t>(joinedGroups.size())}});
  LinkedRecordingContinuation result{.continuations = std::move(continuations)};
  // Filters by group id over the original list, which keeps the remaining segments in import
  // order.
  for (const auto& segment : imported) {
    if (!joinedGroups.contains(segment.groupId)) result.remaining.push_back(segment);
  }
  return result;
}

// Returns the linked clips unchanged and in order, followed by the continuations and then by the
// remaining imports under unused group ids.
std::vector<SessionVideoSegment> appendImportedVideoClips(const std::vector<SessionVideoSegment>& linked,
                                                          const std::vector<SessionVideoSegment>& imported) {
  using namespace imported_clip_append;
  auto split = continueLinkedRecordings(linked, imported);
  std::vector<SessionVideoSegment> result = linked;
  result.insert(result.end(), split.continuations.begin(), split.continuations.end());

  std::set<std::string> idsInUse;
  for (const auto& segment : linked) idsInUse.insert(segment.groupId);
  for (auto& [groupId, group] : groupsOf(split.remaining)) {
    std::string chosen = groupId;
    // Imported groups "a" and "a-2" beside a linked "a" become "a-2" and "a-2-2", because an id
    // handed out here is taken for the groups after it.
    for (std::int64_t n = 2; idsInUse.contains(chosen); ++n) chosen = groupId + "-" + std::to_string(n);
    idsInUse.insert(chosen);
    std::ranges::stable_sort(group, [](const auto* a, const auto* b) {
      return a->chapterIndex != b->chapterIndex ? a->chapterIndex < b->chapterIndex : a->localPath < b->localPath;
    });
    // A chapter's index is its place within its own recording, from 1: a file picked on its own is chapter 1
    // however many clips the session already holds.
    std::int64_t chapterIndex = 0;
    for (const auto* segment : group) {
      auto copy = *segment;
      copy.groupId = chosen;
      copy.chapterIndex = ++chapterIndex;
      result.push_back(std::move(copy));
    }
  }
  return result;
}

// Picks the id for an import among the planned id and its numbered variants: an existing group if
// exactly one fits by capture time, otherwise the first unused id.
std::string groupIdBesideLinkedClips(const std::set<std::int64_t>& chapterIndexes,
                                     const std::optional<DateTime>& captureEndedAt, const std::string& plannedGroupId,
                                     const std::vector<SessionVideoSegment>& linked,
                                     const std::optional<DateTime>& captureStartedAt) {
  using namespace imported_clip_append;
  // The set is ordered, so its first element is the lowest imported chapter index.
  const auto split = chapterIndexes.empty() ? 0 : *chapterIndexes.begin();
  std::set<std::string> familyIds;
  std::vector<std::string> continuing;
  std::vector<std::string> close;
  for (const auto& [groupId, group] : groupsOf(linked)) {
    if (!isSuffixOf(groupId, plannedGroupId)) continue;
    // Recorded before the skip below, so that the search for a free id also avoids groups that
    // cannot take the import.
    familyIds.insert(groupId);
    // A group that already holds one of these chapter indexes cannot take the import, as the index
    // would then occur twice.
    if (std::ranges::any_of(group, [&](const auto* s) { return chapterIndexes.contains(s->chapterIndex); })) continue;
    const auto check = joinBeside(group, split, captureStartedAt, captureEndedAt);
    if (check.close) close.push_back(groupId);
    if (check.continues) continuing.push_back(groupId);
  }
  // Groups within 5 seconds take precedence. Those that merely continue the recording count only
  // when none is close.
  const auto& chosen = close.empty() ? continuing : close;
  if (chosen.size() == 1) return chosen.front();
  if (chosen.size() > 1) {
    videoImportLog().debug(kAmbiguousMessage, {{"recordings", static_cast<std::int64_t>(chosen.size())}});
  }
  std::string id = plannedGroupId;
  // With "clip" and "clip-2" linked the result is "clip-3"; with only "clip-2" linked, the plain
  // "clip" is still free and is returned.
  for (std::int64_t n = 2; familyIds.contains(id); ++n) id = plannedGroupId + "-" + std::to_string(n);
  return id;
}

}  // namespace quorvane::session_video
