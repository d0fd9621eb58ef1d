/*
 * Gives the defaults value its text form and a hash, both built field by field from the same five
 * flags.
 */
#include "core/features/media_import/domain/media_import_defaults.h"

namespace quorvane::media_import {
namespace {

const char* defaultsFlagText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string MediaImportDefaults::toString() const {
  return std::string("MediaImportDefaults(blend: ") + defaultsFlagText(clipSoundBlend) +
         ", rumbleCut: " + defaultsFlagText(clipSoundRumbleCutLeft) + "/" + defaultsFlagText(clipSoundRumbleCutRight) +
         ", autoBalance: " + defaultsFlagText(clipSoundAutoBalance) + ", recordingRumbleCut: " + defaultsFlagText(recordingRumbleCut) +
         ")";
}

// Equality picks up a new field by itself, but this list does not; left out here, values differing
// only in that field would share a hash.
std::size_t hashOf(const MediaImportDefaults& defaults) {
  std::size_t hash = 17;
  for (bool field : {defaults.clipSoundBlend, defaults.clipSoundRumbleCutLeft, defaults.clipSoundRumbleCutRight,
                     defaults.clipSoundAutoBalance, defaults.recordingRumbleCut}) {
    // Multiplying by 31 makes order count: the built-in defaults give 486695598, and each of the
    // 32 flag combinations has its own hash.
    hash = hash * 31 + (field ? 1 : 0);
  }
  return hash;
}

}  // namespace quorvane::media_import
