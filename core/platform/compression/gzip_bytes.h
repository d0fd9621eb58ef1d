#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace quorvane {

// Thrown when inflating would give more than the caller's ceiling.
class GzipTooLargeError : public std::runtime_error {
 public:
  GzipTooLargeError() : std::runtime_error("The gzip stream decodes past its ceiling.") {}
};

// The complete gzip stream of `bytes` (zlib defaults: level 6, 15-bit window, memory level 8).
std::vector<std::uint8_t> gzipBytes(std::string_view bytes);

// Whether the bytes begin with the gzip magic 1F 8B.
bool looksGzipped(const std::vector<std::uint8_t>& bytes);

// The inflated bytes of a gzip stream; none when the stream is malformed or cut short. Throws
// GzipTooLargeError rather than hold more than `maxDecodedBytes`.
std::optional<std::vector<std::uint8_t>> gunzipBytes(const std::vector<std::uint8_t>& bytes,
                                                     std::size_t maxDecodedBytes);

}  // namespace quorvane
