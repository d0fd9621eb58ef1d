/*
 * Trims, lower-cases, measures and searches UTF-8 text byte by byte. Trimming and cutting return
 * views into the caller's bytes, which must outlive them; only lower-casing makes a copy.
 * Measuring and cutting advance by the same step function, so a length from one is a valid limit
 * for the other.
 */
#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

namespace {

// Length of the UTF-8 sequence starting at `i` and the UTF-16 units it stands for; a malformed sequence is
// one byte and one unit.
struct Utf8Step {
  size_t bytes;
  size_t units;
};

// `i` must lie inside the text. The lead byte alone sets the length; bytes that cannot start a
// sequence step by one, so callers' loops always move on.
Utf8Step stepAt(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  if (lead < 0x80) return {1, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return {1, 1};
  }
  // Keeps the loop below from reading past the end when the text is cut off inside a character.
  if (i + length > text.size()) return {1, 1};
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return {1, 1};
  }
  // A four-byte character lies above U+FFFF and takes a surrogate pair in UTF-16, hence two units.
  return {length, length == 4 ? size_t{2} : size_t{1}};
}

size_t leadingSpaceBytes(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text[0])) return 1;
  if (text.starts_with("\xC2\xA0")) return 2;
  if (text.starts_with("\xEF\xBB\xBF")) return 3;
  return 0;
}

size_t trailingSpaceBytes(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.back())) return 1;
  if (text.ends_with("\xC2\xA0")) return 2;
  if (text.ends_with("\xEF\xBB\xBF")) return 3;
  return 0;
}

}  // namespace

std::string_view trimText(std::string_view text) {
  while (size_t n = leadingSpaceBytes(text)) text.remove_prefix(n);
  while (size_t n = trailingSpaceBytes(text)) text.remove_suffix(n);
  return text;
}

std::string lowerCaseText(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // Only the second byte changes, so the length stays the same and the rewrite works in place:
      // É is C3 89 and becomes C3 A9.
      const auto next = static_cast<unsigned char>(out[i + 1]);
      // U+00C0..U+00DE except U+00D7 (×): their lower-case forms are 0x20 above.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

std::string_view utf16Prefix(std::string_view text, size_t units) {
  size_t i = 0;
  size_t counted = 0;
  while (i < text.size()) {
    const Utf8Step step = stepAt(text, i);
    // A surrogate pair is taken whole or not at all: with a limit of 3, two ASCII letters and an
    // emoji (2 + 2 units) stop after the letters.
    if (counted + step.units > units) break;
    counted += step.units;
    i += step.bytes;
  }
  return text.substr(0, i);
}

size_t utf16Length(std::string_view text) {
  size_t i = 0;
  size_t counted = 0;
  while (i < text.size()) {
    const Utf8Step step = stepAt(text, i);
    counted += step.units;
    i += step.bytes;
  }
  return counted;
}

bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t start = 0; start + needle.size() <= text.size(); ++start) {
    size_t k = 0;
    while (k < needle.size() && lower(text[start + k]) == lower(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace quorvane::session_import
