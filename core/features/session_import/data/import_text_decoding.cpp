/*
 * Turns imported bytes into UTF-8 text, with a copying overload and one that reuses the caller's
 * buffer and falls back to the first for Latin-1.
 */
#include "core/features/session_import/data/import_text_decoding.h"

#include "core/platform/text/valid_utf8.h"

namespace quorvane::session_import {

std::string decodeImportText(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      text.push_back(c);
    } else {
      // A byte from 0x80 up becomes two: 0xE9 gives 0xC3 0xA9.
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

std::string decodeImportText(std::string&& bytes) {
  const std::string_view text(bytes);
  const bool marked = text.starts_with("\xEF\xBB\xBF");
  // The whole view is passed on, mark included, because the other overload drops it itself.
  if (!isValidUtf8(marked ? text.substr(3) : text)) return decodeImportText(text);
  std::string taken = std::move(bytes);
  if (marked) taken.erase(0, 3);
  return taken;
}

}  // namespace quorvane::session_import
