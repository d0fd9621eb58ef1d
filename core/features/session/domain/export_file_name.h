#pragma once

#include <string>
#include <string_view>

#include "core/features/session_video/domain/session_video_export_job.h"

namespace quorvane::session {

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

}  // namespace quorvane::session
