#include "core/features/track_maps/data/chase_png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_home.h"

namespace quorvane::track_maps {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The filtered scanlines inside the one IDAT chunk, inflated again.
Bytes scanlinesOf(const Bytes& png) {
  std::size_t at = 8;
  while (at + 8 <= png.size()) {
    const std::uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == "IDAT") {
      Bytes out(1 << 16);
      uLongf outLength = out.size();
      EXPECT_EQ(uncompress(out.data(), &outLength, png.data() + at + 8, length), Z_OK);
      out.resize(outLength);
      return out;
    }
    at += 12 + length;
  }
  ADD_FAILURE() << "no IDAT";
  return {};
}

const Bytes kIendTail{0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130};

TEST(EncodeOpaqueRgbaAsPng, ScanlinesUseTheSubFilterAndDropAlpha) {
  struct Case {
    Bytes rgba;
    std::int64_t width;
    Bytes scanlines;
  };
  for (const auto& c : std::vector<Case>{{{255, 0, 0, 255}, 1, {1, 255, 0, 0}},
                                         {{255, 0, 0, 0}, 1, {1, 255, 0, 0}},
                                         {{10, 20, 30, 255, 15, 15, 40, 7}, 2, {1, 10, 20, 30, 5, 251, 10}}}) {
    const auto png = encodeOpaqueRgbaAsPng(c.rgba, c.width, 1, 0, c.width * 4);
    EXPECT_EQ(scanlinesOf(png), c.scanlines);
    EXPECT_TRUE(std::equal(kIendTail.begin(), kIendTail.end(), png.end() - 12));
  }
  EXPECT_EQ(encodeOpaqueRgbaAsPng(Bytes{255, 0, 0, 255}, 1, 1, 0, 4), encodeOpaqueRgbaAsPng(Bytes{255, 0, 0, 0}, 1, 1, 0, 4));
  const std::uint8_t iend[] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(chasePngCrc32(iend, {}), 0xAE426082u);
}

TEST(EncodeOpaqueRgbaAsPng, EmptyRegionsAreWellFormed) {
  EXPECT_EQ(scanlinesOf(encodeOpaqueRgbaAsPng({}, 0, 3, 0, 0)), (Bytes{1, 1, 1}));
  EXPECT_TRUE(scanlinesOf(encodeOpaqueRgbaAsPng({}, 5, 0, 0, 20)).empty());
}

TEST(EncodeOpaqueRgbaAsPng, RegionsOutsideTheBufferAreRefused) {
  const Bytes atlas(2 * 3 * 4, 9);  // 3 × 2 pixels
  struct Case {
    std::int64_t width, height, offset, stride;
    std::size_t length;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{{2, 1, -4, 12, atlas.size(), "offset: region runs outside a row"},
                                         {4, 1, 0, 12, atlas.size(), "offset: region runs outside a row"},
                                         {2, 1, 8, 12, atlas.size(), "offset: region runs outside a row"},
                                         {3, 2, 0, 12, atlas.size() - 1, "rgba: too short for the size"},
                                         {1, 3, 0, 12, atlas.size(), "rgba: too short for the size"}}) {
    try {
      encodeOpaqueRgbaAsPng(std::span(atlas).first(c.length), c.width, c.height, c.offset, c.stride);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
  EXPECT_NO_THROW(encodeOpaqueRgbaAsPng(atlas, 3, 2, 0, 12));
}

TEST(WriteOpaquePngCells, CellsDecodeAndAFailedCellLeavesTheOthers) {
  testing::TempHome home;
  const auto dir = home.path() / "cells";
  std::filesystem::create_directories(dir);
  // A 4 × 2 atlas of two 2 × 2 cells: left red, right a gradient.
  Bytes atlas;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      if (x < 2) {
        atlas.insert(atlas.end(), {255, 0, 0, 255});
      } else {
        atlas.insert(atlas.end(), {static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 90), 7, 255});
      }
    }
  }
  const std::vector<ChasePngCell> cells{{(dir / "a.png").string(), 0, 0},
                                        {(dir / "missing" / "b.png").string(), 2, 0},
                                        {(dir / "c.png").string(), 2, 0}};
  const auto results = writeOpaquePngCells(atlas, 4, 2, 2, cells);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_FALSE(results[0]);
  EXPECT_TRUE(results[1]);
  EXPECT_FALSE(results[2]);
  const QImage a(QString::fromStdString(cells[0].path), "PNG");
  const QImage c(QString::fromStdString(cells[2].path), "PNG");
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(c.isNull());
  EXPECT_EQ(a.pixel(1, 1), qRgb(255, 0, 0));
  EXPECT_EQ(c.pixel(1, 1), qRgb(150, 90, 7));
  // pngcheck (scripts/deps.sh) checks every chunk's length and CRC and the zlib stream.
  EXPECT_EQ(std::system(("pngcheck -q " + cells[0].path + " " + cells[2].path + " > /dev/null").c_str()), 0);
}

}  // namespace
}  // namespace quorvane::track_maps
