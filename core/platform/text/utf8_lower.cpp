/*
 * Lower-cases UTF-8 text in one pass without a locale. ASCII is handled in place; a well-formed
 * two-byte sequence is decoded, mapped through a fixed set of ranges and encoded again. Whatever
 * does not fit is copied byte by byte. Each mapped letter keeps its encoded size, so the result
 * has as many bytes as the input.
 */
#include "core/platform/text/utf8_lower.h"

#include <cstdint>

namespace quorvane {

namespace {

char32_t lowerCodePoint(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;  // À..Þ, not ×
  // Setting the low bit turns the even member of a pair into the odd one and leaves the odd one
  // alone: 0x100 and 0x101 both give 0x101.
  if (c >= 0x100 && c <= 0x137) return c | 1;     // Ā..ķ in pairs
  // Here the capitals are the odd code points, so an odd one moves up by one: 0x139 gives 0x13A.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;  // Ÿ
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c == 0x386) return 0x3AC;                                   // Ά
  if (c >= 0x388 && c <= 0x38A) return c + 37;                    // Έ Ή Ί
  if (c == 0x38C) return 0x3CC;                                   // Ό
  if (c == 0x38E || c == 0x38F) return c + 63;                    // Ύ Ώ
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek capitals
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                 // Ѐ..Џ
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                 // А..Я
  return c;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string lowerCaseUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0 >= 'A' && b0 <= 'Z' ? static_cast<char>(b0 + 0x20) : static_cast<char>(b0));
      ++i;
      continue;
    }
    // Only two-byte sequences hold letters this maps; longer ones pass through whole.
    if ((b0 & 0xE0) == 0xC0 && i + 1 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      if ((b1 & 0xC0) == 0x80) {
        // Joins five bits of the first byte and six of the second: C3 89 gives 0xC9, which maps to
        // 0xE9 and is written as C3 A9.
        const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | (b1 & 0x3F);
        // A smaller value is an overlong form (first byte C0 or C1); its bytes are kept instead of
        // being turned into ASCII.
        if (c >= 0x80) {
          appendUtf8(out, lowerCodePoint(c));
          i += 2;
          continue;
        }
      }
    }
    out.push_back(static_cast<char>(b0));
    ++i;
  }
  return out;
}

}  // namespace quorvane
