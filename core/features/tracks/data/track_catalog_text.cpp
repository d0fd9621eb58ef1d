/*
 * Runs the checks on size and encoding before parsing, then leaves the content to
 * trackCatalogFromJson, whose exceptions pass through to the caller.
 */
#include "core/features/tracks/data/track_catalog_text.h"

#include <string>

#include "core/platform/json/json_text.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane {

TrackCatalog trackCatalogFromText(std::string_view text) {
  // Tested first, so an oversized text costs neither a scan nor a parse; exactly 10,485,760 bytes
  // still pass.
  if (text.size() > kTrackCatalogMaxBytes) {
    throw TrackCatalogFormatError("track catalog is larger than " + std::to_string(kTrackCatalogMaxBytes) + " bytes");
  }
  if (!isValidUtf8(text)) throw TrackCatalogFormatError("track catalog is not valid UTF-8");
  const std::optional<Json> root = parseJsonText(text, kTrackCatalogMaxDepth);
  if (!root) throw TrackCatalogFormatError("track catalog is not JSON, or nests too deeply");
  if (!root->is_object()) throw TrackCatalogFormatError("track catalog root must be an object");
  return trackCatalogFromJson(*root);
}

}  // namespace quorvane
