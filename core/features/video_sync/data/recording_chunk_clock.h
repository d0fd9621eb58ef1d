#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/features/video_sync/data/wav_file_info.h"
#include "core/platform/time/date_time.h"

namespace quorvane::video_sync {

// How long a recording file runs and when it started by its recorder's clock, each when known.
struct RecordingFileTiming {
  std::optional<std::int64_t> durationMs{};
  std::optional<DateTime> startedAt{};  // UTC

  bool operator==(const RecordingFileTiming&) const = default;
};

// The UTC start of a recording of `durationUs` by its clock: on the clock's own date when it wrote one (in this
// machine's time zone), else on the session's local day, the day before or the day after, whichever overlaps
// [sessionStart, sessionEnd] most (the first of equals); none without any overlap.
std::optional<DateTime> recordingStartUtc(const WavRecordingClock& clock, std::int64_t durationUs,
                                          const DateTime& sessionStart, const DateTime& sessionEnd);
// The same for a clock without date, placed on the day that brings it nearest to `near`.
std::optional<DateTime> recordingClockStartNear(const WavRecordingClock& clock, const std::optional<DateTime>& near);

// A WAV-family file's length and clock start (its modification time less its length chooses the day of a clock
// without date); nones for any other file or a header that does not read.
RecordingFileTiming readRecordingFileTiming(const std::filesystem::path& path);
RecordingFileTiming recordingTimingFromWavHead(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                                               const std::optional<DateTime>& modifiedAt);

}  // namespace quorvane::video_sync
