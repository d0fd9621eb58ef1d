#pragma once

#include <cstdint>

namespace quorvane::session_import {

// Files above this size are refused before they are read: an import holds the file, its text and the
// parsed rows in memory at once.
inline constexpr std::uintmax_t kMaxImportFileBytes = 512ull * 1024 * 1024;

// The most rows one import may produce: what a logger CSV at the size cap holds when every row carries a
// time, a position and a speed the way loggers write them (64 bytes or more a row). Formats whose rows cost
// fewer bytes than that (binary session archives) are held to it so a small file cannot produce more.
inline constexpr std::uint64_t kMaxImportRows = kMaxImportFileBytes / 64;

}  // namespace quorvane::session_import
