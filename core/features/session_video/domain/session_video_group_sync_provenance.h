#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/session_video/domain/session_video_clip_sync_status.h"

namespace quorvane::session_video {

// How a clip group was synchronised: its sync source, and the offset and source it could go back to
// (resolveSessionVideoGroupSyncProvenance builds it from the group's segments).
struct SessionVideoGroupSyncProvenance {
  std::optional<std::string> syncSource{};
  std::optional<std::int64_t> restorableOffsetMs{};
  std::optional<std::string> restorableSource{};

  // The status shown for the group of a camera with this source id.
  SessionVideoClipSyncStatus clipSyncStatusForSource(std::string_view cameraSourceId) const {
    return clipSyncStatusFor(syncSource, restorableSource, cameraSourceId);
  }

  bool operator==(const SessionVideoGroupSyncProvenance&) const = default;
};

}  // namespace quorvane::session_video
