/*
 * Works out from camera file names which recording a file belongs to, and from times where its
 * chapters go. A name loses its extension, is upper-cased and is tried against one pattern after
 * another; a name that fits none gets the caller's fallback key. Durations then lay the chapters
 * end to end, while capture times can rule a chapter out of a recording. The functions share no
 * state, so they can be called in any order.
 */
#include "core/features/session_video/domain/camera_clip_chapter.h"

#include <algorithm>

#include "core/features/session_video/domain/dji_clip_name.h"
#include "core/platform/numeric/saturating_arithmetic.h"
#include "core/platform/text/ascii_case.h"

namespace quorvane::session_video {

namespace {

// In microseconds because it is compared directly with microsecondsSince; both comparisons are
// strict, so a gap of exactly 120 s still passes.
constexpr std::int64_t kChapterContinuationToleranceMicros = 120'000'000;

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// There is no overflow check: callers pass two or three characters that allDigits has accepted.
std::int64_t digitValue(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The name without its ".mp4" or ".mov" (any case), or none for another extension.
std::optional<std::string_view> cameraClipStem(std::string_view name) {
  if (name.size() < 4) return std::nullopt;
  const std::string extension = asciiLowerCopy(name.substr(name.size() - 4));
  if (extension != ".mp4" && extension != ".mov") return std::nullopt;
  return name.substr(0, name.size() - 4);
}

// "DJI_" + four digits + "_" + three digits: the stem of a chaptered DJI name.
bool isChapteredDjiStem(std::string_view stem) {
  // The length test comes first and keeps the later substr calls and stem[8] in range.
  return stem.size() == 12 && asciiUpperCopy(stem.substr(0, 4)) == "DJI_" && allDigits(stem.substr(4, 4)) &&
         stem[8] == '_' && allDigits(stem.substr(9, 3));
}

}  // namespace

CameraClipChapter cameraClipChapterFor(std::string_view fallbackKey, std::string_view fileName,
                                       const std::optional<std::string>& folder) {
  const std::string folderText = folder ? *folder : "null";
  if (const auto stem = cameraClipStem(fileName)) {
    const std::string upper = asciiUpperCopy(*stem);
    if (upper.size() == 8 && upper.starts_with("GOPR") && allDigits(upper.substr(4))) {
      return {folderText + "/GOPR" + upper.substr(4), 1};
    }
    const auto isLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (upper.size() == 8 && isLetter(upper[0]) && isLetter(upper[1]) && allDigits(upper.substr(2))) {
      const std::string prefix = upper.substr(0, 2);
      const std::string recording = upper.substr(4, 4);
      const std::int64_t chapter = digitValue(upper.substr(2, 2));
      // The GOPR file is chapter 1 and has no number of its own, so GP numbers shift up by one:
      // GP010042 is chapter 2.
      if (prefix == "GP") return {folderText + "/GOPR" + recording, chapter + 1};
      return {folderText + "/" + prefix + recording, chapter};
    }
    if (isChapteredDjiStem(upper)) return {folderText + "/DJI_" + upper.substr(4, 4), digitValue(upper.substr(9, 3))};
  }
  return {std::string(fallbackKey), 1};
}

std::vector<ChapterRange> chapterRangesForRecording(std::int64_t startMs,
                                                    const std::vector<std::optional<std::int64_t>>& durationsMs,
                                                    const ChapterDurationFallback& fallback) {
  std::vector<ChapterRange> ranges;
  ranges.reserve(durationsMs.size());
  std::int64_t cursor = startMs;
  for (std::size_t i = 0; i < durationsMs.size(); ++i) {
    // A missing duration becomes 0, so the next test covers both missing and too small values.
    std::int64_t duration = durationsMs[i].value_or(0);
    if (duration < 1) duration = fallback(i, cursor);
    // The floor of 1 also applies to the fallback's answer. From 1,000 with durations 5,000 and
    // none, and a fallback of 3,000, the ranges are 1,000 to 6,000 and 6,000 to 9,000.
    const std::int64_t end = saturatingAdd(cursor, std::max<std::int64_t>(duration, 1));
    ranges.push_back({cursor, end});
    cursor = end;
  }
  return ranges;
}

bool chapterContinuesRecording(const std::optional<DateTime>& chapterStart, const std::optional<DateTime>& recordingEnd,
                               const std::optional<DateTime>& recordingStart) {
  if (!chapterStart) return true;
  if (recordingStart && recordingStart->microsecondsSince(*chapterStart) > kChapterContinuationToleranceMicros) {
    return false;
  }
  if (recordingEnd && chapterStart->microsecondsSince(*recordingEnd) > kChapterContinuationToleranceMicros) {
    return false;
  }
  return true;
}

bool isDjiClipFileName(std::string_view fileName) {
  if (DjiClipName::tryParse(fileName)) return true;
  const auto stem = cameraClipStem(fileName);
  // The stem keeps its letter case here, since isChapteredDjiStem upper-cases the prefix itself.
  return stem && isChapteredDjiStem(*stem);
}

}  // namespace quorvane::session_video
