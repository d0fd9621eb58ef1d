#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// The one UTF-8 check of the application: well-formed means no overlong
// forms, no surrogates and nothing past U+10FFFF.

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// The length of the well-formed sequence that starts at `i` (a byte of 0x80 or more), or 0 when it is
// ill-formed or cut short.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t i);

// The length of the longest prefix of at most `maxBytes` bytes that ends on a character boundary: no well-formed
// sequence is cut (an ill-formed byte is a character of its own), so valid text stays valid when cut there.
std::size_t utf8PrefixLength(std::string_view bytes, std::size_t maxBytes);

// The bytes with every ill-formed stretch replaced by U+FFFD: a broken or
// cut-short sequence becomes one replacement and reading goes on at the
// first byte that does not belong to it (the usual "maximal subpart" rule).
// Valid text comes back unchanged.
std::string toValidUtf8(std::string_view bytes);
std::string toValidUtf8(std::string text);
inline std::string toValidUtf8(const char* text) { return toValidUtf8(std::string_view(text)); }

}  // namespace quorvane
