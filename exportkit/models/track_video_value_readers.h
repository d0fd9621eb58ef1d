#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/channels/channel_value.h"

// How every export model reads one loosely typed value of the request. A missing key is a null pointer.
// Nothing throws: a value of the wrong kind reads as absent and the model picks its default. Integers and
// reals are numbers; booleans are never numbers.
namespace quorvane::exportkit {

// An integer, or a real truncated toward zero; a NaN, infinite or out-of-range real is absent.
std::optional<std::int64_t> trackVideoInt(const channels::ChannelValue* value);
// A real, or an integer as a real.
std::optional<double> trackVideoDouble(const channels::ChannelValue* value);
// A text as it stands; a number is not a text.
std::optional<std::string> trackVideoString(const channels::ChannelValue* value);
// A boolean, or a number: 0 reads false, any other number true (NaN is absent).
std::optional<bool> trackVideoBool(const channels::ChannelValue* value);
// A map (the channel's maps always have text keys); null when the value is none.
const channels::ChannelMap* trackVideoDictionary(const channels::ChannelValue* value);
// The maps among a list's elements, in list order; nothing for a value that is not a list.
std::vector<const channels::ChannelMap*> trackVideoMaps(const channels::ChannelValue* value);

// Only a value of boolean kind: the layout's flags take no numbers.
std::optional<bool> trackVideoStrictBool(const channels::ChannelValue* value);
// A text that is not empty.
std::optional<std::string> trackVideoNonEmptyString(const channels::ChannelValue* value);

// The value under a key of a map, null when the map or the key is missing.
inline const channels::ChannelValue* trackVideoField(const channels::ChannelMap* map, std::string_view key) {
  return map != nullptr ? map->find(key) : nullptr;
}

// The two low bits of a quarter-turn count (−1 → 3, 5 → 1).
inline std::int64_t trackVideoQuarterTurns(std::int64_t turns) { return turns & 3; }

}  // namespace quorvane::exportkit
