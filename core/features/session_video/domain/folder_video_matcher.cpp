/*
 * Groups a folder's original videos into recordings of one or more chapters, works out when each
 * recording started and scores it against a session. DjiFileNameClock first learns zone offsets
 * from the whole listing, because clipStamp needs them to read clips that carry their time only in
 * the name. Recordings whose clock is far off can still be placed when their length identifies a
 * capture of the session. matchGroup then turns each group into one match, and rankedByScore
 * orders them. The groups keep pointers into the caller's file list, which must outlive them. The
 * plausibility and probe methods reuse the same grouping and stamps to choose files before any
 * ranking.
 */
#include "core/features/session_video/domain/folder_video_matcher.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/session_video/domain/capture_window_rules.h"
#include "core/features/session_video/domain/gopro_header_clock.h"
#include "core/features/session_video/domain/manual_video_importer.h"
#include "core/features/session_video/domain/phone_camera_clip_name.h"
#include "core/features/session_video/domain/session_video_clock_error.h"

namespace quorvane::session_video {
namespace {

using std::chrono::microseconds;

constexpr std::int64_t secondsAsMicros(std::chrono::seconds s) { return s.count() * 1'000'000; }

// Whole milliseconds from `from` to `to`, truncated towards zero.
std::int64_t wholeMsFromTo(const DateTime& from, const DateTime& to) { return to.microsecondsSince(from) / 1000; }

// `file` points into the listing given to groupFolderChapters and is not owned.
struct FolderChapter {
  const ImportMediaFile* file = nullptr;
  std::int64_t chapterIndex = 1;
};

struct FolderChapterGroup {
  std::string key;
  std::vector<FolderChapter> chapters;  // by ascending chapter number

  // Counts from the lowest chapter present, not from 1: chapters 3, 4, 5 pass, while 3, 5 fail for
  // the gap and 1, 1 fail for the duplicate.
  bool isContiguousFromFirstChapter() const {
    for (std::size_t i = 0; i < chapters.size(); ++i) {
      if (chapters[i].chapterIndex != chapters.front().chapterIndex + static_cast<std::int64_t>(i)) return false;
    }
    return true;
  }
  // Needs at least one chapter. groupFolderChapters guarantees this by adding a chapter right
  // after it creates a group.
  const ImportMediaFile& first() const { return *chapters.front().file; }
  std::vector<std::optional<std::int64_t>> durations() const {
    std::vector<std::optional<std::int64_t>> out;
    for (const auto& chapter : chapters) out.push_back(chapter.file->durationMs);
    return out;
  }
};

// The best time a clip carries.
struct ClipStamp {
  DateTime at;
  // `at` then comes from a wall clock read as local time, so the plausibility check widens its
  // window by the unknown-zone slack on both sides.
  bool zoneUnknown = false;
  bool isModificationTime = false;  // the end of the recording, not its start
  bool isHeaderTime = false;        // the creation time the camera wrote into the file
  // The untouched wall clock reading, kept so that matchGroup can read it again in the zone the
  // session was recorded in.
  std::optional<DateTime> cameraClockStartedAt;
};

// The session's start, its length in whole ms (at least 1) and its end.
struct SessionBounds {
  DateTime s0;
  std::int64_t lengthMs = 1;
  DateTime s1;

  // The members are initialised in the order of their declaration, and each initialiser reads the
  // ones before it, so `s0`, `lengthMs` and `s1` must stay declared in that order. `s1` is derived
  // from the length, so the session spans at least 1 ms even when its stop is not after its start.
  explicit SessionBounds(const SessionRecordingSummary& session)
      : s0(session.startedAtUtc()),
        lengthMs(std::max<std::int64_t>(wholeMsFromTo(s0, session.stoppedAtUtc()), 1)),
        s1(s0.plusMilliseconds(lengthMs)) {}
};

// Groups come out in the order in which their first file appears in the listing. Their positions
// matter: identifiedByCaptureLength refers to recordings by this index, and rankMatches looks them
// up by it.
std::vector<FolderChapterGroup> groupFolderChapters(const std::vector<ImportMediaFile>& files) {
  std::vector<FolderChapterGroup> groups;
  std::unordered_map<std::string, std::size_t> byKey;
  for (const auto& file : files) {
    if (!file.isOriginalVideo()) continue;
    const auto chapter = cameraClipChapterFor(file.key(), file.name, file.folder);
    // The map stores positions rather than pointers, because `groups` may reallocate while it
    // grows.
    auto [it, inserted] = byKey.try_emplace(chapter.recordingKey, groups.size());
    if (inserted) groups.push_back({chapter.recordingKey, {}});
    groups[it->second].chapters.push_back({&file, chapter.chapterNumber});
  }
  for (auto& group : groups) {
    std::stable_sort(group.chapters.begin(), group.chapters.end(),
                     [](const auto& a, const auto& b) { return a.chapterIndex < b.chapterIndex; });
  }
  return groups;
}

DateTime localWallClockAsUtc(const DateTime& reading) { return reading.withFieldsAsLocal().toUtc(); }

// Tries the sources in a fixed order: a phone clip name, the creation time in the file, the
// camera's wall clock, a DJI file name and last the modification time. The first that is present
// wins, even if a later one would fit a session better. A DJI name is read with a learnt offset if
// there is one, otherwise as local time with the zone marked unknown.
std::optional<ClipStamp> clipStamp(const ImportMediaFile& file, const DjiFileNameClock& clock) {
  if (const auto phone = PhoneCameraClipName::tryParse(file.name)) return ClipStamp{.at = phone->startedAt.toUtc()};
  if (file.createdAt) return ClipStamp{.at = file.createdAt->toUtc(), .isHeaderTime = true};
  if (file.cameraClockStartedAt) {
    return ClipStamp{.at = localWallClockAsUtc(*file.cameraClockStartedAt),
                     .zoneUnknown = true,
                     .cameraClockStartedAt = file.cameraClockStartedAt};
  }
  if (const auto dji = DjiClipName::tryParse(file.name)) {
    if (const auto learnt = clock.startedAtUtc(file, *dji)) return ClipStamp{.at = *learnt};
    return ClipStamp{.at = localWallClockAsUtc(dji->recordingStartedAt), .zoneUnknown = true};
  }
  if (file.modifiedAt) return ClipStamp{.at = file.modifiedAt->toUtc(), .isModificationTime = true};
  return std::nullopt;
}

// Tests the start of the clip against the session widened by the early and late slack, with both
// limits included.
bool stampIsPlausibleFor(const ImportMediaFile& file, const ClipStamp& stamp, const SessionBounds& bounds) {
  const std::int64_t slack = stamp.zoneUnknown ? secondsAsMicros(FolderVideoMatcher::unknownZoneSlack) : 0;
  const DateTime from = bounds.s0.plusMicroseconds(-secondsAsMicros(FolderVideoMatcher::earlySlack) - slack);
  const DateTime to = bounds.s1.plusMicroseconds(secondsAsMicros(FolderVideoMatcher::lateSlack) + slack);
  const std::int64_t duration = file.durationMs.value_or(0);
  // Without a duration the start cannot be derived from a modification time, so the end itself is
  // tested and the upper limit is moved out by the end-only slack.
  if (stamp.isModificationTime && duration <= 0) {
    return !stamp.at.isBefore(from) && !stamp.at.isAfter(to.plusMicroseconds(secondsAsMicros(FolderVideoMatcher::endOnlySlack)));
  }
  const DateTime start = stamp.isModificationTime ? stamp.at.plusMilliseconds(-duration) : stamp.at;
  return !start.isBefore(from) && !start.isAfter(to);
}

// One plausible chapter is enough, since a long recording can begin well before the session and
// reach it only with a later chapter.
bool groupIsPlausibleFor(const FolderChapterGroup& group, const SessionBounds& bounds, const DjiFileNameClock& clock) {
  return std::any_of(group.chapters.begin(), group.chapters.end(), [&](const FolderChapter& chapter) {
    const auto stamp = clipStamp(*chapter.file, clock);
    return stamp && stampIsPlausibleFor(*chapter.file, *stamp, bounds);
  });
}

// A capture counts only when its start was acknowledged and its length is confirmed. Any of the
// other cameras can supply it when the main window does not.
bool hasConfirmedAcknowledgedCapture(const VideoCaptureWindow& window) {
  const auto confirmed = [](const VideoCaptureWindow& w) {
    return w.startAcknowledgedAt && confirmedCaptureLengthMs(w);
  };
  if (confirmed(window)) return true;
  return std::any_of(window.otherCameras.begin(), window.otherCameras.end(),
                     [&](const SessionCameraCapture& other) { return confirmed(other.window); });
}

// Folders in which no clip lies near the session by its clock, when a capture can identify a recording by
// its length at all.
std::vector<std::string> lengthCandidateFolders(const std::vector<FolderChapterGroup>& groups,
                                                const SessionRecordingSummary& session,
                                                const DjiFileNameClock& clock) {
  if (!hasConfirmedAcknowledgedCapture(session.videoCaptureWindowUtc())) return {};
  const SessionBounds bounds(session);
  std::set<std::string> clockFolders;
  // A single recording with a plausible clock takes its whole folder out of the candidates,
  // including the recordings in it that lie far from the session.
  for (const auto& group : groups) {
    if (groupIsPlausibleFor(group, bounds, clock)) clockFolders.insert(group.first().folder);
  }
  std::vector<std::string> folders;
  for (const auto& group : groups) {
    const auto& folder = group.first().folder;
    if (clockFolders.contains(folder)) continue;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

// Gives no length when a chapter is missing or doubled, because the sum of the remaining chapters
// would not be the length of the recording and could fit the wrong capture.
std::optional<RecordingLength> knownLength(const FolderChapterGroup& group) {
  if (!group.isContiguousFromFirstChapter()) return std::nullopt;
  return recordingLength(group.durations());
}

// Recording index → start, for the recordings that an acknowledged capture identifies by their length and
// whose own clock does not place them within 14 h of that capture.
std::map<std::size_t, DateTime> identifiedByCaptureLength(const VideoCaptureWindow& window,
                                                          const DjiFileNameClock& clock,
                                                          const std::vector<FolderChapterGroup>& groups,
                                                          const SessionRecordingSummary& session) {
  const auto candidates = lengthCandidateFolders(groups, session, clock);
  if (candidates.empty()) return {};
  std::vector<CaptureLengthEntry> entries;
  // Recordings outside the candidate folders get an entry too, marked as no candidate, so that an
  // entry's index equals its group's index.
  for (const auto& group : groups) {
    const bool candidate = std::find(candidates.begin(), candidates.end(), group.first().folder) != candidates.end();
    entries.push_back({candidate, knownLength(group)});
  }
  std::map<std::size_t, DateTime> identified;
  for (const auto& [index, capture] : recordingsIdentifiedByCaptureLength(window, entries)) {
    const auto& first = groups[index].first();
    // The start by the recording's own clock. It stays empty for a modification time without a
    // duration, and then nothing contradicts the capture found by length.
    std::optional<DateTime> own;
    if (const auto stamp = clipStamp(first, clock)) {
      if (!stamp->isModificationTime) {
        own = stamp->at;
      } else if (first.durationMs.value_or(0) >= 1) {
        own = stamp->at.plusMilliseconds(-*first.durationMs);
      }
    }
    // The recording's own clock is close enough here, so matchGroup places it by that clock and
    // does not treat it as identified by length.
    if (own && std::llabs(own->microsecondsSince(capture.startedAt)) <= secondsAsMicros(FolderVideoMatcher::unknownZoneSlack)) {
      continue;
    }
    identified.emplace(index, capture.startedAt);
  }
  return identified;
}

// The acknowledged camera start that a capture of the recording's length confirms, when it lies within the
// anchor tolerance of the recording's own clock.
std::optional<DateTime> controlledCaptureStart(const VideoCaptureWindow& window, std::int64_t recordingMs,
                                               const DateTime& clockStart) {
  const auto anchor = clipStartAnchor(clockStart, window, recordingMs);
  // An anchor that was not taken from the capture window confirms nothing and is treated as none.
  if (!anchor.fromCaptureWindow || !anchor.anchor) return std::nullopt;
  if (std::llabs(anchor.anchor->microsecondsSince(clockStart)) > secondsAsMicros(FolderVideoMatcher::anchorTolerance)) {
    return std::nullopt;
  }
  return anchor.anchor;
}

// Whether a recording starting at `start` lies within the early and late slack of the session.
bool startsNear(const DateTime& start, const SessionBounds& bounds) {
  // Both limits are excluded here, unlike in stampIsPlausibleFor.
  return start.isAfter(bounds.s0.plusMicroseconds(-secondsAsMicros(FolderVideoMatcher::earlySlack))) &&
         start.isBefore(bounds.s1.plusMicroseconds(secondsAsMicros(FolderVideoMatcher::lateSlack)));
}

// Negative when the two lie apart: a recording from 10:00 to 10:10 against a session from 10:30
// gives minus 20 minutes. Callers therefore test for less than 1 or raise the result to 0.
std::int64_t overlapMsOf(const DateTime& start, std::int64_t recordingMs, const SessionBounds& bounds) {
  const DateTime end = start.plusMilliseconds(recordingMs);
  const DateTime& overlapEnd = end.isBefore(bounds.s1) ? end : bounds.s1;
  const DateTime& overlapStart = start.isAfter(bounds.s0) ? start : bounds.s0;
  return wholeMsFromTo(overlapStart, overlapEnd);
}

// A camera set to the venue's local time that writes it as UTC puts its header time the venue's zone offset
// after the instant: that offset (header less instant, in ms) when it is a time-zone error and the recording,
// taken back by it, lies over the session; none otherwise.
std::optional<std::int64_t> zoneOffsetPlacingInSession(const DateTime& headerStart, std::int64_t recordingMs,
                                                       const SessionBounds& bounds,
                                                       const std::optional<int>& recordedUtcOffsetMinutes) {
  if (!recordedUtcOffsetMinutes || *recordedUtcOffsetMinutes == 0) return std::nullopt;
  // For a recorded offset of +120 minutes this is 7,200,000 ms, and a header time of 14:00 is
  // tried as 12:00.
  const std::int64_t offsetMs = static_cast<std::int64_t>(*recordedUtcOffsetMinutes) * 60'000;
  if (SessionVideoClockError::classify(offsetMs) != SessionVideoClockErrorKind::timeZone) return std::nullopt;
  if (overlapMsOf(headerStart.plusMilliseconds(-offsetMs), recordingMs, bounds) < 1) return std::nullopt;
  return offsetMs;
}

// Weighs the covered share of the session with 0.7 and the used share of the recording with 0.3. A
// 30-minute recording wholly inside a 60-minute session gets 0.7 × 0.5 + 0.3 × 1 = 0.65. Both
// lengths must be positive; callers keep them at 1 ms or more.
double overlapValue(std::int64_t overlapMs, std::int64_t sessionMs, std::int64_t recordingMs) {
  const auto share = [](double part, double whole) { return std::clamp(part / whole, 0.0, 1.0); };
  return std::clamp(0.7 * share(overlapMs, sessionMs) + 0.3 * share(overlapMs, recordingMs), 0.0, 1.0);
}

// A file of unknown size counts as 0 bytes, so the sum can be too low.
std::int64_t sizeOf(const std::vector<VideoImportSegment>& segments) {
  std::int64_t bytes = 0;
  for (const auto& segment : segments) bytes += segment.file.sizeBytes.value_or(0);
  return bytes;
}

// The chapters of a longer recording that lie within the parts margin of the session, shifted so that the
// first starts where its camera time falls; none when no chapter or every chapter does.
std::optional<std::vector<VideoImportSegment>> partsOverSession(const std::vector<VideoImportSegment>& segments,
                                                                const SessionBounds& bounds) {
  if (segments.size() < 2) return std::nullopt;
  const DateTime before = bounds.s1.plusMicroseconds(secondsAsMicros(FolderVideoMatcher::partsMargin));
  const DateTime after = bounds.s0.plusMicroseconds(-secondsAsMicros(FolderVideoMatcher::partsMargin));
  std::optional<std::size_t> a;
  std::optional<std::size_t> b;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    if (!segment.captureStartedAt || !segment.captureEndedAt) continue;
    if (!segment.captureStartedAt->isBefore(before) || !segment.captureEndedAt->isAfter(after)) continue;
    // `a` and `b` end as the first and last chapter near the session. Everything between them is
    // taken along, so the parts stay one unbroken run.
    if (!a) a = i;
    b = i;
  }
  if (!a || (*a == 0 && *b == segments.size() - 1)) return std::nullopt;
  const auto& firstPart = segments[*a];
  // Moves the parts so that the first one sits at its camera start, or at 0 if it began before the
  // session. A first part placed at 40 minutes whose camera time is 20 minutes before the session
  // gives a shift of minus 40 minutes and lands at 0. The same shift applies to all parts, which
  // keeps their spacing.
  const std::int64_t shift =
      std::max<std::int64_t>(wholeMsFromTo(bounds.s0, *firstPart.captureStartedAt), 0) - firstPart.placedFromSessionMs;
  std::vector<VideoImportSegment> parts(segments.begin() + static_cast<std::ptrdiff_t>(*a),
                                        segments.begin() + static_cast<std::ptrdiff_t>(*b) + 1);
  for (auto& part : parts) {
    part.placedFromSessionMs += shift;
    part.sessionEndMs += shift;
  }
  return parts;
}

// Resolves a start, derives score and confidence from the overlap, lays the chapters out on the
// session's timeline and, where possible, cuts the match down to the chapters near the session.
// `group` must hold at least one chapter.
VideoImportMatch matchGroup(const VideoCaptureWindow& window, const DjiFileNameClock& clock,
                            const FolderChapterGroup& group, const std::optional<DateTime>& identifiedStart,
                            const SessionBounds& bounds, const std::optional<int>& recordedUtcOffsetMinutes) {
  const ImportMediaFile& first = group.first();
  const std::optional<PhoneCameraClipName> phone =
      group.chapters.size() == 1 ? phoneCameraClipOfSession(first.name, bounds.s0) : std::nullopt;
  const bool allKnown = std::all_of(group.chapters.begin(), group.chapters.end(),
                                    [](const FolderChapter& c) { return c.file->durationMs.value_or(0) > 0; });
  const bool contiguous = group.isContiguousFromFirstChapter();
  // With any chapter length unknown, the session's length stands in for the recording's, so the
  // score is then an estimate.
  std::int64_t recordingMs = bounds.lengthMs;
  if (allKnown) {
    recordingMs = 0;
    for (const auto& chapter : group.chapters) recordingMs += *chapter.file->durationMs;
  }
  // The average chapter length, used for chapters whose own is unknown. Three chapters in a
  // 60-minute session with a length missing get 20 minutes each. At least 1 ms, so that no segment
  // is empty.
  const std::int64_t typical =
      std::max<std::int64_t>(recordingMs / static_cast<std::int64_t>(group.chapters.size()), 1);

  const auto stamp = clipStamp(first, clock);
  const std::int64_t firstLength = first.durationMs.value_or(0) >= 1 ? *first.durationMs : typical;
  std::optional<DateTime> clockStart;
  if (stamp) {
    // A reading of 14:00 with a recorded offset of +120 minutes becomes 12:00 UTC. Without a
    // recorded offset the stamp's reading as local time has to do.
    if (stamp->cameraClockStartedAt && recordedUtcOffsetMinutes) {
      // The camera's wall clock taken in the zone the session was recorded in.
      clockStart = stamp->cameraClockStartedAt->withFieldsAsUtc().plusMicroseconds(
          -static_cast<std::int64_t>(*recordedUtcOffsetMinutes) * 60'000'000);
    } else {
      clockStart = stamp->at;
    }
    // The stamp belongs to the first chapter and marks its end, so that chapter's length is taken
    // off, not the whole recording's.
    if (stamp->isModificationTime) clockStart = clockStart->plusMilliseconds(-firstLength);
  }

  const bool identified = identifiedStart.has_value();
  // A start found by length outranks the camera's clock, which is known to disagree with it.
  std::optional<DateTime> start = identifiedStart;
  if (!start && clockStart) {
    start = clockStart;
    // Captures are compared by length, so this needs the true total. With a chapter missing or a
    // length estimated, `recordingMs` could confirm the wrong capture.
    if (allKnown && contiguous) {
      if (auto controlled = controlledCaptureStart(window, recordingMs, *clockStart)) start = controlled;
    }
  }
  // A header time far from the session by a whole time zone: the camera's clock was set to another zone.
  // Offered where that zone puts it, never preselected.
  std::optional<SessionVideoClockError> zoneError;
  if (start && !identified && !phone && stamp && stamp->isHeaderTime && allKnown && contiguous &&
      overlapMsOf(*start, recordingMs, bounds) < 1) {
    if (!startsNear(*start, bounds)) {
      if (const auto offsetMs = zoneOffsetPlacingInSession(*start, recordingMs, bounds, recordedUtcOffsetMinutes)) {
        zoneError = SessionVideoClockError{*offsetMs, SessionVideoClockErrorKind::timeZone, "captureWindow"};
        // Overlap, placement and the segments' capture times below all follow from this corrected
        // start. The error found is handed on with the match.
        start = start->plusMilliseconds(-*offsetMs);
      }
    }
  }

  // Stays at 0.1 without any start. A start without overlap gives 0.2 near the session and 0.08
  // far from it, so a recording known to be far away ranks below one of unknown time.
  double value = 0.1;
  std::int64_t startMs = 0;
  // Used when there is no overlap: the recording is laid at the session's start and cut to the
  // session's length.
  std::int64_t endMs = std::min(recordingMs, bounds.lengthMs);
  std::int64_t overlapMs = 0;
  if (start) {
    const std::int64_t overlap = overlapMsOf(*start, recordingMs, bounds);
    overlapMs = std::max<std::int64_t>(overlap, 0);
    if (overlap < 1) {
      value = startsNear(*start, bounds) ? 0.2 : 0.08;
    } else {
      value = overlapValue(overlapMs, bounds.lengthMs, recordingMs);
      if (phone) {
        // Only the start of the span is used; the end is computed below from `recordingMs`, as for
        // other clips.
        startMs = phoneCameraClipSpanMs(*phone, allKnown ? std::optional(recordingMs) : std::nullopt, bounds.lengthMs,
                                        bounds.s0)
                      .first;
      } else {
        // A recording that began before the session is placed at 0. The upper limit leaves at
        // least 1 ms of the session after the start.
        startMs = std::clamp<std::int64_t>(wholeMsFromTo(bounds.s0, *start), 0, bounds.lengthMs - 1);
      }
      endMs = startMs + recordingMs;
    }
  }
  // Capping `value` itself lowers the score as well as the confidence of a match placed by a zone
  // shift.
  if (zoneError) value = std::min(value, 0.49);
  // An incomplete recording or one identified by length loses confidence only and keeps its rank:
  // a value of 0.9 with a chapter missing still scores up to 0.91 but has a confidence of 0.49.
  const double confidence = allKnown && contiguous && !identified ? value : std::min(value, 0.49);

  std::vector<ChapterRange> ranges;
  if (group.chapters.size() == 1) {
    ranges.push_back({startMs, endMs});
  } else {
    // `ranges` is read by chapter index below, so it needs one entry for each chapter.
    ranges = chapterRangesForRecording(startMs, group.durations(),
                                       [typical](std::size_t, std::int64_t) { return typical; });
  }

  std::vector<VideoImportSegment> segments;
  // An identified recording keeps the times of its own clock here, although it is placed by the
  // capture's start. The capture times therefore show what the camera recorded, and they stay
  // empty if it gave no time.
  std::optional<DateTime> cameraTime = identified ? clockStart : start;
  for (std::size_t i = 0; i < group.chapters.size(); ++i) {
    const ImportMediaFile& file = *group.chapters[i].file;
    const std::int64_t length = file.durationMs.value_or(0) >= 1 ? *file.durationMs : typical;
    // Chapters are taken to follow each other without a pause: each starts where the one before it
    // ended, over the typical length if its own is unknown.
    const std::optional<DateTime> ended =
        cameraTime ? std::optional(cameraTime->plusMilliseconds(length)) : std::nullopt;
    // The end is kept at least 1 ms after the start, whatever the range says.
    segments.push_back(VideoImportSegment{
        .file = file,
        .groupId = group.key,
        .chapterIndex = group.chapters[i].chapterIndex,
        .placedFromSessionMs = ranges[i].startMs,
        .sessionEndMs = std::max(ranges[i].endMs, ranges[i].startMs + 1),
        .captureStartedAt = cameraTime,
        .captureEndedAt = ended,
    });
    cameraTime = ended;
  }
  const std::int64_t bytes = sizeOf(segments);

  // Cutting relies on exact chapter times, so a recording with estimated lengths, a missing
  // chapter or a start taken from a capture stays whole.
  if (allKnown && contiguous && overlapMs > 0 && !identified) {
    if (auto parts = partsOverSession(segments, bounds)) {
      std::int64_t partsMs = 0;
      for (const auto& part : *parts) partsMs += part.file.durationMs.value_or(0);
      // Scored against the kept chapters alone, so those outside the session no longer count
      // against the match. With a 60-minute session fully covered, a 120-minute recording has 0.7
      // + 0.3 × 0.5 = 0.85, but 90 minutes of kept chapters give 0.7 + 0.3 × 0.67 = 0.9.
      double base = overlapValue(overlapMs, bounds.lengthMs, std::max<std::int64_t>(partsMs, 1));
      // `base` is computed afresh, so the cap set on `value` has to be applied again.
      if (zoneError) base = std::min(base, 0.49);
      const std::int64_t partsBytes = sizeOf(*parts);
      return VideoImportMatch{.segments = std::move(*parts),
                              .score = std::clamp(base + (partsBytes >= 1 ? 0.01 : 0.0), 0.0, 1.0),
                              .confidence = base,
                              .overlapMs = overlapMs,
                              .totalSizeBytes = partsBytes,
                              .identifiedByLength = false,
                              .cameraClockError = zoneError};
    }
  }
  // The extra 0.01 puts a recording of known size ahead of an otherwise equal one without. It goes
  // into the score only, so it cannot lift the confidence over a limit.
  return VideoImportMatch{.segments = std::move(segments),
                          .score = std::clamp(value + (bytes >= 1 ? 0.01 : 0.0), 0.0, 1.0),
                          .confidence = confidence,
                          .overlapMs = overlapMs,
                          .totalSizeBytes = bytes,
                          .identifiedByLength = identified,
                          .cameraClockError = zoneError};
}

// How far a match's camera time lies from the session; none without a camera time.
std::optional<std::int64_t> gapMs(const VideoImportMatch& match, const SessionBounds& bounds) {
  if (match.segments.empty() || !match.segments.front().captureStartedAt) return std::nullopt;
  const DateTime& startedAt = *match.segments.front().captureStartedAt;
  // Without an end for the last chapter the start stands in, so the gap is measured from a single
  // point.
  const DateTime end = match.segments.back().captureEndedAt.value_or(startedAt);
  if (end.isBefore(bounds.s0)) return wholeMsFromTo(end, bounds.s0);
  if (startedAt.isAfter(bounds.s1)) return wholeMsFromTo(bounds.s1, startedAt);
  return 0;
}

// Sorts indexes rather than the matches, with the gaps worked out once beforehand. The matches are
// moved out only after the sort, because the comparison still reads them.
std::vector<VideoImportMatch> rankedByScore(std::vector<VideoImportMatch> matches, const SessionBounds& bounds) {
  struct Ranked {
    std::size_t index;
    std::optional<std::int64_t> gap;
  };
  std::vector<Ranked> order;
  for (std::size_t i = 0; i < matches.size(); ++i) order.push_back({i, gapMs(matches[i], bounds)});
  std::stable_sort(order.begin(), order.end(), [&](const Ranked& a, const Ranked& b) {
    const auto& ma = matches[a.index];
    const auto& mb = matches[b.index];
    if (ma.score != mb.score) return ma.score > mb.score;
    if (ma.overlapMs == 0 && mb.overlapMs == 0 && a.gap && b.gap && *a.gap != *b.gap) return *a.gap < *b.gap;
    return a.index < b.index;
  });
  std::vector<VideoImportMatch> ranked;
  ranked.reserve(matches.size());
  for (const auto& entry : order) ranked.push_back(std::move(matches[entry.index]));
  return ranked;
}

}  // namespace

// Compares name and creation time wherever a DJI clip has both, and keeps the zone offsets found
// as anchors. Clips without a creation time teach nothing and are only counted.
DjiFileNameClock DjiFileNameClock::learn(const std::vector<ImportMediaFile>& files) {
  DjiFileNameClock clock;
  for (const auto& file : files) {
    if (!file.isOriginalVideo()) continue;
    const auto name = DjiClipName::tryParse(file.name);
    if (!name) continue;
    if (!file.createdAt) {
      ++clock.fileNameOnlyClips_;
      continue;
    }
    // The name is read as the start of the recording, so it is compared with the header time of a
    // first chapter only.
    if (cameraClipChapterFor(file.key(), file.name, file.folder).chapterNumber != 1) continue;
    const DateTime nameUtc = name->recordingStartedAt.withFieldsAsUtc();
    // The name's wall clock, read as if it were UTC, less the true UTC time: a name of 14:00:00
    // and a header of 12:00:05 differ by 1:59:55. cameraZoneOffset gets a tolerance of 60 seconds
    // for judging such a difference.
    const microseconds raw(nameUtc.microsecondsSince(file.createdAt->toUtc()));
    if (const auto offset = cameraZoneOffset(raw, std::chrono::seconds(60))) {
      clock.anchors_.push_back({file.folder, nameUtc, *offset});
    }
  }
  return clock;
}

// Uses the anchor whose name time is nearest to this clip's, so a camera whose zone was changed
// during a trip is read with the setting of that time. Anchors of other folders are used only if
// the clip's own folder has none.
std::optional<DateTime> DjiFileNameClock::startedAtUtc(const ImportMediaFile& file, const DjiClipName& name) const {
  if (anchors_.empty()) return std::nullopt;
  const DateTime nameUtc = name.recordingStartedAt.withFieldsAsUtc();
  const bool folderHasAnchor =
      std::any_of(anchors_.begin(), anchors_.end(), [&](const DjiClockAnchor& a) { return a.folder == file.folder; });
  const DjiClockAnchor* nearest = nullptr;
  std::int64_t nearestDistance = 0;
  for (const auto& anchor : anchors_) {
    if (folderHasAnchor && anchor.folder != file.folder) continue;
    const std::int64_t distance = std::llabs(anchor.nameTimeUtc.microsecondsSince(nameUtc));
    if (!nearest || distance < nearestDistance) {
      nearest = &anchor;
      nearestDistance = distance;
    }
  }
  // `nearest` is set by now: there is at least one anchor, and the folder filter applies only when
  // an anchor passes it. An offset of +2 h turns a name time of 15:30 into 13:30 UTC.
  return nameUtc.plusMilliseconds(-nearest->offset.count());
}

// Lists each offset once, in the order in which it was learnt.
std::vector<std::int64_t> DjiFileNameClock::offsetsMinutes() const {
  std::vector<std::int64_t> minutes;
  for (const auto& anchor : anchors_) {
    const auto m = std::chrono::duration_cast<std::chrono::minutes>(anchor.offset).count();
    if (std::find(minutes.begin(), minutes.end(), m) == minutes.end()) minutes.push_back(m);
  }
  return minutes;
}

// Returns one match for each recording, however poor; nothing is filtered out here. Grouping and
// learning must come first, since the identification by length needs both.
std::vector<VideoImportMatch> FolderVideoMatcher::rankMatches(const std::vector<ImportMediaFile>& files,
                                                              const SessionRecordingSummary& session) const {
  const SessionBounds bounds(session);
  const VideoCaptureWindow window = session.videoCaptureWindowUtc();
  const auto groups = groupFolderChapters(files);
  const auto clock = DjiFileNameClock::learn(files);
  const auto identified = identifiedByCaptureLength(window, clock, groups, session);
  std::vector<VideoImportMatch> matches;
  matches.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto found = identified.find(i);
    matches.push_back(matchGroup(window, clock, groups[i],
                                 found == identified.end() ? std::nullopt : std::optional(found->second), bounds,
                                 session.recordedUtcOffsetMinutes));
  }
  return rankedByScore(std::move(matches), bounds);
}

bool FolderVideoMatcher::isPlausibleForAny(const ImportMediaFile& file,
                                           const std::vector<SessionRecordingSummary>& sessions,
                                           const DjiFileNameClock& clock) const {
  // The stamp does not depend on a session, so it is worked out once and tested against each of
  // them.
  const auto stamp = clipStamp(file, clock);
  if (!stamp) return false;
  return std::any_of(sessions.begin(), sessions.end(), [&](const SessionRecordingSummary& session) {
    return stampIsPlausibleFor(file, *stamp, SessionBounds(session));
  });
}

// Returns keys for whole recordings: one plausible chapter brings in its siblings, even those that
// would fail on their own, so that a later ranking sees the recording complete.
std::set<std::string> FolderVideoMatcher::plausibleSourcePaths(
    const std::vector<ImportMediaFile>& files, const std::vector<SessionRecordingSummary>& sessions) const {
  const auto clock = DjiFileNameClock::learn(files);
  std::set<std::string> keys;
  for (const auto& group : groupFolderChapters(files)) {
    const bool plausible = std::any_of(group.chapters.begin(), group.chapters.end(), [&](const FolderChapter& c) {
      return isPlausibleForAny(*c.file, sessions, clock);
    });
    if (!plausible) continue;
    for (const auto& chapter : group.chapters) keys.insert(chapter.file->key());
  }
  return keys;
}

// Chooses the recordings whose durations are worth reading: those in a candidate folder of at
// least one session whose length is still unknown.
CaptureLengthProbePlan FolderVideoMatcher::captureLengthProbePlan(const std::vector<ImportMediaFile>& files,
                                                                  const std::vector<SessionRecordingSummary>& sessions,
                                                                  const std::set<std::string>& probedKeys) const {
  const auto groups = groupFolderChapters(files);
  const auto clock = DjiFileNameClock::learn(files);
  std::set<std::string> candidates;
  for (const auto& session : sessions) {
    for (auto& folder : lengthCandidateFolders(groups, session, clock)) candidates.insert(std::move(folder));
  }
  CaptureLengthProbePlan plan;
  std::set<std::string> keys;
  for (const auto& group : groups) {
    if (!candidates.contains(group.first().folder) || knownLength(group)) continue;
    // A recording whose chapters were all probed without yielding a length is not asked for again,
    // which keeps repeated planning from returning it for ever.
    const bool unprobed = std::any_of(group.chapters.begin(), group.chapters.end(),
                                      [&](const FolderChapter& c) { return !probedKeys.contains(c.file->key()); });
    if (!unprobed) continue;
    ++plan.recordings;
    for (const auto& chapter : group.chapters) keys.insert(chapter.file->key());
  }
  // Above the limit the plan carries no keys at all rather than a part of them, while `recordings`
  // still tells how many there were.
  if (plan.recordings > maxLengthProbeRecordings) {
    plan.refused = true;
  } else {
    plan.keys = std::move(keys);
  }
  return plan;
}

// A DJI name is tested first and needs no session. Phone names are judged together with the
// session's start, and any other name counts as imported.
std::string folderMediaSourceIdFor(std::string_view fileName, const DateTime& sessionStart) {
  if (isDjiClipFileName(fileName)) return std::string(session_video::CameraSourceIds::dji);
  if (const auto phone = phoneCameraClipOfSession(fileName, sessionStart)) {
    return std::string(wireNameOf(phone->source));
  }
  return std::string(session_video::CameraSourceIds::imported);
}

}  // namespace quorvane::session_video
