#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane {

// One member of an archive built in memory.
struct InMemoryZipMember {
  std::string name;
  std::string bytes;
};

// libzip refused to build the archive; the text names the step and libzip's reason.
class InMemoryZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A zip archive of the members, in the given order, each deflated and marked
// as a file readable by its owner only (0600), built and kept in memory only.
// Throws InMemoryZipError.
std::vector<std::uint8_t> buildZipInMemory(const std::vector<InMemoryZipMember>& members);

}  // namespace quorvane
