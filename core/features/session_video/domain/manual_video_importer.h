#pragma once

// Placement of video files the user picked for one session: which files are chapters of one recording and
// where each lies on the session's timeline.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/phone_camera_clip_name.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// The container facts of one copied file, as the placement reads them.
struct ImportedClipFacts {
  std::optional<std::int64_t> durationUs{};
  std::optional<DateTime> creationTime{};
  std::optional<std::int64_t> sizeBytes{};
  std::optional<std::int64_t> displayWidth{};
  std::optional<std::int64_t> displayHeight{};
};

// One copied file: the managed copy's path and the name chosen for it before sanitising.
struct ImportedClipInput {
  std::string path{};
  std::string fileName{};
  ImportedClipFacts metadata{};
  std::size_t pickOrder = 0;
};

struct ManualVideoPlacement {
  std::vector<SessionVideoSegment> segments{};
  // The offset that would put the first clip at its creation time; reported, not applied.
  std::int64_t initialSyncOffsetMs = 0;
};

inline constexpr const char* kImportedVideoFolder = "imported";

// The text after the last "/" or "\\" of a path; the whole path without either.
std::string fileNameOfPath(const std::string& path);

// Inputs in placement order: creation time (UTC, timeless last), file name, path, pick order.
void sortImportedClipInputs(std::vector<ImportedClipInput>& inputs);

// Groups sorted inputs into recordings (camera chapter names, split where the times show a gap) and places
// them on the session's timeline. Pure; logs through "video_import".
ManualVideoPlacement placeImportedClips(const std::vector<ImportedClipInput>& inputs,
                                        const SessionRecordingSummary& session);

// Where a phone clip named with its start lies on a session of `sessionDurationMs`: at its named start, or
// moved to end exactly at the session's end when it would stop 150 ms to 15 s short of it.
std::pair<std::int64_t, std::int64_t> phoneCameraClipSpanMs(const PhoneCameraClipName& name,
                                                            std::optional<std::int64_t> durationMs,
                                                            std::int64_t sessionDurationMs,
                                                            const DateTime& sessionStart);

}  // namespace quorvane::session_video
