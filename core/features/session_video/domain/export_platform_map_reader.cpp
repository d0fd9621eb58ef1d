/*
 * Reads typed values out of a channel map by key. Every reader but exactlyTrue goes through
 * present, so a null is treated like a missing key, and a value of the wrong kind throws with the
 * key's name. The time reader builds on integer, which in turn leaves doubles and wrong kinds to
 * number.
 */
#include "core/features/session_video/domain/export_platform_map_reader.h"

#include <cmath>

namespace quorvane::session_video::export_map {

using channels::ChannelMap;
using channels::ChannelValue;

namespace {

// About 273,000 years either side of the epoch: the range the date-time type holds.
constexpr std::int64_t kMaxEpochMillis = 8'640'000'000'000'000;

}  // namespace

const ChannelValue* present(const ChannelMap& map, std::string_view key) {
  const ChannelValue* value = map.find(key);
  return value && !value->isNull() ? value : nullptr;
}

std::optional<std::string> string(const ChannelMap& map, std::string_view key) {
  const ChannelValue* value = present(map, key);
  if (!value) return std::nullopt;
  if (const std::string* text = value->asString()) return *text;
  throw ExportPlatformMapTypeError(std::string(key), "a string");
}

std::optional<double> number(const ChannelMap& map, std::string_view key) {
  const ChannelValue* value = present(map, key);
  if (!value) return std::nullopt;
  // Integers beyond 2^53 may be rounded here, which is why integer takes them directly.
  if (const auto* i = value->getIf<std::int64_t>()) return static_cast<double>(*i);
  if (const auto* d = value->getIf<double>()) return *d;
  throw ExportPlatformMapTypeError(std::string(key), "a number");
}

std::optional<std::int64_t> integer(const ChannelMap& map, std::string_view key) {
  const ChannelValue* value = present(map, key);
  if (!value) return std::nullopt;
  if (const auto* i = value->getIf<std::int64_t>()) return *i;
  // Holds a value whenever it returns: the key is known to be present, and a value that is no
  // number throws inside.
  const double d = *number(map, key);
  // 2^63 is the first double past the range.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(d));
}

std::optional<DateTime> utcFromMillis(const ChannelMap& map, std::string_view key) {
  const ChannelValue* value = present(map, key);
  if (!value) return std::nullopt;
  const std::optional<std::int64_t> millis = integer(map, key);
  // A present number that integer cannot represent, such as NaN, throws here instead of reading as
  // none.
  if (!millis || *millis > kMaxEpochMillis || *millis < -kMaxEpochMillis) {
    throw ExportPlatformMapTypeError(std::string(key), "a time in the date range");
  }
  return DateTime::fromEpochMilliseconds(*millis, true);
}

bool exactlyTrue(const ChannelMap& map, std::string_view key) {
  // Skips present and the kind checks, so this reader never throws a type error.
  const ChannelValue* value = map.find(key);
  return value && *value == ChannelValue(true);
}

}  // namespace quorvane::session_video::export_map
