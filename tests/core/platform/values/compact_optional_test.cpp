/*
 * Checks an optional that marks absence with a reserved bit pattern inside the value's own storage
 * instead of a separate flag. The risks are a real value mistaken for the marker and comparisons
 * that differ from std::optional.
 */
#include "core/platform/values/compact_optional.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace quorvane {
namespace {

TEST(CompactOptionalTest, HoldsWhatStdOptionalHoldsInHalfTheRoom) {
  static_assert(sizeof(CompactOptional<double>) == sizeof(double));
  // Alignment 4 lets it follow a 32-bit field without padding.
  static_assert(alignof(CompactOptional<double>) == 4);
  static_assert(sizeof(CompactOptional<int>) == sizeof(int));

  CompactOptional<double> reading;
  EXPECT_FALSE(reading.has_value());
  EXPECT_EQ(reading, std::nullopt);
  EXPECT_EQ(std::optional<double>(reading), std::nullopt);
  EXPECT_EQ(reading.value_or(7), 7.0);
  EXPECT_THROW((void)reading.value(), std::bad_optional_access);

  reading = 51.5;
  EXPECT_TRUE(reading);
  EXPECT_EQ(*reading, 51.5);
  EXPECT_EQ(reading, 51.5);
  EXPECT_EQ(reading, std::optional<double>(51.5));
  EXPECT_NE(reading, std::nullopt);
  reading = std::optional<double>();
  EXPECT_FALSE(reading);
  reading.emplace(-0.0);
  // -0.0 equals 0.0, so only the sign bit shows that the value was stored unchanged.
  EXPECT_TRUE(std::signbit(*reading));
  reading.reset();
  EXPECT_FALSE(reading);

  // Every NaN is a present value, even one with the very bits that stand for "absent".
  const double marked = std::bit_cast<double>(CompactOptionalMarker<double>::kAbsentBits);
  for (double nan : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::signaling_NaN(), marked}) {
    // Only NaN-ness is promised: the last input carries the marker's bits, so it can't be stored
    // as given and still read as present.
    const CompactOptional<double> present(nan);
    EXPECT_TRUE(present.has_value());
    EXPECT_TRUE(std::isnan(*present));
    EXPECT_NE(present, present);  // as std::optional: NaN equals nothing
  }
  // Two empties are equal although the marker is itself a NaN, so presence has to be compared
  // before the values.
  EXPECT_EQ(CompactOptional<double>(), CompactOptional<double>(std::nullopt));

  CompactOptional<int> count = 12;
  EXPECT_EQ(count, 12);
  EXPECT_EQ(std::optional<int>(count), 12);
  // The largest int must stay an ordinary value, not the marker.
  count = std::optional<int>(std::numeric_limits<int>::max());
  EXPECT_EQ(*count, std::numeric_limits<int>::max());
  count = std::nullopt;
  EXPECT_FALSE(count);
}

}  // namespace
}  // namespace quorvane
