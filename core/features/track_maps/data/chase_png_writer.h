#pragma once

// Writes the cells of a chase-frame atlas as PNG files: 8-bit RGB without alpha (the frames are opaque),
// every scanline filtered with Sub, one zlib stream at level 1 in one IDAT. Small and fast on purpose: the
// files are written once and read once by the export's compositor.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvane::track_maps {

struct ChasePngCell {
  std::string path;
  std::int64_t x = 0;  // top-left pixel of the cell in the atlas
  std::int64_t y = 0;
};

// The PNG bytes of the width × height region whose top-left pixel starts at byte `offset` of the straight
// RGBA buffer, rows `rowStride` bytes apart. A region that runs outside a row or past the buffer's end throws
// std::invalid_argument ("offset: region runs outside a row" or "rgba: too short for the size").
std::vector<std::uint8_t> encodeOpaqueRgbaAsPng(std::span<const std::uint8_t> rgba, std::int64_t width,
                                                std::int64_t height, std::int64_t offset, std::int64_t rowStride);

// PNG CRC-32 of a chunk's type and data.
std::uint32_t chasePngCrc32(std::span<const std::uint8_t> type, std::span<const std::uint8_t> data);

// One result per cell in order: none when written, else the type name of what went wrong. A failed cell
// does not stop the ones after it.
std::vector<std::optional<std::string>> writeOpaquePngCells(std::span<const std::uint8_t> rgba,
                                                            std::int64_t atlasWidth, std::int64_t cellWidth,
                                                            std::int64_t cellHeight,
                                                            const std::vector<ChasePngCell>& cells);

}  // namespace quorvane::track_maps
