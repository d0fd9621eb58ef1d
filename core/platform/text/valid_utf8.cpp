/*
 * Checks, measures, cuts and repairs UTF-8, with one sequence reader deciding for every function
 * what is well-formed. Callers handle ASCII themselves and hand the reader a position inside the
 * text holding a byte of 0x80 or more. It reports either a whole sequence or how far a broken one
 * reaches, and the repair uses that reach to continue.
 */
#include "core/platform/text/valid_utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvane {
namespace {

struct Sequence {
  std::size_t length;  // bytes of the well-formed sequence, 0 when ill-formed
  std::size_t taken;   // bytes an ill-formed stretch covers (at least 1)
};

// Reads the sequence starting at i (a byte of 0x80 or more).
Sequence readSequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length;
  // These bounds apply to the second byte only, where overlong forms, surrogates and values past
  // the Unicode range show; later bytes use the full 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // overlong
    if (b0 == 0xED) high = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;   // overlong
    if (b0 == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    // A stray continuation byte or a byte that can start no sequence (C0, C1, F5..FF) is a stretch
    // of one.
    return {0, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return {0, k};
    const unsigned char b = byte(i + k);
    // The offending byte is not counted: E2 82 41 stops at k = 2, so two bytes are taken and 41 is
    // read again as "A".
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return {0, k};
  }
  return {length, length};
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view bytes, std::size_t i) { return readSequence(bytes, i).length; }

std::size_t utf8PrefixLength(std::string_view bytes, std::size_t maxBytes) {
  if (maxBytes >= bytes.size()) return bytes.size();
  std::size_t i = 0;
  while (i < maxBytes) {
    // An ill-formed byte has length 0 and is raised to 1, otherwise the loop would never advance.
    const std::size_t length =
        static_cast<unsigned char>(bytes[i]) < 0x80 ? 1 : std::max<std::size_t>(1, readSequence(bytes, i).length);
    // A sequence that would cross the limit is left out whole: C3 A9 with a limit of 1 gives 0.
    if (i + length > maxBytes) break;
    i += length;
  }
  return i;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Logger files are almost all ASCII: eight bytes at a time while none has its high bit set.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::uint64_t word = 0;
    while (i + sizeof word <= bytes.size()) {
      // Copying with memcpy allows any alignment, and the mask is the same for each byte, so byte
      // order does not matter.
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & kHighBits) != 0) break;
      i += sizeof word;
    }
    // The word loop may have consumed the last byte; the read below would then be out of range.
    if (i == bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Sequence sequence = readSequence(bytes, i);
    if (sequence.length == 0) return false;
    i += sequence.length;
  }
  return true;
}

std::string toValidUtf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t plain = i;
    while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) < 0x80) ++plain;
    out.append(bytes.substr(i, plain - i));
    i = plain;
    if (i == bytes.size()) break;
    const Sequence sequence = readSequence(bytes, i);
    if (sequence.length == 0) {
      out.append(kReplacement);
    } else {
      out.append(bytes.substr(i, sequence.length));
    }
    i += sequence.taken;
  }
  return out;
}

std::string toValidUtf8(std::string text) {
  if (isValidUtf8(text)) return text;
  // The explicit view selects the other overload; passing the string itself would call this one
  // again without end.
  return toValidUtf8(std::string_view(text));
}

}  // namespace quorvane
