/*
 * Trims session notes and limits their length without splitting a character. Text is first broken
 * into code points with byte offsets; trimming and cutting then work on those positions and copy
 * the bytes between them unchanged.
 */
#include "core/features/session/domain/session_notes.h"

#include <cstdint>
#include <vector>

namespace quorvane {
namespace {

constexpr std::size_t kMaximumNoteCodePoints = 2'000;

bool isWhiteSpace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Start offsets of each code point; bytes that are not UTF-8 count as one code point each.
struct CodePoint {
  std::size_t offset;
  std::size_t length;
  std::uint32_t value;
};

std::vector<CodePoint> codePoints(std::string_view text) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t value = c;
    // The lead byte gives the length and the top bits. For C2 A0 the value starts as 2, and the
    // loop below makes it 2 * 64 + 0x20 = 0xA0, a no-break space.
    if (c >= 0xC0 && c < 0xE0) {
      length = 2;
      value = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
      length = 3;
      value = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF8) {
      length = 4;
      value = c & 0x07;
    }
    // A sequence that would run past the end is not read, so offset plus length stays within the
    // text.
    if (i + length > text.size()) length = 1;
    for (std::size_t k = 1; k < length; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      // On a byte that is no continuation the lead byte stands alone, and scanning resumes right
      // after it.
      if ((cc & 0xC0) != 0x80) {
        length = 1;
        value = c;
        break;
      }
      value = (value << 6) | (cc & 0x3F);
    }
    out.push_back({i, length, value});
    i += length;
  }
  return out;
}

}  // namespace

std::string trimUnicodeWhiteSpace(std::string_view text) {
  const std::vector<CodePoint> points = codePoints(text);
  std::size_t first = 0;
  while (first < points.size() && isWhiteSpace(points[first].value)) ++first;
  std::size_t last = points.size();
  while (last > first && isWhiteSpace(points[last - 1].value)) --last;
  if (first == last) return {};
  const std::size_t begin = points[first].offset;
  // The last character's length is added so that a multi-byte one is kept whole.
  const std::size_t end = points[last - 1].offset + points[last - 1].length;
  return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> normalizeSessionNotes(const std::optional<std::string>& notes) {
  if (!notes) return std::nullopt;
  // Trimming comes before counting, so outer white space does not use up the limit.
  std::string trimmed = trimUnicodeWhiteSpace(*notes);
  if (trimmed.empty()) return std::nullopt;
  const std::vector<CodePoint> points = codePoints(trimmed);
  if (points.size() <= kMaximumNoteCodePoints) return trimmed;
  // Index 2,000 is the 2,001st code point; its offset is where the first 2,000 end.
  const std::string cut = trimmed.substr(0, points[kMaximumNoteCodePoints].offset);
  std::string result = trimUnicodeWhiteSpace(cut);
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace quorvane
