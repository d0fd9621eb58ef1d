#pragma once

#include <string>
#include <string_view>

#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_export {

// The longest part of a session id kept in an export's file name.
inline constexpr std::size_t kExportFileNameIdLength = 64;

// A session id as a piece of a file name: trimmed, every run of characters outside A-Z, a-z, 0-9, '.', '_' and
// '-' made one '_', runs of '_' made one, leading and trailing '_' dropped, "session" when nothing is left, at
// most 64 characters.
std::string safeSessionFileName(std::string_view sessionId);

// "quorvane-" + the session id made safe + a suffix naming the target + ".mp4". Suffixes: "-optimal-lap", "-lap-<n>",
// "-laps-<first>-<last>", "-timed-laps", "-day-optimal-lap" for a day-optimal video, else none. The only way
// a session id becomes a file name.
std::string exportFileName(const std::string& sessionId, const session_video::SessionVideoExportTarget& target,
                           bool dayOptimal = false);

// The longest part of a track name kept in a suggested file name, in bytes.
inline constexpr std::size_t kExportFileNameTrackLength = 80;

// A track name as a piece of a file name a driver reads: its letters kept, '/' and '\\' made '-', control characters
// dropped, leading dots and spaces and trailing spaces dropped, at most 80 bytes (never cutting a character),
// "Session" when nothing is left.
std::string safeTrackFileName(std::string_view trackName);

// The name the save panel offers for an export: "<track> <yyyy-mm-dd of the start> <what>.mp4", the track made
// safe as above: "Brands Hatch 2026-12-19 lap 3.mp4", "… optimal lap", "… laps 2-5", "… timed laps",
// "… day optimal lap", none for the whole video.
std::string exportSuggestedFileName(std::string_view trackName, const DateTime& startedAt,
                                    const session_video::SessionVideoExportTarget& target, bool dayOptimal = false);

}  // namespace quorvane::session_export
