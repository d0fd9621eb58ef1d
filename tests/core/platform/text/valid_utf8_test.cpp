#include "core/platform/text/valid_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string replaced;
};

// The check and the replacement must agree on every input: text the check
// accepts comes back as it is, anything else gets one U+FFFD per broken stretch.
TEST(ValidUtf8Test, CheckAndReplacementAgree) {
  const std::string r = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
      {"empty", "", true, ""},
      {"ascii", "Spa", true, "Spa"},
      {"four-byte", "\xF0\x9F\x8F\x81", true, "\xF0\x9F\x8F\x81"},
      {"highest scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "a\x80z", false, "a" + r + "z"},
      {"overlong two-byte", "\xC0\x80", false, r + r},
      {"overlong three-byte", "\xE0\x80\x80", false, r + r + r},
      {"surrogate", "\xED\xA0\x80", false, r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, r + r + r + r},
      {"cut short at the end", "a\xE2\x82", false, "a" + r},
      {"cut short before ascii", "\xE2\x82z", false, r + "z"},
      {"cut short before a lead byte", "\xF0\x9F\xC3\xA9", false, r + "\xC3\xA9"},
      {"invalid lead", "\xFF", false, r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(toValidUtf8(std::string_view(c.bytes)), c.replaced);
    EXPECT_EQ(toValidUtf8(std::string(c.bytes)), c.replaced);
    EXPECT_TRUE(isValidUtf8(c.replaced));
  }
}

// The check reads plain text several bytes at a time: a broken or whole sequence is found wherever it falls
// among them, the end of the text included.
TEST(ValidUtf8Test, SequencesAreCheckedAtEveryPlaceInTheText) {
  const struct {
    const char* name;
    std::string sequence;
    bool valid;
  } sequences[] = {
      {"two-byte", "\xC3\xA9", true},
      {"four-byte", "\xF0\x9F\x8F\x81", true},
      {"lone continuation", "\x80", false},
      {"invalid lead", "\xFF", false},
      {"cut short", "\xE2\x82", false},
  };
  for (const auto& s : sequences) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (const std::size_t after : {0, 1, 7, 8, 9}) {
        const std::string text = std::string(before, 'a') + s.sequence + std::string(after, 'z');
        EXPECT_EQ(isValidUtf8(text), s.valid) << s.name << " after " << before << " bytes, " << after << " after it";
      }
    }
  }
}

// A cut at a byte count never splits a character: it ends before a sequence that would pass the count.
TEST(ValidUtf8Test, APrefixEndsOnACharacterBoundary) {
  const std::string alef = "\xD8\xA7";  // U+0627, two bytes
  const std::string flag = "\xF0\x9F\x8F\x81";
  const struct {
    const char* name;
    std::string bytes;
    std::size_t maxBytes;
    std::size_t length;
  } cases[] = {
      {"shorter than the count", "abc", 10, 3},
      {"ascii cut at the count", "abcdef", 4, 4},
      {"nothing", "abc", 0, 0},
      {"two-byte letters, an even count", alef + alef + alef, 4, 4},
      {"two-byte letters, an odd count", alef + alef + alef, 5, 4},
      {"a four-byte sequence not split", "a" + flag + "b", 4, 1},
      {"a four-byte sequence whole", "a" + flag + "b", 5, 5},
      {"ill-formed bytes, one each", "\xFF\xFE\xFD", 2, 2},
      {"a sequence cut short in the text, one byte each", "a\xE2\x82", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8PrefixLength(c.bytes, c.maxBytes), c.length);
  }
  std::string arabic;
  for (int i = 0; i < 130; ++i) arabic += alef;
  for (std::size_t count = 0; count <= arabic.size(); ++count) {
    EXPECT_TRUE(isValidUtf8(arabic.substr(0, utf8PrefixLength(arabic, count)))) << count;
  }
}

}  // namespace
}  // namespace quorvane
