/*
 * Turns one JSON member into an optional double, so callers can treat absence as unknown while a
 * wrongly typed value stops the read.
 */
#include "core/features/session_video/domain/video_json_type_error.h"

namespace quorvane::session_video {

std::optional<double> videoJsonNumber(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_number()) throw VideoJsonTypeError(std::string(key), value->type_name());
  return value->get<double>();
}

}  // namespace quorvane::session_video
