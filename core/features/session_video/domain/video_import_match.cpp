/*
 * Keeps an import from bringing in the same footage twice. One check compares planned files with
 * segments already linked to the session, by name, size, folder and times; the other compares
 * candidate matches with each other by file key. Both filters keep the given order.
 */
#include "core/features/session_video/domain/video_import_match.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/platform/numeric/saturating_arithmetic.h"

namespace quorvane::session_video {

bool VideoImportMatch::sharesFootageWith(const VideoImportMatch& other) const {
  std::set<std::string> keys;
  for (const auto& segment : segments) keys.insert(segment.file.key());
  return std::any_of(other.segments.begin(), other.segments.end(),
                     [&](const VideoImportSegment& segment) { return keys.contains(segment.file.key()); });
}

bool linkedSegmentHoldsImportChapter(const SessionVideoSegment& linked, const VideoImportSegment& planned) {
  const ImportMediaFile& file = planned.file;
  if (linked.sourceFileName != file.name) return false;
  // An equal known size settles it, so a copy found under another folder is still recognised.
  if (linked.fileSizeBytes && linked.fileSizeBytes == file.sizeBytes) return true;
  if (linked.sourceFolder != file.folder) return false;
  const auto apart = [](std::int64_t difference, std::int64_t limit) {
    return difference > limit || difference < -limit;
  };
  // The limit is in microseconds, and exactly 2 s apart still passes. A missing time or duration
  // on either side rules nothing out.
  if (linked.captureStartedAt && planned.captureStartedAt &&
      apart(linked.captureStartedAt->microsecondsSince(*planned.captureStartedAt), 2'000'000)) {
    return false;
  }
  if (linked.durationMs && file.durationMs && apart(saturatingSub(*linked.durationMs, *file.durationMs), 2'000)) {
    return false;
  }
  if (!linked.fileSizeBytes || !file.sizeBytes) return true;
  const auto a = static_cast<double>(*linked.fileSizeBytes);
  const auto b = static_cast<double>(*file.sizeBytes);
  // For 4,000,000 bytes the limit is 40,000: a file of 3,970,000 counts as held, one of 3,950,000
  // does not.
  return std::abs(a - b) <= std::max(a, b) * 0.01;
}

std::optional<VideoImportMatch> withoutLinkedChapters(const VideoImportMatch& match,
                                                      const std::vector<SessionVideoSegment>& linked) {
  if (linked.empty()) return match;
  std::vector<VideoImportSegment> remaining;
  for (const auto& planned : match.segments) {
    const bool held = std::any_of(linked.begin(), linked.end(), [&](const SessionVideoSegment& segment) {
      return linkedSegmentHoldsImportChapter(segment, planned);
    });
    if (!held) remaining.push_back(planned);
  }
  if (remaining.empty()) return std::nullopt;
  if (remaining.size() == match.segments.size()) return match;
  // Score, confidence and overlap stay those of the full match.
  VideoImportMatch reduced = match;
  reduced.totalSizeBytes = 0;
  for (const auto& planned : remaining) {
    // A file of unknown size adds 0, so the total may be too low.
    reduced.totalSizeBytes = saturatingAdd(reduced.totalSizeBytes, planned.file.sizeBytes.value_or(0));
  }
  reduced.segments = std::move(remaining);
  return reduced;
}

std::vector<VideoImportMatch> withoutSharedFootage(const std::vector<VideoImportMatch>& matches) {
  std::vector<VideoImportMatch> kept;
  for (const auto& match : matches) {
    // Only kept matches block later ones. With files {1,2}, {2,3} and {3,4}, the second is dropped
    // over file 2, and the third stays because file 3 was only in the dropped one.
    const bool shares = std::any_of(kept.begin(), kept.end(),
                                    [&](const VideoImportMatch& earlier) { return earlier.sharesFootageWith(match); });
    if (!shares) kept.push_back(match);
  }
  return kept;
}

}  // namespace quorvane::session_video
