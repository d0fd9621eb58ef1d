#pragma once

#include <string>
#include <string_view>

// Small text steps shared by the unit parsers of this folder. Units are ASCII apart from the degree sign,
// so ASCII case folding and white space are enough.
namespace quorvane::unit_text {

inline constexpr std::string_view kDegreeSign = "\xC2\xB0";

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline std::string_view trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

inline std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline bool containsDegreeSign(std::string_view text) {
  return text.find(kDegreeSign) != std::string_view::npos;
}

inline std::string removeDegreeSigns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t found = text.find(kDegreeSign, pos);
    if (found == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, found - pos));
    pos = found + kDegreeSign.size();
  }
  return out;
}

}  // namespace quorvane::unit_text
