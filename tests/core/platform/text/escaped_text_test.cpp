/*
 * Runs a table of strings through escapedControlText: control bytes and invalid UTF-8 become \x
 * with two lowercase hex digits, a backslash is doubled, and other text, a no-break space
 * included, passes unchanged.
 */
#include "core/platform/text/escaped_text.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(EscapedControlTextTest, ControlBytesAndBrokenUtf8AreWrittenAsEscapes) {
  const struct {
    // A std::string rather than a char pointer, so the zero byte in one case does not end the
    // text.
    std::string given;
    std::string printed;
  } cases[] = {
      {"2024-05-01_lap", "2024-05-01_lap"},
      {"Nürburgring 😀", "Nürburgring 😀"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},
      {"line\r\nnext\ttab\x7f", "line\\x0d\\x0anext\\x09tab\\x7f"},
      {"c1\xc2\x9b" "31m", "c1\\xc2\\x9b31m"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {"bad\x9b\xff\xc3", "bad\\x9b\\xff\\xc3"},
      {"over\xc0\xaflong\xed\xa0\x80", "over\\xc0\\xaflong\\xed\\xa0\\x80"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(escapedControlText(c.given), c.printed);
  }
}

}  // namespace
}  // namespace quorvane
