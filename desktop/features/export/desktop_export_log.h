#pragma once

#include <exception>

#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

// Export wiring, preflight, queueing, destinations and delivery.
inline const AppLogger& videoExportLog() { return AppLog::of("desktop.video_export"); }

// `fields` with why an export failed, as the diagnostic log keeps it ("errorType" and the error's own text under
// "error"): a reportable line's error itself goes only to an error report.
inline LogFields withExportFailure(LogFields fields, const std::exception_ptr& error) {
  fields.set("errorType", db::errorTypeName(error));
  fields.set("error", db::errorMessage(error));
  return fields;
}

}  // namespace quorvane::desktop
