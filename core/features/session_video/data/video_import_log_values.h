#pragma once

#include <cstdint>
#include <optional>

#include "core/platform/logging/log_value.h"

namespace quorvane::session_video {

// An optional count as a log field: the number, or null when it is unknown.
inline LogValue optionalLog(const std::optional<std::int64_t>& value) { return value ? LogValue(*value) : LogValue(); }

}  // namespace quorvane::session_video
