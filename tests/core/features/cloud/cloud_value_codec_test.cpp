/*
 * Checks the cloud value codec from both directions: maps are encoded and decoded back, and
 * damaged or hand-made bytes go to the decoder alone. A round trip must keep each value's kind as
 * well as its number, and the order of the entries. Input the codec cannot accept must end in a
 * CloudException, when encoding as well as when decoding.
 */
#include "core/features/cloud/data/cloud_value_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/cloud/domain/cloud_error.h"

namespace quorvane::cloud {
namespace {

TEST(CloudValueCodecTest, EveryKindRoundTripsApartAndInOrder) {
  const CloudMap nested{{"z", 1}, {"a", CloudList{1, 1.0, "1", CloudTimestamp{1}}}};
  // The keys are not in sorted order and "" stands among them, so sorting or dropping keys would
  // fail the order check below. The text is 7 bytes with a NUL before the x; the explicit length
  // keeps the literal from ending at that NUL.
  const CloudMap fields{
      {"zeta", nullptr},
      {"int", std::int64_t{1}},
      {"double", 1.0},
      {"negZero", -0.0},
      {"max", std::numeric_limits<std::int64_t>::max()},
      {"min", std::numeric_limits<std::int64_t>::min()},
      {"nan", std::nan("")},
      {"flag", false},
      {"text", std::string("caf\xC3\xA9\0x", 7)},
      {"when", CloudTimestamp{1'700'000'000'123'456}},
      {"", "empty key"},
      {"a.b/c", "any key"},
      {"list", CloudList{}},
      {"nested", nested},
  };
  const auto decoded = decodeCloudMap(encodeCloudMap(fields));

  std::vector<std::string> keys;
  for (const auto& entry : decoded) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "int", "double", "negZero", "max", "min", "nan", "flag", "text",
                                            "when", "", "a.b/c", "list", "nested"}));
  EXPECT_EQ(decoded.find("int")->kind(), CloudValue::Kind::integer);
  EXPECT_EQ(decoded.find("double")->kind(), CloudValue::Kind::real);
  // -0.0 compares equal to 0.0 and NaN differs from itself, so equality could check neither; the
  // sign bit and isnan do.
  EXPECT_TRUE(std::signbit(*decoded.find("negZero")->asDouble()));
  EXPECT_TRUE(std::isnan(*decoded.find("nan")->asDouble()));
  EXPECT_EQ(decoded.find("when")->asTimestamp()->micros, 1'700'000'000'123'456);
  EXPECT_EQ(*decoded.find("nested"), CloudValue(nested));
  EXPECT_EQ(decoded.find("text")->asString()->size(), 7u);
}

TEST(CloudValueCodecTest, MalformedBytesFailWithAnErrorInsteadOfReadingPastTheEnd) {
  const auto good = encodeCloudMap(CloudMap{{"k", CloudList{"abc", 2}}});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  auto trailing = good;
  trailing.push_back(0);
  const std::vector<Case> cases{
      {"empty", {}},
      {"unknown version", {9, 0}},
      {"truncated", truncated},
      {"trailing byte", trailing},
      {"count beyond the end", {1, 0x7f}},
      {"huge varint", {1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {"unknown tag", {1, 1, 1, 'k', 42}},
      {"duplicate key", {1, 2, 1, 'k', 0, 1, 'k', 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a CloudException passes: a std::length_error from reserving a huge count, for example,
    // would fail the case.
    EXPECT_THROW(decodeCloudMap(c.bytes), CloudException);
  }
  std::vector<std::uint8_t> deep{1, 1, 1, 'k'};
  // The result is 4 + 20,000 + 1 = 20,005 bytes. A decoder recursing without a depth limit could
  // exhaust the stack here, which ends the test run instead of throwing.
  for (int i = 0; i < 10'000; ++i) deep.insert(deep.end(), {7, 1});
  deep.push_back(0);
  EXPECT_THROW(decodeCloudMap(deep), CloudException);
}

TEST(CloudValueCodecTest, AnUnstampedServerTimeMarkerNeverReachesStorage) {
  EXPECT_THROW(encodeCloudMap(CloudMap{{"at", CloudValue::serverTime()}}), CloudException);
}

}  // namespace
}  // namespace quorvane::cloud
