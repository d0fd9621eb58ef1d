/*
 * Filters entity tags by byte value: a non-empty tag made wholly of bytes 0x20 to 0x7e comes back
 * unchanged, anything else as none.
 */
#include "core/features/tracks/data/remote_track_catalog_client.h"

#include <algorithm>

namespace quorvane {

std::optional<std::string> usableEntityTag(std::optional<std::string> tag) {
  if (!tag || tag->empty()) return std::nullopt;
  const bool printable =
      std::all_of(tag->begin(), tag->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
  const bool ascii = std::all_of(tag->begin(), tag->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!printable || !ascii) return std::nullopt;
  return tag;
}

}  // namespace quorvane
