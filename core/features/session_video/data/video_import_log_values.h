#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/logging/log_value.h"

namespace quorvane::session_video {

// An optional count as a log field: the number, or null when it is unknown.
inline LogValue optionalLog(const std::optional<std::int64_t>& value) { return value ? LogValue(*value) : LogValue(); }

// How footage paths stand in logs and reports: the first 12 lowercase hexadecimal digits of the SHA-256
// digest of the path's UTF-8 bytes, never the path itself.
std::string footagePathTag(std::string_view path);

// A failure as import logs give it: "errorType" (its kind), "errno" (null when it carries none) and "error",
// the system's text for that errno ("" without one). Never the failure's own text, which names paths.
void addImportFailureFields(LogFields& fields, const std::exception_ptr& failure);

}  // namespace quorvane::session_video
