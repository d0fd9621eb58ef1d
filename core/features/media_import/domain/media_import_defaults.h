#pragma once

#include <cstddef>
#include <string>

namespace quorvane::media_import {

// How the sound of newly imported media starts out: blending and rumble cuts of a clip's own sound,
// its automatic balance, and the rumble cut of an imported external recording. A default-constructed
// value holds the built-in defaults, which every reader falls back to.
struct MediaImportDefaults {
  bool clipSoundBlend = false;
  bool clipSoundRumbleCutLeft = false;
  bool clipSoundRumbleCutRight = false;
  bool clipSoundAutoBalance = true;
  bool recordingRumbleCut = false;

  bool operator==(const MediaImportDefaults&) const = default;

  // "MediaImportDefaults(blend: false, rumbleCut: false/false, autoBalance: true, recordingRumbleCut: false)".
  std::string toString() const;
};

inline constexpr MediaImportDefaults kBuiltInMediaImportDefaults{};

std::size_t hashOf(const MediaImportDefaults& defaults);

}  // namespace quorvane::media_import
