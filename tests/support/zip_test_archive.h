#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::testing {

// One member of a generated zip archive.
struct ZipTestMember {
  std::string path;
  std::string bytes;
  bool encrypted = false;  // AES-256 with a throwaway password
  // The member holds `bytes` this many times over, generated while it is deflated: a large member costs
  // the test no buffer of its size.
  std::uint64_t repeat = 1;
};

// Writes the members with libzip (deflated, in order) into a temporary file and answers the archive's bytes.
// Empty when libzip refuses a member (an encryption it was built without, for one).
std::string zipTestArchive(const std::vector<ZipTestMember>& members);

}  // namespace quorvane::testing
