#pragma once

#include <exception>
#include <string>

#include "core/platform/logging/log_value.h"

namespace quorvane::session {

// Records a failure the session data layer works around instead of passing on: a warning on `scope`,
// an error report under `reason`, and an analytics event named `reason` carrying the scope, the error's
// type and `parameters`. Never fails and never waits.
void recordSessionDataNonFatal(std::exception_ptr error, const std::string& reason, const std::string& scope,
                               LogFields parameters = {});

}  // namespace quorvane::session
