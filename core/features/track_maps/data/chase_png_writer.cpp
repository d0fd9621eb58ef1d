/*
 * Cuts cells out of a straight RGBA atlas and stores each as an opaque RGB PNG. The encoder checks
 * the region, filters its rows while dropping alpha, compresses them in one call and wraps the
 * result in checksummed chunks. The cell writer then saves those bytes and turns exceptions into
 * per-cell results. The one state kept between calls is a compressor per thread.
 */
#include "core/features/track_maps/data/chase_png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "core/platform/database/error_text.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::track_maps {
namespace {

// PNG stores integers with the most significant byte first: 258 is appended as 0, 0, 1, 2.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// The type array has five elements because a four-letter literal ends in a zero, which is not
// written. The length counts the data alone, whereas the checksum covers type and data.
void addChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  const std::span<const std::uint8_t> typeBytes(reinterpret_cast<const std::uint8_t*>(type), 4);
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), typeBytes.begin(), typeBytes.end());
  out.insert(out.end(), data.begin(), data.end());
  appendBigEndian(out, chasePngCrc32(typeBytes, data));
}

struct CompressorRelease {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// One zlib stream at level 1 (a two-byte zlib header, the deflate blocks, the Adler-32 trailer). libdeflate
// compresses a whole buffer at once, several times faster than zlib's streaming deflate at the same level;
// each encoding thread keeps its own compressor.
std::vector<std::uint8_t> deflateLevelOne(const std::vector<std::uint8_t>& raw) {
  // Allocated on a thread's first call and released when that thread ends, so cells encoded on the
  // same thread reuse it.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorRelease> compressor(libdeflate_alloc_compressor(1));
  if (!compressor) throw std::runtime_error("libdeflate could not start");
  // The bound is the largest size the stream can take for this input, so one call has room even
  // when the data does not shrink.
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
  const std::size_t written = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), out.data(), out.size());
  if (written == 0) throw std::runtime_error("libdeflate could not finish the stream");
  out.resize(written);
  return out;
}

}  // namespace

std::uint32_t chasePngCrc32(std::span<const std::uint8_t> type, std::span<const std::uint8_t> data) {
  // libdeflate's CRC-32 is the PNG one (polynomial 0xEDB88320, starting from 0), computed several bytes at a time.
  std::uint32_t c = 0;
  // Passing the running value back in gives the checksum of type followed by data without joining
  // them. Empty parts are skipped because libdeflate answers a null buffer with the initial value,
  // which would discard the sum so far; the IEND chunk has such empty data.
  for (const auto part : {type, data}) {
    if (!part.empty()) c = libdeflate_crc32(c, part.data(), part.size());
  }
  return c;
}

std::vector<std::uint8_t> encodeOpaqueRgbaAsPng(std::span<const std::uint8_t> rgba, std::int64_t width,
                                                std::int64_t height, std::int64_t offset, std::int64_t rowStride) {
  const auto outsideRow = [&] {
    return std::invalid_argument("offset: region runs outside a row (" + std::to_string(offset) + ")");
  };
  if (width < 0 || height < 0) throw std::invalid_argument("size: negative (" + std::to_string(width) + ")");
  // Sizes beyond what a PNG header holds would overflow the checks below as well.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) throw std::invalid_argument("size: too large for a PNG");
  if (offset < 0 || rowStride < width * 4) throw outsideRow();
  // With a stride of 400, a 20-pixel region at offset 360 would end at 440 and is refused. Testing
  // the width first also avoids a remainder by zero, since a stride of 0 gets this far only with a
  // width of 0.
  if (width > 0 && (offset % rowStride) + width * 4 > rowStride) throw outsideRow();
  const auto length = static_cast<std::int64_t>(rgba.size());
  // The last row needs its own pixels, not a full stride: stride 400, width 20, height 10 and
  // offset 0 need 3680 bytes.
  if (height > 0 && length < offset + rowStride * (height - 1) + width * 4) {
    throw std::invalid_argument("rgba: too short for the size (" + std::to_string(length) + ")");
  }
  // One filter byte and three colour bytes per pixel, so 20 pixels take 61 bytes.
  const auto lineBytes = static_cast<std::size_t>(1 + 3 * width);
  std::vector<std::uint8_t> raw(lineBytes * static_cast<std::size_t>(height));
  for (std::int64_t r = 0; r < height; ++r) {
    const std::uint8_t* src = rgba.data() + offset + rowStride * r;
    std::uint8_t* dst = raw.data() + lineBytes * static_cast<std::size_t>(r);
    *dst++ = 1;  // Sub
    // Sub predicts each pixel from its left neighbour, which counts as zero at the start of a row.
    // Differences wrap modulo 256: red 250 followed by 4 is stored as 10, and the decoder's
    // wrapping addition restores 4.
    std::uint8_t pr = 0, pg = 0, pb = 0;
    for (std::int64_t x = 0; x < width; ++x, src += 4) {
      dst[0] = static_cast<std::uint8_t>(src[0] - pr);
      dst[1] = static_cast<std::uint8_t>(src[1] - pg);
      dst[2] = static_cast<std::uint8_t>(src[2] - pb);
      pr = src[0];
      pg = src[1];
      pb = src[2];
      dst += 3;
    }
  }
  const auto compressed = deflateLevelOne(raw);
  std::vector<std::uint8_t> png{137, 80, 78, 71, 13, 10, 26, 10};
  // The chunks add 12 bytes of framing each and 13 header bytes, 49 in all, so 64 spares a
  // reallocation.
  png.reserve(png.size() + compressed.size() + 64);
  std::vector<std::uint8_t> header;
  appendBigEndian(header, static_cast<std::uint32_t>(width));
  appendBigEndian(header, static_cast<std::uint32_t>(height));
  // Bit depth 8 and colour type 2 (RGB), then the default compression, filter method and no
  // interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  addChunk(png, "IHDR", header);
  addChunk(png, "IDAT", compressed);
  addChunk(png, "IEND", {});
  return png;
}

std::vector<std::optional<std::string>> writeOpaquePngCells(std::span<const std::uint8_t> rgba,
                                                            std::int64_t atlasWidth, std::int64_t cellWidth,
                                                            std::int64_t cellHeight,
                                                            const std::vector<ChasePngCell>& cells) {
  std::vector<std::optional<std::string>> results;
  results.reserve(cells.size());
  for (const auto& cell : cells) {
    try {
      // In an atlas 100 pixels wide, the cell at x 20, y 2 starts at byte (200 + 20) * 4 = 880.
      const auto png = encodeOpaqueRgbaAsPng(rgba, cellWidth, cellHeight, (atlasWidth * cell.y + cell.x) * 4,
                                             atlasWidth * 4);
      std::error_code made;
      replaceWithEmptyPrivateFile(cell.path, made);
      std::ofstream file(cell.path, std::ios::binary | std::ios::trunc);
      if (made || !file) throw std::ios_base::failure("the file could not be created");
      file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      // Closing flushes buffered bytes, so a late failure such as a full disk shows in the
      // stream's state before the cell counts as written.
      file.close();
      if (!file) throw std::ios_base::failure("the file could not be written");
      results.emplace_back(std::nullopt);
    } catch (...) {
      // Encoding errors land here too, so each cell adds exactly one entry and the results stay
      // aligned with the cells.
      results.emplace_back(db::errorTypeName(std::current_exception()));
    }
  }
  return results;
}

}  // namespace quorvane::track_maps
