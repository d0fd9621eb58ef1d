#pragma once

#include <optional>

#include "core/features/session_video/domain/session_video_export_job_metadata.h"

namespace quorvane::session_video {

enum class SessionVideoExportJobState { queued, running, paused, completed, failed, cancelled };

// Queued, running and paused jobs still need their session's files.
constexpr bool isActive(SessionVideoExportJobState state) {
  return state == SessionVideoExportJobState::queued || state == SessionVideoExportJobState::running ||
         state == SessionVideoExportJobState::paused;
}

// An export job as the export queue or the host reports it.
struct SessionVideoExportJobSnapshot {
  SessionVideoExportJobState state = SessionVideoExportJobState::queued;
  // None for a job the application cannot identify (not one of its own, or its record was lost).
  std::optional<SessionVideoExportJobMetadata> metadata;

  bool operator==(const SessionVideoExportJobSnapshot&) const = default;
};

}  // namespace quorvane::session_video
