/*
 * Pins percent-encoding, its decoding and the UTF-8 check with literal inputs. The decoder hands
 * back an optional, so malformed text gives no value instead of a partial result.
 */
#include "core/platform/text/uri_component.h"

#include <gtest/gtest.h>

#include "core/platform/text/valid_utf8.h"

namespace quorvane {
namespace {

TEST(UriComponentTest, EncodesAllButTheUnreservedCharacters) {
  EXPECT_EQ(encodeUriComponent("Spa Francorchamps"), "Spa%20Francorchamps");
  EXPECT_EQ(encodeUriComponent("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
  EXPECT_EQ(encodeUriComponent("a/b?c=d&e#f|*"), "a%2Fb%3Fc%3Dd%26e%23f%7C*");
  EXPECT_EQ(encodeUriComponent("100%+"), "100%25%2B");
  EXPECT_EQ(encodeUriComponent("Nürburgring"), "N%C3%BCrburgring");
  EXPECT_EQ(encodeUriComponent(""), "");
}

TEST(UriComponentTest, DecodingUndoesEncodingAndRefusesBrokenEscapes) {
  // "100%" encodes to "100%25", so the percent sign itself survives the round trip.
  for (const char* text : {"Spa Francorchamps", "a/b?c=d&e#f", "Nürburgring · 東京", "100%", ""}) {
    EXPECT_EQ(decodeUriComponent(encodeUriComponent(text)), text);
  }
  // A plus sign is not read as a space, and hex digits count in either case.
  EXPECT_EQ(decodeUriComponent("a+b%2b"), "a+b+");
  EXPECT_EQ(decodeUriComponent("%c3%bc"), "ü");
  // The last three are complete escapes whose bytes, once decoded, are not valid UTF-8.
  for (const char* bad : {"%", "%2", "%zz", "abc%4", "%C3", "%FF", "%C0%80"}) {
    EXPECT_FALSE(decodeUriComponent(bad).has_value()) << bad;
  }
}

TEST(UriComponentTest, RecognisesWellFormedUtf8) {
  EXPECT_TRUE(isValidUtf8("plain"));
  EXPECT_TRUE(isValidUtf8("\xF0\x9F\x8F\x81"));  // U+1F3C1
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));     // a surrogate
  EXPECT_FALSE(isValidUtf8("\xE2\x82"));         // cut short
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
}

}  // namespace
}  // namespace quorvane
