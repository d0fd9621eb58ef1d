/*
 * Turns picked video files into session segments in two stages: groupChapters gathers the files
 * into recordings by chapter number and capture time, then placeImportedClips gives each recording
 * a start on the session's timeline and writes one segment per file. The first recording sets the
 * time reference for later ones, so the inputs should arrive in the order sortImportedClipInputs
 * leaves. ResolvedChapter points into the caller's input vector, which must stay unchanged until
 * placement returns.
 */
#include "core/features/session_video/domain/manual_video_importer.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/features/session_video/domain/camera_source_id.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_video {

namespace {

const AppLogger& videoImportLog() { return AppLog::of("video_import"); }

constexpr std::int64_t kSnapToEndMinMs = 150;
constexpr std::int64_t kSnapToEndMaxMs = 15'000;

std::optional<std::int64_t> durationMsOf(const ImportedClipInput& input) {
  if (!input.metadata.durationUs) return std::nullopt;
  return *input.metadata.durationUs / 1000;
}

std::optional<DateTime> utcCreation(const ImportedClipInput& input) {
  if (!input.metadata.creationTime) return std::nullopt;
  return input.metadata.creationTime->toUtc();
}

// The last dot ends the stem, so ride.v2.mp4 gives ride.v2. A name whose only dot comes first
// stays whole, and an empty name falls back to the import folder's name, so the stem is never
// empty.
std::string groupStemFor(const std::string& fileName) {
  std::string stem = fileNameOfPath(fileName);
  const auto dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  return stem.empty() ? kImportedVideoFolder : stem;
}

// Does not reserve the id it returns: the caller must add it to `used` before asking again, or two
// groups would share one. With ride and ride-2 taken, ride gives ride-3.
std::string uniqueGroupId(const std::string& base, const std::set<std::string>& used) {
  if (!used.contains(base)) return base;
  for (int n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!used.contains(candidate)) return candidate;
  }
}

struct ResolvedChapter {
  const ImportedClipInput* input;
  std::string groupId;
  std::int64_t chapterIndex;
  std::size_t order;
};

using Recording = std::vector<ResolvedChapter>;

bool continuesRun(const Recording& run, const ResolvedChapter& chapter) {
  const auto& last = *run.back().input;
  std::optional<DateTime> lastEnd;
  if (const auto start = utcCreation(last); start && last.metadata.durationUs) {
    lastEnd = start->plusMicroseconds(*last.metadata.durationUs);
  }
  return chapterContinuesRecording(utcCreation(*chapter.input), lastEnd, utcCreation(*run.front().input));
}

std::vector<Recording> groupChapters(const std::vector<ImportedClipInput>& inputs) {
  std::set<std::string> used;
  std::map<std::string, Recording> groups;
  std::vector<std::string> order;
  for (const auto& input : inputs) {
    // Each file reserves a fallback of its own, so two files named clip.mp4 get clip and clip-2.
    // The recording key is reserved as well, which keeps later fallbacks and split runs off it.
    const std::string fallback = uniqueGroupId(groupStemFor(input.fileName), used);
    used.insert(fallback);
    const auto chapter = cameraClipChapterFor(fallback, input.fileName, std::string(kImportedVideoFolder));
    used.insert(chapter.recordingKey);
    auto& group = groups[chapter.recordingKey];
    // The map iterates by key, so `order` keeps the order of first appearance, which decides the
    // recording that becomes the time reference.
    if (group.empty()) order.push_back(chapter.recordingKey);
    group.push_back({&input, chapter.recordingKey, chapter.chapterNumber, group.size()});
  }
  std::vector<Recording> recordings;
  for (const auto& groupId : order) {
    auto chapters = groups[groupId];
    std::stable_sort(chapters.begin(), chapters.end(), [](const ResolvedChapter& a, const ResolvedChapter& b) {
      return a.chapterIndex != b.chapterIndex ? a.chapterIndex < b.chapterIndex : a.order < b.order;
    });
    bool firstRun = true;
    Recording run;
    // Ends the current run. The first run keeps the plain group id and each later one is named
    // after its first chapter: chapters 1, 2 and 4 under ride become ride with 1 and 2, and
    // ride#4.
    const auto close = [&] {
      if (run.empty()) return;
      if (!firstRun) {
        const std::string id = uniqueGroupId(groupId + "#" + std::to_string(run.front().chapterIndex), used);
        used.insert(id);
        for (auto& chapter : run) chapter.groupId = id;
      }
      firstRun = false;
      recordings.push_back(std::move(run));
      run.clear();
    };
    for (const auto& chapter : chapters) {
      // A repeated chapter number splits too: 1, 1, 2 gives a run of 1 alone, then a run of 1 and
      // 2 if their times fit.
      if (!run.empty() && chapter.chapterIndex == run.back().chapterIndex + 1 && continuesRun(run, chapter)) {
        run.push_back(chapter);
      } else {
        close();
        run.push_back(chapter);
      }
    }
    close();
  }
  return recordings;
}

// One chapter of unknown length makes the total unknown, since a partial sum would understate
// where the recording ends.
std::optional<std::int64_t> totalDurationMs(const Recording& recording) {
  std::int64_t total = 0;
  for (const auto& chapter : recording) {
    const auto duration = durationMsOf(*chapter.input);
    if (!duration) return std::nullopt;
    total += *duration;
  }
  return total;
}

}  // namespace

std::string fileNameOfPath(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Comparing the presence of a date first keeps the ordering consistent when only one side has one.
// Pick order matters only between files with equal times, names and paths.
void sortImportedClipInputs(std::vector<ImportedClipInput>& inputs) {
  std::stable_sort(inputs.begin(), inputs.end(), [](const ImportedClipInput& a, const ImportedClipInput& b) {
    const auto ca = utcCreation(a);
    const auto cb = utcCreation(b);
    if (ca.has_value() != cb.has_value()) return ca.has_value();
    if (ca && *ca != *cb) return ca->isBefore(*cb);
    if (a.fileName != b.fileName) return a.fileName < b.fileName;
    if (a.path != b.path) return a.path < b.path;
    return a.pickOrder < b.pickOrder;
  });
}

// The start is held inside the session and the end lies at least 1 ms after it; an unknown or
// non-positive duration runs to the session's end. In a 60,000 ms session, a 48,000 ms clip
// requested at 10,000 leaves 2,000 ms, so it moves to 12,000–60,000. A 55,000 ms clip overruns
// instead and is cut at 60,000 with its start unchanged.
std::pair<std::int64_t, std::int64_t> phoneCameraClipSpanMs(const PhoneCameraClipName& name,
                                                            std::optional<std::int64_t> durationMs,
                                                            std::int64_t sessionDurationMs,
                                                            const DateTime& sessionStart) {
  const std::int64_t length = std::max<std::int64_t>(sessionDurationMs, 1);
  std::int64_t start = std::clamp<std::int64_t>(name.requestedStartMsFor(sessionStart), 0, length - 1);
  if (!durationMs || *durationMs <= 0) return {start, length};
  const std::int64_t rest = length - start - *durationMs;
  if (rest >= kSnapToEndMinMs && rest <= kSnapToEndMaxMs) start = length - *durationMs;
  return {start, std::clamp<std::int64_t>(start + *durationMs, start + 1, std::max(start + 1, length))};
}

ManualVideoPlacement placeImportedClips(const std::vector<ImportedClipInput>& inputs,
                                        const SessionRecordingSummary& session) {
  if (inputs.empty()) return {};
  const DateTime sessionStart = session.startedAtUtc();
  // At least 1 ms, so the upper bound sessionMs - 1 used for clamping below never drops under 0.
  const std::int64_t sessionMs =
      std::max<std::int64_t>(session.stoppedAtUtc().microsecondsSince(sessionStart) / 1000, 1);
  const auto recordings = groupChapters(inputs);

  std::vector<std::optional<PhoneCameraClipName>> phone;
  std::int64_t phoneCount = 0;
  for (const auto& recording : recordings) {
    std::optional<PhoneCameraClipName> name;
    // Only a one-file recording can count as a phone clip. `phone` gets an entry for each
    // recording, empty or not, because it is read by the recording's index later.
    if (recording.size() == 1) name = phoneCameraClipOfSession(recording.front().input->fileName, sessionStart);
    if (name) ++phoneCount;
    phone.push_back(std::move(name));
  }
  if (phoneCount > 0) {
    videoImportLog().debug("Recognised phone-camera clips of this session by name",
                           {{"phoneClips", phoneCount}, {"recordings", static_cast<std::int64_t>(recordings.size())}});
  }

  // Non-empty inputs yield at least one recording, so front() is valid. A phone clip has its own
  // position in the session, so the session start serves as reference; otherwise the first
  // recording sits at 0 and its creation time stands for that origin.
  const bool firstIsPhone = phone.front().has_value();
  const std::optional<DateTime> reference =
      firstIsPhone ? std::optional(sessionStart) : utcCreation(*recordings.front().front().input);

  ManualVideoPlacement placement;
  if (!firstIsPhone && reference) {
    const std::int64_t s = reference->microsecondsSince(sessionStart) / 1000;
    // A first file created 5 s into the session gives -5,000. One begun 2 s before the session and
    // lasting 10 s still overlaps it and gives 2,000; with no known duration it would count as
    // already over and leave the offset at 0.
    const auto firstDuration = durationMsOf(*recordings.front().front().input);
    const std::int64_t e = s + firstDuration.value_or(0);
    if (e > 0 && s < sessionMs) placement.initialSyncOffsetMs = -s;
  }

  for (std::size_t j = 0; j < recordings.size(); ++j) {
    const auto& recording = recordings[j];
    const ImportedClipInput& first = *recording.front().input;
    std::int64_t start = 0;
    if (phone[j]) {
      start = phoneCameraClipSpanMs(*phone[j], durationMsOf(first), sessionMs, sessionStart).first;
    } else if (j > 0 && reference && utcCreation(first)) {
      // Measured from the reference, not the session start, so recordings keep their spacing to
      // the first one. A gap of -20,000 ms with a 30,000 ms total still reaches past the origin
      // and is clamped to 0.
      const std::int64_t gap = utcCreation(first)->microsecondsSince(*reference) / 1000;
      const auto total = totalDurationMs(recording);
      if (gap < sessionMs && (!total || gap + *total > 0)) {
        start = std::clamp<std::int64_t>(gap, 0, sessionMs - 1);
      } else {
        videoImportLog().debug("Imported clip created outside the session; anchored at origin",
                               {{"groupIndex", static_cast<std::int64_t>(j)}, {"gapMs", gap},
                                {"sessionDurationMs", sessionMs}});
      }
    }

    std::vector<ChapterRange> ranges;
    if (recording.size() == 1) {
      const auto duration = durationMsOf(first);
      const std::int64_t end =
          duration ? std::clamp<std::int64_t>(start + *duration, start + 1, std::max(start + 1, sessionMs)) : sessionMs;
      ranges.push_back({start, std::max(end, start + 1)});
    } else {
      std::vector<std::optional<std::int64_t>> durations;
      for (const auto& chapter : recording) durations.push_back(durationMsOf(*chapter.input));
      ranges = chapterRangesForRecording(start, durations, [&](std::size_t, std::int64_t cursorMs) {
        return std::max<std::int64_t>(1, sessionMs - cursorMs);
      });
    }

    for (std::size_t k = 0; k < recording.size(); ++k) {
      const ImportedClipInput& input = *recording[k].input;
      SessionVideoSegment segment;
      segment.localPath = input.path;
      segment.sourceFolder = kImportedVideoFolder;
      segment.sourceFileName = input.fileName;
      segment.sourceId = phone[j] ? std::string(wireNameOf(phone[j]->source)) : kImportedVideoFolder;
      segment.groupId = recording[k].groupId;
      segment.chapterIndex = recording[k].chapterIndex;
      segment.sessionStartMs = ranges[k].startMs;
      segment.sessionEndMs = ranges[k].endMs;
      segment.captureStartedAt = utcCreation(input);
      // A clip shifted on the timeline has its capture time shifted equally: requested at 10,000
      // ms but placed at 12,000, it counts as captured 2 s after startedAt.
      if (!segment.captureStartedAt && phone[j]) {
        segment.captureStartedAt =
            phone[j]->startedAt.plusMilliseconds(ranges[k].startMs - phone[j]->requestedStartMsFor(sessionStart));
      }
      segment.durationMs = durationMsOf(input);
      if (segment.captureStartedAt && input.metadata.durationUs) {
        segment.captureEndedAt = segment.captureStartedAt->plusMicroseconds(*input.metadata.durationUs);
      }
      segment.fileSizeBytes = input.metadata.sizeBytes;
      if (input.metadata.displayWidth || input.metadata.displayHeight) {
        segment.format = VideoMediaFormat{.displayWidth = input.metadata.displayWidth,
                                          .displayHeight = input.metadata.displayHeight};
      }
      placement.segments.push_back(std::move(segment));
    }
  }
  return placement;
}

}  // namespace quorvane::session_video
