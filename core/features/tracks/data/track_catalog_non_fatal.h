#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <string>

#include "core/platform/logging/log_value.h"

namespace quorvane {

// Reports a failure the catalogue recovered from (a cached copy that would not parse) as a
// non-fatal error report under `reason`, with the scope "track_catalog", the error's type name and
// `parameters`. Never fails. The catalogue's one way to the error reporter.
QCoro::Task<void> reportTrackCatalogNonFatal(std::exception_ptr error, std::string reason, LogFields parameters);

}  // namespace quorvane
