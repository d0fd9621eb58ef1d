#pragma once

// The alignment every export path places its clips with: resolved from the session's clips and the saved
// alignment, with the phone-clock lag of the playback data taken off once.

#include <cstdint>
#include <optional>
#include <string>

#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_alignment.h"

namespace quorvane::video_export {

// The saved alignment to use instead of the summary's, each value on its own.
struct SessionVideoAlignmentOverrides {
  std::optional<std::string> videoAlignmentFootageId;
  std::optional<std::string> videoAlignmentId;
  std::optional<std::int64_t> videoTelemetryOffsetMs;
};

// The background key picks the reference clip (the playback data's first clip without one); the offset, the
// alignment id and the footage id come from the overrides, else from the summary (offset 0 and none without).
session_video::SessionVideoAlignment alignmentFor(const std::optional<std::string>& backgroundKey,
                                                  const playback::SessionPlaybackData& data,
                                                  const SessionRecordingSummary* summary,
                                                  const SessionVideoAlignmentOverrides& overrides = {});

}  // namespace quorvane::video_export
