#include "core/platform/compression/gzip_bytes.h"

#include <zlib.h>

#include <algorithm>

namespace quorvane {

namespace {
constexpr int kGzipWindowBits = 15 + 16;  // a gzip wrapper around deflate
constexpr std::size_t kGzipChunkBytes = 256 * 1024;
}  // namespace

std::vector<std::uint8_t> gzipBytes(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip: the compressor could not start.");
  }
  std::vector<std::uint8_t> out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  do {
    const std::size_t used = out.size();
    out.resize(used + kGzipChunkBytes);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(kGzipChunkBytes);
    status = deflate(&stream, Z_FINISH);
    out.resize(used + kGzipChunkBytes - stream.avail_out);
  } while (status == Z_OK || status == Z_BUF_ERROR);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("gzip: compression failed.");
  return out;
}

bool looksGzipped(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

std::optional<std::vector<std::uint8_t>> gunzipBytes(const std::vector<std::uint8_t>& bytes,
                                                     std::size_t maxDecodedBytes) {
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  while (status == Z_OK) {
    const std::size_t used = out.size();
    if (used >= maxDecodedBytes) {
      // Full: one more byte of output means the stream decodes past the ceiling.
      std::uint8_t probe = 0;
      stream.next_out = &probe;
      stream.avail_out = 1;
      status = inflate(&stream, Z_NO_FLUSH);
      if (stream.avail_out == 0) {
        inflateEnd(&stream);
        throw GzipTooLargeError();
      }
      continue;
    }
    const std::size_t room = std::min(kGzipChunkBytes, maxDecodedBytes - used);
    out.resize(used + room);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(used + room - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // cut short
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace quorvane
