#pragma once

// Letter case of ASCII only, for names whose patterns are ASCII (file extensions, camera file names):
// every byte outside A-Z and a-z is kept, so a UTF-8 text keeps its length and every character's place.

#include <string>
#include <string_view>

namespace quorvane {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string asciiLowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

inline std::string asciiUpperCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

}  // namespace quorvane
