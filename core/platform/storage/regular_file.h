#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvane {

// What became of reading a small file whole.
enum class RegularFileStatus {
  read,        // `bytes` holds the whole file
  missing,     // nothing at the path
  notRegular,  // a folder, FIFO, socket or device (also through a link): never read, so never waited on
  tooLarge,    // larger than the cap
  unreadable,  // it could not be opened or read
};

struct RegularFileRead {
  RegularFileStatus status = RegularFileStatus::missing;
  std::string bytes;
};

// Files the application reads whole (settings, manifests) are held to this size.
inline constexpr std::uintmax_t kMaxWholeFileBytes = 16ull * 1024 * 1024;

// Reads a regular file whole when it holds at most `maxBytes`. A FIFO is opened without waiting for a
// writer and refused, as is a link to a device such as /dev/zero, so a planted file can neither hang the
// reader nor grow without bound.
RegularFileRead readRegularFile(const std::filesystem::path& file, std::uintmax_t maxBytes = kMaxWholeFileBytes);

// The bytes of the regular files below `folder` (links neither followed nor counted); what cannot be read
// counts nothing. Never throws.
std::int64_t regularFileBytesBelow(const std::filesystem::path& folder);

}  // namespace quorvane
