#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::session_import {

// Text helpers shared by the importers. Text is UTF-8; lengths that formats state in characters are counted
// in UTF-16 code units, as the loggers' own tools count them. Malformed bytes count as one unit each and are
// never split.

constexpr bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Without white space at both ends: ASCII white space, no-break spaces and byte-order marks.
std::string_view trimText(std::string_view text);

// Lower case for ASCII and the Latin-1 letters (À–Þ); every other character is kept as it is.
std::string lowerCaseText(std::string_view text);

// The longest prefix of at most `units` UTF-16 code units that ends on a character boundary.
std::string_view utf16Prefix(std::string_view text, size_t units);
size_t utf16Length(std::string_view text);

// Whether `text` contains `needle`, ignoring ASCII case.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle);

}  // namespace quorvane::session_import
