#pragma once
// Damaged copies of a file for the readers of outside input: the file cut short at points spread over its
// length, and copies with a few bytes changed. The changes come from a fixed seed, so every run (and every
// machine) sees the same copies and a failure names a copy that can be rebuilt.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::testing {

struct DamagedBytes {
  std::string label;  // "cut at 120" or "changed #7", for the failure message
  std::string bytes;
};

// `cuts` prefixes of `intact` (from the empty one up to all but its last byte), then `changes` copies with one
// to four bytes changed each: half of them flipped to any other value, half replaced by a character that
// means something to a text format (separators, quotes, brackets, digits, signs, NUL).
inline std::vector<DamagedBytes> damagedCopies(std::string_view intact, std::uint32_t seed, std::size_t cuts = 40,
                                               std::size_t changes = 40) {
  std::vector<DamagedBytes> copies;
  if (intact.empty()) return copies;
  const std::size_t size = intact.size();
  for (std::size_t i = 0; i < cuts; ++i) {
    const std::size_t at = i * (size - 1) / (cuts > 1 ? cuts - 1 : 1);
    copies.push_back({"cut at " + std::to_string(at), std::string(intact.substr(0, at))});
  }
  // The engine's raw output only: the standard distributions differ between libraries.
  std::mt19937 random(seed);
  static constexpr std::string_view kMeaningful{",;\t\n\r\"'<>/{}[]:.-+e9 \0", 22};
  for (std::size_t i = 0; i < changes; ++i) {
    std::string bytes(intact);
    const std::uint32_t count = 1 + random() % 4;
    for (std::uint32_t n = 0; n < count; ++n) {
      const std::size_t at = random() % size;
      if (i % 2 == 0) {
        bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ (1 + random() % 255));
      } else {
        bytes[at] = kMeaningful[random() % kMeaningful.size()];
      }
    }
    copies.push_back({"changed #" + std::to_string(i), std::move(bytes)});
  }
  return copies;
}

}  // namespace quorvane::testing
