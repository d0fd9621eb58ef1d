#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/features/cloud/domain/cloud_value.h"

namespace quorvane::cloud {

// The stored form of a document's fields: a tagged binary encoding that keeps
// every kind apart (1 and 1.0, a timestamp and an integer) and the map order.
// Server-time markers must have been stamped before encoding.
std::vector<std::uint8_t> encodeCloudMap(const CloudMap& fields);

// Reads what encodeCloudMap wrote. Every length is checked before use and
// nesting is capped; malformed bytes fail with a CloudException "internal"
// naming the byte offset.
CloudMap decodeCloudMap(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::cloud
