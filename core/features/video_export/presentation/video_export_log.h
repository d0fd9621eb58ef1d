#pragma once

// The logger every video export step writes to, and the names its lines give export refusals.

#include <exception>
#include <string>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_export {

inline const AppLogger& videoExportLog() { return AppLog::of("video_export"); }
// The export queue's own lines: its runs, restores and rebuilt requests.
inline const AppLogger& videoExportQueueLog() { return AppLog::of("video_export_queue"); }

// A failure as the queue's log lines name it: "<type name>: <message>".
inline std::string describeExportFailure(const std::exception_ptr& error) {
  return db::errorTypeName(error) + ": " + db::errorMessage(error);
}

inline const char* exportFailureReasonName(session_video::SessionVideoExportFailureReason reason) {
  using Reason = session_video::SessionVideoExportFailureReason;
  switch (reason) {
    case Reason::lapVideoUnavailable: return "lapVideoUnavailable";
    case Reason::sourceVideoMissing: return "sourceVideoMissing";
    case Reason::exportFailed: return "exportFailed";
    case Reason::storageFull: return "storageFull";
  }
  return "exportFailed";
}

}  // namespace quorvane::video_export
