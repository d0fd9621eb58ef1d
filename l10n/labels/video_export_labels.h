#pragma once

// The texts the host shows for an export job in its progress surfaces. The host's job manager
// follows jobs while the application may be closed, so every job carries its texts.

#include <cstdint>
#include <optional>
#include <string>

#include "core/features/session_video/domain/session_video_export_job.h"
#include "l10n/app_localizations.h"

namespace quorvane::l10n {

// A value: built once when an export starts and kept with the job.
using session_video::SessionVideoExportJobText;

SessionVideoExportJobText buildVideoExportJobText(const AppLocalizations& l10n);

// "Laps 3–7" as the catalogue writes it; in right-to-left text the two lap numbers and their dash are held in a
// left-to-right isolate, so the range never reads "7–3".
std::string lapRangeLabel(const AppLocalizations& l10n, std::int64_t firstLapNumber, std::int64_t lastLapNumber);

// What an export job renders, as background tasks and notifications name it: the lap, the
// optimal lap, a lap range, the timed laps or the whole video, wrapped when it opens with the
// intro title. No metadata reads as the whole video.
std::string videoExportTargetLabel(const AppLocalizations& l10n,
                                   const std::optional<session_video::SessionVideoExportJobMetadata>& metadata);

}  // namespace quorvane::l10n
