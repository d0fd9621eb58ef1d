#pragma once

// Chosen file names near the file system's limit on a name (255 bytes), as a driver may type them.

#include <string>
#include <utility>
#include <vector>

namespace quorvane::testing {

// `count` Arabic letters (U+0633, two bytes each in UTF-8).
inline std::string arabicLetters(int count) {
  std::string letters;
  for (int i = 0; i < count; ++i) letters += "\xD8\xB3";
  return letters;
}

// Labelled names ending in `extension`: 250 bytes of Latin letters, and 124 Arabic letters (252 bytes with ".gpx").
inline std::vector<std::pair<std::string, std::string>> nearLimitFileNames(const std::string& extension) {
  return {{"250_bytes", std::string(250 - extension.size(), 'n') + extension}, {"arabic", arabicLetters(124) + extension}};
}

}  // namespace quorvane::testing
