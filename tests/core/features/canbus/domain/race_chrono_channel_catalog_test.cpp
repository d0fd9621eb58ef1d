/*
 * Checks the channel name table as a whole by count and hash, then the labels built from packed
 * identifiers.
 */
#include "core/features/canbus/domain/race_chrono_channel_catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

// FNV-1a over "id=name;" for every base channel in ascending id order, worked out from the reference list.
constexpr uint64_t kCatalogueFingerprint = 0xdd7d50923f75f974ull;

TEST(RaceChronoChannelCatalogTest, BaseChannelTableIsComplete) {
  EXPECT_EQ(RaceChronoChannelCatalog::baseChannelCount(), 200u);
  std::string joined;
  int found = 0;
  // Covers the 15 bits a base id takes in a packed identifier. Two entries with one id would still
  // count as 200 in the table but be found once here.
  for (int32_t id = 0; id < 0x8000; ++id) {
    if (auto name = RaceChronoChannelCatalog::baseChannelName(id)) {
      joined += std::to_string(id) + "=" + std::string(*name) + ";";
      ++found;
    }
  }
  EXPECT_EQ(found, 200);
  uint64_t hash = 0xcbf29ce484222325ull;
  // Bytes are read as unsigned so that none is sign-extended in the XOR; the product wraps at 64
  // bits, as the hash needs.
  for (unsigned char byte : joined) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  EXPECT_EQ(hash, kCatalogueFingerprint);
  EXPECT_EQ(RaceChronoChannelCatalog::baseChannelName(10057), "Evoporative purge");
  EXPECT_EQ(RaceChronoChannelCatalog::baseChannelName(32031), "Lap predicted time");
}

TEST(RaceChronoChannelCatalogTest, LabelsOfPackedIdentifiers) {
  // The base id sits in the low 15 bits, the position from bit 15, the index from bit 20, and the
  // top bit marks a delta. So 1013 + (6 << 15) + (2 << 20) = 2294773 reads as channel 1013,
  // position FL, index 2. An id without a name falls back to its number, a position without one to
  // P and its number.
  const std::pair<int32_t, const char*> cases[] = {
      {4, "Speed"},
      {1013 + (6 << 15), "Tyre temperature FL"},
      {1013 + (6 << 15) + (2 << 20), "Tyre temperature FL 2"},
      {21, "RaceChrono 21"},
      {4 + (9 << 15), "Speed P9"},
      {static_cast<int32_t>(0x80000000u | 4u), "Delta Speed"},
      {10024 + (1 << 15), "RPM Rear"},
      {0, "Unknown"},
      {static_cast<int32_t>(0x80000000u | 0x7FFFu | (63u << 20)), "Delta RaceChrono 32767 63"},
  };
  for (const auto& [id, label] : cases) {
    EXPECT_EQ(RaceChronoChannelCatalog::labelFor(id), label) << id;
  }
}

}  // namespace
}  // namespace quorvane
