/*
 * Converts one loosely typed request value to a C++ type, or reports it as absent. The readers
 * keep no state and do not depend on each other; each tests for null, then for the kinds it
 * accepts. The models put their own defaults and ranges on top.
 */
#include "exportkit/models/track_video_value_readers.h"

#include <cmath>

namespace quorvane::exportkit {

using channels::ChannelValue;

std::optional<std::int64_t> trackVideoInt(const ChannelValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* integer = value->getIf<std::int64_t>()) return *integer;
  if (const auto* real = value->getIf<double>()) {
    // 2^63 is exact as a double; every real strictly inside (−2^63 − 1, 2^63) truncates to an int64.
    constexpr double kLimit = 9223372036854775808.0;
    // Truncating before the range test lets the limits be compared as whole numbers. The lower
    // limit itself is allowed and the upper is not, as int64 ends at 2^63 − 1; casting a real
    // beyond them would be undefined.
    const double truncated = std::trunc(*real);
    if (!std::isfinite(truncated) || truncated >= kLimit || truncated < -kLimit) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
  }
  return std::nullopt;
}

// A NaN or infinity comes through unchanged, so a caller that needs a finite number tests for it.
// Integers beyond 2^53 may be rounded.
std::optional<double> trackVideoDouble(const ChannelValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* real = value->getIf<double>()) return *real;
  if (const auto* integer = value->getIf<std::int64_t>()) return static_cast<double>(*integer);
  return std::nullopt;
}

std::optional<std::string> trackVideoString(const ChannelValue* value) {
  const std::string* text = value != nullptr ? value->asString() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<bool> trackVideoBool(const ChannelValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* flag = value->getIf<bool>()) return *flag;
  if (const auto* integer = value->getIf<std::int64_t>()) return *integer != 0;
  if (const auto* real = value->getIf<double>()) {
    // NaN compares unequal to 0.0 and would otherwise read as true.
    if (std::isnan(*real)) return std::nullopt;
    return *real != 0.0;
  }
  return std::nullopt;
}

const channels::ChannelMap* trackVideoDictionary(const ChannelValue* value) {
  return value != nullptr ? value->asMap() : nullptr;
}

// The result borrows its pointers, so the value read must outlive it unchanged. Elements of other
// kinds are skipped, so positions can differ from the list's.
std::vector<const channels::ChannelMap*> trackVideoMaps(const ChannelValue* value) {
  std::vector<const channels::ChannelMap*> maps;
  const channels::ChannelList* list = value != nullptr ? value->asList() : nullptr;
  if (list == nullptr) return maps;
  maps.reserve(list->size());
  for (const ChannelValue& element : *list) {
    if (const auto* map = element.asMap()) maps.push_back(map);
  }
  return maps;
}

std::optional<bool> trackVideoStrictBool(const ChannelValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* flag = value->getIf<bool>()) return *flag;
  return std::nullopt;
}

std::optional<std::string> trackVideoNonEmptyString(const ChannelValue* value) {
  const std::string* text = value != nullptr ? value->asString() : nullptr;
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

}  // namespace quorvane::exportkit
