/*
 * Turns a channel reference into a debug text or a hash, in both cases by branching on the kind
 * the variant holds.
 */
#include "core/features/session_import/domain/import_channel_source_ref.h"

namespace quorvane::session_import {

std::string debugIdOf(const ImportChannelSourceRef& source) {
  if (const auto* canonical = std::get_if<ImportCanonicalChannelRef>(&source)) {
    return "field:" + std::string(idOf(canonical->target));
  }
  return "extra:" + std::get<ImportExtraChannelRef>(source).id;
}

size_t ImportChannelSourceRefHash::operator()(const ImportChannelSourceRef& source) const {
  const size_t kind = source.index();
  size_t value = 0;
  if (const auto* canonical = std::get_if<ImportCanonicalChannelRef>(&source)) {
    value = std::hash<int>{}(static_cast<int>(canonical->target));
  } else {
    value = std::hash<std::string>{}(std::get<ImportExtraChannelRef>(source).id);
  }
  // The variant index (0 canonical, 1 extra) makes the kind part of the hash, while equal
  // references still hash equally, as unordered containers require.
  return value * 31 + kind;
}

}  // namespace quorvane::session_import
