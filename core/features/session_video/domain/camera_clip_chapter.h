#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// The recording a camera file belongs to, read from its name alone, and its 1-based place in it.
struct CameraClipChapter {
  std::string recordingKey{};
  std::int64_t chapterNumber = 1;

  bool operator==(const CameraClipChapter&) const = default;
};

// The chapter of a camera file name (any letter case, ".mp4" or ".mov"), keyed by folder:
//   GOPR0042.MP4  → folder/GOPR0042, chapter 1 (the first file of an older action camera's recording)
//   GP020042.MP4  → folder/GOPR0042, chapter 3 (its continuations count on from it)
//   GX030042.MP4  → folder/GX0042, chapter 3 (two letters, the chapter, the recording number)
//   DJI_0007_002.MOV → folder/DJI_0007, chapter 2
// Any other name is chapter 1 of `fallbackKey`. An absent folder is written into the key as "null", so
// files without a folder share keys only among themselves.
CameraClipChapter cameraClipChapterFor(std::string_view fallbackKey, std::string_view fileName,
                                       const std::optional<std::string>& folder);

// One chapter's place on the session timeline, ms.
struct ChapterRange {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;

  bool operator==(const ChapterRange&) const = default;
};

// Supplies a duration for the chapter at `index` (from 0) that starts at `cursorMs` and has no usable one.
using ChapterDurationFallback = std::function<std::int64_t(std::size_t index, std::int64_t cursorMs)>;

// The chapters laid end to end from `startMs`: each lasts its duration, or the fallback's when its own is
// missing or below 1, and at least 1 ms.
std::vector<ChapterRange> chapterRangesForRecording(std::int64_t startMs,
                                                    const std::vector<std::optional<std::int64_t>>& durationsMs,
                                                    const ChapterDurationFallback& fallback);

// Whether a chapter whose capture began at `chapterStart` may belong to a recording captured from
// `recordingStart` to `recordingEnd`: not when it began more than 120 s before the recording's start or
// more than 120 s after its end; an unknown time rules nothing out.
bool chapterContinuesRecording(const std::optional<DateTime>& chapterStart, const std::optional<DateTime>& recordingEnd,
                               const std::optional<DateTime>& recordingStart);

// A dated DJI clip name (DjiClipName) or a chaptered one ("DJI_0007_002.MOV").
bool isDjiClipFileName(std::string_view fileName);

}  // namespace quorvane::session_video
