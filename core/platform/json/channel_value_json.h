#pragma once

// Channel values and JSON values, one into the other, for stores that keep channel maps as JSON.

#include <optional>

#include "core/platform/channels/channel_value.h"
#include "core/platform/json/json_value.h"

namespace quorvane {

// A JSON value as the channel value the host reads.
channels::ChannelValue channelValueOfJson(const Json& value);

// A channel value as JSON; typed data become lists of numbers. None when it holds a NaN or an infinity,
// which JSON cannot hold.
std::optional<Json> jsonOfChannelValue(const channels::ChannelValue& value);

}  // namespace quorvane
