/*
 * Walks the text one character at a time, copying harmless ones whole and writing the rest as
 * escapes byte by byte.
 */
#include "core/platform/text/escaped_text.h"

#include "core/platform/text/valid_utf8.h"

namespace quorvane {
namespace {

void appendHex(unsigned char c, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string escapedControlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Unsigned, since a negative char would pass the `< 0x20` test below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      appendHex(c, out);
      ++i;
    } else if (c < 0x80) {
      out += text[i];
      ++i;
    } else if (const std::size_t length = utf8SequenceLength(text, i); length == 0) {
      // Only one byte is consumed, so a valid character right after a broken one is still
      // recognised.
      appendHex(c, out);
      ++i;
    } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080 to U+009F: the C1 controls, which some terminals obey as escapes.
      appendHex(c, out);
      // U+0085, stored as C2 85, becomes \xc2\x85.
      appendHex(static_cast<unsigned char>(text[i + 1]), out);
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace quorvane
