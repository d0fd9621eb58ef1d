#pragma once

// Channel values as compact JSON text, streamed: the text is handed to a sink in chunks of a fixed size
// (the last one shorter), never held whole, so a map of tens of megabytes costs one chunk of memory.
// The text is the one jsonCompactText writes for the same value: keys in the map's order, integers in
// decimal, other numbers in their shortest form. What JSON cannot hold is written in a form it can: a
// NaN or an infinity as null, typed data (bytes, integer and floating-point arrays) as a list of numbers.

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/platform/channels/channel_value.h"

namespace quorvane {

// Receives one chunk of UTF-8 JSON text; may throw, which ends the writing.
using JsonChunkSink = std::function<void(std::string_view chunk)>;

// Writes `value` to `sink` in chunks of exactly `chunkSize` bytes (at least 1) but the last; returns the
// number of bytes written.
std::size_t streamChannelValueJson(const channels::ChannelValue& value, std::size_t chunkSize,
                                   const JsonChunkSink& sink);

}  // namespace quorvane
