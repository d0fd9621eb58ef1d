/*
 * Chooses the footage behind an export and works out which part of it plays. A target gives a
 * telemetry window, the window is widened by a run-up, a recording is chosen for it, and the
 * result is restated as positions in the chosen file plus a plan of chapter files. Telemetry time
 * plus a recording's footage offset gives the time scale of sessionStartMs, and most steps here
 * move between those two. The filming queries at the end use the same grouping and offsets, but
 * report which stretches were filmed instead of choosing a source.
 */
#include "core/features/video_export/data/export_clip_resolution.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/features/video_export/data/spliced_source_contexts.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_export {

using session_video::SessionVideoAlignment;
using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportFailureReason;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;
using session_video::SessionVideoSegment;
using session_video::sessionVideoRecordingKey;

namespace {

const AppLogger& exportLog() { return AppLog::of("video_export"); }

// The chapter files that share one recording key. recordingsOf adds a segment right after creating
// an entry, so chapters is not empty and front() may be used on it.
struct Recording {
  std::string key;
  std::vector<SessionVideoSegment> chapters;  // chapter order

  // Matches a chapter's own source id, and with byGroup also its group id, so that an id naming a
  // whole camera finds the recording too.
  bool hasChapterOf(const std::string& id, bool byGroup) const {
    return std::any_of(chapters.begin(), chapters.end(), [&](const SessionVideoSegment& chapter) {
      return chapter.sourceId == id || (byGroup && chapter.groupId == id);
    });
  }
  // Chapter i's raw end, not past the next chapter's start and not before its own.
  std::int64_t reachableEndMs(std::size_t i) const {
    const auto raw = rawChapterEndMs(chapters[i]);
    if (i + 1 == chapters.size()) return raw;
    // A chapter running 0 to 65000 with the next one starting at 60000 ends at 60000. The lower
    // bound gives an empty range, not a reversed one, when the next chapter starts before this
    // one.
    return std::max(chapters[i].sessionStartMs, std::min(raw, chapters[i + 1].sessionStartMs));
  }
};

// Recordings keep the order in which their first segment appears, which matters because
// sourceForClip takes the first one that fits.
std::vector<Recording> recordingsOf(const std::vector<SessionVideoSegment>& segments) {
  std::vector<Recording> recordings;
  std::map<std::string, std::size_t> indexByKey;
  for (const auto& segment : segments) {
    auto key = sessionVideoRecordingKey(segment);
    // try_emplace copies the key, so it can still be moved into the new recording on the next
    // line.
    auto [at, added] = indexByKey.try_emplace(key, recordings.size());
    if (added) recordings.push_back({std::move(key), {}});
    recordings[at->second].chapters.push_back(segment);
  }
  for (auto& recording : recordings) {
    std::stable_sort(recording.chapters.begin(), recording.chapters.end(), chapterOrderLess);
  }
  return recordings;
}

// What to add to a telemetry time to compare it with the sessionStartMs of this recording's
// chapters. It is taken from the first chapter and used for all of them.
std::int64_t footageOffsetOf(const SessionVideoAlignment& alignment, const Recording& recording) {
  const auto [anchor, offset] = alignment.groupMappingFor(recording.chapters.front());
  return anchor + offset;
}

// Answers one of two questions. Without required bounds any overlap with a chapter is enough; with
// both bounds the chapters together must fill the whole range without a gap.
bool covers(const Recording& recording, std::int64_t footageOffset, std::int64_t mappingOffset,
            const ExportSourceRequest& request) {
  if (!request.requiredStartMs || !request.requiredEndMs) {
    const std::int64_t start = request.overlapStartMs.value_or(request.clipStartMs) + footageOffset;
    const std::int64_t end = request.overlapEndMs.value_or(request.clipEndMs) + footageOffset;
    return std::any_of(recording.chapters.begin(), recording.chapters.end(), [&](const SessionVideoSegment& chapter) {
      // Half-open ranges: a chapter that ends exactly where the span starts does not count as
      // overlapping.
      return start < rawChapterEndMs(chapter) && chapter.sessionStartMs < end;
    });
  }
  // The required bounds arrive with the mapping offset added. It is taken off to get back to
  // telemetry time before this recording's own offset goes on.
  std::int64_t cursor = *request.requiredStartMs - mappingOffset + footageOffset;
  const std::int64_t end = *request.requiredEndMs - mappingOffset + footageOffset;
  // The cursor marks how far the range is filled. For 10000 to 50000, a chapter 0 to 30000 moves
  // it to 30000, and one from 30000 to 60000 then completes the range; had the second started at
  // 31000, the gap would refuse the recording.
  for (std::size_t i = 0; i < recording.chapters.size(); ++i) {
    const auto reach = recording.reachableEndMs(i);
    if (reach <= cursor) continue;
    if (recording.chapters[i].sessionStartMs > cursor) return false;
    if (reach >= end) return true;
    cursor = reach;
  }
  return false;
}

// Picks the chapter file in which the clip opens. The returned chapters run from that one to the
// end of the recording, while the last member keeps the full list, so a camera can still be
// recognised by an earlier chapter.
VideoExportSource sourceFor(const Recording& recording, std::int64_t footageOffset, std::int64_t clipStartMs) {
  const std::int64_t start = clipStartMs + footageOffset;
  const auto& chapters = recording.chapters;
  // The size of the list stands for "none chosen yet" and ends each loop once a chapter is found.
  std::size_t chosen = chapters.size();
  for (std::size_t i = 0; i < chapters.size() && chosen == chapters.size(); ++i) {
    if (chapters[i].sessionStartMs <= start && start < recording.reachableEndMs(i)) chosen = i;
  }
  // No chapter holds the start, so the clip opens before the footage or in a gap. The first
  // chapter ending later is taken: for a start at 0 and a chapter from 1000 to 5000, that chapter.
  for (std::size_t i = 0; i < chapters.size() && chosen == chapters.size(); ++i) {
    if (rawChapterEndMs(chapters[i]) > start) chosen = i;
  }
  if (chosen == chapters.size()) chosen = 0;
  return {chapters[chosen].localPath,
          std::vector<SessionVideoSegment>(chapters.begin() + static_cast<std::ptrdiff_t>(chosen), chapters.end()),
          chapters};
}

// Log text with commas between chapters and bars between recordings, as in "0-60000,60000-90000 |
// 5000-70000".
std::string chapterRangesOf(const std::vector<Recording>& recordings) {
  std::string text;
  for (std::size_t r = 0; r < recordings.size(); ++r) {
    if (r > 0) text += " | ";
    for (std::size_t i = 0; i < recordings[r].chapters.size(); ++i) {
      if (i > 0) text += ",";
      text += std::to_string(recordings[r].chapters[i].sessionStartMs) + "-" +
              std::to_string(recordings[r].reachableEndMs(i));
    }
  }
  return text;
}

// The telemetry window a target asks for; strict windows must be covered whole.
struct TelemetryWindow {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  bool strict = true;
};

// An explicit lap range wins over the target type. No window means the whole session; that is also
// the result for a whole video without in and out laps when no timed-laps window is found.
std::optional<TelemetryWindow> telemetryWindowOf(const SessionVideoExportTarget& target,
                                                 const std::vector<SessionLapSummary>& laps,
                                                 std::int64_t sessionLengthMs) {
  if (target.lapRange) return TelemetryWindow{target.lapRange->startedAtMs, target.lapRange->endedAtMs, true};
  if (target.type == SessionVideoExportTargetType::lap) {
    // A lap without a start counts from the session's start, and one without an end runs to the
    // session's end.
    return TelemetryWindow{target.lapStartedAtMs.value_or(0), target.lapEndedAtMs.value_or(sessionLengthMs), true};
  }
  if (target.type == SessionVideoExportTargetType::wholeVideo && !target.includeInAndOutLaps) {
    if (const auto window = session_video::timedLapsExportWindow(laps)) {
      return TelemetryWindow{window->first, window->second, false};
    }
  }
  return std::nullopt;
}

bool isFailure(const SessionVideoExportFailure& failure, SessionVideoExportFailureReason reason) {
  return failure.reason() == reason;
}

}  // namespace

// Tries the main camera, then the preferred source, then any recording, and accepts only one that
// covers the request. When none does, a strict request on linked footage throws
// lapVideoUnavailable; otherwise the single video file is used, returned without chapters, and
// sourceVideoMissing is thrown if there is no such file.
VideoExportSource sourceForClip(const SessionVideoAlignment& alignment,
                                const std::optional<std::string>& mainCameraSourceId, std::int64_t mappingOffsetMs,
                                const ExportFootage& footage, const ExportSourceRequest& request) {
  const auto recordings = recordingsOf(footage.segments);
  const auto tryEach = [&](const std::optional<std::string>& id, bool byGroup) -> std::optional<VideoExportSource> {
    for (const auto& recording : recordings) {
      // An empty id lets every recording through, which is how the last pass tries them all.
      if (id && !recording.hasChapterOf(*id, byGroup)) continue;
      const auto offset = footageOffsetOf(alignment, recording);
      if (covers(recording, offset, mappingOffsetMs, request)) return sourceFor(recording, offset, request.clipStartMs);
    }
    return std::nullopt;
  };
  if (mainCameraSourceId && !mainCameraSourceId->empty()) {
    if (auto found = tryEach(mainCameraSourceId, true)) return std::move(*found);
    exportLog().warning("main camera source " + *mainCameraSourceId +
                        " has no covering segment for the clip; using the first covering source as the background "
                        "instead.");
  }
  if (request.preferredSourceId && !request.preferredSourceId->empty()) {
    // The preferred id is matched against source ids only, unlike the main camera's, which may
    // also be a group id.
    if (auto found = tryEach(request.preferredSourceId, false)) return std::move(*found);
  }
  if (auto found = tryEach(std::nullopt, false)) return std::move(*found);

  const bool required = request.requiredStartMs && request.requiredEndMs;
  // With no linked segments at all there is nothing to check coverage against, so even a strict
  // request goes on to the plain video file.
  if (!footage.segments.empty() && required) {
    if (request.logRefusal) {
      LogFields fields = request.refusalLogFields;
      fields.set("requiredStartMs", *request.requiredStartMs);
      fields.set("requiredEndMs", *request.requiredEndMs);
      fields.set("mappingOffsetMs", mappingOffsetMs);
      fields.set("chapterRanges", chapterRangesOf(recordings));
      exportLog().event(request.warnOnRefusal ? LogLevel::Warning : LogLevel::Debug,
                        "no linked clip covers the requested export range", std::move(fields));
    }
    throw SessionVideoExportFailure(SessionVideoExportFailureReason::lapVideoUnavailable);
  }
  if (!footage.videoFilePath) throw SessionVideoExportFailure(SessionVideoExportFailureReason::sourceVideoMissing);
  return {*footage.videoFilePath, {}, {}};
}

namespace {

// A whole video cut to the timed laps: the main camera's recording when it overlaps the laps, else one that
// covers them all, else any that overlaps them.
VideoExportSource bestEffortSource(bool hasChapters, const std::function<VideoExportSource()>& overlapAttempt,
                                   const LogFields& logFields, const std::optional<std::string>& mainCameraSourceId,
                                   const std::function<VideoExportSource()>& fullAttempt) {
  // The overlap attempt may hand back another camera's recording, so its result is used here only
  // if its segment belongs to the main camera.
  if (mainCameraSourceId && !mainCameraSourceId->empty()) {
    try {
      auto source = overlapAttempt();
      const auto* chapter = source.segment();
      if (chapter && (chapter->groupId == *mainCameraSourceId || chapter->sourceId == *mainCameraSourceId)) {
        return source;
      }
    } catch (const SessionVideoExportFailure&) {
      // Not the main camera's: the attempts below decide.
    }
  }
  try {
    return fullAttempt();
  } catch (const SessionVideoExportFailure& failure) {
    // Only a lack of coverage leads on to the weaker overlap attempt. Any other failure, such as
    // no video at all, goes to the caller.
    if (!isFailure(failure, SessionVideoExportFailureReason::lapVideoUnavailable)) throw;
  }
  std::optional<VideoExportSource> found;
  try {
    found = overlapAttempt();
  } catch (const SessionVideoExportFailure& failure) {
    // With linked chapters, a missing plain file only means that none of them overlaps the window,
    // so it ends as lapVideoUnavailable below.
    if (!isFailure(failure, SessionVideoExportFailureReason::sourceVideoMissing) || !hasChapters) throw;
  }
  // A result without chapters is the plain video file. It is refused when linked chapters exist,
  // because then it only shows that none of them reached the window.
  if (found && !(hasChapters && found->chapters.empty())) return std::move(*found);
  exportLog().debug("no linked clip reaches the export window", logFields);
  throw SessionVideoExportFailure(SessionVideoExportFailureReason::lapVideoUnavailable);
}

}  // namespace

// Resolves a target into a clip; optimal laps and stitched targets are handed to stitchedClipFor.
// The order matters: the source is chosen with the full clip range, and only then is the end cut
// to the footage and everything converted to positions in the chosen file.
VideoExportClip clipFor(const ExportClipInputs& inputs, const SessionVideoExportTarget& target) {
  if (target.type == SessionVideoExportTargetType::optimalLap || target.isStitched()) {
    return stitchedClipFor(inputs, target);
  }
  const std::int64_t sessionLength = inputs.sessionLengthMs;
  const auto window = telemetryWindowOf(target, inputs.laps, sessionLength);
  std::int64_t clipStart = 0;
  std::int64_t clipEnd = sessionLength;
  if (window) {
    // The run-up is added on both sides and cut at the session's limits. With a run-up of 2000, a
    // window starting at 1500 would open at 0, not at −500.
    clipStart = std::max<std::int64_t>(0, window->startMs - kExportRunUpMs);
    clipEnd = std::min(sessionLength, window->endMs + kExportRunUpMs);
  }

  const auto& alignment = inputs.alignment;
  // The reference recording's shift. It is added to the required bounds below and passed along
  // with them, so that covers can take it off again.
  const std::int64_t mappingOffset = alignment.referenceOffsetMs() + alignment.fields().referenceAnchorStartMs;
  const auto resolveSource = [&](bool full, std::optional<std::int64_t> overlapStart,
                                 std::optional<std::int64_t> overlapEnd, bool logRefusal) {
    ExportSourceRequest request{.clipStartMs = clipStart,
                                .clipEndMs = clipEnd,
                                .overlapStartMs = overlapStart,
                                .overlapEndMs = overlapEnd,
                                .logRefusal = logRefusal};
    // Only the window itself must be covered, without the run-up, so a lap filmed from its first
    // moment still qualifies.
    if (full && window) {
      request.requiredStartMs = window->startMs + mappingOffset;
      request.requiredEndMs = window->endMs + mappingOffset;
    }
    return sourceForClip(alignment, inputs.mainCameraSourceId, mappingOffset, inputs.footage, request);
  };

  VideoExportSource source;
  if (!window || window->strict) {
    source = resolveSource(window.has_value(), std::nullopt, std::nullopt, true);
  } else {
    const LogFields fields{{"sessionId", inputs.sessionId},
                           {"windowStartMs", window->startMs},
                           {"windowEndMs", window->endMs}};
    // The full attempt does not log its refusal, since the overlap attempt after it may still find
    // a source.
    source = bestEffortSource(
        !inputs.footage.segments.empty(), [&] { return resolveSource(false, window->startMs, window->endMs, true); },
        fields, inputs.mainCameraSourceId, [&] { return resolveSource(true, std::nullopt, std::nullopt, false); });
  }

  const SessionVideoSegment* chapter = source.segment();
  std::int64_t anchor = alignment.fields().referenceAnchorStartMs;
  std::int64_t offset = alignment.referenceOffsetMs();
  // The chosen recording's own mapping replaces the reference one, which remains in use for a
  // plain video file without a segment.
  if (chapter) std::tie(anchor, offset) = alignment.groupMappingFor(*chapter);
  const std::int64_t footageOffset = anchor + offset;
  // From here a position in the video is telemetry time plus footageOffset minus chosenStart, so 0
  // is the first frame of the chosen chapter.
  const std::int64_t chosenStart = chapter ? chapter->sessionStartMs : anchor;
  if (!source.chapters.empty()) {
    // The clip cannot run past the recording's last chapter, whose end is converted back to
    // telemetry time for the comparison.
    clipEnd = std::min(clipEnd, rawChapterEndMs(source.chapters.back()) - footageOffset);
  }

  VideoExportClip clip;
  // Footage that begins after the requested start moves the opening. With clipStart 0,
  // footageOffset 2000 and chosenStart 5000 the position would be −3000; it becomes 0, and the
  // telemetry shown then starts at 3000.
  clip.clipStartMs = std::max<std::int64_t>(0, clipStart + footageOffset - chosenStart);
  const std::int64_t shownStart = clip.clipStartMs - footageOffset + chosenStart;
  if (shownStart != clipStart) {
    exportLog().debug("clip opens on the background's first frame",
                      {{"requestedTelemetryStartMs", clipStart}, {"shownTelemetryStartMs", shownStart}});
  }
  clip.telemetryStartMs = shownStart;
  clip.telemetryEndMs = clipEnd;
  // The lower bound keeps the end from falling before the start when the footage stops before the
  // clip opens.
  const std::int64_t videoEnd = std::max(clip.clipStartMs, clipEnd + footageOffset - chosenStart);
  if (window) {
    clip.clipEndMs = videoEnd;
    clip.sourceVideoEndMs = videoEnd;
  } else {
    // Without a window clipEndMs is not assigned, and the source end reaches at least to the end
    // of the recording's last chapter, even past the telemetry.
    const std::int64_t footageEnd = source.chapters.empty() ? 0 : rawChapterEndMs(source.chapters.back()) - chosenStart;
    clip.sourceVideoEndMs = std::max(videoEnd, footageEnd);
  }

  // Splits the clip over the chapter files. With chosenStart 60000, chapters starting at 60000 and
  // 120000, the last ending at 150000, and a clip from 10000 to 80000, the first file plays 10000
  // to 60000 and the second 0 to 20000, placed at 60000 to 80000.
  for (std::size_t i = 0; i < source.chapters.size(); ++i) {
    const auto& part = source.chapters[i];
    const std::int64_t chapterStart = part.sessionStartMs - chosenStart;
    const std::int64_t chapterEnd =
        (i + 1 < source.chapters.size() ? source.chapters[i + 1].sessionStartMs : rawChapterEndMs(part)) - chosenStart;
    const std::int64_t from = std::max(clip.clipStartMs, chapterStart);
    // The end has a value here because both branches above assign it.
    const std::int64_t to = std::min(*clip.sourceVideoEndMs, chapterEnd);
    // Chapters wholly outside the clip give an empty range and get no entry.
    if (from < to) {
      clip.primarySources.push_back({.path = part.localPath,
                                     .timelineStartMs = from,
                                     .timelineEndMs = to,
                                     .sourceStartMs = from - chapterStart,
                                     .sourceEndMs = to - chapterStart});
    }
  }
  if (clip.primarySources.size() == 1) {
    const auto& only = clip.primarySources.front();
    // One part that matches the clip's own path and start says nothing new, so the plan is
    // emptied. A part that differs is kept and logged.
    if (only.path == source.path && only.sourceStartMs == clip.clipStartMs) {
      clip.primarySources.clear();
    } else {
      exportLog().warning("primary chapter plan collapsed to a chapter the clip is not based on",
                          {{"clipSourcePath", source.path},
                           {"planSourcePath", only.path},
                           {"clipVideoStartMs", clip.clipStartMs},
                           {"planSourceStartMs", only.sourceStartMs}});
    }
  }

  clip.sourceVideoPath = source.path;
  const auto& main = inputs.mainCameraSourceId;
  // The whole recording is searched, not just the chapters from the chosen one on, because the
  // main camera's id may be the source id of an earlier chapter.
  if (chapter && main && !main->empty() &&
      std::any_of(source.recordingChapters.begin(), source.recordingChapters.end(), [&](const SessionVideoSegment& c) {
        return c.groupId == *main || c.sourceId == *main;
      })) {
    clip.mainCameraSourceId = *main;
  }
  // cameraSourcesFor compares this key with each camera's recording to keep the background out of
  // the tiles.
  if (chapter) clip.backgroundGroupKey = sessionVideoRecordingKey(*chapter);
  clip.offsetMs = offset;
  clip.chosenSegmentStartMs = chosenStart;
  clip.referenceSegmentStartMs = anchor;
  clip.primaryAlignment = chapter ? alignment.placementOf(*chapter) : std::string("reference");
  return clip;
}

// Reports how the linked recordings film a lap or lap range. Other targets, footage without
// segments and empty windows give no answer, which differs from an answer that nothing was filmed.
std::optional<session_video::SessionVideoWindowFilming> windowFilmingOf(const ExportClipInputs& inputs,
                                                                      const SessionVideoExportTarget& target) {
  if (target.type == SessionVideoExportTargetType::optimalLap || target.isStitched()) return std::nullopt;
  if (!target.lapRange && target.type != SessionVideoExportTargetType::lap) return std::nullopt;
  if (inputs.footage.segments.empty()) return std::nullopt;
  const auto window = telemetryWindowOf(target, inputs.laps, inputs.sessionLengthMs);
  if (!window || window->endMs <= window->startMs) return std::nullopt;
  std::vector<session_video::SessionVideoFilmedStretch> stretches;
  for (const auto& recording : recordingsOf(inputs.footage.segments)) {
    const std::int64_t offset = footageOffsetOf(inputs.alignment, recording);
    for (std::size_t i = 0; i < recording.chapters.size(); ++i) {
      // The recording's offset is subtracted to bring chapters to telemetry time, so recordings
      // with different offsets can be compared with the window and each other.
      const std::int64_t start = recording.chapters[i].sessionStartMs - offset;
      const std::int64_t end = recording.reachableEndMs(i) - offset;
      // Chapters cut to nothing by the next one's start add no stretch.
      if (start < end) stretches.push_back({recording.key, recording.chapters.front().groupId, start, end});
    }
  }
  return session_video::sessionVideoWindowFilming(stretches, window->startMs, window->endMs);
}

// An empty list means either that the window is filmed throughout or that windowFilmingOf gave no
// answer for this target.
std::vector<TelemetrySpan> unfilmedSpansOf(const ExportClipInputs& inputs, const SessionVideoExportTarget& target) {
  const auto filming = windowFilmingOf(inputs, target);
  std::vector<TelemetrySpan> unfilmed;
  if (!filming) return unfilmed;
  for (const auto& span : filming->unfilmed) unfilmed.push_back({span.startMs, span.endMs});
  return unfilmed;
}

// Handovers are given only for a window filmed without gaps; one with an unfilmed span gives none,
// and unfilmedSpansOf reports the span.
std::vector<session_video::SessionVideoCameraHandover> cameraHandoversOf(const ExportClipInputs& inputs,
                                                                         const SessionVideoExportTarget& target) {
  auto filming = windowFilmingOf(inputs, target);
  if (!filming || !filming->unfilmed.empty()) return {};
  return std::move(filming->handovers);
}

// Does the work of Recording::reachableEndMs on the unsorted footage list: the end is the
// chapter's raw end or the nearest later start in the same recording. A raw end of 65000 with
// another chapter at 60000 gives 60000. Chapters that start at the same time do not shorten each
// other.
std::int64_t reachableCoverageEndMs(const ExportFootage& footage, const SessionVideoSegment& chapter) {
  std::int64_t end = rawChapterEndMs(chapter);
  const auto key = sessionVideoRecordingKey(chapter);
  for (const auto& other : footage.segments) {
    if (&other == &chapter || sessionVideoRecordingKey(other) != key) continue;
    if (other.sessionStartMs > chapter.sessionStartMs && other.sessionStartMs < end) end = other.sessionStartMs;
  }
  return end;
}

// Gives the first segment in list order that belongs to the source and overlaps the telemetry
// span, or null. The pointer refers into footage.segments, so it lasts only as long as that list
// is unchanged; cameraSourcesFor also relies on it to recognise the segment by address.
const SessionVideoSegment* coveringSegmentForSource(const SessionVideoAlignment& alignment,
                                                    const ExportFootage& footage, const std::string& sourceId,
                                                    std::int64_t spanStartMs, std::int64_t spanEndMs) {
  for (const auto& segment : footage.segments) {
    if (segment.groupId != sourceId && segment.sourceId != sourceId) continue;
    // Each segment is judged with its own recording's shift, since two recordings of the same
    // camera may be aligned differently.
    const std::int64_t offset = alignment.clipOffsetMs(segment) +
                                alignment.anchorStartMsOf(sessionVideoRecordingKey(segment), segment.sessionStartMs);
    if (spanStartMs + offset < reachableCoverageEndMs(footage, segment) && segment.sessionStartMs < spanEndMs + offset) {
      return &segment;
    }
  }
  return nullptr;
}

}  // namespace quorvane::video_export
