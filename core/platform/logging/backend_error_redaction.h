#pragma once

#include <optional>
#include <string>

#include "core/platform/logging/log_value.h"

namespace quorvane {

// Cuts a message at the first backend exception text and keeps only its code:
// "... [cloud_firestore/unavailable] The service is ..." → "... cloud_firestore/unavailable",
// "... CallableFunctionsException(deadline-exceeded, ...)" → "... callable/deadline-exceeded".
// A message without one comes back unchanged.
std::string redactBackendErrors(std::string message);

// The same for every text, list and map value of the fields (each becomes a
// text when it changed). Null, numbers and booleans are left alone.
std::optional<LogFields> redactBackendErrorFields(std::optional<LogFields> fields);

}  // namespace quorvane
